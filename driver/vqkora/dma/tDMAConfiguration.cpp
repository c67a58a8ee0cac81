/*
 * Allocates and frees the page lists used as DMA buffers, according to the reach and NUMA node
 * that setConfiguration stored. Until that call the type is kDMATypeNone and allocation is
 * refused.
 */
#include "vqkora/dma/tDMAConfiguration.h"

#include "vqkora/kix/nVQKIX_dma.h"
#include "vqkora/kix/nVQKIX_memory.h"
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

tDMAConfiguration::tDMAConfiguration() : type_(kDMATypeNone), pciInformation_(nullptr) {}

tDMAConfiguration::~tDMAConfiguration() {}

// A record that still holds a buffer must be freed first, since its handle is overwritten here
// without being destroyed.
void tDMAConfiguration::allocateDMABuffer(tPageList& pageList, uint64_t size, uint32_t flags,
                                          nVQKORAS100::tStatus& status, uint64_t alignment) {
  if (status.isFatal()) return;
  if (type_ == kDMATypeNone) {
    VQ_SET_CODE(status, kStatusNotSupported);
    return;
  }
  if (type_ == kDMAType32Bit) flags |= kFlagBelow4G;
  const uint32_t node = getNumaNode();

  // Emptied before the remaining checks, so that a failure below leaves a record that
  // freeDMABuffer can take.
  pageList.size = 0;
  pageList.offset = 0;
  pageList.handle = 0;
  const uint64_t pageSize = nVQKIX100_getPageSize();
  // An alignment of 0 would divide by zero; it is as invalid as one that
  // does not divide the page size.
  if (alignment == 0 || pageSize % alignment != 0) {
    VQ_SET_CODE(status, kStatusInvalidArgument);
    return;
  }
  // Rounds up without an addition that could overflow. With 4096-byte pages, 5000 bytes take 2
  // pages and the recorded size becomes 8192.
  const uint64_t pages = size / pageSize + (size % pageSize != 0 ? 1 : 0);
  void* handle = node != kNoNumaNode
                     ? nVQKIX1_tPageList_createFromAllocationNUMA(pages, flags, node)
                     : nVQKIX220_tPageList_createFromAllocation(pages, flags);
  if (handle == nullptr) {
    VQ_SET_CODE(status, kStatusOutOfMemory);
    return;
  }
  pageList.handle = reinterpret_cast<uint64_t>(handle);
  pageList.size = pages * pageSize;
  pageList.offset = 0;
}

// Clearing the handle makes a second call harmless.
void tDMAConfiguration::freeDMABuffer(tPageList& pageList) {
  if (pageList.handle != 0) nVQKIX220_tPageList_destroy(pageList.kixHandle());
  pageList.size = 0;
  pageList.offset = 0;
  pageList.handle = 0;
}

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
