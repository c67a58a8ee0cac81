/*
 * Runs a seeded sequence of FIFO calls against the board kit and checks that each status is a
 * defined code, whether the call succeeded or not. The child lock is held for one step at a time,
 * and a step works on one of the two FIFOs, creating it if it does not exist. The manager that
 * creates FIFOs is looked up on first need and kept until letGo, so the first create after a
 * transition or reload looks it up again. Each FIFO is paired with a page list that has to outlive
 * it.
 */
#include "childDriver.h"

#include <mutex>
#include <string>

#include "driverDoubles/testPageLists.h"
#include "fuzzProgram.h"
#include "host/busServices.h"
#include "host/faults.h"
#include "source/ZorvikDevice.h"
#include "stressRun.h"
#include "vqk9k/tFpgaParent.h"
#include "vqkora/driver/tChildDevice.h"
#include "vqteshddk/board/fifoManager/tFifoManagerGlemmWithShutdown.h"

namespace vqstress {

namespace {

namespace fifoKit = vqzorvikkbd::nVQTESHDDK_4_0::nBoard::nFifoManager;
using vqzorvikkbd::nVQPLOQ100::iFpgaFifo;

constexpr uint8_t kFifoManagerId[16] = {0xfe, 0x18, 0x7f, 0x7c, 0x96, 0x3c, 0xe1, 0x11,
                                        0xa6, 0xab, 0x01, 0x9e, 0x74, 0x24, 0x01, 0x9b};
constexpr uint32_t kElement4 = 3;
constexpr uint64_t kBufferBytes = 65536;

fifoKit::tFifoManagerGlemmWithShutdown* asManager(void* p) {
  return static_cast<fifoKit::tFifoManagerGlemmWithShutdown*>(p);
}

}  // namespace

// The constant gives the child a draw sequence of its own, apart from other users of the same
// seed.
ChildDriver::ChildDriver(StressRun& run) : run_(run), state_(run.options.seed ^ 0xC41Dull) {
  fifos_[0].channel = 1;
  fifos_[0].base = 0x3000;
  fifos_[0].hostToDevice = false;
  fifos_[1].channel = 2;
  fifos_[1].base = 0x3100;
  fifos_[1].hostToDevice = true;
  host::HostWork own;   // the FPGA design's blocks are the test's own
  for (int i = 0; i < 2; ++i) {
    blocks_[i] = std::make_unique<host::FifoBlock>(
        run_.board, host::FifoBlock::Declaration{fifos_[i].base, fifos_[i].channel,
                                                 fifos_[i].hostToDevice});
    blocks_[i]->setKeepSink(false);
  }
}

// The blocks are reset in the body because members are destroyed only after it, when the HostWork
// scope has ended.
ChildDriver::~ChildDriver() {
  host::HostWork own;
  for (auto& b : blocks_) b.reset();
}

void ChildDriver::run() {
  for (uint32_t i = 0; i < run_.options.childSteps; ++i) {
    std::lock_guard<KernelLock> guard(run_.childLock);
    step();
  }
  // The lock was released after the last step. Once this has run, a letGo from the PnP walk finds
  // no FIFO left to destroy.
  std::lock_guard<KernelLock> guard(run_.childLock);
  letGo();
}

void* ChildDriver::fifoManager() {
  if (manager_ != nullptr) return manager_;
  const std::vector<void*> pdos = host::childPDOs(run_.device->getPhysicalDeviceObject());
  if (pdos.empty()) return nullptr;
  auto* parent = static_cast<vqzorvikkbd::nVQK9K_1_1::tFpgaParent*>(
      vqzorvikkbd::nVQKORA000::tChildDevice::fromPDO(pdos[0])->getInterfaceForChild());
  uint64_t address = 0;
  nVQKORAS100::tStatus status;
  parent->control(vqzorvikkbd::nVQK9K_1_1::tFpgaParent::kControlGetInterface, kFifoManagerId, 16,
                  &address, 8, status);
  run_.expectDefined(status.getCode(), "child: FIFO manager lookup");
  // After a failed lookup manager_ stays null, so the next create tries again.
  if (status.isNotFatal()) manager_ = reinterpret_cast<void*>(address);
  return manager_;
}

void ChildDriver::create(Fifo& f) {
  auto* manager = asManager(fifoManager());
  if (manager == nullptr) return;
  nVQKORAS100::tStatus status;
  f.fifo = manager->createFifo(f.channel, 0, f.hostToDevice ? 2 : 1, f.base, 0, kElement4, 0,
                               status);
  run_.expectDefined(status.getCode(), "child: createFifo");
  if (f.fifo == nullptr) return;
  {
    host::HostWork own;   // the child's buffer
    f.pages = std::make_unique<vqtest::BufferPageList>(kBufferBytes, false);
  }
  nVQKORAS100::tStatus set;
  f.fifo->setBuffer(f.pages.get(), set);
  run_.expectDefined(set.getCode(), "child: setBuffer");
}

// The order is stop, destroy, free: the FIFO was given a bare pointer to the pages, so they go
// last. manager_ is used without a lookup because a live FIFO implies it is set; letGo clears it
// only after both FIFOs are gone.
void ChildDriver::destroy(Fifo& f) {
  if (f.fifo == nullptr) return;
  nVQKORAS100::tStatus stopped;
  f.fifo->stop(stopped);
  run_.expectDefined(stopped.getCode(), "child: stop before destroy");
  nVQKORAS100::tStatus destroyed;
  asManager(manager_)->destroyFifo(f.fifo, destroyed);
  run_.expectDefined(destroyed.getCode(), "child: destroyFifo");
  f.fifo = nullptr;
  host::HostWork own;
  f.pages.reset();
}

void ChildDriver::letGo() {
  for (Fifo& f : fifos_) destroy(f);
  manager_ = nullptr;
}

void ChildDriver::reload() {
  // Nothing obtained before the reload is kept across it.
  letGo();
  run_.step("child", "reload through the child");
  run_.expectDefined(vqfuzz::reloadThroughChild(run_.device, run_.model), "child: reload");
}

void ChildDriver::step() {
  if (run_.options.childQuietAfterStop && run_.stopped.load(std::memory_order_relaxed)) {
    run_.step("child", "idle (stopped before)");
    return;
  }
  Rng rng(state_);
  // The state advances by one draw per step, however many more the step makes, so the branch taken
  // does not shift the seeds of later steps.
  state_ = rng.next();
  Fifo& f = fifos_[rng.below(2)];
  const uint32_t pick = rng.below(100);
  // With reload off, picks 0-3 go to the start branch below, or to create when there is no FIFO.
  if (run_.options.reload && pick < 4) {
    reload();
    return;
  }
  if (f.fifo == nullptr) {
    run_.step("child", "create FIFO");
    create(f);
    return;
  }
  nVQKORAS100::tStatus status;
  if (pick < 30) {
    run_.step("child", "FIFO start");
    f.fifo->start(status);
    run_.expectDefined(status.getCode(), "child: FIFO start");
  } else if (pick < 60) {
    run_.step("child", "FIFO wait and grant");
    uint64_t position = 0, acquired = 0, available = 0;
    const uint64_t elements = 1 + rng.below(2048);
    f.fifo->wait(elements, rng.below(3), position, acquired, available, status);
    run_.expectDefined(status.getCode(), "child: FIFO wait");
    if (status.isNotFatal() && acquired != 0) {
      nVQKORAS100::tStatus granted;
      f.fifo->grant(acquired, granted);
      run_.expectDefined(granted.getCode(), "child: FIFO grant");
    }
  } else if (pick < 70) {
    run_.step("child", "FIFO grant");
    // A count of 0-63 that is not tied to a wait in this step, so a refusal is accepted as long as
    // its code is defined.
    f.fifo->grant(rng.below(64), status);
    run_.expectDefined(status.getCode(), "child: FIFO grant");
  } else if (pick < 85) {
    run_.step("child", "FIFO stop");
    f.fifo->stop(status);
    run_.expectDefined(status.getCode(), "child: FIFO stop");
  } else if (pick < 90) {
    run_.step("child", "FIFO abort");
    f.fifo->abort(status);
    run_.expectDefined(status.getCode(), "child: FIFO abort");
  } else {
    run_.step("child", "FIFO destroy");
    destroy(f);
  }
}

}  // namespace vqstress
