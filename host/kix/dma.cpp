// Page lists and scatter-gather lists over simulated physical memory, and
// the bus-address resolver that simulated devices use.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "host/dma.h"
#include "host/faults.h"
#include "host/trace.h"
#include "host/violations.h"
#include "vqkora/kix/nVQKIX_dma.h"

namespace host {
namespace dma {
namespace {

// Simulates physical memory: a page list owns one contiguous host block plus an invented physical
// address for each page, and a table from physical page to list and index lets device accesses
// find the bytes. A list is created, mapped whole or one page at a time, and described to a device
// through a scatter-gather list; the device side then reads and writes by bus address. Handles are
// looked up in sets of live objects before they are followed. One lock guards this shared state,
// and the lookup helpers expect the caller to hold it.
constexpr uint64_t kLowStart = 0x10000000ull;     // 256 MiB
constexpr uint64_t kHighStart = 0x200000000ull;   // 8 GiB
constexpr uint64_t kHighEnd = 0x10000000000ull;   // 1 TiB
// Allocations past this count still succeed but are no longer logged, which bounds the log's
// memory.
constexpr size_t kLogLimit = 1u << 16;

// Page i has its bytes at memory + i * kPageSize and its bus address in physical[i]. The host
// block is contiguous even when the physical pages are not.
struct PageList {
  uint64_t pages;
  uint32_t flags;
  uint32_t node;
  uint8_t* memory;
  std::vector<uint64_t> physical;
  uint64_t wholeMappings = 0;
  // One-page mappings: kernel address -> page index. Each is a guarded
  // copy of the page, written back when unmapped, so a copy that runs past
  // the page it mapped is caught.
  std::map<uint8_t*, uint64_t> pageMappings;
};

constexpr uint64_t kGuard = 4096;   // a whole page: any overrun of one page stays in it
constexpr uint8_t kGuardByte = 0xA5;

// Segments are pairs of physical address and byte length. The capacity limits them after
// neighbours are merged, and the cursor is the index of the segment the getters report.
struct Sgl {
  void* pciDevice;
  uint64_t capacity;
  std::vector<std::pair<uint64_t, uint64_t>> segments;
  uint64_t cursor = 0;
  SglCounts counts{};
};

struct State {
  std::mutex lock;
  Placement placement;
  // Physical pages chosen by placeNextPages, used up in order before takePage picks any.
  std::deque<uint64_t> queue;
  bool addressableAbove4G = true;
  uint64_t cursorLow = kLowStart;
  uint64_t cursorHigh = kHighStart;
  // Hashed: a list of link memory makes and looks up thousands of these.
  std::unordered_map<uint64_t, std::pair<PageList*, uint64_t>> frames;   // page -> list, index
  std::unordered_set<PageList*> lists;
  std::unordered_set<Sgl*> sgls;
  std::vector<Allocation> log;
  // Memory of destroyed one-page lists, handed to the next ones (outside
  // AddressSanitizer, which should see every use after free). A list of
  // link memory per link makes thousands of these per image.
  std::vector<PageList*> spareLists;   // one page each, memory kept
  // Map and set nodes taken out of frames and lists, kept so that a later insert can reuse them
  // without allocating.
  std::vector<decltype(frames)::node_type> spareFrames;
  std::vector<decltype(lists)::node_type> spareListNodes;
  // Live kernel mappings, whole and one-page together. The next counter only grows until
  // resetSimulation.
  uint64_t mappings = 0;
  uint64_t onePageMappingsMade = 0;
};

// Built on first use and never deleted, so it stays usable while static objects are being
// destroyed.
State& state() {
  static State* s = [] {
    auto* fresh = new State;
    fresh->frames.reserve(1u << 15);
    fresh->lists.reserve(1u << 15);
    return fresh;
  }();
  return *s;
}

std::string hex(uint64_t v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(v));
  return buffer;
}

// Next free physical page in the placement's region. Caller holds the lock.
uint64_t takePage(State& s, bool below4G, bool scattered) {
  // Scattered placement skips a page each time, so pages taken in a row do not touch: with 4 KiB
  // pages, 0x10000000 is followed by 0x10002000.
  const uint64_t step = scattered ? 2 * kPageSize : kPageSize;
  for (;;) {
    uint64_t page;
    if (below4G) {
      // At the end of the region the cursor starts over, to find pages freed since. The check of
      // frames below steps over those still in use.
      if (s.cursorLow + kPageSize > k4G) s.cursorLow = kLowStart;
      page = s.cursorLow;
      s.cursorLow += step;
    } else {
      if (s.cursorHigh + kPageSize > kHighEnd) s.cursorHigh = kHighStart;
      page = s.cursorHigh;
      s.cursorHigh += step;
    }
    if (s.frames.count(page) == 0) return page;
  }
}

// Compares the pointer with the live lists without dereferencing it, so a dead handle can be
// reported. The caller holds the lock.
PageList* findList(State& s, void* handle, const char* what) {
  auto* list = static_cast<PageList*>(handle);
  if (s.lists.count(list) == 0) {
    reportViolation(std::string(what) + " of a page list that does not exist");
    return nullptr;
  }
  return list;
}

void* createPageList(uint64_t pages, uint32_t flags, uint32_t node) {
  if (shouldFail("kix.tPageList_create")) return nullptr;
  // The upper bound also keeps pages * kPageSize from overflowing.
  if (pages == 0 || pages > (1ull << 32)) return nullptr;
  State& s = state();
  PageList* list = nullptr;
  // Only one-page lists are recycled, so a spare's memory already has the right size.
  if (pages == 1) {
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.spareLists.empty()) {
      list = s.spareLists.back();
      s.spareLists.pop_back();
    }
  }
  if (list == nullptr) {
    auto* memory = static_cast<uint8_t*>(std::aligned_alloc(kPageSize, pages * kPageSize));
    if (memory == nullptr) return nullptr;
    list = new PageList{pages, 0, 0, memory, {}, 0, {}};
  }
  // Recycled memory still holds its former contents, and fresh memory is uninitialised. This runs
  // outside the lock because no one else can reach the list yet.
  std::memset(list->memory, 0, pages * kPageSize);
  list->flags = flags;
  list->node = node;
  list->wholeMappings = 0;
  list->physical.clear();
  std::lock_guard<std::mutex> guard(s.lock);
  const bool below = (flags & nVQKIX_kPageListBelow4G) != 0;
  for (uint64_t i = 0; i < pages; ++i) {
    uint64_t page = 0;
    // A request for memory below 4 GiB passes the queue by and leaves the chosen pages for a later
    // list.
    if (!below && !s.queue.empty()) {
      page = s.queue.front();
      s.queue.pop_front();
      // One physical page can belong to one list only. A chosen page that is taken is reported,
      // and an ordinary page replaces it so the allocation still succeeds.
      if (s.frames.count(page) != 0) {
        reportViolation("placed physical page " + hex(page) + " is already in use");
        page = takePage(s, !s.placement.above4G, s.placement.scattered);
      }
    } else {
      page = takePage(s, below || !s.placement.above4G, s.placement.scattered);
    }
    list->physical.push_back(page);
    if (!s.spareFrames.empty()) {
      auto frame = std::move(s.spareFrames.back());
      s.spareFrames.pop_back();
      // The key may be changed only while the node is outside the map, so it is set before the
      // insert.
      frame.key() = page;
      frame.mapped() = {list, i};
      s.frames.insert(std::move(frame));
    } else {
      s.frames[page] = {list, i};
    }
  }
  if (!s.spareListNodes.empty()) {
    auto entry = std::move(s.spareListNodes.back());
    s.spareListNodes.pop_back();
    entry.value() = list;
    s.lists.insert(std::move(entry));
  } else {
    s.lists.insert(list);
  }
  // The log keeps its own copy of the physical addresses, which stays readable after the list is
  // destroyed.
  if (s.log.size() < kLogLimit) s.log.push_back({list, pages, flags, node, list->physical});
  return list;
}

// Checks the whole range before a byte moves: first the device's address width, then that each
// page touched is live. The caller holds the lock.
bool checkRange(State& s, uint64_t bus, uint64_t length, unsigned bits, const char* what) {
  // Written as a subtraction so the sum cannot overflow: with 32 bits, bus 0xFFFFF000 leaves
  // 0x1000 bytes, so a length of 0x2000 is refused. At 64 bits the test is skipped, since a shift
  // by 64 is undefined.
  if (bits < 64 && (bus >= (1ull << bits) || length > (1ull << bits) - bus)) {
    reportViolation(std::string(what) + " at " + hex(bus) + " beyond the device's " +
                    std::to_string(bits) + "-bit reach");
    return false;
  }
  // Starts at the page holding the first byte: with 4 KiB pages, 0x20 bytes at 0x10000FF0 check
  // pages 0x10000000 and 0x10001000.
  for (uint64_t page = bus & ~(kPageSize - 1); page < bus + length; page += kPageSize) {
    if (s.frames.count(page) == 0) {
      reportViolation(std::string(what) + " at " + hex(bus) +
                      " touches memory that was freed or never mapped (page " + hex(page) + ")");
      return false;
    }
  }
  return true;
}

// The page must be live, as at() throws otherwise; callers check first. The result is good only up
// to the end of that page.
uint8_t* frameAddress(State& s, uint64_t bus) {
  const auto& [list, index] = s.frames.at(bus & ~(kPageSize - 1));
  return list->memory + index * kPageSize + (bus & (kPageSize - 1));
}

}  // namespace

