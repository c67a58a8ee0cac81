/*
 * Logs each instruction, then either fails it with the armed code or serves it from a table keyed
 * by subsystem and address. Writes update the table that reads answer from, so a written value
 * reads back. The batch calls run through the single ones and share their log and failure switch.
 */
#include "instructionDoubles.h"

#include "vqkora/status/tStatus.h"

namespace vqtest {

RecordingTarget::~RecordingTarget() {}
FixedContext::~FixedContext() {}

void RecordingTarget::read(const vqifw::ReadInstruction* instruction, uint64_t* result,
                           nVQKORAS100::tStatus& status, int32_t timeoutMs) {
  if (status.isFatal()) return;
  // Logged before the failure test, so a failed instruction appears in calls too.
  calls.push_back({TargetCall::kRead, instruction->subsystem, instruction->address, 0, false,
                   timeoutMs});
  if (failWith != 0) {
    VQ_SET_CODE(status, failWith);
    // Cleared after one use; the failed read leaves *result untouched.
    failWith = 0;
    return;
  }
  // find, unlike indexing, adds no entry for an unknown address, which reads as 0.
  auto it = values.find({instruction->subsystem, instruction->address});
  *result = it == values.end() ? 0 : it->second;
}

void RecordingTarget::readMultiple(const vqifw::ReadInstruction* instructions, uint64_t count,
                                   uint64_t* results, nVQKORAS100::tStatus& status,
                                   int32_t timeoutMs) {
  // Once the status is fatal, the remaining reads return unlogged and leave their results
  // untouched.
  for (uint64_t i = 0; i < count; ++i) read(&instructions[i], &results[i], status, timeoutMs);
}

void RecordingTarget::write(const vqifw::WriteInstruction* instruction, bool ack,
                            nVQKORAS100::tStatus& status, int32_t timeoutMs) {
  if (status.isFatal()) return;
  calls.push_back({TargetCall::kWrite, instruction->subsystem, instruction->address,
                   instruction->data, ack, timeoutMs});
  if (failWith != 0) {
    VQ_SET_CODE(status, failWith);
    failWith = 0;
    return;
  }
  values[{instruction->subsystem, instruction->address}] = instruction->data;
}

void RecordingTarget::writeMultiple(const vqifw::WriteInstruction* instructions, uint64_t count,
                                    bool ack, nVQKORAS100::tStatus& status, int32_t timeoutMs) {
  for (uint64_t i = 0; i < count; ++i) {
    // Only the last write carries ack: three writes with ack true are logged as false, false,
    // true.
    write(&instructions[i], i + 1 == count ? ack : false, status, timeoutMs);
  }
}

void RecordingTarget::recover(nVQKORAS100::tStatus&) {}

}  // namespace vqtest
