#include "vqbrig/routing-resources/RouteDatabase.h"

#include "vqcofa/kora/Allocator.h"
#include "vqkora/status/statusCodes.h"

namespace vqbrig {

using vqcofa::kora::Allocator;
using vqdolm::PathSegment;

RouteDatabase::~RouteDatabase() { freeAll(); }

void RouteDatabase::freeEntry(RouteInDB& entry) {
  // Siblings follow the segments in the entry's one block.
  Allocator<PathSegment>::deallocate(entry.segments.data != nullptr ? entry.segments.data
                                                                    : entry.siblings.data);
  entry.segments = SegmentArray{0, 0, nullptr};
  entry.siblings = SegmentArray{0, 0, nullptr};
}

void RouteDatabase::freeAll() {
  for (uint64_t i = 0; i < size_; ++i) freeEntry(entries_[i]);
  Allocator<RouteInDB>::deallocate(entries_);
  entries_ = nullptr;
  size_ = capacity_ = 0;
}

bool RouteDatabase::grow(nVQKORAS100::tStatus& status) {
  if (size_ < capacity_) return true;
  uint64_t capacity = capacity_ + capacity_ / 2;
  if (capacity < 8) capacity = 8;
  RouteInDB* fresh = Allocator<RouteInDB>::allocate(capacity, status);
  if (fresh == nullptr) return false;
  for (uint64_t i = 0; i < size_; ++i) fresh[i] = entries_[i];
  Allocator<RouteInDB>::deallocate(entries_);
  entries_ = fresh;
  capacity_ = capacity;
  return true;
}

bool RouteDatabase::copySegments(RouteInDB& to, const Route& from,
                                 nVQKORAS100::tStatus& status) {
  // One block per route: segments, then siblings.
  const uint64_t total = static_cast<uint64_t>(from.segmentCount) + from.siblingCount;
  if (total == 0) return true;
  PathSegment* block = Allocator<PathSegment>::allocate(total, status);
  if (block == nullptr) return false;
  for (uint32_t i = 0; i < from.segmentCount; ++i) block[i] = from.segments[i];
  for (uint32_t i = 0; i < from.siblingCount; ++i) block[from.segmentCount + i] = from.siblings[i];
  if (from.segmentCount != 0) to.segments = SegmentArray{from.segmentCount, from.segmentCount, block};
  if (from.siblingCount != 0) {
    to.siblings = SegmentArray{from.siblingCount, from.siblingCount, block + from.segmentCount};
  }
  return true;
}

bool RouteDatabase::idInUse(uint32_t id) const {
  for (uint64_t i = 0; i < size_; ++i) {
    if (entries_[i].id == id) return true;
  }
  return false;
}

uint32_t RouteDatabase::add(const Route& route, nVQKORAS100::tStatus& status) {
  if (status.isFatal() || !grow(status)) return 0;
  RouteInDB& entry = entries_[size_++];
  entry = RouteInDB{};
  if (!copySegments(entry, route, status)) {
    --size_;
    return 0;
  }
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
    // The new entry still holds 0, so 0 is never handed out.
    while (idInUse(candidate)) ++candidate;
  }
  entry.id = candidate;
  nextId_ = candidate + 1;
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
  for (uint64_t i = index + 1; i < size_; ++i) entries_[i - 1] = entries_[i];
  --size_;
}

}  // namespace vqbrig
