// The fatal board status against the FPGA child driver's FIFO calls: a
// start that is inside the gate when the word arrives, and a user looping
// start, wait, grant and stop meanwhile. Afterwards no DMA channel moves
// data, stopping and destroying the FIFO touch no host memory, and the
// board saw no access it could not take.
#include <atomic>
#include <memory>

#include "boardDeviceFixture.h"
#include "driverDoubles/testPageLists.h"
#include "host/busServices.h"
#include "host/fifoBlock.h"
#include "host/interruptController.h"
#include "host/modelEvents.h"
#include "host/time.h"
#include "host/trace.h"
#include "kernel_thread.h"
#include "source/ZorvikFpgaChild.h"
#include "vqteshddk/board/fifoManager/tFifoManagerGlemmWithShutdown.h"

namespace vqtest {
namespace {

using tFifoManager = vqzorvikkbd::nVQTESHDDK_4_0::nBoard::nFifoManager::tFifoManagerGlemmWithShutdown;
using vqzorvikkbd::nVQPLOQ100::iFpgaFifo;

constexpr uint32_t kChannel = 1;
constexpr uint32_t kDeviceToHost = 1;
constexpr uint32_t kHostToDevice = 2;
constexpr uint32_t kBlockBase = 0x7000;
constexpr uint32_t kElement4 = 3;
constexpr uint64_t kFatalWord = 0x0000000100000000ull;   // closes with -63171
constexpr int32_t kCloseCode = -63171;

class FatalFifo : public BoundBoardTest {
 protected:
  void SetUp() override {
    BoundBoardTest::SetUp();
    if (HasFatalFailure()) return;
    makeFifo(false);
  }
  // The FIFO block, its buffer and the child driver's FIFO over them.
  void makeFifo(bool hostToDevice) {
    block_ = std::make_unique<host::FifoBlock>(
        *boards_.back(), host::FifoBlock::Declaration{kBlockBase, kChannel, hostToDevice});
    block_->setKeepSink(false);
    pages_ = std::make_unique<BufferPageList>(16384, false);
    fifos_ = fifoManager();
    ASSERT_NE(fifos_, nullptr);
    nVQKORAS100::tStatus status;
    fifo_ = fifos_->createFifo(kChannel, 0, hostToDevice ? kHostToDevice : kDeviceToHost,
                               kBlockBase, 0, kElement4, 0, status);
    ASSERT_EQ(status.getCode(), 0);
    fifo_->setBuffer(pages_.get(), status);
    ASSERT_EQ(status.getCode(), 0);
  }
  void TearDown() override {
    bridge().setChannelReadHook(nullptr);
    if (fifo_ != nullptr) destroyFifo();
    pages_.reset();
    block_.reset();
    BoundBoardTest::TearDown();
  }

  host::BridgeBlock& bridge() { return boards_.back()->bridge(); }

  // The FIFO manager as the child driver gets it, through its parent.
  tFifoManager* fifoManager() {
    host::settleBusServices();
    const std::vector<void*> pdos = host::childPDOs(board()->getPhysicalDeviceObject());
    if (pdos.size() != 1) return nullptr;
    auto* parent = static_cast<vqzorvikkbd::nVQK9K_1_1::tFpgaParent*>(
        vqzorvikkbd::nVQKORA000::tChildDevice::fromPDO(pdos[0])->getInterfaceForChild());
    // 7c7f18fe-3c96-11e1-a6ab-019e7424019b
    const uint8_t id[16] = {0xfe, 0x18, 0x7f, 0x7c, 0x96, 0x3c, 0xe1, 0x11,
                            0xa6, 0xab, 0x01, 0x9e, 0x74, 0x24, 0x01, 0x9b};
    uint64_t address = 0;
    nVQKORAS100::tStatus status;
    parent->control(0x87D, id, 16, &address, 8, status);
    return status.getCode() == 0 ? reinterpret_cast<tFifoManager*>(address) : nullptr;
  }

  // Until the board interrupt's thread has run the fatal path to its end:
  // the FPGA goes last, after the drain (up to 5 s) and the channel halts.
  void settleFatalPath() {
    for (int i = 0; i < 10000 && (board()->getIOGate()->isOpen() || bridge().programmed()); ++i) {
      nVQKIX250_sleepTimeout(1000);
    }
    host::BridgeModel& interrupts = bridge().interrupts();
    for (int i = 0; i < 1000 && (interrupts.inService() || interrupts.heldEvents() != 0); ++i) {
      nVQKIX250_sleepTimeout(1000);
    }
    host::settle();
    host::settleInterrupts();
  }

  // The channel is at rest: it moves nothing while simulated time passes,
  // and stopping and destroying the FIFO reach no host memory.
  void expectChannelAtRest() {
    EXPECT_FALSE(board()->getIOGate()->isOpen());
    EXPECT_EQ(board()->getIOGate()->getCloseStatus(), kCloseCode);
    EXPECT_FALSE(bridge().programmed());
    EXPECT_FALSE(bridge().channelRunning(kChannel)) << "a channel runs after the fatal word";
    const uint64_t moved = bridge().bytesMoved(kChannel);
    nVQKIX250_sleepTimeout(5000);
    EXPECT_EQ(bridge().bytesMoved(kChannel), moved) << "the channel moved data";
    nVQKORAS100::tStatus stopped;
    fifo_->stop(stopped);
    EXPECT_EQ(stopped.getCode(), 0);
    host::setTraceFilters({{"memory"}});
    host::startTrace();
    destroyFifo();
    pages_.reset();
    nVQKIX250_sleepTimeout(5000);
    host::stopTrace();
    for (const host::TraceEvent& e : host::takeTrace()) {
      EXPECT_NE(e.origin, host::TraceEvent::Origin::kDevice)
          << "host memory reached by the board at " << std::hex << e.address;
    }
    host::setTraceFilters({});
    EXPECT_FALSE(bridge().channelRunning(kChannel));
  }

