/*
 * Simulates blocks of 32-bit registers described by tables. TableBlock checks an access against
 * its table, works out the value from the register's kind and masks, and then calls afterRead or
 * afterWrite, where the flash, FPGA, JESD and CPLD blocks add behaviour such as busy counts, ADC
 * conversions, lock bits and SPI transfers. Stored words, hardware values and write counts share
 * one state map, which reset() empties before it calls afterReset. FpgaAndCpldBlocks mounts the
 * blocks in a Bar0Window and handles an image reload.
 */
#include "host/registerTable.h"

#include <cstdio>
#include <cstdlib>

#include "host/time.h"
#include "host/trace.h"
#include "host/violations.h"

namespace host {
namespace {

std::string hex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
  return text;
}

bool readable(ModelRegister::Kind k) { return k != ModelRegister::kWriteOnly; }
bool writable(ModelRegister::Kind k) { return k != ModelRegister::kReadOnly; }

}  // namespace

TableBlock::TableBlock(std::string name, uint64_t size, std::vector<ModelRegister> table)
    : RegisterBlock(std::move(name), size), table_(std::move(table)) {}

const ModelRegister* TableBlock::find(uint64_t offset) const {
  for (const ModelRegister& r : table_) {
    if (r.offset == offset) return &r;
  }
  return nullptr;
}

// Hardware values are what the device side shows; a driver's write changes them only in alarm
// registers. An offset missing from the table aborts at once instead of creating state that read()
// would not reach.
void TableBlock::setHardware(uint32_t offset, uint32_t value) {
  const ModelRegister* r = find(offset);
  if (r == nullptr) {
    std::fprintf(stderr, "%s: no register at %s to set\n", name().c_str(), hex(offset).c_str());
    std::abort();
  }
  state_[offset].hardware = value;
}

uint32_t TableBlock::written(uint32_t offset) const {
  auto it = state_.find(offset);
  return it == state_.end() ? 0 : it->second.lastWritten;
}

uint64_t TableBlock::writeCount(uint32_t offset) const {
  auto it = state_.find(offset);
  return it == state_.end() ? 0 : it->second.writes;
}

void TableBlock::reset() {
  // This drops hardware values and write counts as well as stored words, so anything that must
  // outlast a reset has to be set again afterwards.
  state_.clear();
  afterReset();
}

void TableBlock::setStored(uint32_t offset, uint32_t value) { state_[offset].stored = value; }

void TableBlock::reportMisuse(const std::string& what) {
  if (misuseReports_) reportViolation(what);
}

uint32_t TableBlock::stored(uint32_t offset) const {
  auto it = state_.find(offset);
  return it == state_.end() ? 0 : it->second.stored;
}

uint32_t TableBlock::hardware(uint32_t offset) const {
  auto it = state_.find(offset);
  return it == state_.end() ? 0 : it->second.hardware;
}

uint32_t TableBlock::readValue(const ModelRegister& r, const State& s) const {
  switch (r.kind) {
    case ModelRegister::kReadOnly:
    case ModelRegister::kPair:
    case ModelRegister::kAlarm:
      return s.hardware;
    case ModelRegister::kReadWrite:
      // Strobe bits read as 0 and status bits come from the hardware side. For flash register 0x10
      // (strobe 0x100, status 0x1000), a written 0x00100103 is stored whole but gives 0x00100003
      // here, before afterRead adds the ready bit.
      return (s.stored & ~r.status & ~r.strobes) | (s.hardware & r.status);
    case ModelRegister::kWriteOnly:
      break;
  }
  return 0;
}

// Skips afterRead, so looking at a register neither runs down busy counters nor shows the bits
// those hooks add. It also creates no state entry and reports nothing.
uint32_t TableBlock::peekRead(uint32_t offset) const {
  if (allOnes_) return 0xFFFFFFFFu;
  const ModelRegister* r = find(offset);
  if (r == nullptr) return 0;
  auto it = state_.find(offset);
  return readValue(*r, it == state_.end() ? State{} : it->second);
}

