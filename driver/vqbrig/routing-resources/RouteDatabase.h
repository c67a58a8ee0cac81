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
  // Room for `count` more entries, so that as many adds grow the array at
  // most once (-52000 on failure).
  bool reserve(uint64_t count, nVQKORAS100::tStatus& status);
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
  static void freeEntry(RouteInDB& entry);
  bool idInUse(uint32_t id) const;

  uint64_t capacity_;
  uint64_t size_;
  RouteInDB* entries_;
  uint32_t nextId_;
  uint8_t wrapped_;
};

}  // namespace vqbrig