void setPlacement(Placement placement) {
  std::lock_guard<std::mutex> guard(state().lock);
  state().placement = placement;
}

void placeNextPages(std::vector<uint64_t> physicalPages) {
  std::lock_guard<std::mutex> guard(state().lock);
  for (uint64_t p : physicalPages) state().queue.push_back(p);
}

void setAddressableAbove4G(bool addressable) {
  std::lock_guard<std::mutex> guard(state().lock);
  state().addressableAbove4G = addressable;
}

// Restores the settings and clears the log. Live lists, scatter-gather lists, mappings and the
// page cursors stay as they are, because their owners may still use them.
void resetSimulation() {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  s.placement = Placement{};
  s.queue.clear();
  s.addressableAbove4G = true;
  s.log.clear();
  s.onePageMappingsMade = 0;
}

std::vector<Allocation> allocationLog() {
  std::lock_guard<std::mutex> guard(state().lock);
  return state().log;
}

uint64_t livePageLists() {
  std::lock_guard<std::mutex> guard(state().lock);
  return state().lists.size();
}

// Counts mappings made since the last reset; unmapping does not lower it, unlike
// livePageListMappings.
uint64_t onePageMappingsMade() {
  std::lock_guard<std::mutex> guard(state().lock);
  return state().onePageMappingsMade;
}

