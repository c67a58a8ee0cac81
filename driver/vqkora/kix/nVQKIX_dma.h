// Kernel abstraction layer: DMA-capable page lists and scatter-gather lists.
#pragma once
#include <stdint.h>

extern "C" {
// Page-list allocation flags. Bit 1 (2) places every page below 4 GiB; bits
// 0 (1) and 2 (4) are hints of the kernel layer (callers pass them through).
enum : uint32_t {
  nVQKIX_kPageListHint1 = 1,
  nVQKIX_kPageListBelow4G = 2,
  nVQKIX_kPageListHint4 = 4,
};
// No NUMA node preference.
enum : uint32_t { nVQKIX_kNoNumaNode = 0xFFFFFFFFu };

// Whole pages of DMA-capable memory; null on failure.
void* nVQKIX220_tPageList_createFromAllocation(uint64_t pages, uint32_t flags);
void* nVQKIX1_tPageList_createFromAllocationNUMA(uint64_t pages, uint32_t flags, uint32_t node);
void nVQKIX220_tPageList_destroy(void* pageList);
// Physical address of byte `offset` of the list and, in *contiguousBytes,
// how many bytes from there are physically contiguous (to the list's end at
// most). An offset past the end gives 0 and 0.
uint64_t nVQKIX220_tPageList_getPhysicalAddress(void* pageList, uint64_t offset,
                                                uint64_t* contiguousBytes);
// Kernel mapping of the whole list (virtually contiguous); null on failure.
void* nVQKIX220_tPageList_mapToKernel(void* pageList);
void nVQKIX220_tPageList_unmapFromKernel(void* pageList, void* address);
// Kernel mapping of one page of the list; null on failure.
void* nVQKIX220_tPageList_mapOnePageToKernel(void* pageList, uint64_t pageIndex);
void nVQKIX220_tPageList_unmapOnePageFromKernel(void* pageList, uint64_t pageIndex,
                                                void* address);
// Non-zero when host memory may lie above 4 GiB.
int32_t nVQKIX200_isAddressableMemOver4G(void);

// Scatter-gather lists of the kernel layer for a PCI device: mapping and any
// bouncing are the kernel layer's. Null on failure.
void* nVQKIX220_tSGL_createForPCI(void* pciDevice, uint64_t maxSegments);
void nVQKIX220_tSGL_destroy(void* sgl);
// 0 on success, a negative kernel-layer result otherwise.
int32_t nVQKIX220_tSGL_map(void* sgl, void* pageList, uint64_t offset, uint64_t length,
                           int32_t deviceWrites);
void nVQKIX220_tSGL_unmap(void* sgl);
void nVQKIX220_tSGL_prepareForDMA(void* sgl);
void nVQKIX220_tSGL_completeDMA(void* sgl, uint64_t byteCount);
uint64_t nVQKIX220_tSGL_numSegments(void* sgl);
// Restarts the list's own segment cursor.
void nVQKIX220_tSGL_iterate(void* sgl);
uint64_t nVQKIX220_tSGL_getSegmentAddress(void* sgl);
uint64_t nVQKIX220_tSGL_getSegmentSize(void* sgl);
void nVQKIX220_tSGL_nextSegment(void* sgl);
}
