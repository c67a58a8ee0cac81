// The board's interrupt on the simulated bridge: reservation and enable
// words, the queue walk, DMA-channel handlers in the routine and threaded,
// the handler list, threaded handlers and the board status word's road to
// the device.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include "boardKitFixture.h"
#include "driverDoubles/interruptDoubles.h"
#include "host/faults.h"
#include "host/interruptController.h"
#include "host/pci.h"
#include "host/threads.h"
#include "source/teshPrimitives/InterruptHandler.h"
#include "source/teshPrimitives/InterruptManager.h"
#include "host/violations.h"
#include "vqkora/kix/nVQKIX_iomem.h"
#include "vqkora/kix/nVQKIX_thread.h"
#include "vqkora/kix/nVQKIX_time.h"
#include "vqkora/status/statusCodes.h"
#include "vqteshddk/base/glemm/boardKitCodes.h"
#include "vqteshddk/board/interruptManager/tSecondaryInterruptManager.h"

namespace vqtest {
namespace {

using vqzorvikkbd::InterruptHandler;
using vqzorvikkbd::InterruptManager;
using tSecondaryManager =
    vqzorvikkbd::nVQTESHDDK_4_0::nBoard::nInterruptManager::tSecondaryInterruptManager;

// ORed with kMaskB this gives 0x11000200, the enable word the attach test expects once both masks
// are on.
constexpr uint32_t kMaskA = 0x10000200;
constexpr uint32_t kMaskB = 0x01000000;
// The board handler's thread and the threads of threaded DMA handlers share this one name, so a
// count of the name is a count of live handler threads.
constexpr const char* kThreadName = "vqy13k secondary ISR thread";

size_t threadsNamed(const std::string& name) {
  const auto names = host::liveKernelThreadNames();
  return static_cast<size_t>(std::count(names.begin(), names.end(), name));
}

// Owns the interrupt managers and the board handler as raw pointers and smart pointers that a test
// may take down and build again halfway through. A test that deletes interrupts_ itself must also
// null it, because TearDown uses that pointer to decide whether there is anything to unregister
// and detach.
class BoardInterrupts : public BoardKitTest {
 protected:
  // Makes just the board. The device and the managers wait for build(), because whether the
  // function can do MSI has to be settled first.
  void SetUp() override {
    BoardKitTest::SetUp();
    makeBoard();
  }
  // Creates the objects without attaching, so nothing is reserved and no handler is registered
  // yet. Tests of the state before attach start from here; the others use bringUp(). manager_ must
  // exist before the InterruptManager that takes it, and interrupts_ before the secondary manager
  // and the board handler.
  void build(bool msi = true) {
    board_->function().msiCapable = msi;
    device_ = std::make_unique<BoardDeviceDouble>(*board_);
    tStatus status;
    makeManager(status);
    // The 8 is the DMA channel count: getDmaTableSize() reports it after attach, so channels 0 to
    // 7 are valid and 8 is the first one outside.
    interrupts_ = new (VQ_NEW_ARGS(status))
        InterruptManager(manager_, device_.get(), kMaskA, kMaskB, 1, 8, status);
    secondary_ = new (VQ_NEW_ARGS(status)) tSecondaryManager(interrupts_, device_.get(), status);
    boardHandler_ = std::make_unique<InterruptHandler>(device_.get(), interrupts_);
    ASSERT_EQ(status.getCode(), 0);
  }
  // Attached, the board handler registered, both masks on.
  void bringUp(bool msi = true) {
    build(msi);
    tStatus status;
    // Attach has to come before the registration. A handler registered with the secondary manager
    // earlier gets its thread but no place on the interrupt list, so it would not be woken.
    interrupts_->attach(status);
    boardLock_ = secondary_->registerHandler(boardHandler_.get(), status);
    interrupts_->enableBoardInterrupts(status);
    interrupts_->enableInterrupts(status);
    ASSERT_EQ(status.getCode(), 0);
  }
  // Undoes bringUp() in reverse: mask off, board handler unregistered, which ends its thread, then
  // detach. It also works after build() alone, since the status is not checked, and after a test
  // that nulled interrupts_. Two tests call it between their MSI and line passes.
  void TearDown() override {
    if (interrupts_ != nullptr) {
      tStatus status;
      interrupts_->disableBoardInterrupts(status);
      secondary_->unregisterHandler(boardHandler_.get(), status);
      interrupts_->detach();
    }
    // The secondary manager was built on interrupts_, so it goes first. Both deletes do nothing on
    // the null pointers a test may have left.
    delete secondary_;
    delete interrupts_;
    boardHandler_.reset();
    // Leak check at the end of each test in this fixture: no interrupt may stay reserved and no
    // handler thread may stay alive.
    EXPECT_EQ(host::liveInterruptReservations(), 0u);
    EXPECT_EQ(threadsNamed(kThreadName), 0u);
    BoardKitTest::TearDown();
  }
  host::BridgeModel& bridgeModel() { return board_->bridge().interrupts(); }
  // Raises one event and waits until the simulation is quiet, so the checks that follow don't race
  // with the routine or the handler threads. A test that keeps the routine busy on purpose must
  // call raise() directly, or the wait would not end.
  void fire(const std::vector<uint32_t>& words, uint64_t board = 0) {
    bridgeModel().raise(words, board);
    quiesce();
  }
  // A running total for the function. Tests that fire more than once compare it with a value taken
  // before.
  uint64_t claimed() { return host::interruptStats(board_->function()).claimed; }

