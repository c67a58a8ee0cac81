/*
 * Simulates a flash controller and the chip behind it. A driver writes the address and data
 * registers, then the control register with the start bit, which makes start() check that the
 * controller is idle, run() validate and carry out the command, and the log record the outcome.
 * Two separate clocks govern progress: busyUntil_ for the controller and wipUntil_ for the chip's
 * own program or erase. Armed faults are matched against operations_, a zero-based index shared by
 * programs and erases. Array memory is recycled between models through a process-wide pool.
 */
#include "host/s25Flash.h"

#include <cstring>
#include <mutex>
#include <utility>

#include "host/faults.h"
#include "host/time.h"
#include "host/violations.h"

namespace host {

namespace {
constexpr uint32_t kStartBit = 1u << 8;
constexpr uint32_t kIdleBit = 1u << 12;
constexpr uint64_t kUnpoweredReadNs = 1000000;
}  // namespace

namespace {
// Released arrays, for the next model; never destroyed, so they stay
// reachable until the process ends.
struct SpareArray {
  size_t size;
  uint8_t* data;
  bool dirty;
};
std::mutex gSpareArraysMutex;
std::vector<SpareArray>& gSpareArrays = *new std::vector<SpareArray>;
}  // namespace

ErasedFlashArray::~ErasedFlashArray() { assign(0); }

// Trades the current array for one of the new size, taken from the pool if one matches exactly.
// Size 0 just gives the memory back, which is how the destructor uses it. Afterwards every byte is
// 0xFF.
void ErasedFlashArray::assign(size_t size) {
  if (size != size_) {
    std::lock_guard<std::mutex> l(gSpareArraysMutex);
    if (data_ != nullptr) gSpareArrays.push_back({size_, data_, dirty_});
    data_ = nullptr;
    size_ = size;
    // Memory fresh from new is uninitialised, so it counts as dirty until filled; a pooled array
    // brings its own flag, and a clean one skips the memset.
    dirty_ = true;
    for (auto it = gSpareArrays.begin(); size != 0 && it != gSpareArrays.end(); ++it) {
      if (it->size == size) {
        data_ = it->data;
        dirty_ = it->dirty;
        gSpareArrays.erase(it);
        break;
      }
    }
    if (data_ == nullptr && size != 0) data_ = new uint8_t[size];
  }
  if (size_ != 0 && dirty_) std::memset(data_, 0xFF, size_);
  dirty_ = false;
}

S25FlashModel::S25FlashModel(bool chipAttached)
    : chip_(chipAttached), array_(chipAttached ? kArraySize : 0) {}

void S25FlashModel::attachChip() {
  if (chip_) return;
  chip_ = true;
  array_.assign(kArraySize);
  TableBlock::reset();
}

// There is no bounds check here or in load() and bytes(): the caller must keep address + length
// within the array.
void S25FlashModel::fill(uint32_t address, uint32_t length, uint8_t value) {
  std::memset(array_.data() + address, value, length);
}

void S25FlashModel::load(uint32_t address, const void* bytes, uint32_t length) {
  std::memcpy(array_.data() + address, bytes, length);
}

std::vector<uint8_t> S25FlashModel::bytes(uint32_t address, uint32_t length) const {
  return std::vector<uint8_t>(array_.begin() + address, array_.begin() + address + length);
}

// k counts programs and erases accepted since the model was built, from 0, and reboot() does not
// restart it. partial is how many bytes still take effect before power goes.
void S25FlashModel::armPowerLoss(uint64_t k, uint32_t partial) {
  powerLossAt_ = k;
  powerLossPartial_ = partial;
}

// Clears the volatile state and disarms the power loss, but keeps the array contents, the log and
// the operation counter.
void S25FlashModel::reboot() {
  TableBlock::reset();
  powered_ = true;
  address_ = writeData_ = readData_ = control_ = 0;
  wel_ = eErr_ = pErr_ = false;
  busyUntil_ = wipUntil_ = 0;
  pollsLeft_ = 0;
  powerLossAt_ = kForever;
}

void S25FlashModel::flipOnRead(uint32_t address, uint8_t mask, uint64_t count) {
  flipAddress_ = address;
  flipMask_ = mask;
  flipsLeft_ = count;
}

uint64_t S25FlashModel::count(Code code) const {
  uint64_t n = 0;
  for (const LogEntry& e : log_) n += e.code == code;
  return n;
}

void S25FlashModel::report(const std::string& what) { reportViolation(name() + ": " + what); }

// Asking has a side effect: each call uses up one pending poll. With pollsLeft_ at 2, two calls
// answer busy and the third goes by the clock. start() asks too, so it also consumes a poll.
bool S25FlashModel::controllerIdle() {
  if (!powered_ || neverIdle_) return false;
  if (pollsLeft_ != 0) {
    --pollsLeft_;
    return false;
  }
  return nowNs() >= busyUntil_;
}

bool S25FlashModel::wip() const { return nowNs() < wipUntil_; }

// Bit 0 is write in progress, bit 1 the write-enable latch, 0x20 an erase error and 0x40 a program
// error. A failed program still under way reads 0x41.
uint8_t S25FlashModel::statusWord() const {
  return uint8_t((wip() ? 1u : 0u) | (wel_ ? 2u : 0u) | (eErr_ ? 0x20u : 0u) |
                 (pErr_ ? 0x40u : 0u));
}

uint64_t S25FlashModel::read(uint64_t offset, unsigned width) {
  if (chip_) {
    ++accesses_;
    if (readLatencyNs_ != 0) spendSimulatedTime(readLatencyNs_);
  }
  return TableBlock::read(offset, width);
}

// The table has checked the access; the chip decides what it reads.
uint32_t S25FlashModel::afterRead(const ModelRegister& r, uint32_t value) {
  if (!chip_) return FlashControllerBlock::afterRead(r, value);
  switch (r.offset) {
    case 0x08: return readData_;
    case 0x0C: return capability_;
    case 0x10:
      // Without power the bus holds every read for its completion time-out.
      if (!powered_) spendSimulatedTime(kUnpoweredReadNs);
      // The start bit does not read back, and the idle bit is worked out afresh on each read
      // instead of echoing what was written.
      return (control_ & ~(kStartBit | kIdleBit)) | (controllerIdle() ? kIdleBit : 0u);
    default: return value;
  }
}

void S25FlashModel::afterWrite(const ModelRegister& r, uint32_t v) {
  if (!chip_) {
    FlashControllerBlock::afterWrite(r, v);
    return;
  }
  ++accesses_;
  // Without power the write is counted as an access but changes no chip state.
  if (!powered_) return;
  switch (r.offset) {
    case 0x00: address_ = v; break;
    case 0x04: writeData_ = v; break;
    case 0x10:
      control_ = v;
      if ((v & kStartBit) != 0) start(v);
      break;
    default: break;
  }
}

// The control word holds the code in bits 0-7, the start bit in bit 8 and the byte count in bits
// 16-31: 0x00040102 starts code 2 with count 4.
void S25FlashModel::start(uint32_t control) {
  const uint8_t code = uint8_t(control & 0xFFu);
  const uint32_t count = control >> 16;
  // Captured before run(), so the entry has the time, address and data the command started with.
  LogEntry entry{nowNs(), code, count, address_, writeData_, Outcome::kDone};
  if (!controllerIdle()) {
    report("command started while the controller is busy");
    entry.outcome = Outcome::kBusy;
  } else {
    entry.outcome = run(code, count);
    // A command that run() refuses still advances commands_ and occupies the controller; one
    // started while busy does neither.
    const uint64_t busy = commands_++ == stallCommandAt_ ? stallCommandNs_ : timing_.controllerNs;
    busyUntil_ = nowNs() + busy;
    mandatedNs_ += busy;
    pollsLeft_ = idleAfterPolls_;
  }
  log_.push_back(entry);
}

S25FlashModel::Outcome S25FlashModel::run(uint8_t code, uint32_t count) {
  if (code != kReadStatus && wip()) {
    report("command other than read status during a write in progress");
    return Outcome::kDuringWip;
  }
  const bool transfer = code == kRead || code == kProgram;
  const bool known = transfer || code == kErase || code == kWriteEnable || code == kReadStatus;
  if (!known) {
    report("unknown command " + std::to_string(code));
    return Outcome::kBadCount;
  }
  if (transfer ? (count == 0 || count > 4) : count != 0) {
    report("count " + std::to_string(count) + " wrong for command " + std::to_string(code));
    return Outcome::kBadCount;
  }
  if (count > (capability_ & 0xFFFFu)) {
    report("count above the controller's capability");
    return Outcome::kBadCount;
  }
  // The sum is widened to 64 bits so that an address near 2^32 cannot wrap round to a small value.
  if ((transfer || code == kErase) && uint64_t(address_) + count > kArraySize) {
    report("transfer past the end of the array");
    return Outcome::kPastEnd;
  }
  switch (code) {
    case kWriteEnable: wel_ = true; return Outcome::kDone;
    case kReadStatus: readData_ = statusWord(); return Outcome::kDone;
    case kRead: {
      uint32_t word = 0;
      for (uint32_t i = 0; i < count; ++i) {
        uint8_t b = std::as_const(array_)[address_ + i];
        // The flip alters only the returned word, not the array, so a reread is correct once
        // flipsLeft_ runs out.
        if (flipsLeft_ != 0 && address_ + i == flipAddress_) {
          b ^= flipMask_;
          --flipsLeft_;
        }
        // The lowest address lands in the lowest byte: 0x11 then 0x22 with count 2 gives 0x2211,
        // upper bytes zero.
        word |= uint32_t(b) << (8 * i);
      }
      readData_ = word;
      if (afterRead_) afterRead_(address_);
      return Outcome::kDone;
    }
    case kProgram: return program(count);
    default: return erase();
  }
}

S25FlashModel::Outcome S25FlashModel::program(uint32_t count) {
  if (!wel_) {
    report("program without write enable");
    return Outcome::kNoLatch;
  }
  // The latch serves one operation, so each program or erase needs its own write enable. Refusals
  // above this point do not use up an operation index.
  wel_ = false;
  if (errorsClearedByNext_) eErr_ = pErr_ = false;
  const uint64_t k = operations_++;
  // Address 0x1FE with count 4 gives 254 + 4 = 258 and is reported; the bytes are programmed all
  // the same.
  if ((address_ % kPageSize) + count > kPageSize) report("program across a 256-byte page");
  for (uint32_t i = 0; i < count; ++i) {
    if (std::as_const(array_)[address_ + i] != 0xFF) {
      report("program over unerased bytes");
      break;
    }
  }
  uint32_t applied = count;
  Outcome outcome = Outcome::kDone;
  if (k == powerLossAt_) {
    applied = powerLossPartial_ < count ? powerLossPartial_ : count;
    outcome = Outcome::kPowerLost;
  } else if (k == dropAt_) {
    applied = 0;
    outcome = Outcome::kDropped;
  }
  // Programming can only clear bits, hence the AND: 0xF0 programmed with 0x3C leaves 0x30.
  for (uint32_t i = 0; i < applied; ++i) array_[address_ + i] &= uint8_t(writeData_ >> (8 * i));
  // A power loss returns before the error flags and the write-in-progress time are touched;
  // reboot() restores power.
  if (outcome == Outcome::kPowerLost) {
    powered_ = false;
    return outcome;
  }
  // A failure is reported after the bytes were applied, so the array may hold the new data
  // although the status shows an error.
  if (k == failAt_ || modelFault(modelPoint::kFlashOperationFails)) {
    pErr_ = true;
    outcome = Outcome::kFailed;
  }
  const uint64_t wip = k == stallOperationAt_ ? stallOperationNs_ : timing_.programNs;
  wipUntil_ = wipStuck_ || modelFault(modelPoint::kFlashNeverDone) ? kForever : nowNs() + wip;
  mandatedNs_ += wip;
  return outcome;
}

S25FlashModel::Outcome S25FlashModel::erase() {
  if (!wel_) {
    report("erase without write enable");
    return Outcome::kNoLatch;
  }
  wel_ = false;
  if (errorsClearedByNext_) eErr_ = pErr_ = false;
  const uint64_t k = operations_++;
  // Any address inside a sector selects the whole sector; the mask needs kSectorSize to be a power
  // of two.
  const uint32_t sector = address_ & ~(kSectorSize - 1);
  if (k == powerLossAt_) {
    // Only the first powerLossPartial_ bytes become 0xFF and the rest keep their old contents, a
    // half-erased sector.
    fill(sector, powerLossPartial_ < kSectorSize ? powerLossPartial_ : kSectorSize, 0xFF);
    powered_ = false;
    return Outcome::kPowerLost;
  }
  fill(sector, kSectorSize, 0xFF);
  Outcome outcome = Outcome::kDone;
  if (k == failAt_ || modelFault(modelPoint::kFlashOperationFails)) {
    eErr_ = true;
    outcome = Outcome::kFailed;
  }
  const uint64_t wip = k == stallOperationAt_ ? stallOperationNs_ : timing_.eraseNs;
  wipUntil_ = wipStuck_ || modelFault(modelPoint::kFlashNeverDone) ? kForever : nowNs() + wip;
  mandatedNs_ += wip;
  return outcome;
}

}  // namespace host
