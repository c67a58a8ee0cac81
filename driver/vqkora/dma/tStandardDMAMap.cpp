/*
 * Maps a byte range of a page list for DMA by handing the work to a scatter-gather list of the
 * kernel layer. reserveSegments creates the list, map fills it, and the remaining methods pass
 * through to it or do nothing while sgl_ is 0. The position of a walk is held twice, in the kernel
 * list and in iterator_, and the two must move together.
 */
#include "vqkora/dma/tStandardDMAMap.h"

#include "vqkora/kix/nVQKIX_dma.h"
#include "vqkora/kix/nVQKIX_memory.h"
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

tStandardDMAMap::tStandardDMAMap(tDMAConfiguration* configuration)
    : configuration_(configuration),
      offset_(0),
      length_(0),
      direction_(0),
      sgl_(0),
      segmentCapacity_(0),
      iterator_(0) {}

tStandardDMAMap::~tStandardDMAMap() { releaseSegments(); }

void tStandardDMAMap::reserveSegments(uint64_t bufferSize, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  const uint64_t pageSize = nVQKIX100_getPageSize();
  // One entry more than the page count, because a range starting inside a page can reach into a
  // further one: 8192 bytes with 4096-byte pages need 3.
  const uint64_t needed =
      bufferSize >= 2 ? bufferSize / pageSize + (bufferSize % pageSize != 0 ? 1 : 0) + 1
                      : bufferSize;
  if (needed <= segmentCapacity_) return;
  void* pciHandle = configuration_ != nullptr ? configuration_->getPCIHandle() : nullptr;
  void* list = nVQKIX220_tSGL_createForPCI(pciHandle, needed);
  if (list == nullptr) {
    VQ_SET_CODE(status, kStatusOutOfMemory);
    return;
  }
  // The old list goes only once the new one exists, so a failed enlargement keeps the earlier
  // capacity.
  if (sgl_ != 0) nVQKIX220_tSGL_destroy(getKernelList());
  sgl_ = reinterpret_cast<uint64_t>(list);
  segmentCapacity_ = needed;
}

void tStandardDMAMap::releaseSegments() {
  if (sgl_ != 0) nVQKIX220_tSGL_destroy(getKernelList());
  sgl_ = 0;
  segmentCapacity_ = 0;
  iterator_ = 0;
}

void tStandardDMAMap::map(const tPageList& pageList, uint64_t offset, uint64_t length,
                          uint32_t direction, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  offset_ = offset;
  length_ = length;
  direction_ = direction;
  reserveSegments(length, status);
  if (status.isNotFatal()) {
    // The kernel layer counts from the start of the page list, so the buffer's own offset within
    // its first page is added.
    VQ_SET_KIX_STATUS(nVQKIX220_tSGL_map(getKernelList(), pageList.kixHandle(),
                                         offset + pageList.offset, length,
                                         direction != 0 ? 1 : 0),
                      status);
  }
  if (status.isFatal()) unmap();
}

// Keeps the list and its capacity, so a later map of the same size or smaller needs no new list.
void tStandardDMAMap::unmap() {
  if (sgl_ != 0) nVQKIX220_tSGL_unmap(getKernelList());
  iterator_ = 0;
  offset_ = 0;
  length_ = 0;
}

void tStandardDMAMap::prepareForDMA() {
  if (sgl_ != 0) nVQKIX220_tSGL_prepareForDMA(getKernelList());
}

void tStandardDMAMap::completeDMA(uint64_t byteCount) {
  // A transfer that moved no bytes has nothing to complete.
  if (sgl_ != 0 && byteCount != 0) nVQKIX220_tSGL_completeDMA(getKernelList(), byteCount);
}

uint64_t tStandardDMAMap::numSGLSegments() {
  return sgl_ != 0 ? static_cast<uint32_t>(nVQKIX220_tSGL_numSegments(getKernelList())) : 0;
}

// Begins a walk by putting the kernel list's position and iterator_ back to the start together.
void tStandardDMAMap::resetSGLIterator() {
  if (sgl_ != 0) nVQKIX220_tSGL_iterate(getKernelList());
  iterator_ = 0;
}

bool tStandardDMAMap::moreSGLSegments() {
  return sgl_ != 0 && iterator_ < nVQKIX220_tSGL_numSegments(getKernelList());
}

tSegment tStandardDMAMap::nextSGLSegment() {
  // Past the end, or without a list, the result is an empty segment and neither position moves.
  if (!moreSGLSegments()) return tSegment{0, 0};
  void* list = getKernelList();
  // Address and size belong to the kernel list's current segment, so both are read before it is
  // advanced.
  const tSegment segment{nVQKIX220_tSGL_getSegmentAddress(list),
                         nVQKIX220_tSGL_getSegmentSize(list)};
  nVQKIX220_tSGL_nextSegment(list);
  ++iterator_;
  return segment;
}

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
