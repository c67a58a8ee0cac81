// Fixed-capacity array; overflowing it is a fatal assertion.
#pragma once
#include <stdint.h>

#include "vqkora/trace/assertion.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

template <typename T, uint64_t kMaxSize>
class tArray {
 public:
  uint64_t size() const { return _size; }
  static constexpr uint64_t capacity() { return kMaxSize; }
  T* data() { return _elements; }
  const T* data() const { return _elements; }
  T& operator[](uint64_t i) { return _elements[i]; }
  const T& operator[](uint64_t i) const { return _elements[i]; }
  void clear() { _size = 0; }

  // Opens n slots at position: zero-fills n slots at the end and moves the
  // elements from position up by n. The caller stores the new elements and
  // raises the size.
  void _insert(uint64_t position, uint64_t n) {
    VQ_PLATFORM_ASSERT(n <= kMaxSize && _size <= kMaxSize - n, "ASSERT(_size+n <= kMaxSize)");
    VQ_PLATFORM_ASSERT(position <= _size, "ASSERT(position <= _size)");
    for (uint64_t i = _size; i < _size + n; ++i) _elements[i] = T();
    for (uint64_t i = _size; i-- > position;) _elements[i + n] = _elements[i];
  }

  void insert(uint64_t position, const T& value) {
    const T copy = value;
    _insert(position, 1);
    _elements[position] = copy;
    ++_size;
  }

  void push_back(const T& value) { insert(_size, value); }
  void setSize(uint64_t size) { _size = size <= kMaxSize ? size : kMaxSize; }

 private:
  T _elements[kMaxSize] = {};
  uint64_t _size = 0;
};

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
