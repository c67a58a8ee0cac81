// The simulated board as the board primitives see it, on simulated time:
// BAR0 with the FPGA blocks, the CPLD window and the register port; the
// CPLD's SPI master in front of the SPI bus with the adjustment DAC on chip
// select 2; the FPGA address layout over it; and the ordered log of every
// MMIO access and SPI transfer.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "host/adjustmentDac.h"
#include "host/bar0.h"
#include "host/engineBlocks.h"
#include "host/registerPort.h"
#include "host/registerTable.h"
#include "host/spiChip.h"
#include "host/time.h"
#include "host/trace.h"
#include "source/registers/FpgaAddressMap.h"

namespace vqtest {

// One entry of the board's log: 'r' or 'w', where ("fpga", "jesd", "drp",
// "flash", "cpld", "port" with the offset in the block; "spi0" to "spi2"
// with the chip register), the value.
struct BoardAccess {
  char kind;
  std::string where;
  uint64_t offset;
  uint64_t value;
  bool operator==(const BoardAccess&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const BoardAccess& a) {
  return out << a.kind << " " << a.where << "+0x" << std::hex << a.offset << "=0x" << a.value
             << std::dec;
}

inline BoardAccess R(const char* where, uint64_t offset, uint64_t value) {
  return {'r', where, offset, value};
}
inline BoardAccess W(const char* where, uint64_t offset, uint64_t value) {
  return {'w', where, offset, value};
}

// Index of the first access matching, or -1.
inline int firstOf(const std::vector<BoardAccess>& log, char kind, const std::string& where,
            int64_t offset = -1, int64_t value = -1, size_t from = 0) {
  for (size_t i = from; i < log.size(); ++i) {
    const BoardAccess& a = log[i];
    if (a.kind != kind || a.where != where) continue;
    if (offset >= 0 && a.offset != uint64_t(offset)) continue;
    if (value >= 0 && a.value != uint64_t(value)) continue;
    return static_cast<int>(i);
  }
  return -1;
}

struct Marker {
  const char* step;
  char kind;
  const char* where;
  int64_t offset;
  int64_t value;
};

inline void expectInOrder(const std::vector<BoardAccess>& log, const std::vector<Marker>& markers) {
  int last = -1;
  for (const Marker& m : markers) {
    const int at = firstOf(log, m.kind, m.where, m.offset, m.value, last < 0 ? 0 : last);
    EXPECT_GT(at, last) << m.step;
    if (at > last) last = at;
  }
}

// The trace since the last take as board accesses: BAR0 accesses by block
// name with the offset in the block (none of `skip`'s), SPI transfers by
// "spi<chip select>" with the chip register; `times`, when given, receives
// each access's simulated time.
inline std::vector<BoardAccess> takeBoardLog(const host::Bar0Window& bar0,
                                             const host::RegisterBlock* skip,
                                             std::vector<uint64_t>* times = nullptr) {
  std::vector<BoardAccess> out;
  for (const host::TraceEvent& e : host::takeTrace()) {
    const char kind = e.kind == host::TraceEvent::Kind::kRead ? 'r' : 'w';
    if (e.space.rfind("spi", 0) == 0) {
      out.push_back({kind, e.space, e.address, e.value});
    } else {
      if (e.space != "bar0") continue;
      uint64_t base = 0;
      host::RegisterBlock* block = bar0.blockAt(e.address, &base);
      if (block != nullptr && block == skip) continue;
      out.push_back({kind, block == nullptr ? "none" : block->name(), e.address - base, e.value});
    }
    if (times != nullptr) times->push_back(e.timeNs);
  }
  return out;
}

class BoardRig {
 public:
  explicit BoardRig(host::AdjustmentDacChip::Form form = host::AdjustmentDacChip::Form::kAd5686)
      : port(engines.space), dac(form), layout(reinterpret_cast<uint64_t>(bar0.memory())) {
    blocks.mountIn(bar0);
    bar0.mount(host::RegisterPortModel::kBar0Offset, port);
    blocks.cpld.attachSpi(&spi);
    spi.attach(host::AdjustmentDacChip::kChipSelect, &dac);
  }
  ~BoardRig() {
    host::stopTrace();
    host::takeTrace();
    spi.attach(host::AdjustmentDacChip::kChipSelect, nullptr);
    bar0.unmount(port);
    blocks.unmountFrom(bar0);
  }

  // A fresh log from now.
  void startLog() {
    host::startTrace();
    host::takeTrace();
  }
  // The log since startLog (or the last take); port accesses are left out
  // unless asked for.
  std::vector<BoardAccess> takeLog(bool withPort = false) {
    return takeBoardLog(bar0, withPort ? nullptr : &port);
  }
  // Only the writes of a log.
  static std::vector<BoardAccess> writes(const std::vector<BoardAccess>& log) {
    std::vector<BoardAccess> out;
    for (const BoardAccess& a : log) {
      if (a.kind == 'w') out.push_back(a);
    }
    return out;
  }
  static size_t count(const std::vector<BoardAccess>& log, char kind, const std::string& where,
                      uint64_t offset) {
    size_t n = 0;
    for (const BoardAccess& a : log) n += a.kind == kind && a.where == where && a.offset == offset;
    return n;
  }

  host::SimulatedTime time;
  host::Bar0Window bar0;
  host::FpgaAndCpldBlocks blocks;
  // The image's IP blocks behind the register port: a two-channel model's.
  host::EngineFpga engines{host::EngineLayout::forModel(0x3A06)};
  host::RegisterPortModel port;
  host::SimulatedSpiBus spi;
  host::AdjustmentDacChip dac;
  vqzorvikkbd::FpgaAddressMap layout;
};

}  // namespace vqtest
