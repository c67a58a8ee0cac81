// Three flags as a value, to and from the low three bits of a word. A flag
// counts as set only when its field is exactly 1.
#pragma once
#include <stdint.h>

class FlagTriple {
 public:
  FlagTriple() : first(0), second(0), third(0) {}
  explicit FlagTriple(uint32_t bits) : first(bits & 1u), second((bits >> 1) & 1u), third((bits >> 2) & 1u) {}
  FlagTriple(uint32_t f, uint32_t s, uint32_t t) : first(f), second(s), third(t) {}
  // -1 keeps the base's field.
  FlagTriple(FlagTriple base, int32_t f, int32_t s, int32_t t)
      : first(f == -1 ? base.first : static_cast<uint32_t>(f)),
        second(s == -1 ? base.second : static_cast<uint32_t>(s)),
        third(t == -1 ? base.third : static_cast<uint32_t>(t)) {}

  bool isFirstSet() const { return first == 1; }
  bool isSecondSet() const { return second == 1; }
  bool isThirdSet() const { return third == 1; }
  uint32_t toBits() const {
    return (isFirstSet() ? 1u : 0u) | (isSecondSet() ? 2u : 0u) | (isThirdSet() ? 4u : 0u);
  }
  bool operator==(const FlagTriple& o) const {
    return first == o.first && second == o.second && third == o.third;
  }
  bool operator!=(const FlagTriple& o) const { return !(*this == o); }

  uint32_t first;
  uint32_t second;
  uint32_t third;
};
