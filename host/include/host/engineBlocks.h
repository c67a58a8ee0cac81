// The FPGA's engine blocks as behavioural models in the instruction space:
// channel, frequency list, waveform generation, the synchronisation blocks
// on a backplane shared by boards, and trigger sync. Each is an IpBlockSpace
// (so a register its block lacks or data wider than a register is reported)
// with the behaviour the driver relies on and reports of what it does wrong.
// Times are simulated nanoseconds.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "host/instructionDirectory.h"
#include "host/ipBlock.h"
#include "host/routingMatrix.h"

namespace host {

constexpr uint64_t kOneMsNs = 1000000;

// The blocks' own waits as fault points (host/faults.h): an armed call's
// calculation, measurement or coarse adjustment never reports done.
namespace modelPoint {
inline constexpr const char* kCalculationNeverDone = "board.channel.calculationNeverDone";
inline constexpr const char* kMeasurementNeverDone = "board.tdc.measurementNeverDone";
inline constexpr const char* kBrevAdjustNeverDone = "board.brev.adjustNeverDone";
}  // namespace modelPoint

// Register 20 of a channel: the NCO table length less one in the high
// word. Fuzz builds report a short table, so that a bind (which writes
// every entry) stays cheap.
#ifdef VQ_FUZZ_NCO_TABLE_WORDS
constexpr uint64_t kChannelRegister20 = uint64_t{VQ_FUZZ_NCO_TABLE_WORDS - 1} << 32 | 7;
#else
constexpr uint64_t kChannelRegister20 = 0x000003FF00000007ull;
#endif

class ChannelBlockModel : public IpBlockSpace {
 public:
  static constexpr uint64_t kTableSlots = 16384;
  explicit ChannelBlockModel(uint32_t capabilities, uint64_t register20 = kChannelRegister20);
  InstructionAnswer execute(const Instruction& in) override;

  void setCapabilities(uint32_t c) { setValue(13, c); }
  void setRegister20(uint64_t v) { setValue(20, v); }
  void setHardwareState(uint8_t s) { setValue(35, s); }
  // Done (register 22) this long after the calculation strobe falls; never
  // when not set.
  std::optional<uint64_t> calculationDoneAfterNs = 0;

  bool ncoRunning() const { return (lastWritten(6) >> 48) & 1; }
  bool fixedDacDriving() const { return (lastWritten(5) >> 16) & 1; }
  uint16_t fixedDacCode() const { return static_cast<uint16_t>(lastWritten(5)); }
  uint32_t tableWord(uint64_t i) const { return table_[i]; }
  uint64_t tableWrites() const { return writes(7); }
  uint64_t triggers(unsigned n) const { return triggers_[n]; }
  uint64_t calculations() const { return calculations_; }
  uint64_t stopPulses() const { return stopPulses_; }

 private:
  std::vector<uint32_t> table_ = std::vector<uint32_t>(kTableSlots, 0);
  std::array<uint64_t, 5> triggers_{};
  std::optional<uint64_t> strobeRise_, stopRise_, calcFell_;
  bool calculationHeld_ = false;   // this calculation's fault point fired
  uint64_t calculations_ = 0;
  uint64_t stopPulses_ = 0;
};

class FrequencyListBlockModel : public IpBlockSpace {
 public:
  struct Entry {
    uint64_t r6, r8, r11, r12, r13, r14, r15;
    bool operator==(const Entry&) const = default;
  };
  FrequencyListBlockModel();
  InstructionAnswer execute(const Instruction& in) override;

  // Done (register 10) this long after the start; never when not set.
  std::optional<uint64_t> doneAfterNs = 10 * kOneMsNs;
  bool running() const { return running_; }
  const Entry& slot(uint64_t i) const { return slots_[i]; }
  uint64_t handedEntries() const { return writes(5); }
  uint64_t starts() const { return starts_; }
  uint64_t stops() const { return stops_; }

