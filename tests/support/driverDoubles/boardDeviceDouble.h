// The board device as the board kit sees it, over a simulated board: a PCI
// device with 64-bit DMA and the board's interrupt (MSI when the function
// grants it, else its line), the gate, a record of the reconfiguration
// hooks the board kit calls, and the fatal board-status sequence.
#pragma once
#include <atomic>
#include <functional>
#include <mutex>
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
  // Records the word; when bits 32-63 are not all zero: the FIFOs shut
  // down, the FPGA un-programmed, the gate closed with the code the high
  // half selects.
  void shutDownOnBoardError(uint64_t boardStatusWord) override;
  std::vector<uint64_t> boardWords() const;

  // Runs when the board kit gives the interrupt back, before it goes.
  std::function<void()> onReleaseInterrupt;

  // The fatal sequence's steps (set by the test; unset ones are skipped).
  std::function<void(nVQKORAS100::tStatus&)> shutdownFifos;
  std::function<void(nVQKORAS100::tStatus&)> unprogramFpga;
  // "shutdown", "unprogram", "close <code>" in order.
  std::vector<std::string> fatalSteps;

  vqzorvikkbd::nVQTESHDDK_4_0::tIOGate gate;
  PlainDevice* device = nullptr;
  // "prepare <code>" and "finish <code>", with the status code seen.
  std::vector<std::string> calls;
  nVQKORAS100::tStatus stickyStatus;

 private:
  mutable std::mutex lock_;
  std::vector<uint64_t> words_;
};

}  // namespace vqtest
