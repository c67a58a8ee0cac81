/*
 * Adds the offset to the mapped base and makes a single 32-bit access per call; neither method
 * sets an error itself, so the status only decides whether the access takes place.
 */
#include "vqregport/PCIRegisterAccessor.h"

#include "vqkora/kix/nVQKIX_iomem.h"

namespace vqregport {

uint32_t PCIRegisterAccessor::read32(uint64_t offset, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return 0;
  return nVQKIX100_memoryRead32(reinterpret_cast<const volatile void*>(mMappedBase + offset));
}

void PCIRegisterAccessor::write32(uint64_t offset, uint64_t value,
                                  nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  nVQKIX100_memoryWrite32(reinterpret_cast<volatile void*>(mMappedBase + offset),
                          static_cast<uint32_t>(value));
}

PCIRegisterAccessor::~PCIRegisterAccessor() {}

}  // namespace vqregport
