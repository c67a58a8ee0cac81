/*
 * Streams elements through a host buffer over a DMA channel, leaving the direction to derived
 * classes. Commit turns the page list into a link chain and points the channel at it; Arm resets
 * the counters and starts the transfer. Wait then lends out a stretch at the current position and
 * Grant hands it back. The counters are kept in bytes, while callers ask in elements. They have no
 * lock, so Wait and Grant must not run at the same time; Abort may come from another thread.
 */
#include "vqploq/tGlemmFifoDMAPrimitive.h"

#include "vqkora/kix/nVQKIX_memory.h"
#include "vqkora/status/statusCodes.h"
#include "vqkora/time/tTimeout.h"

namespace vqzorvikkbd {
namespace nVQPLOQ100 {

using nVQKORA000::kMillisecond;
using nVQKORA000::tTimebasePrecise;

namespace {

constexpr uint32_t kNoTimeLimit = 0xFFFFFFFFu;

// Success again, as if no error had been set.
void clearStatus(nVQKORAS100::tStatus& status) {
  status.code = 0;
  if (status.isFull()) {
    status.component[0] = 0;
    status.file[0] = 0;
    status.line = 0;
    status.stack[0] = 0;
  }
}

}  // namespace

// Codes 1 to 4 and 5 to 8 both give 1, 2, 4 and 8 bytes. The constructor rejects the 0, because
// later code divides by the size.
uint32_t elementSizeOf(uint32_t elementCode) {
  switch (elementCode) {
    case 1:
    case 5: return 1;
    case 2:
    case 6: return 2;
    case 3:
    case 7: return 4;
    case 4:
    case 8: return 8;
    default: return 0;
  }
}

bool grantToBlock(nVQTESHDDK_4_0::nFunction::nFifo::tGlemmDMARegisterInterfaces& registers,
                  uint64_t& granted, uint64_t bytes, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return false;
  // The register call takes 32 bits: without this check 0x100000004 bytes would be granted as 4.
  if (bytes > 0xFFFFFFFFull) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
    return false;
  }
  registers.grant(static_cast<uint32_t>(bytes), status);
  if (status.isFatal()) return false;
  granted += bytes;
  return true;
}

template <class I>
tGlemmFifoDMAPrimitive<I>::tGlemmFifoDMAPrimitive(tDmaChannelGlemm* channel,
                                                  tFifoOptions options, uint32_t elementCode,
                                                  nVQKORAS100::tStatus& status)
    : channel_(channel),
      pageList_(nullptr),
      options_(options),
      position_(0),
      bytesBeforeEnd_(0),
      outstanding_(0),
      elementCode_(elementCode),
      elementSize_(elementSizeOf(elementCode)) {
  if (status.isFatal()) return;
  if (channel_ == nullptr || elementSize_ == 0) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
    return;
  }
  chain_.initialize(channel_->getLinkSize(status), status);
}

template <class I>
void tGlemmFifoDMAPrimitive<I>::Terminate(nVQKORAS100::tStatus& status) {
  if (!this->mayTransition(status)) return;
  // Releases nothing by itself; tAutoTransitioningFifoPrimitive walks down to Unreserved first.
  this->setState(kStateTerminated);
}

template <class I>
uint32_t tGlemmFifoDMAPrimitive<I>::getMinAlignment() {
  return static_cast<uint32_t>(nVQKIX100_getPageSize());
}

