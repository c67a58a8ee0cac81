#!/usr/bin/env bash
# Runs the board stress program for many seeds, several at once, and
# prints the seeds that failed with the first lines of what each reported.
#   tools/stress_seeds.sh [--seeds N] [--first S] [--jobs N] [--build DIR]
#                         [--timeout SECONDS] [-- options of vq_board_stress]
# --build names the build directory (default build; build-thread and
# build-address are the ThreadSanitizer and AddressSanitizer builds, which
# it configures and builds like the others when they are missing). Logs of
# failed seeds stay in DIR/stress-logs/.
set -euo pipefail
cd "$(dirname "$0")/.."
seeds=100
first=1
jobs=4
dir=build
limit=600
while [ $# -gt 0 ]; do
  case "$1" in
    --seeds) seeds=$2; shift 2 ;;
    --first) first=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --build) dir=$2; shift 2 ;;
    --timeout) limit=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "usage: $0 [--seeds N] [--first S] [--jobs N] [--build DIR] [--timeout S] [-- options]" >&2
       exit 2 ;;
  esac
done
extra=("$@")

sanitize=
case "$dir" in
  *thread*) sanitize=thread ;;
  *address*) sanitize=address ;;
esac
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DVQ_WERROR=ON -DCMAKE_BUILD_TYPE=Debug \
    -DVQ_SANITIZE="$sanitize" >/dev/null
fi
ninja -C "$dir" vq_board_stress >/dev/null
program="$dir/tests/stress/vq_board_stress"
logs="$dir/stress-logs"
mkdir -p "$logs"
rm -f "$logs"/seed-*.log

export STRESS_PROGRAM="$program" STRESS_LOGS="$logs" STRESS_LIMIT="$limit"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
run_one() {
  local seed=$1; shift
  local log="$STRESS_LOGS/seed-$seed.log"
  if timeout "$STRESS_LIMIT" "$STRESS_PROGRAM" --seed "$seed" "$@" >"$log" 2>&1; then
    rm -f "$log"
  else
    echo "$seed"
  fi
}
export -f run_one

start=$(date +%s)
failed=$(seq "$first" $((first + seeds - 1)) |
  xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "${extra[@]}" | sort -n)
count=0
for seed in $failed; do
  count=$((count + 1))
  echo "seed $seed failed ($logs/seed-$seed.log):"
  grep -m 6 -E "violation|Failure|ERROR|WARNING|answered|failed|deadlock|watchdog|died" \
    "$logs/seed-$seed.log" | sed 's/^/    /' || true
done
echo "stress: $((seeds - count)) of $seeds seeds passed in $(( $(date +%s) - start )) s" \
  "(${extra[*]:-default mix})"
[ "$count" -eq 0 ]
