// Kernel allocator and byte operations.
//
// Blocks from nVQKIX100_malloc carry a hidden prefix so that the allocator
// keeps its own books. The process's global operator new uses the same
// prefix size with another tag, plus a 16-byte header laid out like the
// driver's, so an object allocated on one side and deleted on the other
// (an inline destructor in a test) still lands in the right allocator.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "../core/quiet.h"
#include "host/faults.h"
#include "host/memory.h"
#include "host/threads.h"
#include "host/violations.h"
#include "vqkora/kix/nVQKIX_memory.h"

namespace {

constexpr uint64_t kPrefixSize = 32;
constexpr uint64_t kKernelTag = 0x4b4d414c4c4f4331ull;   // kernel block
constexpr uint64_t kProcessTag = 0x50524f434e455731ull;  // process operator new
constexpr uint64_t kFreedTag = 0x4652454544424c4bull;
constexpr uint64_t kDriverHeaderSize = 16;

struct Prefix {
  uint64_t tag;
  uint64_t size;
  uint64_t reserved[2];
};
static_assert(sizeof(Prefix) == kPrefixSize);

std::atomic<uint64_t> gLiveBlocks{0};
std::atomic<uint64_t> gLiveBytes{0};
std::atomic<uint64_t> gTotal{0};
std::atomic<uint64_t> gForeignFrees{0};

Prefix* prefixOf(void* userAddress) {
  return reinterpret_cast<Prefix*>(static_cast<char*>(userAddress) - kPrefixSize);
}

void* processNew(std::size_t size) {
  if (size > SIZE_MAX - kPrefixSize - kDriverHeaderSize) throw std::bad_alloc();
  auto* prefix = static_cast<Prefix*>(std::malloc(kPrefixSize + kDriverHeaderSize + size));
  if (prefix == nullptr) throw std::bad_alloc();
  prefix->tag = kProcessTag;
  prefix->size = size;
  auto* header = reinterpret_cast<uint64_t*>(prefix + 1);
  header[0] = size + kDriverHeaderSize;
  header[1] = 1;
  return header + 2;
}

void processDelete(void* address) {
  if (address == nullptr) return;
  void* header = static_cast<char*>(address) - kDriverHeaderSize;
  Prefix* prefix = prefixOf(header);
  if (prefix->tag == kKernelTag) {
    nVQKIX100_free(header);   // a driver allocation deleted by process code
    return;
  }
  if (prefix->tag != kProcessTag) {
    std::fprintf(stderr, "host: operator delete of an unknown block %p\n", address);
    std::abort();
  }
  prefix->tag = kFreedTag;
  std::free(prefix);
}

// Freed kernel blocks of up to kCachedMax bytes, kept per thread by size
// class for the next allocation of that class: route searches and
// scatter-gather links allocate and free thousands of these, and the C
// allocator's slow path for them costs more than the driver's own work.
// A cached block keeps the freed tag, so a second free is still reported.
// The sanitizers see every block freed for real.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kCacheBlocks = false;
#else
constexpr bool kCacheBlocks = true;
#endif
constexpr uint64_t kClassBytes = 64;
constexpr uint64_t kCachedMax = 4096;
constexpr uint64_t kClasses = kCachedMax / kClassBytes + 1;
// Bytes kept per class: a list of link memory frees thousands at once.
constexpr uint64_t kCachedBytesPerClass = 2u << 20;

struct BlockCache {
  Prefix* heads[kClasses];
  uint32_t counts[kClasses];
  bool closed;
};
// Constant-initialised: usable until the thread ends, even from
// destructors that run after the drainer.
thread_local BlockCache tCache{};

void drainCache() {
  for (uint64_t c = 0; c < kClasses; ++c) {
    while (Prefix* block = tCache.heads[c]) {
      tCache.heads[c] = reinterpret_cast<Prefix*>(block->reserved[0]);
      std::free(block);
    }
    tCache.counts[c] = 0;
  }
}

struct CacheDrainer {
  ~CacheDrainer() {
    drainCache();
    tCache.closed = true;
  }
};
thread_local CacheDrainer tDrainer;

uint64_t classOf(uint64_t size) { return (size + kClassBytes - 1) / kClassBytes; }

Prefix* takeCached(uint64_t size) {
  if (!kCacheBlocks || size > kCachedMax) return nullptr;
  const uint64_t c = classOf(size);
  Prefix* block = tCache.heads[c];
  if (block == nullptr) return nullptr;
  tCache.heads[c] = reinterpret_cast<Prefix*>(block->reserved[0]);
  --tCache.counts[c];
  return block;
}

// Frees the block or keeps it for its class (linked through its prefix).
void release(Prefix* block, uint64_t size) {
  if (kCacheBlocks && size <= kCachedMax && !tCache.closed) {
    const uint64_t c = classOf(size);
    if (tCache.counts[c] < kCachedBytesPerClass / ((c + 1) * kClassBytes)) {
      (void)&tDrainer;   // drains the cache when the thread ends
      block->reserved[0] = reinterpret_cast<uint64_t>(tCache.heads[c]);
      tCache.heads[c] = block;
      ++tCache.counts[c];
      return;
    }
  }
  std::free(block);
}

}  // namespace

