// The accessor failing at the k-th call of every walk and register
// operation (SPI transfer, instruction): the walk goes on, the first error
// stays, the failed register stays dirty with its strobes set and nothing
// else changes. An error already in the status means no access at all.
#include <gtest/gtest.h>

#include "boardMapSupport.h"
#include "driverDoubles/instructionDoubles.h"
#include "driverDoubles/ipBlockTarget.h"
#include "host/spiChip.h"
#include "objects/codegen/pixgen/BasicBrevGenRegMap.h"
#include "source/registers/ad5664/AD5664MemoryAccessor.h"
#include "source/registers/ad5686/AD5686MemoryAccessor.h"
#include "spiBusStandIn.h"
#include "vqifw/InstructionRegisterAccessor.h"
#include "zorvikRegMaps/Ad5664RegMap.h"
#include "zorvikRegMaps/Ad5686RegMap.h"
#include "zorvikRegMaps/VQWAVOY13Channel.h"
#include "zorvikRegMaps/VQWAVOY13FrequencyList.h"
#include "zorvikRegMaps/ZorvikAfeCpldRegMap.h"
#include "zorvikRegMaps/ZorvikRegMap.h"

namespace {

using namespace boardmaps;
using vqtest::IpBlockTarget;

// The shadow is held in 64 bits for either register width, so one comparison serves all maps.
struct RegState {
  uint64_t shadow;
  uint8_t dirty;
  bool operator==(const RegState&) const = default;
};

// Finds the i-th register through the byte offset in the map's table. The width in the same table
// entry must decide the cast, because 32-bit and 64-bit registers are different types.
template <class tMap>
RegState stateOf(tMap& map, uint32_t i) {
  char* at = reinterpret_cast<char*>(&map) + tMap::kTable.registers[i].memberOffset;
  if (tMap::kTable.registers[i].width == 64) {
    auto* r = reinterpret_cast<pix::tRegister64<tMap>*>(at);
    return {r->shadow, r->dirty};
  }
  auto* r = reinterpret_cast<pix::tRegister<tMap>*>(at);
  return {r->shadow, r->dirty};
}

// The vector follows table order; the walk checks index it with register indices, not offsets.
template <class tMap>
std::vector<RegState> states(tMap& map) {
  std::vector<RegState> out;
  for (uint32_t i = 0; i < tMap::kTable.registerCount; ++i) out.push_back(stateOf(map, i));
  return out;
}

// Builds the id of the whole register. A read-only register needs the read-side prefix, so offset
// 5 becomes 0xC0000005 if it is read-only and 0x80000005 otherwise.
template <class tMap>
uint32_t wholeId(uint32_t i) {
  const pix::tRegisterInfo& r = tMap::kTable.registers[i];
  return (r.access == pix::kAccessReadOnly ? 0xC0000000u : 0x80000000u) | r.offset;
}

// Every register dirty with every bit set (strobes included).
template <class tMap>
void loadAllOnes(tMap& map) {
  // The shadows are written directly, without the map's setters, so read-only registers get the
  // pattern too and nothing reaches the hardware.
  for (uint32_t i = 0; i < tMap::kTable.registerCount; ++i) {
    char* at = reinterpret_cast<char*>(&map) + tMap::kTable.registers[i].memberOffset;
    if (tMap::kTable.registers[i].width == 64) {
      reinterpret_cast<pix::tRegister64<tMap>*>(at)->shadow = ~0ull;
    } else {
      reinterpret_cast<pix::tRegister<tMap>*>(at)->shadow = ~0u;
    }
  }
  map.markDirtyRegMap();
}

// A walk over `sides` registers with the k-th access failing, for every k:
// the others end as after a walk without failure, the failed one as before.
template <class tMap>
void walkFailingAt(const std::function<void(tMap&, tStatus&)>& walk, bool writeWalk,
                   const std::function<void(uint64_t)>& failAt,
                   const std::function<std::vector<uint32_t>()>& attempted,
                   const std::function<tMap*()>& fresh, int64_t code) {
  // Reference: the same walk without a failure.
  tMap* ref = fresh();
  loadAllOnes(*ref);
  // The two snapshots around the clean walk are the only states allowed later: a register that
  // fails must match "before", and each other one "after".
  const std::vector<RegState> before = states(*ref);
  tStatus clean;
  walk(*ref, clean);
  const std::vector<RegState> after = states(*ref);
  // Must be read before the next fresh(), which clears the log.
  const std::vector<uint32_t> order = attempted();   // register indices, in order
  ASSERT_FALSE(order.empty());
  for (uint64_t k = 1; k <= order.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "failing access " << k);
    tMap* map = fresh();
    loadAllOnes(*map);
    // Loading the shadows makes no access, so the k-th access counted from here is the k-th of the
    // walk.
    failAt(k);
    tStatus s;
    walk(*map, s);
    EXPECT_EQ(s.getCode(), code);
    // The failed access is in the log as well, so the order must match the clean walk exactly.
    EXPECT_EQ(attempted(), order) << "the walk goes on after the failure";
    const std::vector<RegState> now = states(*map);
    for (uint32_t i = 0; i < now.size(); ++i) {
      // k counts from 1. With k = 2 the register at order[1] must still be dirty with its strobes
      // set.
      const bool failed = i == order[k - 1];
      EXPECT_EQ(now[i], failed ? before[i] : after[i])
          << "register " << i << (failed ? " (failed)" : "");
    }
  }
  (void)writeWalk;
}