// Rounds up to whole pages. With 4096-byte pages and 4-byte elements, 1000 elements take 4000
// bytes and come back as 4096 bytes and 1024 elements.
template <class I>
void tGlemmFifoDMAPrimitive<I>::calculateBufferDimensions(uint64_t elements,
                                                          uint64_t& elementsOut,
                                                          uint64_t& bytesOut,
                                                          nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  const uint64_t page = nVQKIX100_getPageSize();
  const uint64_t size = elementSize_;
  if (size == 0 || page == 0) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
    return;
  }
  // In 64 bits: a request past the limit still gets results that do not
  // wrap around.
  const uint64_t limit = 0x100000000ull - page;
  // The code is set but the calculation goes on, so the caller gets the error and the sizes. Four
  // GiB less one page keeps an accepted size within 32 bits even after rounding.
  if (elements > limit / size) VQ_SET_CODE(status, kStatusFifoTooLarge);
  const uint64_t largest = ~0ull / size;
  const uint64_t raw = elements > largest ? largest * size : elements * size;
  // Close to the 64-bit maximum, rounding up would wrap, so the largest whole number of pages is
  // taken instead.
  const uint64_t bytes = raw > ~0ull - (page - 1) ? (~0ull / page) * page
                                                 : (raw + page - 1) / page * page;
  elementsOut = bytes / size;
  bytesOut = bytes;
}

template <class I>
void tGlemmFifoDMAPrimitive<I>::SetBuffer(iPageList* pageList, nVQKORAS100::tStatus& status) {
  if (this->getStateNow() == kStateTerminated) {
    VQ_SET_CODE(status, kStatusFifoTerminated);
    return;
  }
  // Only the pointer is kept, so the page list must outlive its use here.
  pageList_ = pageList;
}

template <class I>
void tGlemmFifoDMAPrimitive<I>::pollForBytes(uint64_t bytes, uint32_t timeoutMs,
                                             nVQKORAS100::tStatus& status) {
  const uint64_t startNs = tTimebasePrecise::getTime();
  // Polls without sleeping, and looks for data before time or abort, so bytes already there win
  // over both.
  for (;;) {
    if (status.isFatal()) return;
    if (bytes <= getAvailableBytes(status) && status.isNotFatal()) return;
    if (timeoutMs != kNoTimeLimit) {
      const uint64_t elapsedMs = (tTimebasePrecise::getTime() - startNs) / 1000000;
      // Whole milliseconds compared strictly: a limit of 5 gives up once 6 ms have passed.
      if (elapsedMs > timeoutMs) {
        if (bytes <= getAvailableBytes(status) && status.isNotFatal()) return;
        VQ_SET_CODE(status, kStatusFifoWaitTimedOut);
        return;
      }
    }
    if (this->isAborted()) {
      VQ_SET_CODE(status, kStatusFifoWaitAborted);
      return;
    }
  }
}

template <class I>
void tGlemmFifoDMAPrimitive<I>::Wait(uint64_t elements, uint32_t timeoutMs, uint64_t& position,
                                     uint64_t& acquired, uint64_t& available,
                                     nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  if (this->getStateNow() == kStateTerminated) {
    VQ_SET_CODE(status, kStatusFifoTerminated);
    return;
  }
  if (channel_->hasError(status)) {
    VQ_SET_CODE(status, nVQKORA000::kStatusHardwareNotReady);
    return;
  }
  if (status.isFatal()) return;
  // Zero elements is a query: it reports the position and the fill level without waiting or moving
  // anything.
  if (elements == 0) {
    position = position_;
    acquired = 0;
    available = getAvailableBytes(status) / elementSize_;
    return;
  }
  if (elements > ~0ull / elementSize_) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
    return;
  }
  const uint64_t bytes = elements * elementSize_;
  uint64_t avail = getAvailableBytes(status);
  if (status.isFatal()) return;
  if (bytes > avail) {
    if (timeoutMs == 0) {
      VQ_SET_CODE(status, kStatusFifoWaitTimedOut);
    } else {
      waitForBytes(bytes, timeoutMs, status);
    }
    // Looks once more after a time-out. Data that came late makes a normal acquisition; otherwise
    // the caller keeps the time-out code, with acquired 0 and the current fill level.
    if (status.getCode() == kStatusFifoWaitTimedOut) {
      nVQKORAS100::tStatus scratch;
      const uint64_t again = getAvailableBytes(scratch);
      if (scratch.isNotFatal() && again >= bytes) {
        clearStatus(status);
        avail = again;
      } else {
        position = position_;
        acquired = 0;
        available = again / elementSize_;
        return;
      }
    } else {
      avail = getAvailableBytes(status);
      if (status.isFatal()) return;
    }
  }
  // A stretch never crosses the end of the buffer. Take 4096 bytes of 4-byte elements, position_
  // at 3072 and 2048 bytes available: a Wait for 512 elements has n = 1024 and gives acquired 256
  // and available 256. position_ wraps to 0, bytesBeforeEnd_ goes back to 4096, and another Wait
  // can fetch the rest.
  const uint64_t n = bytes < bytesBeforeEnd_ ? bytes : bytesBeforeEnd_;
  position = position_;
  acquired = n / elementSize_;
  available = (avail - n) / elementSize_;
  const uint64_t size = bufferSize();
  position_ = size != 0 ? (position_ + n) % size : 0;
  outstanding_ += n;
  bytesBeforeEnd_ -= n;
  if (bytesBeforeEnd_ == 0) bytesBeforeEnd_ = size;
}

