// The DAC38J84 map on chip select 0 of a simulated SPI bus, as the device
// registry builds it (address shift 2, base 0, the whole window), plus the
// register facts the tests check the map against.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dac38j84_fieldTable.h"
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

// From the register and field tables of dac38j84_fieldTable.h.
inline const std::vector<RegisterFact>& registerFacts() {
  static const std::vector<RegisterFact> facts = [] {
    std::vector<RegisterFact> out;
    for (const vqtest::ChipRegister& r : dac38j84Table().registers) {
      out.push_back({r.address, r.reset,
                     static_cast<uint32_t>(vqtest::parseLayout(r.write).size()),
                     static_cast<uint32_t>(vqtest::parseLayout(r.read).size())});
    }
    return out;
  }();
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
