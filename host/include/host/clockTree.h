// The board's clock tree and converter as the driver programs them over the
// CPLD's SPI master, and the JESD204 link between the FPGA's transmitter
// and the converter:
// - Lmk04828Chip (chip select 1): identity registers settable; the soft
//   reset (0x000 bit 7) restores reset values and unloads; loaded once every
//   writable register was written after it while the fixed registers hold
//   their required values; PLL1 lock (0x182 bit 1) rises a lock time after
//   the per-mode registers hold a mode-1 or mode-2 column for a reference
//   the test declares present, and falls on reset, load or a change of them.
// - Dac38j84Chip (chip select 0): reset values, config127 set by tests; held
//   in reset by the CPLD (SPI to it then ignored and reported); config2 bit 0
//   self-clears; config100-103, 108, 109 latch alarms, a written 0 clears,
//   injected alarms return; config108 bit 3 re-latches after each clear
//   until the clock chip is loaded.
// - JesdLink: synced on the SYSREF sequence only with the transmitter up,
//   the receiver configured and then enabled, and both sides holding the
//   link configuration the image expects; else lane alarms latch. Falls on
//   a divider sync, a converter reset, a transmitter reset.
// - ClockTreeCpld: put in front of the CPLD window model: register 0x40
//   (code, clock enable, lock-lost latch cleared by the bit-8 strobe only
//   while the clocks are stable), 0x300 bit 0 (converter reset) and the
//   front-end control registers 0x30/0x34 with their checks.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "host/adjustmentDac.h"
#include "host/bar0.h"
#include "host/registerTable.h"
#include "host/spiChip.h"

namespace host {

// The chips and the link call one another under their locks: one lock for
// the whole clock tree keeps the order of locking out of it.
std::recursive_mutex& clockTreeLock();

class JesdLink;

class Lmk04828Chip : public SpiChipModel {
 public:
  static constexpr uint32_t kChipSelect = 1;
  static constexpr uint64_t kDefaultLockNs = 50000000;   // 50 ms

  Lmk04828Chip();
  ~Lmk04828Chip() override;
  void chipWrite(uint32_t address, uint32_t value) override;
  uint32_t chipRead(uint32_t address) override;

  void setIdentity(uint32_t address, uint32_t value);   // 0x003-0x006, 0x00C, 0x00D
  // Reference modes 1 and 2 lock only with their reference present.
  void setReferencePresent(uint32_t mode, bool present);
  void setLockTimeNs(uint64_t ns) { lockNs_ = ns; }
  void setPll1NeverLocks(bool on);
  void setLink(JesdLink* link) { link_ = link; }

  bool loaded() const;
  bool pll1Locked() const;
  // The mode whose column the per-mode registers hold (-1: none).
  int heldMode() const;
  uint32_t value(uint32_t address) const;
  uint64_t resets() const;
  uint64_t dividerSyncs() const;
  uint64_t sysrefs() const;
  // Resets, loads, divider syncs and PLL1 locks lost so far: what the CPLD
  // sees as clock disturbances.
  uint64_t disturbances() const;

 private:
  void softResetLocked();
  void perModeChangedLocked();
  uint32_t resetValue(uint32_t address) const;
  bool writable(uint32_t address) const;

  std::recursive_mutex& mutex_ = clockTreeLock();
  std::map<uint32_t, uint32_t> regs_;
  std::set<uint32_t> writtenSinceReset_;
  bool loaded_ = false;
  bool locked_ = false;
  bool neverLocks_ = false;
  bool referencePresent_[3] = {true, true, true};
  uint64_t lockNs_ = kDefaultLockNs;
  uint64_t lockEvent_ = 0;
  uint64_t generation_ = 0;
  uint64_t resets_ = 0, syncs_ = 0, sysrefs_ = 0, disturbances_ = 0;
  std::map<uint32_t, uint32_t> identity_;
  JesdLink* link_ = nullptr;
};

class Dac38j84Chip : public SpiChipModel {
 public:
  static constexpr uint32_t kChipSelect = 0;

  Dac38j84Chip();
  void chipWrite(uint32_t address, uint32_t value) override;
  uint32_t chipRead(uint32_t address) override;

  void setConfig127(uint32_t value) { std::lock_guard<std::recursive_mutex> l(mutex_); config127_ = value; }
  // Alarm bits that come back after every clear.
  void injectAlarm(uint32_t config, uint32_t bits);
  void setAlarmWaitStuck(bool on) { std::lock_guard<std::recursive_mutex> l(mutex_); alarmWaitStuck_ = on; }
  void setClockChip(const Lmk04828Chip* lmk) { lmk_ = lmk; }
  void setLink(JesdLink* link) { link_ = link; }
  // Called by the CPLD: the reset line.
  void setHeldInReset(bool held);
  void latchAlarm(uint32_t config, uint32_t bits);

