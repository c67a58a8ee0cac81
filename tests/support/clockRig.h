// The clock tree, converter, link and front end of one simulated board on
// simulated time: the FPGA and CPLD blocks in BAR0 (the CPLD behind its
// clock-tree model), the LMK04828, DAC38J84 and adjustment DAC on the SPI
// bus, and the three primitives built on the board's maps.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "driverDoubles/boardHolders.h"
#include "driverDoubles/clockTreeDoubles.h"
#include "host/adjustmentDac.h"
#include "host/bar0.h"
#include "host/boardHardware.h"
#include "host/clockTree.h"
#include "host/registerPort.h"
#include "host/registerTable.h"
#include "host/spiChip.h"
#include "host/time.h"
#include "host/trace.h"
#include "source/registers/FpgaAddressMap.h"
#include "source/registers/spi/SpiRegisterAccessor.h"
#include "source/utilities/SettlingTimer.h"
#include "source/zorvikPrimitives/AfePrimitive.h"
#include "source/zorvikPrimitives/ClockingPrimitive.h"
#include "source/zorvikPrimitives/MainDacPrimitive.h"
#include "source/zorvikPrimitives/ZorvikFpga.h"
#include "spiBusStandIn.h"
#include "vqkora/status/statusCodes.h"
#include "zorvikRegMaps/Dac38j84RegMap.h"
#include "zorvikRegMaps/Lmk04828RegMap.h"

namespace clocktest {

using nVQKORAS100::tStatus;
constexpr uint64_t kMs = 1000000;
constexpr int64_t kTimeout = vqzorvikkbd::nVQKORA000::kStatusHardwareNotReady;
constexpr int64_t kInvalidForDevice = vqzorvikkbd::nVQKORA000::kStatusInvalidForDevice;
constexpr int64_t kPll1 = static_cast<int32_t>(0xbffa90e2u);
constexpr int64_t kAlarm = static_cast<int32_t>(0xbffa904eu);
constexpr int64_t kIdentity = static_cast<int32_t>(0xbffa9145u);

// The hardware: one board's models, mounted and wired.
struct ClockHardware : host::BoardHardware {
  ClockHardware() { mountIn(bar0); }
  ~ClockHardware() { unmountFrom(bar0); }
  // SPI writes that reached one chip select, as (register, value).
  std::vector<std::pair<uint32_t, uint32_t>> writesTo(uint32_t cs) const {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const host::SpiTransfer& t : bus.writes()) {
      if (t.chipSelect == cs && !t.failed) out.push_back({t.address, t.value});
    }
    return out;
  }

  host::Bar0Window bar0;
};

// The driver side: maps and the three primitives, wired as the primitive
// set wires them.
struct ClockDriver {
  explicit ClockDriver(ClockHardware& hw, uint32_t clockingOption = 1)
      : spi(hw.bus),
        layout(reinterpret_cast<uint64_t>(hw.bar0.memory())),
        fpga(layout.getRegisterWindows(), layout.getRegisterPortAddress(), fpgaStatus),
        cpld(layout.getLargeWindows()),
        clocking(clockingOption, lmkMap, dacB, cpld.getAfeCpldRegMap()->cpldClockingCtrl,
                 fpga.getFpgaClockingCtrl()),
        mainDac(dacMap, dacA, *cpld.getAfeCpldRegMap()),
        afe(*cpld.getAfeCpldRegMap(), dacC, dacD, pathSelects()) {}

  vqzorvikkbd::MainDacPathSelect* const* pathSelects() {
    for (uint32_t i = 0; i < 4; ++i) paths[i] = &mainDac.getPathSelects()[i];
    return paths;
  }
  // The bring-up order of the primitive set, for these three.
  void bringUp(tStatus& s) {
    clocking.initialize(s);
    mainDac.initialize(s);
    clocking.setMainDacPrimitive(&mainDac);
    clocking.setFpga(&fpga);
    clocking.bringUpJesdLink(s);
    afe.initialize(s);
  }

  vqtest::SpiBusStandIn spi;
  vqzorvikkbd::FpgaAddressMap layout;
  tStatus fpgaStatus;
  vqzorvikkbd::ZorvikFpga fpga;
  vqtest::tBoardCpldRegisters cpld;
  vqzorvikkbd::SpiRegisterAccessor lmkAccessor{&spi, 1, 2};
  vqzorvikkbd::SpiRegisterAccessor dacAccessor{&spi, 0, 2};
  zorvikRegMaps::tLmk04828RegMap lmkMap{&lmkAccessor, 0, 0, 0xFFFFFFFF};
  zorvikRegMaps::tDac38j84RegMap dacMap{&dacAccessor, 0, 0, 0xFFFFFFFF};
  vqtest::AdjustmentDacStandIn dacA{spi, 0}, dacB{spi, 1}, dacC{spi, 2}, dacD{spi, 3};
  vqzorvikkbd::MainDacPathSelect* paths[4] = {};
  vqzorvikkbd::ClockingPrimitive clocking;
  vqzorvikkbd::MainDacPrimitive mainDac;
  vqzorvikkbd::AfePrimitive afe;
};

// Simulated time a call takes.
template <class F>
uint64_t simulatedNs(F&& f) {
  const uint64_t start = host::nowNs();
  f();
  return host::nowNs() - start;
}

}  // namespace clocktest
