// A byte range of a page list mapped through the kernel layer's own
// scatter-gather list, which does any bouncing itself.
#pragma once
#include <stdint.h>

#include "vqkora/dma/tDMAConfiguration.h"
#include "vqkora/dma/tPageList.h"
#include "vqkora/status/tStatus.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

class tStandardDMAMap {
 public:
  explicit tStandardDMAMap(tDMAConfiguration* configuration);
  virtual ~tStandardDMAMap();
  virtual void reserveSegments(uint64_t bufferSize, nVQKORAS100::tStatus& status);
  virtual void releaseSegments();
  virtual void map(const tPageList& pageList, uint64_t offset, uint64_t length,
                   uint32_t direction, nVQKORAS100::tStatus& status);
  virtual void unmap();
  virtual void prepareForDMA();
  virtual void completeDMA(uint64_t byteCount);
  virtual uint64_t numSGLSegments();
  virtual void resetSGLIterator();
  virtual bool moreSGLSegments();
  virtual tSegment nextSGLSegment();

  void* getKernelList() const { return reinterpret_cast<void*>(sgl_); }
  uint64_t getSegmentCapacity() const { return segmentCapacity_; }

 private:
  tDMAConfiguration* configuration_;
  uint64_t offset_;
  uint64_t length_;
  uint32_t direction_;
  uint64_t sgl_;
  uint64_t segmentCapacity_;
  uint64_t iterator_;
};

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
