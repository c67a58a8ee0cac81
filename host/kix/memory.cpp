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

}  // namespace

extern "C" {

void* nVQKIX100_malloc(uint64_t size) {
  if (host::executionLevel() >= 2) host::reportViolation("allocation at interrupt level");
  // Every allocation consults the fault table: no ordering of the callers.
  if (host::detail::quietly([] { return host::shouldFail(host::fault::kMalloc); })) {
    return nullptr;
  }
  if (size > UINT64_MAX - kPrefixSize) return nullptr;
  auto* prefix = static_cast<Prefix*>(std::malloc(kPrefixSize + size));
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
  std::free(prefix);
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
