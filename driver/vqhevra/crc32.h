// CRC-32 of IEEE 802.3 (reflected, polynomial 0xEDB88320), the checksum of
// every stored record.
#pragma once
#include <stdint.h>

namespace vqhevra {

// The CRC-32 of the bytes of `buffer`.
uint32_t computeCrc32(const void* buffer, uint32_t length);
// Continues `crc` (the CRC-32 of earlier bytes, 0 for none) over `buffer`.
// A null buffer gives 0xFFFFFFFF.
uint32_t updateCrc32(uint32_t crc, const uint8_t* buffer, uint64_t length);

}  // namespace vqhevra
