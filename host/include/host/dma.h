// Simulated physical memory behind the kernel layer's page lists, and the
// bus-address resolver through which simulated devices reach host memory.
//
// Each page list is real host memory (virtually contiguous); its pages get
// simulated physical addresses that the test chooses: below or above 4 GiB,
// contiguous or scattered, or an explicit address per page.
#pragma once
#include <cstdint>
#include <vector>

namespace host {
namespace dma {

constexpr uint64_t kPageSize = 4096;
constexpr uint64_t k4G = 0x100000000ull;

struct Placement {
  bool above4G = false;    // ignored for allocations that ask for memory below 4 GiB
  bool scattered = false;  // no two pages of one allocation physically adjacent
};

// Placement of later allocations (default: below 4 GiB, contiguous).
void setPlacement(Placement placement);
// Physical page addresses for the next pages allocated, taken in order and
// before the placement; allocations that ask for memory below 4 GiB skip
// the queue.
void placeNextPages(std::vector<uint64_t> physicalPages);
// What nVQKIX200_isAddressableMemOver4G answers (default true).
void setAddressableAbove4G(bool addressable);
// Back to the defaults; drops the allocation log. Live page lists stay.
void resetSimulation();

struct Allocation {
  void* handle;
  uint64_t pages;
  uint32_t flags;
  uint32_t node;                    // all ones: no NUMA node asked for
  std::vector<uint64_t> physical;   // one address per page
};
// Every page list created since the last reset, in order.
std::vector<Allocation> allocationLog();

uint64_t livePageLists();
// Kernel mappings of page lists (whole or one page) not yet unmapped.
uint64_t livePageListMappings();
// One-page kernel mappings made since the last reset.
uint64_t onePageMappingsMade();

// Device access to host memory. Every byte must lie in a live page list and
// below 1 << addressBits; otherwise a violation is reported, nothing is
// copied and the call returns false. Accesses are traced as device accesses.
bool deviceRead(uint64_t busAddress, void* out, uint64_t length, unsigned addressBits = 64);
bool deviceWrite(uint64_t busAddress, const void* in, uint64_t length,
                 unsigned addressBits = 64);
// Host memory behind a bus address when [busAddress, busAddress + length)
// lies in one live page; null otherwise (no violation reported).
uint8_t* hostAddress(uint64_t busAddress, uint64_t length);

// Kernel scatter-gather lists: how often each was prepared and completed.
struct SglCounts {
  uint64_t prepares;
  uint64_t completes;
  uint64_t lastCompleteCount;
};
SglCounts sglCounts(void* sgl);
uint64_t liveSgls();

}  // namespace dma
}  // namespace host
