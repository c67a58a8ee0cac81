/*
 * Simulates an SPI bus that tests can inspect and make fail. A transfer first asks
 * shouldFailLocked, then goes to the chip model attached at its chip select or, without one, to a
 * plain register map, and is logged either way. peek and poke touch the register map directly, so
 * they are neither logged, counted nor failed. One mutex guards all of this state.
 */
#include "host/spiChip.h"

#include <algorithm>

#include "host/faults.h"

namespace host {

void SimulatedSpiBus::poke(uint32_t chipSelect, uint32_t address, uint32_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  registers_[{chipSelect, address}] = value;
}

uint32_t SimulatedSpiBus::peek(uint32_t chipSelect, uint32_t address) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = registers_.find({chipSelect, address});
  return it == registers_.end() ? 0 : it->second;
}

// The caller must hold mutex_. Every source of failure is consulted even after one has hit, so a
// single transfer can use up both a numbered failure and one count of its address.
bool SimulatedSpiBus::shouldFailLocked(uint32_t chipSelect, uint32_t address) {
  const uint64_t number = ++transfersSeen_;
  bool fail = false;
  auto at = std::find(failingTransfers_.begin(), failingTransfers_.end(), number);
  if (at != failingTransfers_.end()) {
    failingTransfers_.erase(at);
    fail = true;
  }
  auto byAddress = failingAddresses_.find({chipSelect, address});
  if (byAddress != failingAddresses_.end() && byAddress->second > 0) {
    // UINT64_MAX fails without end. Any other count runs down to 0, where the entry stays but no
    // longer fails.
    if (byAddress->second != UINT64_MAX) --byAddress->second;
    fail = true;
  }
  if (shouldFail(kFaultPoint)) fail = true;
  return fail;
}

// Only the pointer is kept, so the chip must outlive its attachment. Null detaches it, and
// registers stored earlier for that chip select answer again.
void SimulatedSpiBus::attach(uint32_t chipSelect, SpiChipModel* chip) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (chip == nullptr) {
    chips_.erase(chipSelect);
  } else {
    chips_[chipSelect] = chip;
  }
}

bool SimulatedSpiBus::read(uint32_t chipSelect, uint32_t address, uint32_t& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool fail = shouldFailLocked(chipSelect, address);
  uint32_t result = 0;
  if (!fail) {
    auto chip = chips_.find(chipSelect);
    if (chip != chips_.end()) {
      // Runs with mutex_ held, so a chip model must not call back into this bus.
      result = chip->second->chipRead(address);
    } else {
      auto it = registers_.find({chipSelect, address});
      result = it == registers_.end() ? 0 : it->second;
    }
    // On failure the caller's value stays untouched, and the log shows 0.
    value = result;
  }
  log_.push_back({chipSelect, false, address, result, fail});
  return !fail;
}

bool SimulatedSpiBus::write(uint32_t chipSelect, uint32_t address, uint32_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool fail = shouldFailLocked(chipSelect, address);
  if (!fail) {
    auto chip = chips_.find(chipSelect);
    if (chip != chips_.end()) {
      chip->second->chipWrite(address, value);
    } else {
      registers_[{chipSelect, address}] = value;
    }
  }
  // A failed write is logged with the value it tried to store, though nothing received it.
  log_.push_back({chipSelect, true, address, value, fail});
  return !fail;
}

std::vector<SpiTransfer> SimulatedSpiBus::transfers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

std::vector<SpiTransfer> SimulatedSpiBus::writes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<SpiTransfer> out;
  for (const SpiTransfer& t : log_) {
    if (t.isWrite) out.push_back(t);
  }
  return out;
}

std::vector<SpiTransfer> SimulatedSpiBus::reads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<SpiTransfer> out;
  for (const SpiTransfer& t : log_) {
    if (!t.isWrite) out.push_back(t);
  }
  return out;
}

size_t SimulatedSpiBus::transferCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_.size();
}

void SimulatedSpiBus::clearTransfers() {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.clear();
}

void SimulatedSpiBus::failAddress(uint32_t chipSelect, uint32_t address, uint64_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  failingAddresses_[{chipSelect, address}] = count;
}

void SimulatedSpiBus::failTransfer(uint64_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counted from now: after 5 transfers, n = 1 fails the 6th. Zero is ignored, and clearTransfers
  // does not restart the numbering.
  if (n > 0) failingTransfers_.push_back(transfersSeen_ + n);
}

void SimulatedSpiBus::clearFailures() {
  std::lock_guard<std::mutex> lock(mutex_);
  failingAddresses_.clear();
  failingTransfers_.clear();
}

}  // namespace host
