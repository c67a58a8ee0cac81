/*
 * Models the clock chip, the converter, the serial link between them and the CPLD that supervises
 * them. Register writes to the clock chip decide whether it is loaded and which mode it holds,
 * which in turn schedules or drops its PLL lock. A SYSREF edge from the clock chip makes the link
 * judge transmitter and receiver and set lane alarms in the converter. The CPLD compares the clock
 * chip's disturbance counter with the last value it saw and latches a lost lock until software
 * clears it under stable clocks.
 */
#include "host/clockTree.h"

#include <string>

#include "host/faults.h"
#include "host/modelEvents.h"
#include "host/violations.h"

namespace host {

namespace {

std::string hex(uint32_t v) {
  char b[16];
  snprintf(b, sizeof b, "0x%X", v);
  return b;
}

// The per-mode registers of the clock chip: address, bits, and the value of
// each mode column (mode 1 has one per clocking option).
struct ModeRegister {
  uint32_t address;
  // Only these bits are compared; the remaining bits of the register do not affect mode detection.
  uint32_t mask;
  uint32_t value[4];   // mode 0, mode 1 option 0, mode 1 option set, mode 2
};
const ModeRegister kModeRegisters[] = {
    {0x118, 0x1F, {0x18, 0x18, 0x18, 0x03}}, {0x11E, 0x08, {0x08, 0x00, 0x00, 0x00}},
    {0x13F, 0x09, {0x00, 0x09, 0x09, 0x09}}, {0x140, 0x80, {0x80, 0x00, 0x00, 0x00}},
    {0x147, 0x7F, {0x0F, 0x0E, 0x1B, 0x0E}}, {0x154, 0xFF, {0x0A, 0x03, 0x01, 0x01}},
    {0x156, 0xFF, {0x0A, 0x01, 0x03, 0x01}}, {0x158, 0xFF, {0x0A, 0x01, 0x01, 0x01}},
    {0x15A, 0xFF, {0x0A, 0x03, 0x03, 0x50}}, {0x15B, 0x20, {0x20, 0x00, 0x00, 0x00}},
    {0x15F, 0xF8, {0x00, 0x08, 0x08, 0x08}},
};
// Maps a table column to its mode number. Columns 1 and 2 both mean mode 1 and differ only at
// 0x147, 0x154 and 0x156.
const int kColumnMode[4] = {0, 1, 1, 2};

// Tells chipWrite() which registers can change the detected mode and so have to restart the PLL
// lock.
bool perModeRegister(uint32_t address) {
  for (const ModeRegister& m : kModeRegisters) {
    if (m.address == address) return true;
  }
  return false;
}

// The converter's reset values.
const std::pair<uint32_t, uint32_t> kDacResets[] = {
    {0, 0x0218},  {2, 0x2002},  {3, 0xF380},  {4, 0x00FF},  {5, 0xFFFF},  {6, 0xFFFF},
    {26, 0x0020}, {27, 0x0000}, {31, 0x1140}, {34, 0x1B1B}, {36, 0x0000}, {37, 0x8000},
    {49, 0x0000}, {70, 0x0044}, {71, 0x190A}, {74, 0x001E}, {77, 0x0300}, {78, 0x0F0F},
    {81, 0x00FF}, {92, 0x1111}, {95, 0x0123}, {96, 0x4567}, {97, 0x000F},
};

// What the receiver holds after its configuration, the link the images
// expect.
const std::pair<uint32_t, uint32_t> kReceiverLink[] = {
    {0, 0x0018},  {3, 0xF301},  {4, 0xF0F0},  {5, 0xEFF7},  {6, 0xF0F0},  {26, 0x0026},
    {27, 0x8000}, {31, 0x1140}, {36, 0x0010}, {37, 0x2000}, {49, 0x1000}, {59, 0x0800},
    {60, 0x0228}, {61, 0x0088}, {62, 0xE108}, {70, 0x1882}, {71, 0x010A}, {74, 0x0F01},
    {75, 0x1200}, {76, 0x1F03}, {77, 0x0100}, {78, 0x0F4F}, {81, 0x00FF}, {92, 0x0001},
    {95, 0x3210}, {96, 0x7654}, {97, 0x0001},
};

constexpr uint32_t kLaneAlarmLinkConfig = 0x2000;
constexpr uint32_t kLaneAlarmDisparity = 0x0100;
constexpr uint32_t kConfig108WaitBit = 0x8;

}  // namespace

std::recursive_mutex& clockTreeMutex() {
  // A function-local static is built on first use, so it is ready even for objects constructed
  // during static initialisation.
  static std::recursive_mutex mutex;
  return mutex;
}

// ---------------------------------------------------------------- LMK04828

Lmk04828Chip::Lmk04828Chip() {
  identity_ = {{0x003, 0x06}, {0x004, 0xD0}, {0x005, 0x5B}, {0x006, 0x20},
               {0x00C, 0x51}, {0x00D, 0x04}};
  std::lock_guard<std::recursive_mutex> l(mutex_);
  softResetLocked();
  // The power-on state reuses the soft reset, which counts itself, so both counters are put back
  // to zero afterwards.
  resets_ = 0;
  disturbances_ = 0;
}

Lmk04828Chip::~Lmk04828Chip() {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  if (lockEvent_ != 0) cancelModelEvent(lockEvent_);
}

uint32_t Lmk04828Chip::resetValue(uint32_t address) const {
  // Matches 0x102, 0x10A and so on up to 0x132, one register in every group of eight.
  if (address >= 0x100 && address <= 0x137 && (address & 7) == 2) return 0x55;
  switch (address) {
    case 0x171:
      return 0x0A;
    case 0x17C:
      return 0x15;
    case 0x17D:
      return 0x33;
    default:
      return 0;
  }
}

// Also serves as the list of registers that must be written before the chip counts as loaded, so
// adding an address here changes that condition too.
bool Lmk04828Chip::writable(uint32_t address) const {
  return address == 0x000 || address == 0x002 || (address >= 0x100 && address <= 0x16E) ||
         (address >= 0x171 && address <= 0x174) || address == 0x17C || address == 0x17D ||
         address == 0x182 || address == 0x183 || address == 0x185 || address == 0x188;
}

// Forgets values and the written set alike, so the whole register set has to be written again
// before loaded_ can return. Identity values are kept apart and survive.
void Lmk04828Chip::softResetLocked() {
  regs_.clear();
  writtenSinceReset_.clear();
  loaded_ = false;
  ++resets_;
  ++disturbances_;
  perModeChangedLocked();
}

// Drops the lock and starts a new attempt if the chip is loaded, holds mode 1 or 2 and has that
// mode's reference. Only losing an existing lock counts as a disturbance here; gaining one does
// not.
void Lmk04828Chip::perModeChangedLocked() {
  if (locked_) ++disturbances_;
  locked_ = false;
  const uint64_t generation = ++generation_;
  if (lockEvent_ != 0) cancelModelEvent(lockEvent_);
  lockEvent_ = 0;
  const int mode = heldMode();
  if (!loaded_ || neverLocks_ || mode < 1 || !referencePresent_[mode]) return;
  lockEvent_ = scheduleModelEventAfter(lockNs_, [this, generation] {
    std::lock_guard<std::recursive_mutex> l(mutex_);
    // A callback may already be waiting for the mutex when it is cancelled; the generation number
    // makes such a late one do nothing.
    if (generation_ != generation) return;
    locked_ = true;
    lockEvent_ = 0;
  });
}

// Returns the mode whose column matches every table register, with unwritten ones taken at their
// reset value, or -1 if none does. It locks again under callers that already hold the mutex, which
// therefore has to be recursive.
int Lmk04828Chip::heldMode() const {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  for (int column = 0; column < 4; ++column) {
    bool all = true;
    for (const ModeRegister& m : kModeRegisters) {
      const auto it = regs_.find(m.address);
      const uint32_t v = it == regs_.end() ? resetValue(m.address) : it->second;
      if ((v & m.mask) != m.value[column]) all = false;
    }
    if (all) return kColumnMode[column];
  }
  return -1;
}

void Lmk04828Chip::chipWrite(uint32_t address, uint32_t value) {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  value &= 0xFF;
  if (!writable(address)) {
    reportViolation("LMK04828: write of read-only register " + hex(address));
    return;
  }
  // Returns before the write is recorded, so register 0x000 counts as written only after a further
  // write with bit 7 clear.
  if (address == 0x000 && (value & 0x80) != 0) {
    softResetLocked();
    return;
  }
  // Read before the store, since the mode check and the edge check on 0x143 both compare old with
  // new.
  const uint32_t before = this->value(address);
  regs_[address] = value;
  writtenSinceReset_.insert(address);
  const bool allWritten = [&] {
    for (uint32_t a = 0; a <= 0x188; ++a) {
      if (writable(a) && !writtenSinceReset_.count(a)) return false;
    }
    return true;
  }();
  const bool fixedHold = this->value(0x145) == 0x7F && this->value(0x171) == 0xAA &&
                         this->value(0x172) == 0x02;
  const std::map<uint32_t, uint32_t> required = {{0x145, 0x7F}, {0x171, 0xAA}, {0x172, 0x02}};
  const auto fixed = required.find(address);
  // Reported only once all registers have been written; earlier wrong values may still be
  // corrected during loading.
  if (allWritten && fixed != required.end() && fixed->second != value) {
    reportViolation("LMK04828: fixed register " + hex(address) + " written " + hex(value) +
                    ", the chip stays unloaded");
  }
  const bool wasLoaded = loaded_;
  // Recomputed on each write, so changing a fixed register later unloads the chip again. Register
  // 0x171 resets to 0x0A, which is why it has to be written with 0xAA.
  loaded_ = allWritten && fixedHold;
  if (loaded_ != wasLoaded) {
    ++disturbances_;
    perModeChangedLocked();
  } else if (perModeRegister(address) && before != value) {
    perModeChangedLocked();
  }
  // Acts on the rising edge of bit 5 only, so software must clear the bit before it can trigger
  // again.
  if (address == 0x143 && (value & 0x20) != 0 && (before & 0x20) == 0) {
    // SYNC_DISABLE all clear: the dividers resynchronise; all set: SYSREF.
    if (this->value(0x144) == 0xFF) {
      ++sysrefs_;
      if (link_ != nullptr) link_->sysref();
    } else {
      ++syncs_;
      ++disturbances_;
      if (link_ != nullptr) link_->dividerSync();
    }
  }
}

uint32_t Lmk04828Chip::chipRead(uint32_t address) {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  // Identity values win over stored ones, so setIdentity() can change what a read returns at an
  // address.
  const auto id = identity_.find(address);
  if (id != identity_.end()) return id->second;
  // Bit 1 shows the live lock state, whatever was last written there.
  if (address == 0x182) return (value(0x182) & ~0x2u) | (locked_ ? 0x2u : 0u);
  return value(address);
}

void Lmk04828Chip::setIdentity(uint32_t address, uint32_t value) {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  identity_[address] = value;
}

// Restarts the lock attempt even if nothing changed, so a locked PLL drops and must lock again.
// Modes above 2 are not stored.
void Lmk04828Chip::setReferencePresent(uint32_t mode, bool present) {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  if (mode < 3) referencePresent_[mode] = present;
  perModeChangedLocked();
}

void Lmk04828Chip::setPll1NeverLocks(bool on) {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  neverLocks_ = on;
  perModeChangedLocked();
}

bool Lmk04828Chip::loaded() const {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  return loaded_;
}
bool Lmk04828Chip::pll1Locked() const {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  return locked_;
}
uint32_t Lmk04828Chip::value(uint32_t address) const {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  const auto it = regs_.find(address);
  return it == regs_.end() ? resetValue(address) : it->second;
}
uint64_t Lmk04828Chip::resets() const {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  return resets_;
}
uint64_t Lmk04828Chip::dividerSyncs() const {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  return syncs_;
}
uint64_t Lmk04828Chip::sysrefs() const {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  return sysrefs_;
}
uint64_t Lmk04828Chip::disturbances() const {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  return disturbances_;
}

// ---------------------------------------------------------------- DAC38J84

Dac38j84Chip::Dac38j84Chip() {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  resetLocked();
  resets_ = 0;
}

// Erases latched alarms but leaves injected_ alone: an injected bit disappears from the register
// and returns with the next write to it.
void Dac38j84Chip::resetLocked() {
  regs_.clear();
  for (const auto& r : kDacResets) regs_[r.first] = r.second;
  ++resets_;
}

bool Dac38j84Chip::alarmRegister(uint32_t config) const {
  return (config >= 100 && config <= 103) || config == 108 || config == 109;
}

// Only the change from released to held resets the registers; holding again does nothing. The link
// is told after the lock scope has ended.
void Dac38j84Chip::setHeldInReset(bool held) {
  JesdLink* link = nullptr;
  {
    std::lock_guard<std::recursive_mutex> l(mutex_);
    if (held && !heldInReset_) {
      resetLocked();
      link = link_;
    }
    heldInReset_ = held;
  }
  if (link != nullptr) link->converterReset();
}

// The bits are shown now and return after each clearing write. Injecting 0 ends that, but bits
// already latched stay until software writes them as 0.
void Dac38j84Chip::injectAlarm(uint32_t config, uint32_t bits) {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  injected_[config] = bits;
  regs_[config] |= bits;
}

// Unlike injectAlarm(), the bits are gone for good once a 0 is written to them.
void Dac38j84Chip::latchAlarm(uint32_t config, uint32_t bits) {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  regs_[config] |= bits;
}

void Dac38j84Chip::chipWrite(uint32_t address, uint32_t value) {
  JesdLink* link = nullptr;
  bool softReset = false;
  {
    std::lock_guard<std::recursive_mutex> l(mutex_);
    if (heldInReset_) {
      reportViolation("DAC38J84: write of config" + std::to_string(address) +
                      " while held in reset (ignored)");
      return;
    }
    if (address == 127) {
      reportViolation("DAC38J84: write of read-only config127");
      return;
    }
    value &= 0xFFFF;
    writes_.push_back({address, value});
    if (alarmRegister(address)) {
      // A written 0 clears a latched bit; injected alarms come straight back.
      uint32_t v = regs_[address] & value;
      const auto it = injected_.find(address);
      if (it != injected_.end()) v |= it->second;
      // The wait bit cannot be cleared until a clock chip is attached and loaded.
      if (address == 108 && (alarmWaitStuck_ || lmk_ == nullptr || !lmk_->loaded())) {
        v |= kConfig108WaitBit;
      }
      regs_[address] = v;
      // Leaves before the link is told, so clearing alarms does not undo the receiver's configured
      // state.
      return;
    }
    // Bit 0 triggers the reset and is not kept: writing 0x2003 leaves 0x2002. The value is stored
    // after the reset, which would otherwise overwrite it.
    if (address == 2 && (value & 1) != 0) {
      resetLocked();
      regs_[2] = value & ~1u;
      softReset = true;
    } else {
      regs_[address] = value;
    }
    link = link_;
  }
  if (link == nullptr) return;
  if (softReset) {
    link->converterReset();
  } else {
    // The register is already updated here, because receiverWrite() reads the values back from the
    // converter.
    link->receiverWrite(address, value);
  }
}

uint32_t Dac38j84Chip::chipRead(uint32_t address) {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  if (heldInReset_) {
    reportViolation("DAC38J84: read of config" + std::to_string(address) +
                    " while held in reset");
    return 0;
  }
  if (address == 127) return config127_;
  const auto it = regs_.find(address);
  return it == regs_.end() ? 0 : it->second;
}

bool Dac38j84Chip::heldInReset() const {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  return heldInReset_;
}
uint32_t Dac38j84Chip::value(uint32_t config) const {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  if (config == 127) return config127_;
  const auto it = regs_.find(config);
  return it == regs_.end() ? 0 : it->second;
}
std::vector<std::pair<uint32_t, uint32_t>> Dac38j84Chip::writes() const {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  return writes_;
}
void Dac38j84Chip::clearWrites() {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  writes_.clear();
}
uint64_t Dac38j84Chip::resets() const {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  return resets_;
}

// ---------------------------------------------------------------- link

JesdLink::JesdLink(Dac38j84Chip& dac) : dac_(dac) {
  for (const auto& r : kReceiverLink) expected_[r.first] = r.second;
}

// False while no word source is set; otherwise only the masked bits have to agree.
bool JesdLink::transmitterMatches() const {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  return txWord_ && (txWord_() & txWordMask_) == expectedTxWord_;
}

// Compares full register values, config3 included, so the enabling write itself must be 0xF301.
// Config34 is not in the table and may hold anything.
bool JesdLink::receiverMatchesLocked() const {
  for (const auto& e : expected_) {
    if (dac_.value(e.first) != e.second) return false;
  }
  return true;
}

void JesdLink::receiverWrite(uint32_t config, uint32_t value) {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  // The match is taken at the moment config3 is written with bit 0 set, so the receiver has to be
  // set up before it is enabled. Another write later, even of the same value, withdraws it until
  // config3 is written again.
  if (config == 3 && (value & 1) != 0) {
    configured_ = receiverMatchesLocked();
  } else if (config != 34) {
    // Anything after the enable but the path selects is a reconfiguration.
    configured_ = false;
  }
}

void JesdLink::converterReset() {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  synced_ = false;
  configured_ = false;
}

// Keeps configured_, so a further SYSREF can bring the link back without rewriting the receiver.
void JesdLink::dividerSync() {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  synced_ = false;
}

void JesdLink::sysref() {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  const bool ok = transmitterUp() && configured_ && transmitterMatches() && !noSync_;
  for (uint32_t lane = 100; lane <= 103; ++lane) {
    // Success injects 0, which stops the alarm from returning but does not clear it: a 0x2000 left
    // from a failed attempt stays until software writes it away.
    dac_.injectAlarm(lane, ok ? (alarmAfterSync_ ? kLaneAlarmDisparity : 0) : kLaneAlarmLinkConfig);
  }
  synced_ = ok;
  if (ok) ++syncs_;
}

bool JesdLink::transmitterUp() const {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  return txUp_ && txUp_();
}
// Down again once the transmitter is (a TX reset, an FPGA reload).
bool JesdLink::synced() const {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  // Evaluated at each call, so a transmitter that goes down and comes back shows the link up again
  // without a new SYSREF.
  return synced_ && !alarmAfterSync_ && transmitterUp();
}
uint64_t JesdLink::syncs() const {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  return syncs_;
}

// ---------------------------------------------------------------- CPLD

ClockTreeCpld::ClockTreeCpld(TableBlock& cpld, Lmk04828Chip& lmk, Dac38j84Chip& dac,
                             AdjustmentDacChip& adjustmentDacs)
    : RegisterBlock("cpld", cpld.size()),
      cpld_(cpld),
      lmk_(lmk),
      dac_(dac),
      adjustmentDacs_(adjustmentDacs) {
  // Takes the current count as the baseline, so disturbances from before this object existed are
  // not seen as a lost lock.
  disturbancesSeen_ = lmk.disturbances();
}

// Runs only when the clocking register is read or written; in between, lockLost() returns the
// state found at the last such access.
void ClockTreeCpld::followClockChipLocked() {
  const uint64_t d = lmk_.disturbances();
  if (d != disturbancesSeen_) lockLost_ = true;
  disturbancesSeen_ = d;
}

// Code 0 needs only a loaded clock chip; other codes also need PLL1 locked.
bool ClockTreeCpld::clocksStableLocked() const {
  const uint32_t code = control_ & 0xF;
  if (!lmk_.loaded()) return false;
  return code == 0 || lmk_.pll1Locked();
}

uint64_t ClockTreeCpld::read(uint64_t offset, unsigned width) {
  const uint64_t value = cpld_.read(offset, width);
  if (offset != kClockingCtrl) return value;
  std::lock_guard<std::recursive_mutex> l(mutex_);
  followClockChipLocked();
  // Bit 4 comes from the latch and replaces what the table holds there.
  return (value & ~0x10ull) | (lockLost_ ? 0x10u : 0u);
}

// Changes to a channel's low 20 bits are allowed only with its converter path off and its offset
// DAC at mid-scale. With config34 at its reset value 0x1B1B, bits 1-0 are 3, so channel 0 is off,
// but bits 7-6 are 0, so channel 1 is not.
void ClockTreeCpld::checkFrontEndLocked(uint32_t channel, uint32_t before, uint32_t after) {
  if (((before ^ after) & 0xFFFFF) == 0) return;
  // Channel 0 on path D (bits 1-0 of config34), channel 1 on path A (7-6);
  // 3 is off.
  const uint32_t config34 = dac_.value(34);
  const uint32_t path = channel == 0 ? (config34 & 3) : ((config34 >> 6) & 3);
  const uint16_t offsetDac = adjustmentDacs_.dacs()[channel == 0 ? 2 : 3].output;
  if (path != 3) {
    reportViolation("front end: channel " + std::to_string(channel) +
                    " range fields changed with its converter path on");
  }
  if (offsetDac != 0x8000) {
    reportViolation("front end: channel " + std::to_string(channel) +
                    " range fields changed with its offset DAC off mid-scale");
  }
}

void ClockTreeCpld::write(uint64_t offset, unsigned width, uint64_t value) {
  // Taken before the table is updated, as the front-end check needs the old value.
  const uint32_t before = cpld_.peekRead(static_cast<uint32_t>(offset));
  cpld_.write(offset, width, value);
  std::lock_guard<std::recursive_mutex> l(mutex_);
  const uint32_t v = static_cast<uint32_t>(value);
  if (offset == kClockingCtrl) {
    followClockChipLocked();
    // A new code sets the latch before the clear request is looked at, so one write can switch and
    // clear together if the clocks are already stable for the new code.
    if ((v & 0xF) != (control_ & 0xF)) lockLost_ = true;
    // Stored before clocksStableLocked() reads it. The clear bit 0x100 is not kept: 0x1101 becomes
    // 0x1001.
    control_ = v & 0x100F;
    if ((v & 0x100) != 0 && !stuck_ && clocksStableLocked()) lockLost_ = false;
  } else if (offset == kDacReset) {
    // Bit 0 set holds the converter in reset, and the first such write also takes the link down.
    dac_.setHeldInReset((v & 1) != 0);
  } else if (offset == 0x30 || offset == 0x34) {
    checkFrontEndLocked(offset == 0x30 ? 0 : 1, before, v);
  }
}

bool ClockTreeCpld::lockLost() const {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  return lockLost_;
}
uint32_t ClockTreeCpld::clockingCtrl() const {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  return control_;
}

}  // namespace host