// Instruction maps.
template <class tMap>
struct IpFaultRig {
  // The accessor refers to the target and the context, and the map to the accessor, so they are
  // declared in this order and the map is destroyed first.
  IpBlockTarget target;
  vqtest::FixedContext context{3, 0};
  vqifw::InstructionRegisterAccessor accessor{&target, &context, true};
  std::unique_ptr<tMap> map;
  IpFaultRig() : target(allRegisters()) {}
  // Builds the target's registers from the map's own table, with the same widths and the same
  // readable and writable sides.
  static std::vector<vqtest::IpRegister> allRegisters() {
    std::vector<vqtest::IpRegister> out;
    for (uint32_t i = 0; i < tMap::kTable.registerCount; ++i) {
      const pix::tRegisterInfo& r = tMap::kTable.registers[i];
      out.push_back({r.offset, r.width, pix::hasReadSide(r.access), pix::hasWriteSide(r.access)});
    }
    return out;
  }
  // Replaces the map and clears the log, but keeps the values stored in the target. A pointer from
  // an earlier call is no longer valid.
  tMap* fresh() {
    target.clearLog();
    map = std::make_unique<tMap>(&accessor, 0, 0, 0xFFFFFFFF);
    return map.get();
  }
  // Translates the logged instructions into table indices. Comparing the side as well as the
  // offset keeps a read-side and a write-side register at one address apart, and each instruction
  // yields one index at most.
  std::vector<uint32_t> attempted() {
    std::vector<uint32_t> out;
    for (const vqtest::IpInstruction& i : target.log()) {
      for (uint32_t r = 0; r < tMap::kTable.registerCount; ++r) {
        const pix::tRegisterInfo& info = tMap::kTable.registers[r];
        const bool side = i.isWrite ? pix::hasWriteSide(info.access) : pix::hasReadSide(info.access);
        if (info.offset == i.address && side) {
          out.push_back(r);
          break;
        }
      }
    }
    return out;
  }

  void walks() {
    for (bool writes : {true, false}) {
      SCOPED_TRACE(writes ? "flushRegMap" : "refreshRegMap");
      for (uint32_t i = 0; i < tMap::kTable.registerCount; ++i) {
        // Each register gets a value of its own that differs from the all-ones shadow, so a
        // refresh that worked can be told from one that failed and from one that took another
        // register's value.
        target.setValue(tMap::kTable.registers[i].offset, 0x0123456789ABCDEFull + i);
      }
      walkFailingAt<tMap>(
          [writes](tMap& m, tStatus& s) {
            if (writes) {
              m.flushRegMap(false, s);
            } else {
              m.refreshRegMap(s);
            }
          },
          writes, [this](uint64_t k) { target.failInstruction(k); },
          [this] { return attempted(); }, [this] { return fresh(); },
          writes ? IpBlockTarget::kWriteFailure : IpBlockTarget::kReadFailure);
    }
  }