bool TableBlock::check(uint64_t offset, unsigned width, const char* what,
                       const ModelRegister*& r) {
  r = find(offset);
  if (width != 4) {
    reportViolation(name() + ": " + what + " of " + std::to_string(width) + " bytes at " +
                    hex(offset) + " (registers are 32 bits wide)");
    return false;
  }
  if (offset >= size()) {
    reportViolation(name() + ": " + what + " at " + hex(offset) + " outside the block");
    return false;
  }
  if (r == nullptr) {
    reportViolation(name() + ": " + what + " at " + hex(offset) + " where no register lies");
    return false;
  }
  return true;
}

uint64_t TableBlock::read(uint64_t offset, unsigned width) {
  const ModelRegister* r = nullptr;
  if (!check(offset, width, "read", r)) return allOnes_ ? ~0ull : 0;
  if (!readable(r->kind)) {
    reportViolation(name() + ": read of write-only register " + hex(offset));
    return allOnes_ ? 0xFFFFFFFFu : 0;
  }
  // The hook runs even when all ones are returned, so polling still advances the counters behind
  // the masked value.
  const uint32_t value = afterRead(*r, readValue(*r, state_[r->offset]));
  return allOnes_ ? 0xFFFFFFFFu : value;
}

void TableBlock::write(uint64_t offset, unsigned width, uint64_t value) {
  const ModelRegister* r = nullptr;
  if (!check(offset, width, "write", r)) return;
  if (!writable(r->kind)) {
    reportViolation(name() + ": write of " + hex(value) + " to read-only register " +
                    hex(offset));
    return;
  }
  State& s = state_[r->offset];
  const uint32_t v = static_cast<uint32_t>(value);
  s.lastWritten = v;
  ++s.writes;
  if (r->kind == ModelRegister::kAlarm) {
    // Writing ones clears alarms: 0x5 with 0x1 written leaves 0x4.
    s.hardware &= ~v;
  } else {
    s.stored = v & ~r->status;
  }
  afterWrite(*r, v);
}

// Flash controller.

FlashControllerBlock::FlashControllerBlock()
    : TableBlock("flash", kFpgaBlockSize, flashControllerRegisters()) {}

// With a busy count of 2, two reads show bit 0x1000 clear and the third shows it set. kForever is
// not counted down, so the bit stays clear.
uint32_t FlashControllerBlock::afterRead(const ModelRegister& r, uint32_t value) {
  if (r.offset != 0x10) return value;
  value &= ~0x1000u;
  if (busyLeft_ == 0) return value | 0x1000u;
  if (busyLeft_ != kForever) --busyLeft_;
  return value;
}

void FlashControllerBlock::afterWrite(const ModelRegister& r, uint32_t value) {
  if (r.offset != 0x10 || (value & 0x100u) == 0) return;
  if (busyLeft_ != 0) {
    reportViolation("flash: command started while the controller is busy");
    return;
  }
  // The word packs the count above the command byte: 0x00100103 is command 0x03 with count 16 and
  // start bit 0x100. The limit comes through peekRead, so the check has no side effects.
  const uint32_t count = value >> 16;
  const uint32_t largest = peekRead(0x0C) & 0xFFFFu;
  if (count > largest) {
    reportViolation("flash: count " + std::to_string(count) + " above the largest " +
                    std::to_string(largest));
  }
  commands_.push_back({value & 0xFFu, count, written(0x00), written(0x04)});
  // Reads of 0x10 run this down, so a driver must poll for ready before the next command, or the
  // busy check above reports it.
  busyLeft_ = busyReads_;
}

// FPGA main block.

FpgaMainBlock::FpgaMainBlock() : TableBlock("fpga", kFpgaBlockSize, fpgaMainRegisters()) {
  applyImage();
}

