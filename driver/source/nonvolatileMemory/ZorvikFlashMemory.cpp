/*
 * Drives a serial flash through the controller's address, data and control registers. Each
 * operation waits for an idle controller, loads the registers and starts one command. Two waits
 * must be kept apart: waitForIdle watches the controller, while waitWhileBusy asks the flash
 * itself whether a program or erase is still running. program and eraseSector return only after
 * that second wait and an error check, so the next command finds the flash ready.
 */
#include "source/nonvolatileMemory/ZorvikFlashMemory.h"

#include "vqkora/kix/nVQKIX_thread.h"
#include "vqkora/status/statusCodes.h"
#include "vqkora/time/tTimeout.h"

namespace vqzorvikkbd {

using nVQKORAS100::tStatus;
using nVQKORA000::kMillisecond;
using nVQKORA000::kStatusHardwareNotReady;
using nVQKORA000::kStatusInvalidArgument;

namespace {

typedef nVQKORA000::tTimeout<nVQKORA000::tTimeWasterYield, nVQKORA000::tTimebasePrecise>
    tFlashTimeout;

// The first two bits belong to the controller's control register, the other four to the status
// word that the flash returns.
constexpr uint32_t kIdleBit = 1u << 12;
constexpr uint32_t kStartBit = 1u << 8;
constexpr uint32_t kWipBit = 1u << 0;
constexpr uint32_t kWelBit = 1u << 1;
constexpr uint32_t kEraseErrorBit = 1u << 5;
constexpr uint32_t kProgramErrorBit = 1u << 6;

}  // namespace

// Until initialize reads the capability register, transfers of up to 4 bytes are accepted.
ZorvikFlashMemory::ZorvikFlashMemory(S25FlashRegisterSet* registers, tStatus&)
    : registers_(registers), maxTransfer_(4), capabilityFlag_(0) {}

typedef S25FlashRegisterSet::tMap tMap;

void ZorvikFlashMemory::writeRegister(tMap::tPlainRegister* r, uint32_t value, tStatus& status) {
  // The mask covers all 32 bits, so nothing of the register's earlier value remains.
  tMap::mergeField(*r, 0xFFFFFFFFu, 0, false, value, status);
  r->flush(status, false);
}

void ZorvikFlashMemory::startCommand(uint16_t count, uint8_t command, tStatus& status) {
  if (status.isFatal()) return;
  tMap::tS25ControlStatusReg* control = registers_->controlStatus;
  // Every other bit keeps what the last idle poll read: idle goes back as 1.
  tMap::mergeField(*control, 0xFFFF0000u, 16, false, count, status);
  // Count, command and start bit are merged first and go out in one flush, so the controller never
  // starts with an old count or command. A count of 4 puts 0x00040000 in the upper half, and the
  // start bit adds 0x100.
  tMap::mergeField(*control, 0xFFu, 0, false, command, status);
  tMap::mergeField(*control, kStartBit, 8, true, 1, status);
  control->flush(status, false);
}

void ZorvikFlashMemory::waitForIdle(tStatus& status) {
  if (status.isFatal()) return;
  const tFlashTimeout timeout(kIdleTimeoutMs, kMillisecond);
  for (;;) {
    // Sampled before the poll, so a thread that was held up past the time limit still gets one
    // fresh look at the register before it reports a time-out.
    const bool timeLeft = !timeout.isExpired();
    registers_->controlStatus->refresh(status);
    if (status.isFatal()) return;
    // A controller idle by the last poll counts as idle.
    if ((registers_->controlStatus->shadow & kIdleBit) != 0) return;
    nVQKIX200_yield();
    if (!timeLeft) {
      VQ_SET_CODE(status, kStatusHardwareNotReady);
      return;
    }
  }
}

ZorvikFlashMemory::StatusFlags ZorvikFlashMemory::readStatus(tStatus& status) {
  // All false is also the result of a failed read. It looks like an idle flash without errors, so
  // callers test the status before the flags.
  StatusFlags flags = {false, false, false, false};
  if (status.isFatal()) return flags;
  waitForIdle(status);
  startCommand(0, kReadStatus, status);
  // The status word is in readData only once the command has finished, hence the wait before the
  // refresh.
  waitForIdle(status);
  registers_->readData->refresh(status);
  if (status.isFatal()) return flags;
  const uint32_t word = registers_->readData->shadow;
  flags.writeInProgress = (word & kWipBit) != 0;
  flags.writeEnableLatch = (word & kWelBit) != 0;
  flags.eraseError = (word & kEraseErrorBit) != 0;
  flags.programError = (word & kProgramErrorBit) != 0;
  return flags;
}

void ZorvikFlashMemory::waitWhileBusy(tStatus& status) {
  if (status.isFatal()) return;
  // The busy time starts counting only when the controller has finished sending the command.
  waitForIdle(status);
  const tFlashTimeout timeout(kBusyTimeoutMs, kMillisecond);
  while (!timeout.isExpired()) {
    const StatusFlags flags = readStatus(status);
    if (status.isFatal() || !flags.writeInProgress) return;
  }
  // One status read after the time-out decides.
  const StatusFlags flags = readStatus(status);
  if (status.isNotFatal() && flags.writeInProgress) VQ_SET_CODE(status, kStatusHardwareNotReady);
}

void ZorvikFlashMemory::checkForErrors(tStatus& status) {
  if (status.isFatal()) return;
  // Meant to follow waitWhileBusy, since the error bits tell the outcome only after the program or
  // erase has ended.
  const StatusFlags flags = readStatus(status);
  if (status.isNotFatal() && (flags.eraseError || flags.programError)) {
    VQ_SET_CODE(status, kStatusHardwareNotReady);
  }
}

// Serial flash accepts a program or erase only with its write enable latch set, and clears the
// latch when the operation completes. This therefore runs before each one, not once per transfer.
void ZorvikFlashMemory::writeEnable(tStatus& status) {
  if (status.isFatal()) return;
  waitForIdle(status);
  startCommand(0, kWriteEnable, status);
  waitForIdle(status);
}

void ZorvikFlashMemory::checkAddress(uint64_t address, uint32_t length, tStatus& status) {
  if (status.isFatal()) return;
  // The test is made on the 64-bit address, before callers narrow it to 32 bits: 0x100000000 is
  // refused here and would otherwise become address 0. Callers with no data to transfer pass
  // length 0, which passes the length test.
  if (address > kSize - 1 || length > maxTransfer_) VQ_SET_CODE(status, kStatusInvalidArgument);
}

void ZorvikFlashMemory::initialize(tStatus& status) {
  if (status.isFatal()) return;
  waitForIdle(status);
  registers_->capability->refresh(status);
  if (status.isNotFatal()) {
    const uint32_t word = registers_->capability->shadow;
    // The low half is the transfer limit and bit 16 the flag: a word of 0x00010004 gives a limit
    // of 4 and a flag of 1. After a failed refresh both keep their constructor values.
    maxTransfer_ = static_cast<uint16_t>(word & 0xFFFFu);
    capabilityFlag_ = static_cast<uint8_t>((word >> 16) & 1u);
  }
  waitForIdle(status);
}

uint32_t ZorvikFlashMemory::sectorToAddress(uint32_t sector, tStatus& status) {
  if (status.isFatal()) return 0;
  if (sector > kSectorCount - 1) {
    VQ_SET_CODE(status, kStatusInvalidArgument);
    // Zero is also the address of the first sector, so a caller must check the status before
    // erasing there.
    return 0;
  }
  // Sector 3, for example, starts at 0x30000.
  return sector << kSectorShift;
}

uint32_t ZorvikFlashMemory::addressToSector(uint64_t address, tStatus& status) {
  checkAddress(address, 0, status);
  if (status.isFatal()) return 0;
  return static_cast<uint32_t>(address) >> kSectorShift;
}

uint32_t ZorvikFlashMemory::read(uint64_t address, uint32_t length, tStatus& status) {
  checkAddress(address, length, status);
  if (status.isFatal()) return 0;
  waitForIdle(status);
  // The address has to be in its register before startCommand sets the start bit.
  writeRegister(registers_->address, static_cast<uint32_t>(address), status);
  startCommand(static_cast<uint16_t>(length), kRead, status);
  waitForIdle(status);
  registers_->readData->refresh(status);
  // Up to 4 bytes come back in one word. After a failed wait or refresh the value has no meaning,
  // and only the status shows it.
  return registers_->readData->shadow;
}

void ZorvikFlashMemory::program(uint64_t address, uint32_t length, uint32_t data,
                                tStatus& status) {
  checkAddress(address, length, status);
  // Comes before the address and data are loaded because it runs a command of its own, and the
  // start bit for the program command must be the last thing written.
  writeEnable(status);
  writeRegister(registers_->address, static_cast<uint32_t>(address), status);
  writeRegister(registers_->writeData, data, status);
  startCommand(static_cast<uint16_t>(length), kProgram, status);
  waitWhileBusy(status);
  checkForErrors(status);
}

void ZorvikFlashMemory::eraseSector(uint64_t address, tStatus& status) {
  // Length 0 leaves the address as the only thing checked, as an erase transfers no data.
  checkAddress(address, 0, status);
  writeEnable(status);
  writeRegister(registers_->address, static_cast<uint32_t>(address), status);
  startCommand(0, kSectorErase, status);
  waitWhileBusy(status);
  // A finished erase may still have failed, and the busy bit does not show that, so the error bits
  // are read separately.
  checkForErrors(status);
}

}  // namespace vqzorvikkbd
