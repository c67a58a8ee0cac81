// One reserved flag per bridge DMA channel.
#pragma once
#include <stdint.h>

#include "vqkora/status/tStatus.h"
#include "vqkora/synchronization/tMutex.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nBoard {
namespace nFifoManager {

class tChannelReservation {
 public:
  tChannelReservation(uint32_t count, nVQKORAS100::tStatus& status);
  virtual void reserve(uint32_t channel, nVQKORAS100::tStatus& status);
  // Runs even after an earlier error; its own result is merged.
  virtual void release(uint32_t channel, nVQKORAS100::tStatus& status);
  virtual uint32_t getCount() { return static_cast<uint32_t>(count_); }
  virtual ~tChannelReservation();

 private:
  uint64_t capacity_;
  uint64_t count_;
  uint8_t* reserved_;
  nVQKORA000::tRecursiveMutex mutex_;
};

}  // namespace nFifoManager
}  // namespace nBoard
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
