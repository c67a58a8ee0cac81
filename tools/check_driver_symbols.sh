#!/usr/bin/env bash
# The driver object may call only the kernel layer (nVQKIX…), the bus
# services (nDVX_…) and a few helpers the compiler emits on its own; it
# exports only its entry point and has no compiler-run constructors.
set -euo pipefail
obj=${1:?usage: check_driver_symbols.sh vqy13k.o}
# memcpy/memset/memmove/memcmp: emitted by g++ for aggregate copies,
# clears and comparisons even in freestanding code.
# _GLOBAL_OFFSET_TABLE_: provided by the linker for position-independent code.
allow='^(nVQKIX[0-9]+_[A-Za-z0-9_]+|nDVX_[A-Za-z0-9_]+|memcpy|memset|memmove|memcmp|_GLOBAL_OFFSET_TABLE_)$'
fail=0
bad=$(nm -u "$obj" | awk '{print $2}' | grep -Ev "$allow" || true)
if [ -n "$bad" ]; then
  echo "driver object calls outside the kernel layer and the bus services:"
  echo "$bad" | sed 's/^/    /'
  fail=1
fi
exported=$(nm -g --defined-only "$obj" | awk '{print $3}' | grep -v '^nVQKORA200_driverEntry$' || true)
if [ -n "$exported" ]; then
  echo "driver object exports more than its entry point:"
  echo "$exported" | sed 's/^/    /'
  fail=1
fi
if objdump -h "$obj" | grep -Eq '\.(init_array|ctors)'; then
  echo "driver object has compiler-run static constructors (.init_array/.ctors)"
  fail=1
fi
[ $fail -eq 0 ] && echo "driver object: $(nm -u "$obj" | wc -l) undefined symbols, all allowed"
exit $fail
