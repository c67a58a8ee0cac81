// The simulated board's flash controller and chip in BAR0, the controller's
// registers as the board primitives hand them to the store, and simulated
// time.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "calibrationTestSupport.h"
#include "host/bar0.h"
#include "host/s25Flash.h"
#include "host/time.h"
#include "host/trace.h"
#include "host/violations.h"
#include "source/nonvolatileMemory/S25FlashRegisterSet.h"
#include "source/nonvolatileMemory/ZorvikFlashMemory.h"
#include "vqkora/cppRuntime/cppRunTime.h"

namespace vqtest {

// BAR0 offsets of the controller's registers.
constexpr uint64_t kFlashAddressReg = host::S25FlashModel::kOffsetInBar0 + 0x00;
constexpr uint64_t kFlashWriteDataReg = host::S25FlashModel::kOffsetInBar0 + 0x04;
constexpr uint64_t kFlashReadDataReg = host::S25FlashModel::kOffsetInBar0 + 0x08;
constexpr uint64_t kFlashCapabilityReg = host::S25FlashModel::kOffsetInBar0 + 0x0C;
constexpr uint64_t kFlashControlReg = host::S25FlashModel::kOffsetInBar0 + 0x10;

struct FlashBoard {
  host::Bar0Window bar0;
  host::S25FlashModel flash;
  pix::RegisterWindow window{};
  std::unique_ptr<zorvikRegMaps::tS25FlashRegMap> map;
  vqzorvikkbd::S25FlashRegisterSet registers{};

  FlashBoard() {
    flash.mountIn(bar0);
    powerUp();
  }
  ~FlashBoard() { bar0.unmount(flash); }
  // The register map as a fresh FPGA load builds it: every shadow 0.
  void powerUp() {
    window = {reinterpret_cast<uint64_t>(bar0.memory()) + host::S25FlashModel::kOffsetInBar0,
              host::S25FlashModel::kBlockSize};
    map = std::make_unique<zorvikRegMaps::tS25FlashRegMap>(&window, 0, 0, 0xFFFFFFFFu);
    registers = vqzorvikkbd::makeS25FlashRegisterSet(*map);
  }
  void reboot() {
    flash.reboot();
    map->reinitialize();
  }
};

// The flash traffic of the trace: (kind, BAR0 offset, value).
struct Access {
  host::TraceEvent::Kind kind;
  uint64_t offset;
  uint64_t value;
  bool operator==(const Access&) const = default;
  friend void PrintTo(const Access& a, std::ostream* os) {
    *os << (a.kind == host::TraceEvent::Kind::kRead ? "read 0x" : "write 0x") << std::hex
        << a.offset << " = 0x" << a.value << std::dec;
  }
};
inline std::vector<Access> flashAccesses(const std::vector<host::TraceEvent>& trace) {
  std::vector<Access> out;
  for (const auto& e : trace) {
    if (e.space == "bar0" && e.address >= host::S25FlashModel::kOffsetInBar0 &&
        e.address < host::S25FlashModel::kOffsetInBar0 + host::S25FlashModel::kBlockSize) {
      out.push_back({e.kind, e.address, e.value});
    }
  }
  return out;
}
constexpr auto kRd = host::TraceEvent::Kind::kRead;
constexpr auto kWr = host::TraceEvent::Kind::kWrite;

// The module's static objects (the store's placeholders) exist while a
// test runs, as after the driver's load.
struct DriverRunTime {
  DriverRunTime() { vqzorvikkbd::nVQKORA000::initializeCPPRunTime(); }
  ~DriverRunTime() { vqzorvikkbd::nVQKORA000::finalizeCPPRunTime(); }
};

// Takes the violations the model reported and checks they are the
// expected one (at least once), nothing else.
inline void expectOnlyViolation(const std::string& what) {
  const auto v = host::takeViolations();
  EXPECT_FALSE(v.empty()) << "expected a report: " << what;
  for (const auto& s : v) EXPECT_NE(s.find(what), std::string::npos) << s;
}

}  // namespace vqtest
