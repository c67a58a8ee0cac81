// The kernel-layer callbacks and the add-device path of the test driver,
// with every creation point failing in turn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deviceHarness.h"
#include "driverDoubles/testDriver.h"
#include "host/busServices.h"
#include "host/faults.h"
#include "host/memory.h"
#include "host/registration.h"
#include "host/sockets.h"
#include "host/userMemory.h"
#include "vqkora/cppNewDelete/newDelete.h"
#include "vqkora/status/statusCodes.h"

namespace vqtest {
namespace {

using namespace vqzorvikkbd::nVQKORA000;

// Loads the test driver but offers no device, which leaves each test free to change
// testDriverConfig or arm a fault before the add-device path runs.
class Callbacks : public DeviceHarness {
 protected:
  void SetUp() override {
    function_.addPCIExpressCapability(2, 4, 2, 4);
    ASSERT_EQ(load(testDriverEntry), 0);
  }
};

TEST_F(Callbacks, OpenWithAWarningInstallsTheSessionAndReportsSuccess) {
  // Positive codes are warnings: the open goes through and the caller gets 0, not 52999. The
  // negative code in the next test makes the open fail.
  testDriverConfig().openCode = 52999;
  ASSERT_EQ(offer(function_), 0);
  void* file = nullptr;
  EXPECT_EQ(open(file), 0);
  TestDevice* dev = lastTestDevice();
  EXPECT_NE(file, static_cast<void*>(&dev->interface0)) << "the file holds the session";
  EXPECT_EQ(dev->getOpenSessionCount(), 1u);
  EXPECT_EQ(request(file, kRequestEcho, {1, 2}, 2).result, 0);
  close(file);
  EXPECT_EQ(dev->getOpenSessionCount(), 0u);
}

TEST_F(Callbacks, FailedOpenLeavesTheFileOnTheInterface) {
  testDriverConfig().openCode = -52020;
  ASSERT_EQ(offer(function_), 0);
  void* file = nullptr;
  EXPECT_EQ(open(file), toKixStatus(-52020));
  // Until an open succeeds the file points at the interface, and only a successful open replaces
  // that with the session. A failed one must not leave a session pointer behind.
  EXPECT_EQ(file, static_cast<void*>(&lastTestDevice()->interface0));
  EXPECT_EQ(lastTestDevice()->getOpenSessionCount(), 0u);
}

TEST_F(Callbacks, NotifierCodes) {
  ASSERT_EQ(offer(function_), 0);
  void* file = nullptr;
  ASSERT_EQ(open(file), 0);
  EXPECT_EQ(destroyNotifier(file, kNotifierType), 0) << "no notifier exists: still 0";
  EXPECT_EQ(createNotifier(file, 1, 2, 0x1234), toKixStatus(kStatusInvalidArgument));
  // The argument block cannot be read from this address, so the result is the user-copy error,
  // passed first into the driver's own codes and then back to the platform's.
  EXPECT_EQ(ioControl(file, 0x4010FF00, host::badUserAddress()),
            toKixStatus(translateKixStatus(host::kBadUserAddressResult)));
  // The notifier is deliberately not destroyed by the test. Closing the file has to do it, which
  // shows up as exactly one message of type 2.
  EXPECT_EQ(createNotifier(file, 1, 2, kNotifierType), 0);
  close(file);   // the session's notifier closes with it
  const auto messages = host::socketMessages(2);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].type, 2u);
}

TEST_F(Callbacks, ReadWriteAndMapAreNotSupportedByDefault) {
  ASSERT_EQ(offer(function_), 0);
  void* file = nullptr;
  ASSERT_EQ(open(file), 0);
  const uint64_t buffer = host::userAlloc(8);
  // Starts at a value no callback would report, so the 0 checked below proves that read stored its
  // count even though it refused the request.
  uint64_t count = 99;
  EXPECT_EQ(record().read(file, buffer, 8, nullptr, &count), -51256);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(record().write(file, buffer, 8, nullptr, &count), -51256);
  host::UserMemMap request;
  request.size = 4096;
  uint32_t mapped = 0;
  void* context = nullptr;
  EXPECT_EQ(record().mapMemory(file, 0x10001, &request, &mapped, &context), -51256);
  EXPECT_EQ(mapped, 0u);
  EXPECT_EQ(context, nullptr);
  {
    // With no memory the same call returns a different code, which shows that mapMemory allocates
    // before it gets as far as refusing the request.
    host::FaultScope noMemory(host::fault::kMalloc);
    EXPECT_EQ(record().mapMemory(file, 1, &request, &mapped, &context), -51352);
  }
  close(file);
}