 private:
  std::vector<Entry> slots_ = std::vector<Entry>(1024);
  bool running_ = false;
  uint64_t startedNs_ = 0;
  uint64_t starts_ = 0, stops_ = 0;
};

class WaveformBlockModel : public IpBlockSpace {
 public:
  // Traits: registers 0-5, 17 and 27 as the block reports them.
  explicit WaveformBlockModel(uint16_t version, uint64_t wordWidthBits = 512);
  InstructionAnswer execute(const Instruction& in) override;

  uint16_t version;
  void setGenerationDone(bool d) { status_ = (status_ & ~1ull) | (d ? 1 : 0); }
  void setUnderflow(bool u) { status_ = (status_ & ~2ull) | (u ? 2 : 0); }
  void setWriteBlockStatus(bool b) { status_ = (status_ & ~4ull) | (b ? 4 : 0); }
  void setSpaceAvailable(uint64_t s) { setValue(25, s); }

  bool running() const { return running_; }
  bool downloading() const { return downloading_; }
  uint64_t commands(uint64_t code) const;
  std::vector<uint64_t> commandLog() const { return commands_; }

 private:
  uint64_t status_ = 0;
  bool running_ = false;
  bool downloading_ = false;
  uint64_t maskWords15_ = 0, maskWords16_ = 0;
  std::vector<uint64_t> commands_;
};

class BrevGeneratorModel;
class TdcBlockModel;

// The boards' shared trigger lines: a sync pulse from one board reaches
// every board's converter. Boards come and go with their images' blocks.
class Backplane {
 public:
  void attach(TdcBlockModel& tdc, BrevGeneratorModel& brev);
  void detach(const TdcBlockModel& tdc);
  void pulse(const BrevGeneratorModel& from);
  // Every board's Brev clock at the same phase.
  bool aligned() const;
  size_t boards() const;

 private:
  struct Board {
    TdcBlockModel* tdc;
    BrevGeneratorModel* brev;
  };
  mutable std::mutex lock_;
  std::vector<Board> boards_;
};

class BrevGeneratorModel : public IpBlockSpace {
 public:
  BrevGeneratorModel();
  InstructionAnswer execute(const Instruction& in) override;

  // The clock's phase in the converter's raw units (29 fractional bits).
  int64_t phase = 0;
  // Coarse adjust done this long after the strobe, or never.
  std::optional<uint64_t> adjustDoneAfterNs = 0;
  bool enabled() const { return lastWritten(0) & 1; }
  uint64_t configuration() const { return lastWritten(2); }
  uint64_t adjustments() const { return adjustments_; }

 private:
  bool adjusting_ = false;
  bool adjustHeld_ = false;
  uint64_t adjustStartNs_ = 0;
  uint64_t adjustments_ = 0;
};

class TdcBlockModel : public IpBlockSpace {
 public:
  TdcBlockModel();
  InstructionAnswer execute(const Instruction& in) override;
  void measure(int64_t ownPhase, int64_t sourcePhase);

  // Switches for the done register: never done, done only from the k-th
  // read after the measurement, or done read as 0x100000001.
  bool neverDone = false;
  uint64_t doneAfterReads = 0;
  bool doneAsWide = false;

  bool enabled() const { return enabled_; }
  bool ready() const { return ready_; }
  uint64_t measurements() const { return measurements_; }

 private:
  static uint64_t raw(int64_t phase);
  bool enabled_ = false;
  bool enableRaised_ = false, clearRaised_ = false;
  bool ready_ = false;
  bool measurementHeld_ = false;
  uint64_t doneReads_ = 0;
  uint64_t measurements_ = 0;
};

class SyncPulseModel : public IpBlockSpace {
 public:
  SyncPulseModel(Backplane& backplane, BrevGeneratorModel& brev);
  InstructionAnswer execute(const Instruction& in) override;
  uint64_t pulses() const { return pulses_; }

