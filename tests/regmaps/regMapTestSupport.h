// Helpers for the register-map tests: a map over the simulated SPI chips,
// id-acceptance probes and state snapshots read through the map's tables.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/spiChip.h"
#include "pixki/tRegMapTable.h"
#include "pixki/tRegister.h"
#include "source/registers/spi/SpiRegisterAccessor.h"
#include "spiBusStandIn.h"
#include "vqkora/status/statusCodes.h"

namespace vqtest {

using nVQKORAS100::tStatus;
constexpr int64_t kInvalid = vqzorvikkbd::nVQKORA000::kStatusInvalidArgument;
constexpr int64_t kNotFound = vqzorvikkbd::nVQKORA000::kStatusNotFound;
constexpr int64_t kNotSupported = vqzorvikkbd::nVQKORA000::kStatusNotSupported;
constexpr int64_t kTooSmall = vqzorvikkbd::nVQKORA000::kStatusBufferTooSmall;
constexpr int64_t kSpiTimeout = vqzorvikkbd::nVQKORA000::kStatusHardwareNotReady;

// Index of the first register at an offset in the map's table; -1 when none.
template <class tMap>
int registerIndex(uint32_t offset) {
  for (uint32_t i = 0; i < tMap::kTable.registerCount; ++i) {
    if (tMap::kTable.registers[i].offset == offset) return static_cast<int>(i);
  }
  return -1;
}

template <class tMap>
pix::tRegister<tMap>& registerAt(tMap& map, uint32_t index) {
  return *reinterpret_cast<pix::tRegister<tMap>*>(reinterpret_cast<char*>(&map) +
                                                  tMap::kTable.registers[index].memberOffset);
}

// The register object at an offset (the first one there).
template <class tMap>
pix::tRegister<tMap>& reg(tMap& map, uint32_t offset) {
  const int index = registerIndex<tMap>(offset);
  EXPECT_GE(index, 0) << "no register at offset 0x" << std::hex << offset;
  return registerAt(map, static_cast<uint32_t>(index < 0 ? 0 : index));
}

struct RegisterState {
  uint32_t hwAddress;
  uint32_t shadow;
  uint8_t dirty;
  uint8_t accessible;
  bool operator==(const RegisterState&) const = default;
};

template <class tMap>
std::vector<RegisterState> snapshot(tMap& map) {
  std::vector<RegisterState> out;
  for (uint32_t i = 0; i < tMap::kTable.registerCount; ++i) {
    const auto& r = registerAt(map, i);
    out.push_back({r.hwAddress, r.shadow, r.dirty, r.accessible});
  }
  return out;
}

// Operations whose acceptance of an id the sweeps probe. On a map whose
// window excludes every register an accepted id reaches the window check
// (-52006) and a refused one stops at -52005, so no probe touches the bus.
enum class Op { kGet, kSet, kRead, kWrite, kFlush, kRefresh, kFormat };

template <class tMap>
bool accepts(tMap& map, Op op, uint32_t id) {
  tStatus status;
  uint64_t value = 0;
  switch (op) {
    case Op::kGet:
      map.get(id, value, status, 0);
      return status.getCode() != kInvalid;
    case Op::kSet:
      map.set(id, 0, status, 0);
      return status.getCode() != kInvalid;
    case Op::kRead:
      map.read(id, value, status, 0);
      return status.getCode() != kInvalid;
    case Op::kWrite:
      map.write(id, 0, true, status, 0);
      return status.getCode() != kInvalid;
    case Op::kFlush:
      map.flush(id, true, status, 0);
      return status.getCode() != kInvalid;
    case Op::kRefresh:
      map.refresh(id, status, 0);
      return status.getCode() != kInvalid;
    case Op::kFormat: {
      uint32_t count = 64;
      pix::FieldType types[64];
      uint64_t masks[64];
      map.getRegisterFormat(id, count, types, masks, status);
      return status.getCode() != kNotSupported;
    }
  }
  return false;
}

}  // namespace vqtest