  void destroyFifo() {
    nVQKORAS100::tStatus status;
    fifos_->destroyFifo(fifo_, status);
    fifo_ = nullptr;
  }

  std::unique_ptr<host::FifoBlock> block_;
  std::unique_ptr<BufferPageList> pages_;
  tFifoManager* fifos_ = nullptr;
  iFpgaFifo* fifo_ = nullptr;
};

// The word arrives while a start is inside the gate, before it has armed
// the channel, and un-programming takes its time: the start must not arm
// the channel behind the fatal path's back.
TEST_F(FatalFifo, AStartInsideTheGateWhenTheWordArrivesLeavesNoChannelRunning) {
  bridge().latencies().unprogramNs = 20000000;
  std::atomic<bool> raised{false};
  // The channel's control read while the start loads the link chain: the
  // word is raised then, and the start is held there for 5 ms.
  bridge().setChannelReadHook([&](uint32_t channel, uint64_t reg) {
    if (channel != kChannel || reg != 0x54 || raised.exchange(true)) return;
    host::BridgeBlock* b = &bridge();
    host::scheduleModelEventAfter(0, [b] { b->interrupts().raise({}, kFatalWord); });
    host::spendSimulatedTime(5000000);
  });
  nVQKORAS100::tStatus started;
  fifo_->start(started);
  bridge().setChannelReadHook(nullptr);
  ASSERT_TRUE(raised.load());
  EXPECT_EQ(started.getCode(), kCloseCode);
  settleFatalPath();
  expectChannelAtRest();
}

// The word arrives while a download holds the request mutex: the gate
// closes at once, so no FIFO call starts a channel while the fatal path
// waits for the download to end, and the FPGA stays until it has ended.
TEST_F(FatalFifo, TheGateClosesAtOnceWhileADownloadHoldsTheRequestMutex) {
  nVQKORAS100::tStatus reconfig;
  board()->prepareFpgaReconfig(reconfig);
  ASSERT_EQ(reconfig.getCode(), 0);
  bridge().interrupts().raise({}, kFatalWord);
  for (int i = 0; i < 1000 && board()->getIOGate()->isOpen(); ++i) nVQKIX250_sleepTimeout(1000);
  EXPECT_FALSE(board()->getIOGate()->isOpen()) << "the gate waits for the download";
  nVQKORAS100::tStatus started;
  fifo_->start(started);
  EXPECT_EQ(started.getCode(), kCloseCode);
  EXPECT_FALSE(bridge().channelRunning(kChannel));
  EXPECT_TRUE(bridge().programmed()) << "un-programmed under the download";
  board()->finishFpgaReconfig(reconfig);
  settleFatalPath();
  expectChannelAtRest();
}

// A user loops start, wait, grant and stop in either direction while the
// word arrives at one of several points of the loop.
TEST_F(FatalFifo, AUserLoopingStartAndStopMeetsTheWordAndNoChannelStaysRunning) {
  for (bool hostToDevice : {false, true}) {
    for (uint64_t delayUs : {150u, 400u, 1000u}) {
      SCOPED_TRACE(std::string(hostToDevice ? "host to device, " : "device to host, ") +
                   std::to_string(delayUs) + " us");
      if (fifo_ == nullptr) {
        // A fresh board for each arrival point.
        block_.reset();
        remove();
        release();
        boards_.clear();
        ASSERT_EQ(bind(), 0);
      } else {
        destroyFifo();
        pages_.reset();
        block_.reset();
      }
      makeFifo(hostToDevice);
      if (HasFatalFailure()) return;
      std::atomic<int> unexpected{0};
      std::atomic<bool> closed{false};
      KernelThread user([&] {
        for (int i = 0; i < 200 && !closed.load(); ++i) {
          nVQKORAS100::tStatus s;
          uint64_t position = 0, acquired = 0, available = 0;
          fifo_->start(s);
          fifo_->wait(16, 10, position, acquired, available, s);
          fifo_->grant(acquired, s);
          nVQKORAS100::tStatus stopped;
          fifo_->stop(stopped);
          const int64_t code = s.getCode();
          if (code == kCloseCode || code == -50405) {
            closed = true;
          } else if (code != 0 && code != -50400) {
            ++unexpected;
          }
        }
      });
      nVQKIX250_sleepTimeout(delayUs);
      bridge().interrupts().raise({}, kFatalWord);
      settleFatalPath();
      user.join();
      EXPECT_EQ(unexpected.load(), 0);
      expectChannelAtRest();
    }
  }
}

// A host-to-device channel streams while the word arrives: it does not stop
// by itself, the fatal path stops it past the closed gate.
TEST_F(FatalFifo, AStreamingHostToDeviceChannelIsStoppedPastTheClosedGate) {
  destroyFifo();
  pages_.reset();
  block_.reset();
  makeFifo(true);
  if (HasFatalFailure()) return;
  nVQKORAS100::tStatus status;
  uint64_t position = 0, acquired = 0, available = 0;
  fifo_->wait(4096, 1000, position, acquired, available, status);
  fifo_->grant(acquired, status);
  ASSERT_EQ(status.getCode(), 0);
  ASSERT_TRUE(bridge().channelRunning(kChannel));
  bridge().interrupts().raise({}, kFatalWord);
  settleFatalPath();
  expectChannelAtRest();
}

}  // namespace
}  // namespace vqtest
