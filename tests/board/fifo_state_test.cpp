// The FIFO primitive's state machine, transition by transition from every
// state, and the wrappers' walks, waits and gate.
#include <gtest/gtest.h>

#include "fifoFixture.h"
#include "vqploq/tGlemmInputFifoDMAPrimitive.h"
#include "vqteshddk/function/fifo/tFpgaAccessorStrategy.h"
#include "vqteshddk/function/ioAccessor/tIoAccessorMapped.h"
#include "vqteshddk/function/ioAccessor/tIoAccessorWithShutdown.h"
#include "vqkora/kix/nVQKIX_time.h"

namespace vqtest {
namespace {

using Prim = ploq::iHostMemoryBasedFifoPrimitive;

// Each value names one transition method of the primitive, so that a table row or a loop can hold
// a transition as data and run() can turn it back into the call.
enum class Step { kReserve, kCommit, kArm, kDisarm, kUncommit, kUnreserve, kTerminate };

const char* stepName(Step s) {
  switch (s) {
    case Step::kReserve: return "Reserve";
    case Step::kCommit: return "Commit";
    case Step::kArm: return "Arm";
    case Step::kDisarm: return "Disarm";
    case Step::kUncommit: return "Uncommit";
    case Step::kUnreserve: return "Unreserve";
    case Step::kTerminate: return "Terminate";
  }
  return "";
}

// Calls the transition straight on the primitive, without the walk that start or stop of a wrapper
// would add, and hands the caller's status through unchanged, so an error already in it reaches
// the method.
void run(Prim* p, Step s, nVQKORAS100::tStatus& status) {
  switch (s) {
    case Step::kReserve: p->Reserve(status); break;
    case Step::kCommit: p->Commit(status); break;
    case Step::kArm: p->Arm(status); break;
    case Step::kDisarm: p->Disarm(status); break;
    case Step::kUncommit: p->Uncommit(status); break;
    case Step::kUnreserve: p->Unreserve(status); break;
    case Step::kTerminate: p->Terminate(status); break;
  }
}

// One row of the transition table. States are the numbers GetState() returns: 1 for a FIFO just
// created, 2 after Reserve, 3 after Commit, 4 after Arm and 0 after Terminate.
struct TransitionCase {
  uint32_t from;
  Step step;
  uint32_t to;
  // The status code the step must leave, 0 for success. In the rows with an error, to equals from:
  // a failed transition leaves the state as it was.
  int64_t code;
};

// Transitions do not check the state they start from; their hooks meet the
// hardware and the reservation as they stand. (Arm before Commit would
// start an unconfigured channel, which the bridge refuses: not listed.)
const TransitionCase kTransitions[] = {
    {1, Step::kReserve, 2, 0},       {1, Step::kCommit, 3, 0},
    {1, Step::kDisarm, 3, 0},        {1, Step::kUncommit, 2, 0},
    {1, Step::kUnreserve, 1, -52010}, {1, Step::kTerminate, 0, 0},
    {2, Step::kReserve, 2, -63082},  {2, Step::kCommit, 3, 0},
    {2, Step::kDisarm, 3, 0},        {2, Step::kUncommit, 2, 0},
    {2, Step::kUnreserve, 1, 0},     {2, Step::kTerminate, 0, 0},
    {3, Step::kReserve, 3, -63082},  {3, Step::kCommit, 3, 0},
    {3, Step::kArm, 4, 0},           {3, Step::kDisarm, 3, 0},
    {3, Step::kUncommit, 2, 0},      {3, Step::kUnreserve, 1, 0},
    {3, Step::kTerminate, 0, 0},     {4, Step::kReserve, 4, -63082},
    {4, Step::kArm, 4, 0},           {4, Step::kDisarm, 3, 0},
    {4, Step::kUnreserve, 1, 0},     {4, Step::kTerminate, 0, 0},
    {4, Step::kCommit, 3, 0},        {4, Step::kUncommit, 2, 0},
};

// Gives each test a device-to-host FIFO in state 1 with its 16 KiB buffer set, which is 4096
// elements of 4 bytes, and the means to bring it to a chosen state.
class FifoStates : public FifoTest {
 protected:
  static constexpr uint32_t kBase = 0x5000, kChannel = 3;
  // The base SetUp comes first because the calls after it use what it prepares. The buffer is set
  // here since Commit fails without one; no channel is started yet.
  void SetUp() override {
    FifoTest::SetUp();
    fpga_ = &block(kBase, kChannel, false);
    pages_ = &buffer(16384);
    tStatus status;
    fifo_ = create(kChannel, kDeviceToHost, kBase, status);
    ASSERT_NE(fifo_, nullptr);
    fifo_->setBuffer(pages_, status);
  }
  void TearDown() override {
    // A primitive driven past its walks may leave its channel running.
    tStatus s;
    // Stops the channel by its own register, here 0x1000 + 3 * 0x100 + 0x58 = 0x1358, so it works
    // whatever state the primitive claims to be in. It has to run before the base TearDown, while
    // manager_ can still be used.
    manager_->getBridgeAccessor(s)->write32(0x1000 + kChannel * 0x100 + 0x58, 2, s);
    nVQKIX250_sleepTimeout(100);
    FifoTest::TearDown();
  }
  // The auto-transitioning walk up to a state.
  void bringTo(uint32_t target) {
    // Expects a FIFO in state 1, so target 1 needs no step. Targets 2 and 3 call the primitive's
    // transitions one at a time, because start() would not halt on the way to 4. The closing
    // checks make a failed walk show up here rather than as a wrong result of the step under test.
    tStatus status;
    if (target >= 4) {
      inner(fifo_)->start(status);
    } else if (target == 3) {
      prim()->Reserve(status);
      prim()->Commit(status);
    } else if (target == 2) {
      prim()->Reserve(status);
    }
    ASSERT_EQ(status.getCode(), 0);
    ASSERT_EQ(state(fifo_), target);
  }
  // Looked up through fifo_ on each call and not kept, because EveryTransitionFromEveryState
  // replaces fifo_ for each row.
  Prim* prim() { return inner(fifo_)->getPrimitive(); }

