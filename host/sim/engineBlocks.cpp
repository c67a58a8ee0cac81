/*
 * Simulates the instruction-driven blocks of an FPGA engine and checks that a driver uses them
 * properly. Each block passes a register list to IpBlockSpace and overrides execute(), which
 * mostly applies its side effects and rule checks first and then hands the instruction to the base
 * for storage and the answer. Status such as a done bit is worked out when the driver reads it,
 * from the time passed or the reads counted. EngineFpga builds the blocks from a layout, lists
 * them in a directory and mounts them at matching addresses. A Backplane joins several engines, so
 * that a sync pulse from one is measured by the time-to-digital blocks of all attached boards.
 */
#include "host/engineBlocks.h"

#include <algorithm>
#include <string>

#include "host/faults.h"
#include "host/time.h"
#include "host/violations.h"

namespace host {
namespace {

std::vector<IpRegister> registers(std::initializer_list<IpRegister> list) { return list; }

// Registers from rd() can only be read by the driver and those from wr() only written;
// IpBlockSpace reports the opposite access. Models fill the read-only ones with setValue().
IpRegister rd(uint64_t a, unsigned w) { return {a, w, true, false}; }
IpRegister wr(uint64_t a, unsigned w) { return {a, w, false, true}; }

// A strobe bit that rose at *rise: reported when it falls within a
// millisecond. Returns true when it fell.
bool strobeFell(std::optional<uint64_t>& rise, uint64_t data, const char* what) {
  const uint64_t now = nowNs();
  if (data & 1) {
    // Repeated writes of 1 keep the first rise time, so the width is measured from the start of
    // the pulse.
    if (!rise) rise = now;
    return false;
  }
  // Writing 0 with no rise before it is not a pulse and has no effect.
  if (!rise) return false;
  if (now - *rise < kOneMsNs) {
    reportViolation(std::string(what) + " held for " + std::to_string(now - *rise) +
                    " ns, under 1 ms");
  }
  rise.reset();
  return true;
}

}  // namespace

ChannelBlockModel::ChannelBlockModel(uint32_t capabilities, uint64_t register20)
    : IpBlockSpace(registers({rd(0, 32), wr(5, 32), wr(6, 64), wr(7, 64), wr(8, 32), wr(9, 32),
                              wr(10, 32), wr(11, 64), wr(12, 64), rd(13, 32), wr(14, 32),
                              wr(15, 32), wr(16, 32), wr(17, 64), wr(18, 32), wr(19, 32),
                              rd(20, 64), wr(21, 32), rd(22, 32), wr(23, 64), wr(24, 32),
                              wr(25, 64), wr(26, 64), wr(27, 64), wr(28, 64), wr(29, 64),
                              wr(30, 64), wr(31, 32), wr(32, 64), rd(33, 64), rd(34, 64),
                              rd(35, 32)})) {
  setValue(13, capabilities);
  setValue(20, register20);
}

// Register 22 is refreshed before the base class runs, since the base returns whatever value is
// stored by then.
InstructionAnswer ChannelBlockModel::execute(const Instruction& in) {
  if (!in.read) {
    switch (in.address) {
      case 7: {
        const uint64_t index = in.data & 0x3FFF;
        // The upper half of register 20 holds the last valid index, so 0x00000FFF there gives a
        // length of 4096.
        const uint64_t length = static_cast<uint32_t>((value(20) >> 32) + 1);
        if (index >= length) {
          reportViolation("channel: NCO table index " + std::to_string(index) +
                          " past the length " + std::to_string(length));
        }
        // One write carries both parts: the index in bits 0-13 and an 18-bit value in bits 14-31.
        // Data 0x14003 puts 5 into entry 3.
        table_[index] = static_cast<uint32_t>((in.data >> 14) & 0x3FFFF);
        break;
      }
      case 9:
        // Each of the five low bits has its own counter, so data 0x5 adds one to counters 0 and 2.
        for (unsigned n = 0; n < 5; ++n) triggers_[n] += (in.data >> n) & 1;
        break;
      case 21:
        // The calculation starts when the strobe falls, not when it rises. Whether it will hang is
        // decided here once, so that later polls of the same calculation agree.
        if (strobeFell(strobeRise_, in.data, "channel: calculation strobe")) {
          calcFell_ = nowNs();
          calculationHeld_ = modelFault(modelPoint::kCalculationNeverDone);
          ++calculations_;
        }
        break;
      case 24:
        if (strobeFell(stopRise_, in.data, "channel: stop pulse")) ++stopPulses_;
        break;
      default:
        break;
    }
  } else if (in.address == 22) {
    // Done needs a fallen strobe and a configured delay; with no delay set, register 22 stays 0
    // however long the driver polls.
    const bool done = calcFell_ && calculationDoneAfterNs && !calculationHeld_ &&
                      nowNs() >= *calcFell_ + *calculationDoneAfterNs;
    setValue(22, done ? 1 : 0);
  }
  return IpBlockSpace::execute(in);
}

FrequencyListBlockModel::FrequencyListBlockModel()
    : IpBlockSpace(registers({rd(0, 32), wr(2, 32), wr(3, 32), wr(4, 32), wr(5, 32), wr(6, 64),
                              wr(7, 64), wr(8, 64), rd(10, 32), wr(11, 64), wr(12, 64),
                              wr(13, 64), wr(14, 64), wr(15, 64)})) {}

// Register 5 commits an entry: it copies the last values written to the data registers into the
// chosen slot. The data and register 4 must therefore be written first, and a data register left
// alone carries its value into the next entry.
InstructionAnswer FrequencyListBlockModel::execute(const Instruction& in) {
  if (!in.read && in.address == 5) {
    const uint64_t last = lastWritten(4);
    // Register 4 is compared as the last index, not as a count: with 2 written there, entries 0, 1
    // and 2 are accepted.
    if (in.data > last || in.data >= slots_.size()) {
      reportViolation("frequency list: entry index " + std::to_string(in.data) +
                      " past the count register " + std::to_string(last));
    } else {
      slots_[in.data] = {lastWritten(6),  lastWritten(8),  lastWritten(11), lastWritten(12),
                         lastWritten(13), lastWritten(14), lastWritten(15)};
    }
  } else if (!in.read && in.address == 2) {
    // Start is handled before stop, so a write with both bits set counts as one of each and leaves
    // the list stopped.
    if (in.data & 1) {
      running_ = true;
      startedNs_ = nowNs();
      ++starts_;
      setValue(10, 0);
    }
    if (in.data & 2) {
      running_ = false;
      ++stops_;
    }
  } else if (in.read && in.address == 10 && running_ && doneAfterNs &&
             nowNs() >= startedNs_ + *doneAfterNs) {
    running_ = false;
    setValue(10, 1);
  }
  return IpBlockSpace::execute(in);
}

// These read-only values describe the block to the driver. The width in register 2 also sets the
// mask-word limit that execute() enforces.
WaveformBlockModel::WaveformBlockModel(uint16_t v, uint64_t wordWidthBits)
    : IpBlockSpace(registers({rd(0, 64), rd(1, 64), rd(2, 64), rd(3, 64), rd(4, 64), rd(5, 64),
                              wr(7, 64), rd(8, 64), wr(9, 64), wr(10, 64), wr(11, 64),
                              wr(12, 64), wr(13, 64), wr(14, 64), wr(15, 64), wr(16, 64),
                              rd(17, 64), wr(18, 64), wr(19, 64), wr(20, 64), wr(21, 64),
                              wr(22, 64), wr(23, 64), wr(24, 64), rd(25, 64), wr(26, 64),
                              rd(27, 64), wr(28, 64), wr(29, 64), wr(30, 64), wr(31, 64)})),
      version(v) {
  setValue(0, 4);
  setValue(1, 16);
  setValue(2, wordWidthBits);
  setValue(3, 0x100000000ull);
  setValue(4, 0x1000);
  setValue(5, 7);
  setValue(17, 3);
  setValue(27, 0);
}

uint64_t WaveformBlockModel::commands(uint64_t code) const {
  return static_cast<uint64_t>(std::count(commands_.begin(), commands_.end(), code));
}

InstructionAnswer WaveformBlockModel::execute(const Instruction& in) {
  const auto bad = [&](const std::string& what) {
    reportViolation("waveform block v" + std::to_string(version) + ": " + what);
  };
  if (in.read && in.address == 8) {
    // The end of a run takes effect only when the driver reads the status with bit 0 set; command
    // 2 clears that bit again.
    if (status_ & 1) running_ = false;
    setValue(8, status_);
  }
  if (!in.read) {
    // One mask bit covers one byte and a mask word has 64 of them, rounded up. A width of 512 bits
    // is 64 bytes and needs 1 word; 1024 bits need 2.
    const uint64_t words = (value(2) / 8 + 63) / 64;
    switch (in.address) {
      case 7:
        // Recorded before it is checked, so commands() counts unknown codes as well.
        commands_.push_back(in.data);
        switch (in.data) {
          case 1: running_ = downloading_ = false; break;
          case 2: running_ = true; status_ &= ~1ull; break;
          case 4: running_ = false; break;
          // Starting a download resets both mask counters, as do a write to register 9 and command
          // 32. Without one of these, the masks of a second segment would count against the first.
          case 8: downloading_ = true; maskWords15_ = maskWords16_ = 0; break;
          case 16: downloading_ = false; break;
          case 32:
            if (version < 8) bad("mask restart command below version 8");
            maskWords15_ = maskWords16_ = 0;
            break;
          default: bad("unknown command " + std::to_string(in.data));
        }
        break;
      case 9: maskWords15_ = maskWords16_ = 0; break;
      case 15:
        // The count rises before the test, so with a limit of 1 the second write is the one
        // reported.
        if (++maskWords15_ > words) bad("more first-word mask words than " + std::to_string(words));
        break;
      case 16:
        if (++maskWords16_ > words) bad("more last-word mask words than " + std::to_string(words));
        break;
      case 18: case 19: case 20: case 21: case 22: case 26:
        if (version < 3) bad("streaming setting " + std::to_string(in.address) + " below version 3");
        break;
      case 31:
        if (version < 6) bad("register 31 below version 6");
        break;
      case 30:
        if (in.data != 1 && in.data != 2) bad("mode select " + std::to_string(in.data));
        break;
      default:
        break;
    }
  }
  return IpBlockSpace::execute(in);
}

// Stores plain pointers, so a board has to be detached before its blocks are destroyed; the
// EngineFpga destructor does this.
void Backplane::attach(TdcBlockModel& tdc, BrevGeneratorModel& brev) {
  std::lock_guard<std::mutex> guard(lock_);
  boards_.push_back({&tdc, &brev});
}

void Backplane::detach(const TdcBlockModel& tdc) {
  std::lock_guard<std::mutex> guard(lock_);
  std::erase_if(boards_, [&](const Board& b) { return b.tdc == &tdc; });
}

size_t Backplane::boards() const {
  std::lock_guard<std::mutex> guard(lock_);
  return boards_.size();
}

// Each attached board, the sender included, measures its own phase against the sender's. The lock
// is held throughout, so no board can be detached in the middle of a pulse.
void Backplane::pulse(const BrevGeneratorModel& from) {
  std::lock_guard<std::mutex> guard(lock_);
  for (Board& b : boards_) b.tdc->measure(b.brev->phase, from.phase);
}

// True as well for an empty backplane or a single board, where there is nothing to disagree.
bool Backplane::aligned() const {
  std::lock_guard<std::mutex> guard(lock_);
  for (const Board& b : boards_) {
    if (b.brev->phase != boards_.front().brev->phase) return false;
  }
  return true;
}

BrevGeneratorModel::BrevGeneratorModel()
    : IpBlockSpace(registers({wr(0, 64), wr(1, 64), wr(2, 64), wr(3, 32), wr(4, 64), rd(5, 64)})) {}

InstructionAnswer BrevGeneratorModel::execute(const Instruction& in) {
  if (!in.read) {
    if ((in.address == 2 || (in.address == 1 && (in.data & 1))) && enabled()) {
      reportViolation(std::string("Brev generator: ") +
                      (in.address == 2 ? "configuration" : "reset") + " while enabled");
    }
    if (in.address == 4 && (in.data & 1)) {
      // Register 3 must be written before this strobe. Its 32 bits are taken as signed, so
      // 0xFFFFFFFF moves the phase by -1. The phase changes at once; only the done flag in
      // register 5 waits for the delay.
      phase += static_cast<int32_t>(lastWritten(3));
      adjusting_ = true;
      adjustHeld_ = modelFault(modelPoint::kBrevAdjustNeverDone);
      adjustStartNs_ = nowNs();
      ++adjustments_;
      setValue(5, 0);
    }
  } else if (in.address == 5 && adjusting_ && adjustDoneAfterNs && !adjustHeld_ &&
             nowNs() >= adjustStartNs_ + *adjustDoneAfterNs) {
    setValue(5, 1);
  }
  return IpBlockSpace::execute(in);
}

TdcBlockModel::TdcBlockModel()
    : IpBlockSpace(registers({wr(0, 64), wr(1, 64), rd(2, 64), rd(3, 64), rd(4, 64), rd(5, 64)})) {}

uint64_t TdcBlockModel::raw(int64_t phase) {
  // Unsigned 36-bit word: the phases sit around the middle of the range.
  return static_cast<uint64_t>(phase + (int64_t{1} << 34)) & ((uint64_t{1} << 36) - 1);
}

// Called through Backplane::pulse(). A pulse that arrives before the block is enabled is lost, and
// a new one replaces the earlier results and restarts the count of done reads.
void TdcBlockModel::measure(int64_t ownPhase, int64_t sourcePhase) {
  if (!enabled_) return;
  ready_ = true;
  measurementHeld_ = modelFault(modelPoint::kMeasurementNeverDone);
  doneReads_ = 0;
  setValue(3, raw(ownPhase));
  setValue(4, raw(sourcePhase));
  setValue(5, ++measurements_);
}

InstructionAnswer TdcBlockModel::execute(const Instruction& in) {
  if (!in.read) {
    // Enable and clear work on the falling edge: a write of 1 only arms them, and the following
    // write of another value carries them out.
    bool& raised = in.address == 1 ? enableRaised_ : clearRaised_;
    if (in.data == 1) {
      raised = true;
    } else if (raised) {
      raised = false;
      if (in.address == 1) enabled_ = true;
      if (in.address == 0) {
        ready_ = false;
        doneReads_ = 0;
      }
    }
    // Each write withdraws the done flag, so the driver has to poll register 2 again before it
    // reads results.
    setValue(2, 0);
  } else if (in.address == 2) {
    // The read counter comes last in the condition, so only polls made while a result is ready
    // count. With doneAfterReads at 2, the third such poll is the first to report done.
    const bool done = ready_ && !neverDone && !measurementHeld_ && ++doneReads_ > doneAfterReads;
    setValue(2, done ? (doneAsWide ? 0x100000001ull : 1) : 0);
  } else if (in.address >= 3 && in.address <= 5 && (value(2) & 0xFFFFFFFF) != 1) {
    reportViolation("time-to-digital: result " + std::to_string(in.address) + " read before done");
  }
  return IpBlockSpace::execute(in);
}

SyncPulseModel::SyncPulseModel(Backplane& backplane, BrevGeneratorModel& brev)
    : IpBlockSpace(registers({wr(0, 64)})), backplane_(backplane), brev_(brev) {}

InstructionAnswer SyncPulseModel::execute(const Instruction& in) {
  InstructionAnswer a = IpBlockSpace::execute(in);
  // There is no edge detection: each write with bit 0 set sends one pulse carrying the phase of
  // this board's own generator.
  if (!in.read && in.address == 0 && (in.data & 1)) {
    ++pulses_;
    backplane_.pulse(brev_);
  }
  return a;
}

TriggerSyncModel::TriggerSyncModel() : IpBlockSpace(registers({wr(0, 64)})) {}

InstructionAnswer TriggerSyncModel::execute(const Instruction& in) {
  if (!in.read && (in.data & ~7ull) != 0) {
    reportViolation("trigger sync: bits other than 0-2 written: " + std::to_string(in.data));
  }
  return IpBlockSpace::execute(in);
}

// Adds a directory entry and remembers its address for baseOf(), so it must come before mount()
// for the same block.
uint64_t EngineFpga::add(std::vector<DirectoryEntry>& entries, uint16_t uid, uint16_t version,
                         uint16_t oldest, uint8_t instance, uint8_t children,
                         std::optional<uint64_t> at) {
  // Addresses follow the entry count, starting one span in: the first block lies at kBlockSpan and
  // the second at twice that. A block with a fixed address still uses up a number, which leaves a
  // gap.
  const uint64_t base = at.value_or(kBlockSpan * (entries.size() + 1));
  entries.push_back({uid, version, oldest, instance, children, base});
  places_.push_back({uid, instance, base});
  return base;
}

void EngineFpga::mount(uint16_t uid, uint8_t instance, InstructionSpace& block) {
  space.mountBlock(kSubsystem, baseOf(uid, instance), kBlockSpan, block);
}

uint64_t EngineFpga::baseOf(uint16_t uid, uint8_t instance) const {
  for (const Place& p : places_) {
    if (p.uid == uid && p.instance == instance) return p.base;
  }
  return 0;
}

EngineFpga::~EngineFpga() {
  // A shared backplane can outlive this engine and would keep pointers to freed blocks. Detaching
  // a block that was never attached does nothing.
  for (const auto& tdc : tdcs_) plane_->detach(*tdc);
}

EngineFpga::EngineFpga(const EngineLayout& l, Backplane* backplane) : space(std::vector<DirectoryGroup>{}) {
  // Without a shared backplane the engine uses its own, so its sync pulses reach only its own
  // blocks.
  plane_ = backplane != nullptr ? backplane : &ownBackplane_;
  Backplane& plane = *plane_;
  const size_t n = l.channelCapabilities.size();
  const bool wfm = l.waveformVersion != 0;
  const unsigned syncBlocks = l.tdcs + l.syncPulseGens + l.brevGens + l.triggerSyncs;
  std::vector<DirectoryEntry> e;
  add(e, 1, 1, 0, 0, 0);
  // The child count has to match the entries added below: two per channel, one more per channel
  // with waveforms, and one each for routing and the sync group. Four channels with everything
  // give 8 + 4 + 1 + 1 = 14. Blocks inside the sync group count under entry 2200's child 700
  // instead.
  add(e, 2200, 1, 0, 0,
      static_cast<uint8_t>(2 * n + (wfm ? n : 0) + (l.routingBlock ? 1 : 0) + (l.syncGroup ? 1 : 0)));
  for (size_t i = 0; i < n; ++i) {
    // A layout may name instances for only some channels; the rest use their index. The frequency
    // list below uses the index in each case.
    const uint8_t inst = i < l.channelInstances.size() ? l.channelInstances[i] : static_cast<uint8_t>(i);
    add(e, 2201, 1, l.accessorOldest, inst, 0);
    add(e, 2203, 1, l.accessorOldest, static_cast<uint8_t>(i), 0);
    channels_.push_back(std::make_unique<ChannelBlockModel>(l.channelCapabilities[i]));
    lists_.push_back(std::make_unique<FrequencyListBlockModel>());
    mount(2201, inst, *channels_.back());
    mount(2203, static_cast<uint8_t>(i), *lists_.back());
  }
  for (size_t i = 0; wfm && i < n; ++i) {
    add(e, 101, l.waveformVersion, l.waveformOldest, static_cast<uint8_t>(i), 0);
    waveforms_.push_back(std::make_unique<WaveformBlockModel>(l.waveformVersion));
    mount(101, static_cast<uint8_t>(i), *waveforms_.back());
  }
  if (l.routingBlock) {
    // Block version 4, oldest compatible 3: one the routing host drives.
    add(e, 103, 4, 3, 0, 0, kRoutingBase);
    routing_ = std::make_unique<RoutingMatrixModel>(kSubsystem, 0);
    space.mountBlock(kSubsystem, kRoutingBase, kRoutingSpan, *routing_);
  }
  if (l.syncGroup) {
    add(e, 700, 1, 0, 0, static_cast<uint8_t>(syncBlocks));
    // Objects are made for the largest of the three counts because each pulse block needs a
    // generator, even one that is not mounted. With 2 time-to-digital blocks and 1 generator, two
    // sets exist but only the first is attached to the backplane.
    const unsigned pairs = std::max({l.tdcs, l.syncPulseGens, l.brevGens});
    for (unsigned i = 0; i < pairs; ++i) {
      brevs_.push_back(std::make_unique<BrevGeneratorModel>());
      tdcs_.push_back(std::make_unique<TdcBlockModel>());
      pulses_.push_back(std::make_unique<SyncPulseModel>(plane, *brevs_.back()));
      if (i < l.tdcs && i < l.brevGens) plane.attach(*tdcs_.back(), *brevs_.back());
    }
    for (unsigned i = 0; i < l.tdcs; ++i) {
      add(e, 108, 1, 0, static_cast<uint8_t>(i), 0);
      mount(108, static_cast<uint8_t>(i), *tdcs_[i]);
    }
    for (unsigned i = 0; i < l.syncPulseGens; ++i) {
      add(e, 702, 1, l.accessorOldest, static_cast<uint8_t>(i), 0);
      mount(702, static_cast<uint8_t>(i), *pulses_[i]);
    }
    for (unsigned i = 0; i < l.brevGens; ++i) {
      add(e, 701, 1, l.accessorOldest, static_cast<uint8_t>(i), 0);
      mount(701, static_cast<uint8_t>(i), *brevs_[i]);
    }
    for (unsigned i = 0; i < l.triggerSyncs; ++i) {
      add(e, 704, 1, l.accessorOldest, static_cast<uint8_t>(i), 0);
      triggerSyncs_.push_back(std::make_unique<TriggerSyncModel>());
      mount(704, static_cast<uint8_t>(i), *triggerSyncs_.back());
    }
  }
  // Published last, once the entry list is complete.
  space.groups = {{kSubsystem, e, {}}};
}

}  // namespace host