  // Each by-id operation that reaches the block, failing at its one
  // instruction: the shadow and dirty flag stay as they were.
  void operations() {
    for (uint32_t i = 0; i < tMap::kTable.registerCount; ++i) {
      const pix::tRegisterInfo& info = tMap::kTable.registers[i];
      SCOPED_TRACE(testing::Message() << "register 0x" << std::hex << info.offset);
      // For a register with both sides this is the write-side id, and the reads below use it too.
      const uint32_t id = wholeId<tMap>(i);
      struct Op {
        const char* name;
        bool applies;
        std::function<void(tMap&, tStatus&)> run;
      };
      // The write sends all ones, which the shadow already holds. A failed write therefore has
      // nothing to change, and the state can be compared with the one before, as for the other
      // operations.
      const Op ops[] = {
          {"write", pix::hasWriteSide(info.access),
           [id](tMap& m, tStatus& s) { m.write(id, ~0ull, true, s, 0); }},
          {"flush", pix::hasWriteSide(info.access),
           [id](tMap& m, tStatus& s) { m.flush(id, true, s, 0); }},
          {"read", pix::hasReadSide(info.access),
           [id, &info](tMap& m, tStatus& s) {
             uint64_t v = 0;
             m.read(id, v, s, 0);
             // The unchanged shadow comes back with the error.
             EXPECT_EQ(v, info.width == 64 ? ~0ull : 0xFFFFFFFFull);
           }},
          {"refresh", pix::hasReadSide(info.access),
           [id](tMap& m, tStatus& s) { m.refresh(id, s, 0); }},
      };
      for (const Op& op : ops) {
        // Operations on a side the register does not have are refused without an instruction, so
        // the armed failure would never be met.
        if (!op.applies) continue;
        SCOPED_TRACE(op.name);
        tMap* m = fresh();
        loadAllOnes(*m);
        const std::vector<RegState> before = states(*m);
        target.failInstruction(1);
        tStatus s;
        op.run(*m, s);
        EXPECT_TRUE(s.getCode() == IpBlockTarget::kWriteFailure ||
                    s.getCode() == IpBlockTarget::kReadFailure)
            << s.getCode();
        EXPECT_EQ(states(*m), before);
        // The failed instruction is not tried again.
        EXPECT_EQ(target.log().size(), 1u);
      }
    }
  }
};

TEST(BoardMapFaults, InstructionWalksAndOperations) {
  {
    SCOPED_TRACE("channel");
    IpFaultRig<zorvikRegMaps::tVQWAVOY13Channel> rig;
    rig.walks();
    rig.operations();
  }
  {
    SCOPED_TRACE("frequency list");
    IpFaultRig<zorvikRegMaps::tVQWAVOY13FrequencyList> rig;
    rig.walks();
    rig.operations();
  }
  {
    SCOPED_TRACE("Brev");
    IpFaultRig<basicbrevgenregmap::tBasicBrevGenRegMap> rig;
    rig.walks();
    rig.operations();
  }
}

