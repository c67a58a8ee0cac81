// Sequences the I/O-control fuzz target found, each replayed as the
// platform and the child driver drive the board.
#include "boardDeviceFixture.h"
#include "boardRig.h"
#include "fuzzProgram.h"
#include "host/interruptController.h"
#include "host/time.h"
#include "host/trace.h"
#include "host/violations.h"

namespace vqtest {
namespace {

using vqzorvikkbd::nVQKORA000::tDeviceCore;
using vqzorvikkbd::nVQKORA000::tEventDescriptor;

class FuzzRegression : public BoardDeviceTest {
 protected:
  void SetUp() override {
    BoardDeviceTest::SetUp();
    uninstallPrimitiveSetDouble();
  }
  bool changeState(uint32_t target) {
    nVQKORAS100::tStatus status;
    const bool ok = board()->changePnPState(tEventDescriptor(), target, 2, false, status);
    EXPECT_EQ(status.getCode(), 0);
    return ok;
  }
};

TEST_F(FuzzRegression, SleepAndWakeAfterAChildReloadReprogramTheClockTreeCleanly) {
  host::SimulatedBoard& b = makeBoard(0x3A08);
  b.bridge().setTraceChannelWrites(false);
  ASSERT_EQ(bind(0x3A08), 0);
  ASSERT_EQ(vqfuzz::reloadThroughChild(board(), 0x3A08), 0);
  EXPECT_EQ(board()->getStickyCode(), 0);
  // The reload's last transfer (the converter's self test) left its
  // address in the CPLD.
  ASSERT_EQ(b.hardware().blocks.cpld.read(0x208, 4), 0x7Fu);
  host::setTraceFilters({{"spi1"}});
  host::startTrace();
  host::takeTrace();
  ASSERT_TRUE(changeState(tDeviceCore::kPnPStateSleep));
  ASSERT_TRUE(changeState(tDeviceCore::kPnPStateReady));
  host::stopTrace();
  const std::vector<BoardAccess> log = takeBoardLog(b.bar0(), nullptr);
  host::setTraceFilters({});
  // The new primitive set's first clock-chip write is its soft reset, at
  // the chip's register 0.
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0], W("spi1", 0x000, 0x80));
  EXPECT_EQ(board()->getStickyCode(), 0);
  void* file = openSession();
  EXPECT_EQ(statusRequest(file, VQY13K_IOCTL_unreserveClock), 0);
  close(file);
}

// A fatal board status un-programs the FPGA; a reload by the child driver
// afterwards must not touch the FPGA window (nor the CPLD behind it) before
// the new image is in.
TEST_F(FuzzRegression, AChildReloadAfterAFatalBoardStatusLeavesTheSilentFpgaWindowAlone) {
  host::SimulatedBoard& b = makeBoard(0x3A05);
  b.bridge().setTraceChannelWrites(false);
  ASSERT_EQ(bind(0x3A05), 0);
  // What the board interrupt handler's thread calls with the word.
  board()->shutDownOnBoardError(0x0000000100000000ull);
  ASSERT_FALSE(b.bridge().programmed());
  ASSERT_FALSE(board()->getIOGate()->isOpen());
  vqfuzz::reloadThroughChild(board(), 0x3A05);
  for (const std::string& v : host::takeViolations()) ADD_FAILURE() << v;
}

// Untying an engine sets its own channel back as master. While the FPGA
// is un-programmed (asleep, or after a fatal board status) that change
// must stay in the driver: the window does not answer.
TEST_F(FuzzRegression, ATiedEngineIsUntiedWithoutWritingTheSilentFpgaWindow) {
  struct Case {
    const char* name;
    bool sleepAndWake;   // else a fatal board status, then the close
  };
  for (const Case c : {Case{"sleep and wake", true}, Case{"fatal status and close", false}}) {
    SCOPED_TRACE(c.name);
    host::SimulatedBoard& b = makeBoard(0x3A06);   // two channels
    b.bridge().setTraceChannelWrites(false);
    ASSERT_EQ(bind(0x3A06), 0);
    void* file = openSession();
    ASSERT_EQ(onChannel(file, VQY13K_IOCTL_reserveGeneration, 0), 0);
    ASSERT_EQ(onChannel(file, VQY13K_IOCTL_tieEngineToSession, 1), 0);
    // Staged on the tied engine, so its untie has something to commit.
    vqy13k_deployResamplerSettings_in resampler{};
    resampler.channel = 1;
    std::memset(resampler.settings, 1, sizeof resampler.settings);
    ASSERT_EQ((call<vqy13k_deployResamplerSettings_in, vqy13k_deployResamplerSettings_out>(
                   file, VQY13K_IOCTL_deployResamplerSettings, resampler)
                   .result),
              0);
    if (c.sleepAndWake) {
      ASSERT_TRUE(changeState(tDeviceCore::kPnPStateSleep));
      ASSERT_TRUE(changeState(tDeviceCore::kPnPStateReady));
      EXPECT_EQ(board()->getStickyCode(), 0);
      EXPECT_EQ(vqmesk::rbTreeStep(&sessionOf(file)->tiedEngines, nullptr, 1), nullptr);
      // The new image's engines are free to reserve and tie again.
      EXPECT_EQ(onChannel(file, VQY13K_IOCTL_reserveGeneration, 0), 0);
      EXPECT_EQ(onChannel(file, VQY13K_IOCTL_tieEngineToSession, 1), 0);
    } else {
      board()->shutDownOnBoardError(0x0000000100000000ull);
      ASSERT_FALSE(b.bridge().programmed());
    }
    close(file);
    for (const std::string& v : host::takeViolations()) ADD_FAILURE() << v;
    remove();
    release();
  }
}

// A fatal board status reaches the driver through the interrupt path; its
// shutdown un-programs the FPGA and only then closes the gate. A request
// made while the shutdown waits for the un-programming must not reach the
// dead window: it waits and is refused with the close code.
class FuzzRegressionDuringShutdown : public FuzzRegression,
                                     public ::testing::WithParamInterface<uint32_t> {};

TEST_P(FuzzRegressionDuringShutdown, ARequestWaitsForTheClosedGate) {
  host::SimulatedBoard& b = makeBoard(0x3A05);
  b.bridge().setTraceChannelWrites(false);
  ASSERT_EQ(bind(0x3A05), 0);
  void* file = openSession();
  // Bit 32: a fault in bits 0-4 of the high word.
  b.bridge().interrupts().raise({}, 0x0000000100000000ull);
  host::settle();
  host::settleInterrupts();
  EXPECT_EQ(statusRequest(file, GetParam()), -63171);
  EXPECT_FALSE(board()->getIOGate()->isOpen());
  close(file);
  for (const std::string& v : host::takeViolations()) ADD_FAILURE() << v;
}

INSTANTIATE_TEST_SUITE_P(Requests, FuzzRegressionDuringShutdown,
                         ::testing::Values(VQY13K_IOCTL_selfTest,
                                           VQY13K_IOCTL_checkHardwareStatus));

}  // namespace
}  // namespace vqtest
