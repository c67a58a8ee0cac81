// The whole simulated board as the primitive set sees it, on simulated
// time: the FPGA blocks, the flash with its chip, the register port, the
// CPLD window behind the clock-tree model with its SPI master in front of
// the LMK04828, the DAC38J84 and the adjustment DAC, the JESD204 link
// between the transceivers and the converter; and the set built on it.
#pragma once
#include <memory>

#include "boardRig.h"
#include "host/boardHardware.h"
#include "host/violations.h"
#include "source/utilities/SettlingTimer.h"
#include "source/zorvikPrimitives/ZorvikPrimitives.h"

namespace vqtest {

class PrimitiveSetRig {
 public:
  explicit PrimitiveSetRig(uint16_t model = 0x3A05)
      : blocks(hw.blocks), port(hw.port), bus(hw.bus), lmk(hw.lmk), link(hw.link), cpld(hw.cpld),
        capabilities(model), layout(reinterpret_cast<uint64_t>(bar0.memory())) {
    hw.engineLayout = host::EngineLayout::forModel(model);
    hw.rebuildEngines();
    hw.mountIn(bar0);
  }
  ~PrimitiveSetRig() {
    set.reset();
    host::stopTrace();
    host::takeTrace();
    hw.unmountFrom(bar0);
  }

  vqzorvikkbd::ZorvikPrimitives* build(nVQKORAS100::tStatus& status) {
    set.reset(new vqzorvikkbd::ZorvikPrimitives(capabilities,
                                                reinterpret_cast<uint64_t>(bar0.memory()), status));
    return set.get();
  }

  void startLog() {
    host::startTrace();
    host::takeTrace();
  }
  // BAR0 accesses by block ("fpga", "jesdControl", ..., "cpld") and SPI
  // transfers ("spi0" to "spi2"), in order; the port's left out.
  std::vector<BoardAccess> takeLog() { return takeBoardLog(bar0, &port); }

  host::SimulatedTime time;
  host::Bar0Window bar0;
  host::BoardHardware hw;
  host::FpgaAndCpldBlocks& blocks;
  host::RegisterPortModel& port;
  host::SimulatedSpiBus& bus;
  host::Lmk04828Chip& lmk;
  host::JesdLink& link;
  host::ClockTreeCpld& cpld;
  vqzorvikkbd::ZorvikStaticDeviceCapabilities capabilities;
  vqzorvikkbd::FpgaAddressMap layout;
  std::unique_ptr<vqzorvikkbd::ZorvikPrimitives> set;
};

}  // namespace vqtest
