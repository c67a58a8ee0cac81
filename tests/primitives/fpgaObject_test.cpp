// The FPGA object on the simulated FPGA blocks: the image checks, the
// transceiver bring-up and its status states, the PXI trigger block, the
// self test and the hardware-status check, as the blocks saw them.
#include <gtest/gtest.h>

#include <memory>

#include "boardRig.h"
#include "host/violations.h"
#include "source/hxfpga/ZorvikHXFpga.h"
#include "source/zorvikPrimitives/ZorvikFpga.h"
#include "vqkora/status/statusCodes.h"

namespace {

using nVQKORAS100::tStatus;
using vqtest::BoardAccess;
using vqtest::R;
using vqtest::W;
using vqzorvikkbd::ZorvikFpga;

// These three are written as plain negative numbers, while the three below are 32-bit patterns, so
// both notations meet in the same int64_t comparisons with getCode().
constexpr int64_t kNotReady = -52018;
constexpr int64_t kNotFound = -52006;
constexpr int64_t kInvalidForDevice = -52003;
// The cast to int32_t keeps the sign: 0xbffa9145 becomes -1074097851. Widened straight from the
// unsigned literal it would be 3220869445 and match no negative status code.
constexpr int64_t kIdentity = static_cast<int32_t>(0xbffa9145u);
constexpr int64_t kTooOld = static_cast<int32_t>(0xbffa902cu);
constexpr int64_t kTooNew = static_cast<int32_t>(0xbffa902du);

// GoogleTest makes a new fixture for every TEST_F, so register contents and model settings do not
// carry over between tests. Inside one test they do, which is why the table-driven tests reload
// the blocks or undo their settings per case. The FPGA objects are locals of the test body and are
// therefore destroyed before the rig whose register windows they were given.
class FpgaObject : public ::testing::Test {
 protected:
  // The constructor reports through the status, so an object comes back even when the image was
  // refused. The revision test relies on this to query a refused object.
  std::unique_ptr<ZorvikFpga> build(tStatus& s) {
    return std::unique_ptr<ZorvikFpga>(new ZorvikFpga(
        rig.layout.getRegisterWindows(), rig.layout.getRegisterPortAddress(), s));
  }
  std::unique_ptr<ZorvikFpga> buildClean() {
    tStatus s;
    auto fpga = build(s);
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value. The test goes on with the object after a failure here.
    EXPECT_EQ(s.getCode(), 0);
    return fpga;
  }
  // Returns void so that ASSERT can be used. A failed ASSERT leaves this helper but not the
  // calling test, which carries on with its next line.
  void bringUpMgt(ZorvikFpga& fpga) {
    tStatus s;
    fpga.initializeMgt(s);
    ASSERT_EQ(s.getCode(), 0);
    ASSERT_TRUE(fpga.isMgtUp());
  }
  vqtest::BoardRig rig;
};

TEST_F(FpgaObject, RevisionWordsDecideWhetherTheImageIsServed) {
  struct Case {
    const char* what;
    uint32_t revision, oldest;
    int64_t code;
  };
  // The rows pin three limits and their order. A revision below 0x16042109 is too old, and an
  // oldest word from 0x17042715 upwards is too new. The fifth row breaks both limits, but its
  // oldest word is also above its revision, and that code wins, so this comparison must come
  // first.
  const Case cases[] = {
      {"oldest one below the first unsupported, revision above", 0x17042716, 0x17042714, 0},
      {"oldest equal to the first unsupported", 0x17042716, 0x17042715, kTooNew},
      {"revision the oldest supported", 0x16042109, 0x16000000, 0},
      {"revision one below the oldest supported", 0x16042108, 0x16000000, kTooOld},
      {"oldest above the revision: checked first", 0x16042108, 0x17042716, kInvalidForDevice},
      {"equal words", 0x16042109, 0x16042109, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The four values are the signature, the revision, the oldest word and whether the PXI trigger
    // block is present. The log starts after the reload, so that entry 0 is the constructor's
    // first access.
    rig.blocks.reload({0xAFFEC7ED, c.revision, c.oldest, true});
    rig.startLog();
    tStatus s;
    auto fpga = build(s);
    EXPECT_EQ(s.getCode(), c.code);
    const auto log = rig.takeLog();
    // Fatal, because the next lines index the first three entries.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], R("fpga", 0x00, 0xAFFEC7ED));
    EXPECT_EQ(log[1], R("fpga", 0x04, c.revision));
    EXPECT_EQ(log[2], R("fpga", 0x08, c.oldest));
    // Only an accepted image gets its calibration ADC initialised.
    const bool initialised = vqtest::BoardRig::count(log, 'w', "fpga", 0x4C) == 1;
    EXPECT_EQ(initialised, c.code == 0);
    // A status of its own: s may already hold the refusal, and the getter leaves an error it is
    // handed unchanged, so kNotFound would not show.
    tStatus g;
    EXPECT_EQ(fpga->getCalAdcPrimitive(g) != nullptr, c.code == 0);
    EXPECT_EQ(g.getCode(), c.code == 0 ? 0 : kNotFound);
  }
}

TEST_F(FpgaObject, AWrongSignatureStopsBeforeTheRevisionWords) {
  // All zeros, one below the accepted signature, and all ones. The near miss shows that the whole
  // word is compared.
  for (uint32_t signature : {0x00000000u, 0xAFFEC7ECu, 0xFFFFFFFFu}) {
    rig.blocks.reload({signature, 0x17010100, 0x16042109, true});
    rig.startLog();
    tStatus s;
    auto fpga = build(s);
    EXPECT_EQ(s.getCode(), kIdentity);
    // The log has to equal this one read, so a read of the revision words at 0x04 or 0x08 would
    // fail the test as much as a write would.
    EXPECT_EQ(rig.takeLog(true), (std::vector<BoardAccess>{R("fpga", 0x00, signature)}));
  }
}

TEST_F(FpgaObject, AcceptedImageInitialisesTheCalibrationAdcOnInputZero) {
  rig.startLog();
  auto fpga = buildClean();
  const auto log = vqtest::BoardRig::writes(rig.takeLog());
  // The order matters to the comparison: the initialisation strobe at 0x4C comes first, then input
  // 0 is selected at 0x40.
  EXPECT_EQ(log, (std::vector<BoardAccess>{W("fpga", 0x4C, 0x10), W("fpga", 0x40, 0x0)}));
  EXPECT_TRUE(rig.blocks.main.adcInitialised());
  tStatus s;
  EXPECT_NE(fpga->getRegisterPort(), nullptr);
  EXPECT_EQ(fpga->getZorvikHXFpga(s), nullptr);   // no engine host is built
  EXPECT_EQ(s.getCode(), kNotFound);
  tStatus failed;
  // An error already held takes precedence: the getter returns null although the primitive exists,
  // and the code stays -1 instead of turning into kNotFound.
  failed.setCode(-1, "t", "f", 1);
  EXPECT_EQ(fpga->getCalAdcPrimitive(failed), nullptr);
  EXPECT_EQ(failed.getCode(), -1);
}

TEST_F(FpgaObject, AnImageWithoutRegisterPortIsAccepted) {
  rig.port.setSignature(0x12345);
  auto fpga = buildClean();
  EXPECT_EQ(fpga->getRegisterPort(), nullptr);
  tStatus s;
  // A missing register port is no error for the creation itself. The absence shows up at the
  // getter, which returns null with kNotFound.
  fpga->createHXFpga(s);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_EQ(fpga->getZorvikHXFpga(s), nullptr);
  EXPECT_EQ(s.getCode(), kNotFound);
  // s holds kNotFound by now, which alone would make the getter return null, so the ADC check
  // needs a clean status.
  tStatus clean;
  EXPECT_NE(fpga->getCalAdcPrimitive(clean), nullptr);
}

// The engine host on the register port: discovery and the engines of the
// image's blocks; a second build replaces the first (its routing resources
// reset their terminals on the way out).
TEST_F(FpgaObject, CreateHXFpgaBuildsTheEngineHostOnTheRegisterPort) {
  auto fpga = buildClean();
  tStatus s;
  fpga->createHXFpga(s);
  ASSERT_EQ(s.getCode(), 0);
  vqzorvikkbd::ZorvikHXFpga* first = fpga->getZorvikHXFpga(s);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->getNumChannelEngines(), 2u);
  EXPECT_EQ(first->getNumWfmEngines(), 2u);
  EXPECT_NE(first->getTriggerRoutingResources(s), nullptr);
  EXPECT_TRUE(rig.engines.space.closed()) << "the directory walk was not closed";
  // The second build is proved by new register port traffic and not by comparing pointers, since a
  // new host may be allocated at the address of the old one. After the next call, first must not
  // be dereferenced.
  const uint64_t before = rig.port.issuedCount();
  fpga->createHXFpga(s);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_NE(fpga->getZorvikHXFpga(s), nullptr);
  EXPECT_GT(rig.port.issuedCount(), before) << "the second host discovered nothing";
  // A total over both builds: one closing write for each directory walk.
  EXPECT_EQ(rig.engines.space.closingWrites(), 2u);
  // An error already held: nothing is built or replaced.
  vqzorvikkbd::ZorvikHXFpga* kept = fpga->getZorvikHXFpga(s);
  tStatus failed;
  failed.setCode(-1, "t", "f", 1);
  // With a failed status the call must leave no trace: the port's access count stays the same, and
  // the getter, asked with the clean s, still returns the same host.
  const uint64_t issued = rig.port.issuedCount();
  fpga->createHXFpga(failed);
  EXPECT_EQ(rig.port.issuedCount(), issued);
  EXPECT_EQ(fpga->getZorvikHXFpga(s), kept);
}

TEST_F(FpgaObject, TransceiverBringUpRunsItsSixteenStepsInOrder) {
  auto fpga = buildClean();
  // Started after construction, so that the signature reads and the ADC setup stay out of the
  // exact comparison below.
  rig.startLog();
  const uint64_t start = host::nowNs();
  bringUpMgt(*fpga);
  const auto log = rig.takeLog();
  // Writes change single bits and keep the rest: step 1 turns 0x0 into 0x10000 (bit 16), and step
  // 4 turns 0x10002 into 0x10003 (bit 0), which step 6 takes away again. Step 16 pulses bit 4 of
  // 0x60, from 0x211 back to 0x201. Step 8 is absent because step 7 reads bit 16 still set, so
  // there is nothing to write back.
  const std::vector<BoardAccess> expected = {
      R("jesdControl", 0x00, 0x0),         W("jesdControl", 0x00, 0x10000),   // 1
      R("jesdControl", 0x00, 0x10002),                                        // 3
      R("jesdControl", 0x00, 0x10002),     W("jesdControl", 0x00, 0x10003),   // 4
      R("jesdControl", 0x20, 0x0),         W("jesdControl", 0x20, 0x10),
      W("jesdControl", 0x00, 0x10002),                                        // 6
      R("jesdControl", 0x00, 0x10002),                                        // 7
      R("jesdControl", 0x00, 0x10002),                                        // 10
      W("jesdControl", 0x20, 0x20),                                           // 11
      R("jesdControl", 0x20, 0xF0020),                                        // 12
      R("jesdControl", 0x64, 0x0),         W("jesdControl", 0x64, 0x6000C),   // 13
      R("jesdControl", 0x60, 0x100),       W("jesdControl", 0x60, 0x101),     // 14
      R("jesdControl", 0x60, 0x201),                                          // 15
      W("jesdControl", 0x60, 0x211),       W("jesdControl", 0x60, 0x201),     // 16
  };
  EXPECT_EQ(log, expected);
  // The three sleeps: 100, 1 and 50 ms.
  EXPECT_GE(host::nowNs() - start, 151000000u);
  // The sleeps add up to 151 ms, which leaves less than 9 ms for everything else. An extra sleep
  // of 50 ms would fail here.
  EXPECT_LT(host::nowNs() - start, 160000000u);
  EXPECT_TRUE(rig.blocks.jesdControl.txReady());
}

// Hardware that changes bits the bring-up relies on: a QPLL that clears its
// power bit as it locks needs step 8's write to hold the lock through the
// transmit reset; a transceiver-settings register out of reset with bit 24
// (transmitter idle) set needs step 13's clearing before the transmitter
// comes up.
TEST_F(FpgaObject, TransceiverBringUpWritesWhatTheHardwareChanged) {
  struct Case {
    const char* what;
    // Takes on as an argument so that the same function can undo the setting at the end of the
    // case; the rig is shared by both cases.
    void (*arrange)(host::JesdControlBlock&, bool on);
    std::vector<BoardAccess> fromStep7;   // steps 7 to 13
  };
  // In the first case step 7 reads 0x2, with bit 16 gone, and step 8 writes 0x10002 to put it
  // back. In the second, 0x64 reads 0x1000000 (bit 24), yet the write is the same 0x6000C as after
  // a read of 0, which shows that the bit was dropped and not carried over.
  const Case cases[] = {
      {"QPLL clears bit 16 as it locks",
       [](host::JesdControlBlock& b, bool on) { b.setPowerBitClearedAtLock(on); },
       {R("jesdControl", 0x00, 0x2),        W("jesdControl", 0x00, 0x10002),   // 7, 8
        R("jesdControl", 0x00, 0x10002),                                       // 10
        W("jesdControl", 0x20, 0x20),       R("jesdControl", 0x20, 0xF0020),   // 11, 12
        R("jesdControl", 0x64, 0x0),        W("jesdControl", 0x64, 0x6000C)}},
      {"transceiver settings out of reset with bit 24",
       [](host::JesdControlBlock& b, bool on) { b.setTxIdleOutOfReset(on); },
       {R("jesdControl", 0x00, 0x10002),                                       // 7
        R("jesdControl", 0x00, 0x10002),                                       // 10
        W("jesdControl", 0x20, 0x20),       R("jesdControl", 0x20, 0xF0020),   // 11, 12
        R("jesdControl", 0x64, 0x1000000),  W("jesdControl", 0x64, 0x6000C)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set before the reload, so that the registers come out of reset with the changed behaviour
    // already in force.
    c.arrange(rig.blocks.jesdControl, true);
    rig.blocks.reload({});
    auto fpga = buildClean();
    rig.startLog();
    tStatus s;
    fpga->initializeMgt(s);
    EXPECT_EQ(s.getCode(), 0);
    EXPECT_TRUE(fpga->isMgtUp());
    EXPECT_TRUE(rig.blocks.jesdControl.txReady());
    std::vector<BoardAccess> expected = {
        R("jesdControl", 0x00, 0x0),     W("jesdControl", 0x00, 0x10000),   // 1
        R("jesdControl", 0x00, 0x10002),                                    // 3
        R("jesdControl", 0x00, 0x10002), W("jesdControl", 0x00, 0x10003),   // 4
        R("jesdControl", 0x20, 0x0),     W("jesdControl", 0x20, 0x10),
        W("jesdControl", 0x00, 0x10002),                                    // 6
    };
    // Steps 1 to 6 and 14 to 16 are the same in both cases; the part that differs is spliced in
    // between.
    expected.insert(expected.end(), c.fromStep7.begin(), c.fromStep7.end());
    const std::vector<BoardAccess> last = {
        R("jesdControl", 0x60, 0x100), W("jesdControl", 0x60, 0x101),   // 14
        R("jesdControl", 0x60, 0x201),                                  // 15
        W("jesdControl", 0x60, 0x211), W("jesdControl", 0x60, 0x201),   // 16
    };
    expected.insert(expected.end(), last.begin(), last.end());
    EXPECT_EQ(rig.takeLog(), expected);
    c.arrange(rig.blocks.jesdControl, false);
  }
}

TEST_F(FpgaObject, TransceiverFailuresStopTheBringUp) {
  // Writes of 0x00, 0x20, 0x64, 0x60 when the step fails (a full bring-up
  // writes 3, 2, 1, 3).
  struct Case {
    const char* what;
    void (*arrange)(host::JesdControlBlock&);
    uint64_t writes[4];
  };
  // The counts show where the sequence ended. Without a lock, 0x00 has its three writes from steps
  // 1, 4 and 6, but 0x20 has one, since step 11 is not reached. With a transmitter that is not
  // ready, 0x60 has step 14's write and lacks the two of step 16's pulse.
  const Case cases[] = {
      {"PLL flag 3 after power-up (step 3)",
       [](host::JesdControlBlock& b) { b.setHardware(0x00, 0x8); }, {1, 0, 0, 0}},
      {"no lock (step 7)", [](host::JesdControlBlock& b) { b.setNoLock(true); }, {3, 1, 0, 0}},
      {"no reference clock (step 7)",
       [](host::JesdControlBlock& b) { b.setReferenceClock([] { return false; }); },
       {3, 1, 0, 0}},
      {"PLL flag 2 after lock (step 10)",
       [](host::JesdControlBlock& b) { b.setHardware(0x00, 0x4); }, {3, 1, 0, 0}},
      {"TX reset stuck (step 12)", [](host::JesdControlBlock& b) { b.setTxStuck(true); },
       {3, 2, 0, 0}},
      {"transmitter never ready (step 15)",
       [](host::JesdControlBlock& b) { b.setNeverReady(true); }, {3, 2, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rig.blocks.reload({});
    host::JesdControlBlock& jesd = rig.blocks.jesdControl;
    // These settings outlast a reload and must be taken back by hand. Bits put in with setHardware
    // need no such line: the reload removes them, or the first case's flag would stop the later
    // cases at step 3 too.
    jesd.setNoLock(false);
    jesd.setTxStuck(false);
    jesd.setNeverReady(false);
    jesd.setReferenceClock(nullptr);
    auto fpga = buildClean();
    c.arrange(jesd);
    tStatus s;
    fpga->initializeMgt(s);
    EXPECT_EQ(s.getCode(), kNotReady);
    EXPECT_FALSE(fpga->isMgtUp());
    const uint32_t offsets[4] = {0x00, 0x20, 0x64, 0x60};
    // The write counts start over with the reload, so they belong to this case alone.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(jesd.writeCount(offsets[i]), c.writes[i]) << i;
  }
  rig.blocks.jesdControl.setReferenceClock(nullptr);
}

TEST_F(FpgaObject, TransceiverStatusStates) {
  // Bits 8, 9, 10 expected: mgtUp 0 (flag ignored) 1 0 0; up 0 1 0; up with
  // the link 0 1 1.
  bool link = false;
  // The model calls back into this lambda, which refers to the local variable. A case can change
  // the link level by assigning link, and the callback must be removed before the variable goes
  // out of scope.
  rig.blocks.jesdControl.setLinkUp([&] { return link; });
  // Two objects on the same hardware. The bring-up through up makes the transmitter ready for
  // both, but fresh has not run one itself and so expects bit 9 to be clear.
  auto fresh = buildClean();
  auto up = buildClean();
  bringUpMgt(*up);
  struct Case {
    const char* what;
    bool mgtUp;
    bool linkLevel;
    bool flag;
    int64_t code;
  };
  // The flag says whether the link is expected, and a mismatch fails either way. With the flag
  // true and no link, bits 8, 9, 10 should be 0 1 1 but read 0 1 0, giving kNotReady; a link with
  // the flag false fails as well.
  const Case cases[] = {
      {"new object, transmitter ready: bit 9 set", false, false, false, kNotReady},
      {"up, no link, flag false", true, false, false, 0},
      {"up, no link, flag true", true, false, true, kNotReady},
      {"up, link, flag true", true, true, true, 0},
      {"up, link, flag false", true, true, false, kNotReady},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    link = c.linkLevel;
    tStatus s;
    (c.mgtUp ? up : fresh)->checkMgtStatus(c.flag, s);
    EXPECT_EQ(s.getCode(), c.code);
  }
  // Before any bring-up (transmitter not ready): only bit 8 set passes,
  // whatever the flag; the link bit fails it.
  rig.blocks.reload({});
  // The reload takes the transmitter out of its ready state, so this object, unlike fresh, finds
  // the bits it expects until the link level goes high.
  auto reloaded = buildClean();
  for (bool flag : {false, true}) {
    for (bool l : {false, true}) {
      link = l;
      tStatus s;
      reloaded->checkMgtStatus(flag, s);
      EXPECT_EQ(s.getCode(), l ? kNotReady : 0) << flag << l;
    }
  }
  rig.blocks.jesdControl.setLinkUp(nullptr);
}

TEST_F(FpgaObject, SelfTestChecksWordsAlarmsAndTransceivers) {
  rig.blocks.jesdControl.setLinkUp([] { return true; });
  auto fpga = buildClean();
  bringUpMgt(*fpga);
  struct Case {
    uint32_t alarms;
    int64_t code;
  };
  // Bits 0, 4, 8 and 12 fail the self test. 0x2 (bit 1) and 0x22220 (bits 5, 9, 13 and 17) pass,
  // so the register is masked and not compared with zero.
  const Case cases[] = {{0, 0},          {0x1, kIdentity},   {0x10, kIdentity},
                        {0x100, kIdentity}, {0x1000, kIdentity}, {0x2, 0},
                        {0x22220, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "alarms 0x" << std::hex << c.alarms);
    rig.blocks.main.setHardware(0x38, c.alarms);
    tStatus s;
    fpga->selfTest(s);
    EXPECT_EQ(s.getCode(), c.code);
  }
  // The alarms are cleared before the link is dropped, so the code checked last can come from the
  // transceiver check alone.
  rig.blocks.main.setHardware(0x38, 0);
  rig.blocks.jesdControl.setLinkUp(nullptr);
  tStatus s;
  fpga->selfTest(s);
  EXPECT_EQ(s.getCode(), kNotReady);   // the link is expected
}

TEST_F(FpgaObject, HardwareStatusReadsAlarmsOnlyWhenFlagged) {
  auto fpga = buildClean();
  struct Case {
    uint32_t error, alarms;
    int64_t code;
    uint8_t cpldFault;
    bool alarmsRead;
  };
  // Bit 8 of the error word at 0x64 decides whether the alarms at 0x38 are read, and bit 4 sets
  // the CPLD fault. The first row has alarms pending but no flag, so they go unnoticed. The fifth
  // has both bits: the fault is still handed out although the call ends in an error. An alarm
  // gives kNotReady here, where the self test gives kIdentity.
  const Case cases[] = {
      {0x000, 0x1111, 0, 0, false},
      {0x010, 0x1111, 0, 1, false},   // bit 4, bit 8 clear: no error, CPLD fault
      {0x100, 0x0000, 0, 0, true},
      {0x100, 0x0010, kNotReady, 0, true},
      {0x110, 0x1000, kNotReady, 1, true},
      {0x100, 0x0002, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.error << " " << c.alarms);
    rig.blocks.main.setHardware(0x64, c.error);
    rig.blocks.main.setHardware(0x38, c.alarms);
    rig.startLog();
    // 9 is neither of the expected results, so a call that left the output unwritten would be
    // noticed, also when there is no fault.
    uint8_t fault = 9;
    tStatus s;
    fpga->checkHardwareStatus(fault, s);
    EXPECT_EQ(s.getCode(), c.code);
    EXPECT_EQ(fault, c.cpldFault);
    EXPECT_EQ(vqtest::BoardRig::count(rig.takeLog(), 'r', "fpga", 0x38), c.alarmsRead ? 1u : 0u);
  }
}

TEST_F(FpgaObject, ClearingTheClockingAlarmPulsesBitFour) {
  auto fpga = buildClean();
  // Two alarms are pending, bits 0 and 4. Writing 0x10 clears bit 4 and has to leave bit 0, hence
  // the 0x1 read back at the end.
  rig.blocks.main.setHardware(0x38, 0x11);
  rig.startLog();
  tStatus s;
  fpga->clearClockingAlarm(s);
  fpga->clearClockingAlarm(s);   // the strobe self-clears: written again
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_EQ(rig.takeLog(), (std::vector<BoardAccess>{W("fpga", 0x38, 0x10), W("fpga", 0x38, 0x10)}));
  EXPECT_EQ(rig.blocks.main.peekRead(0x38), 0x1u);
}

TEST_F(FpgaObject, PxiTriggerBlockStartsAndStops) {
  // The model shows bit 12 after two reads without it, which makes the polling visible in the log.
  rig.blocks.main.setPxiReads(2);
  auto fpga = buildClean();
  rig.startLog();
  tStatus s;
  fpga->startPxiTriggerBlock(s);
  ASSERT_EQ(s.getCode(), 0);
  EXPECT_TRUE(fpga->isPxiTriggerPresent());
  EXPECT_TRUE(rig.blocks.main.pxiRunning());
  // Start reads the register, sets bit 0 and polls until bit 12 appears (0xEA001000). It then adds
  // bit 8 to the value just read, writing 0xEA001100, and the last read must show bit 8 set and
  // bit 12 gone.
  EXPECT_EQ(rig.takeLog(), (std::vector<BoardAccess>{
                               R("fpga", 0x58, 0xEA000000), W("fpga", 0x58, 0xEA000001),
                               R("fpga", 0x58, 0xEA000000), R("fpga", 0x58, 0xEA000000),
                               R("fpga", 0x58, 0xEA001000), W("fpga", 0x58, 0xEA001100),
                               R("fpga", 0x58, 0xEA000100)}));
  fpga->stopPxiTriggerBlock(s);
  ASSERT_EQ(s.getCode(), 0);
  EXPECT_FALSE(rig.blocks.main.pxiRunning());
  // takeLog emptied the log, so this is the stop alone. It adds bit 4 to the running value
  // 0xEA000100 without reading first, then polls for bit 12 as the start does.
  EXPECT_EQ(rig.takeLog(), (std::vector<BoardAccess>{
                               W("fpga", 0x58, 0xEA000110), R("fpga", 0x58, 0xEA000000),
                               R("fpga", 0x58, 0xEA000000), R("fpga", 0x58, 0xEA001000)}));
}

TEST_F(FpgaObject, WithoutPxiTriggerBlockNothingIsStartedOrStopped) {
  rig.blocks.reload({0xAFFEC7ED, 0x17010100, 0x16042109, false});
  auto fpga = buildClean();
  rig.startLog();
  tStatus s;
  EXPECT_FALSE(fpga->hasPxiTriggerBlock(s));
  fpga->startPxiTriggerBlock(s);
  fpga->stopPxiTriggerBlock(s);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_FALSE(fpga->isPxiTriggerPresent());
  // Three calls make two reads and no write. Start opens with a read of its own, as in the test
  // above, and stop has nothing to do for a block that was not started.
  EXPECT_EQ(rig.takeLog(), (std::vector<BoardAccess>{R("fpga", 0x58, 0), R("fpga", 0x58, 0)}));
}

// After the run strobe the block must show bit 8 running and bit 12 clear.
TEST_F(FpgaObject, APxiTriggerBlockStillShowingDoneAfterTheRunStrobeFailsTheStart) {
  rig.blocks.main.setPxiDoneKeptByRun(true);
  auto fpga = buildClean();
  rig.startLog();
  tStatus s;
  fpga->startPxiTriggerBlock(s);
  EXPECT_EQ(s.getCode(), kNotReady);
  // The last read has bit 8 as wanted but still bit 12 (0xEA001100). The log ends there: this
  // check is made once and not polled like the wait before it.
  EXPECT_EQ(rig.takeLog(), (std::vector<BoardAccess>{
                               R("fpga", 0x58, 0xEA000000), W("fpga", 0x58, 0xEA000001),
                               R("fpga", 0x58, 0xEA001000), W("fpga", 0x58, 0xEA001100),
                               R("fpga", 0x58, 0xEA001100)}));
}

TEST_F(FpgaObject, AStuckPxiTriggerBlockTimesOutAfterOneSecond) {
  auto fpga = buildClean();
  rig.blocks.main.setPxiBit12Stuck(true);
  const uint64_t start = host::nowNs();
  tStatus s;
  fpga->startPxiTriggerBlock(s);
  EXPECT_EQ(s.getCode(), kNotReady);
  // Nanoseconds, so at least one full second of waiting. The run strobe comes after that wait,
  // which is why the block must not be running afterwards.
  EXPECT_GE(host::nowNs() - start, 1000000000u);
  EXPECT_FALSE(rig.blocks.main.pxiRunning());
}

}  // namespace