uint64_t livePageListMappings() {
  std::lock_guard<std::mutex> guard(state().lock);
  return state().mappings;
}

// Copies from simulated memory on behalf of a device. A range that fails the check copies nothing
// and leaves no trace event.
bool deviceRead(uint64_t busAddress, void* out, uint64_t length, unsigned addressBits) {
  State& s = state();
  {
    std::lock_guard<std::mutex> guard(s.lock);
    if (!checkRange(s, busAddress, length, addressBits, "device read")) return false;
    auto* to = static_cast<uint8_t*>(out);
    for (uint64_t done = 0; done < length;) {
      const uint64_t bus = busAddress + done;
      // Splits the copy at page ends, because neighbouring bus pages may belong to different
      // lists. With 4 KiB pages, 0x200 bytes starting at 0xF00 within a page go as 0x100 and
      // 0x100.
      const uint64_t n = std::min(length - done, kPageSize - (bus & (kPageSize - 1)));
      std::memcpy(to + done, frameAddress(s, bus), n);
      done += n;
    }
  }
  // Recorded after the lock is released. The leading 0 is a placeholder for the sequence, which
  // recordTrace assigns.
  recordTrace({0, TraceEvent::Origin::kDevice, TraceEvent::Kind::kRead, "memory", busAddress,
               length, 0});
  return true;
}

