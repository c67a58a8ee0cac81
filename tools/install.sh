#!/usr/bin/env bash
# Installs whichever of the project's Debian packages are missing; does
# nothing when all are there. Needs root (apt-get).
#   tools/install.sh            everything the suite, CI and the fuzz target need
#   tools/install.sh --runner   only what the runner's build needs
set -euo pipefail
runner=(g++ cmake ninja-build libgtest-dev libgmock-dev zlib1g-dev python3 binutils)
all=("${runner[@]}" libbenchmark-dev libboost-graph-dev clang libclang-rt-14-dev)
case "${1:-}" in
  --runner) want=("${runner[@]}") ;;
  "") want=("${all[@]}") ;;
  *) echo "usage: $0 [--runner]" >&2; exit 2 ;;
esac
need=()
for pkg in "${want[@]}"; do
  dpkg -s "$pkg" 2>/dev/null | grep -q '^Status: install ok installed' || need+=("$pkg")
done
[ ${#need[@]} -gt 0 ] || exit 0
echo "installing: ${need[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -q >/dev/null
apt-get install -y -q "${need[@]}" >/dev/null
