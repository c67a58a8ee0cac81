/*
 * Has the context turn an offset into an instruction and passes it to the target with the same
 * status, so an error from the context makes the target return at once.
 */
#include "vqifw/InstructionRegisterAccessor.h"

namespace vqifw {

uint64_t InstructionRegisterAccessor::read(uint32_t offset, nVQKORAS100::tStatus& status) {
  const ReadInstruction instruction = mContext->contextualizeRead(offset, status);
  uint64_t result = 0;
  mTarget->read(&instruction, &result, status, kTimeoutMs);
  return result;
}

void InstructionRegisterAccessor::write(uint32_t offset, uint64_t value,
                                        nVQKORAS100::tStatus& status) {
  const WriteInstruction instruction = mContext->contextualizeWrite(offset, value, status);
  mTarget->write(&instruction, mAck != 0, status, kTimeoutMs);
}

}  // namespace vqifw
