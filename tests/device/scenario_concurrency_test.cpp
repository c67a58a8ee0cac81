// The generic device end to end over the stand-ins, as the kernel layer and
// the bus services drive it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "deviceHarness.h"
#include "driverDoubles/testDriver.h"
#include "host/busServices.h"
#include "host/faults.h"
#include "host/interruptController.h"
#include "host/registration.h"
#include "host/sockets.h"
#include "host/threads.h"
#include "host/userMemory.h"
#include "kernel_thread.h"
#include "vqkora/kix/nVQKIX_thread.h"
#include "vqkora/kix/nVQKIX_time.h"

namespace vqtest {
namespace {

using vqzorvikkbd::nVQKORA000::tDevice;
using vqzorvikkbd::nVQKORA000::tDeviceCore;

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
  return v;
}

class DeviceScenario : public DeviceHarness {
 protected:
  void SetUp() override {
    // A PCI Express function at 0000:05:00.0 behind one bridge.
    function_.bus = 5;
    function_.device = 0;
    function_.function = 0;
    function_.numaNode = 1;
    function_.addPCIExpressCapability(3, 8, 2, 4);
    host::setPciBridges({host::PciBridge{0, 1, 0, 5, 5, 0}});
  }

  // Position of the first log entry that starts with the prefix; the log's
  // size when there is none.
  size_t findEntry(TestDevice* d, const std::string& prefix) {
    const auto log = d->log();
    return static_cast<size_t>(
        std::find_if(log.begin(), log.end(),
                     [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }) -
        log.begin());
  }
  // Position of an entry that must be there, matched whole.
  size_t logIndex(TestDevice* d, const std::string& entry) {
    const auto log = d->log();
    const size_t at = static_cast<size_t>(std::find(log.begin(), log.end(), entry) - log.begin());
    EXPECT_LT(at, log.size()) << "no log entry " << entry;
    return at;
  }
};

TEST_F(DeviceScenario, LoadOfferServeRemoveReleaseUnload) {
  ASSERT_EQ(load(testDriverEntry), 0);
  ASSERT_EQ(offer(function_), 0);
  TestDevice* dev = lastTestDevice();
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(device(), static_cast<tDevice*>(dev));
  EXPECT_EQ(dev->getPnPState(), tDeviceCore::kPnPStateReady);
  EXPECT_TRUE(function_.msiEnabled);
  EXPECT_EQ(dev->getPCIInfo().interruptKind, 0);
  EXPECT_EQ(dev->getPCIInfo().interruptNumber, function_.msiVector);
  EXPECT_EQ(function_.dmaMask, ~0ull);

  // The bus services attach the FDO; children come on request.
  host::settleBusServices();
  void* pdo = dev->getPhysicalDeviceObject();
  EXPECT_TRUE(host::pdoInfo(pdo).fdoAttached);
  EXPECT_EQ(host::pdoInfo(pdo).currentState, 1u);
  nVQKORAS100::tStatus status;
  dev->requestChildEnumeration(status);
  host::settleBusServices();
  ASSERT_EQ(host::childPDOs(pdo).size(), 1u);
  EXPECT_EQ(host::pdoInfo(host::childPDOs(pdo)[0]).currentState, 1u);
  EXPECT_LT(logIndex(dev, "enumerate"), logIndex(dev, "child start"));

  // PCI properties: all sixteen in list order, owned by the context word.
  const auto pci = host::registeredProperties(1, kContextWord);
  const std::vector<std::pair<std::string, uint32_t>> expected = {
      {"busType", 0x20706369},   {"busSubType", 0x70636965},
      {"pciBusNumber", 5},       {"pciDeviceNumber", 0},
      {"pciFunctionNumber", 0},  {"pciVendorID", 0x7E57},
      {"pciDeviceID", 0x5B5B},   {"pciSubsystemVendorID", 0x7E57},
      {"pciSubsystemID", 0x3A05}, {"pciRevision", 1},
      {"numaNode", 1},           {"pciSlotPath", 0},
      {"pcieMaxLinkWidth", 8},   {"pcieLinkWidth", 4},
      {"pcieMaxTransferRate", 3}, {"pcieTransferRate", 2},
  };
  ASSERT_EQ(pci.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(pci[i].name, expected[i].first);
    if (expected[i].first == "pciSlotPath") {
      EXPECT_EQ(pci[i].asText(), "0000:00:08:00");
      EXPECT_EQ(pci[i].value.size(), 14u);
    } else {
      EXPECT_EQ(pci[i].value.size(), 4u);
      EXPECT_EQ(pci[i].asU32(), expected[i].second);
    }
  }
  const auto deviceProps = host::registeredProperties(0, kContextWord);
  ASSERT_EQ(deviceProps.size(), 2u);
  EXPECT_EQ(deviceProps[0].asText(), "VQ0001");
  const auto interfaces = host::registeredInterfaces();
  ASSERT_EQ(interfaces.size(), 1u);
  EXPECT_EQ(interfaces[0].name, kTestInterfaceName);
  EXPECT_EQ(interfaces[0].contextWord, kContextWord);
  EXPECT_EQ(host::registeredProperties(2, interfaces[0].handle).size(), 1u);
  EXPECT_EQ(host::userspaceAddEvents(), std::vector<uint64_t>{interfaces[0].handle});

  // A session and an I/O-control round trip.
  void* file = nullptr;
  ASSERT_EQ(open(file), 0);
  EXPECT_EQ(dev->getOpenSessionCount(), 1u);
  const auto in = pattern(40, 3);
  IoctlResult r = request(file, kRequestEcho, in, 40, 7);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.bytesReturned, 40u);
  EXPECT_EQ(r.out, in);
  r = request(file, kRequestNothing, in, 40, 7);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.bytesReturned, 7u) << "bytes returned is written only when not 0";
  EXPECT_EQ(ioControl(file, kRequestEcho, host::badUserAddress()), host::kBadUserAddressResult);

  // Notifier: create, one message, destroy.
  ASSERT_EQ(createNotifier(file, 0x1122334455667788ull, 77, kNotifierType), 0);
  r = request(file, kRequestNotify, {1, 2, 3, 4, 5}, 0);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(destroyNotifier(file, kNotifierType), 0);
  const auto messages = host::socketMessages(77);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].type, 1u);
  ASSERT_EQ(messages[0].bytes.size(), 48u);
  uint64_t cookie = 0;
  uint32_t size = 0;
  std::memcpy(&cookie, messages[0].bytes.data(), 8);
  std::memcpy(&size, messages[0].bytes.data() + 8, 4);
  EXPECT_EQ(cookie, 0x1122334455667788ull);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(messages[0].bytes[12], 1);
  EXPECT_EQ(messages[0].bytes[16], 5);
  EXPECT_TRUE(std::all_of(messages[0].bytes.begin() + 17, messages[0].bytes.end(),
                          [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(messages[1].type, 2u);
  EXPECT_EQ(host::liveSocketBuffers(), 0u);

  // The bridge interrupts from a model thread while a request runs: each
  // routine runs on the interrupt thread, takes the queue word from the
  // status area, and its DPC runs after it.
  {
    KernelThread model([&] {
      host::HostWork modelWork;
      for (uint32_t i = 0; i < 5; ++i) {
        bridge().raise({0x80000010u + i});
        nVQKIX250_sleepTimeout(100);
      }
    }, "board model");
    const auto data = pattern(16, 9);
    const IoctlResult during = request(file, kRequestEcho, data, 16);
    EXPECT_EQ(during.result, 0);
    EXPECT_EQ(during.out, data);
  }
  nVQKIX100_flushQueuedDPCs();
  EXPECT_EQ(dev->isr.calls.load(), 5);
  EXPECT_EQ(host::interruptStats(function_).claimed, 5u);
  EXPECT_EQ(dev->dpcRuns.load(), 5);
  EXPECT_EQ(dev->queueWordsSeen.load(), 5u);
  EXPECT_EQ(dev->lastQueueWord.load(), 0x80000014u);
  EXPECT_EQ(bridge().assertions(), 5u);
  EXPECT_FALSE(bridge().pending()) << "the routine re-enabled the bridge";
  EXPECT_NE(dev->isr.threadSeen.load(), nVQKIX100_getThreadHandle());

  // Concurrent requests across a pause, a resume and closes.
  constexpr int kThreads = 4;
  constexpr int kCalls = 8;
  std::vector<void*> files(kThreads);
  for (void*& f : files) ASSERT_EQ(open(f), 0);
  std::atomic<int> failures{0};
  {
    std::vector<std::unique_ptr<KernelThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.push_back(std::make_unique<KernelThread>([&, t] {
        for (int c = 0; c < kCalls; ++c) {
          const auto data = pattern(16, static_cast<uint8_t>(t * 16 + c));
          const IoctlResult res = request(files[t], kRequestEcho, data, 16);
          if (res.result != 0 || res.out != data || res.bytesReturned != 16) ++failures;
        }
        close(files[t]);
      }));
    }
    nVQKORAS100::tStatus pnp;
    EXPECT_TRUE(dev->changePnPState(tEventDescriptor(), tDeviceCore::kPnPStateIOSuspended, 2,
                                    false, pnp));
    host::settle();   // every caller now waits in beginIO or is done
    EXPECT_EQ(dev->getIOState(), tDeviceCore::kIOStatePaused);
    EXPECT_TRUE(dev->changePnPState(tEventDescriptor(), tDeviceCore::kPnPStateReady, 0, false,
                                    pnp));
    EXPECT_EQ(pnp.getCode(), 0);
  }
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(dev->getOpenSessionCount(), 1u);

  // Remove with a request in flight: the stop waits for it.
  {
    KernelThread blocked([&] {
      const IoctlResult res = request(file, kRequestBlock, pattern(8, 1), 8);
      EXPECT_EQ(res.result, 0);
    });
    host::settle();
    ASSERT_EQ(dev->requestsInsideOperation(), 1);
    KernelThread remover([&] { remove(); });
    // The remover polls for "stopped" in sleeps of 100 ms; let one pass.
    nVQKIX250_sleepTimeout(200000);
    host::settle();
    EXPECT_EQ(findEntry(dev, "stop "), dev->log().size()) << "stopped too early";
    EXPECT_EQ(dev->getIOState(), tDeviceCore::kIOStateClosed);
    // A new request is refused at once while closed.
    EXPECT_EQ(request(file, kRequestEcho, pattern(4, 0), 4).result, -51001);
    dev->openGate();
  }
  // The stop comes after the request ended and finds nothing inside.
  const size_t stop = findEntry(dev, "stop ");
  ASSERT_LT(stop, dev->log().size()) << "never stopped";
  EXPECT_EQ(dev->log()[stop], "stop inside=0");
  EXPECT_LT(logIndex(dev, "request end"), stop);
  EXPECT_EQ(dev->getPnPState(), tDeviceCore::kPnPStateNotPresent);
  EXPECT_TRUE(host::registeredProperties().empty());
  EXPECT_TRUE(host::registeredInterfaces().empty());

  close(file);
  release();
  EXPECT_TRUE(host::livePDOs().empty());
  const auto busLog = host::busServicesLog();
  ASSERT_GE(busLog.size(), 4u);
  const std::vector<std::string> removal(busLog.end() - 4, busLog.end());
  EXPECT_EQ(removal, (std::vector<std::string>{"removeFDO", "stop child", "removed child",
                                               "removed board"}));
  unload();
}

}  // namespace
}  // namespace vqtest