  // This class deletes neither the block nor the pages: both pointers are taken from references
  // that the fixture's block() and buffer() return.
  host::FifoBlock* fpga_ = nullptr;
  BufferPageList* pages_ = nullptr;
  iFpgaFifo* fifo_ = nullptr;
};

// Runs each table row on a FIFO of its own: bring it to the row's from state, run the one step,
// compare code and state. The row {1, Disarm, 3, 0}, for example, shows that Disarm ends in state
// 3 even when nothing was armed.
TEST_F(FifoStates, EveryTransitionFromEveryState) {
  for (const TransitionCase& c : kTransitions) {
    SCOPED_TRACE(std::string(stepName(c.step)) + " from " + std::to_string(c.from));
    // A fresh manager for each row: a raw Terminate keeps its reservation.
    tStatus status;
    // The old manager goes before the new one claims the same channel. From here until create()
    // returns, fifo_ still holds the previous row's pointer and must not be used.
    delete fifos_;
    fifos_ = new (VQ_NEW_ARGS(status))
        fifoKit::tFifoManagerGlemmWithShutdown(manager_, &device_->gate, status);
    // This setting belongs to the manager object, so a new manager needs it again; it is made
    // before the FIFO is created.
    fifos_->setChannelStopAccess(manager_->getBridgeAccessorPastGate());
    fifo_ = create(kChannel, kDeviceToHost, kBase, status);
    ASSERT_NE(fifo_, nullptr);
    fifo_->setBuffer(pages_, status);
    bringTo(c.from);
    // A status of its own for the step: with an error left over from the preparation, the
    // transition would do nothing and the row would test the wrong thing.
    tStatus result;
    run(prim(), c.step, result);
    EXPECT_EQ(result.getCode(), c.code);
    EXPECT_EQ(prim()->GetState(), c.to);
    // Leave nothing running or reserved for the next row.
    tStatus halt;
    // Rows such as Unreserve or Terminate from 4 leave the armed state without a Disarm, so the
    // channel is stopped by its register and not through the primitive.
    manager_->getBridgeAccessor(halt)->write32(0x1000 + kChannel * 0x100 + 0x58, 2, halt);
    nVQKIX250_sleepTimeout(100);
    // A terminated FIFO has no way down any more, so stop is left out for state 0. The code of
    // this clean-up is not checked, as the step may have left an unusual combination behind.
    if (prim()->GetState() != 0) {
      tStatus down;
      fifo_->stop(down);
    }
  }
}

// One FIFO serves all seven steps, since none of them may move it out of state 1. The unchanged
// code, the unchanged state and the empty trace together show that a transition returns before its
// hook does anything.
TEST_F(FifoStates, AnErrorInTheStatusStopsEveryTransition) {
  for (Step s : {Step::kReserve, Step::kCommit, Step::kArm, Step::kDisarm, Step::kUncommit,
                 Step::kUnreserve, Step::kTerminate}) {
    tStatus status;
    // A code that no other check here expects, so finding it again proves that the step did not
    // overwrite the status.
    VQ_SET_CODE(status, -1234);
    host::startTrace();
    run(prim(), s, status);
    EXPECT_EQ(status.getCode(), -1234);
    EXPECT_EQ(prim()->GetState(), 1u) << stepName(s);
    EXPECT_TRUE(cpuAccesses(host::takeTrace()).empty()) << stepName(s);
  }
}

TEST_F(FifoStates, TerminatedAnswersMinus61077Everywhere) {
  bringTo(4);
  tStatus status;
  // Called on the wrapper from the armed state, so it has to bring the hardware down itself; the
  // raw Terminate in the table has no such check on the channel.
  fifo_->terminate(status);
  ASSERT_EQ(status.getCode(), 0);
  EXPECT_EQ(state(fifo_), 0u);
  EXPECT_FALSE(bridge().channelRunning(kChannel)) << "terminate stops first";
  for (Step s : {Step::kReserve, Step::kCommit, Step::kArm, Step::kDisarm, Step::kUncommit,
                 Step::kUnreserve, Step::kTerminate}) {
    tStatus t;
    run(prim(), s, t);
    EXPECT_EQ(t.getCode(), -61077) << stepName(s);
    EXPECT_EQ(prim()->GetState(), 0u) << stepName(s);
  }
  uint64_t position = 0, acquired = 0, available = 0;
  // Capitalised names are calls on the primitive, the others go through the wrapper; both layers
  // must answer with the same code. The lambdas capture the locals above by reference, which is
  // fine as they run only within this test.
  std::vector<std::pair<const char*, std::function<void(tStatus&)>>> calls = {
      {"Abort", [&](tStatus& t) { prim()->Abort(t); }},
      {"SetBuffer", [&](tStatus& t) { prim()->SetBuffer(pages_, t); }},
      {"Wait", [&](tStatus& t) { prim()->Wait(1, 0, position, acquired, available, t); }},
      {"Grant", [&](tStatus& t) { prim()->Grant(1, t); }},
      {"start", [&](tStatus& t) { fifo_->start(t); }},
      {"setBuffer", [&](tStatus& t) { fifo_->setBuffer(pages_, t); }},
      {"wait", [&](tStatus& t) { fifo_->wait(1, 0, position, acquired, available, t); }},
      {"grant", [&](tStatus& t) { fifo_->grant(1, t); }},
      {"terminate", [&](tStatus& t) { fifo_->terminate(t); }},
  };
  for (auto& [name, call] : calls) {
    // A fresh status for each call, otherwise the -61077 of the call before would still be there
    // and satisfy the check.
    tStatus t;
    call(t);
    EXPECT_EQ(t.getCode(), -61077) << name;
  }
  // stop does nothing; reset of a device-to-host FIFO still resets its block.
  tStatus stopped;
  fifo_->stop(stopped);
  EXPECT_EQ(stopped.getCode(), 0);
  host::startTrace();
  tStatus reset;
  fifo_->reset(reset);
  EXPECT_EQ(reset.getCode(), 0);
  EXPECT_EQ(countOf(cpuAccesses(host::takeTrace()), "w " + fpgaRegister(kBase, 0) + "=0x1"), 1u);
}

TEST_F(FifoStates, AbortHoldsUntilTheNextCommitAndTimeoutZeroAnswersAtOnce) {
  // With a stalled source no element ever arrives, so the waits below can end only through the
  // abort, the time-out or a request for nothing. It is set before the FIFO is armed, so no data
  // slips in first.
  host::FifoBlock::Source stalled;
  stalled.stalled = true;
  fpga_->setSource(stalled);
  bringTo(4);
  uint64_t position = 0, acquired = 0, available = 0;
  tStatus status;
  fifo_->abort(status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(state(fifo_), 4u) << "abort changes no state";
  // Two waits, to show that the first one does not use up the abort.
  for (int i = 0; i < 2; ++i) {
    tStatus w;
    fifo_->wait(1, 1000, position, acquired, available, w);
    EXPECT_EQ(w.getCode(), -50405);
  }
  // Zero elements still answer: nothing is waited for.
  tStatus zero;
  fifo_->wait(0, 1000, position, acquired, available, zero);
  EXPECT_EQ(zero.getCode(), 0);
  // stop and start commit again, which clears the abort.
  tStatus again;
  fifo_->stop(again);
  fifo_->start(again);
  ASSERT_EQ(again.getCode(), 0);
  // Times are in nanoseconds: the bound of 20000 below is 20 microseconds, far less than the
  // smallest time-out of 1 ms.
  const uint64_t before = host::nowNs();
  tStatus now;
  fifo_->wait(1, 0, position, acquired, available, now);
  EXPECT_EQ(now.getCode(), -50400);
  EXPECT_LT(host::nowNs() - before, 20000u) << "time-out 0 does not poll";
  EXPECT_EQ(acquired, 0u);
  EXPECT_EQ(available, 0u);
  // With a limit, the wait polls for it and reports -50400 after it.
  const uint64_t start = host::nowNs();
  tStatus late;
  // A limit of 5 ms must last at least 5000000 ns; the upper bound of 7000000 leaves 2 ms for the
  // last poll and the recheck.
  fifo_->wait(1, 5, position, acquired, available, late);
  EXPECT_EQ(late.getCode(), -50400);
  EXPECT_GE(host::nowNs() - start, 5000000u);
  EXPECT_LT(host::nowNs() - start, 7000000u);
}

// More than asked, and exactly the 1024 bytes asked, found by the recheck.
TEST_F(FifoStates, RecheckAfterTheTimeOutFindsTheDataAndClearsTheStatus) {
  for (const uint64_t delivered : {4096u, 1024u}) {
    SCOPED_TRACE(delivered);
    // Called by hand, these two keep the pairs in balance: the first TearDown closes the
    // framework's SetUp, and the framework's own TearDown closes the last SetUp of the loop.
    TearDown();   // a fresh FIFO for each row
    SetUp();
    host::FifoBlock::Source stalled;
    stalled.stalled = true;
    fpga_->setSource(stalled);
    bridge().latencies().dataBytesPerSecond = 0;
    bringTo(4);
    // The recheck's first read of the count (its low word is read once per
    // count): the source delivers just then.
    int countReads = 0;
    // The first read of 0xA8 belongs to the wait's normal look at the count and finds nothing; the
    // second is the recheck, and the data is injected just before it is answered. The hook refers
    // to locals of this loop body, so it is removed right after the wait.
    bridge().setChannelReadHook([&](uint32_t channel, uint64_t reg) {
      if (channel == kChannel && reg == 0xA8 && ++countReads == 2) fpga_->inject(delivered);
    });
    // This status type also records file and line. The time-out found first would fill them in, so
    // a success from the recheck has to clear them along with the code.
    nVQKORAS100::tFullStatus status;
    uint64_t position = 9, acquired = 0, available = 0;
    fifo_->wait(256, 0, position, acquired, available, status);
    bridge().setChannelReadHook(nullptr);
    EXPECT_EQ(countReads, 2);
    EXPECT_EQ(status.getCode(), 0);
    EXPECT_EQ(status.line, 0u);
    EXPECT_EQ(status.file[0], 0);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(acquired, 256u);
    // The 256 elements asked for are 1024 bytes. Of 4096 delivered, 3072 bytes or 768 elements
    // remain; of 1024 delivered, none.
    EXPECT_EQ(available, (delivered - 1024u) / 4);
  }
}

TEST_F(FifoStates, ZeroElementsAndARegionCrossingTheEnd) {
  bridge().latencies().dataBytesPerSecond = 0;
  host::FifoBlock::Source stalled;
  stalled.stalled = true;
  fpga_->setSource(stalled);
  bringTo(4);
  fpga_->inject(16384);
  uint64_t position = 0, acquired = 0, available = 0;
  tStatus status;
  // A wait for 0 elements hands nothing out but still reports how much is there: 16384 / 4 = 4096.
  fifo_->wait(0, 1000, position, acquired, available, status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(position, 0u);
  EXPECT_EQ(acquired, 0u);
  EXPECT_EQ(available, 4096u);
  // 12 KiB, granted back, then 8 KiB more: only the 4 KiB to the end.
  fifo_->wait(3072, 1000, position, acquired, available, status);
  EXPECT_EQ(acquired, 3072u);
  fifo_->grant(3072, status);
  // Exactly the 12288 bytes just granted back, so together with the 4096 not yet read the buffer
  // is full again.
  fpga_->inject(12288);
  EXPECT_EQ(fifo_->elementsBeforeEndOfBuffer(status), 1024u);
  // All 2048 elements have arrived, but a region is one contiguous piece, so it ends with the
  // buffer: 4096 - 3072 = 1024. A caller must go by acquired, not by what it asked for.
  fifo_->wait(2048, 1000, position, acquired, available, status);
  ASSERT_EQ(status.getCode(), 0);
  EXPECT_EQ(position, 12288u);
  EXPECT_EQ(acquired, 1024u);
  // The distance counts from the next region to be handed out, which is back at offset 0, although
  // the last one has not been granted yet.
  EXPECT_EQ(fifo_->elementsBeforeEndOfBuffer(status), 4096u);
  fifo_->wait(1, 1000, position, acquired, available, status);
  EXPECT_EQ(position, 0u) << "the next region starts at the beginning";
}

TEST_F(FifoStates, FreshFifoWaitsAfterWalkingUpAndSetBufferWalksDown) {
  tStatus status;
  uint64_t position = 0, acquired = 0, available = 0;
  // Zero elements and no time-out make this wait independent of data, so success and state 4 come
  // from the walk up alone.
  fifo_->wait(0, 0, position, acquired, available, status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(state(fifo_), 4u);
  BufferPageList& other = buffer(8192);
  // The channel still runs on the old pages here, so the new buffer is taken only after the FIFO
  // has come all the way down to state 1.
  fifo_->setBuffer(&other, status);
  EXPECT_EQ(state(fifo_), 1u);
  EXPECT_FALSE(bridge().channelRunning(kChannel));
  fifo_->start(status);
  EXPECT_EQ(bridge().ringBytes(kChannel), 8192u) << "a new chain for the new buffer";
  tStatus idle;
  fifo_->stop(idle);
  // The second stop meets state 1, where a raw Unreserve answers -52010; the wrapper's stop must
  // not pass such an error on.
  fifo_->stop(idle);
  EXPECT_EQ(idle.getCode(), 0) << "stop of an unreserved FIFO reports nothing";
  // Without a buffer start fails in Commit and stays reserved.
  fifo_->setBuffer(nullptr, idle);
  tStatus none;
  fifo_->start(none);
  EXPECT_EQ(none.getCode(), -52003);
  EXPECT_EQ(state(fifo_), 2u);
}

TEST_F(FifoStates, GateClosedWithAnErrorOrWithZero) {
  bringTo(4);
  tStatus down;
  // The manager's shutdown does not change the FIFO's state: it is still 4 at the end of the test.
  fifos_->shutdown(down);
  device_->gate.close(-63171);
  uint64_t position = 0, acquired = 0, available = 0;
  host::startTrace();
  tStatus waited;
  // The wait returns the code the gate was closed with. stop and abort below report success
  // instead, so code that shuts down after a closed gate sees no new error.
  fifo_->wait(1, 1000, position, acquired, available, waited);
  EXPECT_EQ(waited.getCode(), -63171);
  tStatus stopped;
  fifo_->stop(stopped);
  EXPECT_EQ(stopped.getCode(), 0);
  tStatus aborted;
  fifo_->abort(aborted);
  EXPECT_EQ(aborted.getCode(), 0);
  EXPECT_EQ(fifo_->elementsBeforeEndOfBuffer(waited), 0u);
  EXPECT_TRUE(cpuAccesses(host::takeTrace()).empty());
  EXPECT_EQ(state(fifo_), 4u) << "nothing reached the primitive";
  EXPECT_EQ(fifo_->getStride(), 4u) << "queries pass without the gate";
}

// A device-to-host Arm whose FIFO block fails once its channel has started
// (the block's side of the FPGA window behind a gate of its own, closed
// while the channel start polls): the channel is stopped again and the
// primitive stays committed.
TEST_F(FifoTest, ADeviceToHostArmFailingAfterItsChannelStartedStopsTheChannel) {
  using vqzorvikkbd::nVQTESHDDK_4_0::tIOGate;
  using vqzorvikkbd::nVQTESHDDK_4_0::nFunction::nFifo::tDmaChannelGlemm;
  using vqzorvikkbd::nVQTESHDDK_4_0::nFunction::nFifo::tFpgaAccessorStrategy;
  using vqzorvikkbd::nVQTESHDDK_4_0::nFunction::nIoAccessor::nPci::tIoAccessorMapped;
  using tGated = vqzorvikkbd::nVQTESHDDK_4_0::nFunction::nIoAccessor::tIoAccessorWithShutdown<
      tIoAccessorMapped>;
  constexpr uint32_t kBase = 0x6000, kChannel = 5;
  block(kBase, kChannel, false);
  BufferPageList& pages = buffer(16384);
  tStatus status;
  // A second mapping of the FPGA window, used for the FIFO block only. The channel is reached
  // through the manager's bridge accessor, so closing blockGate cuts off the block while the
  // channel can still be stopped.
  tIoAccessorMapped window(device_->device, 0, host::SimulatedBoard::kFpgaWindow,
                           host::SimulatedBoard::kFpgaWindowSize, status);
  // Each object from here on is given the address of earlier ones. Locals are destroyed in reverse
  // order, so the primitive goes first and never outlives what it points to.
  tIOGate blockGate;
  tGated blockSide(&window, &blockGate);
  tFpgaAccessorStrategy strategy(&blockSide, status);
  fifoKit::tChannelReservation reservation(8, status);
  tDmaChannelGlemm channel(manager_->getBridgeAccessor(status), &reservation, kChannel, 1,
                           kElement4, status);
  ploq::tGlemmInputFifoDMAPrimitive primitive(&strategy, &channel, kBase, ploq::tFifoOptions{1, 0},
                                              kElement4, status);
  primitive.SetBuffer(&pages, status);
  primitive.Reserve(status);
  primitive.Commit(status);
  ASSERT_EQ(status.getCode(), 0);
  // Set only after Commit, so that the gate is still open for every step before Arm. Register 0x60
  // is the channel's status, read while the channel start polls.
  bridge().setChannelReadHook([&](uint32_t n, uint64_t reg) {
    if (n == kChannel && reg == 0x60) blockGate.close(-63170);
  });
  tStatus armed;
  primitive.Arm(armed);
  bridge().setChannelReadHook(nullptr);
  EXPECT_EQ(armed.getCode(), -63170);
  // The primitive moves to 4 only when the whole Arm succeeds.
  EXPECT_EQ(primitive.GetState(), 3u);
  // Without this count the next check would also pass if the channel had never been started.
  EXPECT_EQ(bridge().channelStarts(kChannel), 1u);
  EXPECT_FALSE(bridge().channelRunning(kChannel));
  tStatus down;
  // From state 3 the way down needs no Disarm. Both steps succeed although blockGate is still
  // closed, as neither needs the FIFO block.
  primitive.Uncommit(down);
  primitive.Unreserve(down);
  EXPECT_EQ(down.getCode(), 0);
}

// What holds calls back is the gate's error code, not the closing: closed with 0, the gate lets
// start and stop through to the primitive as usual.
TEST_F(FifoStates, GateClosedWithZeroLetsEverythingRun) {
  device_->gate.close(0);
  tStatus status;
  fifo_->start(status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(state(fifo_), 4u);
  fifo_->stop(status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(state(fifo_), 1u);
}

}  // namespace
}  // namespace vqtest
