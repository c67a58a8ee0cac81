// The device core as the platform drives it: PnP transitions, admission of
// requests in each I/O state, sessions.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "driverDoubles/testDriver.h"
#include "host/memory.h"
#include "host/pci.h"
#include "host/threads.h"
#include "host/time.h"
#include "kernel_thread.h"
#include "vqkora/cppNewDelete/newDelete.h"
#include "vqkora/kix/nVQKIX_thread.h"
#include "vqkora/status/statusCodes.h"

namespace vqtest {
namespace {

using namespace vqzorvikkbd::nVQKORA000;
using State = tDeviceCore::tPnPState;

// Drives the device core without loading a driver or offering a device. The test calls the state
// changes itself and sees their results directly.
class DirectDevice : public ::testing::Test {
 protected:
  DirectDevice() {
    // The configuration is global and outlives a test, so it is reset before this fixture's own
    // settings go in. Otherwise a failing openCode or startCode from one test would carry over
    // into the next.
    testDriverConfig() = TestDriverConfig{};
    testDriverConfig().mapBar0 = false;
    testDriverConfig().reserveInterrupt = false;   // the block names no interrupt
    // Taken before any device exists. The destructor compares against it after the delete, so
    // every test on this fixture also checks that the device freed all its kernel blocks.
    baseline_ = host::liveKernelBlocks();
  }
  ~DirectDevice() override {
    // Runs before the members are destroyed, so the simulated time and the PCI function still
    // exist while the device is torn down. Deleting null is fine for tests that never called make.
    delete device_;
    EXPECT_EQ(host::liveKernelBlocks(), baseline_);
  }
  // The fixture keeps ownership of the returned device. Call it once per test: a second call would
  // overwrite the only pointer to the first device, and the leak check would fail.
  TestDevice& make() {
    nVQKORAS100::tStatus status;
    device_ = new (VQ_NEW_ARGS(status)) TestDevice(infoBlockFor(&function_, 5, 0, 0), status);
    EXPECT_EQ(status.getCode(), 0);
    return *device_;
  }
  // Walks a fresh device to `state` and forgets the calls made so far.
  TestDevice& makeIn(State state) {
    // NotPresent is entered straight from NotStarted, because going through Ready would also start
    // and stop the device. IOSuspended and Sleep are reached through Ready.
    TestDevice& d = make();
    nVQKORAS100::tStatus status;
    if (state == tDeviceCore::kPnPStateNotPresent) {
      EXPECT_TRUE(d.changePnPState(tEventDescriptor(), state, 1, false, status));
    } else if (state != tDeviceCore::kPnPStateNotStarted) {
      EXPECT_TRUE(d.changePnPState(tEventDescriptor(), tDeviceCore::kPnPStateReady, 0, false,
                                   status));
      if (state != tDeviceCore::kPnPStateReady) {
        EXPECT_TRUE(d.changePnPState(tEventDescriptor(), state, 2, false, status));
      }
    }
    EXPECT_EQ(d.getPnPState(), static_cast<uint32_t>(state));
    // Drops the calls made on the way, so a test's expected list holds only those of the
    // transition it asks for.
    d.clearLog();
    return d;
  }

