/*
 * Runs one SPI transfer at a time through four CPLD registers. read and write both wait for the
 * master, load the address (a write also the data), start the transfer through the control
 * register and wait again; a read then fetches the result. The caller's status links the steps: an
 * error in it keeps start from running.
 */
#include "source/registers/spi/SpiMaster.h"

#include "source/zorvikPrimitives/registerActions.h"
#include "vqkora/kix/nVQKIX_thread.h"
#include "vqkora/status/statusCodes.h"
#include "vqkora/time/tTimeout.h"

namespace vqzorvikkbd {

using nVQKORAS100::tStatus;

SpiMaster::SpiMaster(zorvikRegMaps::tZorvikAfeCpldRegMap& map)
    : mReadData(&map.spiReadDataReg),
      mWriteData(&map.spiWriteDataReg),
      mAddress(&map.spiAddressReg),
      mControlStatus(&map.spiControlStatus) {
  // The CPLD outlives this object (a sleep and wake or a new primitive set
  // builds a new one): its address and data registers may hold another
  // transfer's values, so the first transfer writes them whatever the
  // shadow says.
  mAddress->dirty = 1;
  mWriteData->dirty = 1;
}

void SpiMaster::start(uint32_t chipSelect, uint32_t operation, tStatus& status) {
  // For a read on chip select 2 the fields are 0x20000000, 0x01000000 and 0x1, together
  // 0x21000001. One flush follows all three, so the start bit goes out with its chip select and
  // operation.
  setBits(*mControlStatus, 0xFu << kChipSelectShift, chipSelect << kChipSelectShift);
  setBits(*mControlStatus, 0xFu << kOperationShift, operation << kOperationShift);
  setBits(*mControlStatus, kStart, kStart);
  mControlStatus->flush(status, false);
}

bool SpiMaster::refuseChipSelect(uint32_t chipSelect, tStatus& status) {
  // 16 shifted left by 28 overflows 32 bits to 0, so unchecked it would select chip 0.
  if (chipSelect < kChipSelects) return false;
  VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
  return true;
}

uint32_t SpiMaster::read(uint32_t chipSelect, uint32_t address, tStatus& status) {
  if (status.isFatal() || refuseChipSelect(chipSelect, status)) return 0;
  waitIdle(false, status);
  // setBits takes no status, so without this test a failed wait would still change the address.
  if (status.isNotFatal()) setBits(*mAddress, 0xFFFFFFFFu, address);
  mAddress->flush(status, false);
  if (status.isNotFatal()) start(chipSelect, kOperationRead, status);
  waitIdle(true, status);
  mReadData->refresh(status);
  return mReadData->shadow;
}

void SpiMaster::write(uint32_t chipSelect, uint32_t address, uint32_t data, tStatus& status) {
  if (status.isFatal() || refuseChipSelect(chipSelect, status)) return;
  waitIdle(false, status);
  if (status.isNotFatal()) setBits(*mAddress, 0xFFFFFFFFu, address);
  mAddress->flush(status, false);
  if (status.isNotFatal()) setBits(*mWriteData, 0xFFFFFFFFu, data);
  mWriteData->flush(status, false);
  if (status.isNotFatal()) start(chipSelect, kOperationWrite, status);
  waitIdle(true, status);
}

void SpiMaster::waitIdle(bool clearError, tStatus& status) {
  if (status.isFatal()) return;
  const nVQKORA000::tTimeout<nVQKORA000::tTimeWasterYield, nVQKORA000::tTimebasePrecise> deadline(
      kTimeoutMs, nVQKORA000::kMillisecond);
  uint32_t value = 0;
  for (;;) {
    // Sampled before the register read, so one last read follows the deadline: a thread held up
    // past 1000 ms still finds a done flag set meanwhile.
    const bool expired = deadline.isExpired();
    value = readRegister(*mControlStatus, status);
    if (status.isFatal()) return;
    if (value & (kError | kDone)) break;
    nVQKIX200_yield();
    if (expired) break;
  }
  if ((value & kError) || !(value & kDone)) {
    VQ_SET_CODE(status, nVQKORA000::kStatusHardwareNotReady);
  }
  if ((value & kError) && clearError) {
    // The caller's status already holds the error by now, so the acknowledging write gets a fresh
    // one.
    tStatus own;
    setBits(*mControlStatus, kClearError, kClearError);
    mControlStatus->flush(own, false);
  }
}

}  // namespace vqzorvikkbd
