// Front-end commits per field: whether the channel is muted (its converter
// path switched off and its offset DAC parked at mid-scale around the
// register write), the settle time asked, the register bits written; and
// what failures leave.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "clockRig.h"
#include "clockTables.h"
#include "host/debugger.h"

namespace clocktest {
namespace {

using vqzorvikkbdtypes::AfeChanSettings;

// Settings equal to what a channel holds once initialize has run. Each test changes a field of
// this copy, so the commit that follows sees a difference in that field alone. The "padding only"
// case depends on it: with one wrong value here that commit would find something to write.
AfeChanSettings afterInit() {
  AfeChanSettings a = {};
  a.bit29 = 1;
  a.offsetDacCode = 0x8000;
  return a;
}

// The fixture initialises both front-end channels and then drops the transfers and trace events so
// far, so the counts and writes a test checks come from its own calls.
class FrontEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    tStatus s;
    d_.afe.initialize(s);
    ASSERT_EQ(s.getCode(), 0);
    hw_.bus.clearTransfers();
    host::startTrace();
    host::takeTrace();
  }
  // Takes the trace, which also empties it, so a second call in the same test sees only writes
  // made since the first. Channel 0's register is at offset 0x30 and channel 1's at 0x34.
  std::vector<uint32_t> controlWrites(uint64_t offset) {
    std::vector<uint32_t> out;
    for (const host::TraceEvent& e : host::takeTrace()) {
      if (e.kind == host::TraceEvent::Kind::kWrite &&
          e.address == host::kCpldWindowOffset + offset) {
        out.push_back(static_cast<uint32_t>(e.value));
      }
    }
    return out;
  }
  // When the timer's deadline lies, from `start`.
  uint64_t deadlineFrom(uint64_t start, vqzorvikkbd::SettlingTimer& timer) {
    // The wait moves the simulated clock, so anything measured relative to the commit, such as its
    // own duration, has to be taken before this call. If the deadline has already passed, the
    // result is simply the time elapsed.
    timer.waitUntilSettled();
    return host::nowNs() - start;
  }

  host::SimulatedTime time_;
  ClockHardware hw_;
  // Declared after hw_ because it is built on it, and so is also destroyed first.
  ClockDriver d_{hw_};
};