void FpgaMainBlock::applyImage() {
  setHardware(0x00, image_.signature);
  setHardware(0x04, image_.revision);
  setHardware(0x08, image_.oldestCompatible);
  pxiReadsLeft_ = 0;
  pxiDone_ = false;
  pxiRunning_ = false;
  adcInitialised_ = false;
  adcConverting_ = false;
}

void FpgaMainBlock::load(const FpgaImageWords& image) {
  // reset() must come first: it empties the state that applyImage() then fills with the new
  // image's words.
  reset();
  image_ = image;
  ++loads_;
  applyImage();
}

uint32_t FpgaMainBlock::afterRead(const ModelRegister& r, uint32_t value) {
  switch (r.offset) {
    case 0x30: {
      // validClockCodes_ has one bit per clock code, so 0x6 accepts codes 1 and 2. A 0x10 set
      // through setHardware shows as stable whatever the code.
      const uint32_t code = stored(0x30) & 0xFu;
      const bool stable = !clockNeverStable_ && ((validClockCodes_ >> code) & 1u) != 0;
      return (value & ~0x10u) | (stable ? 0x10u : 0u) | (hardware(0x30) & 0x10u);
    }
    case 0x48: {
      // Reads give 0 until the conversion time has passed. Then bit 31 marks the value valid and
      // the low 24 bits hold it: input 0x123456 reads as 0x80123456, or 0xFF123456 with
      // adcHighBits_. Reading does not end the conversion, so later reads find it too.
      if (!adcConverting_ || adcNeverReady_) return 0;
      if (nowNs() - adcStartNs_ < adcConversionNs_) return 0;
      return 0x80000000u | (adcHighBits_ ? 0x7F000000u : 0u) |
             (adcInputs_[adcInput_] & 0xFFFFFFu);
    }
    case 0x58: {
      // What a test set with setHardware shows besides the model's own bits.
      if (!image_.pxiTriggerBlock) return value;
      // Sampled before the countdown, so the read that brings the count to zero still shows not
      // done; with a count of 2 the third read is the first to show it.
      const bool done = pxiDone_ && !pxiStuck_;
      if (!pxiStuck_ && pxiReadsLeft_ > 0 && --pxiReadsLeft_ == 0) pxiDone_ = true;
      return value | 0xEA000000u | (done ? 0x1000u : 0u) | (pxiRunning_ ? 0x100u : 0u);
    }
    default:
      return value;
  }
}

void FpgaMainBlock::afterWrite(const ModelRegister& r, uint32_t value) {
  switch (r.offset) {
    case 0x4C:
      if (value & 0x10u) adcInitialised_ = true;
      break;
    case 0x48:
      if (!adcInitialised_) reportMisuse("fpga: calibration ADC conversion before its initialisation");
      adcConverting_ = true;
      adcStartNs_ = nowNs();
      // The input is chosen at the start, so a later write of 0x40 does not redirect the
      // conversion under way.
      adcInput_ = stored(0x40) & 0xFu;
      ++adcConversions_;
      break;
    case 0x58:
      if (!image_.pxiTriggerBlock) {
        reportMisuse("fpga: write of the PXI trigger control without a PXI trigger block");
        break;
      }
      if (value & 0x10u) {
        // Stop: wins over a run bit in the same word.
        pxiRunning_ = false;
        pxiDone_ = false;
        pxiReadsLeft_ = pxiReads_;
        if (pxiReadsLeft_ == 0) pxiDone_ = true;
      } else if (value & 0x1u) {
        // Reached only without the stop bit, and it hides a run bit in turn: 0x101 restarts the
        // done countdown and leaves pxiRunning_ alone. A count of 0 means done at once.
        pxiDone_ = false;
        pxiReadsLeft_ = pxiReads_;
        if (pxiReadsLeft_ == 0) pxiDone_ = true;
      } else if (value & 0x100u) {
        pxiRunning_ = true;
        if (!pxiDoneKeptByRun_) pxiDone_ = false;
        pxiReadsLeft_ = 0;
      }
      break;
    default:
      break;
  }
}

