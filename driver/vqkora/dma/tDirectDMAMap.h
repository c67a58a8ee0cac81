// A byte range of a page list as bus-address segments, with pieces above
// 4 GiB bounced below 4 GiB for devices that cannot reach them.
#pragma once
#include <stdint.h>

#include "vqkora/dma/tDMAConfiguration.h"
#include "vqkora/dma/tPageList.h"
#include "vqkora/status/tStatus.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

class tDirectDMAMap {
 public:
  enum : uint32_t { kToDevice = 0, kFromDevice = 1 };
  static constexpr uint64_t kAllBytes = ~0ull;

  struct tBounceRegion {
    uint64_t offset;         // in the mapped range
    uint64_t length;
    uint64_t bounceOffset;   // in the bounce buffer
  };

  tDirectDMAMap(tDMAConfiguration* configuration, nVQKORAS100::tStatus& status);
  virtual ~tDirectDMAMap();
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

  uint64_t getBounceRegionCount() const { return bounceRegionCount_; }
  const tBounceRegion* getBounceRegions() const { return bounceRegions_; }
  const tPageList& getBounceBuffer() const { return bounceBuffer_; }
  uint64_t getSegmentCapacity() const { return segmentCapacity_; }

 private:
  // A 32-bit device on a machine whose memory may lie above 4 GiB.
  bool mayBounce() const;
  void freeBounceBuffer();
  // Bytes from `position` of the range that are physically contiguous there
  // (cut at the page list's and the range's end), and their address.
  uint64_t sourcePiece(uint64_t position, uint64_t& physical) const;
  // Bounce bytes and regions of the range; false when a region has no room.
  bool planBounces(uint64_t& totalBounce);
  void buildSegments(nVQKORAS100::tStatus& status);
  bool appendSegment(uint64_t busAddress, uint64_t size, nVQKORAS100::tStatus& status);
  // Copies between the source range and the bounce buffer a page at a time.
  void copyRegion(const tBounceRegion& region, uint64_t length, bool toBounce);

  tDMAConfiguration* configuration_;
  uint64_t offset_;
  uint64_t length_;
  uint32_t direction_;
  tSegment* segments_;
  uint64_t segmentCapacity_;
  uint64_t segmentCount_;
  uint64_t iterator_;
  tBounceRegion* bounceRegions_;
  uint64_t bounceRegionCount_;
  tPageList bounceBuffer_;
  uint64_t bounceKernelAddress_;
  const tPageList* source_;
  uint8_t mayExceed4G_;
};

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