// Mirrors deviceRead. The bytes land in the list's own memory, so a whole mapping sees them, while
// a one-page mapping keeps the copy it was made with.
bool deviceWrite(uint64_t busAddress, const void* in, uint64_t length, unsigned addressBits) {
  State& s = state();
  {
    std::lock_guard<std::mutex> guard(s.lock);
    if (!checkRange(s, busAddress, length, addressBits, "device write")) return false;
    const auto* from = static_cast<const uint8_t*>(in);
    for (uint64_t done = 0; done < length;) {
      const uint64_t bus = busAddress + done;
      const uint64_t n = std::min(length - done, kPageSize - (bus & (kPageSize - 1)));
      std::memcpy(frameAddress(s, bus), from + done, n);
      done += n;
    }
  }
  recordTrace({0, TraceEvent::Origin::kDevice, TraceEvent::Kind::kWrite, "memory", busAddress,
               length, 0});
  return true;
}

uint8_t* hostAddress(uint64_t busAddress, uint64_t length) {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  // The pointer covers one page at most, since the next bus page may lie elsewhere in host memory.
  // Empty, crossing or unknown ranges give null without a violation.
  if (length == 0 || length > kPageSize - (busAddress & (kPageSize - 1))) return nullptr;
  if (s.frames.count(busAddress & ~(kPageSize - 1)) == 0) return nullptr;
  return frameAddress(s, busAddress);
}

SglCounts sglCounts(void* sgl) {
  std::lock_guard<std::mutex> guard(state().lock);
  auto* l = static_cast<Sgl*>(sgl);
  // An unknown handle is not dereferenced and yields zero counts.
  return state().sgls.count(l) != 0 ? l->counts : SglCounts{};
}

uint64_t liveSgls() {
  std::lock_guard<std::mutex> guard(state().lock);
  return state().sgls.size();
}

}  // namespace dma
}  // namespace host

using host::dma::PageList;
using host::dma::Sgl;
using host::dma::state;

extern "C" {

void* nVQKIX220_tPageList_createFromAllocation(uint64_t pages, uint32_t flags) {
  return host::dma::createPageList(pages, flags, nVQKIX_kNoNumaNode);
}

void* nVQKIX1_tPageList_createFromAllocationNUMA(uint64_t pages, uint32_t flags, uint32_t node) {
  return host::dma::createPageList(pages, flags, node);
}

void nVQKIX220_tPageList_destroy(void* pageList) {
  auto& s = state();
  PageList* list;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    list = host::dma::findList(s, pageList, "nVQKIX220_tPageList_destroy");
    if (list == nullptr) return;
    // Destruction goes on after the report: the live count is corrected and the guarded copies are
    // freed without being written back. Each block starts one guard before the address handed out.
    if (list->wholeMappings != 0 || !list->pageMappings.empty()) {
      host::reportViolation("page list destroyed while still mapped into kernel space");
      s.mappings -= list->wholeMappings + list->pageMappings.size();
      for (const auto& [page, index] : list->pageMappings) std::free(page - host::dma::kGuard);
    }
    constexpr size_t kSpareLimit = 16384;   // 64 MiB
    for (uint64_t page : list->physical) {
      if (s.spareFrames.size() < kSpareLimit) {
        // Extracting removes the page from the table, so later device accesses to it fail, but
        // keeps the node for reuse.
        s.spareFrames.push_back(s.frames.extract(page));
      } else {
        s.frames.erase(page);
      }
    }
    if (s.spareListNodes.size() < kSpareLimit) {
      s.spareListNodes.push_back(s.lists.extract(list));
    } else {
      s.lists.erase(list);
    }
#ifndef __SANITIZE_ADDRESS__
    // A list that still has page mapping entries is not recycled, as they would now point to freed
    // copies and createPageList does not clear them.
    if (list->pages == 1 && list->pageMappings.empty() && s.spareLists.size() < kSpareLimit) {
      s.spareLists.push_back(list);
      return;
    }
#endif
  }
  std::free(list->memory);
  delete list;
}

