// The whole simulated board as the primitive set sees it, on simulated
// time: the FPGA blocks, the flash with its chip, the register port, the
// CPLD window behind the clock-tree model with its SPI master in front of
// the LMK04828, the DAC38J84 and the adjustment DAC, the JESD204 link
// between the transceivers and the converter; and the set built on it.
#pragma once
#include <memory>

#include "boardRig.h"
#include "host/clockTree.h"
#include "host/violations.h"
#include "source/utilities/SettlingTimer.h"
#include "source/zorvikPrimitives/ZorvikPrimitives.h"

namespace vqtest {

class PrimitiveSetRig {
 public:
  explicit PrimitiveSetRig(uint16_t model = 0x3A05)
      : port(space), capabilities(model), layout(reinterpret_cast<uint64_t>(bar0.memory())) {
    bar0.mount(host::kFpgaMainOffset, blocks.main);
    bar0.mount(host::kJesdControlOffset, blocks.jesdControl);
    bar0.mount(host::kJesdDrpOffset, blocks.jesdDrp);
    bar0.mount(host::kFlashControllerOffset, blocks.flash);
    bar0.mount(host::kCpldWindowOffset, cpld);
    bar0.mount(host::RegisterPortModel::kBar0Offset, port);
    blocks.flash.attachChip();
    blocks.cpld.attachSpi(&bus);
    bus.attach(host::Lmk04828Chip::kChipSelect, &lmk);
    bus.attach(host::Dac38j84Chip::kChipSelect, &dac);
    bus.attach(host::AdjustmentDacChip::kChipSelect, &adjust);
    lmk.setLink(&link);
    dac.setLink(&link);
    dac.setClockChip(&lmk);
    link.setTransmitter([this] { return blocks.jesdControl.txReady(); },
                        [this] { return blocks.jesdControl.peekRead(0x64); });
    blocks.jesdControl.setLinkUp([this] { return link.synced(); });
    blocks.jesdControl.setReferenceClock([this] { return lmk.loaded(); });
  }
  ~PrimitiveSetRig() {
    set.reset();
    host::stopTrace();
    host::takeTrace();
    blocks.jesdControl.setLinkUp(nullptr);
    blocks.jesdControl.setReferenceClock(nullptr);
    bar0.unmount(port);
    bar0.unmount(cpld);
    bar0.unmount(blocks.flash);
    bar0.unmount(blocks.jesdDrp);
    bar0.unmount(blocks.jesdControl);
    bar0.unmount(blocks.main);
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
  // transfers ("spi0" to "spi2"), in order.
  std::vector<BoardAccess> takeLog() {
    std::vector<BoardAccess> out;
    for (const host::TraceEvent& e : host::takeTrace()) {
      const char kind = e.kind == host::TraceEvent::Kind::kRead ? 'r' : 'w';
      if (e.space.rfind("spi", 0) == 0) {
        out.push_back({kind, e.space, e.address, e.value});
        continue;
      }
      if (e.space != "bar0") continue;
      uint64_t base = 0;
      host::RegisterBlock* block = bar0.blockAt(e.address, &base);
      if (block == &port) continue;
      out.push_back({kind, block == &cpld ? "cpld" : block->name(), e.address - base, e.value});
    }
    return out;
  }

  host::SimulatedTime time;
  host::Bar0Window bar0;
  host::FpgaAndCpldBlocks blocks;
  host::RegisterFileSpace space;
  host::RegisterPortModel port;
  host::SimulatedSpiBus bus;
  host::Lmk04828Chip lmk;
  host::Dac38j84Chip dac;
  host::AdjustmentDacChip adjust{host::AdjustmentDacChip::Form::kAd5686};
  host::JesdLink link{dac};
  host::ClockTreeCpld cpld{blocks.cpld, lmk, dac, adjust};
  vqzorvikkbd::ZorvikStaticDeviceCapabilities capabilities;
  vqzorvikkbd::FpgaAddressMap layout;
  std::unique_ptr<vqzorvikkbd::ZorvikPrimitives> set;
};

}  // namespace vqtest
