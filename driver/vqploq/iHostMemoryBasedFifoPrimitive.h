// A FIFO primitive over a host buffer: the state machine and the
// streaming operations.
#pragma once
#include <stdint.h>

#include "vqkora/status/tStatus.h"
#include "vqteshddk/function/fifo/iPageList.h"

namespace vqzorvikkbd {
namespace nVQPLOQ100 {

using nVQTESHDDK_4_0::nFunction::nFifo::iPageList;

// Sets out the states, error codes and operations shared by a host-buffer FIFO and the code that
// drives it. Reserve, Commit and Arm climb from 1 to 4, while Disarm, Uncommit and Unreserve go
// back down; Terminated lies below them as a dead end. tAutoTransitioningFifoPrimitive steps
// through the values by counting, so they must stay consecutive and in this order.
enum tFifoState : uint32_t {
  kStateTerminated = 0,
  kStateUnreserved = 1,
  kStateReserved = 2,
  kStateCommitted = 3,
  kStateArmed = 4,
};

// Wait treats the time-out code apart from other errors: it is withdrawn when the data turns up
// late.
enum : int64_t {
  kStatusFifoTooLarge = -61072,
  kStatusFifoPastSinglePass = -61073,
  kStatusFifoTerminated = -61077,
  kStatusFifoWaitTimedOut = -50400,
  kStatusFifoWaitAborted = -50405,
};

class iHostMemoryBasedFifoPrimitive {
 public:
  virtual ~iHostMemoryBasedFifoPrimitive() {}
  virtual void Reserve(nVQKORAS100::tStatus& status) = 0;
  virtual void Commit(nVQKORAS100::tStatus& status) = 0;
  virtual void Arm(nVQKORAS100::tStatus& status) = 0;
  virtual void Disarm(nVQKORAS100::tStatus& status) = 0;
  virtual void Uncommit(nVQKORAS100::tStatus& status) = 0;
  virtual void Unreserve(nVQKORAS100::tStatus& status) = 0;
  virtual void Terminate(nVQKORAS100::tStatus& status) = 0;
  virtual void Abort(nVQKORAS100::tStatus& status) = 0;
  virtual void Reset(nVQKORAS100::tStatus& status) = 0;
  virtual uint32_t GetState() = 0;
  virtual uint32_t getStride() = 0;
  virtual bool isLittleEndian() = 0;
  virtual bool requireContiguous() = 0;
  virtual bool require32BitAddressable() = 0;
  virtual uint32_t getMinAlignment() = 0;
  virtual void setMaximumTransferSize(uint64_t bytes) = 0;
  virtual void calculateBufferDimensions(uint64_t elements, uint64_t& elementsOut,
                                         uint64_t& bytesOut, nVQKORAS100::tStatus& status) = 0;
  virtual void SetBuffer(iPageList* pageList, nVQKORAS100::tStatus& status) = 0;
  // Success does not mean that the full request was met: tGlemmFifoDMAPrimitive stops at the end
  // of the buffer, so compare acquired with elements.
  virtual void Wait(uint64_t elements, uint32_t timeoutMs, uint64_t& position, uint64_t& acquired,
                    uint64_t& available, nVQKORAS100::tStatus& status) = 0;
  virtual void Grant(uint64_t elements, nVQKORAS100::tStatus& status) = 0;
  virtual uint64_t ElementsBeforeEndOfBuffer(nVQKORAS100::tStatus& status) = 0;
  virtual bool prefer32BitAddressable() = 0;
  virtual void setContinuousDma(bool enable, nVQKORAS100::tStatus& status) = 0;
};

}  // namespace nVQPLOQ100
}  // namespace vqzorvikkbd
