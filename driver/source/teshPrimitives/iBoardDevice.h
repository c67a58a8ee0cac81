// What the board kit needs of the board device: its gate, the hooks around
// an FPGA reconfiguration, its DMA configuration, its PCI function and the
// hand-off of a fatal board status word.
#pragma once
#include "vqkora/dma/tDMAConfiguration.h"
#include "vqkora/pci/tPCIDevice.h"
#include "vqkora/status/tStatus.h"
#include "vqteshshared/tIOGate.h"

namespace vqzorvikkbd {

class iBoardDevice {
 public:
  virtual ~iBoardDevice() {}
  virtual nVQTESHDDK_4_0::tIOGate* getIOGate() = 0;
  virtual void prepareFpgaReconfig(nVQKORAS100::tStatus& status) = 0;
  virtual void finishFpgaReconfig(nVQKORAS100::tStatus& status) = 0;
  virtual nVQKORA000::tDMAConfiguration* getDMAConfiguration() = 0;
  virtual nVQKORA000::tPCIDevice* getPCIDevice() = 0;
  // Called on the board interrupt handler's thread with the 64-bit board
  // status word.
  virtual void shutDownOnBoardError(uint64_t boardStatusWord) = 0;
};

}  // namespace vqzorvikkbd
