// The routes sessions have calculated, in order of addition, with the ids
// they were given.
#pragma once
#include <stdint.h>

#include "vqbrig/topography/RoutingState.h"
#include "vqkora/status/tStatus.h"

namespace vqbrig {

struct SegmentArray {
  uint64_t capacity;
  uint64_t size;
  vqdolm::PathSegment* data;
};

// Segments and siblings of a short route are kept in the entry itself, so
// that most routes cost no allocation of their own.
constexpr uint32_t kSegmentsInEntry = 3;

struct RouteInDB {
  SegmentArray segments;   // start to end
  SegmentArray siblings;
  TerminalState* start;
  uint32_t id;
  uint32_t cost;
  uint64_t owner;
  uint32_t state;
  uint8_t inverted;
  vqdolm::PathSegment inEntry[kSegmentsInEntry];   // segments, then siblings

  TerminalState* end() const {
    return segments.size == 0 ? start : segments.data[segments.size - 1].terminal;
  }
};

class RouteDatabase {
 public:
  RouteDatabase() : capacity_(0), size_(0), entries_(nullptr), nextId_(1), wrapped_(0) {}
  ~RouteDatabase();
  RouteDatabase(const RouteDatabase&) = delete;
  RouteDatabase& operator=(const RouteDatabase&) = delete;

  // A copy of the route with a fresh id; 0 (and nothing added) on failure.
  uint32_t add(const Route& route, nVQKORAS100::tStatus& status);
  RouteInDB* find(uint32_t id);
  // Removes the entry, keeping the order of the others.
  void remove(RouteInDB* entry);
  void freeAll();

  uint64_t size() const { return size_; }
  RouteInDB& at(uint64_t i) { return entries_[i]; }
  // For tests of the id counter's wrap.
  void setNextIdForTest(uint32_t next) { nextId_ = next; }

 private:
  bool grow(uint64_t needed, nVQKORAS100::tStatus& status);
  // Copies an entry to another place, its in-entry segments with it.
  static void moveEntry(RouteInDB& to, const RouteInDB& from);
  static vqdolm::PathSegment* allocateBlock(uint64_t total, nVQKORAS100::tStatus& status);
  // The id for a candidate once the counter has run through (or at 0).
  uint32_t idAfterWrap(uint32_t candidate);
  static void freeEntry(RouteInDB& entry);
  bool idInUse(uint32_t id) const;

  uint64_t capacity_;
  uint64_t size_;
  RouteInDB* entries_;
  uint32_t nextId_;
  uint8_t wrapped_;
};

// Inline: a calculation adds one entry per route.
inline uint32_t RouteDatabase::add(const Route& route, nVQKORAS100::tStatus& status) {
  if (status.isFatal() || (size_ == capacity_ && !grow(size_ + 1, status))) return 0;
  RouteInDB& entry = entries_[size_];
  // One block per route, segments then siblings; a short route's is in the
  // entry itself.
  const uint32_t segments = route.segmentCount;
  const uint32_t siblings = route.siblingCount;
  const uint64_t total = static_cast<uint64_t>(segments) + siblings;
  vqdolm::PathSegment* block = entry.inEntry;
  if (total > kSegmentsInEntry) {
    block = allocateBlock(total, status);
    if (block == nullptr) return 0;
  }
  const vqdolm::PathSegment* from = route.segments;
  for (uint32_t i = 0; i < segments; ++i) block[i] = from[i];
  entry.segments = SegmentArray{segments, segments, segments != 0 ? block : nullptr};
  if (siblings == 0) {
    entry.siblings = SegmentArray{0, 0, nullptr};
  } else {
    for (uint32_t i = 0; i < siblings; ++i) block[segments + i] = route.siblings[i];
    entry.siblings = SegmentArray{siblings, siblings, block + segments};
  }
  entry.start = route.start;
  entry.cost = route.cost;
  entry.owner = route.owner;
  entry.state = route.state;
  entry.inverted = route.parity;
  uint32_t candidate = nextId_;
  if (candidate == 0 || wrapped_ != 0) candidate = idAfterWrap(candidate);
  entry.id = candidate;
  nextId_ = candidate + 1;
  ++size_;
  return candidate;
}

}  // namespace vqbrig
