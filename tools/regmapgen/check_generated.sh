#!/usr/bin/env bash
# Regenerates every register map into a temporary directory and fails when
# the committed generated files differ from it.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
python=${PYTHON:-python3}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$python" "$root/tools/regmapgen/regmapgen.py" -o "$tmp" "$root"/tools/regmapgen/maps/*.regmap
fail=0
for f in "$tmp"/*; do
  name=$(basename "$f")
  if ! diff -u "$root/driver/zorvikRegMaps/$name" "$f"; then
    echo "driver/zorvikRegMaps/$name is not what the generator makes of the data files"
    fail=1
  fi
done
[ $fail -eq 0 ] && echo "generated register maps are up to date ($(ls "$tmp" | wc -l) files)"
exit $fail
