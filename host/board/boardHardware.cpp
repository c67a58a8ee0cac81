/*
 * Wires the modelled chips of one board together: SPI devices on the CPLD's bus, the converter
 * link between clock chip and DAC, and the JESD control block that reports on it. mountIn() places
 * the register blocks in BAR0. Instructions go to an engine object that rebuildEngines() can
 * replace at run time.
 */
#include "host/boardHardware.h"

namespace host {

BoardHardware::BoardHardware() : port(space), engines_(std::make_unique<EngineFpga>(engineLayout)) {
  blocks.flash.attachChip();
  blocks.cpld.attachSpi(&bus);
  bus.attach(Lmk04828Chip::kChipSelect, &lmk);
  bus.attach(Dac38j84Chip::kChipSelect, &dac);
  bus.attach(AdjustmentDacChip::kChipSelect, &adjust);
  lmk.setLink(&link);
  dac.setLink(&link);
  dac.setClockChip(&lmk);
  // These callbacks capture this and read live state on each call, so the object must stay at its
  // address while they are set.
  link.setTransmitter([this] { return blocks.jesdControl.txReady(); },
                      [this] { return blocks.jesdControl.peekRead(0x64); });
  blocks.jesdControl.setLinkUp([this] { return link.synced(); });
  // The transceivers' reference is one of the clock chip's outputs.
  blocks.jesdControl.setReferenceClock([this] { return lmk.loaded(); });
}

// Undoes the constructor's wiring so that no callback or bus slot refers to members being
// destroyed.
BoardHardware::~BoardHardware() {
  blocks.jesdControl.setLinkUp(nullptr);
  blocks.jesdControl.setReferenceClock(nullptr);
  bus.attach(AdjustmentDacChip::kChipSelect, nullptr);
  bus.attach(Dac38j84Chip::kChipSelect, nullptr);
  bus.attach(Lmk04828Chip::kChipSelect, nullptr);
}

void BoardHardware::reload(const FpgaImageWords& image) {
  blocks.reload(image);
  rebuildEngines();
}

void BoardHardware::rebuildEngines() {
  // Built before the lock is taken. After the swap fresh holds the old engines, and being declared
  // before the guard it is destroyed after the unlock.
  auto fresh = std::make_unique<EngineFpga>(engineLayout, backplane);
  std::lock_guard<std::mutex> guard(enginesLock_);
  engines_.swap(fresh);
}

InstructionAnswer BoardHardware::ImageSpace::execute(const Instruction& instruction) {
  // Held for the whole instruction, so a reload cannot replace the engines underneath it.
  std::lock_guard<std::mutex> guard(owner_.enginesLock_);
  return owner_.engines_->space.execute(instruction);
}

void BoardHardware::ImageSpace::portFailed() {
  std::lock_guard<std::mutex> guard(owner_.enginesLock_);
  owner_.engines_->space.portFailed();
}

void BoardHardware::mountIn(Bar0Window& bar0) {
  bar0.mount(kFpgaMainOffset, blocks.main);
  bar0.mount(kJesdControlOffset, blocks.jesdControl);
  bar0.mount(kJesdDrpOffset, blocks.jesdDrp);
  bar0.mount(kFlashControllerOffset, blocks.flash);
  bar0.mount(kCpldWindowOffset, cpld);
  bar0.mount(RegisterPortModel::kBar0Offset, port);
}

void BoardHardware::unmountFrom(Bar0Window& bar0) {
  bar0.unmount(port);
  bar0.unmount(cpld);
  bar0.unmount(blocks.flash);
  bar0.unmount(blocks.jesdDrp);
  bar0.unmount(blocks.jesdControl);
  bar0.unmount(blocks.main);
}

}  // namespace host
