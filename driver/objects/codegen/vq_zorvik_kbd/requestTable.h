// The 125 I/O-control requests as the decoder sees them: code, record sizes
// and status offsets taken from the user-mode ABI structs, the gate mode,
// and for four requests the out-record count loaded from the in-record.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "vqy13k/zorvikIoctl.h"

namespace vqzorvikkbd {

enum tGateMode : uint8_t {
  kGateShared = VQY13K_GATE_SHARED,
  kGateExclusive = VQY13K_GATE_EXCLUSIVE,
  kGateNone = VQY13K_GATE_NONE,
  kGateOwn = VQY13K_GATE_OWN,
};

// An index per request, in code order.
enum tRequestIndex : uint32_t {
#define VQ_REQUEST_INDEX(name, code, gate) kRequest_##name,
  VQY13K_REQUESTS(VQ_REQUEST_INDEX)
#undef VQ_REQUEST_INDEX
      kRequestCount
};

struct tRequestEntry {
  uint32_t code;
  uint16_t inSize;
  uint16_t outSize;
  uint16_t inStatusOffset;
  uint16_t outStatusOffset;
  uint8_t gate;
  // The out-record count the operation starts from: the in-record's
  // capacity (both u32), or none (0xFFFF).
  uint16_t capacityOffset;
  uint16_t countOffset;
  const char* name;
};

inline constexpr uint16_t kNoCount = 0xFFFF;

namespace detail {
template <class In, class Out>
constexpr tRequestEntry entry(uint32_t code, uint8_t gate, const char* name,
                              uint16_t capacityOffset = kNoCount,
                              uint16_t countOffset = kNoCount) {
  return tRequestEntry{code,
                       static_cast<uint16_t>(sizeof(In)),
                       static_cast<uint16_t>(sizeof(Out)),
                       static_cast<uint16_t>(offsetof(In, status)),
                       static_cast<uint16_t>(offsetof(Out, status)),
                       gate,
                       capacityOffset,
                       countOffset,
                       name};
}
}  // namespace detail

// The four requests whose out-record count is also an input.
#define VQ_REQUEST_COUNTED(name, capacity, count)                                    \
  detail::entry<vqy13k_##name##_in, vqy13k_##name##_out>(                            \
      VQY13K_IOCTL_##name, VQY13K_GATE_OF_##name, #name,                             \
      static_cast<uint16_t>(offsetof(vqy13k_##name##_in, capacity)),                 \
      static_cast<uint16_t>(offsetof(vqy13k_##name##_out, count)))

// Internal linkage: the driver object exports nothing but its entry point.
constexpr tRequestEntry kRequestTable[kRequestCount] = {
#define VQ_REQUEST_ENTRY(name, code, gate)                                                \
  (code == VQY13K_IOCTL_routing_calculateRoute                                            \
       ? VQ_REQUEST_COUNTED(routing_calculateRoute, capacity, possibilityCount)           \
   : code == VQY13K_IOCTL_routing_reserveRoute                                            \
       ? VQ_REQUEST_COUNTED(routing_reserveRoute, conflictCapacity, conflictCount)        \
   : code == VQY13K_IOCTL_routing_getRouteTerminalPath                                    \
       ? VQ_REQUEST_COUNTED(routing_getRouteTerminalPath, pathCapacity, pathLength)       \
   : code == VQY13K_IOCTL_pix_getRegisterFormat                                           \
       ? VQ_REQUEST_COUNTED(pix_getRegisterFormat, capacity, fieldCount)                  \
       : detail::entry<vqy13k_##name##_in, vqy13k_##name##_out>(code, gate, #name)),
    VQY13K_REQUESTS(VQ_REQUEST_ENTRY)
#undef VQ_REQUEST_ENTRY
};
#undef VQ_REQUEST_COUNTED

// The entry of a code, or null for a code outside the table (an exact
// match: direction-bit variants are unknown).
const tRequestEntry* findRequest(uint32_t code);

constexpr uint32_t countRequests(uint32_t typeByte) {
  uint32_t n = 0;
  for (const tRequestEntry& e : kRequestTable) n += ((e.code >> 8) & 0xFF) == typeByte;
  return n;
}
constexpr uint32_t countGate(uint8_t gate) {
  uint32_t n = 0;
  for (const tRequestEntry& e : kRequestTable) n += e.gate == gate;
  return n;
}
constexpr bool sortedByCode() {
  for (uint32_t i = 1; i < kRequestCount; ++i) {
    if (kRequestTable[i - 1].code >= kRequestTable[i].code) return false;
  }
  return true;
}

constexpr bool deviceNumbersOnce() {
  bool seen[0x61] = {};
  for (const tRequestEntry& e : kRequestTable) {
    if (((e.code >> 8) & 0xFF) != 0x01) continue;
    const uint32_t number = e.code & 0xFF;
    if (number == 0 || number > 0x60 || seen[number]) return false;
    seen[number] = true;
  }
  return true;
}
constexpr bool sizeFieldIsHeader() {
  for (const tRequestEntry& e : kRequestTable) {
    if (((e.code >> 16) & 0x3FFF) != 32) return false;
  }
  return true;
}

static_assert(kRequestCount == 125, "125 requests");
static_assert(countRequests(0x01) == 96 && countRequests(0x80) == 11 && countRequests(0x81) == 18,
              "96 device, 11 routing and 18 register-map requests");
static_assert(countGate(kGateNone) == 7 && countGate(kGateOwn) == 1,
              "seven requests answered by the decoder, one with its own locking");
static_assert(sortedByCode(), "the table is in code order");
static_assert(deviceNumbersOnce(), "device request numbers 0x01 to 0x60, each once");
static_assert(sizeFieldIsHeader(), "every code's size field is the 32-byte header");
static_assert(VQY13K_MAX_OUT_RECORD == 240, "the capability out-record is the largest");

}  // namespace vqzorvikkbd
