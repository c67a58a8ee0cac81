// The engines' view of discovery: the lists picked out of the tree, their
// accessors, and the directory variants an image may carry.
#include <gtest/gtest.h>

#include <vector>

#include "engineRig.h"
#include "source/hxfpga/InstructionFramework.h"

namespace {

using host::EngineLayout;
using nVQKORAS100::tStatus;
using vqtest::EngineRig;
using vqzorvikkbd::InstructionFramework;

// Status codes are negative, so the hexadecimal form goes through int32_t to get its sign:
// 0xbffa9177 becomes -1074097801. Widened directly it would be positive and match no status.
constexpr int64_t code(uint32_t c) { return static_cast<int32_t>(c); }

using FrameworkTest = vqtest::EngineTest;

// Rows fill this by position, so the field order must stay the same here, in countsOf() and in the
// tables. The defaulted comparison checks all seven counts at once.
struct Counts {
  uint64_t channels, lists, wfms, tdcs, pulses, brevs, triggerSyncs;
  bool operator==(const Counts&) const = default;
};

// Without a subsystem map the result is all zeros, so a case can still be compared.
Counts countsOf(InstructionFramework& f) {
  vqzorvikkbd::ZorvikSubsystemMap* m = f.getSubsystemMap();
  if (m == nullptr) return {};
  return {m->getChannelCount(), m->getFrequencyListCount(), m->getWfmCount(), m->getTdcCount(),
          m->getSyncPulseGenCount(), m->getBrevGenCount(), m->getTriggerSyncCount()};
}

TEST_F(FrameworkTest, DirectoryVariants) {
  // The lists and the accessors are counted separately because a failed initialize() can leave
  // lists filled while no accessor exists.
  struct Case {
    const char* name;
    EngineLayout layout;
    int64_t code;
    Counts lists;
    uint64_t channelAccessors, triggerSyncAccessors;
  };
  EngineLayout gap;
  gap.channelInstances = {0, 2};
  EngineLayout swapped;
  swapped.channelInstances = {1, 0};
  EngineLayout noSync;
  noSync.syncGroup = false;
  EngineLayout unequal;
  // Two of these against one sync pulse generator and one brev generator; the framework accepts
  // this, and the lists simply differ in length.
  unequal.tdcs = 2;
  EngineLayout oldest1;
  oldest1.accessorOldest = 1;
  EngineLayout noWfm;
  noWfm.waveformVersion = 0;
  const Case cases[] = {
      {"two channels", EngineLayout::twoChannels(), 0, {2, 2, 2, 1, 1, 1, 1}, 2, 1},
      {"one channel", EngineLayout::oneChannel(), 0, {1, 1, 1, 1, 1, 1, 1}, 1, 1},
      // The channel list is filled, then the mismatch stops the others.
      {"instances 0 and 2", gap, code(0xbffa9177u), {2, 0, 0, 0, 0, 0, 0}, 0, 0},
      {"instances out of order", swapped, code(0xbffa9177u), {2, 0, 0, 0, 0, 0, 0}, 0, 0},
      {"no synchronisation group", noSync, 0, {2, 2, 2, 0, 0, 0, 0}, 2, 0},
      {"unequal synchronisation lists", unequal, 0, {2, 2, 2, 2, 1, 1, 1}, 2, 1},
      // Building stops at the first channel: no accessor at all.
      {"oldest version 1", oldest1, code(0xbffa8187u), {2, 2, 2, 1, 1, 1, 1}, 0, 0},
      {"no waveform blocks", noWfm, 0, {2, 2, 0, 1, 1, 1, 1}, 2, 1},
  };
  for (const Case& c : cases) {
    EngineRig r(c.layout);
    // Built straight on the port, without bringUp(), so the framework's own code is seen before
    // the host can replace it.
    InstructionFramework f(r.port.get());
    tStatus s;
    f.initialize(s);
    EXPECT_EQ(s.getCode(), c.code) << c.name;
    EXPECT_EQ(countsOf(f), c.lists) << c.name;
    EXPECT_EQ(f.getChannelAccessorCount(), c.channelAccessors) << c.name;
    EXPECT_EQ(f.getTriggerSyncAccessorCount(), c.triggerSyncAccessors) << c.name;
    EXPECT_FALSE(f.hasPxiTriggerRoutingHost());
    // A status of its own, so that a code left by initialize() cannot hide the -52003 expected
    // here.
    tStatus routing;
    EXPECT_EQ(f.getPxiTriggerRoutingHost(routing), nullptr);
    EXPECT_EQ(routing.getCode(), -52003);
  }
}

TEST_F(FrameworkTest, AccessorIndexPastTheCount) {
  EngineRig r;
  InstructionFramework f(r.port.get());
  tStatus s;
  f.initialize(s);
  ASSERT_EQ(s.getCode(), 0);
  // The default layout has two channels, so 1 is the last valid index and 2 the first one refused.
  EXPECT_NE(f.getChannelAccessor(1, s), nullptr);
  EXPECT_EQ(f.getChannelAccessor(2, s), nullptr);
  EXPECT_EQ(s.getCode(), -52006);
  tStatus w;
  EXPECT_EQ(f.getWfmSubsystem(2, w), nullptr);
  EXPECT_EQ(w.getCode(), -52006);
}

// The same kinds of layout seen through the host, whose codes differ from the framework's:
// instances 0 and 2 fail there with 0xbffa9177, but bringUp() returns 0 and leaves no engines.
TEST_F(FrameworkTest, HostOnVariants) {
  struct Case {
    const char* name;
    EngineLayout layout;
    int64_t code;
    uint64_t channels, brevs, triggerSyncs;
  };
  EngineLayout gap;
  gap.channelInstances = {0, 2};
  EngineLayout unequal;
  unequal.syncPulseGens = 2;
  EngineLayout noSync;
  noSync.syncGroup = false;
  const Case cases[] = {
      // A failed discovery is not the caller's error: no engines.
      {"instances 0 and 2", gap, 0, 0, 0, 0},
      // A synchronisation count mismatch reaches the caller; trigger sync
      // is then not built.
      {"unequal synchronisation lists", unequal, -52003, 2, 0, 0},
      {"no synchronisation group", noSync, 0, 2, 0, 0},
  };
  for (const Case& c : cases) {
    EngineRig r(c.layout);
    EXPECT_EQ(r.bringUp(), c.code) << c.name;
    EXPECT_EQ(r.engines->getNumChannelEngines(), c.channels) << c.name;
    EXPECT_EQ(r.engines->getNumBrevSyncEngines(), c.brevs) << c.name;
    EXPECT_EQ(r.engines->getNumTriggerSyncEngines(), c.triggerSyncs) << c.name;
    tStatus s;
    // No case here has a brev synchroniser, so index 0 is already past the end. The host answers
    // with 0xbffa40bc, where the framework's accessors use -52006.
    EXPECT_EQ(r.engines->getBrevSync(0, s), nullptr);
    EXPECT_EQ(s.getCode(), code(0xbffa40bcu));
  }
}

}  // namespace
