#!/usr/bin/env bash
# Instructions per iteration of benchmarks under callgrind, and each one's
# ratio against a baseline: a repeatable figure beside the time ratios on a
# loaded machine. Only the timed loop counts (from the loop's start to its
# finish, the benchmark's last run); instructions spent in the kernel (a
# system call) are not seen, so a baseline made of one says little.
#
#   tools/callgrind_ratio.sh PROGRAM BASELINE COMPARED... [-- ARGS...]
#
# e.g. tools/callgrind_ratio.sh build-release/benchmarks/regmap_bench \
#        BM_PlainArrayRead BM_LmkGetById BM_LmkSetById
set -euo pipefail

if [[ $# -lt 2 ]]; then
  sed -n '2,12p' "$0" >&2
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
measure() {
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
for name in "${names[@]}"; do
  per[$name]=$(measure "$name")
  printf 'instructions %s: %.1f per iteration\n' "$name" "${per[$name]}"
done
baseline=${names[0]}
for name in "${names[@]:1}"; do
  python3 -c "import sys; print('instruction ratio %s / %s: %.2f' % (sys.argv[1], sys.argv[2], float(sys.argv[3]) / float(sys.argv[4])))" \
    "$name" "$baseline" "${per[$name]}" "${per[$baseline]}"
done
