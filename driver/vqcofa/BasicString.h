// The container library's growable string: always terminated, grows by at
// least half of its capacity, with a floor of 127 characters.
#pragma once
#include <stdint.h>

#include "vqcofa/CharTraits.h"
#include "vqcofa/kora/Allocator.h"

namespace vqcofa {

// Keeps one heap buffer with room for the capacity plus a terminator, so c_str() can hand it out
// as it is. Appending goes through reserve(), which either installs a larger buffer or leaves the
// old one in place and reports through the status. A string that has not grown yet has no buffer:
// its pointer is null, and c_str() points at a shared zero word instead. Copying is deleted, as
// two owners of one buffer would both free it.
template <typename CharT, typename Traits = CharTraits<CharT>,
          typename Alloc = kora::Allocator<CharT> >
class BasicString {
 public:
  enum : uint64_t { kMinimumCapacity = 127 };

  BasicString() = default;
  ~BasicString() { Alloc::deallocate(data_); }
  BasicString(const BasicString&) = delete;
  BasicString& operator=(const BasicString&) = delete;

  const CharT* c_str() const { return data_ != nullptr ? data_ : emptyText(); }
  const CharT* data() const { return c_str(); }
  uint64_t length() const { return length_; }
  uint64_t size() const { return length_; }
  uint64_t capacity() const { return capacity_; }
  bool empty() const { return length_ == 0; }
  // Unchecked, and unlike c_str() without a fallback for a string that has no buffer.
  const CharT& operator[](uint64_t i) const { return data_[i]; }
  CharT& operator[](uint64_t i) { return data_[i]; }

  void reserve(uint64_t n, nVQKORAS100::tStatus& status) {
    // Capacity 0 means no buffer, so even reserve(0) goes on to allocate one.
    if (capacity_ >= n && capacity_ != 0) return;
    uint64_t newCapacity = n > kMinimumCapacity ? n : kMinimumCapacity;
    const uint64_t half = capacity_ / 2;
    // Growing from 127 to fit 128 gives 127 + 63 = 190. The first test skips this step when the
    // sum would wrap.
    if (capacity_ <= UINT64_MAX - half && capacity_ + half > newCapacity) {
      newCapacity = capacity_ + half;
    }
    // The terminator needs one more slot.
    if (newCapacity >= Alloc::max_size()) {
      kora::reportTooLarge(status);
      return;
    }
    if (status.isFatal()) return;
    CharT* fresh = Alloc::allocate(newCapacity + 1, status);
    if (fresh == nullptr) return;
    if (data_ != nullptr) {
      // The extra character is the old terminator.
      Traits::copy(fresh, data_, length_ + 1);
    } else {
      fresh[0] = CharT();
    }
    Alloc::deallocate(data_);
    data_ = fresh;
    capacity_ = newCapacity;
  }

  void append(const CharT* first, const CharT* last, nVQKORAS100::tStatus& status) {
    if (status.isFatal() || first == nullptr || last < first) return;
    const uint64_t count = static_cast<uint64_t>(last - first);
    if (count > UINT64_MAX - length_) {
      kora::reportTooLarge(status);
      return;
    }
    const uint64_t newLength = length_ + count;
    // A source inside our own buffer moves with it when the buffer grows.
    const bool inside = data_ != nullptr && first >= data_ && first <= data_ + length_;
    const uint64_t offset = inside ? static_cast<uint64_t>(first - data_) : 0;
    reserve(newLength, status);
    // A failed reserve() leaves the old buffer, so the text stays unchanged.
    if (status.isFatal() || newLength > capacity_) return;
    if (inside) first = data_ + offset;
    Traits::copy(data_ + length_, first, count);
    length_ = newLength;
    data_[length_] = CharT();
  }

  void append(const CharT* text, nVQKORAS100::tStatus& status) {
    if (text == nullptr) return;
    append(text, text + Traits::length(text), status);
  }

  // Removes up to count characters at position; a position past the end
  // removes nothing.
  void erase(uint64_t position, uint64_t count) {
    if (position >= length_) return;
    const uint64_t available = length_ - position;
    if (count > available) count = available;
    // The + 1 takes the terminator along: erasing 2 characters at position 1 of "abcde" moves 3,
    // namely 'd', 'e' and the terminator.
    Traits::move(data_ + position, data_ + position + count, available - count + 1);
    length_ -= count;
  }

  void clear() {
    length_ = 0;
    if (data_ != nullptr) data_[0] = CharT();
  }

 private:
  static const CharT* emptyText() {
    static_assert(sizeof(CharT) <= sizeof(uint64_t));
    return reinterpret_cast<const CharT*>(&::vqcofa::kEmptyText);
  }

  CharT* data_ = nullptr;
  uint64_t capacity_ = 0;
  uint64_t length_ = 0;
};

typedef BasicString<char, CharTraits<char>, kora::Allocator<char> > String;

}  // namespace vqcofa
