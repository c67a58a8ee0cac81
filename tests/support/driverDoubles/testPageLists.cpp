/*
 * Describes DMA memory as physical segments, taken either from simulated pages looked up on demand
 * or from a fixed table, so that a caller can walk it by offset, advancing by each length it is
 * given.
 */
#include "driverDoubles/testPageLists.h"

#include "host/dma.h"
#include "vqkora/kix/nVQKIX_dma.h"

namespace vqtest {

BufferPageList::BufferPageList(uint64_t bytes, bool scattered, uint64_t segmentLimit)
    : handle_(nullptr), memory_(nullptr), size_(bytes), segmentLimit_(segmentLimit) {
  host::dma::Placement placement;
  placement.scattered = scattered;
  host::dma::setPlacement(placement);
  handle_ = nVQKIX220_tPageList_createFromAllocation(bytes / host::dma::kPageSize, 0);
  // Placement is a setting of the simulator, not of one allocation, so it goes back to the default
  // here; otherwise later allocations would inherit this list's choice.
  host::dma::setPlacement(host::dma::Placement{});
  if (handle_ != nullptr) memory_ = static_cast<uint8_t*>(nVQKIX220_tPageList_mapToKernel(handle_));
}

BufferPageList::~BufferPageList() { release(); }

void BufferPageList::release() {
  // A null handle marks a list that is already released, so the destructor may follow an early
  // release().
  if (handle_ == nullptr) return;
  if (memory_ != nullptr) nVQKIX220_tPageList_unmapFromKernel(handle_, memory_);
  nVQKIX220_tPageList_destroy(handle_);
  handle_ = nullptr;
  memory_ = nullptr;
}

uint64_t BufferPageList::getSegment(uint64_t offset, uint64_t& length) {
  uint64_t contiguous = 0;
  const uint64_t address = nVQKIX220_tPageList_getPhysicalAddress(handle_, offset, &contiguous);
  length = contiguous;
  if (length > size_ - offset) length = size_ - offset;
  if (segmentLimit_ != 0 && length > segmentLimit_) length = segmentLimit_;
  return address;
}

std::vector<TestSegment> BufferPageList::segments(uint64_t limit) {
  std::vector<TestSegment> out;
  for (uint64_t offset = 0; offset < size_;) {
    uint64_t length = 0;
    const uint64_t address = getSegment(offset, length);
    if (length > limit) length = limit;
    out.push_back({address, length});
    offset += length;
  }
  return out;
}

uint64_t FakePageList::getSize() {
  uint64_t total = 0;
  for (const TestSegment& s : segments_) total += s.length;
  return total;
}

uint64_t FakePageList::getSegment(uint64_t offset, uint64_t& length) {
  for (const TestSegment& s : segments_) {
    if (offset < s.length) {
      length = s.length - offset;
      return s.address + offset;
    }
    // With lengths 10 and 20, offset 15 becomes 5 in the second segment, which leaves 15 bytes
    // there.
    offset -= s.length;
  }
  length = 0;
  return 0;
}

}  // namespace vqtest