// Returns the bus address of an offset and how many bytes follow it contiguously. For pages at
// 0x10000000, 0x10001000, 0x10002000 and 0x10008000, offset 0x1800 gives 0x10001800 with 0x800 +
// 0x1000 = 0x1800 bytes. An offset past the end gives 0 for both.
uint64_t nVQKIX220_tPageList_getPhysicalAddress(void* pageList, uint64_t offset,
                                                uint64_t* contiguousBytes) {
  auto& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  *contiguousBytes = 0;
  PageList* list = host::dma::findList(s, pageList, "nVQKIX220_tPageList_getPhysicalAddress");
  if (list == nullptr || offset >= list->pages * host::dma::kPageSize) return 0;
  uint64_t index = offset / host::dma::kPageSize;
  const uint64_t within = offset % host::dma::kPageSize;
  uint64_t contiguous = host::dma::kPageSize - within;
  while (index + 1 < list->pages &&
         list->physical[index + 1] == list->physical[index] + host::dma::kPageSize) {
    contiguous += host::dma::kPageSize;
    ++index;
  }
  *contiguousBytes = contiguous;
  // The loop has moved index on to the last contiguous page, so the first one is worked out again
  // from the offset.
  return list->physical[offset / host::dma::kPageSize] + within;
}

// Returns the list's own memory, the same address each time. Mappings are counted, so each call
// needs its own unmap.
void* nVQKIX220_tPageList_mapToKernel(void* pageList) {
  if (host::shouldFail("kix.tPageList_mapToKernel")) return nullptr;
  auto& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  PageList* list = host::dma::findList(s, pageList, "nVQKIX220_tPageList_mapToKernel");
  if (list == nullptr) return nullptr;
  ++list->wholeMappings;
  ++s.mappings;
  return list->memory;
}

void nVQKIX220_tPageList_unmapFromKernel(void* pageList, void* address) {
  auto& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  PageList* list = host::dma::findList(s, pageList, "nVQKIX220_tPageList_unmapFromKernel");
  if (list == nullptr) return;
  if (address != list->memory || list->wholeMappings == 0) {
    host::reportViolation("nVQKIX220_tPageList_unmapFromKernel of an address never mapped");
    return;
  }
  --list->wholeMappings;
  --s.mappings;
}

// Gives out a private copy of the page between two guard pages. Writes to it reach the list, and
// with it devices, only when it is unmapped.
void* nVQKIX220_tPageList_mapOnePageToKernel(void* pageList, uint64_t pageIndex) {
  if (host::shouldFail("kix.tPageList_mapOnePageToKernel")) return nullptr;
  auto& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  PageList* list = host::dma::findList(s, pageList, "nVQKIX220_tPageList_mapOnePageToKernel");
  if (list == nullptr || pageIndex >= list->pages) return nullptr;
  auto* block = static_cast<uint8_t*>(std::malloc(host::dma::kPageSize + 2 * host::dma::kGuard));
  if (block == nullptr) return nullptr;
  std::memset(block, host::dma::kGuardByte, host::dma::kPageSize + 2 * host::dma::kGuard);
  uint8_t* page = block + host::dma::kGuard;
  std::memcpy(page, list->memory + pageIndex * host::dma::kPageSize, host::dma::kPageSize);
  // Keyed by the copy's address, so one page may be mapped several times and each mapping is
  // unmapped on its own.
  list->pageMappings[page] = pageIndex;
  ++s.mappings;
  ++s.onePageMappingsMade;
  return page;
}

