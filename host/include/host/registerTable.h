// Register-level models of the board's memory-mapped blocks (the four FPGA
// blocks and the CPLD window), each driven by a table of its registers,
// kept apart from the driver's maps: offset, sides, bits the hardware
// drives, strobes. The models answer like the hardware (reset 0, strobes
// read 0, status bits ignore writes, a latched alarm cleared by ones) and
// report what a driver must not do: an access where no register lies, a
// read of a register without a read side, a write of one without a write
// side, an access that is not 32 bits wide.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/bar0.h"
#include "host/spiChip.h"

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
  // Reports of a driver's misuse of the block's behaviour (an access the
  // table forbids is always reported); off for tests that write registers
  // one by one whatever they mean.
  void setMisuseReports(bool on) { misuseReports_ = on; }
  // Every register back to its reset value.
  void reset();

  uint64_t read(uint64_t offset, unsigned width) override;
  void write(uint64_t offset, unsigned width, uint64_t value) override;

 protected:
  const ModelRegister* find(uint64_t offset) const;
  // Hooks for blocks with behaviour beyond the table.
  virtual uint32_t afterRead(const ModelRegister&, uint32_t value) { return value; }
  virtual void afterWrite(const ModelRegister&, uint32_t) {}
  // Reset values other than 0.
  virtual void afterReset() {}
  // The write side's value (status bits excluded) and what a test set as
  // the hardware's part.
  uint32_t stored(uint32_t offset) const;
  uint32_t hardware(uint32_t offset) const;
  // The hardware changing the write side's value itself.
  void setStored(uint32_t offset, uint32_t value);
  void reportMisuse(const std::string& what);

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
  bool misuseReports_ = true;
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

// The words of a loaded FPGA image as its main block shows them.
struct FpgaImageWords {
  uint32_t signature = 0xAFFEC7ED;
  uint32_t revision = 0x17010100;
  uint32_t oldestCompatible = 0x16042109;
  bool pxiTriggerBlock = true;   // identity 0xEA in bits 24-31 of 0x58
};

// The FPGA's main block (BAR0 + 0x80000) beyond its table:
// - 0x00/0x04/0x08 the loaded image's words;
// - 0x30 bit 4 (clock stable) reads 1 while bits 0-3 hold a valid code;
// - 0x58 the PXI trigger block: bit 0 (start) and bit 4 (stop, wins over
//   bit 8 in one word) set bit 12 after k reads of 0x58; bit 8 runs it
//   (bit 8 reads 1, bit 12 0, unless the block keeps bit 12 as a switch
//   says); without the block any write is reported;
// - the calibration ADC: 0x4C bit 4 initialises it, 0x40 bits 0-3 pick one
//   of 16 inputs, a write of 0x48 converts: after a settable time 0x48
//   reads bit 31 with the input's 24-bit value. A conversion before the
//   initialisation is reported.
// Alarms (0x38) and the error status (0x64) are set with setHardware.
class FpgaMainBlock : public TableBlock {
 public:
  FpgaMainBlock();

  // A reload: every register back to its reset value, the image's words.
  void load(const FpgaImageWords& image);
  const FpgaImageWords& image() const { return image_; }
  uint64_t loads() const { return loads_; }

  // Codes of 0x30 bits 0-3 that make the clock stable (bit per code).
  void setValidClockCodes(uint16_t mask) { validClockCodes_ = mask; }
  void setClockNeverStable(bool on) { clockNeverStable_ = on; }

  void setPxiReads(uint64_t k) { pxiReads_ = k; }
  void setPxiBit12Stuck(bool on) { pxiStuck_ = on; }
  // Bit 12 stays 1 after the run strobe (the block runs all the same).
  void setPxiDoneKeptByRun(bool on) { pxiDoneKeptByRun_ = on; }
  bool pxiRunning() const { return pxiRunning_; }

  void setAdcInput(uint32_t input, uint32_t value) { adcInputs_[input & 0xF] = value; }
  void setAdcConversionNs(uint64_t ns) { adcConversionNs_ = ns; }
  void setAdcNeverReady(bool on) { adcNeverReady_ = on; }
  // Results carry bits 24-30 set besides bit 31.
  void setAdcHighBits(bool on) { adcHighBits_ = on; }
  bool adcInitialised() const { return adcInitialised_; }
  uint64_t adcConversions() const { return adcConversions_; }

 protected:
  uint32_t afterRead(const ModelRegister& r, uint32_t value) override;
  void afterWrite(const ModelRegister& r, uint32_t value) override;

 private:
  void applyImage();

  FpgaImageWords image_;
  uint64_t loads_ = 0;
  uint16_t validClockCodes_ = 0xFFFF;
  bool clockNeverStable_ = false;
  uint64_t pxiReads_ = 0;
  uint64_t pxiReadsLeft_ = 0;
  bool pxiStuck_ = false;
  bool pxiDoneKeptByRun_ = false;
  bool pxiDone_ = false;      // bit 12
  bool pxiRunning_ = false;   // bit 8
  std::array<uint32_t, 16> adcInputs_{};
  uint64_t adcConversionNs_ = 1000000;
  bool adcNeverReady_ = false;
  bool adcHighBits_ = false;
  bool adcInitialised_ = false;
  bool adcConverting_ = false;
  uint64_t adcStartNs_ = 0;
  uint32_t adcInput_ = 0;
  uint64_t adcConversions_ = 0;
};

