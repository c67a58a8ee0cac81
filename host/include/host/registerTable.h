// Register-level models of the board's memory-mapped blocks (the four FPGA
// blocks and the CPLD window), each driven by a table of its registers
// written from the hardware documentation: offset, sides, bits the hardware
// drives, strobes. The models answer like the hardware (reset 0, strobes
// read 0, status bits ignore writes, a latched alarm cleared by ones) and
// report what a driver must not do: an access where no register lies, a
// read of a register without a read side, a write of one without a write
// side, an access that is not 32 bits wide.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/bar0.h"

namespace host {

struct ModelRegister {
  enum Kind : uint8_t {
    kReadOnly,    // value set by tests
    kWriteOnly,   // never read back
    kReadWrite,   // reads what was written (strobes 0, status bits the hardware's)
    kPair,        // a write-only and a read-only register at one offset
    kAlarm,       // latched read side; ones written to the write side clear it
  };
  uint32_t offset;
  Kind kind;
  uint32_t strobes = 0;   // written bits that read back 0
  uint32_t status = 0;    // bits the hardware drives; writes leave them alone
};

class TableBlock : public RegisterBlock {
 public:
  TableBlock(std::string name, uint64_t size, std::vector<ModelRegister> table);

  // What the hardware drives: the whole read value of a read-only register,
  // a pair's read side or a latched alarm; the status bits of the others.
  void setHardware(uint32_t offset, uint32_t value);
  // The last value written at an offset (0 before any write) and how often.
  uint32_t written(uint32_t offset) const;
  uint64_t writeCount(uint32_t offset) const;
  // What a read would return now, without a trace or a report.
  uint32_t peekRead(uint32_t offset) const;
  // Every read returns all ones (a block that does not answer).
  void setReadsAllOnes(bool on) { allOnes_ = on; }
  void reset();

  uint64_t read(uint64_t offset, unsigned width) override;
  void write(uint64_t offset, unsigned width, uint64_t value) override;

 protected:
  const ModelRegister* find(uint64_t offset) const;
  // Hooks for blocks with behaviour beyond the table.
  virtual uint32_t afterRead(const ModelRegister&, uint32_t value) { return value; }
  virtual void afterWrite(const ModelRegister&, uint32_t) {}

 private:
  struct State {
    uint32_t stored = 0;     // write side
    uint32_t hardware = 0;   // read side / status bits
    uint32_t lastWritten = 0;
    uint64_t writes = 0;
  };
  uint32_t readValue(const ModelRegister& r, const State& s) const;
  bool check(uint64_t offset, unsigned width, const char* what, const ModelRegister*& r);

  std::vector<ModelRegister> table_;
  std::map<uint32_t, State> state_;
  bool allOnes_ = false;
};

// The FPGA's flash controller (BAR0 + 0x80300): address 0x00, write data
// 0x04, read data 0x08 and capability 0x0C (set by tests), control/status
// 0x10 (bits 0-7 command, bit 8 start, bit 12 idle, bits 16-31 count). A
// write with bit 8 latches command, count, address and data and keeps the
// controller busy for a settable number of status reads. Reported besides
// the table's rules: a start while busy, a count above the capability's
// largest count (bits 0-15 of 0x0C).
class FlashControllerBlock : public TableBlock {
 public:
  struct Command {
    uint32_t code;
    uint32_t count;
    uint32_t address;
    uint32_t data;
    bool operator==(const Command&) const = default;
  };
  static constexpr uint64_t kForever = UINT64_MAX;

  FlashControllerBlock();
  // Status reads that show busy after each start (kForever: never idle).
  void setBusyReads(uint64_t reads) { busyReads_ = reads; }
  const std::vector<Command>& commands() const { return commands_; }

 protected:
  uint32_t afterRead(const ModelRegister& r, uint32_t value) override;
  void afterWrite(const ModelRegister& r, uint32_t value) override;

 private:
  uint64_t busyReads_ = 0;
  uint64_t busyLeft_ = 0;
  std::vector<Command> commands_;
};

// BAR0 offsets and sizes of the blocks.
constexpr uint64_t kFpgaMainOffset = 0x80000;
constexpr uint64_t kJesdControlOffset = 0x80100;
constexpr uint64_t kJesdDrpOffset = 0x80200;
constexpr uint64_t kFlashControllerOffset = 0x80300;
constexpr uint64_t kCpldWindowOffset = 0x81000;
constexpr uint64_t kFpgaBlockSize = 0x100;
constexpr uint64_t kCpldWindowSize = 0x1000;

// The register tables of the blocks.
std::vector<ModelRegister> fpgaMainRegisters();
std::vector<ModelRegister> jesdControlRegisters();
std::vector<ModelRegister> jesdDrpRegisters();
std::vector<ModelRegister> flashControllerRegisters();
// Auxiliary interface and front-end CPLD share the 4 KiB window.
std::vector<ModelRegister> cpldWindowRegisters();

}  // namespace host

#include "host/s25FlashModel.h"

namespace host {

// The five models, mounted in a BAR0 window at their offsets. The flash
// controller comes without its chip until a test attaches one.
struct FpgaAndCpldBlocks {
  TableBlock main{"fpga", kFpgaBlockSize, fpgaMainRegisters()};
  TableBlock jesdControl{"jesdControl", kFpgaBlockSize, jesdControlRegisters()};
  TableBlock jesdDrp{"jesdDrp", kFpgaBlockSize, jesdDrpRegisters()};
  S25FlashModel flash{false};
  TableBlock cpld{"cpld", kCpldWindowSize, cpldWindowRegisters()};

  void mountIn(Bar0Window& bar0);
  void unmountFrom(Bar0Window& bar0);
};

}  // namespace host
