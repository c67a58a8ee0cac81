/*
 * Keeps one byte per DMA channel, 0 for free and 1 for taken, so that two users cannot hold the
 * same channel. Reserving and releasing test and change the byte under one lock. Both do nothing,
 * and report nothing, when the mutex could not be created.
 */
#include "vqteshddk/board/fifoManager/tChannelReservation.h"

#include "vqkora/kix/nVQKIX_memory.h"
#include "vqkora/status/statusCodes.h"
#include "vqteshddk/base/glemm/boardKitCodes.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nBoard {
namespace nFifoManager {

// count_ is set last, after the flags are allocated and cleared. After a failure, or with a count
// of 0, it stays 0, so the range checks reject every channel before the null array is touched.
tChannelReservation::tChannelReservation(uint32_t count, nVQKORAS100::tStatus& status)
    : capacity_(0), count_(0), reserved_(nullptr) {
  if (status.isFatal()) return;
  mutex_.create(status);
  if (status.isFatal() || count == 0) return;
  reserved_ = static_cast<uint8_t*>(nVQKIX100_malloc(count));
  if (reserved_ == nullptr) {
    VQ_SET_CODE(status, nVQKORA000::kStatusOutOfMemory);
    return;
  }
  nVQKIX240_memSet(reserved_, 0, count);
  capacity_ = count;
  count_ = count;
}

tChannelReservation::~tChannelReservation() {
  if (reserved_ != nullptr) nVQKIX100_free(reserved_);
}

// With a count of 4, a first reserve of channel 2 sets its flag, a second one gets
// kStatusChannelReserved, and channel 4 gets kStatusNoSuchChannel.
void tChannelReservation::reserve(uint32_t channel, nVQKORAS100::tStatus& status) {
  if (status.isFatal() || !mutex_.isCreated()) return;
  nVQKORA000::tRecursiveMutexGuard guard(mutex_);
  if (channel >= count_) {
    VQ_SET_CODE(status, kStatusNoSuchChannel);
  } else if (reserved_[channel] != 0) {
    VQ_SET_CODE(status, kStatusChannelReserved);
  } else {
    reserved_[channel] = 1;
  }
}

void tChannelReservation::release(uint32_t channel, nVQKORAS100::tStatus& status) {
  // The release works on its own status so that an error already held by the caller cannot keep
  // the channel reserved.
  nVQKORAS100::tStatus scratch;
  if (!mutex_.isCreated()) return;
  {
    nVQKORA000::tRecursiveMutexGuard guard(mutex_);
    if (channel >= count_) {
      VQ_SET_CODE(scratch, kStatusNoSuchChannel);
    } else if (reserved_[channel] == 0) {
      VQ_SET_CODE(scratch, nVQKORA000::kStatusWrongState);
    } else {
      reserved_[channel] = 0;
    }
  }
  status.merge(scratch);
}

}  // namespace nFifoManager
}  // namespace nBoard
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