// JESD transceiver control block.

JesdControlBlock::JesdControlBlock()
    : TableBlock("jesdControl", kFpgaBlockSize, jesdControlRegisters()) {}

// Lock needs bit 0x10000 set and bit 0x1 clear in 0x00. Without a referenceClock_ function the
// clock counts as present, whereas a missing linkUp_ function counts as link down.
bool JesdControlBlock::qpllLocked() const {
  const uint32_t c = stored(0x00);
  const bool clock = !referenceClock_ || referenceClock_();
  return !noLock_ && clock && (c & 0x10000u) != 0 && (c & 0x1u) == 0;
}

bool JesdControlBlock::txResetDone() const {
  const uint32_t c = stored(0x20);
  return !txStuck_ && (c & 0x20u) != 0 && (c & 0x10u) == 0 && qpllLocked();
}

// Builds on txResetDone(), which needs qpllLocked(). The chain is worked out afresh from the
// stored registers, so losing the lock drops ready at once.
bool JesdControlBlock::txReady() const {
  return !neverReady_ && (stored(0x60) & 0x1u) != 0 && (stored(0x64) & 0x01000000u) == 0 &&
         txResetDone();
}

void JesdControlBlock::setTxIdleOutOfReset(bool on) {
  txIdleOutOfReset_ = on;
  if (on) setStored(0x64, stored(0x64) | 0x01000000u);
}

void JesdControlBlock::afterReset() {
  powerBitClearPending_ = false;
  if (txIdleOutOfReset_) setStored(0x64, 0x01000000u);
}

void JesdControlBlock::afterWrite(const ModelRegister& r, uint32_t value) {
  if (r.offset == 0x00 && (value & 0x1u) != 0) powerBitClearPending_ = true;
}

uint32_t JesdControlBlock::afterRead(const ModelRegister& r, uint32_t value) {
  switch (r.offset) {
    case 0x00: {
      if (!qpllLocked()) return value;
      // After a write with bit 0x1, the first read that finds the lock clears bit 0x10000 and
      // still reports 0x2. The stored bit is gone too, so qpllLocked() then fails until the driver
      // sets it again.
      if (powerBitClearedAtLock_ && powerBitClearPending_) {
        powerBitClearPending_ = false;
        setStored(0x00, stored(0x00) & ~0x10000u);
        return (value & ~0x10000u) | 0x2u;
      }
      return value | 0x2u;
    }
    case 0x20:
      return value | (txResetDone() ? 0x000F0000u : 0u);
    case 0x60: {
      const bool ready = txReady();
      const bool link = linkUp_ && linkUp_();
      return value | (ready ? 0x200u : 0x100u) | (link ? 0x400u : 0u);
    }
    default:
      return value;
  }
}

// CPLD window.

CpldBlock::CpldBlock() : TableBlock("cpld", kCpldWindowSize, cpldWindowRegisters()) {
  setHardware(0x20, kSignature);
}

uint32_t CpldBlock::afterRead(const ModelRegister& r, uint32_t value) {
  switch (r.offset) {
    case 0x200:
      return spiReadData_;
    case 0x20C: {
      // k reads show the transfer busy, the next one done.
      if (spiBusy_ && spiBusyLeft_ == 0) spiBusy_ = false;
      if (spiBusy_ && spiBusyLeft_ != kForever) --spiBusyLeft_;
      const bool done = !spiBusy_;
      return (value & ~0x11000u) | (done ? 0x10000u : 0u) |
             (done && spiError_ ? 0x1000u : 0u) | (hardware(0x20C) & 0x11000u);
    }
    default:
      return value;
  }
}

