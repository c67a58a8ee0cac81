// User memory, I/O-control copies and user memory maps.
#include <sys/mman.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "../core/scheduler.h"
#include "host/faults.h"
#include "host/userMemory.h"
#include "host/violations.h"
#include "vqkora/kix/nVQKIX_user.h"

namespace {

// Simulates user memory by keeping the bytes in ordinary host vectors and handing out addresses
// from a reserved range that cannot be dereferenced. Reads, writes and I/O-control copies turn
// such an address into a host pointer through one bounds check, under one mutex. The user memory
// map functions at the end stand apart: they read or append to the map object they are given.
constexpr uint64_t kRangeSize = 1ull << 30;
// Below the first block lies the bad address.
constexpr uint64_t kFirstBlock = 0x10000;

// The mutex guards next and blocks. A base of 0 means the range is not reserved yet; once set, it
// stays.
struct UserSpace {
  std::mutex mutex;
  uint64_t base = 0;
  uint64_t next = 0;
  std::map<uint64_t, std::vector<uint8_t>> blocks;   // by start address
};

// Takes and releases the mutex itself, so call it before locking: std::mutex is not recursive.
UserSpace& space() {
  static UserSpace s;
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.base == 0) {
    // Reserved and inaccessible: a dereference of a user address faults.
    void* range = mmap(nullptr, kRangeSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                       -1, 0);
    if (range == MAP_FAILED) {
      std::perror("host: user range");
      std::abort();
    }
    s.base = reinterpret_cast<uint64_t>(range);
    s.next = s.base + kFirstBlock;
  }
  return s;
}

std::atomic<uint64_t> gInbound{0};
std::atomic<uint64_t> gOutbound{0};

// Caller holds the mutex. Null when [address, address+length) is not inside
// one block.
uint8_t* locate(UserSpace& s, uint64_t address, uint64_t length) {
  // An empty vector's data() may be null, which callers would take for a bad address.
  static uint8_t empty;
  // upper_bound finds the first block starting after the address, so the one before it is the only
  // candidate.
  auto it = s.blocks.upper_bound(address);
  if (it == s.blocks.begin()) return nullptr;
  --it;
  const uint64_t start = it->first;
  const uint64_t size = it->second.size();
  // Subtracting instead of adding keeps a huge length from wrapping. In a 16-byte block, offset 12
  // with length 4 passes, length 5 fails, and offset 16 passes only with length 0.
  if (address < start || address - start > size || length > size - (address - start)) {
    return nullptr;
  }
  if (length == 0) return &empty;   // nothing is touched
  return it->second.data() + (address - start);
}

}  // namespace

namespace host {

uint64_t userAlloc(uint64_t size) {
  UserSpace& s = space();
  std::lock_guard<std::mutex> lock(s.mutex);
  const uint64_t address = s.next;
  // A guard gap after every block, so a run past its end is caught.
  s.next += (size + 0x1000 + 0xFFF) & ~0xFFFull;
  // The guard gap must fit too: sizes 1 to 0x1000 each advance next by 0x2000.
  if (s.next > s.base + kRangeSize) std::abort();
  s.blocks[address] = std::vector<uint8_t>(size, 0);
  return address;
}

// Takes the start address of a block; any other address is ignored. The address is not handed out
// again before userFreeAll, so a stale use fails in locate.
void userFree(uint64_t address) {
  UserSpace& s = space();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.blocks.erase(address);
}

void userFreeAll() {
  UserSpace& s = space();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.blocks.clear();
  // Nothing is left to stand on: the range starts over (a long fuzz run
  // would use it up).
  s.next = s.base + kFirstBlock;
}

void userWrite(uint64_t address, const void* data, uint64_t length) {
  UserSpace& s = space();
  std::lock_guard<std::mutex> lock(s.mutex);
  uint8_t* at = locate(s, address, length);
  if (at == nullptr) {
    std::fprintf(stderr, "host: userWrite outside user memory\n");
    std::abort();
  }
  std::memcpy(at, data, length);
}

// The bytes are copied out under the mutex, so the result outlives a later userFree.
std::vector<uint8_t> userRead(uint64_t address, uint64_t length) {
  UserSpace& s = space();
  std::lock_guard<std::mutex> lock(s.mutex);
  const uint8_t* at = locate(s, address, length);
  if (at == nullptr) {
    std::fprintf(stderr, "host: userRead outside user memory\n");
    std::abort();
  }
  return std::vector<uint8_t>(at, at + length);
}

// Lies below kFirstBlock, so locate finds no block there, even for length 0.
uint64_t badUserAddress() { return space().base + 0x100; }
uint64_t inboundCopies() { return gInbound.load(); }
uint64_t outboundCopies() { return gOutbound.load(); }

}  // namespace host

extern "C" {

int32_t nVQKIX100_replicateInboundIOControlBuffer(void* destination, uint64_t userSource,
                                                  uint32_t length) {
  host::detail::switchPoint();
  // Counts attempts: injected faults and bad addresses are included.
  gInbound.fetch_add(1);
  if (host::shouldFail(host::fault::kCopyIn)) return host::kBadUserAddressResult;
  UserSpace& s = space();
  std::lock_guard<std::mutex> lock(s.mutex);
  const uint8_t* at = locate(s, userSource, length);
  // The whole range must lie in one block, so a failed copy leaves the destination untouched.
  if (at == nullptr) return host::kBadUserAddressResult;
  if (length != 0) std::memcpy(destination, at, length);
  return 0;
}

int32_t nVQKIX100_replicateOutboundIOControlBuffer(uint64_t userDestination,
                                                   const void* source, uint32_t length) {
  host::detail::switchPoint();
  gOutbound.fetch_add(1);
  if (host::shouldFail(host::fault::kCopyOut)) return host::kBadUserAddressResult;
  UserSpace& s = space();
  std::lock_guard<std::mutex> lock(s.mutex);
  uint8_t* at = locate(s, userDestination, length);
  if (at == nullptr) return host::kBadUserAddressResult;
  // A zero length still needs a valid user address, but source may then be null.
  if (length != 0) std::memcpy(at, source, length);
  return 0;
}

// The cast checks nothing: kernelMap must point to a host::UserMemMap, here and in the functions
// below.
uint64_t nVQKIX220_tUserMemMap_getSize(void* kernelMap) {
  return static_cast<host::UserMemMap*>(kernelMap)->size;
}

uint32_t nVQKIX220_tUserMemMap_getAccessMode(void* kernelMap) {
  return static_cast<host::UserMemMap*>(kernelMap)->accessMode;
}

uint64_t nVQKIX220_tUserMemMap_getVirtualAddress(void* kernelMap) {
  return static_cast<host::UserMemMap*>(kernelMap)->virtualAddress;
}

int32_t nVQKIX220_tUserMemMap_mapPageList(void* kernelMap, uint64_t pageListHandle,
                                          uint64_t firstPage, uint64_t pageCount) {
  // Failing before the append leaves the map's earlier entries as they were.
  if (host::shouldFail(host::fault::kUserMap)) return -51352;
  auto* map = static_cast<host::UserMemMap*>(kernelMap);
  map->pageLists.push_back({pageListHandle, firstPage, pageCount});
  return 0;
}

int32_t nVQKIX230_tUserMemMap_mapPhysicalAddress(void* kernelMap, uint64_t physical,
                                                 uint64_t pageCount, uint32_t cached) {
  if (host::shouldFail(host::fault::kUserMap)) return -51352;
  auto* map = static_cast<host::UserMemMap*>(kernelMap);
  map->physical.push_back({physical, pageCount, cached});
  return 0;
}

}  // extern "C"