// The JESD transceiver control block (BAR0 + 0x80100): its status bits are
// levels of what is written, so a write that changes nothing may be left out.
// - 0x00 bit 1 (QPLL lock) = bit 16 set, bit 0 (reset) released, reference
//   clock present; bits 2 and 3 are set with setHardware; as a switch, the
//   QPLL clears bit 16 itself as it first locks after each reset (bit 0
//   written 1): that read shows the lock with bit 16 clear, and the lock
//   holds again once bit 16 is written;
// - 0x20 bits 16-31 = 0xF while bit 5 is set, bit 4 clear and the QPLL
//   locked (TX reset done);
// - 0x60 bit 9 (TX ready) = bit 0, TX reset done and 0x64 bit 24
//   (transmitter idle) clear, bit 8 = not bit 9, bit 10 the link's state;
// - 0x64 resets to 0, or as a switch with bit 24 set.
class JesdControlBlock : public TableBlock {
 public:
  JesdControlBlock();

  void setReferenceClock(std::function<bool()> present) { referenceClock_ = std::move(present); }
  void setLinkUp(std::function<bool()> up) { linkUp_ = std::move(up); }
  void setNoLock(bool on) { noLock_ = on; }
  void setTxStuck(bool on) { txStuck_ = on; }
  void setNeverReady(bool on) { neverReady_ = on; }
  void setPowerBitClearedAtLock(bool on) { powerBitClearedAtLock_ = on; }
  // Takes effect now and at every reset.
  void setTxIdleOutOfReset(bool on);

  bool qpllLocked() const;
  bool txResetDone() const;
  bool txReady() const;

 protected:
  uint32_t afterRead(const ModelRegister& r, uint32_t value) override;
  void afterWrite(const ModelRegister& r, uint32_t value) override;
  void afterReset() override;

 private:
  std::function<bool()> referenceClock_;
  std::function<bool()> linkUp_;
  bool noLock_ = false;
  bool txStuck_ = false;
  bool neverReady_ = false;
  bool powerBitClearedAtLock_ = false;
  bool powerBitClearPending_ = false;   // a QPLL reset since the last clearing
  bool txIdleOutOfReset_ = false;
};

// The CPLD window (BAR0 + 0x81000) beyond its table:
// - 0x20 the CPLD's signature (0xF0015AFE unless a test sets another);
// - 0x500 strobes bit 0 (initialise) and bit 4 (reconfigure) are counted,
//   its read bits 0, 8, 12 and 16 set with setHardware;
// - 0x400 bit 0 the PFI line, 0x404 bit 0 power on, bit 1 power off, bit 10
//   initialise the auxiliary power;
// - the SPI master: 0x200 read data, 0x204 write data, 0x208 chip address,
//   0x20C control and status. Bit 0 starts operation bits 24-27 (1 read,
//   0 write) on chip select bits 28-31 on the attached bus; bit 16 (done)
//   reads 1 while idle and k status reads after a start, bit 12 (error) is
//   set when the chip transfer failed and stays until a bit-8 write.
//   Reported: a start while busy, a chip select above 2, 0x204 or 0x208
//   written while a transfer runs. Each transfer also goes into the trace
//   as space "spi<chip select>".
class CpldBlock : public TableBlock {
 public:
  static constexpr uint32_t kSignature = 0xF0015AFE;
  static constexpr uint64_t kForever = UINT64_MAX;

  CpldBlock();

  void attachSpi(SimulatedSpiBus* bus) { spi_ = bus; }
  // Status reads that show a transfer busy (kForever: done never sets).
  void setSpiBusyReads(uint64_t k) { spiBusyReads_ = k; }
  uint64_t spiStarts() const { return spiStarts_; }

  uint64_t initialisePulses() const { return initialisePulses_; }
  uint64_t reconfigurePulses() const { return reconfigurePulses_; }
  uint64_t auxInterfacePulses() const { return auxInterfacePulses_; }
  bool auxPowerOn() const { return auxPowerOn_; }
  uint64_t auxPowerInits() const { return auxPowerInits_; }
  uint64_t auxPowerPulses() const { return auxPowerPulses_; }
  bool pfiEnabled() const { return (stored(0x400) & 1u) != 0; }

 protected:
  uint32_t afterRead(const ModelRegister& r, uint32_t value) override;
  void afterWrite(const ModelRegister& r, uint32_t value) override;

 private:
  void startTransfer(uint32_t control);

  SimulatedSpiBus* spi_ = nullptr;
  uint64_t spiBusyReads_ = 1;
  uint64_t spiBusyLeft_ = 0;
  bool spiBusy_ = false;
  bool spiError_ = false;
  uint32_t spiReadData_ = 0;
  uint64_t spiStarts_ = 0;
  uint64_t initialisePulses_ = 0;
  uint64_t reconfigurePulses_ = 0;
  uint64_t auxInterfacePulses_ = 0;
  bool auxPowerOn_ = false;
  uint64_t auxPowerInits_ = 0;
  uint64_t auxPowerPulses_ = 0;
};

}  // namespace host

#include "host/s25FlashModel.h"

namespace host {

// The five models, mounted in a BAR0 window at their offsets. The flash
// controller comes without its chip until a test attaches one.
struct FpgaAndCpldBlocks {
  FpgaMainBlock main;
  JesdControlBlock jesdControl;
  TableBlock jesdDrp{"jesdDrp", kFpgaBlockSize, jesdDrpRegisters()};
  S25FlashModel flash{false};
  CpldBlock cpld;

  void mountIn(Bar0Window& bar0);
  void unmountFrom(Bar0Window& bar0);
  // A reload of the FPGA: its four blocks back to reset with the image's
  // words; the CPLD keeps its state.
  void reload(const FpgaImageWords& image);
};

}  // namespace host