TEST_F(Callbacks, UnknownCodeThroughTheDefaultDecoderLeavesBytesReturned) {
  ASSERT_EQ(offer(function_), 0);
  void* file = nullptr;
  ASSERT_EQ(open(file), 0);
  // The last argument is what bytesReturned holds beforehand. It comes back as 7, so the refusal
  // did not write to it.
  const IoctlResult r = request(file, 0x7777, {1}, 4, 7);
  EXPECT_EQ(r.result, -51256);
  EXPECT_EQ(r.bytesReturned, 7u);
  close(file);
}

TEST_F(Callbacks, RemovalPollsEveryHundredMillisecondsUntilStopped) {
  ASSERT_EQ(offer(function_), 0);
  host::settleBusServices();
  // The device counts as stopped after 250 ms. Polls at 100 and 200 ms still find it busy and the
  // one at 300 ms lets remove finish, hence the window from 300 to below 400 ms.
  host::setStopDelay(lastTestDevice()->getPhysicalDeviceObject(), 250000);
  const uint64_t before = host::nowNs();
  remove();
  const uint64_t elapsedUs = (host::nowNs() - before) / 1000;
  EXPECT_GE(elapsedUs, 300000u);
  EXPECT_LT(elapsedUs, 400000u);
}

// Release must not return before the bus services destroyed the PDO, even
// when no kernel event can be made by then: the device would be freed
// under the services, which still signal it.
TEST_F(Callbacks, ReleaseWaitsForTheBusServicesWhenNoEventCanBeMade) {
  ASSERT_EQ(offer(function_), 0);
  host::settleBusServices();
  // Fetched now because the device is gone once release has run, while pdoInfo is still asked
  // about this pointer afterwards.
  void* pdo = lastTestDevice()->getPhysicalDeviceObject();
  host::setRemoveDelay(pdo, 500000);
  const uint64_t before = host::nowNs();
  remove();
  {
    // The fault covers release alone. Adding and removing the device need their events, and a
    // failure there would end the test before the wait it is about.
    host::FaultScope noEvent(host::fault::kEvent);
    release();
  }
  EXPECT_TRUE(host::pdoInfo(pdo).destroyed) << "release returned before the PDO was destroyed";
  EXPECT_GE(host::nowNs() - before, 500000000u);
}

TEST_F(Callbacks, MSIRefusedKeepsTheLineInterrupt) {
  // Armed before the device is offered, since the interrupt kind is chosen while it is being
  // added. The refusal is not an error: the offer still returns 0 with the line interrupt in use.
  host::FaultScope noMsi(host::fault::kRequestMSI);
  ASSERT_EQ(offer(function_), 0);
  EXPECT_EQ(lastTestDevice()->getPCIInfo().interruptKind, tPCIInfoBlock::kInterruptLine);
  EXPECT_EQ(lastTestDevice()->getPCIInfo().interruptNumber, function_.lineInterrupt);
  EXPECT_EQ(lastTestDevice()->getPCIInfo().msiFlag, 0u);
}

TEST_F(Callbacks, SecondInterfaceFailingUnregistersTheFirstOnly) {
  testDriverConfig().interfaceCount = 2;
  // Lets one call pass and fails the next, so the first interface is registered and has to be
  // taken back. Two calls in total show that nothing was tried after the failure.
  host::armFault(host::fault::kRegisterInterface, 1, 1);
  // The PDO is destroyed before remove and release run: release must not
  // wait for the bus services to post for it.
  EXPECT_EQ(offer(function_), toKixStatus(kStatusOutOfMemory));
  EXPECT_EQ(device(), nullptr);
  EXPECT_TRUE(host::registeredInterfaces().empty());
  EXPECT_EQ(host::faultPointCalls(host::fault::kRegisterInterface), 2u);
}

// Every creation point of add device failing in turn ends with its code,
// no device and nothing left allocated or registered.
struct CreationFailure {
  const char* name;
  // Null when no host fault is armed and the failure comes from startCode instead.
  const char* point;
  // Calls of the point that succeed before the failing one. A skip of 17 makes the eighteenth call
  // fail.
  uint64_t skip;
  int64_t platformCode;
  int64_t startCode;
  // How many calls in a row fail. The default lets most rows leave it out; the DMA mask row needs
  // two.
  uint64_t count = 1;
};

// Googletest finds this by its signature and prints the row's name in failure messages instead of
// the bytes of the struct.
void PrintTo(const CreationFailure& c, std::ostream* os) { *os << c.name; }

class CreationFailures : public Callbacks,
                         public ::testing::WithParamInterface<CreationFailure> {};