  InterruptManager* interrupts_ = nullptr;
  tSecondaryManager* secondary_ = nullptr;
  std::unique_ptr<InterruptHandler> boardHandler_;
  // The lock under which the board handler's service runs. While a test holds it, the board word
  // stays undelivered and the bridge stays in service.
  vqzorvikkbd::nVQTESHDDK_4_0::nFunction::nInterrupt::iTeshBoardIsrLock* boardLock_ = nullptr;
  // Shared by several handler doubles so that one list shows the order of their calls.
  EventLog log_;
};

TEST_F(BoardInterrupts, AttachReservesAndEnablesOnMsiAndLine) {
  for (bool msi : {true, false}) {
    SCOPED_TRACE(msi ? "MSI" : "line");
    build(msi);
    host::startTrace();
    tStatus status;
    interrupts_->attach(status);
    ASSERT_EQ(status.getCode(), 0);
    EXPECT_TRUE(board_->function().interruptReserved());
    EXPECT_EQ(board_->function().reservationFlags() & 2u, 2u);
    EXPECT_EQ(board_->function().msiEnabled, msi);
    EXPECT_EQ(interrupts_->getDmaTableSize(), 8u);
    // controlWrites() returns the writes made since the last call, which is why the next checks
    // list just the new word: 0x54000500 at attach, 0xa4000500 after the board enable, 0xa4000600
    // after the second enable.
    EXPECT_EQ(controlWrites(), (std::vector<std::string>{"0x54000500", "0x1"}));
    interrupts_->enableBoardInterrupts(status);
    EXPECT_EQ(controlWrites(), std::vector<std::string>{"0xa4000500"});
    interrupts_->enableInterrupts(status);
    EXPECT_EQ(controlWrites(), std::vector<std::string>{"0xa4000600"});
    EXPECT_EQ(interrupts_->getEnableWord(), 0x11000200u);
    EXPECT_EQ(status.getCode(), 0);
    // Detach: mask A off, interrupt released, area stopped.
    interrupts_->detach();
    EXPECT_FALSE(board_->function().interruptReserved());
    EXPECT_EQ(controlWrites(), (std::vector<std::string>{"0xa4000500", "0x40000000"}));
    EXPECT_FALSE(bridgeModel().statusArea().running);
    host::stopTrace();
    // The next pass needs new objects for the other interrupt mode on the same board, so
    // everything is taken down by hand, users before the device they point to. The nulls keep
    // TearDown from deleting or detaching a second time.
    delete secondary_;
    delete interrupts_;
    secondary_ = nullptr;
    interrupts_ = nullptr;
    delete manager_;
    manager_ = nullptr;
    device_.reset();
  }
}

TEST_F(BoardInterrupts, FatalBoardWordReachesTheDeviceOnTheHandlersThread) {
  for (bool msi : {true, false}) {
    SCOPED_TRACE(msi ? "MSI" : "line");
    // The second pass starts from a fresh board, because the first one closed the gate and left
    // its words in the device's record.
    if (interrupts_ != nullptr) TearDown(), SetUp();
    bringUp(msi);
    EXPECT_EQ(threadsNamed(kThreadName), 1u);
    bool inServiceDuringShutdown = false;
    bool claimedDuringShutdown = false;
    uint64_t shutdownThread = 0;
    // Runs in the middle of the fatal path and records what holds at that moment: the bridge is
    // still in service and the board interrupt still claimed, so no further interrupt can come in
    // before the shutdown is done.
    device_->shutdownFifos = [&](tStatus&) {
      inServiceDuringShutdown = bridgeModel().inService();
      claimedDuringShutdown = interrupts_->isBoardInterruptClaimed();
      shutdownThread = nVQKIX100_getThreadHandle();
    };
    tStatus made;
    makeDownload(made);
    ASSERT_EQ(made.getCode(), 0);
    // By the time this step runs the gate has been closed with -63171, so the un-programming has
    // to go past the gate or it would be refused by it.
    device_->unprogramFpga = [&](tStatus& s) { download_->unprogramFpgaPastGate(s); };
    // Bit 32 is set, so the high half is non-zero and the word is fatal. A word with just the low
    // half set takes the same road but closes nothing.
    fire({}, 0x0000000100000000ull);
    EXPECT_EQ(device_->boardWords(), std::vector<uint64_t>{0x0000000100000000ull});
    EXPECT_EQ(device_->fatalSteps,
              (std::vector<std::string>{"close -63171", "shutdown", "unprogram"}));
    EXPECT_EQ(device_->gate.getCloseStatus(), -63171);
    EXPECT_TRUE(inServiceDuringShutdown) << "the routine must not re-arm";
    EXPECT_TRUE(claimedDuringShutdown);
    // Zero is the value from before the hook, so this shows that the hook ran; the next line shows
    // that it ran on a thread other than the test's.
    EXPECT_NE(shutdownThread, 0u);
    EXPECT_NE(shutdownThread, nVQKIX100_getThreadHandle());
    EXPECT_FALSE(bridgeModel().inService()) << "the acknowledge re-arms";
    EXPECT_FALSE(interrupts_->isBoardInterruptClaimed());
    EXPECT_EQ(claimed(), 1u);
  }
}

// With MSI the routine claims without touching the bridge, and the one access is the re-arming
// write of 0x80000001. On the line it must first read 0x5c to learn whether the interrupt is its
// own, then write 0x40000000, and re-arm at the end.
TEST_F(BoardInterrupts, ClaimTouchesTheBridgeOnlyOnTheLine) {
  for (bool msi : {true, false}) {
    SCOPED_TRACE(msi ? "MSI" : "line");
    if (interrupts_ != nullptr) TearDown(), SetUp();
    bringUp(msi);
    DmaHandlerDouble h(1, nullptr);
    tStatus status;
    interrupts_->registerDmaInterruptHandler(&h, false, status);
    // With false the handler is served inside the interrupt routine; with true it would get a
    // thread of its own.
    host::startTrace();
    fire({0x90000001});
    const auto accesses = cpuAccesses(host::takeTrace());
    host::stopTrace();
    const std::vector<std::string> expected =
        msi ? std::vector<std::string>{"w 0x5c=0x80000001"}
            : std::vector<std::string>{"r 0x5c", "w 0x5c=0x40000000", "w 0x5c=0x80000001"};
    EXPECT_EQ(accesses, expected);
    EXPECT_EQ(h.services.load(), 1);
    interrupts_->unregisterDmaInterruptHandler(&h, status);
  }
}

// On the line the routine reads the control register before it claims. While that read shows the
// low bit set it must leave the event alone: nothing is served or counted, and the bridge stays in
// service with the queue intact.
TEST_F(BoardInterrupts, LineClaimRefusedWhileTheBridgeIsStillWriting) {
  bringUp(false);
  DmaHandlerDouble h(1, nullptr);
  tStatus status;
  interrupts_->registerDmaInterruptHandler(&h, false, status);
  bridgeModel().setControlReadBits(1);
  fire({0x90000001});
  EXPECT_EQ(h.services.load(), 0);
  EXPECT_EQ(claimed(), 0u);
  EXPECT_TRUE(bridgeModel().inService());
  // Once the bridge is done, the next interrupt claims the same event.
  bridgeModel().setControlReadBits(0);
  // Raises the line without new words, so the one service counted below can only come from the
  // event that was refused before.
  host::raiseInterrupt(board_->function());
  quiesce();
  EXPECT_EQ(h.services.load(), 1);
  EXPECT_FALSE(bridgeModel().inService());
  interrupts_->unregisterDmaInterruptHandler(&h, status);
}

TEST_F(BoardInterrupts, SleepAndWakeStopAndRestartTheAreaAndRestoreTheMasks) {
  bringUp();
  host::startTrace();
  interrupts_->deactivate();
  EXPECT_EQ(controlWrites(), std::vector<std::string>{"0x40000000"});
  EXPECT_FALSE(bridgeModel().statusArea().running);
  interrupts_->reactivate();
  // Waking repeats the two writes of attach and then restores both masks in a single write, where
  // bringUp() needed 0xa4000500 and then 0xa4000600.
  EXPECT_EQ(controlWrites(), (std::vector<std::string>{"0x54000500", "0x1", "0xa4000600"}));
  EXPECT_TRUE(bridgeModel().statusArea().running);
  host::stopTrace();
  // Interrupts work again.
  DmaHandlerDouble h(1, nullptr);
  tStatus status;
  interrupts_->registerDmaInterruptHandler(&h, false, status);
  fire({0x90000001});
  EXPECT_EQ(h.services.load(), 1);
  interrupts_->unregisterDmaInterruptHandler(&h, status);
}

// One event and what must come of it. events is the log of the DMA doubles, handled says whether
// the interrupt was claimed, and rearmed whether the routine itself re-armed the bridge; if false,
// that is left to the board handler's thread.
struct WalkCase {
  const char* name;
  std::vector<uint32_t> words;
  uint64_t board;
  bool listClaims;
  std::vector<std::string> events;
  int listHandled;
  bool handled;
  bool rearmed;
};

TEST_F(BoardInterrupts, QueueWalks) {
  // How the words read: bit 28 marks a DMA word, bit 30 says another word follows, and the low
  // bits hold the channel. 0xD0000001 is thus channel 1 with a successor, 0x90000002 channel 2 and
  // the last. A word of 0 or of all ones ends the walk at once. A DMA word counts as handled even
  // when its channel has no handler; a word without bit 28 goes to the handler list and counts
  // only if somebody there claims it.
  const WalkCase cases[] = {
      {"channel 3 alone", {0x90000003}, 0, false,
       {"word 3 90000003", "service 3"}, 0, true, true},
      {"1 chained to 2", {0xD0000001, 0x90000002}, 0, false,
       {"word 1 d0000001", "service 1", "word 2 90000002", "service 2"}, 0, true, true},
      {"no DMA bit dispatches", {0x80000000}, 0, true, {}, 1, true, true},
      {"no DMA bit, nobody claims", {0x80000000}, 0, false, {}, 0, false, true},
      {"first word 0", {0, 0x90000003}, 0, false, {}, 0, false, true},
      {"empty queue, board 0", {}, 0, false, {}, 0, false, true},
      {"all ones ends the walk", {0xFFFFFFFF, 0x90000003}, 0, false, {}, 0, false, true},
      {"chain ends at bit 30 clear", {0x90000001, 0x90000002}, 0, false,
       {"word 1 90000001", "service 1"}, 0, true, true},
      {"unregistered channel", {0x90000005}, 0, false, {}, 0, true, true},
      {"channel past the table skipped", {0xD0000FFF, 0xD0000008, 0x90000002}, 0, false,
       {"word 2 90000002", "service 2"}, 0, true, true},
      {"non-zero board word", {}, 0x55, true, {}, 1, true, false},
  };
  bringUp();
  // The three doubles write to the same log, so the order of events across channels is checked
  // too, such as word 1, service 1, word 2, service 2.
  DmaHandlerDouble h1(1, &log_), h2(2, &log_), h3(3, &log_);
  ListHandlerDouble list;
  tStatus status;
  for (auto* h : {&h1, &h2, &h3}) interrupts_->registerDmaInterruptHandler(h, false, status);
  interrupts_->registerHandler(&list, status);
  ASSERT_EQ(status.getCode(), 0);
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    list.mine = c.listClaims;
    list.handled = 0;
    // The total keeps growing over the cases, so each one looks at the difference, which is 1 or
    // 0.
    const uint64_t before = claimed();
    // Holding the board handler's lock keeps its thread from re-arming.
    if (!c.rearmed) boardLock_->acquire();
    fire(c.words, c.board);
    EXPECT_EQ(log_.take(), c.events);
    EXPECT_EQ(list.handled.load(), c.listHandled);
    EXPECT_EQ(claimed() - before, c.handled ? 1u : 0u);
    // When the test holds the board handler's lock, the bridge must still be in service here,
    // since that thread has not been able to acknowledge.
    EXPECT_EQ(bridgeModel().inService(), !c.rearmed);
    if (!c.rearmed) {
      boardLock_->release();
      quiesce();
      EXPECT_FALSE(bridgeModel().inService()) << "the board handler's thread re-arms";
      // An assertion that ends the test, because back() on an empty vector is undefined.
      ASSERT_FALSE(device_->boardWords().empty());
      EXPECT_EQ(device_->boardWords().back(), c.board);
    }
  }
  // An overfull queue (every word chained) ends after the area's 16 words.
  fire(std::vector<uint32_t>(16, 0xD0000001));
  // Each of the 16 words logs two entries, the word and its service, so 32 entries mean the walk
  // stopped at the end of the area although the last word still had its chain bit set.
  EXPECT_EQ(log_.take().size(), 32u);
  EXPECT_FALSE(bridgeModel().inService());
  // The doubles live on this test's stack, so they must be off the list and out of the DMA table
  // before it returns.
  interrupts_->unregisterHandler(&list, status);
  for (auto* h : {&h1, &h2, &h3}) interrupts_->unregisterDmaInterruptHandler(h, status);
  EXPECT_EQ(status.getCode(), 0);
}

TEST_F(BoardInterrupts, ThreadedDmaHandlerServesOnItsOwnThread) {
  bringUp();
  DmaHandlerDouble threaded(4, &log_), inIsr(5, &log_);
  tStatus status;
  // A threaded handler gets a lock of its own, while one served in the routine gets the primary
  // lock. The caller has to take the returned lock to keep the service out, so mixing them up
  // would protect nothing.
  auto* lock = interrupts_->registerDmaInterruptHandler(&threaded, true, status);
  EXPECT_NE(lock, nullptr);
  EXPECT_NE(lock, interrupts_->getPrimaryLock());
  EXPECT_EQ(interrupts_->registerDmaInterruptHandler(&inIsr, false, status),
            interrupts_->getPrimaryLock());
  // The board handler's thread and the one for channel 4; channel 5 adds none.
  EXPECT_EQ(threadsNamed(kThreadName), 2u);
  fire({0xD0000004, 0x90000005});
  EXPECT_EQ(threaded.services.load(), 1);
  EXPECT_EQ(inIsr.services.load(), 1);
  EXPECT_NE(threaded.serviceThread.load(), inIsr.serviceThread.load());
  const auto events = log_.take();
  ASSERT_EQ(events.size(), 4u);
  // Just the first entry has a fixed place. The routine logs word 4 before it goes on, but service
  // 4 runs on another thread and may fall before, between or after the entries of channel 5.
  EXPECT_EQ(events[0], "word 4 d0000004");
  interrupts_->unregisterDmaInterruptHandler(&threaded, status);
  // The count is read right after the call, so unregistering must wait for the thread to end, not
  // merely ask it to.
  EXPECT_EQ(threadsNamed(kThreadName), 1u) << "the threaded object's thread joined";
  interrupts_->unregisterDmaInterruptHandler(&inIsr, status);
  EXPECT_EQ(status.getCode(), 0);
}

// Attached again with the same channel count: the DMA table starts empty,
// and a threaded handler's thread ends with its record.
TEST_F(BoardInterrupts, AttachingAgainEndsTheThreadsOfTheDmaRecordsItEmpties) {
  bringUp();
  DmaHandlerDouble threaded(4, &log_), inIsr(5, &log_);
  tStatus status;
  interrupts_->registerDmaInterruptHandler(&threaded, true, status);
  interrupts_->registerDmaInterruptHandler(&inIsr, false, status);
  ASSERT_EQ(status.getCode(), 0);
  ASSERT_EQ(threadsNamed(kThreadName), 2u);   // the board handler's and channel 4's
  // Detached with both DMA handlers still registered, which is the case under test: the next
  // attach has to clear their records.
  interrupts_->detach();
  interrupts_->attach(status);
  interrupts_->enableBoardInterrupts(status);
  interrupts_->enableInterrupts(status);
  ASSERT_EQ(status.getCode(), 0);
  EXPECT_EQ(interrupts_->getDmaTableSize(), 8u);
  // The thread that remains is the board handler's; its registration is not part of the DMA table
  // and survives.
  EXPECT_EQ(threadsNamed(kThreadName), 1u) << "channel 4's thread joined";
  // Words for both former channels, chained, to show that neither double is still reachable
  // through the table.
  fire({0xD0000004, 0x90000005});
  EXPECT_EQ(threaded.services.load(), 0);
  EXPECT_EQ(inIsr.services.load(), 0);
  // A separate status, since this call is meant to fail: with the record gone the handler is as
  // unknown as one that was not registered.
  tStatus gone;
  interrupts_->unregisterDmaInterruptHandler(&threaded, gone);
  EXPECT_EQ(gone.getCode(), -63152);
  // The channel takes a handler again.
  tStatus again;
  EXPECT_NE(interrupts_->registerDmaInterruptHandler(&threaded, true, again), nullptr);
  interrupts_->unregisterDmaInterruptHandler(&threaded, again);
  EXPECT_EQ(again.getCode(), 0);
}

// Two codes tell the failures apart. -52005 stands for a call that cannot be accepted, such as a
// null handler, a channel outside the table or one already taken; -63152 means that the handler to
// unregister was not found.
TEST_F(BoardInterrupts, RegistrationCodes) {
  build();
  tStatus status;
  // Before attach: enable refused, disable writes nothing, registration
  // on the list does nothing and DMA registration is refused.
  host::startTrace();
  interrupts_->enableBoardInterrupts(status);
  EXPECT_EQ(status.getCode(), -52005);
  tStatus quiet;
  interrupts_->disableBoardInterrupts(quiet);
  EXPECT_TRUE(controlWrites().empty());
  ListHandlerDouble early;
  // The null return comes without an error, so a caller that needs the lock has to test the
  // pointer and not just the status.
  EXPECT_EQ(interrupts_->registerHandler(&early, quiet), nullptr);
  EXPECT_EQ(quiet.getCode(), 0);
  // ch2 and other2 compete for channel 2; far asks for channel 8, the first one past a table of 8.
  DmaHandlerDouble ch2(2, &log_), other2(2, &log_), far(8, &log_);
  interrupts_->registerDmaInterruptHandler(&ch2, false, quiet);
  EXPECT_EQ(quiet.getCode(), -52005);

  tStatus s;
  interrupts_->attach(s);
  // The cases below rely on this registration: it makes channel 2 taken for other2 and gives the
  // foreign unregister a record that must not be removed.
  EXPECT_NE(interrupts_->registerDmaInterruptHandler(&ch2, false, s), nullptr);
  struct Case {
    const char* name;
    std::function<void(tStatus&)> call;
    int64_t code;
  };
  const Case cases[] = {
      {"channel 2 twice", [&](tStatus& t) { interrupts_->registerDmaInterruptHandler(&other2, false, t); }, -52005},
      {"foreign unregister", [&](tStatus& t) { interrupts_->unregisterDmaInterruptHandler(&other2, t); }, -63152},
      {"channel past the table", [&](tStatus& t) { interrupts_->registerDmaInterruptHandler(&far, false, t); }, -52005},
      {"unregister past the table", [&](tStatus& t) { interrupts_->unregisterDmaInterruptHandler(&far, t); }, -52005},
      {"null DMA handler", [&](tStatus& t) { interrupts_->registerDmaInterruptHandler(nullptr, true, t); }, -52005},
      {"null list handler", [&](tStatus& t) { interrupts_->registerHandler(nullptr, t); }, -52005},
      {"unregister unknown", [&](tStatus& t) { interrupts_->unregisterHandler(&early, t); }, -63152},
      {"null threaded handler", [&](tStatus& t) { secondary_->registerHandler(nullptr, t); }, -52005},
      {"threaded unknown", [&](tStatus& t) { secondary_->unregisterHandler(boardHandler_.get(), t); }, -63152},
      {"null threaded unregister", [&](tStatus& t) { secondary_->unregisterHandler(nullptr, t); }, -52005},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new status for each case, so that the code compared is the one from this call and not one
    // left by the case before.
    tStatus t;
    c.call(t);
    EXPECT_EQ(t.getCode(), c.code);
  }
  // Nothing changed: channel 2's handler still gets its words.
  interrupts_->enableInterrupts(s);
  // Words are delivered here although enableBoardInterrupts() did not succeed in this test; the
  // call above is enough for DMA words.
  fire({0x90000002});
  EXPECT_EQ(ch2.services.load(), 1);
  EXPECT_EQ(other2.services.load(), 0);
  interrupts_->unregisterDmaInterruptHandler(&ch2, s);
  EXPECT_EQ(s.getCode(), 0);
}

// The handler array is replaced by a larger one while the routine may be walking it. Growth must
// therefore neither lose an event nor deliver one twice.
TEST_F(BoardInterrupts, HandlerArrayGrowsWhileTheBridgeFires) {
  bringUp();
  DmaHandlerDouble ch1(1, nullptr);
  tStatus status;
  interrupts_->registerDmaInterruptHandler(&ch1, false, status);
  std::vector<std::unique_ptr<ListHandlerDouble>> handlers;
  for (int i = 0; i < 33; ++i) {
    handlers.push_back(std::make_unique<ListHandlerDouble>());
    EXPECT_EQ(interrupts_->registerHandler(handlers.back().get(), status),
              interrupts_->getPrimaryLock());
    // Raised without waiting, so the routine can overlap with the next registration. The first
    // word has no DMA bit and sends the routine through the handler list; its chain bit leads on
    // to channel 1, whose count then shows that the walk was completed.
    bridgeModel().raise({0xC0000000, 0x90000001});
  }
  quiesce();
  // The first handler takes no array slot. With the board handler and 33 more there are 34
  // handlers and 33 slots in use, one above the 32 available, so the array has grown to 36.
  EXPECT_EQ(interrupts_->getHandlerCapacity(), 36u);
  EXPECT_EQ(interrupts_->getNumberOfHandlers(), 34u);
  EXPECT_EQ(ch1.services.load(), 33) << "every event delivered once";
  // The last handler was on the list before the last event was raised, so it must have been asked
  // at least once; how often depends on the timing.
  EXPECT_EQ(handlers.back()->asked.load() >= 1, true);
  for (auto& h : handlers) interrupts_->unregisterHandler(h.get(), status);
  EXPECT_EQ(interrupts_->getNumberOfHandlers(), 1u);
  interrupts_->unregisterDmaInterruptHandler(&ch1, status);
  EXPECT_EQ(status.getCode(), 0);
}

TEST_F(BoardInterrupts, SecondInterruptBeforeTheThreadRunsIsNotClaimed) {
  bringUp();
  // The threaded object that the secondary manager keeps for this handler, needed here for its
  // wake count.
  auto* dpc = secondary_->find(boardHandler_.get());
  ASSERT_NE(dpc, nullptr);
  // Holding the handler's lock keeps its service routine from running.
  boardLock_->acquire();
  fire({}, 0x0000000200000000ull);
  host::raiseInterrupt(board_->function());
  quiesce();
  // Two wakes would mean that the second interrupt had got through to the handler as well.
  EXPECT_LE(dpc->getWakeCount(), 1u);
  EXPECT_TRUE(device_->boardWords().empty());
  // The second interrupt arrives while the board interrupt is still claimed, so the routine turns
  // it down and the count stays at 1.
  EXPECT_EQ(claimed(), 1u);
  boardLock_->release();
  quiesce();
  EXPECT_EQ(device_->boardWords(), std::vector<uint64_t>{0x0000000200000000ull});
  EXPECT_FALSE(interrupts_->isBoardInterruptClaimed());
}

TEST_F(BoardInterrupts, LowOnlyWordReachesTheDeviceAndChangesNothing) {
  bringUp();
  // The largest word with an empty high half: it is delivered and acknowledged, but the fatal
  // steps do not run and the gate stays open.
  fire({}, 0x00000000FFFFFFFFull);
  EXPECT_EQ(device_->boardWords(), std::vector<uint64_t>{0x00000000FFFFFFFFull});
  EXPECT_TRUE(device_->fatalSteps.empty());
  EXPECT_TRUE(device_->gate.isOpen());
  EXPECT_FALSE(bridgeModel().inService());
}

TEST_F(BoardInterrupts, LaterWordsRerunTheFatalPathHarmlessly) {
  bringUp();
  fire({}, 0x0000000100000000ull);
  fire({}, 0x0000100000000000ull);   // close code 0
  // The second word would close the gate with 0, yet the code from the first closing stays, so the
  // original cause is not overwritten.
  EXPECT_EQ(device_->gate.getCloseStatus(), -63171);
  // A word the bridge leaves in place comes back with the next event.
  bridgeModel().setKeepBoardWord(true);
  // Channel 6 has no handler, so this event matters just for the board word left behind, which
  // shows up as the third entry below.
  fire({0x90000006});
  EXPECT_EQ(device_->boardWords(),
            (std::vector<uint64_t>{0x0000000100000000ull, 0x0000100000000000ull,
                                   0x0000100000000000ull}));
  EXPECT_EQ(device_->gate.getCloseStatus(), -63171);
  EXPECT_FALSE(bridgeModel().inService());
}

// The thread has not been woken once, so unregistering must wake it to let it end, and that wake
// must not be taken for an interrupt to serve.
TEST_F(BoardInterrupts, UnregisteringASleepingHandlerEndsItsThreadWithoutService) {
  bringUp();
  tStatus status;
  secondary_->unregisterHandler(boardHandler_.get(), status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(threadsNamed(kThreadName), 0u);
  EXPECT_TRUE(device_->boardWords().empty());
  // The secondary manager also puts its threaded object on the interrupt manager's list, and
  // unregistering has to remove it there as well.
  EXPECT_EQ(interrupts_->getNumberOfHandlers(), 0u);
  // Registered again for the teardown.
  boardLock_ = secondary_->registerHandler(boardHandler_.get(), status);
  EXPECT_EQ(status.getCode(), 0);
}

TEST_F(BoardInterrupts, ThreadedHandlerWithoutReservationIsNeverWoken) {
  build();
  tStatus status;
  EXPECT_NE(secondary_->registerHandler(boardHandler_.get(), status), nullptr);
  EXPECT_EQ(status.getCode(), 0);
  // The secondary manager accepts the handler and starts its thread, but without an attach the
  // interrupt manager takes no entry, so the two counts differ: 1 and 0.
  EXPECT_EQ(secondary_->getCount(), 1u);
  EXPECT_EQ(interrupts_->getNumberOfHandlers(), 0u);
  EXPECT_EQ(threadsNamed(kThreadName), 1u);
  host::raiseInterrupt(board_->function());   // nothing reserved: lost
  quiesce();
  EXPECT_TRUE(device_->boardWords().empty());
  secondary_->unregisterHandler(boardHandler_.get(), status);
  EXPECT_EQ(status.getCode(), 0);
  // Nothing was attached, so the test cleans up itself, and the nulls make TearDown skip the
  // unregistering and the detach.
  delete secondary_;
  delete interrupts_;
  secondary_ = nullptr;
  interrupts_ = nullptr;
}

// Unregistering waits for the handler's thread to end. Called from that same thread it would wait
// for itself without end, so it has to be refused with -52003 and leave the registration as it
// was.
TEST_F(BoardInterrupts, UnregisteringFromItsOwnServiceIsRefused) {
  bringUp();
  DmaHandlerDouble self(3, nullptr);
  tStatus status;
  interrupts_->registerDmaInterruptHandler(&self, true, status);
  // Starts at a value that is neither success nor the expected code, so a hook that did not run
  // would show.
  int64_t seen = 1;
  self.onService = [&] {
    tStatus s;
    interrupts_->unregisterDmaInterruptHandler(&self, s);
    seen = s.getCode();
  };
  fire({0x90000003});
  EXPECT_EQ(seen, -52003);
  // Still registered: it serves the next word too.
  self.onService = nullptr;
  fire({0x90000003});
  // Two services, the first with the refused call inside it and the second after it.
  EXPECT_EQ(self.services.load(), 2);
  interrupts_->unregisterDmaInterruptHandler(&self, status);
  EXPECT_EQ(status.getCode(), 0);
}

TEST_F(BoardInterrupts, WithoutReservationEnableAndDetachWriteWithoutALock) {
  build();
  tStatus status;
  {
    // The refusal covers the attach alone; the scope ends before the other calls run.
    host::FaultScope refuse(host::fault::kReserveInterrupt);
    interrupts_->attach(status);
  }
  EXPECT_NE(status.getCode(), 0);
  // A failed reservation still leaves the manager attached, without a primary lock. Each later
  // call must cope with the null lock and still write its control word.
  EXPECT_TRUE(interrupts_->isAttached());
  EXPECT_EQ(interrupts_->getPrimaryLock(), nullptr);
  host::startTrace();
  tStatus s;
  interrupts_->enableBoardInterrupts(s);
  interrupts_->reactivate();
  interrupts_->disableBoardInterrupts(s);
  EXPECT_EQ(s.getCode(), 0);
  const auto writes = controlWrites();
  ASSERT_FALSE(writes.empty());
  // The first and last writes are pinned to the enable and the disable; what reactivate() writes
  // between them is left open here.
  EXPECT_EQ(writes.front(), "0xa4000500");
  EXPECT_EQ(writes.back(), "0x54000500");
  interrupts_->detach();
  EXPECT_FALSE(board_->function().interruptReserved());
}

TEST_F(BoardInterrupts, AControlWriteOutsideThePrimaryLockIsReported) {
  bringUp();
  DmaHandlerDouble h(1, nullptr);
  tStatus status;
  interrupts_->registerDmaInterruptHandler(&h, false, status);
  // A handshake with the service: entered tells the test that the routine is inside it, leave lets
  // it go on. Meanwhile the routine holds the primary lock.
  std::atomic<bool> entered{false}, leave{false};
  h.onService = [&] {
    entered = true;
    while (!leave) std::this_thread::yield();
  };
  // raise() and not fire(), because the service spins until leave is set and waiting for quiet
  // here would hang the test.
  bridgeModel().raise({0x90000001});
  while (!entered) std::this_thread::yield();
  // Thread-level code writing the control register without the lock.
  tStatus s;
  // The mapped pointer goes around the manager, and so around its lock. The word written is the
  // one that already stands with both masks on, so the write leaves the masks as they were.
  auto* bar0 = static_cast<uint8_t*>(manager_->getBridgeAccessor(s)->getMappedPointer(s));
  nVQKIX100_memoryWrite32(bar0 + 0x5C, 0xA4000600);
  leave = true;
  quiesce();
  const auto violations = host::takeViolations();
  // Taking the reports also removes them, so the check after the locked write starts from an empty
  // list.
  ASSERT_EQ(violations.size(), 1u);
  EXPECT_NE(violations[0].find("outside the primary lock"), std::string::npos);
  // Under the lock the same write is fine.
  interrupts_->enableInterrupts(s);
  EXPECT_TRUE(host::takeViolations().empty());
  interrupts_->unregisterDmaInterruptHandler(&h, status);
  EXPECT_EQ(status.getCode(), 0);
}

// The threaded handlers' manager under failing creations: every failure
// ends with its code and leaves nothing behind (no entry, no handler on the
// list, no thread, no memory), on a manager with room (false) and on one
// whose arrays must grow first (true).
class SecondaryManagerFaults : public BoardInterrupts,
                               public ::testing::WithParamInterface<bool> {
 protected:
  // Fills the secondary manager to its capacity of 32 (the board handler
  // and 31 more) and the list behind it to the first handler and 32 more.
  void fillBoth() {
    // Both arrays end up exactly full, so the next registration has to grow each of them. The list
    // holds the board handler, the 31 threaded ones and one plain handler, 33 in all; the first
    // takes no slot, which leaves 32 slots used of 32.
    tStatus status;
    for (int i = 0; i < 31; ++i) {
      threaded_.push_back(std::make_unique<DmaHandlerDouble>(0, nullptr));
      secondary_->registerHandler(threaded_.back().get(), status);
    }
    // A plain handler fills the last slot of the list without adding to the secondary manager,
    // which is full already.
    list_.push_back(std::make_unique<ListHandlerDouble>());
    interrupts_->registerHandler(list_.back().get(), status);
    ASSERT_EQ(status.getCode(), 0);
    ASSERT_EQ(secondary_->getCount(), 32u);
    ASSERT_EQ(interrupts_->getNumberOfHandlers(), 33u);
    ASSERT_EQ(interrupts_->getHandlerCapacity(), 32u);
  }
  // Takes everything down to the board and builds it up again (full or
  // with room), so that every attempt meets the same arrays.
  void rebuild(bool full) {
    dismantle();
    bringUp();
    if (full) fillBoth();
  }
  void dismantle() {
    // Nothing is built before the first attempt, and TearDown may come after a test has already
    // cleaned up; both end here.
    if (interrupts_ == nullptr) return;
    tStatus status;
    // Handlers are unregistered before the vectors free them, since the managers hold plain
    // pointers to them.
    for (auto& h : threaded_) secondary_->unregisterHandler(h.get(), status);
    for (auto& h : list_) interrupts_->unregisterHandler(h.get(), status);
    threaded_.clear();
    list_.clear();
    interrupts_->disableBoardInterrupts(status);
    secondary_->unregisterHandler(boardHandler_.get(), status);
    interrupts_->detach();
    EXPECT_EQ(status.getCode(), 0);
    delete secondary_;
    delete interrupts_;
    secondary_ = nullptr;
    interrupts_ = nullptr;
    boardHandler_.reset();
    // bringUp() makes a new manager each time, so the old one must go here; the null keeps the
    // base class from deleting it again.
    delete manager_;
    manager_ = nullptr;
  }
  void TearDown() override {
    // Runs first so that the base TearDown finds interrupts_ null and is left with its leak checks
    // and the board.
    dismantle();
    BoardInterrupts::TearDown();
  }
  std::vector<std::unique_ptr<DmaHandlerDouble>> threaded_;
  std::vector<std::unique_ptr<ListHandlerDouble>> list_;
};

TEST_P(SecondaryManagerFaults, EachFailingCreationOfARegistrationLeavesNothing) {
  struct Point {
    const char* name;
    int64_t code;
  };
  const Point points[] = {
      {host::fault::kMalloc, -52000},
      {host::fault::kSpinLock, -52000},
      {host::fault::kMutex, -52000},
      {host::fault::kThread, -52008},
  };
  const bool full = GetParam();
  for (const Point& p : points) {
    // Fail call k+1 of the point, k = 0, 1, ... until the registration no
    // longer reaches it; each attempt on arrays built afresh.
    for (uint64_t k = 0;; ++k) {
      SCOPED_TRACE(std::string(p.name) + " call " + std::to_string(k + 1));
      // Bounds the search, so a registration that reached the point on each attempt fails the test
      // instead of looping for good.
      ASSERT_LT(k, 20u) << "the registration never got past the point";
      rebuild(full);
      const uint64_t count = secondary_->getCount();
      const uint32_t listed = interrupts_->getNumberOfHandlers();
      const size_t threads = threadsNamed(kThreadName);
      DmaHandlerDouble extra(0, nullptr);
      // Counted after extra exists and right before the fault is armed, so that a difference can
      // come from the registration alone.
      const uint64_t blocks = host::liveKernelBlocks();
      tStatus status;
      host::armFault(p.name, k, 1);
      auto* lock = secondary_->registerHandler(&extra, status);
      // Call k+1 happened if more than k calls were counted: with k = 2, a count of 2 means the
      // registration was through before the fault could strike.
      const bool reached = host::faultPointCalls(p.name) > k;
      host::disarmFault(p.name);
      if (!reached) {
        // At k = 0 an unreached point would mean that no failure was tested at all, so the loop
        // must not end there.
        EXPECT_GT(k, 0u) << "the registration never reached the point";
        ASSERT_NE(lock, nullptr);
        EXPECT_EQ(status.getCode(), 0);
        secondary_->unregisterHandler(&extra, status);
        EXPECT_EQ(status.getCode(), 0);
        break;
      }
      EXPECT_EQ(lock, nullptr);
      EXPECT_EQ(status.getCode(), p.code);
      EXPECT_EQ(secondary_->find(&extra), nullptr);
      // The count, the list and the threads must be back at their earlier values, so a failure
      // late in the registration has to undo the steps before it.
      EXPECT_EQ(secondary_->getCount(), count);
      EXPECT_EQ(interrupts_->getNumberOfHandlers(), listed);
      EXPECT_EQ(threadsNamed(kThreadName), threads);
      // A grown array may stay; nothing else may.
      if (!full) {
        EXPECT_EQ(host::liveKernelBlocks(), blocks);
      }
    }
  }
  // The board handler still serves a fatal word after all of it.
  fire({}, 0x0000000100000000ull);
  // Exactly one word, because each rebuild made a new device double and this one belongs to the
  // last attempt.
  EXPECT_EQ(device_->boardWords(), std::vector<uint64_t>{0x0000000100000000ull});
}

INSTANTIATE_TEST_SUITE_P(RoomOrFull, SecondaryManagerFaults, ::testing::Bool());

TEST_F(BoardInterrupts, SecondaryManagerConstructionFailures) {
  build();
  for (const char* point : {host::fault::kMutex, host::fault::kMalloc}) {
    SCOPED_TRACE(point);
    tStatus status;
    // The optional lets the constructor run while the fault is armed and destroys the half-made
    // manager at the end of each pass, so the destructor is tested as well.
    std::optional<tSecondaryManager> manager;
    host::armFault(point, 0, 1);
    manager.emplace(interrupts_, device_.get(), status);
    host::disarmFault(point);
    EXPECT_EQ(status.getCode(), -52000);
    if (std::string(point) == host::fault::kMutex) {
      // Without its mutex the manager registers nothing and knows nothing.
      DmaHandlerDouble h(0, nullptr);
      tStatus t;
      EXPECT_EQ(manager->registerHandler(&h, t), nullptr);
      // The missing mutex is reported again on each registration, so a caller that ignored the
      // constructor's status still gets the failure.
      EXPECT_EQ(t.getCode(), -52000);
      tStatus u;
      manager->unregisterHandler(&h, u);
      EXPECT_EQ(u.getCode(), -63152);
      EXPECT_EQ(threadsNamed(kThreadName), 0u);
    }
  }
}

}  // namespace
}  // namespace vqtest
