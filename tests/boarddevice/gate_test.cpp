// The request gate's conditions in their order, the reset request and the
// fatal board status.
#include <functional>

#include "boardDeviceFixture.h"
#include "host/trace.h"
#include "source/teshPrimitives/DownloadManager.h"

namespace vqtest {
namespace {

using vqzorvikkbd::ZorvikDevice;
constexpr int32_t kInvalidated = static_cast<int32_t>(0xbffa9179u);
constexpr int32_t kForeignChannel = static_cast<int32_t>(0xbffa40bdu);
constexpr int32_t kCalibrationElsewhere = static_cast<int32_t>(0xbffa40b6u);
constexpr int32_t kProgrammingFailed = -63150;

class Gate : public BoundBoardTest {
 protected:
  void holdFpgaDownload(void* file) {
    sessionOf(file)->fpgaDownloadList.append(board()->fpgaDownloadItem().node);
  }
  int32_t reset(void* file) { return statusRequest(file, VQY13K_IOCTL_reset); }
};

TEST_F(Gate, ResetNeedsTheDownloadReservationAndNoForeignChannel) {
  void* a = openSession();
  void* b = openSession();
  EXPECT_EQ(reset(a), -52003);
  holdFpgaDownload(a);
  sessionOf(b)->channelList.append(board()->channelNodes().nodes[0]->node);
  clearPrimitiveSetLog();
  EXPECT_EQ(reset(a), kForeignChannel);
  EXPECT_EQ(board()->getResetCounter(), 0u);
  EXPECT_TRUE(primitiveSetLog().empty());
  EXPECT_EQ(statusRequest(b, VQY13K_IOCTL_unreserveClock), 0) << "b stays valid";
  close(b);
  close(a);
}

TEST_F(Gate, AResetInvalidatesEveryOtherSessionAndKeepsTheirReservations) {
  void* a = openSession();
  void* b = openSession();
  holdFpgaDownload(a);
  sessionOf(b)->channelList.append(board()->channelNodes().nodes[0]->node);
  // b's channel would block the reset: give it to a instead.
  board()->channelNodes().nodes[0]->node.unlink();
  sessionOf(a)->channelList.append(board()->channelNodes().nodes[0]->node);
  const uint8_t clock[8] = {1};
  EXPECT_EQ(deployClocking(b, clock), 0);
  clearPrimitiveSetLog();
  EXPECT_EQ(reset(a), 0);
  EXPECT_EQ(board()->getResetCounter(), 1u);
  EXPECT_EQ(primitiveSetLog(), std::vector<std::string>{"resetDevice 0"});
  EXPECT_EQ(board()->deviceClockCount(), 0u) << "clock reservations are released";
  EXPECT_EQ(board()->getIOState(), ZorvikDevice::kIOStateOpen);
  EXPECT_EQ(statusRequest(a, VQY13K_IOCTL_unreserveClock), 0);
  EXPECT_EQ(statusRequest(b, VQY13K_IOCTL_unreserveClock), kInvalidated);
  EXPECT_TRUE(sessionOf(a)->holdsFpgaDownload());
  close(b);
  close(a);
}

TEST_F(Gate, DeviceIOReopensEvenWhenTheResetFails) {
  void* a = openSession();
  holdFpgaDownload(a);
  primitiveSetDoubleConfig().resetCode = -52018;
  EXPECT_EQ(reset(a), -52018);
  EXPECT_EQ(board()->getIOState(), ZorvikDevice::kIOStateOpen);
  primitiveSetDoubleConfig().resetCode = 0;
  EXPECT_EQ(statusRequest(a, VQY13K_IOCTL_unreserveClock), 0);
  close(a);
}

TEST_F(Gate, CalibrationHeldElsewhereStopsOnlyExclusiveRequestsOfOtherSessions) {
  void* holder = openSession();
  void* other = openSession();
  sessionOf(holder)->calibrationList.append(board()->calibrationNode().node);
  EXPECT_EQ(statusRequest(other, VQY13K_IOCTL_unreserveClock), kCalibrationElsewhere);
  EXPECT_EQ(statusRequest(holder, VQY13K_IOCTL_unreserveClock), 0);
  close(other);
  close(holder);
  EXPECT_FALSE(board()->calibrationNode().isReserved());
}

TEST_F(Gate, ClosedDeviceIOIsRefusedUntilResumed) {
  void* a = openSession();
  board()->suspendIO(vqzorvikkbd::nVQKORA000::tEventDescriptor(), 0, false);
  EXPECT_EQ(statusRequest(a, VQY13K_IOCTL_unreserveClock), -52022);
  board()->resumeIO(vqzorvikkbd::nVQKORA000::tEventDescriptor());
  EXPECT_EQ(statusRequest(a, VQY13K_IOCTL_unreserveClock), 0);
  close(a);
}

// The close code each board status word selects (bits 32-63 are H).
TEST_F(Gate, AFatalBoardWordUnprogramsTheFpgaAndClosesTheGateWithItsCode) {
  const struct {
    uint64_t word;
    int32_t code;   // 0: nothing happens
  } cases[] = {
      {0x0000000100000000ull, -63171},
      {0x0000000200000000ull, -63171},
      {0x0000000400000000ull, -63171},
      {0x0000000800000000ull, -63171},
      {0x0000001000000000ull, -63171},
      {0x0000002000000000ull, -63170},
      {0x0000080000000000ull, -63170},
      // Only bits 12-31 of H: the FPGA is still un-programmed, so requests
      // must not pass.
      {0x0000100000000000ull, -63150},
      {0x00000000FFFFFFFFull, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    if (device() == nullptr) {
      ASSERT_EQ(bind(), 0);
    }
    void* a = openSession();
    const uint64_t unprograms = boards_.back()->bridge().unprogramCommands();
    board()->shutDownOnBoardError(c.word);
    if (c.code == 0) {
      EXPECT_TRUE(board()->getIOGate()->isOpen());
      EXPECT_TRUE(boards_.back()->bridge().programmed());
      EXPECT_EQ(statusRequest(a, VQY13K_IOCTL_unreserveClock), 0);
    } else {
      EXPECT_FALSE(boards_.back()->bridge().programmed());
      EXPECT_GT(boards_.back()->bridge().unprogramCommands(), unprograms);
      EXPECT_EQ(board()->getIOGate()->getCloseStatus(), c.code);
      host::takeTrace();
      host::startTrace();
      EXPECT_EQ(statusRequest(a, VQY13K_IOCTL_unreserveClock), c.code);
      const IoctlResult dac = call<vqy13k_readMainDacSettings_in, vqy13k_readMainDacSettings_out>(
          a, VQY13K_IOCTL_readMainDacSettings, vqy13k_readMainDacSettings_in{});
      EXPECT_EQ(outOf<vqy13k_readMainDacSettings_out>(dac).status, c.code);
      EXPECT_EQ(board()->getIOGate()->getInFlight(), 0u);
      host::stopTrace();
      for (const host::TraceEvent& e : host::takeTrace()) {
        EXPECT_FALSE(e.space == "bar0" && e.address >= host::SimulatedBoard::kFpgaWindow &&
                     e.address < host::SimulatedBoard::kFpgaWindow + host::SimulatedBoard::kFpgaWindowSize)
            << "FPGA access after the shutdown at " << std::hex << e.address;
      }
    }
    close(a);
    remove();
    release();
    boards_.clear();
  }
}


// A download after the fatal word (the FPGA child's driver reaches the same
// download manager) writes nothing to the board: its un-programming step
// too fails at the closed gate.
TEST_F(Gate, ADownloadAfterAFatalWordWritesNothingToTheBoard) {
  board()->shutDownOnBoardError(0x0000000100000000ull);
  ASSERT_FALSE(boards_.back()->bridge().programmed());
  const uint64_t unprograms = boards_.back()->bridge().unprogramCommands();
  const uint64_t starts = boards_.back()->bridge().programmingStarts();
  const std::vector<uint8_t> image(64, 0xFF);
  host::takeTrace();
  host::startTrace();
  nVQKORAS100::tStatus status;
  board()->getBoardKitObjects()->getDownloadManager()->download(image.data(), image.size(),
                                                               status);
  host::stopTrace();
  EXPECT_EQ(status.getCode(), -63171);
  EXPECT_EQ(boards_.back()->bridge().unprogramCommands(), unprograms);
  EXPECT_EQ(boards_.back()->bridge().programmingStarts(), starts);
  for (const host::TraceEvent& e : host::takeTrace()) {
    EXPECT_FALSE(e.space == "bar0" && e.kind == host::TraceEvent::Kind::kWrite)
        << "written after the fatal word at " << std::hex << e.address;
  }
}

TEST_F(Gate, ASeededErrorWinsOverTheStickyStatus) {
  void* a = openSession();
  board()->shutDownOnBoardError(0x0000000100000000ull);
  EXPECT_EQ(statusRequest(a, VQY13K_IOCTL_unreserveClock, -52007), -52007);
  EXPECT_EQ(statusRequest(a, VQY13K_IOCTL_unreserveClock, 5), -63171);
  close(a);
}

// The primitive set is called under the request mutex alone for a shared
// request and under the session mutex too for an exclusive one: what the
// kernel layer's books say the calling thread owned at the call.
TEST_F(Gate, AnExclusiveRequestRunsUnderTheSessionMutexAndASharedOneDoesNot) {
  void* a = openSession();
  const struct {
    const char* call;   // the primitive set's log entry of the request
    std::function<void()> request;
    int mutexes;
  } cases[] = {
      {"deployMainDac",
       [&] {
         call<vqy13k_deployMainDacSettings_in, vqy13k_deployMainDacSettings_out>(
             a, VQY13K_IOCTL_deployMainDacSettings, vqy13k_deployMainDacSettings_in{});
       },
       2},
      {"readMainDac",
       [&] {
         call<vqy13k_readMainDacSettings_in, vqy13k_readMainDacSettings_out>(
             a, VQY13K_IOCTL_readMainDacSettings, vqy13k_readMainDacSettings_in{});
       },
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    clearPrimitiveSetLog();
    c.request();
    const std::vector<std::string> log = primitiveSetLog();
    const std::vector<int> held = primitiveSetMutexCounts();
    ASSERT_EQ(log.size(), 1u);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(log[0].substr(0, log[0].find(' ')), c.call);
    EXPECT_EQ(held[0], c.mutexes);
  }
  close(a);
}

// The sticky status is merged before the gate's own conditions: a device
// that failed its reload answers with that code whatever else would refuse
// the request (device I/O closed, the I/O gate closed, a session from
// before a reset, the calibration reservation held by another session).
TEST_F(BoardDeviceTest, AStickyErrorComesBeforeEveryRefusalOfTheGatesOwn) {
  const struct {
    const char* name;
    // Sets the condition up for session b's request, through session a.
    std::function<void(void* a)> condition;
    int32_t own;        // what b's request meets without a sticky error
    bool afterSticky;   // set up once the sticky error is there
  } cases[] = {
      {"device I/O closed",
       [&](void*) {
         board()->suspendIO(vqzorvikkbd::nVQKORA000::tEventDescriptor(), 0, false);
       },
       -52022, false},
      // A download after the close would fail with the close code itself.
      {"I/O gate closed", [&](void*) { board()->shutDownOnBoardError(0x0000000100000000ull); },
       -63171, true},
      {"session from before a reset",
       [&](void* a) {
         sessionOf(a)->fpgaDownloadList.append(board()->fpgaDownloadItem().node);
         EXPECT_EQ(statusRequest(a, VQY13K_IOCTL_reset), 0);
       },
       kInvalidated, false},
      {"calibration held elsewhere",
       [&](void* a) {
         sessionOf(a)->calibrationList.append(board()->calibrationNode().node);
       },
       kCalibrationElsewhere, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(bind(), 0);
    void* a = openSession();
    void* b = openSession();
    if (!c.afterSticky) {
      c.condition(a);
      EXPECT_EQ(statusRequest(b, VQY13K_IOCTL_unreserveClock), c.own);
    }
    // A reload whose programming fails: its code becomes sticky.
    boards_.back()->bridge().faults().programmingFails = true;
    const uint8_t image[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0x99, 0x55, 0x66};
    nVQKORAS100::tStatus reload;
    board()->getBoardKitObjects()->getDownloadManager()->download(image, sizeof image, reload);
    ASSERT_EQ(reload.getCode(), kProgrammingFailed);
    ASSERT_EQ(board()->getStickyCode(), kProgrammingFailed);
    if (c.afterSticky) c.condition(a);
    EXPECT_EQ(statusRequest(b, VQY13K_IOCTL_unreserveClock), kProgrammingFailed);
    close(b);
    close(a);
    remove();
    release();
    boards_.clear();
  }
}

// The shutdown works on its own status: an error already sticky does not
// keep the FPGA programmed.
TEST_F(BoardDeviceTest, AFatalWordUnprogramsEvenWithAStickyError) {
  primitiveSetDoubleConfig().constructCode = -52018;
  ASSERT_EQ(bind(), 0);
  ASSERT_EQ(board()->getStickyCode(), -52018);
  ASSERT_TRUE(boards_.back()->bridge().programmed());
  board()->shutDownOnBoardError(0x0000000100000000ull);
  EXPECT_FALSE(boards_.back()->bridge().programmed());
  EXPECT_EQ(board()->getIOGate()->getCloseStatus(), -63171);
  EXPECT_EQ(board()->getStickyCode(), -52018) << "the first error stays";
}

}  // namespace
}  // namespace vqtest
