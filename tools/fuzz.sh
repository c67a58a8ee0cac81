#!/usr/bin/env bash
# Builds the I/O-control fuzz target with clang (build-fuzz) and runs it.
#
#   tools/fuzz.sh [--ci] [--time SECONDS] [--jobs N] [-- libFuzzer flags...]
#
# First every input of the committed corpus (tests/fuzz/corpus) runs once on
# a fresh board each (the regression inputs), then the fuzzer runs for
# --time seconds (default 3600; --ci: none, the corpus only) in N processes (default 3, at
# most 3: the machine is shared), growing build-fuzz/corpus from the
# committed seeds. Crashes land in build-fuzz/crashes; replay one with
#   VQ_FUZZ_FRESH=1 VQ_FUZZ_VERBOSE=1 build-fuzz/tests/fuzz/vq_ioctl_fuzz <file>
# The exit status is non-zero when any input crashed.
set -euo pipefail
cd "$(dirname "$0")/.."
time=3600
jobs=3
while [ $# -gt 0 ]; do
  case "$1" in
    --ci) time=0; jobs=1 ;;
    --time) time=$2; shift ;;
    --jobs) jobs=$2; shift ;;
    --) shift; break ;;
    *) echo "usage: $0 [--ci] [--time SECONDS] [--jobs N] [-- libFuzzer flags]" >&2; exit 2 ;;
  esac
  shift
done
[ "$jobs" -ge 1 ] && [ "$jobs" -le 3 ] || { echo "--jobs: 1 to 3" >&2; exit 2; }

dir=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DVQ_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$dir" vq_ioctl_fuzz
fuzz=$dir/tests/fuzz/vq_ioctl_fuzz
mkdir -p "$dir/corpus" "$dir/crashes"

# Leaks are the driver's books, checked by the target itself (a board stays
# bound between inputs, which libFuzzer's own leak check would report).
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1

VQ_FUZZ_FRESH=1 "$fuzz" -runs=1 -detect_leaks=0 tests/fuzz/corpus/*
# CI replays the committed inputs only: new exploration is not repeatable
# from run to run, and an open finding would fail every build.
[ "$time" -gt 0 ] || exit 0

flags=(-max_total_time="$time" -timeout=60 -rss_limit_mb=4096 -max_len=2048 -detect_leaks=0
       -dict=tests/fuzz/ioctl.dict -artifact_prefix="$dir/crashes/" -print_final_stats=1)
if [ "$jobs" -gt 1 ]; then
  flags+=(-fork="$jobs" -ignore_crashes=1)
fi
"$fuzz" "${flags[@]}" "$@" "$dir/corpus" tests/fuzz/corpus
if ls "$dir/crashes"/crash-* "$dir/crashes"/timeout-* "$dir/crashes"/oom-* >/dev/null 2>&1; then
  echo "crashes in $dir/crashes" >&2
  exit 1
fi
