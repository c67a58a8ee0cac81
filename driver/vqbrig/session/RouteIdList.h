// The ids of the routes one session owns, in order of creation. Room is
// made before a route is handed over, so adopting it cannot fail.
#pragma once
#include <stdint.h>

#include "vqkora/status/tStatus.h"

namespace vqbrig {

class RouteIdList {
 public:
  RouteIdList() : capacity_(0), size_(0), ids_(nullptr) {}
  ~RouteIdList();
  RouteIdList(const RouteIdList&) = delete;
  RouteIdList& operator=(const RouteIdList&) = delete;

  // Room for `more` ids beyond the current ones (-52000 when it cannot be made).
  bool makeRoom(uint64_t more, nVQKORAS100::tStatus& status);
  // Appends within the room made before.
  void append(uint32_t id) { ids_[size_++] = id; }
  bool contains(uint32_t id) const;
  // Removes the id, keeping the order; false when it is not held.
  bool remove(uint32_t id);
  uint64_t size() const { return size_; }
  uint32_t at(uint64_t i) const { return ids_[i]; }
  void removeLast() { --size_; }

 private:
  uint64_t capacity_;
  uint64_t size_;
  uint32_t* ids_;
};

}  // namespace vqbrig
