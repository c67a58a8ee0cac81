// User-space memory as the driver sees it: addresses in a reserved range
// that the process cannot touch (a direct access by the driver crashes),
// reached only through the kernel layer's copies, which check the range.
// Also the kernel layer's user memory map requests.
#pragma once
#include <cstdint>
#include <vector>

namespace host {

// A copy whose user range is not wholly inside one live block returns this.
inline constexpr int32_t kBadUserAddressResult = -51102;

uint64_t userAlloc(uint64_t size);   // zero-filled
void userFree(uint64_t address);
void userFreeAll();
void userWrite(uint64_t address, const void* data, uint64_t length);
std::vector<uint8_t> userRead(uint64_t address, uint64_t length);
template <typename T>
T userReadAs(uint64_t address) {
  T value{};
  const std::vector<uint8_t> bytes = userRead(address, sizeof(T));
  __builtin_memcpy(&value, bytes.data(), sizeof(T));
  return value;
}
// An address in the user range that belongs to no block.
uint64_t badUserAddress();
uint64_t inboundCopies();
uint64_t outboundCopies();

// A map request of a process.
struct UserMemMap {
  uint64_t size = 0;
  uint32_t accessMode = 0;
  uint64_t virtualAddress = 0;
  struct PageListMapping {
    uint64_t pageListHandle, firstPage, pageCount;
  };
  struct PhysicalMapping {
    uint64_t physical, pageCount;
    uint32_t cached;
  };
  std::vector<PageListMapping> pageLists;
  std::vector<PhysicalMapping> physical;
};

namespace fault {
inline constexpr const char* kCopyIn = "kix.copyFromUser";
inline constexpr const char* kCopyOut = "kix.copyToUser";
inline constexpr const char* kUserMap = "kix.userMemMap";
}  // namespace fault

}  // namespace host