// The top nibble is the chip select and the next one marks a read when it is 1, so 0x11000001
// reads on chip select 1. Address and data come from 0x208 and 0x204, which must be written first.
// The device is accessed at once; the done bit lags behind by spiBusyReads_ polls.
void CpldBlock::startTransfer(uint32_t control) {
  ++spiStarts_;
  if (spiBusy_) reportMisuse("cpld: SPI transfer started while one is running");
  const uint32_t chipSelect = control >> 28;
  const bool isRead = ((control >> 24) & 0xFu) == 1;
  if (chipSelect > 2) {
    reportMisuse("cpld: SPI chip select " + std::to_string(chipSelect) + " above 2");
  }
  const uint32_t address = stored(0x208);
  bool ok = false;
  uint32_t value = stored(0x204);
  if (spi_ != nullptr && chipSelect <= 2) {
    if (isRead) {
      value = 0;
      ok = spi_->read(chipSelect, address, value);
      if (ok) spiReadData_ = value;
    } else {
      ok = spi_->write(chipSelect, address, value);
    }
  }
  recordTrace({0, TraceEvent::Origin::kDevice,
               isRead ? TraceEvent::Kind::kRead : TraceEvent::Kind::kWrite,
               "spi" + std::to_string(chipSelect), address, 4, value});
  // Without an SPI device, or with a chip select above 2, ok stays false and the error bit
  // results.
  spiError_ = !ok;
  spiBusy_ = true;
  spiBusyLeft_ = spiBusyReads_;
}

void CpldBlock::afterWrite(const ModelRegister& r, uint32_t value) {
  switch (r.offset) {
    case 0x10:
      if (value & 0x1u) ++auxInterfacePulses_;
      break;
    case 0x204:
    case 0x208:
      if (spiBusy_) {
        reportMisuse("cpld: SPI " + std::string(r.offset == 0x204 ? "data" : "address") +
                        " changed while a transfer runs");
      }
      break;
    case 0x20C:
      // Clearing precedes the start, since in a word such as 0x101 the reverse order would wipe
      // out the new transfer's error.
      if (value & 0x100u) spiError_ = false;
      if (value & 0x1u) startTransfer(value);
      break;
    case 0x404:
      if ((value & 0x3u) == 0x3u) reportMisuse("cpld: auxiliary power on and off in one word");
      // With both bits set, off wins because it is handled last, and the word counts as one pulse.
      if (value & 0x1u) auxPowerOn_ = true;
      if (value & 0x2u) auxPowerOn_ = false;
      if (value & 0x3u) ++auxPowerPulses_;
      if (value & 0x400u) ++auxPowerInits_;
      break;
    case 0x500:
      if (value & 0x1u) ++initialisePulses_;
      if (value & 0x10u) ++reconfigurePulses_;
      break;
    default:
      break;
  }
}

// Register tables.

std::vector<ModelRegister> fpgaMainRegisters() {
  using R = ModelRegister;
  // After the kind come the strobe mask and then the status mask used by readValue(). An offset
  // left out of a table is reported when accessed, so the gaps matter.
  return {
      {0x00, R::kReadOnly},
      {0x04, R::kReadOnly},
      {0x08, R::kReadOnly},
      {0x0C, R::kReadWrite},
      {0x30, R::kReadWrite, 0, 0x10},
      {0x34, R::kReadOnly},
      {0x38, R::kAlarm},
      {0x40, R::kReadWrite, 0x110},
      {0x48, R::kReadWrite},
      {0x4C, R::kReadWrite, 0x11},
      {0x50, R::kReadWrite},
      {0x54, R::kReadWrite},
      {0x58, R::kReadWrite, 0x111, 0xFF001000},
      {0x60, R::kReadWrite, 0xFFFFFFFF},
      {0x64, R::kReadOnly},
  };
}

std::vector<ModelRegister> jesdControlRegisters() {
  using R = ModelRegister;
  return {
      {0x00, R::kReadWrite, 0, 0xE},
      {0x04, R::kReadWrite},
      {0x08, R::kReadWrite},
      {0x0C, R::kReadWrite},
      {0x20, R::kReadWrite, 0, 0xFFFF0000},
      {0x24, R::kReadWrite},
      {0x40, R::kReadWrite},
      {0x44, R::kWriteOnly},
      {0x48, R::kWriteOnly},
      {0x4C, R::kWriteOnly, 0x1},
      {0x50, R::kWriteOnly},
      {0x60, R::kReadWrite, 0, 0x700},
      {0x64, R::kReadWrite},
  };
}