void nVQKIX220_tPageList_unmapOnePageFromKernel(void* pageList, uint64_t pageIndex,
                                                void* address) {
  auto& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  PageList* list = host::dma::findList(s, pageList, "nVQKIX220_tPageList_unmapOnePageFromKernel");
  if (list == nullptr) return;
  auto* page = static_cast<uint8_t*>(address);
  auto it = list->pageMappings.find(page);
  // Address and index must both match the mapping; a mismatch is reported and changes nothing.
  if (it == list->pageMappings.end() || it->second != pageIndex) {
    host::reportViolation("nVQKIX220_tPageList_unmapOnePageFromKernel of a page never mapped");
    return;
  }
  // Walks outwards from both ends of the page: i = 0 checks the byte just before it and the byte
  // just after it. One report is enough, so the loop stops at the first damaged byte.
  for (uint64_t i = 0; i < host::dma::kGuard; ++i) {
    if (page[-1 - static_cast<int64_t>(i)] != host::dma::kGuardByte ||
        page[host::dma::kPageSize + i] != host::dma::kGuardByte) {
      host::reportViolation("write past the page of a one-page kernel mapping");
      break;
    }
  }
  // The page is written back even after an overrun, but the guard bytes are not, so neighbouring
  // pages keep their contents.
  std::memcpy(list->memory + pageIndex * host::dma::kPageSize, page, host::dma::kPageSize);
  std::free(page - host::dma::kGuard);
  list->pageMappings.erase(it);
  --s.mappings;
}

int32_t nVQKIX200_isAddressableMemOver4G(void) {
  std::lock_guard<std::mutex> guard(state().lock);
  return state().addressableAbove4G ? 1 : 0;
}

void* nVQKIX220_tSGL_createForPCI(void* pciDevice, uint64_t maxSegments) {
  if (host::shouldFail("kix.tSGL_create")) return nullptr;
  auto& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  auto* sgl = new Sgl{pciDevice, maxSegments, {}, 0, {}};
  s.sgls.insert(sgl);
  return sgl;
}

// Counterpart of findList for scatter-gather handles; the caller holds the lock.
static Sgl* findSgl(void* sgl, const char* what) {
  auto* l = static_cast<Sgl*>(sgl);
  if (state().sgls.count(l) == 0) {
    host::reportViolation(std::string(what) + " of a scatter-gather list that does not exist");
    return nullptr;
  }
  return l;
}

void nVQKIX220_tSGL_destroy(void* sgl) {
  auto& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  Sgl* l = findSgl(sgl, "nVQKIX220_tSGL_destroy");
  if (l == nullptr) return;
  s.sgls.erase(l);
  delete l;
}

