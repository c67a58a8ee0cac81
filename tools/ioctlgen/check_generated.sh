#!/usr/bin/env bash
# Fails when the committed ABI header differs from what the generator makes
# of the request table.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
python=${PYTHON:-python3}
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
"$python" "$root/tools/ioctlgen/ioctlgen.py" "$root/tools/ioctlgen/requests.table" -o "$tmp"
if ! diff -u "$root/include/vqy13k/zorvikIoctl.h" "$tmp"; then
  echo "include/vqy13k/zorvikIoctl.h is not what the generator makes of tools/ioctlgen/requests.table"
  exit 1
fi
echo "the I/O-control ABI header is up to date"
