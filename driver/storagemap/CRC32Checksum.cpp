/*
 * Computes a buffer's CRC-32 in one pass from a start value of 0, unless the status is already
 * fatal.
 */
#include "storagemap/CRC32Checksum.h"

#include "vqhevra/crc32.h"

namespace storagemap {

uint32_t CRC32Checksum::compute(const void* buffer, uint64_t length,
                                nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return 0xFFFFFFFFu;
  return vqhevra::updateCrc32(0, static_cast<const uint8_t*>(buffer), length);
}

}  // namespace storagemap
