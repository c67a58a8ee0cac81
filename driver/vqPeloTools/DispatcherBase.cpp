/*
 * Length-based text helpers behind the registry's lookups; comparing by length lets a map name
 * match while its version suffix still follows in memory.
 */
#include "vqPeloTools/DispatcherBase.h"

namespace vqpelotools {
namespace detail {

uint64_t textLength(const char* text) {
  uint64_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

bool sameName(const char* a, uint64_t aLength, const char* b, uint64_t bLength) {
  if (aLength != bLength) return false;
  for (uint64_t i = 0; i < aLength; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

int64_t findVersionMark(const char* text, uint64_t length) {
  // Adding to i avoids length - 4, which would wrap for texts under four characters.
  for (uint64_t i = 0; i + 4 <= length; ++i) {
    if (text[i] == '_' && text[i + 1] == 'V' && text[i + 2] == 'e' && text[i + 3] == 'r') {
      return static_cast<int64_t>(i);
    }
  }
  return -1;
}

}  // namespace detail
}  // namespace vqpelotools
