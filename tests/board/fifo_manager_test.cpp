// The FIFO manager's own cases, the faults it mends (shutdown stops every
// channel, destroy walks a FIFO down, an over-grant is refused, sizes in 64
// bits), each hardware wait failing, allocations failing at every call,
// and bad input.
#include <gtest/gtest.h>

#include "fifoFixture.h"
#include "host/faults.h"
#include "vqkora/kix/nVQKIX_time.h"

namespace vqtest {
namespace {

// A second view of a channel's registers.
struct tDmaChannelProbe {
  // Builds a separate channel object on the bridge's registers for channel n, so a test can read
  // them without going through the FIFO that runs the channel.
  tDmaChannelProbe(vqzorvikkbd::BoardManager* manager, uint32_t n, nVQKORAS100::tStatus& status)
      : channel(manager->getBridgeAccessor(status), nullptr, n, 1, 3, status) {}
  vqzorvikkbd::nVQTESHDDK_4_0::nFunction::nFifo::tDmaChannelGlemm channel;
};

// Adds a shortcut to a running FIFO and a check that the device leaves host memory alone. The
// parameterized suites below build on it too.
class FifoManager : public FifoTest {
 protected:
  // A FIFO armed on a block of its own.
  iFpgaFifo* armed(uint32_t base, uint32_t channel, bool hostToDevice, uint64_t bytes = 16384) {
    // Each call declares a register block, so FIFOs that are armed together need different bases
    // and channels. The result is null if creation fails, which callers have to check before using
    // it.
    block(base, channel, hostToDevice);
    BufferPageList& pages = buffer(bytes);
    tStatus status;
    iFpgaFifo* fifo = create(channel, hostToDevice ? kHostToDevice : kDeviceToHost, base, status);
    if (fifo == nullptr) return nullptr;
    fifo->setBuffer(&pages, status);
    fifo->start(status);
    EXPECT_EQ(status.getCode(), 0);
    return fifo;
  }
  // No device access of host memory from now until `ns` later.
  void expectNoDeviceAccessFor(uint64_t ns) {
    host::startTrace();
    // The sleep counts in microseconds, so the nanoseconds are divided by 1000: 2000000 becomes a
    // sleep of 2000. Less than 1000 ns would round down to no wait.
    nVQKIX250_sleepTimeout(static_cast<uint32_t>(ns / 1000));
    for (const host::TraceEvent& e : host::takeTrace()) {
      EXPECT_NE(e.origin, host::TraceEvent::Origin::kDevice) << "device access at " << e.address;
    }
  }
};

// Checks the channel counts and the two ways destroyFifo refuses a pointer: a manager that never
// created a FIFO answers -52010, one that has a FIFO but does not know the pointer answers -52005.
TEST_F(FifoManager, CountsCreationAndDestructionCodes) {
  tStatus status;
  EXPECT_EQ(fifos_->getNumberOfChannels(status), 8u) << "from the bridge's 0x0C";
  EXPECT_EQ(fifos_->getDmaChannelCount(status), 8u);
  fifos_->emptyOperation();
  tStatus never;
  fifoKit::tFifoManagerGlemmWithShutdown fresh(manager_, &device_->gate, never);
  // Its address only serves as a pointer that no manager ever handed out.
  int dummy = 0;
  fresh.destroyFifo(reinterpret_cast<iFpgaFifo*>(&dummy), never);
  EXPECT_EQ(never.getCode(), -52010) << "no FIFO was ever created";
  block(0x6000, 1, false);
  iFpgaFifo* fifo = create(1, kDeviceToHost, 0x6000, status);
  ASSERT_NE(fifo, nullptr);
  tStatus unknown;
  fifos_->destroyFifo(reinterpret_cast<iFpgaFifo*>(&dummy), unknown);
  EXPECT_EQ(unknown.getCode(), -52005);
  EXPECT_EQ(fifos_->getFifoCount(), 1u);
  fifos_->destroyFifo(fifo, status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(fifos_->getFifoCount(), 0u);
  EXPECT_EQ(fifos_->getCollectionCount(), 0u);
}

// Creating two FIFOs on one channel and giving both a buffer is allowed. The channel is claimed in
// start, so the second start fails until the first FIFO has stopped.
TEST_F(FifoManager, TwoFifosOnOneChannelMeetAtStart) {
  block(0x6000, 2, false);
  BufferPageList& pages = buffer(8192);
  tStatus status;
  iFpgaFifo* first = create(2, kDeviceToHost, 0x6000, status);
  iFpgaFifo* second = create(2, kDeviceToHost, 0x6000, status);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(status.getCode(), 0);
  first->setBuffer(&pages, status);
  second->setBuffer(&pages, status);
  first->start(status);
  ASSERT_EQ(status.getCode(), 0);
  tStatus clash;
  second->start(clash);
  EXPECT_EQ(clash.getCode(), -63082);
  EXPECT_EQ(state(second), 1u) << "a failed reserve undoes itself";
  first->stop(status);
  // The second FIFO starts without a new setBuffer: the failed reserve left its buffer in place.
  second->start(status);
  EXPECT_EQ(status.getCode(), 0);
  second->stop(status);
}

// Two refusals with their own codes: channel 1 has a FIFO, but a device-to-host one, and channel 5
// has no FIFO at all.
TEST_F(FifoManager, ContinuousDmaByChannel) {
  block(0x6000, 1, false);
  tStatus status;
  create(1, kDeviceToHost, 0x6000, status);
  tStatus input;
  fifos_->enableContinuousDma(1, input);
  EXPECT_EQ(input.getCode(), -63193);
  tStatus none;
  fifos_->disableContinuousDma(5, none);
  EXPECT_EQ(none.getCode(), -63152);
}

// With no FIFO listed, shutdown and terminateAll must leave the trace empty, so no register is
// read or written either.
TEST_F(FifoManager, ShutdownWithoutFifosTouchesNothing) {
  host::startTrace();
  tStatus status;
  fifos_->shutdown(status);
  fifos_->terminateAll(status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_TRUE(host::takeTrace().empty());
}

// A missing manager or gate is reported through the status, since a constructor has no return
// value. Both objects are still destroyed at the end of the test, so a refused construction must
// leave them destructible.
TEST_F(FifoManager, ConstructionRefusesMissingParts) {
  tStatus noBoard;
  fifoKit::tFifoManagerGlemmWithShutdown a(nullptr, &device_->gate, noBoard);
  EXPECT_EQ(noBoard.getCode(), -52005);
  tStatus noGate;
  fifoKit::tFifoManagerGlemmWithShutdown b(manager_, nullptr, noGate);
  EXPECT_EQ(noGate.getCode(), -52005);
}

// After a fatal status the device calls shutdown with its sticky status
// (already an error): every FIFO is aborted and its channel stopped, in
// both directions, and nothing touches host memory afterwards.
TEST_F(FifoManager, ShutdownStopsEveryChannelWhateverTheStatusHolds) {
  iFpgaFifo* in = armed(0x6000, 1, false);
  iFpgaFifo* out = armed(0x6100, 2, true);
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  uint64_t position = 0, acquired = 0, available = 0;
  tStatus status;
  // Hands the channel 1024 elements, or 4096 bytes, to move, so shutdown meets a host-to-device
  // FIFO that has been used and not just armed.
  out->wait(1024, 1000, position, acquired, available, status);
  out->grant(1024, status);
  ASSERT_EQ(status.getCode(), 0);
  tStatus sticky;
  // The error is set before the call. Code that skips its work when the status already holds an
  // error would leave both channels running here.
  VQ_SET_CODE(sticky, -63170);
  fifos_->shutdown(sticky);
  EXPECT_EQ(sticky.getCode(), -63170) << "the first error stays";
  EXPECT_FALSE(bridge().channelRunning(1));
  EXPECT_FALSE(bridge().channelRunning(2));
  device_->gate.close(-63171);
  // Watches for 2 ms after the gate has closed.
  expectNoDeviceAccessFor(2000000);
  tStatus waited;
  in->wait(1, 1000, position, acquired, available, waited);
  // The code is the one the gate was closed with, not the -63170 that was passed to shutdown.
  EXPECT_EQ(waited.getCode(), -63171);
}

// Destroying a FIFO that is still armed walks it down first; the manager
// stops and destroys what is still listed when it goes.
TEST_F(FifoManager, DestroyingAnArmedFifoStopsItAndFreesItsChannel) {
  iFpgaFifo* fifo = armed(0x6000, 3, false);
  ASSERT_NE(fifo, nullptr);
  ASSERT_TRUE(bridge().channelRunning(3));
  tStatus status;
  // There is no stop before this call, so destroyFifo has to bring the channel down itself before
  // the FIFO goes away.
  fifos_->destroyFifo(fifo, status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_FALSE(bridge().channelRunning(3));
  expectNoDeviceAccessFor(1000000);
  // The channel number is free again.
  BufferPageList& pages = buffer(8192);
  iFpgaFifo* again = create(3, kDeviceToHost, 0x6000, status);
  again->setBuffer(&pages, status);
  again->start(status);
  EXPECT_EQ(status.getCode(), 0);
  // Left armed for the manager's destructor, with a second one.
  armed(0x6100, 4, true);
  // Two FIFOs are still running here. The pointer is cleared afterwards because TearDown deletes
  // it as well, and deleting null does nothing.
  delete fifos_;
  fifos_ = nullptr;
  EXPECT_FALSE(bridge().channelRunning(3));
  EXPECT_FALSE(bridge().channelRunning(4));
}

// Acquires 256 elements and tries to grant 257. The refusal must come before any register write
// and must not use up part of the 256, so a correct grant still works afterwards.
TEST_F(FifoManager, GrantingMoreThanOutstandingIsRefusedAndChangesNothing) {
  iFpgaFifo* fifo = armed(0x6000, 1, true);
  ASSERT_NE(fifo, nullptr);
  uint64_t position = 0, acquired = 0, available = 0;
  tStatus status;
  fifo->wait(256, 1000, position, acquired, available, status);
  ASSERT_EQ(acquired, 256u);
  host::startTrace();
  tStatus over;
  fifo->grant(257, over);
  EXPECT_EQ(over.getCode(), -52005);
  EXPECT_TRUE(cpuAccesses(host::takeTrace()).empty()) << "nothing written";
  // The counters stand: the 256 can still be granted, then nothing more.
  fifo->grant(256, status);
  EXPECT_EQ(status.getCode(), 0);
  tStatus more;
  fifo->grant(1, more);
  EXPECT_EQ(more.getCode(), -52005);
  // A wait for zero elements with no timeout just reads the position, which counts in bytes: 256
  // elements of 4 bytes give 1024.
  fifo->wait(0, 0, position, acquired, available, status);
  EXPECT_EQ(position, 1024u);
  fifo->stop(status);
}

// Uses sizes just past 32 and 64 bits, where narrower arithmetic would wrap to a small number that
// looks valid.
TEST_F(FifoManager, SizesAreComputedIn64Bits) {
  block(0x6000, 1, false);
  tStatus status;
  iFpgaFifo* bytes = create(1, kDeviceToHost, 0x6000, status, 1);
  iFpgaFifo* words = create(1, kDeviceToHost, 0x6000, status, 3);
  iFpgaFifo* longs = create(1, kDeviceToHost, 0x6000, status, 8);
  ASSERT_EQ(status.getCode(), 0);
  uint64_t elements = 0, size = 0;
  // One 4-byte element is rounded up to a full page, 4096 bytes, and the element count is raised
  // to match: 1024.
  words->calculateBufferDimensions(1, elements, size, status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(elements, 1024u);
  EXPECT_EQ(size, 4096u);
  tStatus large;
  // This is 4 GiB + 4096 bytes. The call fails, yet still reports the full size; its low 32 bits
  // alone would read 4096.
  bytes->calculateBufferDimensions(0x100001000ull, elements, size, large);
  EXPECT_EQ(large.getCode(), -61072);
  EXPECT_EQ(size, 0x100001000ull) << "not wrapped to 4096";
  EXPECT_EQ(elements, 0x100001000ull);
  tStatus limit;
  bytes->calculateBufferDimensions(0xFFFFF000ull, elements, size, limit);
  EXPECT_EQ(limit.getCode(), 0) << "the largest page-aligned 32-bit count";
  // Element counts whose byte size does not fit in 64 bits.
  uint64_t position = 0, acquired = 0, available = 0;
  BufferPageList& pages = buffer(8192);
  longs->setBuffer(&pages, status);
  tStatus wait;
  // At 8 bytes an element, 2^61 elements are 2^64 bytes, which wraps to 0 in 64 bits. Unchecked,
  // the wait and the grant below would look like requests for nothing.
  longs->wait(1ull << 61, 1000, position, acquired, available, wait);
  EXPECT_EQ(wait.getCode(), -52005);
  tStatus grant;
  longs->grant(1ull << 61, grant);
  EXPECT_EQ(grant.getCode(), -52005);
  longs->stop(status);
}

// Channel and element type are refused at creation and leave no FIFO or collection behind, while
// an oversized buffer is refused only at start.
TEST_F(FifoManager, BadInputGetsAClearCodeAndChangesNothing) {
  block(0x6000, 1, false);
  tStatus beyond;
  // The bridge has 8 channels, numbered 0 to 7, so 8 is the first number out of range.
  EXPECT_EQ(create(8, kDeviceToHost, 0x6000, beyond), nullptr);
  EXPECT_EQ(beyond.getCode(), -52005);
  for (uint32_t element : {0u, 9u}) {
    tStatus status;
    EXPECT_EQ(create(1, kDeviceToHost, 0x6000, status, element), nullptr);
    EXPECT_EQ(status.getCode(), -52005) << element;
  }
  EXPECT_EQ(fifos_->getFifoCount(), 0u);
  EXPECT_EQ(fifos_->getCollectionCount(), 0u);
  // A buffer over 4 GiB (in segments the chain can hold): the device-to-
  // host start refuses it before the channel moves.
  FakePageList huge({{0x200000000ull, 0xFFFFF000ull}, {0x300000000ull, 0x2000ull}});
  tStatus status;
  iFpgaFifo* fifo = create(1, kDeviceToHost, 0x6000, status);
  fifo->setBuffer(&huge, status);
  // The two segments add up to 0xFFFFF000 + 0x2000 = 0x100001000 bytes. Each length fits an entry,
  // so the chain builds and it is the total that start has to refuse.
  fifo->start(status);
  EXPECT_EQ(status.getCode(), -52005);
  // One state further than in the chain test with a single oversized segment, where the commit
  // itself failed and the FIFO fell back to 2.
  EXPECT_EQ(state(fifo), 3u) << "a failed arm stays committed";
  EXPECT_EQ(bridge().channelStarts(1), 0u);
  tStatus down;
  fifo->stop(down);
  EXPECT_EQ(down.getCode(), 0);
}

// Each hardware wait failing once: its code and the state it leaves.
struct WaitFault {
  const char* name;
  bool hostToDevice;
  bool atStart;          // fails in start (else in stop)
  int64_t code;
  // What the inner FIFO's getState must return after the failure: 3 when start fails while arming,
  // 1 when stop fails but still runs its remaining steps.
  uint32_t stateAfter;
};

// The names are more than labels: the test compares them to choose which fault to inject, so a
// renamed row would run without its fault.
const WaitFault kWaitFaults[] = {
    {"FifoResetNeverDone", false, false, -52018, 1},
    {"FifoNeverStopped", false, false, -52018, 1},
    {"ChannelNeverStarts", false, true, -63150, 3},
    {"ChannelNeverStartsHostToDevice", true, true, -63150, 3},
    {"ChannelNeverStops", true, false, -63150, 1},
};

class FifoWaitFaults : public FifoManager, public ::testing::WithParamInterface<WaitFault> {};

// Injects one fault and checks the code and the state it leaves. For a failed start it then clears
// the fault and starts again; for a failed stop it clears the fault and halts the channel by hand.
TEST_P(FifoWaitFaults, GiveTheirCodeAndState) {
  const WaitFault& f = GetParam();
  host::FifoBlock& fpgaFifo = block(0x6000, 1, f.hostToDevice);
  BufferPageList& pages = buffer(8192);
  const std::string name = f.name;
  // The reset fault is set before start although the row expects the failure in stop: start must
  // still succeed with it. The channel fault has to be in place before start, which is the call it
  // breaks.
  if (name == "FifoResetNeverDone") fpgaFifo.faults().resetNeverDone = true;
  if (name == "ChannelNeverStarts" || name == "ChannelNeverStartsHostToDevice") {
    bridge().faults().channelNeverStarts = true;
  }
  tStatus status;
  iFpgaFifo* fifo = create(1, f.hostToDevice ? kHostToDevice : kDeviceToHost, 0x6000, status);
  fifo->setBuffer(&pages, status);
  tStatus started;
  fifo->start(started);
  if (f.atStart) {
    EXPECT_EQ(started.getCode(), f.code);
    EXPECT_EQ(state(fifo), f.stateAfter);
    bridge().faults().channelNeverStarts = false;
    tStatus again;
    // Starts again from state 3 with the same buffer, so a failed arm needs no stop or setBuffer
    // before the next try.
    fifo->start(again);
    EXPECT_EQ(again.getCode(), 0) << "armed on the next try";
  } else {
    ASSERT_EQ(started.getCode(), 0);
    // These two faults are set only once the FIFO is running, so that they hit stop and not start.
    if (name == "FifoNeverStopped") fpgaFifo.faults().neverStopped = true;
    if (name == "ChannelNeverStops") bridge().faults().channelNeverStops = true;
    tStatus stopped;
    fifo->stop(stopped);
    EXPECT_EQ(stopped.getCode(), f.code);
    EXPECT_EQ(state(fifo), f.stateAfter) << "every step down ran";
    // The faults are cleared before the cleanup below, which would otherwise run into them again.
    fpgaFifo.faults() = {};
    bridge().faults().channelNeverStops = false;
    // The channel still stops for the end of the test.
    tStatus s;
    // Address 0x1158 is register 0x58 of channel 1: 0x1000 + 1 x 0x100 + 0x58. The write goes
    // through the bridge accessor because the FIFO already believes it is down.
    manager_->getBridgeAccessor(s)->write32(0x1158, 2, s);
    nVQKIX250_sleepTimeout(100);
    // Drops the violations reported up to here, so the ones the injected fault may have caused do
    // not stay in the list.
    host::takeViolations();
  }
  tStatus end;
  fifo->stop(end);
}

INSTANTIATE_TEST_SUITE_P(Waits, FifoWaitFaults, ::testing::ValuesIn(kWaitFaults),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(FifoManager, ChannelFaultMidStreamFailsTheNextWait) {
  iFpgaFifo* fifo = armed(0x6000, 1, false);
  ASSERT_NE(fifo, nullptr);
  // The fault comes after 4096 bytes, exactly the 1024 elements of 4 bytes that the first wait
  // takes. That wait therefore succeeds and the next one has to report the fault.
  bridge().faults().faultAfterBytes = 4096;
  uint64_t position = 0, acquired = 0, available = 0;
  tStatus status;
  fifo->wait(1024, 1000, position, acquired, available, status);
  ASSERT_EQ(status.getCode(), 0);
  fifo->grant(1024, status);
  tStatus faulted;
  fifo->wait(1024, 1000, position, acquired, available, faulted);
  EXPECT_EQ(faulted.getCode(), -52018);
  tStatus stopped;
  fifo->stop(stopped);
}

// Every allocation and creation of createDmaFifo and of the chain build
// failing at call k: null or the code, nothing leaked, objects gone.
class FifoCreationFails : public FifoManager,
                          public ::testing::WithParamInterface<const char*> {};

// Fails call 0 of the given fault point, then call 1 and so on, with a full create, setBuffer,
// start and destroy each time. The loop ends at the first k the sequence no longer reaches, which
// means every call has failed once.
TEST_P(FifoCreationFails, AtEveryCall) {
  const char* point = GetParam();
  block(0x6000, 1, false);
  BufferPageList& pages = buffer(8192);
  // One FIFO made and destroyed first: the manager's lists keep their
  // storage.
  tStatus warm;
  fifos_->destroyFifo(create(1, kDeviceToHost, 0x6000, warm), warm);
  ASSERT_EQ(warm.getCode(), 0);
  // Baselines for the leak checks. They are taken after the warm-up, since storage the lists keep
  // would otherwise count as a leak.
  const uint64_t before = host::liveKernelBlocks();
  const uint64_t lists = host::dma::livePageLists();
  bool succeeded = false;
  for (uint64_t k = 0; k < 200 && !succeeded; ++k) {
    SCOPED_TRACE(k);
    host::armFault(point, k, 1);
    tStatus status;
    iFpgaFifo* fifo = create(1, kDeviceToHost, 0x6000, status);
    if (fifo != nullptr) {
      fifo->setBuffer(&pages, status);
      fifo->start(status);
    }
    // The count is read before disarming. Call k counts from 0, so the fault was hit only if there
    // were more than k calls: k = 2 needs at least three.
    const bool hit = host::faultPointCalls(point) > k;
    host::disarmFault(point);
    if (!hit) {
      EXPECT_EQ(status.getCode(), 0);
      succeeded = true;
    } else {
      EXPECT_TRUE(status.isFatal());
      EXPECT_TRUE(status.getCode() == -52000) << status.getCode();
      // A failure inside createFifo gives null and lists nothing. A failure in setBuffer or start
      // leaves a FIFO that is still listed and has to be destroyed.
      EXPECT_EQ(fifo != nullptr, fifos_->getFifoCount() == 1);
    }
    // A status of its own, because the first one holds the injected error on most rounds.
    tStatus down;
    if (fifo != nullptr) fifos_->destroyFifo(fifo, down);
    EXPECT_EQ(fifos_->getFifoCount(), 0u);
    EXPECT_EQ(fifos_->getCollectionCount(), 0u);
    EXPECT_FALSE(bridge().channelRunning(1));
    EXPECT_EQ(host::liveKernelBlocks(), before) << "leaked";
    EXPECT_EQ(host::dma::livePageLists(), lists) << "link memory leaked";
  }
  // Fails if the loop ran into its limit of 200 rounds, in which case some calls were never tried.
  EXPECT_TRUE(succeeded);
}

INSTANTIATE_TEST_SUITE_P(Points, FifoCreationFails,
                         ::testing::Values("kix.malloc", "kix.tPageList_create",
                                           "kix.tPageList_mapToKernel"),
                         [](const auto& param) {
                           std::string n = param.param;
                           for (char& ch : n) {
                             // Test names may hold only letters, digits and underscores, so
                             // "kix.malloc" becomes "kix_malloc".
                             if (ch == '.') ch = '_';
                           }
                           return n;
                         });

}  // namespace
}  // namespace vqtest

namespace vqtest {
namespace {

// Reads the bit through a probe on channel 1 before and after a FIFO runs there with the bit
// simulated. The probe holds its own channel object, so a changed result must come from the
// registers.
TEST_F(FifoManager, StatusBit26IsReadFromTheChannel) {
  tStatus status;
  tDmaChannelProbe probe(manager_, 1, status);
  EXPECT_FALSE(probe.channel.readStatusBit26(status));
  // Set before the FIFO is armed, so the bit is already simulated when the channel starts.
  bridge().faults().statusBit26 = true;
  iFpgaFifo* fifo = armed(0x6000, 1, false);
  ASSERT_NE(fifo, nullptr);
  EXPECT_TRUE(probe.channel.readStatusBit26(status));
  EXPECT_EQ(status.getCode(), 0);
  fifo->stop(status);
}

}  // namespace
}  // namespace vqtest
