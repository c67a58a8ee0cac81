// Every fault point of the stand-ins failing at each of its calls in turn,
// through the whole device scenario: load, add device, child enumeration,
// a session with a request, a notifier and a bridge interrupt, close, removal,
// release, unload. Each run ends with the point's own code or success, with
// nothing left behind and no kernel-rule violation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deviceHarness.h"
#include "driverDoubles/testDriver.h"
#include "host/busServices.h"
#include "host/faults.h"
#include "host/interruptController.h"
#include "host/pci.h"
#include "host/registration.h"
#include "host/sockets.h"
#include "host/userMemory.h"
#include "host/violations.h"
#include "vqkora/kix/nVQKIX_thread.h"
#include "vqkora/status/statusCodes.h"

namespace vqtest {
namespace {

using namespace vqzorvikkbd::nVQKORA000;

struct SweepPoint {
  const char* name;
  const char* point;
  int64_t code;              // what the driver reports when the point fails; 0: tolerated
  int32_t rawResult = 0;     // a kernel result the driver hands back unchanged, if any
};

void PrintTo(const SweepPoint& p, std::ostream* os) { *os << p.name; }

// Written from the points' contracts: allocation and creation failures are
// out of memory, kernel-layer failures of threads, configuration space, the
// DMA mask and the reservation are operating-system failures (the status
// area's page list and its kernel mapping are memory), a refused
// property is -52003, a failed user copy of the request header comes back
// as the kernel's own result. A refused MSI vector keeps the line and a
// failed add event changes nothing.
const SweepPoint kPoints[] = {
    {"malloc", host::fault::kMalloc, kStatusOutOfMemory},
    {"spinLock", host::fault::kSpinLock, kStatusOutOfMemory},
    {"mutex", host::fault::kMutex, kStatusOutOfMemory},
    {"event", host::fault::kEvent, kStatusOutOfMemory},
    {"thread", host::fault::kThread, kStatusOSFailure},
    {"registerDriver", host::fault::kRegisterDriver, kStatusOutOfMemory},
    {"addWorkerThread", host::fault::kAddWorkerThread, kStatusOSFailure},
    {"createPDO", host::fault::kCreatePDO, kStatusOutOfMemory},
    {"registerInterface", host::fault::kRegisterInterface, kStatusOutOfMemory},
    {"registerProperty", host::fault::kRegisterProperty, kStatusInvalidForDevice},
    {"addEvent", host::fault::kAddEvent, 0},
    {"configRead", host::fault::kConfigRead, kStatusOSFailure},
    {"configWrite", host::fault::kConfigWrite, kStatusOSFailure},
    {"requestMSI", host::fault::kRequestMSI, 0},
    {"setDMAMask", host::fault::kSetDMAMask, kStatusOSFailure},
    {"reserveInterrupt", host::fault::kReserveInterrupt, kStatusOSFailure},
    {"mapBAR", "kix.mapPhysicalToKernel", kStatusOutOfMemory},
    {"pageList", "kix.tPageList_create", kStatusOutOfMemory},
    {"pageListMapping", "kix.tPageList_mapToKernel", kStatusOutOfMemory},
    {"socketBuffer", host::fault::kSocketBuffer, kStatusOutOfMemory},
    {"socketSend", host::fault::kSocketSend, kStatusOSFailure},
    {"copyIn", host::fault::kCopyIn, kStatusOSFailure, host::kBadUserAddressResult},
    {"copyOut", host::fault::kCopyOut, kStatusOSFailure, host::kBadUserAddressResult},
};

class FaultSweep : public DeviceHarness, public ::testing::WithParamInterface<SweepPoint> {
 protected:
  void SetUp() override {
    // No capability list: the PCI Express search takes its fallback, so the
    // configuration write is reached too.
    function_.bus = 5;
  }

  bool acceptable(int32_t result) const {
    const SweepPoint& p = GetParam();
    return result == 0 || (p.code != 0 && result == toKixStatus(p.code)) ||
           (p.rawResult != 0 && result == p.rawResult);
  }

