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

bool RouteDatabase::reserve(uint64_t count, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return false;
  if (count > UINT64_MAX - size_) {
    VQ_SET_CODE(status, vqzorvikkbd::nVQKORA000::kStatusOutOfMemory);
    return false;
  }
  return grow(size_ + count, status);
}

uint32_t RouteDatabase::add(const Route& route, nVQKORAS100::tStatus& status) {
  if (status.isFatal() || (size_ == capacity_ && !grow(size_ + 1, status))) return 0;
  RouteInDB& entry = entries_[size_];
  // One block per route, segments then siblings; a short route's is in the
  // entry itself.
  const uint32_t segments = route.segmentCount;
  const uint32_t siblings = route.siblingCount;
  const uint64_t total = static_cast<uint64_t>(segments) + siblings;
  PathSegment* block = entry.inEntry;
  if (total > kSegmentsInEntry) {
    block = Allocator<PathSegment>::allocate(total, status);
    if (block == nullptr) return 0;
  }
  for (uint32_t i = 0; i < segments; ++i) block[i] = route.segments[i];
  for (uint32_t i = 0; i < siblings; ++i) block[segments + i] = route.siblings[i];
  entry.segments = segments != 0 ? SegmentArray{segments, segments, block} : SegmentArray{0, 0, nullptr};
  entry.siblings = siblings != 0 ? SegmentArray{siblings, siblings, block + segments}
                                 : SegmentArray{0, 0, nullptr};
  entry.start = route.start;
  entry.cost = route.cost;
  entry.owner = route.owner;
  entry.state = route.state;
  entry.inverted = route.parity;
  uint32_t candidate = nextId_;
  if (candidate == 0) {
    wrapped_ = 1;
    candidate = 1;
  }
  if (wrapped_ != 0) {
    // The scan runs before the entry counts, so 0 is never handed out.
    while (idInUse(candidate)) ++candidate;
  }
  entry.id = candidate;
  nextId_ = candidate + 1;
  ++size_;
  return candidate;
}

RouteInDB* RouteDatabase::find(uint32_t id) {
  for (uint64_t i = 0; i < size_; ++i) {
    if (entries_[i].id == id) return &entries_[i];
  }
  return nullptr;
}

void RouteDatabase::remove(RouteInDB* entry) {
  freeEntry(*entry);
  const uint64_t index = static_cast<uint64_t>(entry - entries_);
  for (uint64_t i = index + 1; i < size_; ++i) moveEntry(entries_[i - 1], entries_[i]);
  --size_;
}

}  // namespace vqbrig
