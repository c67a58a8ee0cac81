// Fixed-point values and their 4-byte format.
#pragma once
#include <stdint.h>

namespace vqzorvikkbd {
namespace nVQKORA000 {

// The two single bytes and the 16-bit field pack without padding, which the assertion below holds
// to 4 bytes.
struct tFixedPointFormat {
  uint8_t isSigned = 0;
  uint8_t wordLength = 1;
  uint16_t integerWordLength = 1;

  constexpr tFixedPointFormat() = default;
  constexpr tFixedPointFormat(bool isSignedValue, uint8_t wordLengthBits,
                              uint16_t integerWordLengthBits)
      : isSigned(isSignedValue ? 1 : 0),
        wordLength(wordLengthBits),
        integerWordLength(integerWordLengthBits) {}

  friend constexpr bool operator==(const tFixedPointFormat& a, const tFixedPointFormat& b) {
    return a.isSigned == b.isSigned && a.wordLength == b.wordLength &&
           a.integerWordLength == b.integerWordLength;
  }
};
static_assert(sizeof(tFixedPointFormat) == 4);

class tFixedPointValue {
 public:
  constexpr tFixedPointValue() = default;
  // Sets only the format; the raw value stays 0.
  constexpr tFixedPointValue(bool isSigned, uint8_t wordLength, uint16_t integerWordLength)
      : format_(isSigned, wordLength, integerWordLength) {}
  // Keeps raw as given, without cutting it to wordLength bits: 0x1FF with a word length of 8 stays
  // 0x1FF.
  constexpr tFixedPointValue(uint64_t raw, const tFixedPointFormat& format)
      : raw_(raw), format_(format) {}

  constexpr const tFixedPointFormat& getFormat() const { return format_; }
  constexpr uint64_t getRaw() const { return raw_; }

  // Compares bits and format without converting, so equal raw bits under two different formats are
  // unequal.
  friend constexpr bool operator==(const tFixedPointValue& a, const tFixedPointValue& b) {
    return a.raw_ == b.raw_ && a.format_ == b.format_;
  }

 private:
  uint64_t raw_ = 0;
  tFixedPointFormat format_;
};

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
