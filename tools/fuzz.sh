#!/usr/bin/env bash
# Builds the I/O-control fuzz target with clang (build-fuzz) and runs it.
#
#   tools/fuzz.sh [--ci] [--time SECONDS] [--jobs N] [-- libFuzzer flags...]
#
# First every input of the committed corpus (tests/fuzz/corpus) runs once on
# a fresh board each (the regression inputs), then the fuzzer runs for
# --time seconds (default 3600) in N processes (default 3, at most the
# processor count), each with its own seed, all growing build-fuzz/corpus
# from the committed seeds. A process that stops on a crash is started
# again with a new seed for the time left. At the end the executions of
# all processes are summed (logs in build-fuzz/logs).
# --ci: after the corpus, one process explores for a fixed number of runs
# from a fixed seed, starting from a copy of the committed corpus, so the
# same build explores the same inputs every time (about two minutes).
# Crashes land in build-fuzz/crashes (the checks' reasons in reasons.log);
# replay one with
#   VQ_FUZZ_FRESH=1 VQ_FUZZ_VERBOSE=1 build-fuzz/tests/fuzz/vq_ioctl_fuzz <file>
# The exit status is non-zero when any input crashed.
set -euo pipefail
cd "$(dirname "$0")/.."
time=3600
jobs=3
ci=0
ciRuns=1500
while [ $# -gt 0 ]; do
  case "$1" in
    --ci) ci=1 ;;
    --time) time=$2; shift ;;
    --jobs) jobs=$2; shift ;;
    --) shift; break ;;
    *) echo "usage: $0 [--ci] [--time SECONDS] [--jobs N] [-- libFuzzer flags]" >&2; exit 2 ;;
  esac
  shift
done
cpus=$(nproc)
[ "$jobs" -ge 1 ] && [ "$jobs" -le "$cpus" ] || { echo "--jobs: 1 to $cpus" >&2; exit 2; }

dir=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DVQ_FUZZ=ON -DVQ_BENCHMARKS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$dir" vq_ioctl_fuzz
fuzz=$dir/tests/fuzz/vq_ioctl_fuzz
mkdir -p "$dir/corpus" "$dir/crashes"

# Leaks are the driver's books, checked by the target itself (a board stays
# bound between inputs, which libFuzzer's own leak check would report). A
# small quarantine keeps the resident set flat over millions of inputs.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:quarantine_size_mb=16:malloc_context_size=10
export UBSAN_OPTIONS=print_stacktrace=1
export VQ_FUZZ_FAILURE_LOG=$PWD/$dir/crashes/reasons.log

VQ_FUZZ_FRESH=1 "$fuzz" -runs=1 -detect_leaks=0 tests/fuzz/corpus/*

flags=(-timeout=60 -rss_limit_mb=4096 -max_len=2048 -detect_leaks=0
       -dict=tests/fuzz/ioctl.dict -artifact_prefix="$dir/crashes/" -print_final_stats=1)
if [ "$ci" -eq 1 ]; then
  # A fixed seed and run count from the committed seeds only: the same
  # exploration on every CI run, and a crash found fails the build.
  rm -rf "$dir/ci-corpus"
  cp -r tests/fuzz/corpus "$dir/ci-corpus"
  exec "$fuzz" "${flags[@]}" -seed=1 -runs="$ciRuns" "$@" "$dir/ci-corpus"
fi

# A copy of the target, so that a rebuild during the run leaves it alone.
mkdir -p "$dir/logs"
rm -f "$dir/logs"/*.log
run=$dir/logs/vq_ioctl_fuzz
cp "$fuzz" "$run"
end=$(( $(date +%s) + time ))
worker() {
  local k=$1 round=0
  while :; do
    local left=$(( end - $(date +%s) ))
    [ "$left" -gt 10 ] || break
    "$run" "${flags[@]}" -max_total_time="$left" -seed=$(( 1000 * k + round + 1 )) \
      "${extra[@]}" "$dir/corpus" tests/fuzz/corpus >"$dir/logs/worker$k-$round.log" 2>&1 || true
    round=$(( round + 1 ))
  done
}
extra=("$@")
for k in $(seq 1 "$jobs"); do worker "$k" & done
wait
# A process's final stats give its executions; one that crashed has only
# its last "#N" line.
total=0
for f in "$dir/logs"/worker*.log; do
  n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$f" | tail -1)
  [ -n "$n" ] || n=$(grep -oE '^#[0-9]+' "$f" | tail -1 | tr -d '#')
  total=$(( total + ${n:-0} ))
done
echo "executions: $total in $jobs processes over $time s"
if ls "$dir/crashes"/crash-* "$dir/crashes"/timeout-* "$dir/crashes"/oom-* >/dev/null 2>&1; then
  echo "crashes in $dir/crashes" >&2
  exit 1
fi
