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

struct RouteInDB {
  SegmentArray segments;   // start to end
  SegmentArray siblings;
  TerminalState* start;
  uint32_t id;
  uint32_t cost;
  uint64_t owner;
  uint32_t state;
  uint8_t inverted;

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
  bool grow(nVQKORAS100::tStatus& status);
  static bool copySegments(SegmentArray& to, const vqdolm::PathSegment* from, uint32_t count,
                           nVQKORAS100::tStatus& status);
  static void freeEntry(RouteInDB& entry);
  bool idInUse(uint32_t id) const;

  uint64_t capacity_;
  uint64_t size_;
  RouteInDB* entries_;
  uint32_t nextId_;
  uint8_t wrapped_;
};

}  // namespace vqbrig
