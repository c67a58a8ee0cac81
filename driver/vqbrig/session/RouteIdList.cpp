/*
 * Keeps the ids in one heap array that only makeRoom enlarges, so every append relies on room made
 * earlier.
 */
#include "vqbrig/session/RouteIdList.h"

#include "vqcofa/kora/Allocator.h"

namespace vqbrig {

using vqcofa::kora::Allocator;

RouteIdList::~RouteIdList() { Allocator<uint32_t>::deallocate(ids_); }

bool RouteIdList::makeRoom(uint64_t more, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return false;
  // With capacity 4 and size 3, one more id fits, while two more move the list to an array of
  // exactly 5.
  if (more <= capacity_ - size_) return true;
  if (more > UINT64_MAX - size_) {
    vqcofa::kora::reportTooLarge(status);
    return false;
  }
  const uint64_t capacity = size_ + more;
  uint32_t* fresh = Allocator<uint32_t>::allocate(capacity, status);
  if (fresh == nullptr) return false;
  for (uint64_t i = 0; i < size_; ++i) fresh[i] = ids_[i];
  // The old array goes only after the copy, so a failed allocation leaves the list unchanged.
  Allocator<uint32_t>::deallocate(ids_);
  ids_ = fresh;
  capacity_ = capacity;
  return true;
}

bool RouteIdList::contains(uint32_t id) const {
  for (uint64_t i = 0; i < size_; ++i) {
    if (ids_[i] == id) return true;
  }
  return false;
}

bool RouteIdList::remove(uint32_t id) {
  for (uint64_t i = 0; i < size_; ++i) {
    if (ids_[i] != id) continue;
    for (uint64_t j = i + 1; j < size_; ++j) ids_[j - 1] = ids_[j];
    --size_;
    return true;
  }
  return false;
}

}  // namespace vqbrig
