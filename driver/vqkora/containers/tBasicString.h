// The platform's growable string: grows exactly, over the allocator without
// status; a failed growth sets an error flag that the next status-taking
// operation reports as -52000.
#pragma once
#include <stdint.h>

#include "vqcofa/CharTraits.h"
#include "vqcofa/kora/Allocator.h"
#include "vqkora/cppNewDelete/newDelete.h"
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

template <typename T>
class tAllocator {
 public:
  // Null on failure or when the size cannot be represented.
  static T* allocate(uint64_t count) {
    // Dividing avoids a wrapped product: 2^62 elements of 4 bytes would multiply to 0 and yield a
    // tiny buffer.
    if (count > UINT64_MAX / sizeof(T)) return nullptr;
    return static_cast<T*>(allocateWithoutStatus(count * sizeof(T)));
  }
  static void deallocate(T* address) { freeAllocation(address); }
};

template <typename CharT, typename Alloc = tAllocator<CharT> >
class tBasicString {
 public:
  tBasicString() = default;
  ~tBasicString() { Alloc::deallocate(data_); }
  // The string owns its buffer, and a copied pointer would be freed twice.
  tBasicString(const tBasicString&) = delete;
  tBasicString& operator=(const tBasicString&) = delete;

  // Never null; the pointer holds only until the next call that replaces the buffer.
  const CharT* c_str() const { return data_ != nullptr ? data_ : emptyText(); }
  uint64_t length() const { return length_; }
  uint64_t capacity() const { return capacity_; }
  bool hasError() const { return error_ != 0; }

  void reserve(uint64_t n) {
    // The largest value would make n + 1 wrap to 0.
    if (n > UINT64_MAX - 1) {
      error_ = 1;
      return;
    }
    if (n <= capacity_) return;
    CharT* fresh = Alloc::allocate(n + 1);
    if (fresh == nullptr) {
      error_ = 1;
      return;
    }
    // Copies the terminator too. With no buffer yet, the length is 0 and c_str() supplies the
    // shared empty text. On the failure path above, the old buffer stays in place.
    Traits::copy(fresh, c_str(), length_ + 1);
    Alloc::deallocate(data_);
    data_ = fresh;
    capacity_ = n;
  }

  void assign(const CharT* text, nVQKORAS100::tStatus& status) {
    if (status.isFatal()) return;
    const uint64_t n = text != nullptr ? Traits::length(text) : 0;
    if (n == 0) {
      length_ = 0;
      if (data_ != nullptr) data_[0] = CharT();
    } else if (n <= capacity_) {
      // The text may lie inside this very buffer, so the copy must allow overlap.
      Traits::move(data_, text, n);
      length_ = n;
      data_[n] = CharT();
    } else {
      CharT* fresh = Alloc::allocate(n + 1);
      if (fresh == nullptr) {
        error_ = 1;
      } else {
        // The old buffer is freed only after the copy, since text may point into it.
        Traits::copy(fresh, text, n);
        fresh[n] = CharT();
        Alloc::deallocate(data_);
        data_ = fresh;
        capacity_ = n;
        length_ = n;
      }
    }
    // No member clears the flag, so an earlier failed reserve is reported here even if this
    // assignment worked.
    if (error_ != 0) VQ_SET_CODE(status, kStatusOutOfMemory);
  }

  void append(const CharT* text, nVQKORAS100::tStatus& status) {
    if (status.isFatal()) return;
    const uint64_t n = text != nullptr ? Traits::length(text) : 0;
    // Leaves room for the terminator, so neither length_ + n nor the + 1 in reserve can wrap.
    if (n > UINT64_MAX - 1 - length_) error_ = 1;
    if (error_ == 0) {
      // A source inside our own buffer moves with it.
      const bool inside = data_ != nullptr && text >= data_ && text <= data_ + length_;
      const uint64_t offset = inside ? static_cast<uint64_t>(text - data_) : 0;
      reserve(length_ + n);
      if (error_ == 0) {
        if (inside) text = data_ + offset;
        if (n != 0) Traits::copy(data_ + length_, text, n);
        length_ += n;
        // Appending nothing to a string without a buffer allocates nothing, so data_ can still be
        // null.
        if (data_ != nullptr) data_[length_] = CharT();
      }
    }
    if (error_ != 0) VQ_SET_CODE(status, kStatusOutOfMemory);
  }

 private:
  typedef ::vqcofa::CharTraits<CharT> Traits;

  static const CharT* emptyText() {
    static_assert(sizeof(CharT) <= sizeof(uint64_t));
    return reinterpret_cast<const CharT*>(&::vqcofa::kEmptyText);
  }
  CharT* data_ = nullptr;
  // Counts characters without the terminator; the buffer holds one more.
  uint64_t capacity_ = 0;
  uint64_t length_ = 0;
  uint8_t error_ = 0;
};

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
