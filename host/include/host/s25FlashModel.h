// The FPGA's flash controller (BAR0 + 0x80300) with the 16 MiB S25 serial
// NOR flash behind it: FlashControllerBlock (its register table and its
// checks) grown into the chip's behaviour. Built without the chip it is
// the plain controller model that the register-map tests drive with any
// command.
//
// Controller: address 0x00, write data 0x04, read data 0x08, capability
// 0x0C (set by tests), control/status 0x10 (bits 7-0 command, bit 8 start,
// bit 12 idle, bits 31-16 count). A write with bit 8 runs its command and
// keeps the controller busy (bit 12 reads 0) for a settable time; bit 8
// reads 0. Address and write data stay between commands and are 0 after a
// power-up. Commands: 1 program, 2 sector erase, 4 read, 5 write enable,
// 6 read status (WIP bit 0, WEL bit 1, E_ERR bit 5, P_ERR bit 6).
//
// Chip: 256 sectors of 64 KiB erased to 0xFF; a program only clears bits;
// program and erase need the write-enable latch and clear it; WIP stays set
// for settable times; E_ERR and P_ERR are sticky (or, by a switch, cleared
// by the next program or erase).
//
// Reported as violations: a command while the controller is busy; a
// program or erase without the latch; any command but read status during
// WIP; a count above the capability or wrong for its command; a program
// over unerased bytes or across a 256-byte page; a transfer past the end.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/bar0.h"

// Included by host/registerTable.h after the controller model it grows;
// include host/s25Flash.h (or registerTable.h) to use it.

namespace host {

// The flash's program and erase operations as fault points (host/faults.h):
// an armed call's operation sets its error bit, or writes for ever.
namespace modelPoint {
inline constexpr const char* kFlashOperationFails = "board.flash.operationFails";
inline constexpr const char* kFlashNeverDone = "board.flash.writesForEver";
}  // namespace modelPoint

// A flash chip's array, erased (all 0xFF). Arrays of gone models are kept
// for the next one: a new board then costs a fill, not 16 MiB of fresh
// pages (a fuzz run builds thousands).
class ErasedFlashArray {
 public:
  explicit ErasedFlashArray(size_t size = 0) { assign(size); }
  ~ErasedFlashArray();
  ErasedFlashArray(const ErasedFlashArray&) = delete;
  ErasedFlashArray& operator=(const ErasedFlashArray&) = delete;
  // `size` bytes, all erased.
  void assign(size_t size);
  // Every way to write marks the array: one never written is not erased
  // again when the next model takes it over (16 MiB per board).
  uint8_t* data() {
    dirty_ = true;
    return data_;
  }
  const uint8_t* data() const { return data_; }
  const uint8_t* begin() const { return data_; }
  uint8_t& operator[](size_t i) {
    dirty_ = true;
    return data_[i];
  }
  uint8_t operator[](size_t i) const { return data_[i]; }
  size_t size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  bool dirty_ = true;
};

class S25FlashModel : public FlashControllerBlock {
 public:
  static constexpr uint64_t kOffsetInBar0 = kFlashControllerOffset;
  static constexpr uint64_t kBlockSize = kFpgaBlockSize;
  static constexpr uint32_t kArraySize = 0x1000000;
  static constexpr uint32_t kSectorSize = 0x10000;
  static constexpr uint32_t kPageSize = 256;
  static constexpr uint32_t kDefaultCapability = 4;
  static constexpr uint64_t kForever = UINT64_MAX;

  enum Code : uint8_t { kProgram = 1, kErase = 2, kRead = 4, kWriteEnable = 5, kReadStatus = 6 };
  enum class Outcome : uint8_t {
    kDone,
    kBusy,          // started while the controller was busy: ignored
    kNoLatch,       // program or erase without write enable: ignored
    kDuringWip,     // not read status while WIP: ignored
    kBadCount,      // count wrong for the command or above the capability: ignored
    kPastEnd,       // transfer past the array: ignored
    kFailed,        // program or erase error set (injected)
    kDropped,       // program accepted and silently not applied (injected)
    kPowerLost,     // power lost at or inside this operation
    kUnpowered,     // after a power loss, until reboot
  };
  struct LogEntry {
    uint64_t timeNs;
    uint8_t code;
    uint32_t count;
    uint32_t address;
    uint32_t data;
    Outcome outcome;
  };
  struct Timing {
    uint64_t controllerNs;   // busy after every start
    uint64_t programNs;      // WIP after a program
    uint64_t eraseNs;        // WIP after a sector erase
  };
  // Short waits for tests.
  static constexpr Timing kTestTiming{2000, 5000, 20000};
  // Typical waits of the chip and a 4-byte controller transfer.
  static constexpr Timing kTypicalTiming{1500, 60000, 130000000};

  explicit S25FlashModel(bool chipAttached = true);
  void mountIn(Bar0Window& bar0) { bar0.mount(kOffsetInBar0, *this); }
  bool chipAttached() const { return chip_; }
  // Puts a blank chip behind a controller built without one.
  void attachChip();

