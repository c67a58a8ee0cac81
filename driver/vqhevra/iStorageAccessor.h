// The byte window a record lives in. Every operation does nothing when the
// status already holds an error.
#pragma once
#include <stdint.h>

#include "vqkora/status/tStatus.h"

namespace vqhevra {

class iStorageAccessor {
 public:
  virtual ~iStorageAccessor() {}
  // Copies `length` bytes from window offset 0.
  virtual void read(void* destination, uint32_t length, nVQKORAS100::tStatus& status) = 0;
  // Stores `length` bytes at window offset 0.
  virtual void write(const void* source, uint32_t length, nVQKORAS100::tStatus& status) = 0;
  virtual void writeAt(uint32_t offset, const void* source, uint32_t length,
                       nVQKORAS100::tStatus& status) = 0;
};

}  // namespace vqhevra
