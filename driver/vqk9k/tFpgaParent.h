// The FPGA parent as the FPGA's child driver reaches it: its id, the
// control entry that looks interfaces up, and start/stop/disconnect hooks
// (empty by default).
#pragma once
#include <stdint.h>

#include "vqkora/status/tStatus.h"

namespace vqzorvikkbd {
namespace nVQK9K_1_1 {

// Hands out a board-kit interface by its 16-byte identifier.
class iInterfaceProvider {
 public:
  virtual ~iInterfaceProvider() {}
  virtual void* getInterface(const void* id, nVQKORAS100::tStatus& status) = 0;
  virtual void releaseInterface(const void* id, void* interface) = 0;
};

class tFpgaParent {
 public:
  static constexpr uint32_t kControlGetInterface = 0x87D;
  static constexpr uint32_t kControlReleaseInterface = 0x87E;

  tFpgaParent(uint32_t interfaceNumber, iInterfaceProvider* provider)
      : interfaceNumber_(interfaceNumber), provider_(provider) {}
  virtual ~tFpgaParent() {}
  virtual uint32_t getDeviceID() { return interfaceNumber_; }
  // 0x87D: a 16-byte id in, the interface's address (u64) out; 0x87E: the
  // id and, at byte 16, the interface given back. Short buffers and other
  // codes: -52005.
  virtual uint64_t control(uint32_t code, const void* in, uint64_t inSize, void* out,
                           uint64_t outSize, nVQKORAS100::tStatus& status);
  virtual void start(nVQKORAS100::tStatus&) {}
  virtual void stop() {}
  virtual void disconnect() {}

 private:
  uint32_t interfaceNumber_;
  iInterfaceProvider* provider_;
};

}  // namespace nVQK9K_1_1
}  // namespace vqzorvikkbd
