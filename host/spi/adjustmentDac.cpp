/*
 * Models a four-channel DAC chip as seen from its SPI port. Each write to address 0 is logged in
 * words_, then decoded by the layout form_ selects, which updates the channel state in dacs_. A
 * word that fits no decoded command leaves dacs_ alone and is reported, though it stays in the
 * log. Writes elsewhere are reported and dropped before logging.
 */
#include "host/adjustmentDac.h"

#include <cstdio>
#include <string>

#include "host/violations.h"

namespace host {
namespace {

std::string hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%06x", v);
  return text;
}

}  // namespace

uint32_t AdjustmentDacChip::chipRead(uint32_t address) {
  reportViolation("adjustment DAC: read of address " + std::to_string(address) +
                  " (the chip cannot be read)");
  return 0;
}

void AdjustmentDacChip::chipWrite(uint32_t address, uint32_t value) {
  if (address != 0) {
    reportViolation("adjustment DAC: write to address " + std::to_string(address));
    return;
  }
  words_.push_back(value);
  if (form_ == Form::kAd5664) {
    ad5664(value);
  } else {
    ad5686(value);
  }
}

// Command in bits 21-19, DAC address 0-3 in bits 18-16, data in bits 15-0.
void AdjustmentDacChip::ad5664(uint32_t word) {
  const uint32_t command = (word >> 19) & 7;
  const uint32_t address = (word >> 16) & 7;
  const uint16_t data = static_cast<uint16_t>(word);
  bool known = (word >> 22) == 0;
  if (known && (command == 0 || command == 3) && address < 4) {
    dacs_[address].input = data;
    // Command 0 leaves the output as it was. For example 0x198000 (command 3, DAC 1) sets input
    // and output to 0x8000, while 0x018000 sets the input alone.
    if (command == 3) dacs_[address].output = data;
  } else if (known && command == 4 && address == 0 && (data & ~0x3Fu) == 0) {
    const uint8_t mode = static_cast<uint8_t>((data >> 4) & 3);
    for (uint32_t n = 0; n < 4; ++n) {
      // Bits 3-0 pick the channels and the rest keep their mode: data 0x31 puts only channel 0 in
      // mode 3.
      if (data & (1u << n)) dacs_[n].powerDown = mode;
    }
  } else if (known && command == 5 && address < 4 && data == 1) {
    // The channel is rebuilt from zeros, but its reset count must carry over.
    dacs_[address] = Dac{0, 0, 0, dacs_[address].resets + 1};
  } else {
    known = false;
  }
  if (!known) reportViolation("adjustment DAC (AD5664): unknown word " + hex(word));
}

// Command in bits 23-20, one-hot DAC mask in bits 19-16, data in bits 15-0.
void AdjustmentDacChip::ad5686(uint32_t word) {
  const uint32_t command = (word >> 20) & 0xF;
  const uint32_t mask = (word >> 16) & 0xF;
  const uint16_t data = static_cast<uint16_t>(word);
  bool known = (word >> 24) == 0;
  if (known && (command == 1 || command == 3) && mask != 0) {
    for (uint32_t n = 0; n < 4; ++n) {
      if (!(mask & (1u << n))) continue;
      dacs_[n].input = data;
      if (command == 3) dacs_[n].output = data;
    }
  } else if (known && command == 4 && mask == 0 && (data & ~0xFFu) == 0) {
    // No mask here: every channel takes its own two bits, so 0xC1 gives modes 1, 0, 0, 3 for
    // channels 0 to 3.
    for (uint32_t n = 0; n < 4; ++n) dacs_[n].powerDown = static_cast<uint8_t>((data >> (2 * n)) & 3);
  } else if (known && command == 6 && mask != 0 && data == 0) {
    for (uint32_t n = 0; n < 4; ++n) {
      if (mask & (1u << n)) dacs_[n] = Dac{0, 0, 0, dacs_[n].resets + 1};
    }
  } else {
    known = false;
  }
  if (!known) reportViolation("adjustment DAC (AD5686): unknown word " + hex(word));
}

}  // namespace host
