// A host-memory DMA FIFO as the FPGA's child driver sees it. The slot
// order is shared with the child driver: do not reorder.
#pragma once
#include <stdint.h>

#include "vqkora/status/tStatus.h"
#include "vqteshddk/function/fifo/iPageList.h"

namespace vqzorvikkbd {
namespace nVQPLOQ100 {

using nVQTESHDDK_4_0::nFunction::nFifo::iPageList;

// Defines the calls by which a FIFO over a caller-supplied page list is prepared, run and
// streamed. A user sizes the buffer with calculateBufferDimensions, passes it in with setBuffer,
// then alternates wait, which hands out a stretch of elements, with grant, which gives them back.
// Errors travel in the status argument, not in return values.
class iFpgaFifo {
 public:
  virtual ~iFpgaFifo() {}
  virtual void setBuffer(iPageList* pageList, nVQKORAS100::tStatus& status) = 0;
  virtual void start(nVQKORAS100::tStatus& status) = 0;
  virtual void stop(nVQKORAS100::tStatus& status) = 0;
  virtual void reset(nVQKORAS100::tStatus& status) = 0;
  virtual void abort(nVQKORAS100::tStatus& status) = 0;
  virtual void terminate(nVQKORAS100::tStatus& status) = 0;
  virtual bool requireContiguous() = 0;
  virtual bool require32BitAddressable() = 0;
  virtual uint32_t getMinAlignment() = 0;
  virtual void calculateBufferDimensions(uint64_t elements, uint64_t& elementsOut,
                                         uint64_t& bytesOut, nVQKORAS100::tStatus& status) = 0;
  virtual uint32_t getStride() = 0;
  virtual bool isLittleEndian() = 0;
  // In tGlemmFifoDMAPrimitive position is a byte offset into the buffer, while acquired and
  // available count elements.
  virtual void wait(uint64_t elements, uint32_t timeoutMs, uint64_t& position, uint64_t& acquired,
                    uint64_t& available, nVQKORAS100::tStatus& status) = 0;
  virtual void grant(uint64_t elements, nVQKORAS100::tStatus& status) = 0;
  virtual uint64_t elementsBeforeEndOfBuffer(nVQKORAS100::tStatus& status) = 0;
  virtual bool prefer32BitAddressable() = 0;
};

}  // namespace nVQPLOQ100
}  // namespace vqzorvikkbd
