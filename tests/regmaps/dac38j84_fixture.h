// The DAC38J84 map on chip select 0 of a simulated SPI bus, as the device
// registry builds it (address shift 2, base 0, the whole window), plus the
// register facts the tests check the map against.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/spiChip.h"
#include "pixki/fieldId.h"
#include "spiBusStandIn.h"
#include "vqkora/status/statusCodes.h"
#include "zorvikRegMaps/Dac38j84RegMap.h"

namespace dac38j84test {

using Map = zorvikRegMaps::tDac38j84RegMap;
using Register = pix::tRegister<Map>;
using nVQKORAS100::tFullStatus;
using nVQKORAS100::tStatus;

constexpr int64_t kInvalidArgument = vqzorvikkbd::nVQKORA000::kStatusInvalidArgument;
constexpr int64_t kNotFound = vqzorvikkbd::nVQKORA000::kStatusNotFound;
constexpr int64_t kNotSupported = vqzorvikkbd::nVQKORA000::kStatusNotSupported;
constexpr int64_t kBufferTooSmall = vqzorvikkbd::nVQKORA000::kStatusBufferTooSmall;
constexpr int64_t kSpiFailure = vqzorvikkbd::nVQKORA000::kStatusHardwareNotReady;
constexpr uint32_t kChipSelect = 0;

// One chip register: address, reset value and the number of fields of its
// write and read layouts (0 where it has no such layout).
struct RegisterFact {
  uint32_t address;
  uint32_t reset;
  uint32_t writeFields;
  uint32_t readFields;
  uint32_t offset() const { return address * 4; }
  bool readOnly() const { return writeFields == 0; }
};

inline const std::vector<RegisterFact>& registerFacts() {
  static const std::vector<RegisterFact> facts = {
    {0, 0x0218, 13, 0}, {1, 0x0003, 12, 0}, {2, 0x2002, 9, 8}, {3, 0xF380, 4, 0},
    {4, 0x00FF, 16, 0}, {5, 0xFFFF, 13, 0}, {6, 0xFFFF, 16, 0}, {7, 0x0000, 0, 2},
    {8, 0x0000, 1, 0}, {9, 0x0000, 1, 0}, {10, 0x0000, 1, 0}, {11, 0x0000, 1, 0},
    {12, 0x0400, 1, 0}, {13, 0x0400, 2, 0}, {14, 0x0400, 1, 0}, {15, 0x0400, 3, 0},
    {16, 0x0000, 1, 0}, {17, 0x0000, 1, 0}, {18, 0x0000, 1, 0}, {19, 0x0000, 1, 0},
    {20, 0x0000, 1, 0}, {21, 0x0000, 1, 0}, {22, 0x0000, 1, 0}, {23, 0x0000, 1, 0},
    {24, 0x0000, 1, 0}, {25, 0x0000, 1, 0}, {26, 0x0020, 9, 0}, {27, 0x0000, 4, 0},
    {30, 0x1111, 4, 0}, {31, 0x1140, 4, 0}, {32, 0x0000, 3, 0}, {34, 0x1B1B, 8, 0},
    {35, 0x01FF, 9, 0}, {36, 0x0000, 1, 0}, {37, 0x8000, 1, 0}, {38, 0x0000, 9, 0},
    {45, 0x0000, 2, 0}, {46, 0xFFFF, 1, 0}, {47, 0x0004, 3, 0}, {48, 0x0000, 1, 0},
    {49, 0x0000, 7, 0}, {50, 0x0000, 2, 0}, {51, 0x0100, 4, 0}, {52, 0x0000, 6, 0},
    {59, 0x0000, 2, 0}, {60, 0x0000, 5, 0}, {61, 0x0000, 5, 0}, {62, 0x0000, 5, 0},
    {63, 0x0000, 8, 0}, {65, 0x0000, 0, 1}, {66, 0x0000, 0, 1}, {67, 0x0000, 0, 1},
    {68, 0x0000, 1, 0}, {70, 0x0044, 3, 0}, {71, 0x190A, 3, 0}, {72, 0x31C3, 4, 0},
    {73, 0x0000, 8, 0}, {74, 0x001E, 12, 0}, {75, 0x0000, 2, 0}, {76, 0x0000, 2, 0},
    {77, 0x0300, 2, 0}, {78, 0x0F0F, 4, 0}, {79, 0x1CC1, 5, 0}, {80, 0x0000, 5, 0},
    {81, 0x00FF, 9, 0}, {82, 0x00FF, 10, 0}, {83, 0x0000, 5, 0}, {84, 0x00FF, 9, 0},
    {85, 0x00FF, 10, 0}, {86, 0x0000, 5, 0}, {87, 0x00FF, 9, 0}, {88, 0x00FF, 10, 0},
    {89, 0x0000, 5, 0}, {90, 0x00FF, 9, 0}, {91, 0x00FF, 10, 0}, {92, 0x1111, 8, 0},
    {94, 0x0000, 1, 0}, {95, 0x0123, 4, 0}, {96, 0x4567, 4, 0}, {97, 0x000F, 4, 0},
    {100, 0x0000, 12, 0}, {101, 0x0000, 12, 0}, {102, 0x0000, 12, 0}, {103, 0x0000, 12, 0},
    {104, 0x0000, 12, 0}, {105, 0x0000, 12, 0}, {106, 0x0000, 12, 0}, {107, 0x0000, 12, 0},
    {108, 0x0000, 11, 0}, {109, 0x0000, 16, 0}, {110, 0x0000, 3, 0}, {111, 0x0000, 1, 0},
    {112, 0x0000, 1, 0}, {113, 0x0000, 2, 0}, {114, 0x0000, 1, 0}, {115, 0x0000, 3, 0},
    {116, 0x0000, 1, 0}, {117, 0x0000, 3, 0}, {118, 0x0000, 3, 0}, {119, 0x0000, 1, 0},
    {120, 0x0000, 1, 0}, {121, 0x0000, 2, 0}, {122, 0x0000, 1, 0}, {123, 0x0000, 3, 0},
    {124, 0x0000, 1, 0}, {125, 0x0000, 3, 0}, {127, 0x0009, 0, 4},
  };
  return facts;
}

inline const RegisterFact* factAt(uint32_t offset) {
  for (const RegisterFact& f : registerFacts()) {
    if (f.offset() == offset) return &f;
  }
  return nullptr;
}

// Register object i of the map, in table (chip-address) order.
inline Register& registerObject(Map& map, uint32_t index) {
  return *reinterpret_cast<Register*>(reinterpret_cast<char*>(&map) +
                                      Map::kTable.registers[index].memberOffset);
}

inline tStatus freshStatus() { return tStatus(); }

class Dac38j84Test : public ::testing::Test {
 protected:
  host::SimulatedSpiBus bus;
  vqtest::SpiBusStandIn spi{bus};
  vqzorvikkbd::SpiRegisterAccessor accessor{&spi, kChipSelect, 2};
  Map map{&accessor, 0, 0, 0xFFFFFFFF};

  uint64_t getValue(uint32_t id) {
    tStatus s;
    uint64_t v = 0;
    map.get(id, v, s, 0);
    EXPECT_EQ(s.code, 0) << std::hex << id;
    return v;
  }

  // Shadow and dirty of every register, for "nothing changed" checks.
  std::vector<std::pair<uint32_t, uint8_t>> snapshot() {
    std::vector<std::pair<uint32_t, uint8_t>> out;
    for (uint32_t i = 0; i < Map::kRegisterCount; ++i) {
      out.emplace_back(registerObject(map, i).shadow, registerObject(map, i).dirty);
    }
    return out;
  }

  uint32_t dirtyCount() {
    uint32_t n = 0;
    for (uint32_t i = 0; i < Map::kRegisterCount; ++i) n += registerObject(map, i).dirty;
    return n;
  }

  std::vector<uint32_t> writtenAddresses() {
    std::vector<uint32_t> out;
    for (const host::SpiTransfer& t : bus.writes()) out.push_back(t.address);
    return out;
  }
  std::vector<uint32_t> readAddresses() {
    std::vector<uint32_t> out;
    for (const host::SpiTransfer& t : bus.reads()) out.push_back(t.address);
    return out;
  }
};

}  // namespace dac38j84test