// The nested operations of the instruction maps, failing at their one
// instruction: strobes stay set, the register stays dirty, read<Field>
// returns the shadow.
TEST(BoardMapFaults, NestedOperationsKeepTheShadow) {
  IpFaultRig<basicbrevgenregmap::tBasicBrevGenRegMap> rig;
  auto* m = rig.fresh();
  tStatus s;
  rig.target.failInstruction(1);
  // The write puts the strobe into the shadow before it sends. Since the instruction fails, the
  // strobe is not cleared and the register stays dirty, so a later flush can still deliver it.
  m->coarseBrevAdjustStart.writeCoarseBrevAdjustStart(true, s, false);
  EXPECT_EQ(s.getCode(), IpBlockTarget::kWriteFailure);
  EXPECT_EQ(m->coarseBrevAdjustStart.shadow, 1u);
  EXPECT_EQ(m->coarseBrevAdjustStart.dirty, 1);
  m->coarseBrevAdjustDone.shadow = 1;
  m->coarseBrevAdjustDone.dirty = 0;
  // The block now holds 0 and the shadow 1, so the true returned below is the shadow's value and
  // not the block's.
  rig.target.setValue(5, 0);
  rig.target.failInstruction(1);
  // A new status is needed: with the write's error still in it, the read would not send an
  // instruction at all.
  tStatus r;
  EXPECT_TRUE(m->coarseBrevAdjustDone.readCoarseBrevAdjustDone(r));
  EXPECT_EQ(r.getCode(), IpBlockTarget::kReadFailure);
  EXPECT_EQ(m->coarseBrevAdjustDone.dirty, 0);

  IpFaultRig<zorvikRegMaps::tVQWAVOY13Channel> channel;
  auto* c = channel.fresh();
  // The same check on the channel map: the failed read returns the shadow and leaves it unchanged.
  c->calculationDoneReg.shadow = 1;
  channel.target.failInstruction(1);
  tStatus t;
  EXPECT_TRUE(c->calculationDoneReg.readCalculationDone(t));
  EXPECT_EQ(t.getCode(), IpBlockTarget::kReadFailure);
  EXPECT_EQ(c->calculationDoneReg.shadow, 1u);
}

// SPI: the adjustment-DAC walk with the k-th transfer failing.
template <class tMap, class tAccessor>
struct SpiFaultRig {
  // No chip is attached; the bus records the transfers and fails the chosen one by itself.
  host::SimulatedSpiBus bus;
  vqtest::SpiBusStandIn spi{bus};
  tAccessor accessor{&spi, 2};
  std::unique_ptr<tMap> map;
  tMap* fresh() {
    bus.clearTransfers();
    // A failure armed for an earlier round must not hit this one.
    bus.clearFailures();
    map = std::make_unique<tMap>(&accessor, 0, 0, 0xFFFFFFFF);
    return map.get();
  }
  // Slot i sends one word when its shadow is all ones (every slot but 0xB).
  std::vector<uint32_t> attempted() {
    std::vector<uint32_t> out;
    const std::vector<host::SpiTransfer> t = bus.transfers();
    // The transfer number is the table index, because the one silent register, 0xB, comes last in
    // the table.
    for (size_t n = 0; n < t.size(); ++n) out.push_back(static_cast<uint32_t>(n));
    return out;
  }
};

TEST(BoardMapFaults, AdjustmentDacWalk) {
  for (int form = 0; form < 2; ++form) {
    SCOPED_TRACE(form == 0 ? "AD5664" : "AD5686");
    // A generic lambda, because the two rigs differ in both their map and their accessor type.
    auto run = [](auto& rig) {
      using tMap = typename std::remove_reference_t<decltype(*rig.map)>;
      // Reference walk: ten words; register 0xB fails with -52003 last.
      tMap* ref = rig.fresh();
      // All ones matter here: a reset slot sends a word only when its bit 0 is set.
      loadAllOnes(*ref);
      const std::vector<RegState> before = states(*ref);
      tStatus clean;
      ref->flushRegMap(false, clean);
      EXPECT_EQ(clean.getCode(), kInvalidForDevice);
      const std::vector<RegState> after = states(*ref);
      const size_t words = rig.bus.transferCount();
      // Eleven registers less 0xB. The count must hold, because the loop below takes transfer k
      // for register index k - 1.
      ASSERT_EQ(words, 10u);
      for (uint64_t k = 1; k <= words; ++k) {
        SCOPED_TRACE(testing::Message() << "failing transfer " << k);
        tMap* m = rig.fresh();
        loadAllOnes(*m);
        rig.bus.failTransfer(k);
        tStatus s;
        m->flushRegMap(false, s);
        // The walk still meets the -52003 of register 0xB at its end, but that must not replace
        // the earlier transfer error.
        EXPECT_EQ(s.getCode(), vqzorvikkbd::nVQKORA000::kStatusHardwareNotReady)
            << "the first error stays";
        EXPECT_EQ(rig.bus.transferCount(), words) << "the walk goes on";
        // Register index k-1 (0x0, 0x2..0xA) failed.
        const std::vector<RegState> now = states(*m);
        for (uint32_t i = 0; i < now.size(); ++i) {
          const bool failed = i == k - 1;
          // The condition covers both parts of the "or": the failed register and the last one,
          // 0xB, which fails in every walk, keep their old state. With k = 1 those are indices 0
          // and 10.
          EXPECT_EQ(now[i], failed || i == now.size() - 1 ? before[i] : after[i]) << i;
        }
      }
    };
    if (form == 0) {
      SpiFaultRig<zorvikRegMaps::tAd5664RegMap, vqzorvikkbd::AD5664MemoryAccessor> rig;
      run(rig);
    } else {
      SpiFaultRig<zorvikRegMaps::tAd5686RegMap, vqzorvikkbd::AD5686MemoryAccessor> rig;
      run(rig);
    }
  }
}

