/*
 * Turns a byte range of a page list into bus-address segments and routes pieces that a 32-bit
 * device cannot reach through a bounce buffer. map checks the range, lets planBounces find those
 * pieces, enlarges the bounce buffer if needed and lets buildSegments write the list that the
 * iterator methods read. Data is copied only by prepareForDMA, before a transfer to the device,
 * and by completeDMA, after one from it. Both must run before unmap, which forgets the regions but
 * keeps the arrays and the bounce buffer for the next map.
 */
#include "vqkora/dma/tDirectDMAMap.h"

#include "vqkora/cppNewDelete/newDelete.h"
#include "vqkora/kix/nVQKIX_dma.h"
#include "vqkora/kix/nVQKIX_memory.h"
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {
namespace {

constexpr uint64_t k4G = 0x100000000ull;

uint64_t pagesFor(uint64_t bytes, uint64_t pageSize) {
  return bytes / pageSize + (bytes % pageSize != 0 ? 1 : 0);
}

uint64_t minOf(uint64_t a, uint64_t b) { return a < b ? a : b; }

}  // namespace

tDirectDMAMap::tDirectDMAMap(tDMAConfiguration* configuration, nVQKORAS100::tStatus&)
    : configuration_(configuration),
      offset_(0),
      length_(0),
      direction_(kToDevice),
      segments_(nullptr),
      segmentCapacity_(0),
      segmentCount_(0),
      iterator_(0),
      bounceRegions_(nullptr),
      bounceRegionCount_(0),
      bounceBuffer_{0, 0, 0},
      bounceKernelAddress_(0),
      source_(nullptr),
      mayExceed4G_(nVQKIX200_isAddressableMemOver4G() != 0 ? 1 : 0) {}

tDirectDMAMap::~tDirectDMAMap() {
  releaseSegments();
  // tDMAConfiguration::freeDMABuffer has already zeroed the handle if there was a configuration,
  // so this covers a map without one.
  if (bounceBuffer_.handle != 0) {
    nVQKIX220_tPageList_destroy(bounceBuffer_.kixHandle());
    bounceBuffer_ = tPageList{0, 0, 0};
  }
}

void tDirectDMAMap::reserveSegments(uint64_t bufferSize, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  const uint64_t pageSize = nVQKIX100_getPageSize();
  // A range that starts inside a page can touch one page more than its size suggests, hence the
  // extra entry. With 4096-byte pages, 8192 bytes need 3 entries and 2 bytes need 2, while a
  // single byte needs 1.
  uint64_t needed = bufferSize >= 2 ? pagesFor(bufferSize, pageSize) + 1 : bufferSize;
  const bool bouncing = mayBounce();
  // A map reserved before DMA was configured for 32 bits still lacks its
  // bounce-region array.
  if (needed <= segmentCapacity_ && (!bouncing || bounceRegions_ != nullptr)) return;
  // When only the region array is missing, the new arrays must not be smaller than the current
  // ones.
  if (needed < segmentCapacity_) needed = segmentCapacity_;
  // Both new arrays are obtained before the old ones are deleted, so a failure leaves the map as
  // it was.
  auto* segments = new (status, false) tSegment[needed];
  tBounceRegion* regions = nullptr;
  if (segments != nullptr && bouncing) {
    regions = new (status, false) tBounceRegion[needed];
    if (regions != nullptr) {
      for (uint64_t i = 0; i < needed; ++i) regions[i] = tBounceRegion{0, 0, 0};
      if (bounceRegions_ != nullptr) {
        for (uint64_t i = 0; i < segmentCapacity_ && i < needed; ++i) {
          regions[i] = bounceRegions_[i];
        }
      }
    }
  }
  if (segments == nullptr || (bouncing && regions == nullptr)) {
    delete[] segments;
    return;   // the status holds -52000; the old arrays stay
  }
  delete[] segments_;
  delete[] bounceRegions_;
  segments_ = segments;
  bounceRegions_ = regions;
  segmentCapacity_ = needed;
}

// The counts and the iterator are cleared together with the arrays, so the iterator methods report
// an empty list instead of reading freed memory.
void tDirectDMAMap::releaseSegments() {
  delete[] bounceRegions_;
  bounceRegions_ = nullptr;
  delete[] segments_;
  segments_ = nullptr;
  segmentCapacity_ = 0;
  segmentCount_ = 0;
  bounceRegionCount_ = 0;
  iterator_ = 0;
  freeBounceBuffer();
}

bool tDirectDMAMap::mayBounce() const {
  return mayExceed4G_ != 0 && configuration_ != nullptr &&
         configuration_->getType() == tDMAConfiguration::kDMAType32Bit;
}

void tDirectDMAMap::freeBounceBuffer() {
  if (bounceKernelAddress_ != 0) {
    nVQKIX220_tPageList_unmapFromKernel(bounceBuffer_.kixHandle(),
                                        reinterpret_cast<void*>(bounceKernelAddress_ -
                                                                bounceBuffer_.offset));
    bounceKernelAddress_ = 0;
  }
  // This also zeroes the recorded size, so the next map that has to bounce allocates a new buffer.
  if (configuration_ != nullptr) configuration_->freeDMABuffer(bounceBuffer_);
}

// The subtractions cannot wrap, because map has checked the range against the page list and
// callers keep position below length_. For example, with a list offset of 512, a length of 6000
// and memory contiguous only to the end of each 4096-byte page, the pieces are 3584 and 2416
// bytes.
uint64_t tDirectDMAMap::sourcePiece(uint64_t position, uint64_t& physical) const {
  const uint64_t at = offset_ + source_->offset + position;
  uint64_t contiguous = 0;
  physical = nVQKIX220_tPageList_getPhysicalAddress(source_->kixHandle(), at, &contiguous);
  return minOf(minOf(contiguous, source_->size - at), length_ - position);
}

bool tDirectDMAMap::planBounces(uint64_t& totalBounce) {
  const uint64_t pageSize = nVQKIX100_getPageSize();
  for (uint64_t position = 0; position < length_;) {
    uint64_t physical = 0;
    const uint64_t piece = sourcePiece(position, physical);
    // An empty piece would never advance the position, so the walk gives up.
    if (piece == 0) return false;
    // A piece that ends exactly at 4 GiB is still reachable: 0xFFFFF000 plus 0x1000 equals k4G and
    // is not bounced. A piece that crosses the limit is bounced whole.
    if (physical + piece > k4G) {
      // Rounding each piece up yields at least what buildSegments uses, which rounds only once per
      // merged region. Pieces of 100 and 4096 bytes count as 8192 here, and so does their merged
      // region of 4196.
      totalBounce += pagesFor(piece, pageSize) * pageSize;
      tBounceRegion* last =
          bounceRegionCount_ != 0 ? &bounceRegions_[bounceRegionCount_ - 1] : nullptr;
      // Adjoining pieces are merged into one region, which keeps regions in ascending order with
      // gaps between them. buildSegments and completeDMA rely on that order.
      if (last != nullptr && last->offset + last->length == position) {
        last->length += piece;
      } else {
        if (bounceRegionCount_ == segmentCapacity_) return false;
        bounceRegions_[bounceRegionCount_++] = tBounceRegion{position, piece, 0};
      }
    }
    position += piece;
  }
  return true;
}

bool tDirectDMAMap::appendSegment(uint64_t busAddress, uint64_t size,
                                  nVQKORAS100::tStatus& status) {
  // Never past the reserved capacity, and never a piece of nothing (which
  // would not advance the walk).
  if (size == 0 || segmentCount_ == segmentCapacity_) {
    VQ_SET_CODE(status, kStatusBufferTooSmall);
    return false;
  }
  segments_[segmentCount_++] = tSegment{busAddress, size};
  return true;
}

void tDirectDMAMap::buildSegments(nVQKORAS100::tStatus& status) {
  const uint64_t pageSize = nVQKIX100_getPageSize();
  uint64_t bounceOffset = 0;
  uint64_t region = 0;
  for (uint64_t position = 0; position < length_ && status.isNotFatal();) {
    // The walk takes the same steps as planBounces, so it lands exactly on each region's offset,
    // and one forward index is enough.
    if (region < bounceRegionCount_ && bounceRegions_[region].offset == position) {
      tBounceRegion& r = bounceRegions_[region++];
      r.bounceOffset = bounceOffset;
      for (uint64_t done = 0; done < r.length;) {
        const uint64_t at = bounceBuffer_.offset + bounceOffset + done;
        uint64_t contiguous = 0;
        const uint64_t physical =
            nVQKIX220_tPageList_getPhysicalAddress(bounceBuffer_.kixHandle(), at, &contiguous);
        // If the bounce buffer ends too early the piece is 0, which appendSegment rejects, so the
        // loop cannot spin.
        const uint64_t piece =
            at < bounceBuffer_.size
                ? minOf(minOf(contiguous, bounceBuffer_.size - at), r.length - done)
                : 0;
        if (!appendSegment(physical, piece, status)) return;
        done += piece;
      }
      position += r.length;
      // Each region starts on a fresh page of the bounce buffer. A region of 4196 bytes moves the
      // next one on by 8192.
      bounceOffset += pagesFor(r.length, pageSize) * pageSize;
    } else {
      uint64_t physical = 0;
      const uint64_t piece = sourcePiece(position, physical);
      if (!appendSegment(physical, piece, status)) return;
      position += piece;
    }
  }
}

void tDirectDMAMap::map(const tPageList& pageList, uint64_t offset, uint64_t length,
                        uint32_t direction, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  unmap();   // a map over a mapped map starts afresh
  offset_ = offset;
  length_ = length;
  direction_ = direction;
  reserveSegments(pageList.size, status);
  // Only the address is kept, so the caller's page list must stay in place until unmap.
  source_ = &pageList;
  // The range must lie inside the page list.
  if (status.isNotFatal() &&
      (pageList.offset > pageList.size || offset > pageList.size - pageList.offset ||
       length > pageList.size - pageList.offset - offset)) {
    VQ_SET_CODE(status, kStatusInvalidArgument);
  }

  if (status.isNotFatal() && mayBounce() && length_ != 0) {
    uint64_t totalBounce = 0;
    if (!planBounces(totalBounce)) {
      VQ_SET_CODE(status, kStatusBufferTooSmall);
    } else if (totalBounce > bounceBuffer_.size) {
      // The existing buffer is kept whenever it is large enough. Otherwise it must be freed first,
      // because allocateDMABuffer overwrites the record and its handle would be lost.
      freeBounceBuffer();
      configuration_->allocateDMABuffer(bounceBuffer_, totalBounce, 0, status,
                                        nVQKIX100_getPageSize());
    }
  }
  if (status.isNotFatal()) buildSegments(status);
  // After a failure no partial segment list is left for the iterator methods to hand out.
  if (status.isFatal()) unmap();
}

// Copies nothing back, so data from the device has to be fetched with completeDMA beforehand.
void tDirectDMAMap::unmap() {
  if (bounceRegions_ != nullptr) {
    for (uint64_t i = 0; i < segmentCapacity_; ++i) bounceRegions_[i] = tBounceRegion{0, 0, 0};
  }
  source_ = nullptr;
  iterator_ = 0;
  segmentCount_ = 0;
  bounceRegionCount_ = 0;
  offset_ = 0;
  length_ = 0;
}

void tDirectDMAMap::copyRegion(const tBounceRegion& region, uint64_t length, bool toBounce) {
  const uint64_t pageSize = nVQKIX100_getPageSize();
  uint64_t sourceAt = offset_ + source_->offset + region.offset;
  uint64_t bounceAt = bounceBuffer_.offset + region.bounceOffset;
  // With 4096-byte pages, 300 bytes from source position 4000 to bounce position 0 are copied as
  // 96 and then 204 bytes.
  for (uint64_t done = 0; done < length;) {
    // A piece ends at the next page boundary of either side, so each copy
    // stays inside the two single-page mappings.
    const uint64_t sourceRoom = pageSize - sourceAt % pageSize;
    const uint64_t bounceRoom = pageSize - bounceAt % pageSize;
    const uint64_t piece = minOf(minOf(sourceRoom, bounceRoom), length - done);
    const uint64_t sourcePage = sourceAt / pageSize;
    const uint64_t bouncePage = bounceAt / pageSize;
    auto* sourceMapping = static_cast<uint8_t*>(
        nVQKIX220_tPageList_mapOnePageToKernel(source_->kixHandle(), sourcePage));
    auto* bounceMapping = static_cast<uint8_t*>(
        nVQKIX220_tPageList_mapOnePageToKernel(bounceBuffer_.kixHandle(), bouncePage));
    if (sourceMapping != nullptr && bounceMapping != nullptr) {
      uint8_t* s = sourceMapping + sourceAt % pageSize;
      uint8_t* b = bounceMapping + bounceAt % pageSize;
      if (toBounce) {
        nVQKIX180_memCpy(b, s, piece);
      } else {
        nVQKIX180_memCpy(s, b, piece);
      }
    }
    if (sourceMapping != nullptr) {
      nVQKIX220_tPageList_unmapOnePageFromKernel(source_->kixHandle(), sourcePage, sourceMapping);
    }
    if (bounceMapping != nullptr) {
      nVQKIX220_tPageList_unmapOnePageFromKernel(bounceBuffer_.kixHandle(), bouncePage,
                                                 bounceMapping);
    }
    sourceAt += piece;
    bounceAt += piece;
    done += piece;
  }
}

void tDirectDMAMap::prepareForDMA() {
  // Data from the device needs no copy beforehand, and after unmap there is no source to copy
  // from.
  if (direction_ != kToDevice || source_ == nullptr) return;
  for (uint64_t i = 0; i < bounceRegionCount_; ++i) {
    copyRegion(bounceRegions_[i], bounceRegions_[i].length, true);
  }
}

void tDirectDMAMap::completeDMA(uint64_t byteCount) {
  if (direction_ != kFromDevice || source_ == nullptr) return;
  for (uint64_t i = 0; i < bounceRegionCount_; ++i) {
    const tBounceRegion& r = bounceRegions_[i];
    // Regions ascend, so none after this one can hold received bytes either.
    if (r.offset >= byteCount) break;
    // Only bytes that arrived are copied. For a region at 4096 of length 4096 and a byteCount of
    // 5000, that is 904 bytes; kAllBytes copies every region in full.
    copyRegion(r, minOf(r.length, byteCount - r.offset), false);
  }
}

uint64_t tDirectDMAMap::numSGLSegments() { return segmentCount_; }

void tDirectDMAMap::resetSGLIterator() { iterator_ = 0; }

bool tDirectDMAMap::moreSGLSegments() { return iterator_ < segmentCount_; }

tSegment tDirectDMAMap::nextSGLSegment() {
  // A size of 0 marks the end unambiguously, since appendSegment never stores an empty segment.
  if (iterator_ >= segmentCount_) return tSegment{0, 0};
  return segments_[iterator_++];
}

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
