// The board device as the board kit sees it, over a simulated board: a PCI
// device with 64-bit DMA, the gate, and a record of the reconfiguration
// hooks the board kit calls.
#pragma once
#include <string>
#include <vector>

#include "driverDoubles/testDriver.h"
#include "host/board.h"
#include "source/teshPrimitives/iBoardDevice.h"

namespace vqtest {

class BoardDeviceDouble : public vqzorvikkbd::iBoardDevice {
 public:
  explicit BoardDeviceDouble(host::SimulatedBoard& board);
  ~BoardDeviceDouble() override;

  vqzorvikkbd::nVQTESHDDK_4_0::tIOGate* getIOGate() override { return &gate; }
  void prepareFpgaReconfig(nVQKORAS100::tStatus& status) override;
  void finishFpgaReconfig(nVQKORAS100::tStatus& status) override;
  vqzorvikkbd::nVQKORA000::tDMAConfiguration* getDMAConfiguration() override;
  vqzorvikkbd::nVQKORA000::tPCIDevice* getPCIDevice() override { return device; }

  vqzorvikkbd::nVQTESHDDK_4_0::tIOGate gate;
  PlainDevice* device = nullptr;
  // "prepare <code>" and "finish <code>", with the status code seen.
  std::vector<std::string> calls;
};

}  // namespace vqtest
