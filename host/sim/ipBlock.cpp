/*
 * Provides the register store that the block models build on, with checks on how a driver accesses
 * it. execute() looks up the address, reports an access the register list does not allow, and then
 * reads or stores the value. Written data and readable values are kept apart, so a model can
 * recall what went into a write-only register.
 */
#include "host/ipBlock.h"

#include <cstdio>
#include <string>

#include "host/violations.h"

namespace host {
namespace {

std::string hex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
  return text;
}

}  // namespace

IpBlockSpace::IpBlockSpace(std::vector<IpRegister> registers)
    : registers_(std::move(registers)) {}

const IpRegister* IpBlockSpace::find(uint64_t address) const {
  for (const IpRegister& r : registers_) {
    if (r.address == address) return &r;
  }
  return nullptr;
}

uint64_t IpBlockSpace::value(uint64_t address) const {
  auto it = values_.find(address);
  return it == values_.end() ? 0 : it->second;
}

uint64_t IpBlockSpace::lastWritten(uint64_t address) const {
  auto it = written_.find(address);
  return it == written_.end() ? 0 : it->second;
}

uint64_t IpBlockSpace::writes(uint64_t address) const {
  auto it = writeCounts_.find(address);
  return it == writeCounts_.end() ? 0 : it->second;
}

// After a strobe write, the done bits appear on the read numbered by reads: with 3, two polls see
// them clear and the third sees them set. They stay set until the next strobe.
void IpBlockSpace::riseAfterStrobe(uint64_t strobe, uint64_t strobeMask, uint64_t done,
                                   uint64_t doneMask, unsigned reads) {
  rises_.push_back({strobe, strobeMask, done, doneMask, reads, false, 0});
}

InstructionAnswer IpBlockSpace::execute(const Instruction& instruction) {
  const uint64_t address = instruction.address;
  const IpRegister* r = find(address);
  if (instruction.read) {
    if (r == nullptr || !r->readable) {
      reportViolation("ip block: read of " + hex(address) +
                      (r == nullptr ? " where no register lies" : " without a read side"));
    }
    for (Rise& rise : rises_) {
      if (rise.done == address && rise.armed && ++rise.seen >= rise.reads) {
        values_[address] |= rise.doneMask;
      }
    }
    const bool wide = r != nullptr && r->width == 64;
    // A 32-bit register answers with its low half only, whatever value a model stored.
    return {wide ? value(address) : value(address) & 0xFFFFFFFFu, wide};
  }
  const uint64_t data = instruction.data;
  if (r == nullptr || !r->writable) {
    reportViolation("ip block: write of " + hex(data) + " to " + hex(address) +
                    (r == nullptr ? " where no register lies" : " without a write side"));
    return {};
  }
  // Oversized data is reported but still stored in full, so lastWritten() returns what the driver
  // sent.
  if (r->width == 32 && (data >> 32) != 0) {
    reportViolation("ip block: 64-bit data " + hex(data) + " for the 32-bit register " +
                    hex(address));
  }
  written_[address] = data;
  ++writeCounts_[address];
  if (r->readable) values_[address] = data;
  for (Rise& rise : rises_) {
    if (rise.strobe == address && (data & rise.strobeMask)) {
      rise.armed = true;
      rise.seen = 0;
      // Cleared at the strobe, so a done flag left from the previous round cannot be taken for the
      // new one.
      values_[rise.done] &= ~rise.doneMask;
    }
  }
  return {};
}

}  // namespace host
