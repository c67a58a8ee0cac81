// Register reads and writes of one IP subsystem of the FPGA, carried as
// instructions through the instruction target (the register port). Offsets
// are the map's register addresses; the context places them in the
// instruction space.
#pragma once
#include <stdint.h>

#include "vqifw/ContextInterface.h"
#include "vqifw/InstructionTarget.h"
#include "vqkora/status/tStatus.h"

namespace vqifw {

class InstructionRegisterAccessor {
 public:
  static constexpr int32_t kTimeoutMs = 1000;

  // Both ack bytes from the flag: with it, every write waits for completion.
  InstructionRegisterAccessor(InstructionTarget* target, ContextInterface* context, bool ack)
      : mTarget(target), mContext(context), mDefaultAck(ack ? 1 : 0), mAck(ack ? 1 : 0) {}
  ~InstructionRegisterAccessor() {}

  // The result word, 0 when the instruction failed. The narrow reads are the
  // same call and do not mask the result.
  uint64_t read(uint32_t offset, nVQKORAS100::tStatus& status);
  uint64_t read8(uint32_t offset, nVQKORAS100::tStatus& status) { return read(offset, status); }
  uint64_t read16(uint32_t offset, nVQKORAS100::tStatus& status) { return read(offset, status); }
  uint64_t read32(uint32_t offset, nVQKORAS100::tStatus& status) { return read(offset, status); }

  void write(uint32_t offset, uint64_t value, nVQKORAS100::tStatus& status);
  // The narrow writes send only the low 8, 16 or 32 bits of their value.
  void write8(uint32_t offset, uint32_t value, nVQKORAS100::tStatus& status) {
    write(offset, value & 0xFFu, status);
  }
  void write16(uint32_t offset, uint32_t value, nVQKORAS100::tStatus& status) {
    write(offset, value & 0xFFFFu, status);
  }
  void write32(uint32_t offset, uint32_t value, nVQKORAS100::tStatus& status) {
    write(offset, value, status);
  }

  void setAck(uint8_t ack) { mAck = ack; }
  // Back to the constructor's flag; returns it.
  uint8_t restoreAck() {
    mAck = mDefaultAck;
    return mAck;
  }
  uint8_t getAck() const { return mAck; }

 private:
  InstructionTarget* mTarget;    // not owned
  ContextInterface* mContext;    // not owned
  uint8_t mDefaultAck;
  uint8_t mAck;
};

}  // namespace vqifw
