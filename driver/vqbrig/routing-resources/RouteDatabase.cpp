#include "vqbrig/routing-resources/RouteDatabase.h"

#include "vqcofa/kora/Allocator.h"
#include "vqkora/status/statusCodes.h"

namespace vqbrig {

using vqcofa::kora::Allocator;
using vqdolm::PathSegment;

RouteDatabase::~RouteDatabase() { freeAll(); }

void RouteDatabase::freeEntry(RouteInDB& entry) {
  Allocator<PathSegment>::deallocate(entry.segments.data);
  Allocator<PathSegment>::deallocate(entry.siblings.data);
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

bool RouteDatabase::copySegments(SegmentArray& to, const PathSegment* from, uint32_t count,
                                 nVQKORAS100::tStatus& status) {
  if (count == 0) return true;
  to.data = Allocator<PathSegment>::allocate(count, status);
  if (to.data == nullptr) return false;
  to.capacity = count;
  for (uint32_t i = 0; i < count; ++i) to.data[i] = from[i];
  to.size = count;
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
  if (!copySegments(entry.segments, route.segments, route.segmentCount, status) ||
      !copySegments(entry.siblings, route.siblings, route.siblingCount, status)) {
    freeEntry(entry);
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
