// What the calibration-storage tests share: records built the test's own
// way (zlib's CRC-32), user buffers in simulated user memory, and a check
// that the driver freed everything it allocated.
#pragma once
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "host/faults.h"
#include "host/memory.h"
#include "host/userMemory.h"
#include "vqkora/memory/tUserBuffer.h"
#include "vqkora/status/tStatus.h"

namespace vqtest {

using Bytes = std::vector<uint8_t>;
using tStatus = nVQKORAS100::tStatus;

inline uint32_t zlibCrc(const uint8_t* data, size_t length) {
  return static_cast<uint32_t>(crc32(0L, data, static_cast<uInt>(length)));
}

inline void putLe32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void putLe64(Bytes& b, uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline uint32_t getLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t getLe64(const uint8_t* p) { return getLe32(p) | uint64_t(getLe32(p + 4)) << 32; }

// tag, length, data, CRC-32 of the first length + 8 bytes.
inline Bytes makeRecord(uint32_t tag, const Bytes& data) {
  Bytes r;
  putLe32(r, tag);
  putLe32(r, static_cast<uint32_t>(data.size()));
  r.insert(r.end(), data.begin(), data.end());
  putLe32(r, zlibCrc(r.data(), r.size()));
  return r;
}

inline Bytes pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return b;
}

// A buffer in simulated user memory, as a request would describe it.
class UserBytes {
 public:
  explicit UserBytes(const Bytes& content)
      : size_(content.size()), address_(host::userAlloc(size_ == 0 ? 1 : size_)) {
    if (size_ != 0) host::userWrite(address_, content.data(), size_);
  }
  explicit UserBytes(size_t size) : UserBytes(Bytes(size, 0)) {}
  ~UserBytes() { host::userFree(address_); }
  UserBytes(const UserBytes&) = delete;
  UserBytes& operator=(const UserBytes&) = delete;

  vqzorvikkbd::nVQKORA000::tUserBuffer buffer() {
    tStatus s;
    return vqzorvikkbd::nVQKORA000::tUserBuffer(nullptr, address_, size_, s);
  }
  Bytes content() const { return size_ == 0 ? Bytes() : host::userRead(address_, size_); }
  uint64_t address() const { return address_; }

 private:
  size_t size_;
  uint64_t address_;
};

// Fails the test when the driver's allocations since construction are not
// all freed again.
class NoLeaks {
 public:
  NoLeaks() : before_(host::liveKernelBlocks()) {}
  ~NoLeaks() { EXPECT_EQ(host::liveKernelBlocks(), before_) << "driver allocations leaked"; }

 private:
  uint64_t before_;
};

}  // namespace vqtest
