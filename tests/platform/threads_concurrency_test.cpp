// The named-thread controller over the stand-in kernel threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>

#include "host/debugger.h"
#include "host/faults.h"
#include "host/memory.h"
#include "host/threads.h"
#include "host/time.h"
#include "syncDoubles.h"
#include "vqkora/status/statusCodes.h"
#include "vqkora/synchronization/tWaitable.h"
#include "vqkora/thread/tThreadController.h"
#include "vqkora/trace/tTraceDestination.h"

using nVQKORAS100::tStatus;
using namespace vqzorvikkbd::nVQKORA000;

namespace {

using vqtest::GatedBody;

// Compares whole names against the kernel threads alive now, so the tests can see a thread appear
// after start and vanish after the join.
bool threadNamed(const std::string& name) {
  const std::vector<std::string> names = host::liveKernelThreadNames();
  return std::count(names.begin(), names.end(), name) > 0;
}

TEST(ThreadController, RunsTheBodyOnceOnANamedThread) {
  host::SimulatedTime sim;
  tStatus status;
  GatedBody body(status);
  tThreadController controller;
  controller.start(&body, status);
  ASSERT_EQ(status.code, 0);
  EXPECT_TRUE(controller.isStarted());
  EXPECT_TRUE(controller.isRunning());
  // The running flag is already true on return from start, but the new thread needs this chance to
  // run before its handle can be compared.
  host::settle();
  EXPECT_TRUE(threadNamed("vqy13k"));
  EXPECT_EQ(controller.getThreadIdentity(), body.handle.load());
  // The gate opens before stop, because stop joins the thread and so waits for the body to end.
  body.gate.set();
  controller.stop();
  EXPECT_FALSE(controller.isRunning());
  EXPECT_FALSE(threadNamed("vqy13k"));
  EXPECT_EQ(body.runs.load(), 1);
  controller.stop();   // nothing left to join
  EXPECT_EQ(body.runs.load(), 1);
}

TEST(ThreadController, StartingTwiceReportsRunningAndKeepsTheFirstThread) {
  host::SimulatedTime sim;
  tStatus status;
  GatedBody first(status);
  GatedBody second(status);
  tThreadController controller;
  controller.start(&first, 0, "vqy13k secondary ISR thread", status);
  ASSERT_EQ(status.code, 0);
  const uint64_t identity = controller.getThreadIdentity();
  // A separate record takes the expected error, so that status is still zero for the later start.
  tStatus again;
  controller.start(&second, again);
  EXPECT_EQ(again.code, kStatusThreadRunning);
  EXPECT_TRUE(controller.isRunning());
  EXPECT_EQ(controller.getThreadIdentity(), identity);
  // Gives a wrongly started second thread time to run, without which a count of 0 would prove
  // nothing.
  host::settle();
  EXPECT_EQ(second.runs.load(), 0);
  first.gate.set();
  controller.stop();
  // Once stopped, the controller starts a new thread.
  second.gate.set();
  controller.start(&second, status);
  controller.stop();
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(second.runs.load(), 1);
  // The identity stays readable after stop; the dump test relies on this as well.
  EXPECT_NE(controller.getThreadIdentity(), 0u);
}

TEST(ThreadController, KernelRefusalGivesOSFailureAndNoFlags) {
  tStatus status;
  GatedBody body(status);
  tThreadController controller;
  host::FaultScope fault(host::fault::kThread);
  controller.start(&body, status);
  EXPECT_EQ(status.code, kStatusOSFailure);
  // A refused start leaves both flags down, so the stop below finds no thread to join.
  EXPECT_FALSE(controller.isStarted());
  EXPECT_FALSE(controller.isRunning());
  controller.stop();   // joins nothing
  EXPECT_EQ(body.runs.load(), 0);
}

TEST(ThreadController, DestroyingARunningControllerJoinsItsThread) {
  host::SimulatedTime sim;
  tStatus status;
  GatedBody body(status);
  {
    tThreadController controller;
    controller.start(&body, status);
    ASSERT_EQ(status.code, 0);
    host::settle();
    // No stop is called here: the controller's destructor joins at the end of this block. The body
    // is declared outside it and so outlives the thread that uses it.
    body.gate.set();
  }
  EXPECT_FALSE(threadNamed("vqy13k"));
  EXPECT_EQ(body.runs.load(), 1);
}

TEST(ThreadController, DumpTellsWhetherTheThreadRuns) {
  host::SimulatedTime sim;
  tStatus status;
  GatedBody body(status);
  tThreadController controller;
  tConsoleTraceDestination console;
  // Drops any earlier output, so the count of two lines covers only these dumps.
  host::clearDebuggerOutput();
  controller.dump(&console, "> ");
  controller.start(&body, status);
  controller.dump(&console, "");
  // A null destination is accepted and prints nothing, hence two lines from three calls.
  controller.dump(nullptr, "");
  body.gate.set();
  controller.stop();
  const std::vector<std::string> lines = host::takeDebuggerOutput();
  ASSERT_EQ(lines.size(), 2u);
  char expected[256];
  // Addresses differ from run to run, so the expected text is formatted here with the controller's
  // own pointer.
  std::snprintf(expected, sizeof expected, "> tThreadController(0x%p) is not running\n",
                static_cast<void*>(&controller));
  EXPECT_EQ(lines[0], expected);
  std::snprintf(expected, sizeof expected,
                "tThreadController(0x%p) is running at 0([priority unavailable on this OS]) "
                "with ID 0x%p\n",
                static_cast<void*>(&controller),
                reinterpret_cast<void*>(static_cast<uintptr_t>(controller.getThreadIdentity())));
  EXPECT_EQ(lines[1], expected);
}

}  // namespace
