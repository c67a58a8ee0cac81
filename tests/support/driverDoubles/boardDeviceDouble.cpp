#include "driverDoubles/boardDeviceDouble.h"

#include "vqkora/cppNewDelete/newDelete.h"

namespace vqtest {

using namespace vqzorvikkbd::nVQKORA000;

BoardDeviceDouble::BoardDeviceDouble(host::SimulatedBoard& board) {
  tPCIInfoBlock block = infoBlockFor(&board.function(), 5, 0, 0);
  block.memoryBarCount = 1;
  block.memoryBars[0] = tPCIBarEntry{board.function().bars[0].start,
                                     board.function().bars[0].size, 0};
  block.vendorId = board.function().vendorId;
  block.deviceId = board.function().deviceId;
  block.subsystemVendorId = board.function().subsystemVendorId;
  block.subsystemId = board.function().subsystemId;
  nVQKORAS100::tStatus status;
  device = new (VQ_NEW_ARGS(status)) PlainDevice(block, status);
  device->configureDMA(tDMAConfiguration::kDMAType64Bit, status);
}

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

}  // namespace vqtest
