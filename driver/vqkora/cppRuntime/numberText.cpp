/*
 * Converts numbers to text and back and compares strings, without the C library. formatNumber
 * writes the prefix, counts the digits and leaves them to formatDigits; parseUnsigned takes its
 * digits from digitValue.
 */
#include "vqkora/cppRuntime/numberText.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {
namespace {

char digitChar(uint32_t digit) {
  return static_cast<char>(digit < 10 ? '0' + digit : 'A' + (digit - 10));
}

bool isBlank(char c) { return c == ' ' || (c >= 9 && c <= 13); }

// Digit value of c in base, or -1 when c is not one of its digits.
int32_t digitValue(char c, uint32_t base) {
  int32_t digit = -1;
  if (c >= '0' && c <= '9') {
    digit = c - '0';
  } else if (base == 16 && c >= 'a' && c <= 'f') {
    digit = c - 'a' + 10;
  } else if (base == 16 && c >= 'A' && c <= 'F') {
    digit = c - 'A' + 10;
  }
  // The base check turns away decimal digits too large for the base, such as 8 in base 8.
  return (digit >= 0 && static_cast<uint32_t>(digit) < base) ? digit : -1;
}

}  // namespace

char* formatDigits(char* buffer, uint64_t value, uint32_t count, uint32_t base) {
  if (base < 2 || base > 36) base = 10;
  // Fills from the right: 255 with a count of 4 in base 16 gives "00FF".
  for (uint32_t i = count; i-- > 0;) {
    buffer[i] = digitChar(static_cast<uint32_t>(value % base));
    value /= base;
  }
  buffer[count] = '\0';
  return buffer + count;
}

char* formatNumber(char* buffer, uint64_t value, uint32_t base) {
  if (base < 2 || base > 36) base = 10;
  char* out = buffer;
  if (base == 16) {
    *out++ = '0';
    *out++ = 'x';
  } else if (base != 10) {
    // Recurses only once, because base 10 writes no prefix.
    out = formatNumber(out, base, 10);
    *out++ = '#';
  }
  // Starting at 1 makes a value of 0 print as "0".
  uint32_t count = 1;
  for (uint64_t rest = value / base; rest != 0; rest /= base) ++count;
  return formatDigits(out, value, count, base);
}

uint64_t parseUnsigned(const char* text, uint32_t base) {
  if (text == nullptr) return 0;
  while (isBlank(*text)) ++text;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
  uint64_t value = 0;
  for (;; ++text) {
    const int32_t digit = digitValue(*text, base);
    if (digit < 0) break;
    const uint64_t d = static_cast<uint64_t>(digit);
    // Tests before multiplying. In base 10, 1844674407370955161 may still take a 5 but not a 6.
    if (value > (UINT64_MAX - d) / base) return kParseOverflow;
    value = value * base + d;
  }
  return value;
}

int32_t compareStrings(const char* a, const char* b) {
  for (;; ++a, ++b) {
    // Bytes from 0x80 up count as negative and so sort before ASCII letters.
    const signed char ca = static_cast<signed char>(*a);
    const signed char cb = static_cast<signed char>(*b);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
