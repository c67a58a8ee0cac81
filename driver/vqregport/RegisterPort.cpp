/*
 * Carries register reads and writes to the device's subsystems as instruction packets through a
 * small set of port registers. An operation passes enter, is packed, issued against a credit, and,
 * for reads and acknowledged writes, polled until it completes; leave then stores an error in
 * mSticky. That stored error makes later operations fail at enter until recover resets the port.
 * Construction checks signature and versions before its own reset, and a port that failed there
 * cannot be recovered.
 */
#include "vqregport/RegisterPort.h"

#include "vqkora/containers/tVersionCompatibility.h"
#include "vqkora/kix/nVQKIX_thread.h"
#include "vqkora/status/statusCodes.h"
#include "vqkora/time/tTimeout.h"
#include "vqsdbg/vqsdbg.h"

namespace vqregport {
namespace {

using nVQKORAS100::tStatus;
using vqzorvikkbd::nVQKORA000::driverCode;
using vqzorvikkbd::nVQKORA000::kMillisecond;
using vqzorvikkbd::nVQKORA000::tTimebasePrecise;
using vqzorvikkbd::nVQKORA000::tTimeout;
using vqzorvikkbd::nVQKORA000::tTimeWasterYield;

typedef tTimeout<tTimeWasterYield, tTimebasePrecise> tPortTimeout;

constexpr uint32_t kStatusCompleted = 0x1;
constexpr uint32_t kStatusError = 0x2;
constexpr uint32_t kStatusWide = 0x4;
constexpr uint32_t kStatusFault = 0x8;
// Tested in the control register, whereas the four bits above are tested in the instruction
// status.
constexpr uint32_t kResetInProgress = 0x2;

// A deadline that a negative time-out never reaches.
class tWaitLimit {
 public:
  // A negative time-out hands 0 to the timer, since the cast would turn it into a huge unsigned
  // value; passed() then ignores the timer.
  explicit tWaitLimit(int32_t timeoutMs)
      : mUnlimited(timeoutMs < 0),
        mTimeout(mUnlimited ? 0 : static_cast<uint64_t>(timeoutMs), kMillisecond) {}
  bool passed() const { return !mUnlimited && mTimeout.isExpired(); }

