/*
 * Builds a PCI device from a simulated board's function and stands in for the board around it. The
 * constructor copies BAR0, the ids and the interrupt into an info block, and the device made from
 * that block reports interrupt releases to its owner. Reconfiguration calls are merely logged,
 * while a board word with a nonzero high half closes the gate and then runs the test's shutdown
 * and un-program hooks.
 */
#include "driverDoubles/boardDeviceDouble.h"

#include "vqkora/cppNewDelete/newDelete.h"
#include "vqkora/kix/nVQKIX_pci.h"
#include "vqteshddk/base/glemm/boardKitCodes.h"

namespace vqtest {

using namespace vqzorvikkbd::nVQKORA000;

namespace {

// A PCI device that tells the double when its interrupt is released.
class WatchedPciDevice : public PlainDevice {
 public:
  WatchedPciDevice(const tPCIInfoBlock& block, nVQKORAS100::tStatus& status,
                   BoardDeviceDouble* owner)
      : PlainDevice(block, status), owner_(owner) {}
  // The hook runs before the base class releases anything, so it sees the interrupt still in
  // place. A null lock record skips the hook but still reaches the base class.
  void releaseInterrupt(tInterruptLockRecord* lockRecord) override {
    if (lockRecord != nullptr && owner_->onReleaseInterrupt) owner_->onReleaseInterrupt();
    PlainDevice::releaseInterrupt(lockRecord);
  }

 private:
  BoardDeviceDouble* owner_;
};

}  // namespace

BoardDeviceDouble::BoardDeviceDouble(host::SimulatedBoard& board) {
  tPCIInfoBlock block = infoBlockFor(&board.function(), 5, 0, 0);
  block.memoryBarCount = 1;
  block.memoryBars[0] = tPCIBarEntry{board.function().bars[0].start,
                                     board.function().bars[0].size, 0};
  block.vendorId = board.function().vendorId;
  block.deviceId = board.function().deviceId;
  block.subsystemVendorId = board.function().subsystemVendorId;
  block.subsystemId = board.function().subsystemId;
  // As add device: the line interrupt, replaced by one MSI vector when the
  // function grants it.
  nVQKIX200_tPCIRecord& record = board.function().kernelRecord();
  block.busRecord.pciHandle = record.pciHandle;
  if ((record.interruptFlags & kVQKIXLineInterrupt) != 0) {
    block.interruptKind = tPCIInfoBlock::kInterruptLine;
    block.interruptNumber = record.interruptNumber;
  }
  if (nVQKIX230_pciRequestMSI(&record, 1) == 0) {
    block.interruptKind = tPCIInfoBlock::kInterruptMSI;
    block.msiFlag = 1;
    block.interruptNumber = record.interruptNumber;
  }
  nVQKORAS100::tStatus status;
  device = new (VQ_NEW_ARGS(status)) WatchedPciDevice(block, status, this);
  device->configureDMA(tDMAConfiguration::kDMAType64Bit, status);
}

// Deleting in the destructor body keeps onReleaseInterrupt alive in case the device releases its
// interrupt while being destroyed.
BoardDeviceDouble::~BoardDeviceDouble() { delete device; }

void BoardDeviceDouble::prepareFpgaReconfig(nVQKORAS100::tStatus& status) {
  calls.push_back("prepare " + std::to_string(status.getCode()));
}

void BoardDeviceDouble::finishFpgaReconfig(nVQKORAS100::tStatus& status) {
  calls.push_back("finish " + std::to_string(status.getCode()));
}

tDMAConfiguration* BoardDeviceDouble::getDMAConfiguration() {
  return &device->getDMAConfiguration();
}

void BoardDeviceDouble::shutDownOnBoardError(uint64_t boardStatusWord) {
  {
    // The lock is dropped before the hooks run, so a hook may call boardWords() without
    // deadlocking.
    std::lock_guard<std::mutex> guard(lock_);
    words_.push_back(boardStatusWord);
  }
  const uint32_t high = static_cast<uint32_t>(boardStatusWord >> 32);
  if (high == 0) return;
  int32_t code = 0;
  // The low group wins when both are set: a high half of 0x21 selects the shutdown code, 0x20 the
  // fatal status code. 0x1000 matches neither, so the gate closes with code 0.
  if ((high & 0x1F) != 0) {
    code = static_cast<int32_t>(vqzorvikkbd::nVQTESHDDK_4_0::kStatusBoardShutDown);
  } else if ((high & 0xFE0) != 0) {
    code = static_cast<int32_t>(vqzorvikkbd::nVQTESHDDK_4_0::kStatusFatalBoardStatus);
  }
  // Each step is logged before it runs, and "shutdown" and "unprogram" are logged even when their
  // hook is unset.
  fatalSteps.push_back("close " + std::to_string(code));
  gate.close(code);
  fatalSteps.push_back("shutdown");
  if (shutdownFifos) shutdownFifos(stickyStatus);
  fatalSteps.push_back("unprogram");
  if (unprogramFpga) unprogramFpga(stickyStatus);
}

std::vector<uint64_t> BoardDeviceDouble::boardWords() const {
  std::lock_guard<std::mutex> guard(lock_);
  return words_;
}

}  // namespace vqtest
