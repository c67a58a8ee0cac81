// Character operations of the container string.
#pragma once
#include <stdint.h>

namespace vqcofa {

// Stateless helpers, working element by element, with which the string measures, copies and shifts
// its text.
template <typename CharT>
struct CharTraits {
  typedef CharT char_type;
  static uint64_t length(const CharT* text) {
    uint64_t n = 0;
    while (text[n] != CharT()) ++n;
    return n;
  }
  // Runs upwards, so an overlapping destination must lie below the source.
  static void copy(CharT* destination, const CharT* source, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) destination[i] = source[i];
  }
  static void move(CharT* destination, const CharT* source, uint64_t count) {
    if (destination < source) {
      for (uint64_t i = 0; i < count; ++i) destination[i] = source[i];
    } else {
      // Going down reads overlapping source elements before they are overwritten.
      for (uint64_t i = count; i-- > 0;) destination[i] = source[i];
    }
  }
};

}  // namespace vqcofa
