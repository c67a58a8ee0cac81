// A chip's registers and fields, written down by hand, and a sweep that
// checks a generated map against them by id over the simulated SPI chip.
// The tables are never taken from the maps' data files, so a wrong bit in a
// data file shows here.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/spiChip.h"
#include "pixki/DynamicAccessInterfaceBase.h"
#include "pixki/fieldId.h"
#include "source/registers/spi/SpiRegisterAccessor.h"
#include "spiBusStandIn.h"
#include "vqkora/status/statusCodes.h"

namespace vqtest {

struct ChipRegister {
  uint32_t address;    // chip address; the map's byte offset is four times it
  uint32_t reset;
  const char* write;   // write layout, lowest bit first ("11:8, 12"); null: none
  const char* read;    // read layout; null: none, "": one without fields
  uint32_t selfClear;  // bits the map clears in the shadow after a write
};

struct ChipTable {
  std::vector<ChipRegister> registers;   // ascending chip address
  // (chip address, bit) of the one-bit fields that take bit 0 of the value.
  std::set<std::pair<uint32_t, uint32_t>> takesBit0;
};

struct ChipField {
  uint32_t lsb;
  uint32_t width;
  uint64_t ones() const { return width >= 64 ? ~0ull : (1ull << width) - 1; }
  uint64_t mask() const { return ones() << lsb; }
};

// "7, 11:8" -> {7, 1}, {8, 4}.
inline std::vector<ChipField> parseLayout(const char* text) {
  std::vector<ChipField> out;
  if (text == nullptr) return out;
  const char* p = text;
  while (*p != '\0') {
    while (*p == ' ' || *p == ',') ++p;
    if (*p == '\0') break;
    char* end = nullptr;
    const uint32_t first = static_cast<uint32_t>(std::strtoul(p, &end, 10));
    uint32_t lsb = first;
    if (*end == ':') lsb = static_cast<uint32_t>(std::strtoul(end + 1, &end, 10));
    out.push_back({lsb, first - lsb + 1});
    p = end;
  }
  return out;
}

// Every check by id, register by register: the layouts getRegisterFormat
// reports, the reset value, each field's value, position and width through
// get and set, what write sends to the chip and leaves in the shadow (only
// the named self-clearing bits go), what read takes from the chip, and that
// no other bit has a field id.
template <class tMap>
void sweepFieldTable(const ChipTable& table, uint32_t chipSelect) {
  using nVQKORAS100::tStatus;
  constexpr int64_t kInvalid = vqzorvikkbd::nVQKORA000::kStatusInvalidArgument;
  constexpr int64_t kNoLayout = vqzorvikkbd::nVQKORA000::kStatusNotSupported;
  host::SimulatedSpiBus bus;
  SpiBusStandIn spi{bus};
  vqzorvikkbd::SpiRegisterAccessor accessor{&spi, chipSelect, 2};
  tMap map{&accessor, 0, 0, 0xFFFFFFFF};

  auto get = [&](uint32_t id) {
    tStatus s;
    uint64_t v = 0;
    map.get(id, v, s, 0);
    EXPECT_EQ(s.getCode(), 0) << "get " << std::hex << id;
    return v;
  };
  auto set = [&](uint32_t id, uint64_t value) {
    tStatus s;
    map.set(id, value, s, 0);
    EXPECT_EQ(s.getCode(), 0) << "set " << std::hex << id;
  };
  auto refused = [&](uint32_t id) {
    tStatus s;
    uint64_t v = 0;
    map.get(id, v, s, 0);
    return s.getCode() == kInvalid;
  };
  auto lastWrite = [&] {
    const auto w = bus.writes();
    return w.empty() ? host::SpiTransfer{} : w.back();
  };

  ASSERT_EQ(tMap::kTable.registerCount, table.registers.size());
  for (uint32_t i = 0; i < table.registers.size(); ++i) {
    const ChipRegister& r = table.registers[i];
    SCOPED_TRACE(testing::Message() << "register 0x" << std::hex << r.address);
    const uint32_t offset = r.address * 4;
    EXPECT_EQ(tMap::kTable.registers[i].offset, offset);
    const std::vector<ChipField> writeFields = parseLayout(r.write);
    const std::vector<ChipField> readFields = parseLayout(r.read);
    const bool writable = r.write != nullptr;
    const uint32_t whole = (writable ? 0x80000000u : 0xC0000000u) | offset;

    // Each side's layout holds the fields of its table row, in order.
    const std::pair<uint32_t, const char*> layouts[] = {{0x80000000u, r.write},
                                                        {0xC0000000u, r.read}};
    for (const auto& [side, text] : layouts) {
      uint32_t count = 64;
      pix::FieldType types[64];
      uint64_t masks[64];
      tStatus s;
      map.getRegisterFormat(side | offset, count, types, masks, s);
      if (text == nullptr) {
        EXPECT_EQ(s.getCode(), kNoLayout) << std::hex << (side | offset);
        continue;
      }
      const std::vector<ChipField> fields = parseLayout(text);
      ASSERT_EQ(s.getCode(), 0) << std::hex << (side | offset);
      ASSERT_EQ(count, fields.size()) << std::hex << (side | offset);
      for (uint32_t f = 0; f < count; ++f) {
        EXPECT_EQ(masks[f], fields[f].mask()) << std::hex << (side | offset) << " field " << f;
        EXPECT_EQ(types[f], pix::fieldTypeForWidth(fields[f].width));
      }
    }

    map.reinitialize();
    EXPECT_EQ(get(whole), r.reset);

    if (writable) {
      // A whole-register write of all ones: the chip gets them all, and the
      // shadow loses only the register's own self-clearing bits.
      bus.clearTransfers();
      tStatus s;
      map.write(0x80000000u | offset, 0xFFFFFFFF, true, s, 0);
      EXPECT_EQ(s.getCode(), 0);
      EXPECT_EQ(bus.transfers(),
                (std::vector<host::SpiTransfer>{{chipSelect, true, r.address, 0xFFFFFFFF, false}}));
      EXPECT_EQ(get(0x80000000u | offset), 0xFFFFFFFFu & ~r.selfClear);
    }

    std::set<uint32_t> lsbs;
    std::set<uint32_t> readLsbs;
    for (const ChipField& f : readFields) readLsbs.insert(f.lsb);
    for (const ChipField& f : writable ? writeFields : readFields) {
      SCOPED_TRACE(testing::Message() << "bits " << std::dec << f.lsb + f.width - 1 << ":"
                                      << f.lsb);
      lsbs.insert(f.lsb);
      const uint32_t id = pix::makeFieldId(offset, f.lsb, !writable);
      map.reinitialize();
      EXPECT_EQ(get(id), (r.reset >> f.lsb) & f.ones());
      const uint64_t pattern = ((0xA5A5A5A5A5A5A5A5ull >> (f.lsb % 4)) & f.ones()) | 1;
      if (writable) {
        const uint32_t reset = r.reset;
        const uint32_t mask = static_cast<uint32_t>(f.mask());
        set(id, ~0ull);
        EXPECT_EQ(get(whole), reset | mask);
        set(id, 0);
        EXPECT_EQ(get(whole), reset & ~mask);
        if (f.width == 1) {
          // Non-zero counts as one, unless the field takes bit 0 of the value.
          set(id, 2);
          const bool bit0 = table.takesBit0.count({r.address, f.lsb}) != 0;
          EXPECT_EQ(get(whole), bit0 ? reset & ~mask : reset | mask);
        } else {
          set(id, (f.ones() + 1) | 1);   // bits above the width are dropped
          EXPECT_EQ(get(whole), (reset & ~mask) | (1u << f.lsb));
        }
        // write sends the whole register with the field placed.
        map.reinitialize();
        bus.clearTransfers();
        tStatus s;
        map.write(id, pattern, true, s, 0);
        EXPECT_EQ(s.getCode(), 0);
        const uint32_t sent = (reset & ~mask) | static_cast<uint32_t>(pattern << f.lsb);
        EXPECT_EQ(bus.writes().size(), 1u);
        EXPECT_EQ(lastWrite().address, r.address);
        EXPECT_EQ(lastWrite().value, sent);
        EXPECT_EQ(get(whole), sent & ~r.selfClear);
      } else {
        tStatus s;
        map.set(id, 0, s, 0);
        EXPECT_EQ(s.getCode(), kInvalid);
      }
      // read takes the field from the chip, where the register reads it.
      const bool readable = r.read == nullptr || !writable || readLsbs.count(f.lsb) != 0;
      const uint32_t chip = 0x5A3C96E1u ^ (r.address * 0x01010101u);
      bus.poke(chipSelect, r.address, chip);
      bus.clearTransfers();
      tStatus s;
      uint64_t value = 0;
      map.read(id, value, s, 0);
      if (readable) {
        EXPECT_EQ(s.getCode(), 0);
        EXPECT_EQ(value, (chip >> f.lsb) & f.ones());
        EXPECT_EQ(bus.reads().size(), 1u);
      } else {
        EXPECT_EQ(s.getCode(), kInvalid);
        EXPECT_EQ(bus.transferCount(), 0u);
      }
    }
    // A read layout names no bits outside the write layout.
    if (writable) {
      std::set<uint32_t> writeLsbs;
      for (const ChipField& f : writeFields) writeLsbs.insert(f.lsb);
      for (uint32_t lsb : readLsbs) EXPECT_TRUE(writeLsbs.count(lsb)) << "read bit " << lsb;
    }
    // No other field ids, on either side.
    for (uint32_t lsb = 0; lsb < 64; ++lsb) {
      EXPECT_EQ(refused(pix::makeFieldId(offset, lsb, !writable)), lsbs.count(lsb) == 0)
          << "lsb " << std::dec << lsb;
      EXPECT_TRUE(refused(pix::makeFieldId(offset, lsb, writable))) << "lsb " << std::dec << lsb;
    }
  }
}

}  // namespace vqtest