// Describes a byte range of a page list as physical segments, replacing what the list held before.
// An empty range gives no segments and succeeds.
int32_t nVQKIX220_tSGL_map(void* sgl, void* pageList, uint64_t offset, uint64_t length,
                           int32_t) {
  if (host::shouldFail("kix.tSGL_map")) return -51352;
  auto& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  Sgl* l = findSgl(sgl, "nVQKIX220_tSGL_map");
  PageList* list = host::dma::findList(s, pageList, "nVQKIX220_tSGL_map");
  constexpr int32_t kInvalid = -51009;
  if (l == nullptr || list == nullptr) return kInvalid;
  const uint64_t size = list->pages * host::dma::kPageSize;
  // The offset is tested first so that size - offset cannot wrap below zero.
  if (offset > size || length > size - offset) return kInvalid;
  std::vector<std::pair<uint64_t, uint64_t>> segments;
  for (uint64_t position = offset; position < offset + length;) {
    const uint64_t index = position / host::dma::kPageSize;
    const uint64_t within = position % host::dma::kPageSize;
    const uint64_t n = std::min(host::dma::kPageSize - within, offset + length - position);
    const uint64_t physical = list->physical[index] + within;
    // Physically adjacent pieces become one segment. For pages at 0x10000000, 0x10001000 and
    // 0x10005000, offset 0x800 and length 0x2000 give 0x1800 bytes at 0x10000800 and 0x800 bytes
    // at 0x10005000.
    if (!segments.empty() && segments.back().first + segments.back().second == physical) {
      segments.back().second += n;
    } else {
      segments.push_back({physical, n});
    }
    position += n;
  }
  // Checked after merging, and on the local vector, so a failed map leaves the earlier segments
  // and cursor untouched.
  if (segments.size() > l->capacity) return -51409;
  l->segments = std::move(segments);
  l->cursor = 0;
  return 0;
}

void nVQKIX220_tSGL_unmap(void* sgl) {
  std::lock_guard<std::mutex> guard(state().lock);
  if (Sgl* l = findSgl(sgl, "nVQKIX220_tSGL_unmap")) {
    // Only the segments go; the prepare and complete counts survive for sglCounts.
    l->segments.clear();
    l->cursor = 0;
  }
}

void nVQKIX220_tSGL_prepareForDMA(void* sgl) {
  std::lock_guard<std::mutex> guard(state().lock);
  // Moves no data: device accesses use the list's memory directly, so the call is just counted.
  if (Sgl* l = findSgl(sgl, "nVQKIX220_tSGL_prepareForDMA")) ++l->counts.prepares;
}

void nVQKIX220_tSGL_completeDMA(void* sgl, uint64_t byteCount) {
  std::lock_guard<std::mutex> guard(state().lock);
  if (Sgl* l = findSgl(sgl, "nVQKIX220_tSGL_completeDMA")) {
    ++l->counts.completes;
    l->counts.lastCompleteCount = byteCount;
  }
}

uint64_t nVQKIX220_tSGL_numSegments(void* sgl) {
  std::lock_guard<std::mutex> guard(state().lock);
  Sgl* l = findSgl(sgl, "nVQKIX220_tSGL_numSegments");
  return l == nullptr ? 0 : l->segments.size();
}

// Rewinds to the first segment. A walk calls this, reads address and size, then steps with
// nVQKIX220_tSGL_nextSegment until the size is 0.
void nVQKIX220_tSGL_iterate(void* sgl) {
  std::lock_guard<std::mutex> guard(state().lock);
  if (Sgl* l = findSgl(sgl, "nVQKIX220_tSGL_iterate")) l->cursor = 0;
}

uint64_t nVQKIX220_tSGL_getSegmentAddress(void* sgl) {
  std::lock_guard<std::mutex> guard(state().lock);
  Sgl* l = findSgl(sgl, "nVQKIX220_tSGL_getSegmentAddress");
  return l == nullptr || l->cursor >= l->segments.size() ? 0 : l->segments[l->cursor].first;
}

uint64_t nVQKIX220_tSGL_getSegmentSize(void* sgl) {
  std::lock_guard<std::mutex> guard(state().lock);
  Sgl* l = findSgl(sgl, "nVQKIX220_tSGL_getSegmentSize");
  return l == nullptr || l->cursor >= l->segments.size() ? 0 : l->segments[l->cursor].second;
}

void nVQKIX220_tSGL_nextSegment(void* sgl) {
  std::lock_guard<std::mutex> guard(state().lock);
  // May step past the last segment; the getters check the cursor and then return 0.
  if (Sgl* l = findSgl(sgl, "nVQKIX220_tSGL_nextSegment")) ++l->cursor;
}

}  // extern "C"
