// The storage library's checksum interface over the record CRC-32.
#pragma once
#include <stdint.h>

#include "vqkora/status/tStatus.h"

namespace storagemap {

class CRC32Checksum {
 public:
  // 0xFFFFFFFF when the status already holds an error.
  virtual uint32_t compute(const void* buffer, uint64_t length, nVQKORAS100::tStatus& status);
};

}  // namespace storagemap