  // The array, for tests to lay records into and to inspect.
  uint8_t* array() { return array_.data(); }
  const uint8_t* array() const { return array_.data(); }
  void fill(uint32_t address, uint32_t length, uint8_t value);
  void load(uint32_t address, const void* bytes, uint32_t length);
  std::vector<uint8_t> bytes(uint32_t address, uint32_t length) const;
  void flipArrayBit(uint32_t address, unsigned bit) { array_[address] ^= uint8_t(1u << bit); }

  void setCapability(uint32_t value) { capability_ = value; }
  void setTiming(const Timing& t) { timing_ = t; }
  // Simulated time every register read takes (0: only the clock's own).
  void setReadLatency(uint64_t ns) { readLatencyNs_ = ns; }
  const Timing& timing() const { return timing_; }

  // Switches.
  void setNeverIdle(bool on) { neverIdle_ = on; }
  // After the next start, bit 12 reads 0 for this many control reads.
  void setIdleAfterPolls(uint64_t polls) { idleAfterPolls_ = polls; }
  // WIP of the following programs and erases never clears.
  void setWipStuck(bool on) { wipStuck_ = on; }
  void setErrorsClearedByNextOperation(bool on) { errorsClearedByNext_ = on; }
  // Program/erase operations are counted from 0 since the last reset of the
  // count; the k-th one fails, is dropped, or loses power.
  void resetOperationCount() { operations_ = 0; }
  uint64_t operationCount() const { return operations_; }
  void failOperation(uint64_t k) { failAt_ = k; }
  // The k-th program or erase keeps WIP set for `ns` instead of its time.
  void stallOperation(uint64_t k, uint64_t ns) {
    stallOperationAt_ = k;
    stallOperationNs_ = ns;
  }
  // Commands of any kind counted from 0 since the last reset; the k-th one
  // keeps the controller busy for `ns` instead of its time.
  void resetCommandCount() { commands_ = 0; }
  uint64_t commandCount() const { return commands_; }
  void stallCommand(uint64_t k, uint64_t ns) {
    stallCommandAt_ = k;
    stallCommandNs_ = ns;
  }
  void dropProgram(uint64_t k) { dropAt_ = k; }
  // Power lost at operation k: with `partial` 0 before it changes anything,
  // otherwise after that many bytes of it (programmed, or erased from the
  // sector's start). The controller then stays busy until reboot.
  void armPowerLoss(uint64_t k, uint32_t partial = 0);
  bool powerLost() const { return !powered_; }
  // Power back: array kept; controller registers, latch, WIP and errors 0.
  void reboot();
  // XORs `mask` into the next `count` reads that cover `address`.
  void flipOnRead(uint32_t address, uint8_t mask, uint64_t count = 1);
  // Runs after every read command (a test may change the array there).
  void setAfterRead(std::function<void(uint32_t address)> hook) { afterRead_ = std::move(hook); }

  const std::vector<LogEntry>& log() const { return log_; }
  void clearLog() { log_.clear(); }
  uint64_t count(Code code) const;
  // The time the controller and the chip were busy by the commands so far.
  uint64_t mandatedWaitNs() const { return mandatedNs_; }
  // Register accesses (reads and writes) the block has answered.
  uint64_t accessCount() const { return accesses_; }

  uint64_t read(uint64_t offset, unsigned width) override;

 protected:
  uint32_t afterRead(const ModelRegister& r, uint32_t value) override;
  void afterWrite(const ModelRegister& r, uint32_t value) override;

 private:
  bool controllerIdle();
  bool wip() const;
  uint8_t statusWord() const;
  void start(uint32_t control);
  Outcome run(uint8_t code, uint32_t count);
  Outcome program(uint32_t count);
  Outcome erase();
  void report(const std::string& what);

  bool chip_;
  ErasedFlashArray array_;
  uint32_t address_ = 0, writeData_ = 0, readData_ = 0, control_ = 0;
  uint32_t capability_ = kDefaultCapability;
  Timing timing_ = kTestTiming;
  bool powered_ = true;
  bool wel_ = false, eErr_ = false, pErr_ = false;
  uint64_t busyUntil_ = 0, wipUntil_ = 0, pollsLeft_ = 0;
  bool neverIdle_ = false, wipStuck_ = false, errorsClearedByNext_ = false;
  uint64_t idleAfterPolls_ = 0;
  uint64_t operations_ = 0;
  uint64_t failAt_ = kForever, dropAt_ = kForever, powerLossAt_ = kForever;
  uint32_t powerLossPartial_ = 0;
  uint32_t flipAddress_ = 0;
  uint8_t flipMask_ = 0;
  uint64_t flipsLeft_ = 0;
  std::function<void(uint32_t)> afterRead_;
  std::vector<LogEntry> log_;
  uint64_t mandatedNs_ = 0;
  uint64_t readLatencyNs_ = 0;
  uint64_t accesses_ = 0;
  uint64_t commands_ = 0;
  uint64_t stallCommandAt_ = kForever, stallCommandNs_ = 0;
  uint64_t stallOperationAt_ = kForever, stallOperationNs_ = 0;
};

}  // namespace host