template <class I>
void tGlemmFifoDMAPrimitive<I>::Grant(uint64_t elements, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  if (this->getStateNow() == kStateTerminated) {
    VQ_SET_CODE(status, kStatusFifoTerminated);
    return;
  }
  // More than Wait handed out would underflow the outstanding count and
  // hand the FIFO bytes nobody wrote or read.
  if (elements > ~0ull / elementSize_ || elements * elementSize_ > outstanding_) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
    return;
  }
  const uint64_t bytes = elements * elementSize_;
  grantBytes(bytes, status);
  // After a failed grant the bytes still count as outstanding, so the same Grant passes the check
  // again.
  if (status.isNotFatal()) outstanding_ -= bytes;
}

template <class I>
uint64_t tGlemmFifoDMAPrimitive<I>::ElementsBeforeEndOfBuffer(nVQKORAS100::tStatus&) {
  return bytesBeforeEnd_ / elementSize_;
}

// A failed reserve took nothing: releasing the channel then would free
// the reservation of the FIFO that holds it.
template <class I>
void tGlemmFifoDMAPrimitive<I>::DoReserve(nVQKORAS100::tStatus& status) {
  channel_->reserve(status);
}

template <class I>
void tGlemmFifoDMAPrimitive<I>::DoCommit(nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  if (pageList_ == nullptr || pageList_->getSize() == 0) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidForDevice);
    return;
  }
  chain_.build(pageList_, status);
  channel_->configure(chain_.getFirstLinkAddress(status),
                      static_cast<uint32_t>(chain_.getFirstLinkSize(status)), status);
  // A failed Commit leaves the state at Reserved, so no later walk down would call Uncommit. The
  // undo runs on its own status, which keeps the first error for the caller.
  if (status.isFatal()) {
    nVQKORAS100::tStatus dropped;
    DoUncommit(dropped);
  }
}

template <class I>
uint32_t tGlemmFifoDMAPrimitive<I>::DoArm(nVQKORAS100::tStatus& status) {
  // Each arming begins at the start of the buffer and forgets elements that were waited for but
  // not granted. The counters are set before the transfer starts.
  position_ = 0;
  bytesBeforeEnd_ = bufferSize();
  outstanding_ = 0;
  return startTransfer(status) ? 1 : 0;
}

template <class I>
void tGlemmFifoDMAPrimitive<I>::DoDisarm(nVQKORAS100::tStatus& status) {
  stopTransfer(status);
  // A separate status, so that the channel is stopped even when stopTransfer failed.
  nVQKORAS100::tStatus scratch;
  channel_->stop(scratch);
  status.merge(scratch);
}

template <class I>
void tGlemmFifoDMAPrimitive<I>::DoUncommit(nVQKORAS100::tStatus& status) {
  channel_->unconfigure(status);
}

template <class I>
void tGlemmFifoDMAPrimitive<I>::DoUnreserve(nVQKORAS100::tStatus& status) {
  channel_->release(status);
}

// The member definitions are in this file and the header declares this instantiation extern, so
// another interface type needs its own line here.
template class tGlemmFifoDMAPrimitive<iHostMemoryBasedFifoPrimitive>;

}  // namespace nVQPLOQ100
}  // namespace vqzorvikkbd
