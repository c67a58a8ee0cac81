#!/usr/bin/env bash
# Runs the whole suite N times in a row (default 20) while busy loops keep
# every CPU loaded, to show that no outcome depends on OS scheduling.
#   tools/stress.sh [-n ROUNDS] [-j JOBS] [-l LOADERS] [--tsan]
# --tsan builds and runs the ThreadSanitizer build (build-thread) instead of
# the Debug build (build). The busy loops end with the script, whatever way.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=20
jobs=8
loaders=$(nproc)
dir=build
sanitize=
while [ $# -gt 0 ]; do
  case "$1" in
    -n) rounds=$2; shift 2 ;;
    -j) jobs=$2; shift 2 ;;
    -l) loaders=$2; shift 2 ;;
    --tsan) dir=build-thread; sanitize=thread; shift ;;
    *) echo "usage: $0 [-n ROUNDS] [-j JOBS] [-l LOADERS] [--tsan]" >&2; exit 2 ;;
  esac
done

cmake -S . -B "$dir" -G Ninja -DVQ_WERROR=ON -DCMAKE_BUILD_TYPE=Debug \
  -DVQ_SANITIZE="$sanitize" >/dev/null
ninja -C "$dir" -j "$jobs" >/dev/null

pids=()
stop_load() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
}
trap stop_load EXIT
for ((i = 0; i < loaders; i++)); do
  # Bounded: each loader ends by itself after an hour.
  timeout 3600 sh -c 'while :; do :; done' &
  pids+=($!)
done

exclude="build|benchmark"
failed=0
for ((r = 1; r <= rounds; r++)); do
  if ctest --test-dir "$dir" -j "$jobs" -LE "$exclude" --output-on-failure \
      >"$dir/stress-round.log" 2>&1; then
    echo "round $r/$rounds: $(grep -o '[0-9]*% tests passed.*' "$dir/stress-round.log")"
  else
    failed=$((failed + 1))
    echo "round $r/$rounds: FAILED"
    grep -E "^\s+[0-9]+ - " "$dir/stress-round.log" || true
    cp "$dir/stress-round.log" "$dir/stress-round-$r-failed.log"
  fi
done
echo "stress: $((rounds - failed)) of $rounds rounds passed with $loaders busy loops"
[ "$failed" -eq 0 ]
