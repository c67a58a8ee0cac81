// A growable array of handler pointers {capacity, count, array}. Growing
// builds the larger array first, so the caller can swap it in under a
// spin lock and free the old one after.
#pragma once
#include <stdint.h>

#include "vqkora/cppNewDelete/newDelete.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nBoard {
namespace nInterruptManager {

template <typename T>
class tHandlerVector {
 public:
  static constexpr uint64_t kInitialCapacity = 32;
  static constexpr uint64_t kGrowth = 4;

  tHandlerVector() : capacity_(0), count_(0), array_(nullptr) {}
  ~tHandlerVector() { delete[] array_; }
  tHandlerVector(const tHandlerVector&) = delete;
  tHandlerVector& operator=(const tHandlerVector&) = delete;

  void reserve(uint64_t capacity, nVQKORAS100::tStatus& status) {
    T** array = new (VQ_NEW_ARGS(status)) T*[capacity];
    if (array == nullptr) return;
    delete[] array_;
    array_ = array;
    capacity_ = capacity;
    count_ = 0;
  }
  bool isFull() const { return count_ >= capacity_; }
  // A copy with room for kGrowth more (null and -52000 when it cannot be
  // made); swapIn installs it and returns the old array.
  T** grown(nVQKORAS100::tStatus& status) const {
    T** array = new (VQ_NEW_ARGS(status)) T*[capacity_ + kGrowth];
    if (array == nullptr) return nullptr;
    for (uint64_t i = 0; i < count_; ++i) array[i] = array_[i];
    return array;
  }
  T** swapIn(T** array) {
    T** old = array_;
    array_ = array;
    capacity_ += kGrowth;
    return old;
  }
  void append(T* item) { array_[count_++] = item; }
  // The last entry moves into the hole.
  void removeAt(uint64_t index) {
    array_[index] = array_[count_ - 1];
    --count_;
  }
  // The index of the item, or count() when it is not there.
  uint64_t find(const T* item) const {
    uint64_t i = 0;
    while (i < count_ && array_[i] != item) ++i;
    return i;
  }
  T* takeLast() { return array_[--count_]; }
  uint64_t count() const { return count_; }
  uint64_t capacity() const { return capacity_; }
  T* at(uint64_t index) const { return array_[index]; }

 private:
  uint64_t capacity_;
  uint64_t count_;
  T** array_;
};

}  // namespace nInterruptManager
}  // namespace nBoard
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
