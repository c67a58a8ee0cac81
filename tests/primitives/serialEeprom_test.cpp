// The serial EEPROM driver on a simulated controller placed in BAR0:
// ranges, alignment, window pages, write sequence, busy chips.
#include <gtest/gtest.h>

#include <vector>

#include "host/bar0.h"
#include "host/serialEeprom.h"
#include "host/time.h"
#include "host/trace.h"
#include "host/violations.h"
#include "source/AT25256B/AT25256B.h"
#include "vqkora/kix/nVQKIX_iomem.h"

namespace {

using nVQKORAS100::tStatus;

constexpr uint64_t kAt = 0x40000;   // where this test places the controller

class SerialEeprom : public ::testing::Test {
 protected:
  SerialEeprom() : eeprom(reinterpret_cast<uint64_t>(bar0.memory()) + kAt) {
    bar0.mount(kAt, model);
    for (uint32_t a = 0; a < host::SerialEepromBlock::kMemorySize; ++a) {
      model.fill(a, static_cast<uint8_t>(a * 7 + (a >> 8)));
    }
  }
  ~SerialEeprom() override {
    host::stopTrace();
    host::takeTrace();
    bar0.unmount(model);
  }
  uint8_t expected(uint32_t a) const { return static_cast<uint8_t>(a * 7 + (a >> 8)); }
  // Window addresses written since the trace started.
  std::vector<uint64_t> pagesSelected() {
    std::vector<uint64_t> out;
    for (const host::TraceEvent& e : host::takeTrace()) {
      if (e.kind == host::TraceEvent::Kind::kWrite && e.address == kAt + 0xE0) {
        out.push_back(e.value);
      }
    }
    return out;
  }
  size_t accesses() { return host::takeTrace().size(); }

  host::SimulatedTime time;
  host::Bar0Window bar0;
  host::SerialEepromBlock model;
  vqzorvikkbd::AT25256B eeprom;
};

TEST_F(SerialEeprom, ReadRangesAndAlignment) {
  struct Case {
    uint32_t offset;
    uint64_t size;
    int64_t code;
  };
  const Case cases[] = {
      {0, 6, -52005},        // size not a multiple of 4
      {2, 4, -52005},        // offset not a multiple of 4
      {0x7FFC, 4, 0},        // the last word
      {0x7FFD, 4, -52005},
      {0x8000, 4, -52005},
      {0, 0x8004, -52005},
      {0x4000, 0x4000, 0},
      {0x4000, 0x4004, -52005},
      {0, 0x8000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.offset << " " << c.size);
    std::vector<uint8_t> buffer(c.size, 0xEE);
    host::startTrace();
    host::takeTrace();
    tStatus s;
    eeprom.read(c.offset, c.size, buffer.data(), s);
    EXPECT_EQ(s.getCode(), c.code);
    const size_t n = accesses();
    if (c.code != 0) {
      // Alignment is refused before any access; the range after the
      // descriptor read.
      EXPECT_LE(n, 1u);
      EXPECT_EQ(buffer, std::vector<uint8_t>(c.size, 0xEE));
      continue;
    }
    for (uint64_t i = 0; i < c.size; ++i) {
      ASSERT_EQ(buffer[i], expected(static_cast<uint32_t>(c.offset + i))) << i;
    }
  }
  std::vector<uint8_t> none;
  tStatus s;
  eeprom.read(0, 0, none.data(), s);
  EXPECT_EQ(s.getCode(), 0);
}

TEST_F(SerialEeprom, ARangeAcrossWindowPagesSelectsEachPage) {
  model.setWindowBits(8);
  std::vector<uint8_t> buffer(0x110);
  host::startTrace();
  tStatus s;
  eeprom.read(0xF8, buffer.size(), buffer.data(), s);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_EQ(pagesSelected(), (std::vector<uint64_t>{0x000, 0x100, 0x200}));
  for (size_t i = 0; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], expected(0xF8 + i)) << i;

  const uint8_t data[4] = {1, 2, 3, 4};
  eeprom.write(0x1FE, 4, data, s);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_EQ(pagesSelected(), (std::vector<uint64_t>{0x100, 0x200}));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(model.byte(0x1FE + i), data[i]);
}

