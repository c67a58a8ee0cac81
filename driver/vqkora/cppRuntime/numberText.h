// Number and text utilities of the run-time support.
#pragma once
#include <stdint.h>

namespace vqzorvikkbd {
namespace nVQKORA000 {

// Writes exactly `count` digits of `value` in `base`, most significant first:
// leading zeros, higher digits cut off, upper-case letters above 9. Returns
// the address of the terminating NUL (a count of 0 writes only the NUL).
char* formatDigits(char* buffer, uint64_t value, uint32_t count, uint32_t base);

// "0x" and the digits in base 16, the bare digits in base 10, otherwise the
// base in decimal, "#" and the digits (5 in base 2 is "2#101"). No leading
// zeros. Returns the address of the terminating NUL. Bases outside 2..36
// give base 10.
char* formatNumber(char* buffer, uint64_t value, uint32_t base);

// Value returned by parseUnsigned when the number does not fit in 64 bits.
constexpr uint64_t kParseOverflow = UINT64_MAX;

// Reads an unsigned number: a null text gives 0; leading blanks (space, 9
// to 13) and a "0x"/"0X" prefix are skipped whatever the base; digits are
// the decimal digits below `base` and, in base 16, the letters a-f in
// either case. Reading stops at the first character that is not a digit of
// the base, so "19" in base 8 is 1. A number too large for 64 bits gives
// kParseOverflow rather than a wrapped value.
uint64_t parseUnsigned(const char* text, uint32_t base);

// -1, 0 or 1 by the first differing byte, compared as signed characters; a
// prefix of the other string is the smaller.
int32_t compareStrings(const char* a, const char* b);

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