 private:
  bool mUnlimited;
  tPortTimeout mTimeout;
};

// Index 0 is the lowest 16 bits: piece 1 of 0x1122334455667788 is 0x5566.
uint16_t piece(uint64_t data, uint32_t index) {
  return static_cast<uint16_t>(data >> (16 * index));
}

}  // namespace

RegisterPort::RegisterPort(PCIRegisterAccessor* accessor, tStatus& status)
    : mMap(accessor, 0, 0, 0xFFFFFFFFu), mCredits(0), mNotInitialized(1) {
  if (status.isNotFatal()) {
    mMap.signature.refresh(status);
    // Checked first, so that the version registers are not read and no reset is issued on a block
    // that is not this port.
    if (status.isNotFatal() && mMap.signature.shadow != kSignature) {
      VQ_SET_CODE(status, vqzorvikkbd::nVQKORA000::kStatusNotFound);
    }
  }
  if (status.isNotFatal()) {
    mMap.portVersion.refresh(status);
    mMap.oldestDriverVersion.refresh(status);
  }
  if (status.isNotFatal()) {
    vqzorvikkbd::nVQKORA000::tVersionCompatibility check;
    vqzorvikkbd::nVQKORA000::checkVersionCompatibility(
        check, kDriverVersion, kDriverOldestCompatibleVersion, mMap.portVersion.shadow,
        mMap.oldestDriverVersion.shadow, kCodePortTooOld, kCodeDriverTooOld, 0,
        static_cast<uint32_t>(vqzorvikkbd::nVQKORA000::kStatusHardwareNotReady));
    const int64_t code = vqzorvikkbd::nVQKORA000::getVersionCheckStatus(check);
    if (code != 0) VQ_SET_CODE(status, code);
  }
  resetPort(status);
  // Cleared only when each step before it succeeded. Otherwise the merge below makes enter refuse
  // operations, and recover returns the same error without a reset.
  if (status.isNotFatal()) mNotInitialized = 0;
  mSticky.merge(status);
}

RegisterPort::~RegisterPort() {}

// Splits the instruction into the bytes that issue reassembles, so the two layouts must change
// together. Subsystem 0x2A becomes 0xA in byte 0 and 0x2 in byte 1. Bytes 2 to 5 hold the address
// and bytes 6 to 13 the data, both lowest byte first; the last two bytes are the read and
// acknowledge flags.
RegisterPort::tPacket RegisterPort::makePacket(uint8_t subsystem, uint64_t address,
                                               uint64_t data, bool read, bool ack) {
  tPacket p;
  p.bytes[0] = subsystem & 0xF;
  p.bytes[1] = subsystem >> 4;
  // The port carries the address's low 32 bits.
  for (uint32_t i = 0; i < 4; ++i) p.bytes[2 + i] = static_cast<uint8_t>(address >> (8 * i));
  for (uint32_t i = 0; i < 4; ++i) {
    p.bytes[6 + 2 * i] = static_cast<uint8_t>(piece(data, i));
    p.bytes[7 + 2 * i] = static_cast<uint8_t>(piece(data, i) >> 8);
  }
  p.bytes[14] = read ? 1 : 0;
  p.bytes[15] = ack ? 1 : 0;
  return p;
}

// A false return means the caller must stop without touching the port: either its own status was
// already bad or an earlier operation's error is still stored.
bool RegisterPort::enter(tStatus& status) {
  if (status.isFatal()) return false;
  status.merge(mSticky);
  return status.isNotFatal();
}

void RegisterPort::leave(tStatus& status) {
  if (status.isFatal()) mSticky.merge(status);
}

void RegisterPort::issue(const tPacket& packet, tStatus& status, int32_t timeoutMs) {
  if (status.isFatal()) return;
  // The count is kept locally and the register is read only when it runs out: after reading 3,
  // three instructions go out before the next read. The register is read at least once before the
  // time-out is tested.
  if (mCredits == 0) {
    const tWaitLimit limit(timeoutMs);
    for (;;) {
      mMap.credits.refresh(status);
      if (status.isFatal()) return;
      mCredits = mMap.credits.shadow;
      if (mCredits != 0) break;
      nVQKIX200_yield();
      if (limit.passed()) {
        VQ_SET_CODE(status, driverCode(kCodeNoCredits));
        return;
      }
    }
  }
  const uint8_t* b = packet.bytes;
  const auto data = [b](uint32_t i) { return static_cast<uint16_t>(b[6 + 2 * i] | b[7 + 2 * i] << 8); };
  // The hardware takes 0x10 to 0x18 as zero unless written since the last
  // issue: write them only for non-zero pieces.
  if (b[5] != 0 || data(3) != 0) {
    mMap.instructionWord3.setAddressPiece(b[5], status).setDataPiece(data(3), status);
    mMap.instructionWord3.flush(status, true);
  }
  if (b[4] != 0 || data(2) != 0) {
    mMap.instructionWord2.setAddressPiece(b[4], status).setDataPiece(data(2), status);
    mMap.instructionWord2.flush(status, true);
  }
  if (b[1] != 0 || b[3] != 0 || data(1) != 0) {
    mMap.instructionWord1.setSubsystemPiece(b[1], status)
        .setAddressPiece(b[3], status)
        .setDataPiece(data(1), status);
    mMap.instructionWord1.flush(status, true);
  }
  // Taken before the issue write, so the credit counts as spent once that write is attempted, even
  // if it fails. An error in an earlier word leaves the count alone.
  const bool wasGood = status.isNotFatal();
  mMap.instructionIssue.setSubsystemPiece(b[0], status)
      .setAddressPiece(b[2], status)
      .setDataPiece(data(0), status)
      .setRead(b[14] != 0, status)
      .setAck(b[15] != 0, status);
  // Must come last: issuing consumes the words written above, and words written afterwards would
  // belong to the next instruction.
  mMap.instructionIssue.flush(status, true);
  if (wasGood) --mCredits;
}

// Returns true only for a time-out, which the caller reports with its own code. False means
// completion or an error already in the status, so the status has to be checked as well.
bool RegisterPort::waitForCompletion(tStatus& status, int32_t timeoutMs, bool& wide) {
  const tWaitLimit limit(timeoutMs);
  for (;;) {
    // Sampled before the status read, so a deadline that passes during the yield still gets one
    // more look at the register before the wait is given up.
    const bool passed = limit.passed();
    mMap.instructionStatus.refresh(status);
    const uint32_t bits = mMap.instructionStatus.shadow;
    if (status.isFatal()) return false;
    wide = (bits & kStatusWide) != 0;
    // Does not return at once: the error and completion bits are still examined, and if neither is
    // set, the status check after the yield ends the wait.
    if (bits & kStatusFault) VQ_SET_CODE(status, driverCode(kCodePortFault));
    if (bits & kStatusError) {
      const uint64_t result = readResult(wide, status);
      // On an error the low half of the result carries the reason as a signed number. 1 gives the
      // general instruction error, a negative value such as 0xFFFFFFFE (-2) is used as the status
      // code itself, and the rest, 0 included, become kCodeInstructionFailed.
      const int32_t low = static_cast<int32_t>(result);
      if (low == 1) {
        VQ_SET_CODE(status, driverCode(kCodeInstructionError));
      } else if (low < 0) {
        VQ_SET_CODE(status, low);
      } else {
        VQ_SET_CODE(status, driverCode(kCodeInstructionFailed));
      }
      return false;
    }
    if (bits & kStatusCompleted) return false;
    nVQKIX200_yield();
    if (status.isFatal()) return false;
    if (passed) return true;
  }
}

uint64_t RegisterPort::readResult(bool wide, tStatus& status) {
  uint64_t high = 0;
  // A narrow result leaves the upper half 0 without reading its register. A wide one with high 1
  // and low 2 gives 0x100000002.
  if (wide) {
    mMap.resultHigh.refresh(status);
    high = mMap.resultHigh.shadow;
  }
  mMap.resultLow.refresh(status);
  return (high << 32) | mMap.resultLow.shadow;
}

void RegisterPort::read(const vqifw::ReadInstruction* instruction, uint64_t* result,
                        tStatus& status, int32_t timeoutMs) {
  if (!enter(status)) return;
  if (instruction == nullptr || result == nullptr) {
    VQ_SET_CODE(status, vqzorvikkbd::nVQKORA000::kStatusInvalidArgument);
    leave(status);
    return;
  }
  issue(makePacket(instruction->subsystem, instruction->address, 0, true, false), status,
        timeoutMs);
  bool wide = false;
  if (status.isNotFatal() && waitForCompletion(status, timeoutMs, wide)) {
    vqsdbg_printf(
        "RegisterPort failure while issuing read instruction: { subsystem: 0x%x, address: 0x%lx }\n",
        static_cast<unsigned>(instruction->subsystem),
        static_cast<unsigned long>(instruction->address));
    VQ_SET_CODE(status, driverCode(kCodeReadTimedOut));
  }
  // Also reached after a failure; PCIRegisterAccessor then makes no access and returns 0, and the
  // test below keeps the caller's result unchanged.
  const uint64_t value = readResult(wide, status);
  if (status.isNotFatal()) *result = value;
  leave(status);
}

void RegisterPort::readMultiple(const vqifw::ReadInstruction* instructions, uint64_t count,
                                uint64_t* results, tStatus& status, int32_t timeoutMs) {
  if (!enter(status)) return;
  // Null pointers are accepted when count is 0, and the call then does nothing.
  if (count != 0 && (instructions == nullptr || results == nullptr)) {
    VQ_SET_CODE(status, vqzorvikkbd::nVQKORA000::kStatusInvalidArgument);
  }
  for (uint64_t i = 0; i < count && status.isNotFatal(); ++i) {
    // Each element is a complete read with its own wait and its own time-out. The loop stops at
    // the first error, so later entries of results stay untouched.
    read(&instructions[i], &results[i], status, timeoutMs);
  }
  leave(status);
}

// Expects the caller to have passed enter and to call leave. Without ack it returns once the
// instruction is issued, so a failure while the device carries it out is not seen here.
void RegisterPort::writeOne(const vqifw::WriteInstruction& instruction, bool ack,
                            tStatus& status, int32_t timeoutMs) {
  issue(makePacket(instruction.subsystem, instruction.address, instruction.data, false, ack),
        status, timeoutMs);
  if (!ack || status.isFatal()) return;
  bool wide = false;
  if (waitForCompletion(status, timeoutMs, wide)) {
    vqsdbg_printf(
        "RegisterPort failure while issuing write instruction: { subsystem: 0x%x, address: "
        "0x%lx, data: 0x%lx }\n",
        static_cast<unsigned>(instruction.subsystem),
        static_cast<unsigned long>(instruction.address),
        static_cast<unsigned long>(instruction.data));
    VQ_SET_CODE(status, driverCode(kCodeWriteTimedOut));
  }
}

void RegisterPort::write(const vqifw::WriteInstruction* instruction, bool ack, tStatus& status,
                         int32_t timeoutMs) {
  if (!enter(status)) return;
  if (instruction == nullptr) {
    VQ_SET_CODE(status, vqzorvikkbd::nVQKORA000::kStatusInvalidArgument);
  } else {
    writeOne(*instruction, ack, status, timeoutMs);
  }
  leave(status);
}

void RegisterPort::writeMultiple(const vqifw::WriteInstruction* instructions, uint64_t count,
                                 bool ack, tStatus& status, int32_t timeoutMs) {
  if (!enter(status)) return;
  if (count != 0 && instructions == nullptr) {
    VQ_SET_CODE(status, vqzorvikkbd::nVQKORA000::kStatusInvalidArgument);
  }
  // Posted writes: only the last one waits.
  for (uint64_t i = 0; i < count && status.isNotFatal(); ++i) {
    // With three instructions and ack set, the first two are sent without waiting and the third
    // waits. Each one still needs a credit, so the time-out can apply to any of them.
    writeOne(instructions[i], i + 1 == count ? ack : false, status, timeoutMs);
  }
  leave(status);
}

void RegisterPort::recover(tStatus& status) {
  if (status.isFatal()) return;
  if (mNotInitialized != 0) {
    status.merge(mSticky);
    return;
  }
  resetPort(status);
  // Cleared between the reset and leave: the old error goes, and if the reset itself failed, leave
  // stores that new error in its place.
  mSticky.code = 0;
  leave(status);
}

void RegisterPort::resetPort(tStatus& status) {
  if (status.isFatal()) return;
  mMap.control.setReset(true, status);
  mMap.control.flush(status, true);   // bit 0 cleared in the copy afterwards
  const tWaitLimit limit(kResetTimeoutMs);
  for (;;) {
    mMap.control.refresh(status);
    if (status.isFatal()) return;
    // The bit is tested before the deadline, so a reset that has finished is accepted even if the
    // time ran out meanwhile.
    if ((mMap.control.shadow & kResetInProgress) == 0) return;
    if (limit.passed()) {
      VQ_SET_CODE(status, driverCode(kCodeResetTimedOut));
      return;
    }
    nVQKIX200_yield();
  }
}

}  // namespace vqregport
