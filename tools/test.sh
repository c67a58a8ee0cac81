#!/usr/bin/env bash
# Builds everything (warnings as errors), checks generated sources, and runs
# every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install.sh
dir=${1:-build}
cmake -S . -B "$dir" -G Ninja -DVQ_WERROR=ON -DVQ_BENCHMARKS=ON >/dev/null
ninja -C "$dir"
ctest --test-dir "$dir" -j "$(nproc)" --output-on-failure
