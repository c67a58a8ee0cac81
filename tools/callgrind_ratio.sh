#!/usr/bin/env bash
# Instructions counted by callgrind, and each figure's ratio against the
# first: a repeatable figure beside the time ratios on a loaded machine.
# Instructions spent in the kernel (a system call) are not seen, so a
# baseline made of one says little.
#
#   tools/callgrind_ratio.sh PROGRAM BASELINE COMPARED... [-- ARGS...]
#       per iteration of benchmarks: only the timed loop counts (from the
#       loop's start to its finish, the benchmark's last run), one run each
#   tools/callgrind_ratio.sh --calls PROGRAM BASELINE COMPARED... [-- ARGS...]
#       per call of out-of-line functions (a part of each name) made by the
#       benchmark loops (callers named BM_...), one run of the program: for
#       loops that also do untimed work
#
# e.g. tools/callgrind_ratio.sh build-release/benchmarks/regmap_bench \
#        BM_PlainArrayRead BM_LmkGetById BM_LmkSetById
#      tools/callgrind_ratio.sh --calls build-release/benchmarks/routing_bench \
#        dijkstraOnce Fixture::calculateOnce
set -euo pipefail

calls=0
if [[ ${1:-} == "--calls" ]]; then
  calls=1
  shift
fi
if [[ $# -lt 2 ]]; then
  sed -n '2,18p' "$0" >&2
  exit 2
fi
program=$1
shift
names=()
while [[ $# -gt 0 && $1 != "--" ]]; do
  names+=("$1")
  shift
done
[[ $# -gt 0 ]] && shift
extra=("$@")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Instructions per iteration of one benchmark.
per_iteration() {
  local name=$1 dir="$work/$1"
  mkdir -p "$dir"
  valgrind --tool=callgrind --callgrind-out-file="$dir/cg.out" \
    --dump-before='benchmark::State::StartKeepRunning*' \
    --dump-before='benchmark::State::FinishKeepRunning*' \
    "$program" --benchmark_filter="^${name}\$" --benchmark_min_time=0.05 \
    --benchmark_out="$dir/run.json" --benchmark_out_format=json "${extra[@]}" \
    >"$dir/stdout" 2>"$dir/stderr" || {
    cat "$dir/stderr" >&2
    return 1
  }
  python3 - "$dir" <<'EOF'
import glob, json, re, sys
d = sys.argv[1]
runs = [b for b in json.load(open(d + "/run.json"))["benchmarks"]
        if b.get("run_type", "iteration") == "iteration"]
if not runs:
    sys.exit("no run reported")
iterations = runs[-1]["iterations"]
loops = []
for f in glob.glob(d + "/cg.out.*"):
    text = open(f).read()
    if "FinishKeepRunning" not in re.search(r"^desc: Trigger:.*$", text, re.M).group(0):
        continue
    part = int(f.rsplit(".", 1)[1])
    loops.append((part, int(re.search(r"^totals: (\d+)", text, re.M).group(1))))
if not loops:
    sys.exit("no timed loop seen")
print(max(loops)[1] / iterations)
EOF
}

declare -A per
if [[ $calls == 1 ]]; then
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" \
    "$program" --benchmark_min_time=0.05 "${extra[@]}" >"$work/stdout" 2>"$work/stderr" || {
    cat "$work/stderr" >&2
    exit 1
  }
  # One "name instructions calls" line per function: its inclusive instructions per call
  # over the call edges from the benchmark loops.
  declare -A made
  while read -r name value count; do
    per[$name]=$value
    made[$name]=$count
  done < <(python3 - "$work/cg.out" "${names[@]}" <<'EOF'
import re, sys
path, wanted = sys.argv[1], sys.argv[2:]
names, totals = {}, {}
caller = callee = ""
pending = None
with open(path) as f:
    for line in f:
        m = re.match(r"(c?fn)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
        if m:
            kind, ident, name = m.groups()
            if name:
                names[ident] = name
            if kind == "fn":
                caller = names.get(ident, "")
            else:
                callee = names.get(ident, "")
            continue
        if line.startswith("calls="):
            pending = int(line.split("=", 1)[1].split()[0])
            continue
        if pending is not None:
            # The line after calls= carries the call's inclusive cost.
            fields = line.split()
            if "BM_" in caller:
                entry = totals.setdefault(callee, [0, 0])
                entry[0] += pending
                entry[1] += int(fields[1]) if len(fields) > 1 else 0
            pending = None
for want in wanted:
    found = [v for k, v in totals.items() if want in k and v[0] != 0]
    if not found:
        sys.exit("no calls of %s found" % want)
    calls, ir = found[0]
    print(want, ir / calls, calls)
EOF
)
  for name in "${names[@]}"; do
    [[ -n ${per[$name]:-} ]] || exit 1
    printf 'instructions %s: %.1f per call (%s calls)\n' "$name" "${per[$name]}" "${made[$name]}"
  done
else
  for name in "${names[@]}"; do
    per[$name]=$(per_iteration "$name")
    printf 'instructions %s: %.1f per iteration\n' "$name" "${per[$name]}"
  done
fi
baseline=${names[0]}
for name in "${names[@]:1}"; do
  python3 -c "import sys; print('instruction ratio %s / %s: %.2f' % (sys.argv[1], sys.argv[2], float(sys.argv[3]) / float(sys.argv[4])))" \
    "$name" "$baseline" "${per[$name]}" "${per[$baseline]}"
done
