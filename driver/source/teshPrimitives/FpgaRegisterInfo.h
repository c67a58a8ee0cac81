// Where the FPGA's fixed registers lie in the FPGA window, whatever image
// is loaded.
#pragma once
#include <stdint.h>

namespace vqzorvikkbd {

class FpgaRegisterInfo {
 public:
  virtual ~FpgaRegisterInfo() {}
  virtual uint32_t getFpgaBaseOffset() { return 0; }
  virtual uint32_t getResetOffset() { return 0x5FFFC; }
  virtual uint32_t getResetSize() { return 0x20; }
  virtual uint32_t getControlOffset() { return 0x5FFF8; }
  virtual uint32_t getSignatureOffset() { return 0x5FFF4; }
  virtual uint32_t getInterruptOffset() { return 0x5FFE4; }
};

}  // namespace vqzorvikkbd
