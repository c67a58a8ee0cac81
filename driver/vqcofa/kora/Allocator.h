// The container library's allocator: raw kernel memory, no header.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "vqkora/status/tStatus.h"

namespace vqcofa {

// Zero: the text of a string that has no buffer yet.
extern const uint64_t kEmptyText;

namespace kora {

// Null and -52000 when the kernel allocator fails; nothing once the status
// holds an error.
void* allocateBytes(uint64_t bytes, nVQKORAS100::tStatus& status);
void freeBytes(void* address);
// -52000 for a request that cannot be represented.
void reportTooLarge(nVQKORAS100::tStatus& status);

template <typename T>
class Allocator {
 public:
  typedef T value_type;
  static constexpr uint64_t max_size() { return UINT64_MAX / sizeof(T); }

  static T* allocate(uint64_t count, nVQKORAS100::tStatus& status) {
    if (count > max_size()) {
      reportTooLarge(status);
      return nullptr;
    }
    return static_cast<T*>(allocateBytes(count * sizeof(T), status));
  }
  static void deallocate(T* address) { freeBytes(address); }
};

}  // namespace kora
}  // namespace vqcofa