TEST_P(CreationFailures, EndWithTheirCodeAndNoLeak) {
  const CreationFailure& c = GetParam();
  testDriverConfig().startCode = c.startCode;
  // Spin locks and properties share one fault point each, so a row is tied to its object only by
  // creation order: skip 0 is the async I/O lock and skip 4 the interrupt lock. A new lock or
  // property created earlier in the add path shifts the later rows, and their skips must follow.
  if (c.point != nullptr) host::armFault(c.point, c.skip, c.count);
  EXPECT_EQ(offer(function_), toKixStatus(c.platformCode));
  EXPECT_EQ(device(), nullptr);
  EXPECT_TRUE(host::registeredProperties().empty());
  EXPECT_TRUE(host::registeredInterfaces().empty());
  EXPECT_TRUE(host::userspaceAddEvents().empty());
  // PDOs are destroyed by the bus services in their own time, so the check for live ones has to
  // wait until those have finished.
  host::settleBusServices();
  EXPECT_TRUE(host::livePDOs().empty());
}

// The lambda turns each row's name into the test's suffix, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Points, CreationFailures,
    ::testing::Values(
        CreationFailure{"workerThread", host::fault::kAddWorkerThread, 0, kStatusOSFailure, 0},
        CreationFailure{"deviceAllocation", host::fault::kMalloc, 0, kStatusOutOfMemory, 0},
        CreationFailure{"asyncIOLock", host::fault::kSpinLock, 0, kStatusOutOfMemory, 0},
        CreationFailure{"idleEventLock", host::fault::kSpinLock, 1, kStatusOutOfMemory, 0},
        CreationFailure{"ioStateEventLock", host::fault::kSpinLock, 2, kStatusOutOfMemory, 0},
        CreationFailure{"releaseSemaphoreLock", host::fault::kSpinLock, 3, kStatusOutOfMemory,
                        0},
        CreationFailure{"releaseWaiterEvent", host::fault::kEvent, 0, kStatusOutOfMemory, 0},
        CreationFailure{"requestMutex", host::fault::kMutex, 0, kStatusOutOfMemory, 0},
        CreationFailure{"pdo", host::fault::kCreatePDO, 0, kStatusOutOfMemory, 0},
        CreationFailure{"start", nullptr, 0, kStatusHardwareNotReady, kStatusHardwareNotReady},
        CreationFailure{"bar0Mapping", "kix.mapPhysicalToKernel", 0, kStatusOutOfMemory, 0},
        CreationFailure{"interruptLock", host::fault::kSpinLock, 4, kStatusOutOfMemory, 0},
        CreationFailure{"interruptReservation", host::fault::kReserveInterrupt, 0,
                        kStatusOSFailure, 0},
        CreationFailure{"startUpThread", host::fault::kThread, 0, kStatusOSFailure, 0},
        CreationFailure{"dmaMask", host::fault::kSetDMAMask, 0, kStatusOSFailure, 0, 2},
        CreationFailure{"interface", host::fault::kRegisterInterface, 0, kStatusOutOfMemory,
                        0},
        CreationFailure{"firstPCIProperty", host::fault::kRegisterProperty, 0,
                        kStatusInvalidForDevice, 0},
        CreationFailure{"thirdPCIProperty", host::fault::kRegisterProperty, 2,
                        kStatusInvalidForDevice, 0},
        CreationFailure{"deviceProperty", host::fault::kRegisterProperty, 17,
                        kStatusInvalidForDevice, 0},
        CreationFailure{"interfaceProperty", host::fault::kRegisterProperty, 18,
                        kStatusInvalidForDevice, 0}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(Callbacks, DefaultDeviceRefusesNotifiersAndRequests) {
  nVQKORAS100::tStatus status;
  // Built directly, without an offer, and owned by the test. It is deleted before the interface
  // and session on the stack go out of scope, so their destructors run when the device no longer
  // exists.
  auto* plain = new (VQ_NEW_ARGS(status)) PlainDevice(infoBlockFor(&function_, 1, 0, 0), status);
  tDeviceInterface interface(plain, "plain", nullptr);
  tSession session(&interface, status);
  const uint64_t block = host::userAlloc(16);
  // A device that overrides nothing answers the notifier request with -51256, the same code as the
  // unsupported read, write and map calls. The other request still returns 0.
  EXPECT_EQ(tDevice::ioControlCallback(&session, 0x4010FF00, block), -51256);
  EXPECT_EQ(tDevice::ioControlCallback(&session, 0xFF01, 0x80000000u), 0);
  delete plain;
}

}  // namespace
}  // namespace vqtest
