// Simulated chips behind an SPI master: one register file per chip select,
// a log of every transfer, and failures injected by register or by the n-th
// transfer. The board simulation's CPLD puts its SPI master in front of it.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace host {

struct SpiTransfer {
  uint32_t chipSelect;
  bool isWrite;
  uint32_t address;   // the chip's register number
  uint32_t value;     // written, or read (0 when a read failed)
  bool failed;

  bool operator==(const SpiTransfer&) const = default;
};

// A chip with behaviour of its own on one chip select: it sees every
// transfer that does not fail, in place of the plain register file.
class SpiChipModel {
 public:
  virtual ~SpiChipModel() = default;
  virtual void chipWrite(uint32_t address, uint32_t value) = 0;
  virtual uint32_t chipRead(uint32_t address) = 0;
};

class SimulatedSpiBus {
 public:
  // Puts a chip model on a chip select (null takes it off again).
  void attach(uint32_t chipSelect, SpiChipModel* chip);

  // Fault point consulted by every transfer besides the bus's own failures.
  static constexpr const char* kFaultPoint = "spi.transfer";

  // Register file, without a transfer and without the log.
  void poke(uint32_t chipSelect, uint32_t address, uint32_t value);
  uint32_t peek(uint32_t chipSelect, uint32_t address) const;   // 0 if never set

  // One transfer each, logged; false when it failed (a failed write changes
  // nothing, a failed read leaves value untouched).
  bool read(uint32_t chipSelect, uint32_t address, uint32_t& value);
  bool write(uint32_t chipSelect, uint32_t address, uint32_t value);

  std::vector<SpiTransfer> transfers() const;
  std::vector<SpiTransfer> writes() const;
  std::vector<SpiTransfer> reads() const;
  size_t transferCount() const;
  void clearTransfers();

  // Transfers to this register fail (count of them, from now; default all).
  void failAddress(uint32_t chipSelect, uint32_t address, uint64_t count = UINT64_MAX);
  // The n-th transfer from now (1 = the next one) fails.
  void failTransfer(uint64_t n);
  void clearFailures();

 private:
  bool shouldFailLocked(uint32_t chipSelect, uint32_t address);

  mutable std::mutex mutex_;
  std::map<uint32_t, SpiChipModel*> chips_;
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> registers_;
  std::vector<SpiTransfer> log_;
  std::map<std::pair<uint32_t, uint32_t>, uint64_t> failingAddresses_;
  std::vector<uint64_t> failingTransfers_;   // absolute transfer numbers
  uint64_t transfersSeen_ = 0;
};

}  // namespace host
