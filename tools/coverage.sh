#!/usr/bin/env bash
# Line and branch coverage of driver/ by the whole suite: a gcov build in its
# own directory (build-coverage unless given), every test but the build
# checks and benchmarks, then gcovr's figures per directory of driver/ and
# in total. An HTML report with the lines goes to <dir>/coverage/. JOBS
# bounds the parallel work (default: every CPU).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-coverage}
jobs=${JOBS:-$(nproc)}

if ! command -v gcovr >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q gcovr
fi

# Atomic counters: the suite runs interrupt, model and request threads.
flags="--coverage -fprofile-update=atomic"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="--coverage" >/dev/null
ninja -C "$dir" -j "$jobs"
find "$dir" -name '*.gcda' -delete
# The symbol check fails on purpose here (the object calls gcov's hooks).
ctest --test-dir "$dir" -j "$jobs" -LE "build|benchmark" --output-on-failure

# gcov's branch counts of exception edges and of the compiler's own checks
# say nothing about the driver's logic: leave them out.
mkdir -p "$dir/coverage"
common=(--root . --filter 'driver/' --object-directory "$dir"
        --exclude-throw-branches --exclude-unreachable-branches -j "$jobs")
gcovr "${common[@]}" --json "$dir/coverage/all.json"
gcovr --add-tracefile "$dir/coverage/all.json" --root . \
  --html-details "$dir/coverage/index.html" >/dev/null

# Per directory of driver/ (its first level, two in source/), then the total.
python3 - "$dir/coverage/all.json" <<'EOF'
import collections, json, sys
data = json.load(open(sys.argv[1]))
dirs = collections.OrderedDict()
def add(key, lines):
    d = dirs.setdefault(key, [0, 0, 0, 0])
    for l in lines:
        if l.get("gcovr/noncode"):
            continue
        d[1] += 1
        d[0] += l["count"] > 0
        for b in l.get("branches", []):
            d[3] += 1
            d[2] += b["count"] > 0
for f in sorted(data["files"], key=lambda f: f["file"]):
    parts = f["file"].split("/")
    # source/ holds most subsystems: one more level there.
    depth = 3 if parts[1] == "source" and len(parts) > 3 else 2
    add("/".join(parts[:depth]) if len(parts) > depth else "/".join(parts[:-1]) + "/", f["lines"])
total = [sum(v[i] for v in dirs.values()) for i in range(4)]
def pct(a, b):
    return "%6.1f%%" % (100.0 * a / b) if b else "     -"
print("%-36s %8s %8s %9s %8s" % ("directory", "lines", "covered", "branches", "covered"))
for key, (lh, lt, bh, bt) in list(dirs.items()) + [("total", total)]:
    print("%-36s %8d %8s %9d %8s" % (key, lt, pct(lh, lt), bt, pct(bh, bt)))
EOF
