#include "ipBlockTarget.h"

#include <cstdio>
#include <string>

#include "host/violations.h"
#include "vqkora/status/tStatus.h"

namespace vqtest {
namespace {

std::string hex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
  return text;
}

}  // namespace

IpBlockTarget::IpBlockTarget(std::vector<IpRegister> registers)
    : registers_(std::move(registers)) {}

IpBlockTarget::~IpBlockTarget() {}

const IpRegister* IpBlockTarget::find(uint64_t address) const {
  for (const IpRegister& r : registers_) {
    if (r.address == address) return &r;
  }
  return nullptr;
}

uint64_t IpBlockTarget::value(uint64_t address) const {
  auto it = values_.find(address);
  return it == values_.end() ? 0 : it->second;
}

void IpBlockTarget::riseAfterStrobe(uint64_t strobe, uint64_t strobeMask, uint64_t done,
                                    uint64_t doneMask, unsigned reads) {
  rises_.push_back({strobe, strobeMask, done, doneMask, reads, false, 0});
}

bool IpBlockTarget::failsNow() {
  ++issued_;
  return issued_ == failAt_;
}

void IpBlockTarget::read(const vqifw::ReadInstruction* instruction, uint64_t* result,
                         nVQKORAS100::tStatus& status, int32_t) {
  if (status.isFatal()) return;
  const uint64_t address = instruction->address;
  if (failsNow()) {
    log_.push_back({false, instruction->subsystem, address, 0, false, true});
    VQ_SET_CODE(status, kReadFailure);
    return;
  }
  const IpRegister* r = find(address);
  if (r == nullptr || !r->readable) {
    host::reportViolation("ip block: read of " + hex(address) +
                          (r == nullptr ? " where no register lies" : " without a read side"));
  }
  for (Rise& rise : rises_) {
    if (rise.done == address && rise.armed && ++rise.seen >= rise.reads) {
      values_[address] |= rise.doneMask;
    }
  }
  uint64_t v = value(address);
  if (r != nullptr && r->width == 32) v &= 0xFFFFFFFFu;
  *result = v;
  log_.push_back({false, instruction->subsystem, address, v, false, false});
}

void IpBlockTarget::readMultiple(const vqifw::ReadInstruction* instructions, uint64_t count,
                                 uint64_t* results, nVQKORAS100::tStatus& status,
                                 int32_t timeoutMs) {
  for (uint64_t i = 0; i < count; ++i) read(&instructions[i], &results[i], status, timeoutMs);
}

void IpBlockTarget::write(const vqifw::WriteInstruction* instruction, bool ack,
                          nVQKORAS100::tStatus& status, int32_t) {
  if (status.isFatal()) return;
  const uint64_t address = instruction->address;
  const uint64_t data = instruction->data;
  if (failsNow()) {
    log_.push_back({true, instruction->subsystem, address, data, ack, true});
    VQ_SET_CODE(status, kWriteFailure);
    return;
  }
  log_.push_back({true, instruction->subsystem, address, data, ack, false});
  const IpRegister* r = find(address);
  if (r == nullptr || !r->writable) {
    host::reportViolation("ip block: write of " + hex(data) + " to " + hex(address) +
                          (r == nullptr ? " where no register lies" : " without a write side"));
    return;
  }
  if (r->width == 32 && (data >> 32) != 0) {
    host::reportViolation("ip block: 64-bit data " + hex(data) + " for the 32-bit register " +
                          hex(address));
  }
  if (r->readable) values_[address] = data;
  for (Rise& rise : rises_) {
    if (rise.strobe == address && (data & rise.strobeMask)) {
      rise.armed = true;
      rise.seen = 0;
      values_[rise.done] &= ~rise.doneMask;
    }
  }
}

void IpBlockTarget::writeMultiple(const vqifw::WriteInstruction* instructions, uint64_t count,
                                  bool ack, nVQKORAS100::tStatus& status, int32_t timeoutMs) {
  for (uint64_t i = 0; i < count; ++i) {
    write(&instructions[i], i + 1 == count ? ack : false, status, timeoutMs);
  }
}

void IpBlockTarget::recover(nVQKORAS100::tStatus&) {}

}  // namespace vqtest
