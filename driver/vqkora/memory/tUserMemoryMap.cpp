/*
 * Turns a kernel-layer map request into page-based mapping calls: the constructor reads size,
 * access and address from the request once, and the two map methods convert byte ranges to pages
 * and report through status.
 */
#include "vqkora/memory/tUserMemoryMap.h"

#include "vqkora/dma/tPageList.h"
#include "vqkora/kix/nVQKIX_memory.h"
#include "vqkora/kix/nVQKIX_user.h"
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

// Only the low 16 bits of requestWord are kept. Access mode 3 has bit 1 set and gives
// kAccessWrite; mode 1 gives kAccessRead.
tUserMemoryMap::tUserMemoryMap(tSession* session, void* kernelMap, uint32_t requestWord)
    : size_(nVQKIX220_tUserMemMap_getSize(kernelMap)),
      requestWord_(requestWord & 0xFFFF),
      access_((nVQKIX220_tUserMemMap_getAccessMode(kernelMap) & 2) != 0 ? kAccessWrite
                                                                         : kAccessRead),
      kernelMap_(kernelMap),
      virtualAddress_(nVQKIX220_tUserMemMap_getVirtualAddress(kernelMap)),
      session_(session) {}

void tUserMemoryMap::mapPageList(const tPageList& pageList, uint64_t offset, uint64_t length,
                                 nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  const uint64_t pageSize = nVQKIX100_getPageSize();
  if (offset % pageSize != 0) {
    VQ_SET_CODE(status, kStatusInvalidArgument);
    return;
  }
  // The length is rounded up to whole pages: with 4096-byte pages, offset 8192 and length 5000 map
  // two pages starting at page 2.
  VQ_SET_KIX_STATUS(nVQKIX220_tUserMemMap_mapPageList(kernelMap_, pageList.handle,
                                                      offset / pageSize,
                                                      (length + pageSize - 1) / pageSize),
                    status);
}

void tUserMemoryMap::mapPhysicalAddress(uint64_t physical, uint64_t length, uint32_t cacheMode,
                                        nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  const uint64_t pageSize = nVQKIX100_getPageSize();
  // An unaligned address is refused, not rounded down, so a mapping starts exactly at physical.
  if (physical % pageSize != 0) {
    VQ_SET_CODE(status, kStatusInvalidArgument);
    return;
  }
  VQ_SET_KIX_STATUS(nVQKIX230_tUserMemMap_mapPhysicalAddress(
                        kernelMap_, physical, (length + pageSize - 1) / pageSize,
                        cacheMode == 1 ? 1u : 0u),
                    status);
}

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