std::vector<ModelRegister> jesdDrpRegisters() {
  using R = ModelRegister;
  std::vector<ModelRegister> t = {{0x00, R::kWriteOnly}, {0x04, R::kWriteOnly},
                                  {0x08, R::kWriteOnly}};
  // The bound is inclusive, which gives 11 read-only registers, the last at 0x34.
  for (uint32_t o = 0x0C; o <= 0x34; o += 4) t.push_back({o, R::kReadOnly});
  return t;
}

std::vector<ModelRegister> flashControllerRegisters() {
  using R = ModelRegister;
  return {
      {0x00, R::kReadWrite},
      {0x04, R::kReadWrite},
      {0x08, R::kReadOnly},
      {0x0C, R::kReadOnly},
      {0x10, R::kReadWrite, 0x100, 0x1000},
  };
}

std::vector<ModelRegister> cpldWindowRegisters() {
  using R = ModelRegister;
  std::vector<ModelRegister> t = {
      // Auxiliary interface.
      {0x00, R::kReadOnly},
      {0x04, R::kReadOnly},
      {0x08, R::kReadOnly},
      {0x0C, R::kReadWrite},
      {0x10, R::kPair, 0x3},
      // Front-end CPLD.
      {0x20, R::kReadOnly},
      {0x24, R::kReadOnly},
      {0x28, R::kReadOnly},
      {0x2C, R::kReadWrite},
      {0x30, R::kReadWrite},
      {0x34, R::kReadWrite},
      {0x38, R::kReadOnly},
      {0x3C, R::kReadOnly},
      {0x40, R::kReadWrite, 0x100, 0x10},
      {0x44, R::kReadWrite},
      {0x80, R::kReadOnly},
      {0x84, R::kWriteOnly, 0x71F},
      {0x88, R::kReadWrite},
      {0x8C, R::kWriteOnly},
      {0x90, R::kReadOnly},
      {0x100, R::kReadWrite},
      {0x104, R::kReadOnly},
      {0x108, R::kReadWrite},
      {0x200, R::kReadOnly},
      {0x204, R::kReadWrite},
      {0x208, R::kReadWrite},
      {0x20C, R::kReadWrite, 0x111, 0x11000},
      {0x300, R::kReadWrite},
      {0x400, R::kReadWrite},
      {0x404, R::kReadWrite, 0x33403},
      {0x500, R::kReadWrite, 0x11, 0x11101},
  };
  // 0x600 to 0x650 in steps of 4 makes 21 registers.
  for (uint32_t o = 0x600; o <= 0x650; o += 4) t.push_back({o, R::kReadOnly});
  return t;
}

void FpgaAndCpldBlocks::mountIn(Bar0Window& bar0) {
  bar0.mount(kFpgaMainOffset, main);
  bar0.mount(kJesdControlOffset, jesdControl);
  bar0.mount(kJesdDrpOffset, jesdDrp);
  bar0.mount(kFlashControllerOffset, flash);
  bar0.mount(kCpldWindowOffset, cpld);
}

void FpgaAndCpldBlocks::reload(const FpgaImageWords& image) {
  // load() resets the main block itself. The CPLD is left out, so its registers, auxiliary power
  // state and counters carry over an image reload.
  main.load(image);
  jesdControl.reset();
  jesdDrp.reset();
  flash.reset();
}

// Must name the same blocks as mountIn(), or one stays mounted.
void FpgaAndCpldBlocks::unmountFrom(Bar0Window& bar0) {
  bar0.unmount(main);
  bar0.unmount(jesdControl);
  bar0.unmount(jesdDrp);
  bar0.unmount(flash);
  bar0.unmount(cpld);
}

}  // namespace host
