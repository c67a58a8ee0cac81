#!/usr/bin/env bash
# Regenerates every register map into a temporary directory and fails when
# the committed generated files differ from it.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
python=${PYTHON:-python3}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
# data directory, output directory, include prefix
check() {
  local out="$tmp/$(basename "$2")"
  mkdir -p "$out"
  "$python" "$root/tools/regmapgen/regmapgen.py" -o "$out" --include-prefix "$3" "$root/$1"/*.regmap
  for f in "$out"/*; do
    name=$(basename "$f")
    if ! diff -u "$root/$2/$name" "$f"; then
      echo "$2/$name is not what the generator makes of $1"
      fail=1
    fi
  done
}
check tools/regmapgen/maps driver/zorvikRegMaps zorvikRegMaps/
check tools/regmapgen/pixgen driver/objects/codegen/pixgen objects/codegen/pixgen/
check tools/regmapgen/testmaps tests/support/driverDoubles ""
[ $fail -eq 0 ] && echo "generated register maps are up to date"
exit $fail