  host::SimulatedTime time_;
  host::PciFunction function_;
  TestDevice* device_ = nullptr;
  uint64_t baseline_ = 0;
};

// One row of the transition table. The target is a plain number and not a State, so that a row can
// ask for a value such as 7 that is no state at all.
struct Transition {
  State from;
  uint32_t target;
  uint32_t suspendKind;
  bool result;
  uint32_t finalState;
  // Compared as a whole, so both the operations and their order count.
  std::vector<std::string> calls;
  int64_t code;
};

class PnPTransitions : public DirectDevice, public ::testing::WithParamInterface<Transition> {};

TEST_P(PnPTransitions, RunTheOperationsOfEachEdge) {
  const Transition& t = GetParam();
  TestDevice& d = makeIn(t.from);
  nVQKORAS100::tStatus status;
  EXPECT_EQ(d.changePnPState(tEventDescriptor(), t.target, t.suspendKind, false, status), t.result);
  EXPECT_EQ(d.getPnPState(), t.finalState);
  EXPECT_EQ(d.log(), t.calls);
  EXPECT_EQ(status.getCode(), t.code);
}

constexpr State kNotStarted = tDeviceCore::kPnPStateNotStarted;
constexpr State kReady = tDeviceCore::kPnPStateReady;
constexpr State kSuspended = tDeviceCore::kPnPStateIOSuspended;
constexpr State kSleep = tDeviceCore::kPnPStateSleep;
constexpr State kNotPresent = tDeviceCore::kPnPStateNotPresent;

// A distant target is reached edge by edge, each adding its calls. Ready to NotPresent goes by
// IOSuspended and NotStarted: "suspendIO 1", then "stop", then "disableIO". Sleep to NotPresent
// has "wake" but no "resumeIO", because it turns towards NotStarted from IOSuspended and never
// passes Ready.
INSTANTIATE_TEST_SUITE_P(
    Edges, PnPTransitions,
    ::testing::Values(
        Transition{kNotStarted, kReady, 0, true, kReady, {"start", "resumeIO"}, 0},
        Transition{kNotStarted, kNotPresent, 1, true, kNotPresent, {"disableIO"}, 0},
        Transition{kReady, kNotPresent, 1, true, kNotPresent,
                   {"suspendIO 1", "stop inside=0", "disableIO"}, 0},
        Transition{kReady, kSleep, 2, true, kSleep, {"suspendIO 2", "sleep"}, 0},
        Transition{kSleep, kReady, 0, true, kReady, {"wake", "resumeIO"}, 0},
        Transition{kSuspended, kReady, 0, true, kReady, {"resumeIO"}, 0},
        Transition{kSuspended, kNotStarted, 0, true, kNotStarted, {"stop inside=0"}, 0},
        Transition{kSleep, kNotPresent, 1, true, kNotPresent,
                   {"wake", "stop inside=0", "disableIO"}, 0},
        Transition{kReady, kReady, 0, true, kReady, {}, 0},
        // NotPresent is final: leaving it is refused instead of looping.
        Transition{kNotPresent, kReady, 0, false, kNotPresent, {}, kStatusWrongState},
        Transition{kNotPresent, kNotStarted, 0, false, kNotPresent, {}, kStatusWrongState},
        // A target no edge leads to is refused the same way.
        Transition{kReady, 7, 0, false, kReady, {}, kStatusWrongState}));

TEST_F(DirectDevice, FailedStartStaysNotStarted) {
  // The operation of the first edge fails, so the state must not advance and the start code has to
  // reach the caller.
  testDriverConfig().startCode = -52018;
  TestDevice& d = make();
  nVQKORAS100::tStatus status;
  EXPECT_FALSE(d.changePnPState(tEventDescriptor(), kReady, 0, false, status));
  EXPECT_EQ(status.getCode(), -52018);
  EXPECT_EQ(d.getPnPState(), 0u);
  // A status that already holds an error changes nothing.
  EXPECT_FALSE(d.changePnPState(tEventDescriptor(), kNotPresent, 1, false, status));
  EXPECT_EQ(d.getPnPState(), 0u);
}

TEST_F(DirectDevice, SuspendRefusedWhileSessionsAreOpen) {
  TestDevice& d = makeIn(kReady);
  nVQKORAS100::tStatus status;
  tSession* session = d.openSessionChecked(tEventDescriptor(), &d.interface0, status);
  ASSERT_NE(session, nullptr);
  // With the fourth argument true an open session makes the suspension fail, and requests stay
  // admitted. The refusal puts no error in the status: the same status is used again below, and a
  // status holding an error would make that call return false too.
  EXPECT_FALSE(d.changePnPState(tEventDescriptor(), kSuspended, 2, true, status));
  EXPECT_EQ(d.getPnPState(), static_cast<uint32_t>(kReady));
  EXPECT_EQ(d.getIOState(), tDeviceCore::kIOStateOpen);
  d.waitAndCloseSession(tEventDescriptor(session), session);
  EXPECT_TRUE(d.changePnPState(tEventDescriptor(), kSuspended, 2, true, status));
}

// Pins the number of each state as well as its name. A number outside the range gives a string and
// not null, so the result can go straight into a message.
TEST(PnPStateNames, NamesAndInvalid) {
  EXPECT_STREQ(tDeviceCore::pnpStateName(0), "kPnPStateNotStarted");
  EXPECT_STREQ(tDeviceCore::pnpStateName(1), "kPnPStateReady");
  EXPECT_STREQ(tDeviceCore::pnpStateName(2), "kPnPStateIOSuspended");
  EXPECT_STREQ(tDeviceCore::pnpStateName(3), "kPnPStateSleep");
  EXPECT_STREQ(tDeviceCore::pnpStateName(4), "kPnPStateNotPresent");
  EXPECT_STREQ(tDeviceCore::pnpStateName(7), "invalid");
}

// --- admission ---------------------------------------------------------------

struct Admission {
  const char* name;
  uint32_t ioState;
  // In microseconds, with 0 for a single try without waiting and kWaitForever for no limit.
  uint32_t timeout;
  bool admitted;
  int64_t code;
};

class BeginIO : public DirectDevice, public ::testing::WithParamInterface<Admission> {};

TEST_P(BeginIO, InEachState) {
  const Admission& a = GetParam();
  TestDevice& d = makeIn(kReady);
  nVQKORAS100::tStatus status;
  // The device starts out open, so only the other two states need a call: kind 2 pauses it and
  // disableIO closes it.
  if (a.ioState == tDeviceCore::kIOStatePaused) {
    d.suspendIO(tEventDescriptor(), 2, false);
  } else if (a.ioState == tDeviceCore::kIOStateClosed) {
    d.disableIO(tEventDescriptor());
  }
  const uint64_t before = host::nowNs();
  EXPECT_EQ(d.beginIO(nullptr, status, a.timeout), a.admitted);
  EXPECT_EQ(status.getCode(), a.code);
  // A refused caller must leave no count behind, since nothing would ever call endIO for it.
  EXPECT_EQ(d.getRequestsInFlight(), a.admitted ? 1u : 0u);
  if (a.timeout == 5000) {
    // The timeout is in microseconds and the clock in nanoseconds, so 5000 must take at least
    // 5,000,000 ns.
    EXPECT_GE(host::nowNs() - before, 5000u * 1000u);
  }
  // Balances the admission, so the device is not deleted with a request still counted.
  if (a.admitted) d.endIO(nullptr);
}

// There is no row for waiting forever while paused: it would block this single thread for good.
// The tests with threads below cover that case.
INSTANTIATE_TEST_SUITE_P(
    States, BeginIO,
    ::testing::Values(Admission{"open", tDeviceCore::kIOStateOpen, kWaitForever, true, 0},
                      Admission{"closed", tDeviceCore::kIOStateClosed, kWaitForever, false,
                                kStatusDeviceIODisabled},
                      Admission{"pausedTry", tDeviceCore::kIOStatePaused, 0, false,
                                kStatusTimedOut},
                      Admission{"pausedTimed", tDeviceCore::kIOStatePaused, 5000, false,
                                kStatusTimedOut}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(DirectDevice, BeginIOWithAnErrorStatusDoesNothing) {
  TestDevice& d = makeIn(kReady);
  nVQKORAS100::tStatus status;
  // Set beforehand to show that beginIO first looks at the status it is given. The device is open
  // and would otherwise admit the request.
  VQ_SET_CODE(status, -52001);
  EXPECT_FALSE(d.beginIO(nullptr, status, kWaitForever));
  EXPECT_EQ(d.getRequestsInFlight(), 0u);
}

TEST_F(DirectDevice, PausedCallersAreAdmittedOnResume) {
  TestDevice& d = makeIn(kReady);
  d.suspendIO(tEventDescriptor(), 2, false);
  std::atomic<int> admitted{0};
  {
    KernelThread a([&] {
      nVQKORAS100::tStatus s;
      if (d.beginIO(nullptr, s, kWaitForever)) ++admitted;
    });
    KernelThread b([&] {
      nVQKORAS100::tStatus s;
      if (d.beginIO(nullptr, s, kWaitForever)) ++admitted;
    });
    // Gives both threads time to reach their wait. Without it, the zero checked next could just
    // mean that they had not run yet.
    host::settle();
    EXPECT_EQ(admitted.load(), 0);
    // Has to happen inside the block, because its end waits for both threads and they return only
    // once I/O is resumed.
    d.resumeIO(tEventDescriptor());
  }
  EXPECT_EQ(admitted.load(), 2);
  EXPECT_EQ(d.getRequestsInFlight(), 2u);
  // The threads are gone but their two requests still count. Ending them here works because a
  // request is not tied to the thread that began it.
  d.endIO(nullptr);
  d.endIO(nullptr);
}

TEST_F(DirectDevice, ClosingWakesEveryPausedCallerWithIODisabled) {
  TestDevice& d = makeIn(kReady);
  d.suspendIO(tEventDescriptor(), 2, false);
  std::atomic<int> disabled{0};
  {
    std::vector<std::unique_ptr<KernelThread>> callers;
    for (int i = 0; i < 3; ++i) {
      callers.push_back(std::make_unique<KernelThread>([&] {
        nVQKORAS100::tStatus s;
        if (!d.beginIO(nullptr, s, kWaitForever) && s.getCode() == kStatusDeviceIODisabled) {
          ++disabled;
        }
      }));
    }
    host::settle();
    // Kind 1 closes I/O where kind 2 only paused it. All three callers have to be woken: one left
    // waiting would keep its thread, and with it this block, from ending.
    d.suspendIO(tEventDescriptor(), 1, false);
  }
  EXPECT_EQ(disabled.load(), 3);
  EXPECT_EQ(d.getRequestsInFlight(), 0u);
}

TEST_F(DirectDevice, InterruptedWhilePausedReportsWaitInterrupted) {
  TestDevice& d = makeIn(kReady);
  d.suspendIO(tEventDescriptor(), 2, false);
  // Atomic because the caller's thread writes it while this one reads it. The code below is a
  // plain variable, since it is read only after the block has ended and the thread with it.
  std::atomic<uint64_t> handle{0};
  int64_t code = 0;
  {
    KernelThread caller([&] {
      handle = nVQKIX100_getThreadHandle();
      nVQKORAS100::tStatus s;
      d.beginIO(nullptr, s, kWaitForever);
      code = s.getCode();
    });
    host::settle();
    ASSERT_TRUE(host::interruptThread(handle.load()));
  }
  EXPECT_EQ(code, kStatusWaitInterrupted);
}

// --- sessions ------------------------------------------------------------------

TEST_F(DirectDevice, SessionIsNotClosedWhileItsRequestIsInFlight) {
  TestDevice& d = makeIn(kReady);
  nVQKORAS100::tStatus status;
  tSession* session = d.openSessionChecked(tEventDescriptor(), &d.interface0, status);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(d.getOpenSessionCount(), 1u);
  // Counts the request on the session as well as on the device. The session's own count is what
  // holds back its closing.
  ASSERT_TRUE(d.beginIO(session, status, kWaitForever));
  EXPECT_EQ(session->requestsInFlight, 1u);
  {
    KernelThread closer([&] {
      d.closeSession(tEventDescriptor(session));
      // Blocks until the session has no request left. It therefore runs on its own thread, while
      // this one ends the request.
      d.waitAndCloseSession(tEventDescriptor(session), session);
    });
    host::settle();
    // An empty log after the closer has settled shows that it is waiting and has not closed the
    // session early.
    EXPECT_EQ(d.log(), std::vector<std::string>{});
    EXPECT_EQ(d.getOpenSessionCount(), 1u);
    d.endIO(session);
  }
  EXPECT_EQ(d.log(), std::vector<std::string>{"session closed"});
  EXPECT_EQ(d.getOpenSessionCount(), 0u);
}

TEST_F(DirectDevice, FailedOpenIsNotCounted) {
  // Set before the open, whose error has to reach the caller along with a null session. The count
  // stays at 0, as no close will follow for a session that never existed.
  testDriverConfig().openCode = -52020;
  TestDevice& d = makeIn(kReady);
  nVQKORAS100::tStatus status;
  EXPECT_EQ(d.openSessionChecked(tEventDescriptor(), &d.interface0, status), nullptr);
  EXPECT_EQ(status.getCode(), -52020);
  EXPECT_EQ(d.getOpenSessionCount(), 0u);
}

TEST_F(DirectDevice, DefaultOpenIsNotSupported) {
  nVQKORAS100::tStatus status;
  // Separate from the fixture's device, so the test deletes it itself. The fixture's block count
  // would show it if that were left out.
  auto* plain = new (VQ_NEW_ARGS(status)) PlainDevice(infoBlockFor(&function_, 1, 0, 0), status);
  tDeviceInterface interface(plain, "plain", nullptr);
  EXPECT_EQ(plain->openSessionChecked(tEventDescriptor(), &interface, status), nullptr);
  EXPECT_EQ(status.getCode(), kStatusNotSupported);
  EXPECT_EQ(plain->getOpenSessionCount(), 0u);
  delete plain;
}

}  // namespace
}  // namespace vqtest

namespace vqtest {
namespace {

// --- asynchronous I/O ------------------------------------------------------------

class AsyncIO : public DirectDevice {
 protected:
  void SetUp() override {
    TestDevice& d = makeIn(kReady);
    nVQKORAS100::tStatus status;
    session_ = d.openSessionChecked(tEventDescriptor(), &d.interface0, status);
    ASSERT_NE(session_, nullptr);
  }
  void TearDown() override {
    // Closes the session while the device still exists, since the base destructor deletes it
    // afterwards. This waits for the session's requests, so a test has to finish its records
    // first. The pointer is null if SetUp failed before opening.
    if (session_ != nullptr) device_->waitAndCloseSession(tEventDescriptor(session_), session_);
  }
  tSession* session_ = nullptr;
};

TEST_F(AsyncIO, ClosingTheSessionCancelsAndCompletesItsRecords) {
  // A local, so it has to be off the device's and session's lists before the test returns.
  TestAsyncIO record;
  nVQKORAS100::tStatus status;
  device_->startAsyncIO(record, session_, status);
  ASSERT_EQ(status.getCode(), 0);
  EXPECT_EQ(record.state, 1u);
  EXPECT_EQ(record.started, 1);
  EXPECT_EQ(device_->getRequestsInFlight(), 1u);
  EXPECT_EQ(session_->requestsInFlight, 1u);
  // Cancelling happens within this call, with no thread or settling needed. The record is
  // cancelled and completed exactly once, leaves both lists and gives back its request on the
  // device and the session.
  device_->closeSession(tEventDescriptor(session_));
  EXPECT_EQ(record.cancels, 1);
  EXPECT_EQ(record.completions, 1);
  EXPECT_EQ(record.completedWith, nullptr);
  EXPECT_EQ(record.state, 0u);
  EXPECT_EQ(device_->getRequestsInFlight(), 0u);
  EXPECT_TRUE(session_->asyncIOList.empty());

  TestAsyncIO late;
  // The session object still exists but is closing, so a new record is refused before its start
  // operation runs. Accepting it would add work after the pass that cancels everything.
  device_->startAsyncIO(late, session_, status);
  EXPECT_EQ(status.getCode(), kStatusSessionClosing);
  EXPECT_EQ(late.started, 0);
}

TEST_F(AsyncIO, SuspensionCancelsEveryRecordItMay) {
  // Three records that suspension treats differently: one that cancels, one that is asked but
  // refuses, and one that must not be asked at all.
  TestAsyncIO cancellable, stubborn, excluded;
  stubborn.cancelSucceeds = false;
  nVQKORAS100::tStatus status;
  device_->startAsyncIO(cancellable, session_, status);
  device_->startAsyncIO(stubborn, session_, status);
  device_->startAsyncIO(excluded, nullptr, status);
  // Marked after it was started and before the suspension, which is when the mark is looked at.
  excluded.excluded = 1;
  ASSERT_EQ(status.getCode(), 0);
  EXPECT_EQ(device_->getRequestsInFlight(), 3u);

  // Succeeds although two of the three records remain, so the device can be paused with requests
  // still in flight.
  EXPECT_TRUE(device_->suspendIO(tEventDescriptor(), 2, false));
  EXPECT_EQ(cancellable.state, 0u);
  EXPECT_EQ(stubborn.cancels, 1);
  EXPECT_EQ(stubborn.cancelRequested, 1);
  EXPECT_EQ(stubborn.state, 1u);
  EXPECT_EQ(excluded.cancels, 0);
  EXPECT_EQ(device_->getRequestsInFlight(), 2u);
  device_->cancelAllAsyncIO();
  EXPECT_EQ(stubborn.cancels, 1) << "a record is asked to cancel once";

  // No new record while paused.
  TestAsyncIO refused;
  // Unlike beginIO, which can wait for a resume, starting a record on a paused device fails at
  // once.
  device_->startAsyncIO(refused, session_, status);
  EXPECT_EQ(status.getCode(), kStatusDeviceIODisabled);
  // The owners finish what did not cancel.
  for (TestAsyncIO* r : {&stubborn, &excluded}) {
    // The lock covers only the unlinking from the session's and the device's lists and is released
    // before endIO. The records are locals, so they must leave the lists before they go out of
    // scope, and TearDown would wait forever for the session's remaining request.
    device_->acquireAsyncIOLock();
    r->sessionLink.link.unlink();
    r->deviceLink.link.unlink();
    device_->releaseAsyncIOLock();
    // Each record ends on the session it was started with, which is null for the excluded one, so
    // the two calls take the count from 2 to 0.
    device_->endIO(r->session);
  }
  EXPECT_EQ(device_->getRequestsInFlight(), 0u);
}

}  // namespace
}  // namespace vqtest