// The register value is bit29 of the initial settings, 0x20000000, plus the changed field at its
// position: bits16to19 = 5 gives 0x20050000. Values are cut to the field's width. A bit29 of 2
// therefore writes 0, and a bits16to19 of 0x10 leaves the register as it was and writes nothing,
// yet still mutes and asks for 60 ms because the setting itself differs.
TEST_F(FrontEnd, EachFieldMutesAndSettlesByItsOwnRule) {
  struct Case {
    const char* what;
    std::function<void(AfeChanSettings&)> change;
    bool mute;
    uint32_t settleMs;     // 0: nothing asked
    int64_t control;       // register written; -1: not written
  } cases[] = {
      {"offset 0 to 0", [](AfeChanSettings& a) { a.bit29 = 0; }, false, 1, 0x00000000},
      {"offset 0 to 2", [](AfeChanSettings& a) { a.bit29 = 2; }, false, 1, 0x00000000},
      {"offset 4", [](AfeChanSettings& a) { a.bits16to19 = 5; }, true, 60, 0x20050000},
      {"offset 4 at 0x10", [](AfeChanSettings& a) { a.bits16to19 = 0x10; }, true, 60, -1},
      {"offset 8", [](AfeChanSettings& a) { a.bits12to15 = 3; }, true, 60, 0x20003000},
      {"offset 12", [](AfeChanSettings& a) { a.bits8to11 = 7; }, true, 1, 0x20000700},
      {"offset 16", [](AfeChanSettings& a) { a.bits4to7 = 2; }, true, 1, 0x20000020},
      {"offset 17", [](AfeChanSettings& a) { a.bits0to3 = 9; }, true, 1, 0x20000009},
      {"offset 20", [](AfeChanSettings& a) { a.bit28 = 1; }, false, 60, 0x30000000},
      {"offset DAC code", [](AfeChanSettings& a) { a.offsetDacCode = 0x1234; }, false, 10, -1},
      {"padding only", [](AfeChanSettings& a) { a.padding18[0] = 7; a.padding21 = 1; }, false, 0,
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh rig for each case, since a commit changes the state the next one would be compared
    // with. The fixture's own hw_ and d_ are not used here.
    ClockHardware hw;
    ClockDriver d(hw);
    tStatus s;
    d.afe.initialize(s);
    ASSERT_EQ(s.getCode(), 0);
    hw.bus.clearTransfers();
    host::startTrace();
    host::takeTrace();
    AfeChanSettings a = afterInit();
    c.change(a);
    d.afe.deploy(0, a, s);
    vqzorvikkbd::SettlingTimer timer;
    const uint64_t start = host::nowNs();
    d.afe.commit(false, timer, s);
    EXPECT_EQ(s.getCode(), 0);
    const uint64_t commitNs = host::nowNs() - start;

    // Muting: path D off (3) and on (0) again around the register, DAC C
    // parked. config34 from reset (A 0, B 1, C 2, D 3) with both channels'
    // paths enabled: A 1, D 0.
    const Writes paths = hw.writesTo(0);
    if (c.mute) {
      // The low byte holds four two-bit fields, A at the top and D at the bottom. 0x58 is A 1, B
      // 1, C 2, D 0, and 0x5B differs only in D being 3.
      EXPECT_EQ(paths, (Writes{{34, 0x1B5B}, {34, 0x1B58}}));
      EXPECT_GE(commitNs, 10 * kMs);
    } else {
      EXPECT_TRUE(paths.empty());
      EXPECT_LT(commitNs, 1 * kMs);
    }
    const uint32_t code = a.offsetDacCode;
    Writes dacWrites;
    // The offset code is written last whenever a field changed, for which a nonzero settleMs
    // stands here. A muting case has the mid-scale word before it, so "offset 12" sends 0x8000
    // twice, "offset DAC code" sends 0x1234 once and "padding only" sends nothing.
    if (c.mute) dacWrites.push_back({0, adjustWord(2, 0x8000)});
    if (c.settleMs != 0) dacWrites.push_back({0, adjustWord(2, code)});
    EXPECT_EQ(hw.writesTo(2), dacWrites);
    std::vector<uint32_t> control;
    for (const host::TraceEvent& e : host::takeTrace()) {
      if (e.kind == host::TraceEvent::Kind::kWrite && e.address == host::kCpldWindowOffset + 0x30) {
        control.push_back(static_cast<uint32_t>(e.value));
      }
    }
    if (c.control < 0) {
      EXPECT_TRUE(control.empty());
    } else {
      EXPECT_EQ(control, std::vector<uint32_t>{static_cast<uint32_t>(c.control)});
    }
    // The settle request follows the register write (after the 1 ms mute
    // sleep when muting); the offset DAC's follows the unmute.
    if (c.settleMs == 0) {
      EXPECT_FALSE(timer.isArmed());
    } else {
      const uint64_t askedAt = c.settleMs == 10 ? (c.mute ? 10 : 0) : (c.mute ? 1 : 0);
      // For "offset 4" the request comes at 1 ms and asks for 60, so the deadline is 61 ms. For
      // "offset 12" it would be 2 ms, but the muted commit itself takes at least 10 ms, so the
      // commit's end is the later time and wins.
      const uint64_t deadline = std::max<uint64_t>((askedAt + c.settleMs) * kMs, commitNs);
      const uint64_t seen = deadlineFrom(start, timer);
      EXPECT_GE(seen + kMs / 2, deadline);
      EXPECT_LE(seen, deadline + kMs);
    }
    d.afe.readSettings(0, s);
    EXPECT_EQ(s.getCode(), 0);
    host::stopTrace();
  }
}

TEST_F(FrontEnd, ForcedUnchangedWritesWithoutMuteOrSettle) {
  tStatus s;
  vqzorvikkbd::SettlingTimer timer;
  // No setting differs from what the channels hold, so both are written again without muting, and
  // the timer stays unarmed.
  d_.afe.resetDevice(timer, s);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_TRUE(hw_.writesTo(0).empty());
  EXPECT_EQ(hw_.writesTo(2), (Writes{{0, adjustWord(2, 0x8000)}, {0, adjustWord(3, 0x8000)}}));
  std::vector<uint32_t> ctrl = controlWrites(0x30);
  EXPECT_EQ(ctrl, std::vector<uint32_t>{0x20000000});
  EXPECT_FALSE(timer.isArmed());
}

TEST_F(FrontEnd, Channel0FailingStopsChannel1) {
  AfeChanSettings a = afterInit();
  a.bits0to3 = 1;
  tStatus s;
  d_.afe.deploy(0, a, s);
  // Channel 1 has the same change staged, so an untouched DAC D and register 0x34 show that the
  // error stopped the commit and not that there was nothing to do.
  d_.afe.deploy(1, a, s);
  d_.dacC.failNext = 1;   // the mute's mid-scale write
  vqzorvikkbd::SettlingTimer timer;
  d_.afe.commit(false, timer, s);
  EXPECT_EQ(s.getCode(), kTimeout);
  EXPECT_EQ(d_.dacD.writes, 2u);   // only its two initialisation writes
  EXPECT_TRUE(controlWrites(0x34).empty());
  // The failed channel still asked for its settle times.
  EXPECT_TRUE(timer.isArmed());
}

TEST_F(FrontEnd, AnErrorAfterTheMuteLeavesTheChannelMutedUntilTheNextCommit) {
  AfeChanSettings a = afterInit();
  a.bits16to19 = 2;
  tStatus s;
  d_.afe.deploy(0, a, s);
  // Transfers of the commit: mid-scale word, path off, path on (fails).
  hw_.bus.failTransfer(3);
  vqzorvikkbd::SettlingTimer timer;
  d_.afe.commit(false, timer, s);
  EXPECT_EQ(s.getCode(), kTimeout);
  EXPECT_EQ(hw_.dac.value(34) & 3, 3u);   // path D off
  EXPECT_EQ(hw_.adjust.dacs()[2].output, 0x8000);
  tStatus r;
  d_.afe.readSettings(0, r);
  EXPECT_EQ(r.getCode(), kInvalidForDevice);

  hw_.bus.clearTransfers();
  // A new status, because s still holds the timeout. The commit is not forced, yet it repeats the
  // whole mute sequence because the failure left the channel invalid.
  tStatus again;
  d_.afe.commit(false, timer, again);
  EXPECT_EQ(again.getCode(), 0);
  EXPECT_EQ(hw_.writesTo(0), (Writes{{34, 0x1B5B}, {34, 0x1B58}}));
  EXPECT_EQ(hw_.dac.value(34) & 3, 0u);
}

TEST_F(FrontEnd, ChannelTwoIsRefused) {
  // Drops earlier debugger output so that the search below finds only text from this deploy.
  host::takeDebuggerOutput();
  AfeChanSettings a = afterInit();
  a.bits0to3 = 4;
  tStatus s;
  d_.afe.deploy(2, a, s);
  EXPECT_EQ(s.getCode(), kInvalidForDevice);
  std::string out;
  for (const std::string& line : host::takeDebuggerOutput()) out += line;
  EXPECT_NE(out.find("!!ASSERT!!"), std::string::npos);
  EXPECT_NE(out.find("Invalid channel: 2"), std::string::npos);
  // Nothing staged in either channel.
  vqzorvikkbd::SettlingTimer timer;
  tStatus c;
  d_.afe.commit(false, timer, c);
  EXPECT_EQ(hw_.bus.transferCount(), 0u);
  tStatus r;
  // The 4 offered to channel 2 is not handed back: the refused read returns zero settings along
  // with the error.
  EXPECT_EQ(d_.afe.readSettings(2, r).bits0to3, 0);
  EXPECT_EQ(r.getCode(), kInvalidForDevice);
}

TEST_F(FrontEnd, CapabilitiesAreReadOnceAtInitialisation) {
  // The registers have to be set before initialize reads them, so this test needs its own rig
  // instead of the fixture's, which is already initialised. Each of the six hex digits becomes a
  // byte, the top digit in the lowest byte: 0x123456 reads as 0x060504030201.
  ClockHardware hw;
  hw.blocks.cpld.setHardware(0x38, 0x123456);
  hw.blocks.cpld.setHardware(0x3C, 0xABCDEF);
  ClockDriver d(hw);
  tStatus s;
  d.afe.initialize(s);
  EXPECT_EQ(d.afe.readCapability(0, s), 0x060504030201ull);
  EXPECT_EQ(d.afe.readCapability(1, s), 0x0F0E0D0C0B0Aull);
  EXPECT_EQ(s.getCode(), 0);
}

}  // namespace
}  // namespace clocktest
