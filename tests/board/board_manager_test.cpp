// Bridge bring-up, the FPGA-programmed test, the controller and IOPort2,
// channel windows that do not fit, and the gate around the windows.
#include <gtest/gtest.h>

#include "boardKitFixture.h"
#include "vqkora/status/statusCodes.h"
#include "vqteshddk/base/glemm/glemmBridge.h"
#include "vqteshddk/function/fifo/tDmaChannelGlemm.h"

namespace vqtest {
namespace {

namespace kit = vqzorvikkbd::nVQTESHDDK_4_0::nGlemm;
using vqzorvikkbd::nVQTESHDDK_4_0::nFunction::nFifo::tDmaChannelGlemm;
using vqzorvikkbd::nVQTESHDDK_4_0::nBoard::nFifoManager::tChannelReservation;

class BoardManagerTest : public BoardKitTest {
 protected:
  void SetUp() override {
    BoardKitTest::SetUp();
    makeBoard();
    tStatus status;
    makeManager(status);
    ASSERT_EQ(status.getCode(), 0);
  }
  // The accessor the manager hands out, which goes through the device's gate. The status is
  // dropped, since SetUp has already checked the manager.
  vqzorvikkbd::nVQK9K_1_1::iIoAccessor* raw() {
    tStatus s;
    return manager_->getBridgeAccessor(s);
  }
};

TEST_F(BoardManagerTest, ChannelLayoutComesFromTheCapabilityRegister) {
  bridge().setDmaCapabilities(0x00380000);
  bridge().setChannel0Offset(0x2800);
  bridge().setWindowRegisters(0x0000C00C, 0);   // keep the capability window clear
  tStatus status;
  EXPECT_EQ(kit::getDmaChannelCount(raw(), status), 8u);
  host::startTrace();
  kit::initializeGlemmDma(raw(), status);
  EXPECT_EQ(status.getCode(), 0);
  const auto accesses = cpuAccesses(host::takeTrace());
  // Three accesses to find the layout, then four for each of the 8 channels, which makes 35.
  ASSERT_EQ(accesses.size(), 3u + 32u);
  for (uint32_t ch = 0; ch < 8; ++ch) {
    char expected[32];
    // The first access of each channel's group of four, with channels 0x100 apart: channel 0 gives
    // 0x2854 and channel 7 gives 0x2f54.
    std::snprintf(expected, sizeof expected, "w 0x%x=0x1", 0x2800 + 0x100 * ch + 0x54);
    EXPECT_EQ(accesses[3 + 4 * ch], expected);
  }
  tStatus none;
  kit::initializeGlemmDma(nullptr, none);
  EXPECT_EQ(none.getCode(), -52005);
}

TEST_F(BoardManagerTest, ChannelWindowsOutsideBar0AreRefusedBeforeAnyAccess) {
  const struct {
    const char* name;
    uint32_t caps;
    uint32_t base;
    bool channel0Fits;
  } cases[] = {{"allOnes", 0xFFFFFFFF, 0xFFFFFFFF, false},
               {"pastTheEnd", 0x00380000, 0xFFFC0, false},
               {"tooMany", 0x00F80000, 0x1000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bridge().setDmaCapabilities(c.caps);
    bridge().setChannel0Offset(c.base);
    host::startTrace();
    tStatus status;
    kit::initializeGlemmDma(raw(), status);
    EXPECT_EQ(status.getCode(), -52018);
    tChannelReservation reservation(8, status);
    tStatus channelStatus;
    tDmaChannelGlemm channel(raw(), &reservation, 0, 2, 8, channelStatus);
    EXPECT_EQ(channelStatus.getCode(), c.channel0Fits ? 0 : -52018);
    for (const std::string& a : cpuAccesses(host::takeTrace())) {
      // Two registers may be read to work out the layout. Any other access would mean that a
      // window was touched before its bounds were checked.
      EXPECT_TRUE(a == "r 0xc" || a == "r 0x1c") << a;
    }
  }
}

TEST_F(BoardManagerTest, ProgrammedTestUsesTheIndexOf0x510) {
  const struct {
    uint32_t index;
    bool programmed;
    bool expected;
  } cases[] = {{3, true, true}, {2, true, true}, {0, false, false}};
  for (const auto& c : cases) {
    bridge().setFpgaIndex(c.index);
    bridge().setProgrammed(c.programmed);
    tStatus status;
    EXPECT_EQ(manager_->isFpgaProgrammed(status), c.expected);
  }
  // 0x510 = 0x300 with 0x468 = 0x04: bit 3 is clear.
  for (uint32_t i = 0; i < 8; ++i) {
    bridge().setFpgaIndex(i);
    bridge().setProgrammed(false);
  }
  bridge().setFpgaIndex(2);
  bridge().setProgrammed(true);
  // Index 2 is programmed but index 3 is now selected, so the answer must be no: the test looks at
  // the selected index and not at whether some index is programmed.
  bridge().setFpgaIndex(3);
  tStatus status;
  EXPECT_FALSE(manager_->isFpgaProgrammed(status));
}

TEST_F(BoardManagerTest, AControllerThatNeverCompletesAReadFailsOnceWithItsMessage) {
  bridge().faults().qrt5NeverDone = true;
  tStatus status;
  manager_->enableIOPort2(status);
  EXPECT_EQ(status.getCode(), -63150);
  EXPECT_EQ(linesContaining("timed out configuring the QRT5").size(), 1u);
  // The whole output is compared, so the message must appear once, with its code, and nothing else
  // beside it.
  EXPECT_EQ(host::debuggerOutput(),
            (std::vector<std::string>{
                "vqy13k: Error -63150 (HardwareFault): timed out configuring the QRT5\n"}));
}

TEST_F(BoardManagerTest, IOPort2ThatDoesNotSwitchTimesOut) {
  bridge().faults().ioPort2Stuck = true;
  tStatus status;
  manager_->enableIOPort2(status);
  // The board's own sequence reports -52007 and prints nothing, unlike the kit's, which ends with
  // -63150 and a message.
  EXPECT_EQ(status.getCode(), -52007);
  // Sets the port on directly, since the stuck switch would not allow it, so that disabling has
  // something to fail on.
  bridge().setIOPort2Enabled(true);
  tStatus off;
  manager_->disableIOPort2(off);
  EXPECT_EQ(off.getCode(), -52007);
  EXPECT_TRUE(bridge().ioPort2Enabled());
  EXPECT_TRUE(host::debuggerOutput().empty());
}

TEST_F(BoardManagerTest, DisablingWithoutAProgrammedFpgaLeavesTheFpgaWindowAlone) {
  bridge().setIOPort2Enabled(true);
  host::startTrace();
  tStatus status;
  manager_->disableIOPort2(status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_FALSE(bridge().ioPort2Enabled());
  // The port is switched off without a read at 0x80000, because with no programmed FPGA there is
  // nothing behind that window to answer.
  EXPECT_EQ(countOf(cpuAccesses(host::takeTrace()), "r 0x80000"), 0u);
}

TEST_F(BoardManagerTest, AClosedGateStopsTheHandedOutAccessorsButNotBringUp) {
  device_->gate.close(-63171);
  tStatus status;
  // A refused read returns all ones along with the gate's code, so the value alone does not tell a
  // caller that the gate was closed.
  EXPECT_EQ(manager_->getBridgeAccessor(status)->read32(0x0C, status), 0xFFFFFFFFu);
  EXPECT_EQ(status.getCode(), -63171);
  tStatus fpga;
  manager_->getFpgaAccessor(fpga)->read32(0, fpga);
  EXPECT_EQ(fpga.getCode(), -63171);
  bridge().setProgrammed(true);
  tStatus start;
  // Bring-up uses an access that does not pass the gate, so it succeeds although the gate is still
  // closed.
  manager_->start(start);
  EXPECT_EQ(start.getCode(), 0);
  EXPECT_TRUE(bridge().ioPort2Enabled());
}

TEST_F(BoardManagerTest, PoscAndTheBridgeControlFields) {
  tStatus status;
  kit::waitForPosc(raw(), 100, status);
  EXPECT_EQ(status.getCode(), 0);
  bridge().faults().poscNever2 = true;
  kit::waitForPosc(raw(), 100, status);
  EXPECT_EQ(status.getCode(), -63150);
  EXPECT_EQ(linesContaining("timed out waiting for POSC to finish").size(), 1u);

  tStatus fields;
  raw()->write32(0xA4, 0xFFF5F123, fields);
  kit::tBridgeControlFields saved{};
  kit::replaceBridgeControlFields(raw(), {0x00030000, 0x00000456}, saved, fields);
  // Two fields change and the rest stays: in 0xFFF5F123 the 5 in bits 16 to 19 becomes 3 and the
  // low 0x123 becomes 0x456, which gives 0xFFF3F456. The old fields are saved in place, not
  // shifted down, so they can be put back as they are.
  EXPECT_EQ(raw()->read32(0xA4, fields), 0xFFF3F456u);
  EXPECT_EQ(saved.bits16to19, 0x00050000u);
  EXPECT_EQ(saved.bits0to11, 0x00000123u);
  kit::restoreBridgeControlFields(raw(), saved, fields);
  EXPECT_EQ(raw()->read32(0xA4, fields), 0xFFF5F123u);
  manager_->setBridgeWindow(0x12345678, 0x3F, fields);
  // The low byte of the address is dropped and 0x3F is cut to its five low bits, 0x1F; with 0x80
  // added the word is 0x1234569F.
  EXPECT_EQ(bridge().windowControl(), 0x123456 << 8 | 0x80 | 0x1Fu);
  // Put the registers back as the board expects them at its end.
  bridge().setWindowRegisters(bridge().windowControl(), bridge().windowPage());
  EXPECT_EQ(fields.getCode(), 0);
}

}  // namespace
}  // namespace vqtest

namespace vqtest {
namespace {

using Qrt5Base =
    vqzorvikkbd::nVQTESHDDK_4_0::nBoard::nBoardManager::nGlemm::nPci::nQrt5::tBoardManagerQrt5Based;

// The kit's own IOPort2 sequence (the board's manager replaces it with its
// own): the register-0 command, the mode and timing registers; its stop
// disables IOPort2 on a programmed FPGA.
TEST_F(BoardManagerTest, TheKitsIOPort2Sequence) {
  bridge().setProgrammed(true);
  Qrt5Base* base = manager_;
  host::startTrace();
  tStatus on;
  // The qualified name calls the base class's version even though the object's own class overrides
  // it.
  base->Qrt5Base::enableIOPort2(on);
  EXPECT_EQ(on.getCode(), 0);
  EXPECT_TRUE(bridge().ioPort2Enabled());
  const auto enabled = cpuAccesses(host::takeTrace());
  EXPECT_EQ(countOf(enabled, "w 0x604=0x30"), 1u);
  EXPECT_EQ(countOf(enabled, "w 0x680=0x300200"), 1u);
  tStatus stopped;
  base->Qrt5Base::stop(stopped);
  EXPECT_EQ(stopped.getCode(), 0);
  EXPECT_FALSE(bridge().ioPort2Enabled());
}

TEST_F(BoardManagerTest, TheBridgeWindowForTheChild) {
  tStatus status;
  // Both registers are saved first, because setBridgeWindow() overwrites them.
  const uint32_t control = raw()->read32(0xC0, status);
  const uint32_t page = raw()->read32(0xE0, status);
  host::startTrace();
  manager_->setBridgeWindow(0x12345678ABull, 0x25, status);
  EXPECT_EQ(status.getCode(), 0);
  // Of 0x12345678AB the bits above 32 and the low byte drop out, leaving 0x34567800; 0x25 cut to
  // five bits is 0x05, and 0x80 is added, which gives 0x34567885.
  EXPECT_EQ(cpuAccesses(host::takeTrace()),
            (std::vector<std::string>{"w 0xc0=0x34567885", "w 0xe0=0x0"}));
  // The child puts the window back when done.
  raw()->write32(0xC0, control, status);
  raw()->write32(0xE0, page, status);
}

// The kit's sequences running out of time (a whole simulated second of
// register polls each): -63150 with their messages, the port as it was.
TEST_F(BoardManagerTest, TheKitsIOPort2SequenceTimesOut) {
  Qrt5Base* base = manager_;
  bridge().faults().ioPort2Stuck = true;
  tStatus on;
  base->Qrt5Base::enableIOPort2(on);
  EXPECT_EQ(on.getCode(), -63150);
  EXPECT_FALSE(bridge().ioPort2Enabled());
  // The failed enable left the port off, so it is set on by hand to give the disable sequence a
  // port that refuses to switch.
  bridge().setIOPort2Enabled(true);
  tStatus off;
  base->Qrt5Base::disableIOPort2(off);
  EXPECT_EQ(off.getCode(), -63150);
  EXPECT_TRUE(bridge().ioPort2Enabled());
  EXPECT_EQ(host::takeDebuggerOutput(),
            (std::vector<std::string>{
                "vqy13k: Error -63150 (HardwareFault): timed out enabling IOPort2\n",
                "vqy13k: Error -63150 (HardwareFault): timed out disabling IOPort2\n"}));
  bridge().faults().ioPort2Stuck = false;
}

}  // namespace
}  // namespace vqtest
