// The board's quad 16-bit adjustment DAC on chip select 2 of the CPLD's SPI
// bus, in both forms (AD5664, AD5686). It takes 24-bit command words as SPI
// writes to address 0 and keeps, per DAC, the input and output codes, the
// power-down mode and how often it was reset. Words that are none of the
// commands the driver sends, writes to another address and any read are
// reported: the chip is never read back.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "host/spiChip.h"

namespace host {

class AdjustmentDacChip : public SpiChipModel {
 public:
  enum class Form { kAd5664, kAd5686 };
  static constexpr uint32_t kChipSelect = 2;

  struct Dac {
    uint16_t input = 0;
    uint16_t output = 0;
    uint8_t powerDown = 0;   // the chip's power-down mode bits for this DAC
    uint32_t resets = 0;
    bool operator==(const Dac&) const = default;
  };

  explicit AdjustmentDacChip(Form form) : form_(form) {}

  void chipWrite(uint32_t address, uint32_t value) override;
  uint32_t chipRead(uint32_t address) override;

  Form form() const { return form_; }
  const std::array<Dac, 4>& dacs() const { return dacs_; }
  const std::vector<uint32_t>& words() const { return words_; }
  void clearWords() { words_.clear(); }

 private:
  void ad5664(uint32_t word);
  void ad5686(uint32_t word);

  Form form_;
  std::array<Dac, 4> dacs_{};
  std::vector<uint32_t> words_;
};

}  // namespace host