  // One pass of the scenario; every kernel-layer result must be acceptable.
  void runScenario() {
    const int32_t loaded = load(testDriverEntry);
    EXPECT_TRUE(acceptable(loaded)) << "load: " << loaded;
    if (loaded != 0) return;
    const int32_t offered = offer(function_);
    EXPECT_TRUE(acceptable(offered)) << "add device: " << offered;
    if (offered == 0) {
      TestDevice* dev = lastTestDevice();
      host::settleBusServices();
      nVQKORAS100::tStatus status;
      dev->requestChildEnumeration(status);
      host::settleBusServices();
      serveOneSession();
      // The bridge interrupts with one queue word in its status area.
      bridge().raise({0x80000001u});
      host::settleInterrupts();
      EXPECT_EQ(dev->queueWordsSeen.load(), 1u);
      EXPECT_EQ(dev->lastQueueWord.load(), 0x80000001u);
      nVQKIX100_flushQueuedDPCs();
      remove();
      release();
    }
    unload();
  }

  void serveOneSession() {
    void* file = nullptr;
    const int32_t opened = open(file);
    EXPECT_TRUE(acceptable(opened)) << "open: " << opened;
    if (opened != 0) return;
    const std::vector<uint8_t> in = {1, 2, 3, 4, 5, 6, 7, 8};
    const IoctlResult echo = request(file, kRequestEcho, in, 8);
    EXPECT_TRUE(acceptable(echo.result)) << "request: " << echo.result;
    if (echo.result == 0) {
      EXPECT_EQ(echo.out, in);
    }
    const int32_t created = createNotifier(file, 7, 99, kNotifierType);
    EXPECT_TRUE(acceptable(created)) << "create notifier: " << created;
    if (created == 0) {
      const IoctlResult notified = request(file, kRequestNotify, {9}, 0);
      EXPECT_TRUE(acceptable(notified.result)) << "notify: " << notified.result;
    }
    EXPECT_EQ(destroyNotifier(file, kNotifierType), 0);
    close(file);
  }
};

TEST_P(FaultSweep, EveryCallFailingEndsWithItsCodeAndBalancedBooks) {
  const SweepPoint& p = GetParam();
  // Reached at all? Count without failing.
  host::armFault(p.point, UINT64_MAX, 0);
  runScenario();
  const uint64_t calls = host::faultPointCalls(p.point);
  expectBooksBalanced();
  resetBooks();
  ASSERT_GT(calls, 0u) << p.point << " is never reached by the scenario";
  EXPECT_TRUE(host::takeViolations().empty());

  for (uint64_t k = 0; k < calls; ++k) {
    SCOPED_TRACE(std::string(p.point) + " failing at call " + std::to_string(k));
    testDriverConfig() = TestDriverConfig{};
    host::armFault(p.point, k, 1);
    runScenario();
    host::disarmFault(p.point);
    expectBooksBalanced();
    resetBooks();
    for (const std::string& v : host::takeViolations()) ADD_FAILURE() << "violation: " << v;
    if (HasFailure()) break;   // the first failing call says enough
  }
}

INSTANTIATE_TEST_SUITE_P(Points, FaultSweep, ::testing::ValuesIn(kPoints),
                         [](const auto& param) { return std::string(param.param.name); });

// The bus services' worker threads are the services' own: the thread point
// failing for every call still lets a device come and go.
TEST_F(DeviceHarness, BusServicesWorkersAreExemptFromTheThreadFaultPoint) {
  testDriverConfig().startThread = false;
  host::FaultScope noThreads(host::fault::kThread);
  ASSERT_EQ(load(testDriverEntry), 0);
  ASSERT_EQ(offer(function_), 0);
  nVQKORAS100::tStatus status;
  lastTestDevice()->requestChildEnumeration(status);
  host::settleBusServices();
  EXPECT_EQ(host::childPDOs(lastTestDevice()->getPhysicalDeviceObject()).size(), 1u);
  EXPECT_EQ(host::faultPointCalls(host::fault::kThread), 0u)
      << "the driver creates no thread here; the workers are the bus services' own";
}

}  // namespace
}  // namespace vqtest
