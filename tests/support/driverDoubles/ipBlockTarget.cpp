/*
 * Runs instructions on a simulated IP block and logs them with their outcome. Each one first
 * passes failsNow, which numbers it and picks out the one to fail; that one is logged as failed
 * but never reaches the block.
 */
#include "ipBlockTarget.h"

#include "vqkora/status/tStatus.h"

namespace vqtest {

IpBlockTarget::~IpBlockTarget() {}

// Counts from 1, so the initial failAt_ of 0 matches nothing. After four instructions,
// failInstruction(1) sets failAt_ to 5 and the next one fails.
bool IpBlockTarget::failsNow() {
  ++issued_;
  return issued_ == failAt_;
}

void IpBlockTarget::read(const vqifw::ReadInstruction* instruction, uint64_t* result,
                         nVQKORAS100::tStatus& status, int32_t) {
  if (status.isFatal()) return;
  if (failsNow()) {
    // A failed read is logged with data 0, and *result keeps its old value.
    log_.push_back({false, instruction->subsystem, instruction->address, 0, false, true});
    VQ_SET_CODE(status, kReadFailure);
    return;
  }
  // The block takes a 32-bit address, while the log keeps the full 64 bits.
  const host::InstructionAnswer a = space_.execute(
      {instruction->subsystem, static_cast<uint32_t>(instruction->address), 0, true, false});
  *result = a.value;
  log_.push_back({false, instruction->subsystem, instruction->address, a.value, false, false});
}

void IpBlockTarget::readMultiple(const vqifw::ReadInstruction* instructions, uint64_t count,
                                 uint64_t* results, nVQKORAS100::tStatus& status,
                                 int32_t timeoutMs) {
  for (uint64_t i = 0; i < count; ++i) read(&instructions[i], &results[i], status, timeoutMs);
}

void IpBlockTarget::write(const vqifw::WriteInstruction* instruction, bool ack,
                          nVQKORAS100::tStatus& status, int32_t) {
  if (status.isFatal()) return;
  // Called once per instruction and kept, since a second call would advance the count.
  const bool fail = failsNow();
  log_.push_back(
      {true, instruction->subsystem, instruction->address, instruction->data, ack, fail});
  if (fail) {
    VQ_SET_CODE(status, kWriteFailure);
    return;
  }
  space_.execute({instruction->subsystem, static_cast<uint32_t>(instruction->address),
                  instruction->data, false, ack});
}

void IpBlockTarget::writeMultiple(const vqifw::WriteInstruction* instructions, uint64_t count,
                                  bool ack, nVQKORAS100::tStatus& status, int32_t timeoutMs) {
  for (uint64_t i = 0; i < count; ++i) {
    // Only the last write carries ack. After a failure that makes the status fatal, the rest are
    // neither logged nor counted.
    write(&instructions[i], i + 1 == count ? ack : false, status, timeoutMs);
  }
}

void IpBlockTarget::recover(nVQKORAS100::tStatus&) {}

}  // namespace vqtest
