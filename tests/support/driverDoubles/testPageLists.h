// Page lists as a FIFO's user hands them over: one over a simulated DMA
// buffer (contiguous or scattered pages, segments cut to a chosen length)
// and a fake that reports whatever segments a test gives it.
#pragma once
#include <cstdint>
#include <vector>

#include "vqteshddk/function/fifo/iPageList.h"

namespace vqtest {

using vqzorvikkbd::nVQTESHDDK_4_0::nFunction::nFifo::iPageList;

struct TestSegment {
  uint64_t address;
  uint64_t length;
  bool operator==(const TestSegment&) const = default;
};

class BufferPageList : public iPageList {
 public:
  // `bytes` (a multiple of the page size) of simulated memory; pages
  // scattered or physically contiguous; segments no longer than
  // `segmentLimit` (0: as long as the memory is contiguous).
  BufferPageList(uint64_t bytes, bool scattered, uint64_t segmentLimit = 0);
  ~BufferPageList() override;
  BufferPageList(const BufferPageList&) = delete;
  BufferPageList& operator=(const BufferPageList&) = delete;

  uint64_t getSize() override { return size_; }
  uint64_t getSegment(uint64_t offset, uint64_t& length) override;

  uint8_t* memory() const { return memory_; }
  // The segments a walk from offset 0 gets, each cut at `limit` too.
  std::vector<TestSegment> segments(uint64_t limit = ~0ull);
  // Frees the memory early (a channel still using it is then reported).
  void release();

 private:
  void* handle_;
  uint8_t* memory_;
  uint64_t size_;
  uint64_t segmentLimit_;
};

class FakePageList : public iPageList {
 public:
  explicit FakePageList(std::vector<TestSegment> segments) : segments_(std::move(segments)) {}
  uint64_t getSize() override;
  uint64_t getSegment(uint64_t offset, uint64_t& length) override;

 private:
  std::vector<TestSegment> segments_;
};

}  // namespace vqtest
