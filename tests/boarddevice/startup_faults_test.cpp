// Every allocation, creation and hardware wait of add device, start and the
// start-up thread failing once: the bind ends with the point's code or a
// device whose sessions are refused with a sticky code; nothing hangs,
// nothing is left behind.
#include <tuple>

#include "boardDeviceFixture.h"
#include "host/busServices.h"
#include "host/faults.h"
#include "host/memory.h"
#include "host/pci.h"
#include "host/registration.h"
#include "host/violations.h"

namespace vqtest {
namespace {

using vqzorvikkbd::nVQKORA000::toKixStatus;

struct StartupPoint {
  const char* name;
  const char* point;
  int64_t code;   // what a failing call reports when it fails the bind
};

void PrintTo(const StartupPoint& p, std::ostream* os) { *os << p.name; }

// The calls of a point are shared out over this many tests, so that each
// stays short under the sanitizers.
constexpr uint64_t kSlices = 4;

const StartupPoint kPoints[] = {
    {"malloc", host::fault::kMalloc, -52000},
    {"spinLock", host::fault::kSpinLock, -52000},
    {"mutex", host::fault::kMutex, -52000},
    {"event", host::fault::kEvent, -52000},
    {"thread", host::fault::kThread, -52008},
    {"addWorkerThread", host::fault::kAddWorkerThread, -52008},
    {"createPDO", host::fault::kCreatePDO, -52000},
    {"registerInterface", host::fault::kRegisterInterface, -52000},
    {"registerProperty", host::fault::kRegisterProperty, -52003},
    {"mapBAR", "kix.mapPhysicalToKernel", -52000},
    {"setDMAMask", host::fault::kSetDMAMask, -52008},
    {"pageList", "kix.tPageList_create", -52000},
    {"pageListMapping", "kix.tPageList_mapToKernel", -52000},
};

using SweepSlice = std::tuple<StartupPoint, uint64_t>;

class StartupFaults : public BoardDeviceTest, public ::testing::WithParamInterface<SweepSlice> {
 protected:
  const StartupPoint& point() const { return std::get<0>(GetParam()); }
  // Binds, opens one session, closes it and removes the device; the
  // results must be success or a code that explains itself.
  void runOnce() {
    makeBoard(0x3A05).bridge().setTraceChannelWrites(false);
    const int32_t bound = offer(boards_.back()->function(), kContextWord, false);
    if (bound != 0) {
      EXPECT_EQ(bound, toKixStatus(point().code)) << "add device";
      EXPECT_EQ(device(), nullptr);
    } else {
      waitForStartup();
      void* file = nullptr;
      const int32_t opened = open(file);
      const int64_t sticky = board()->getStickyCode();
      if (sticky < 0) {
        EXPECT_EQ(opened, toKixStatus(sticky)) << "opens fail with the sticky code";
      } else if (opened != 0) {
        EXPECT_EQ(opened, toKixStatus(point().code)) << "the session's own creation";
      }
      if (opened == 0) close(file);
      remove();
      release();
    }
    boards_.clear();
  }
};

TEST_P(StartupFaults, EachCallFailingOnceEndsWithItsCodeAndBalancedBooks) {
  const StartupPoint& p = point();
  const uint64_t slice = std::get<1>(GetParam());
  const uint64_t baseline = host::liveKernelBlocks();
  host::armFault(p.point, UINT64_MAX, 0);
  runOnce();
  const uint64_t calls = host::faultPointCalls(p.point);
  host::disarmFault(p.point);
  ASSERT_GT(calls, 0u) << p.point << " is never reached";
  EXPECT_EQ(host::liveKernelBlocks(), baseline);
  // Every call while few; otherwise the first ones and a spread over the rest.
  std::vector<uint64_t> picks;
  for (uint64_t k = 0; k < calls; ++k) {
    if (k % kSlices != slice) continue;
    if (calls <= 48 || k < 32 || k % (calls / 16) == 0) picks.push_back(k);
  }
  for (uint64_t k : picks) {
    SCOPED_TRACE(std::string(p.point) + " failing at call " + std::to_string(k) + " of " +
                 std::to_string(calls));
    host::armFault(p.point, k, 1);
    runOnce();
    host::disarmFault(p.point);
    host::settleBusServices();
    EXPECT_EQ(host::liveKernelBlocks(), baseline);
    EXPECT_EQ(host::liveIoMappings(), 0u);
    EXPECT_TRUE(host::livePDOs().empty());
    for (const std::string& v : host::takeViolations()) ADD_FAILURE() << "violation: " << v;
    if (HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Points, StartupFaults,
                         ::testing::Combine(::testing::ValuesIn(kPoints),
                                            ::testing::Range<uint64_t>(0, kSlices)),
                         [](const auto& param) {
                           return std::string(std::get<0>(param.param).name) + "_" +
                                  std::to_string(std::get<1>(param.param));
                         });

// The board's own waits failing: a download that never completes.
TEST_F(BoardDeviceTest, AFailedDownloadSignalsReadyKeepsIOClosedAndCreatesNoChild) {
  makeBoard(0x3A05).bridge().faults().programmingFails = true;
  ASSERT_EQ(offer(boards_.back()->function(), kContextWord, false), 0);
  waitForStartup();
  const int64_t sticky = board()->getStickyCode();
  EXPECT_LT(sticky, 0);
  EXPECT_EQ(board()->getPrimitiveSet(), nullptr);
  EXPECT_EQ(board()->getIOState(), vqzorvikkbd::ZorvikDevice::kIOStateClosed);
  EXPECT_FALSE(board()->isChildCreated());
  void* file = nullptr;
  EXPECT_EQ(open(file), toKixStatus(sticky));
}

}  // namespace
}  // namespace vqtest