extern "C" {

void* nVQKIX100_malloc(uint64_t size) {
  if (host::executionLevel() >= 2) host::reportViolation("allocation at interrupt level");
  // Every allocation consults the fault table: no ordering of the callers.
  if (host::detail::quietly([] { return host::shouldFail(host::fault::kMalloc); })) {
    return nullptr;
  }
  if (size > UINT64_MAX - kPrefixSize) return nullptr;
  Prefix* prefix = takeCached(size);
  if (prefix == nullptr) {
    // A block that may be cached is made as large as its class.
    const uint64_t bytes = kCacheBlocks && size <= kCachedMax ? classOf(size) * kClassBytes : size;
    prefix = static_cast<Prefix*>(std::malloc(kPrefixSize + bytes));
  }
  if (prefix == nullptr) return nullptr;
  prefix->tag = kKernelTag;
  prefix->size = size;
  gLiveBlocks.fetch_add(1, std::memory_order_relaxed);
  gLiveBytes.fetch_add(size, std::memory_order_relaxed);
  gTotal.fetch_add(1, std::memory_order_relaxed);
  return prefix + 1;
}

void nVQKIX100_free(void* address) {
  if (address == nullptr) return;
  Prefix* prefix = prefixOf(address);
  if (prefix->tag == kProcessTag) {
    // A block of the process's operator new handed to the driver's delete.
    prefix->tag = kFreedTag;
    std::free(prefix);
    return;
  }
  if (prefix->tag != kKernelTag) {
    gForeignFrees.fetch_add(1, std::memory_order_relaxed);
    host::reportViolation("nVQKIX100_free of an address the kernel allocator did not hand out");
    return;
  }
  prefix->tag = kFreedTag;
  gLiveBlocks.fetch_sub(1, std::memory_order_relaxed);
  gLiveBytes.fetch_sub(prefix->size, std::memory_order_relaxed);
  release(prefix, prefix->size);
}

void* nVQKIX180_memCpy(void* destination, const void* source, uint64_t length) {
  return length == 0 ? destination : std::memcpy(destination, source, length);
}

void* nVQKIX180_memMove(void* destination, const void* source, uint64_t length) {
  return length == 0 ? destination : std::memmove(destination, source, length);
}

void* nVQKIX240_memSet(void* destination, uint8_t value, uint64_t length) {
  return length == 0 ? destination : std::memset(destination, value, length);
}

int32_t nVQKIX250_memCmp(const void* a, const void* b, uint64_t length) {
  return length == 0 ? 0 : std::memcmp(a, b, length);
}

uint64_t nVQKIX100_getPageSize(void) { return 4096; }

}  // extern "C"

namespace host {

AllocationStats allocationStats() {
  return AllocationStats{gLiveBlocks.load(), gLiveBytes.load(), gTotal.load(),
                         gForeignFrees.load()};
}

uint64_t liveKernelBlocks() { return gLiveBlocks.load(); }

}  // namespace host

void* operator new(std::size_t size) { return processNew(size); }
void* operator new[](std::size_t size) { return processNew(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return processNew(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return processNew(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* address) noexcept { processDelete(address); }
void operator delete[](void* address) noexcept { processDelete(address); }
void operator delete(void* address, std::size_t) noexcept { processDelete(address); }
void operator delete[](void* address, std::size_t) noexcept { processDelete(address); }
void operator delete(void* address, const std::nothrow_t&) noexcept { processDelete(address); }
void operator delete[](void* address, const std::nothrow_t&) noexcept { processDelete(address); }