 private:
  Backplane& backplane_;
  BrevGeneratorModel& brev_;
  uint64_t pulses_ = 0;
};

class TriggerSyncModel : public IpBlockSpace {
 public:
  TriggerSyncModel();
  InstructionAnswer execute(const Instruction& in) override;
};

// What an image carries: channels (with their capability words), waveform
// blocks, synchronisation instances and trigger-sync blocks, and the
// variants the driver must cope with.
struct EngineLayout {
  std::vector<uint32_t> channelCapabilities = {0x1F, 0x1F};
  uint16_t waveformVersion = 8;                // 0: no waveform blocks
  uint16_t waveformOldest = 2;                 // the waveform blocks' oldest compatible version
  bool syncGroup = true;
  unsigned tdcs = 1, syncPulseGens = 1, brevGens = 1, triggerSyncs = 1;
  std::vector<uint8_t> channelInstances;       // empty: 0, 1, ...
  uint16_t accessorOldest = 0;                 // oldest version of the accessor-list blocks
  bool routingBlock = false;                   // the PXI trigger routing block (uid 103)

  static EngineLayout oneChannel() {
    EngineLayout l;
    l.channelCapabilities = {0x1F};
    return l;
  }
  static EngineLayout twoChannels() { return EngineLayout(); }
  // What a model's image carries: its channels (one on the 1CH models 0x3A05,
  // 0x3A07 and 0x3A09, two on the others) and the routing block.
  static EngineLayout forModel(uint16_t subsystemId) {
    EngineLayout l = (subsystemId & 1) != 0 ? oneChannel() : twoChannels();
    l.routingBlock = true;
    return l;
  }
};

// One image's engine blocks, mounted on an instruction space with their
// directory.
class EngineFpga {
 public:
  static constexpr uint8_t kSubsystem = 1;
  static constexpr uint64_t kBlockSpan = 0x100;
  // The routing block's registers (up to 2050) lie past every other block.
  static constexpr uint64_t kRoutingBase = 0x10000;
  static constexpr uint64_t kRoutingSpan = 0x1000;

  explicit EngineFpga(const EngineLayout& layout, Backplane* backplane = nullptr);
  // Takes its converters off the backplane.
  ~EngineFpga();
  EngineFpga(const EngineFpga&) = delete;
  EngineFpga& operator=(const EngineFpga&) = delete;

  FpgaInstructionSpace space;
  ChannelBlockModel& channel(size_t i) { return *channels_.at(i); }
  FrequencyListBlockModel& frequencyList(size_t i) { return *lists_.at(i); }
  WaveformBlockModel& waveform(size_t i) { return *waveforms_.at(i); }
  TdcBlockModel& tdc(size_t i) { return *tdcs_.at(i); }
  BrevGeneratorModel& brev(size_t i) { return *brevs_.at(i); }
  SyncPulseModel& syncPulse(size_t i) { return *pulses_.at(i); }
  TriggerSyncModel& triggerSync(size_t i) { return *triggerSyncs_.at(i); }
  // The routing block; only for a layout with one.
  RoutingMatrixModel& routing() { return *routing_; }
  bool hasRouting() const { return routing_ != nullptr; }
  // Where a block's registers start (subsystem kSubsystem).
  uint64_t baseOf(uint16_t uid, uint8_t instance) const;

 private:
  struct Place {
    uint16_t uid;
    uint8_t instance;
    uint64_t base;
  };
  uint64_t add(std::vector<DirectoryEntry>& entries, uint16_t uid, uint16_t version,
               uint16_t oldest, uint8_t instance, uint8_t children,
               std::optional<uint64_t> base = std::nullopt);
  void mount(uint16_t uid, uint8_t instance, InstructionSpace& block);

  Backplane ownBackplane_;
  Backplane* plane_ = nullptr;
  std::vector<Place> places_;
  std::vector<std::unique_ptr<ChannelBlockModel>> channels_;
  std::vector<std::unique_ptr<FrequencyListBlockModel>> lists_;
  std::vector<std::unique_ptr<WaveformBlockModel>> waveforms_;
  std::vector<std::unique_ptr<TdcBlockModel>> tdcs_;
  std::vector<std::unique_ptr<BrevGeneratorModel>> brevs_;
  std::vector<std::unique_ptr<SyncPulseModel>> pulses_;
  std::vector<std::unique_ptr<TriggerSyncModel>> triggerSyncs_;
  std::unique_ptr<RoutingMatrixModel> routing_;
};

}  // namespace host