  bool heldInReset() const;
  uint32_t value(uint32_t config) const;
  // Every write that reached the chip (register, value), in order.
  std::vector<std::pair<uint32_t, uint32_t>> writes() const;
  void clearWrites();
  uint64_t resets() const;

 private:
  void resetLocked();
  bool alarmRegister(uint32_t config) const;

  std::recursive_mutex& mutex_ = clockTreeLock();
  std::map<uint32_t, uint32_t> regs_;
  std::map<uint32_t, uint32_t> injected_;
  std::vector<std::pair<uint32_t, uint32_t>> writes_;
  uint32_t config127_ = 0x0009;
  bool heldInReset_ = false;
  bool alarmWaitStuck_ = false;
  uint64_t resets_ = 0;
  const Lmk04828Chip* lmk_ = nullptr;
  JesdLink* link_ = nullptr;
};

class JesdLink {
 public:
  // The receiver register values the image's link configuration needs
  // (config number -> value) and the transceiver word it expects.
  explicit JesdLink(Dac38j84Chip& dac);

  // The FPGA side: whether its transmitter is up, and its transceiver
  // settings word (0x64 of the transceiver control block).
  void setTransmitter(std::function<bool()> up, std::function<uint32_t()> word) {
    std::lock_guard<std::recursive_mutex> l(mutex_);
    txUp_ = std::move(up);
    txWord_ = std::move(word);
  }
  // The settings the image's link needs: the word under the mask.
  void setExpectedTransmitterWord(uint32_t word, uint32_t mask) {
    std::lock_guard<std::recursive_mutex> l(mutex_);
    expectedTxWord_ = word;
    txWordMask_ = mask;
  }
  void setNoSync(bool on) { std::lock_guard<std::recursive_mutex> l(mutex_); noSync_ = on; }
  void setLaneAlarmAfterSync(bool on) { std::lock_guard<std::recursive_mutex> l(mutex_); alarmAfterSync_ = on; }
  // Expected receiver registers (config -> value), the image's link.
  void expectReceiver(std::map<uint32_t, uint32_t> values) { std::lock_guard<std::recursive_mutex> l(mutex_); expected_ = std::move(values); }

  // Events from the chips.
  void receiverWrite(uint32_t config, uint32_t value);
  void converterReset();
  void dividerSync();
  void sysref();

  bool transmitterUp() const;
  bool transmitterMatches() const;
  bool synced() const;
  uint64_t syncs() const;

 private:
  bool receiverMatchesLocked() const;

  std::recursive_mutex& mutex_ = clockTreeLock();
  Dac38j84Chip& dac_;
  std::function<bool()> txUp_;
  std::function<uint32_t()> txWord_;
  bool synced_ = false;
  bool configured_ = false;   // receiver written since the last reset, config3 bit 0 last
  bool noSync_ = false;
  bool alarmAfterSync_ = false;
  // Lane rate and driver settings the FPGA's transceiver bring-up writes.
  uint32_t expectedTxWord_ = 0x0006000C;
  uint32_t txWordMask_ = 0x010F001F;
  std::map<uint32_t, uint32_t> expected_;
  uint64_t syncs_ = 0;
};

// In front of the CPLD window model: the clocking control, the converter's
// reset line and the front-end control registers.
class ClockTreeCpld : public RegisterBlock {
 public:
  static constexpr uint32_t kClockingCtrl = 0x40;
  static constexpr uint32_t kDacReset = 0x300;

  ClockTreeCpld(TableBlock& cpld, Lmk04828Chip& lmk, Dac38j84Chip& dac,
                AdjustmentDacChip& adjustmentDacs);
  uint64_t read(uint64_t offset, unsigned width) override;
  void write(uint64_t offset, unsigned width, uint64_t value) override;

  void setLockLostStuck(bool on) { std::lock_guard<std::recursive_mutex> l(mutex_); stuck_ = on; }
  // Latches the lock-lost flag (0x40 bit 4) as a lost lock of the clocks does.
  void loseLock() { std::lock_guard<std::recursive_mutex> l(mutex_); lockLost_ = true; }
  bool lockLost() const;
  uint32_t clockingCtrl() const;

 private:
  bool clocksStableLocked() const;
  void followClockChipLocked();
  void checkFrontEndLocked(uint32_t channel, uint32_t before, uint32_t after);

  std::recursive_mutex& mutex_ = clockTreeLock();
  TableBlock& cpld_;
  Lmk04828Chip& lmk_;
  Dac38j84Chip& dac_;
  AdjustmentDacChip& adjustmentDacs_;
  uint32_t control_ = 0;     // bits 0-3, 12
  bool lockLost_ = true;     // nothing stable at power-up
  bool stuck_ = false;
  uint64_t disturbancesSeen_ = 0;
};

}  // namespace host
