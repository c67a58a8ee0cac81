// A fatal board status while the start-up thread brings up the primitive
// set of a new start: the FPGA stays loaded until the set is built, and
// goes only after.
#include <atomic>

#include "boardDeviceFixture.h"
#include "host/time.h"
#include "host/violations.h"

namespace vqtest {
namespace {

using vqzorvikkbd::nVQKORA000::tDeviceCore;
using vqzorvikkbd::nVQKORA000::tEventDescriptor;

std::atomic<bool> gBuilding{false};
std::atomic<bool> gLoadedThroughout{false};
host::SimulatedBoard* gBoard = nullptr;

// The bring-up takes a while of simulated time; the FPGA must answer
// all along.
void slowBringUp() {
  gBuilding = true;
  nVQKIX250_sleepTimeout(50000);
  gLoadedThroughout = gBoard->bridge().programmed();
}

class FatalStartup : public BoardDeviceTest {
 protected:
  void TearDown() override {
    primitiveSetDoubleConfig().duringConstruction = nullptr;
    gBoard = nullptr;
    BoardDeviceTest::TearDown();
  }
  bool changeState(uint32_t target) {
    nVQKORAS100::tStatus status;
    return board()->changePnPState(tEventDescriptor(), target, 2, false, status);
  }
};

TEST_F(FatalStartup, AFatalStatusDuringTheBringUpOfANewStartWaitsForIt) {
  gBoard = &makeBoard(0x3A05);
  ASSERT_EQ(bind(0x3A05), 0);
  ASSERT_TRUE(changeState(tDeviceCore::kPnPStateNotStarted));
  gBuilding = false;
  gLoadedThroughout = false;
  primitiveSetDoubleConfig().duringConstruction = slowBringUp;
  ASSERT_TRUE(changeState(tDeviceCore::kPnPStateReady));
  for (int i = 0; i < 100000 && !gBuilding; ++i) {
    host::settle();
    if (!gBuilding) nVQKIX250_sleepTimeout(100);
  }
  ASSERT_TRUE(gBuilding) << "the start-up thread never built a set";
  // What the board interrupt handler's thread calls with the word.
  board()->shutDownOnBoardError(0x0000000100000000ull);
  waitForStartup();
  EXPECT_TRUE(gLoadedThroughout.load()) << "the FPGA went while the set was being built";
  EXPECT_FALSE(gBoard->bridge().programmed());
  EXPECT_EQ(board()->getIOGate()->getCloseStatus(), -63171);
  for (const std::string& v : host::takeViolations()) ADD_FAILURE() << v;
}

}  // namespace
}  // namespace vqtest
