// The container library's growable array of plain elements. Growth takes
// the largest of 1.5 times the capacity, 8 and the needed size.
#pragma once
#include <stdint.h>

#include <type_traits>

#include "vqcofa/kora/Allocator.h"
#include "vqkora/status/statusCodes.h"

namespace vqcofa {

template <typename T, typename Alloc = kora::Allocator<T> >
class Vector {
  static_assert(std::is_trivially_copyable<T>::value, "Vector holds plain elements");

 public:
  typedef T* iterator;
  typedef const T* const_iterator;
  enum : uint64_t { kMinimumCapacity = 8 };

  Vector() = default;
  ~Vector() { Alloc::deallocate(data_); }
  Vector(const Vector&) = delete;
  Vector& operator=(const Vector&) = delete;

  uint64_t size() const { return size_; }
  uint64_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& operator[](uint64_t i) { return data_[i]; }
  const T& operator[](uint64_t i) const { return data_[i]; }

  // Size 0; the storage stays.
  void clear() { size_ = 0; }
  // Drops the last element, if any; the storage stays.
  void pop_back() {
    if (size_ != 0) --size_;
  }

  // Inserts [first, last) before position (begin() to end()); a position
  // outside the elements or a reversed range gives -52005.
  void insert_(T* position, const T* first, const T* last, nVQKORAS100::tStatus& status) {
    if (status.isFatal()) return;
    if (position < data_ || position > data_ + size_ || last < first ||
        (first == nullptr && last != nullptr)) {
      VQ_SET_CODE(status, vqzorvikkbd::nVQKORA000::kStatusInvalidArgument);
      return;
    }
    const uint64_t count = static_cast<uint64_t>(last - first);
    if (count == 0) return;
    const uint64_t index = static_cast<uint64_t>(position - data_);
    if (count > UINT64_MAX - size_) {
      kora::reportTooLarge(status);
      return;
    }
    const uint64_t newSize = size_ + count;
    if (newSize > capacity_) {
      uint64_t newCapacity = capacity_ + capacity_ / 2;
      if (newCapacity < capacity_) newCapacity = UINT64_MAX;
      if (newCapacity < kMinimumCapacity) newCapacity = kMinimumCapacity;
      if (newCapacity < newSize) newCapacity = newSize;
      if (newCapacity > Alloc::max_size()) {
        kora::reportTooLarge(status);
        return;
      }
      T* fresh = Alloc::allocate(newCapacity, status);
      if (fresh == nullptr) return;
      copyElements(fresh, data_, index);
      copyElements(fresh + index, first, count);
      copyElements(fresh + index + count, data_ + index, size_ - index);
      Alloc::deallocate(data_);
      data_ = fresh;
      capacity_ = newCapacity;
    } else {
      const bool inside = first >= data_ && first < data_ + size_;
      const uint64_t from = inside ? static_cast<uint64_t>(first - data_) : 0;
      moveElements(data_ + index + count, data_ + index, size_ - index);
      if (!inside) {
        copyElements(data_ + index, first, count);
      } else {
        // Our own elements at or after the gap moved up with the tail.
        for (uint64_t i = 0; i < count; ++i) {
          const uint64_t source = from + i < index ? from + i : from + i + count;
          copyElements(data_ + index + i, data_ + source, 1);
        }
      }
    }
    size_ = newSize;
  }

  // Storage for exactly `count` elements when the capacity is below it; the
  // elements are kept.
  void reserve(uint64_t count, nVQKORAS100::tStatus& status) {
    if (status.isFatal() || count <= capacity_) return;
    if (count > Alloc::max_size()) {
      kora::reportTooLarge(status);
      return;
    }
    T* fresh = Alloc::allocate(count, status);
    if (fresh == nullptr) return;
    copyElements(fresh, data_, size_);
    Alloc::deallocate(data_);
    data_ = fresh;
    capacity_ = count;
  }
  void push_back(const T& value, nVQKORAS100::tStatus& status) {
    if (status.isFatal()) return;
    // The value may be one of our own elements.
    const T copy = value;
    insert_(end(), &copy, &copy + 1, status);
  }

 private:
  static void copyElements(T* destination, const T* source, uint64_t count) {
    // An empty vector has no storage: nothing to copy from it.
    if (count != 0 && source != nullptr) __builtin_memcpy(destination, source, count * sizeof(T));
  }
  static void moveElements(T* destination, const T* source, uint64_t count) {
    if (count != 0 && source != nullptr) __builtin_memmove(destination, source, count * sizeof(T));
  }

  uint64_t capacity_ = 0;
  uint64_t size_ = 0;
  T* data_ = nullptr;
};

extern template class Vector<unsigned int, kora::Allocator<unsigned int> >;

}  // namespace vqcofa
