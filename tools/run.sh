#!/usr/bin/env bash
# Builds the driver and runs its main job on the simulated platform.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install.sh --runner
cmake -S . -B build -G Ninja -DVQ_BENCHMARKS=OFF >/dev/null
ninja -C build vqy13k_runner >/dev/null
exec ./build/runner/vqy13k_runner "$@"