TEST_F(SerialEeprom, WindowSizes) {
  // Below 256 bytes the window address register would drop page bits.
  for (uint32_t n : {0u, 4u, 7u}) {
    model.setWindowBits(n);
    host::startTrace();
    host::takeTrace();
    std::vector<uint8_t> buffer(8);
    uint8_t byte = 0x5A;
    tStatus r, w;
    eeprom.read(0x100, 8, buffer.data(), r);
    eeprom.write(0x100, 1, &byte, w);
    EXPECT_EQ(r.getCode(), -52018);
    EXPECT_EQ(w.getCode(), -52018);
    EXPECT_EQ(accesses(), 2u);   // the two descriptor reads
  }
  // 64 KiB: reported, the transfer still happens.
  model.setWindowBits(16);
  std::vector<uint8_t> buffer(8);
  tStatus s;
  eeprom.read(0x7FF8, 8, buffer.data(), s);
  EXPECT_EQ(s.getCode(), -52018);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(buffer[i], expected(0x7FF8 + i));
  const uint8_t byte = 0x77;
  tStatus w;
  eeprom.write(0x10, 1, &byte, w);
  EXPECT_EQ(w.getCode(), -52018);
  EXPECT_EQ(model.byte(0x10), 0x77);
  // The window is reported before the range is checked: a bad range on it
  // answers -52018, and nothing but the descriptor is read.
  host::startTrace();
  host::takeTrace();
  tStatus badRead, badWrite;
  eeprom.read(0x7FFC, 8, buffer.data(), badRead);
  eeprom.write(0x8000, 1, &byte, badWrite);
  EXPECT_EQ(badRead.getCode(), -52018);
  EXPECT_EQ(badWrite.getCode(), -52018);
  EXPECT_EQ(accesses(), 2u);
}

TEST_F(SerialEeprom, EachByteIsEnabledWrittenAndWaitedFor) {
  model.setBusyReads(2);
  const uint8_t data[3] = {0xA1, 0xB2, 0xC3};
  tStatus s;
  eeprom.write(0x7FFD, 3, data, s);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_EQ(model.bytesWritten(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(model.byte(0x7FFD + i), data[i]);
  tStatus r;
  eeprom.write(0x7FFF, 2, data, r);
  EXPECT_EQ(r.getCode(), -52005);
}

TEST_F(SerialEeprom, AStuckChipTimesOutAfterOneSecondAndTheWriteStops) {
  model.setBusyReads(host::SerialEepromBlock::kForever);
  const uint8_t data[4] = {1, 2, 3, 4};
  const uint64_t start = host::nowNs();
  tStatus s;
  eeprom.write(0x20, 4, data, s);
  EXPECT_EQ(s.getCode(), -52007);
  EXPECT_GE(host::nowNs() - start, 1000000000u);
  EXPECT_LT(host::nowNs() - start, 1100000000u);
  EXPECT_EQ(model.bytesWritten(), 1u);
  EXPECT_TRUE(host::takeViolations().empty());   // no byte sent to the busy chip
}

TEST_F(SerialEeprom, TheModelReportsMisuse) {
  uint8_t* base = bar0.memory() + kAt;
  auto wr32 = [&](uint32_t o, uint32_t v) { nVQKIX100_memoryWrite32(base + o, v); };
  const uint32_t window = 0x10000;
  wr32(0xE0, 0x101);   // page bits 0-7
  EXPECT_EQ(host::takeViolations().size(), 1u);
  wr32(0x580, 0x0F0D4A09);
  wr32(0x584, 0x88000008);
  wr32(0x588, 0x8100008);
  wr32(0x58C, 0x50002);
  nVQKIX100_memoryWrite8(base + window, 1);   // WRITE without WREN
  EXPECT_EQ(host::takeViolations().size(), 1u);
  wr32(0x588, 8);
  wr32(0x58C, 0x50006);
  nVQKIX100_memoryWrite8(base + window, 0);   // WREN
  wr32(0x588, 0x8100008);
  wr32(0x58C, 0x50002);
  nVQKIX100_memoryWrite8(base + window, 1);
  nVQKIX100_memoryWrite8(base + window, 2);   // while busy
  EXPECT_EQ(host::takeViolations().size(), 1u);
  wr32(0x58C, 0x12345);                       // none of the driver's settings
  nVQKIX100_memoryRead8(base + window);
  EXPECT_EQ(host::takeViolations().size(), 1u);
}

}  // namespace
