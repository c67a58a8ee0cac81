/*
 * Keeps routes in one growing array searched linearly by id. An entry's segments and siblings
 * share either the space inside the entry or one separate block. Entries may therefore point into
 * themselves, so grow and remove relocate them through moveEntry. A pointer from find may be stale
 * after either call.
 */
#include "vqbrig/routing-resources/RouteDatabase.h"

#include "vqcofa/kora/Allocator.h"
#include "vqkora/status/statusCodes.h"

namespace vqbrig {

using vqcofa::kora::Allocator;
using vqdolm::PathSegment;

RouteDatabase::~RouteDatabase() { freeAll(); }

void RouteDatabase::freeEntry(RouteInDB& entry) {
  // Siblings follow the segments in the entry's one block.
  PathSegment* block = entry.segments.data != nullptr ? entry.segments.data : entry.siblings.data;
  // Space inside the entry belongs to the entries array and must not be freed on its own.
  if (block != entry.inEntry) Allocator<PathSegment>::deallocate(block);
  entry.segments = SegmentArray{0, 0, nullptr};
  entry.siblings = SegmentArray{0, 0, nullptr};
}

void RouteDatabase::freeAll() {
  for (uint64_t i = 0; i < size_; ++i) freeEntry(entries_[i]);
  Allocator<RouteInDB>::deallocate(entries_);
  entries_ = nullptr;
  size_ = capacity_ = 0;
}

// A plain copy would leave pointers into the old entry, so they are rebased: siblings at
// from.inEntry + 2 become to.inEntry + 2. A separate block just changes hands, and the source must
// not be freed afterwards.
void RouteDatabase::moveEntry(RouteInDB& to, const RouteInDB& from) {
  to = from;
  if (from.segments.data == from.inEntry) to.segments.data = to.inEntry;
  if (from.siblings.data != nullptr && from.siblings.data >= from.inEntry &&
      from.siblings.data < from.inEntry + kSegmentsInEntry) {
    to.siblings.data = to.inEntry + (from.siblings.data - from.inEntry);
  }
}

bool RouteDatabase::grow(uint64_t needed, nVQKORAS100::tStatus& status) {
  if (needed <= capacity_) return true;
  // Grows by half with a minimum of 8, so single additions give 8, 12, 18.
  uint64_t capacity = capacity_ + capacity_ / 2;
  if (capacity < 8) capacity = 8;
  if (capacity < needed) capacity = needed;
  RouteInDB* fresh = Allocator<RouteInDB>::allocate(capacity, status);
  if (fresh == nullptr) return false;
  for (uint64_t i = 0; i < size_; ++i) moveEntry(fresh[i], entries_[i]);
  Allocator<RouteInDB>::deallocate(entries_);
  entries_ = fresh;
  capacity_ = capacity;
  return true;
}

bool RouteDatabase::idInUse(uint32_t id) const {
  for (uint64_t i = 0; i < size_; ++i) {
    if (entries_[i].id == id) return true;
  }
  return false;
}

PathSegment* RouteDatabase::allocateBlock(uint64_t total, nVQKORAS100::tStatus& status) {
  return Allocator<PathSegment>::allocate(total, status);
}

// A candidate of 0 means the ids ran through all 32 bits, so older routes may still hold low ones.
// With 1 and 2 in use, 0 becomes 1 and the scan returns 3.
uint32_t RouteDatabase::idAfterWrap(uint32_t candidate) {
  if (candidate == 0) {
    wrapped_ = 1;
    candidate = 1;
  }
  // The scan runs before the new entry counts, so 0 is never handed out.
  if (wrapped_ != 0) {
    while (idInUse(candidate)) ++candidate;
  }
  return candidate;
}

RouteInDB* RouteDatabase::find(uint32_t id) {
  for (uint64_t i = 0; i < size_; ++i) {
    if (entries_[i].id == id) return &entries_[i];
  }
  return nullptr;
}

void RouteDatabase::remove(RouteInDB* entry) {
  // Must come before the shift, which overwrites this entry and would lose its block.
  freeEntry(*entry);
  const uint64_t index = static_cast<uint64_t>(entry - entries_);
  for (uint64_t i = index + 1; i < size_; ++i) moveEntry(entries_[i - 1], entries_[i]);
  --size_;
}

}  // namespace vqbrig