// With an error in the status no operation touches the hardware or a shadow.
template <class tMap>
void untouchedAfterAnError(tMap& map, const std::function<size_t()>& accesses) {
  loadAllOnes(map);
  const std::vector<RegState> before = states(map);
  // Drops what was counted before, so the final check covers only the operations in the loop.
  accesses();
  for (uint32_t i = 0; i < tMap::kTable.registerCount; ++i) {
    const uint32_t id = wholeId<tMap>(i);
    tStatus s;
    // A code that differs from the ones expected of the maps elsewhere in these tests, so an
    // operation that replaced it would be noticed.
    s.code = -52099;
    uint64_t v = 5;
    uint32_t count = 8;
    pix::FieldType types[8];
    uint64_t masks[8];
    map.get(id, v, s, 0);
    // The set and the write use 0 against shadows of all ones, so a change that slips through
    // shows in the final comparison.
    map.set(id, 0, s, 0);
    map.read(id, v, s, 0);
    map.write(id, 0, true, s, 0);
    map.flush(id, true, s, 0);
    map.refresh(id, s, 0);
    map.getRegisterFormat(id, count, types, masks, s);
    map.flushRegMap(true, s);
    map.refreshRegMap(s);
    // Outs keep their values too. This differs from a read refused for its id, which sets the
    // value to 0.
    EXPECT_EQ(v, 5u);
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(s.getCode(), -52099);
  }
  // Checked once after the loop, so it sums up the operations on all registers.
  EXPECT_EQ(accesses(), 0u);
  EXPECT_EQ(states(map), before);
}

TEST(BoardMapFaults, AnErrorInTheStatusMeansNoAccess) {
  {
    WindowRig rig;
    zorvikRegMaps::tZorvikAfeCpldRegMap cpld{&rig.cpld, 0, 0, 0xFFFFFFFF};
    zorvikRegMaps::tZorvikRegMap main{&rig.main, 0, 0, 0xFFFFFFFF};
    // The window maps reach memory directly, so their accesses are taken from the BAR0 trace.
    untouchedAfterAnError(cpld, [] { return bar0Accesses().size(); });
    untouchedAfterAnError(main, [] { return bar0Accesses().size(); });
  }
  {
    SpiFaultRig<zorvikRegMaps::tAd5686RegMap, vqzorvikkbd::AD5686MemoryAccessor> rig;
    untouchedAfterAnError(*rig.fresh(), [&rig] {
      const size_t n = rig.bus.transferCount();
      rig.bus.clearTransfers();
      return n;
    });
  }
  {
    IpFaultRig<zorvikRegMaps::tVQWAVOY13Channel> rig;
    // The rig owns the map, so the reference stays valid as long as fresh() is not called again.
    untouchedAfterAnError(*rig.fresh(), [&rig] {
      const size_t n = rig.target.log().size();
      rig.target.clearLog();
      return n;
    });
  }
}

}  // namespace
