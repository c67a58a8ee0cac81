// The PCI device over the function model: capability search, link
// information, slot path, PCI property list, DMA mask, interrupts, BARs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driverDoubles/testDriver.h"
#include "host/faults.h"
#include "host/iomem.h"
#include "host/memory.h"
#include "host/pci.h"
#include "host/threads.h"
#include "host/time.h"
#include "vqkora/cppNewDelete/newDelete.h"
#include "vqkora/kix/nVQKIX_sync.h"
#include "vqkora/status/statusCodes.h"

namespace vqtest {
namespace {

using namespace vqzorvikkbd::nVQKORA000;

// Checks the PCI device against a modelled PCI function. A test shapes the function's
// configuration space or the list of bridges, describes the function in an info block, builds a
// device from it and compares results and status codes with what the model recorded. Link setup
// comes before the property list, because the list's length depends on the link found. Teardown
// deletes the device before it compares the number of live kernel blocks with the number at the
// start, so a leak shows up in the test that caused it.
class PciDevice : public ::testing::Test {
 protected:
  PciDevice() { baseline_ = host::liveKernelBlocks(); }
  ~PciDevice() override {
    // Tests that never build a device leave device_ null, and deleting null does nothing. The
    // delete runs in the destructor body, so function_ still exists while the device goes away.
    delete device_;
    // The bridge list belongs to the host model, not to the fixture, so it would otherwise carry
    // over into the next test.
    host::setPciBridges({});
    EXPECT_EQ(host::liveKernelBlocks(), baseline_);
  }
  tPCIInfoBlock block(uint8_t bus = 5, uint8_t dev = 0, uint8_t fn = 0) {
    return infoBlockFor(&function_, bus, dev, fn);
  }
  // Call it once per test: a second call would overwrite device_ and the first device would never
  // be deleted.
  PlainDevice& make(const tPCIInfoBlock& b) {
    nVQKORAS100::tStatus status;
    device_ = new (VQ_NEW_ARGS(status)) PlainDevice(b, status);
    EXPECT_EQ(status.getCode(), 0);
    return *device_;
  }
  std::vector<std::string> propertyNames() {
    std::vector<std::string> names;
    for (tProperty* const* p = device_->getPCIProperties(); *p != nullptr; ++p) {
      names.push_back((*p)->name);
    }
    return names;
  }

  host::SimulatedTime time_;
  host::PciFunction function_;
  PlainDevice* device_ = nullptr;
  // Taken in the constructor body, after time_ and function_ exist, so blocks held since their
  // construction are not counted as leaks.
  uint64_t baseline_ = 0;
};

// --- capability search -------------------------------------------------------

struct CapabilityCase {
  const char* name;
  void (*shape)(host::PciFunction&);
  uint32_t found;     // offset, 0: none
  int64_t code;
};

class CapabilitySearch : public PciDevice, public ::testing::WithParamInterface<CapabilityCase> {};

TEST_P(CapabilitySearch, FindsPCIExpressOrEnds) {
  GetParam().shape(function_);
  nVQKORAS100::tStatus status;
  EXPECT_EQ(tPCIDevice::findCapability(0x10, block(), status), GetParam().found);
  EXPECT_EQ(status.getCode(), GetParam().code);
}

// Capabilities are laid out from 0x40 on, two header bytes plus data. In standardList that puts
// them at 0x40, 0x48 and 0x50, and the third is PCI Express. Without a list the byte at 0x0F times
// 4 gives the offset to try: 0x18 gives 0x60, while 0x0F gives 0x3C, which lies inside the 64-byte
// header and is refused.
INSTANTIATE_TEST_SUITE_P(
    Lists, CapabilitySearch,
    ::testing::Values(
        CapabilityCase{"standardList",
                       [](host::PciFunction& f) {
                         f.addCapability(0x01, {0, 0, 0, 0, 0, 0});
                         f.addCapability(0x05, {0, 0, 0, 0, 0, 0});
                         f.addPCIExpressCapability(3, 8, 3, 8);
                       },
                       0x50, 0},
        CapabilityCase{"fallbackWithoutListBit",
                       [](host::PciFunction& f) {
                         f.setConfig8(0x0F, 0x18);   // 0x18 * 4 = 0x60
                         f.setConfig8(0x60, 0x10);
                       },
                       0x60, 0},
        CapabilityCase{"fallbackBelowHeader",
                       [](host::PciFunction& f) { f.setConfig8(0x0F, 0x0F); },
                       0, kStatusNotFound},
        CapabilityCase{"cyclicListEnds",
                       [](host::PciFunction& f) {
                         f.addCapability(0x01, {0, 0});
                         f.addCapability(0x05, {0, 0});
                         // Two header and two data bytes make an entry 4 long, so the second
                         // starts at 0x44 and its next pointer is the byte at 0x45.
                         f.setConfig8(0x45, 0x40);   // the second points back to the first
                       },
                       0, kStatusNotFound},
        CapabilityCase{"selfLoopEnds",
                       [](host::PciFunction& f) {
                         f.addCapability(0x09, {0, 0});
                         f.setConfig8(0x41, 0x40);
                       },
                       0, kStatusNotFound}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(PciDevice, FailedConfigurationReadEndsTheSearch) {
  // The capability is really there, so a result of 0 can come only from the failed read.
  function_.addPCIExpressCapability(1, 1, 1, 1);
  host::FaultScope fail(host::fault::kConfigRead);
  nVQKORAS100::tStatus status;
  EXPECT_EQ(tPCIDevice::findCapability(0x10, block(), status), 0u);
  EXPECT_EQ(status.getCode(), kStatusOSFailure);
  EXPECT_TRUE(function_.configWrites.empty()) << "no fallback after a failed access";
}

TEST_F(PciDevice, FallbackWritesItsPatternOnlyForPCIExpress) {
  nVQKORAS100::tStatus status;
  EXPECT_EQ(tPCIDevice::findCapability(0x05, block(), status), 0u);
  EXPECT_TRUE(function_.configWrites.empty());
  // A fresh status keeps an error left by the first search from influencing the second.
  status = nVQKORAS100::tStatus();
  tPCIDevice::findCapability(0x10, block(), status);
  ASSERT_EQ(function_.configWrites.size(), 1u);
  EXPECT_EQ(function_.configWrites[0], (std::pair<uint32_t, uint16_t>{0, 0x5A5A}));
}

// --- link information and property list ------------------------------------

// Speeds are bits 0-3 and widths bits 4-9 of the link words; bits 10-15
// carry other things.
struct LinkCase {
  const char* name;
  uint8_t maxSpeed, maxWidth, speed, width;
  // Extra bits for the link words. With 0xFC00, speed 4 and width 32 make 0xFE04; shifting right
  // by 4 gives 0xFE0, and only the mask 0x3F brings back 32.
  uint16_t flags;
};

class PciExpressLink : public PciDevice, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(PciExpressLink, SpeedAndWidthComeFromTheirBits) {
  const LinkCase& c = GetParam();
  function_.addPCIExpressCapability(c.maxSpeed, c.maxWidth, c.speed, c.width, c.flags);
  PlainDevice& d = make(block());
  nVQKORAS100::tStatus status;
  // The block passed in is the device's own, so the link values land where getPCIInfo() reads them
  // below. This must come before buildPCIProperties, which adds the four pcie entries only when
  // there is a link.
  d.initializePCIExpressInfo(d.getPCIInfo(), status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(d.getPCIInfo().maxLinkSpeed, c.maxSpeed);
  EXPECT_EQ(d.getPCIInfo().maxLinkWidth, c.maxWidth);
  EXPECT_EQ(d.getPCIInfo().currentLinkSpeed, c.speed);
  EXPECT_EQ(d.getPCIInfo().currentLinkWidth, c.width);
  d.buildPCIProperties(status);
  ASSERT_EQ(d.getPCIPropertyCount(), 16u);
  // pcieMaxLinkWidth, pcieLinkWidth, pcieMaxTransferRate, pcieTransferRate
  const tProperty* const* p = d.getPCIProperties();
  EXPECT_EQ((std::vector<uint64_t>{p[12]->value, p[13]->value, p[14]->value, p[15]->value}),
            (std::vector<uint64_t>{c.maxWidth, c.width, c.maxSpeed, c.speed}));
}

// Width 32 is 0x200 in the link word, bit 9 alone, so it would be lost if the width were cut to
// five bits. widestFields fills both fields: 63 * 16 + 15 = 0x3FF.
INSTANTIATE_TEST_SUITE_P(
    Links, PciExpressLink,
    ::testing::Values(LinkCase{"x8OfX16", 3, 16, 2, 8, 0},
                      LinkCase{"x32", 5, 32, 5, 32, 0},
                      LinkCase{"widestFields", 15, 63, 15, 63, 0},
                      LinkCase{"x1WithFlagsAbove", 1, 1, 1, 1, 0xFC00},
                      LinkCase{"x32WithFlagsAbove", 4, 32, 3, 32, 0xFC00}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(PciDevice, PCIExpressLinkGivesSixteenProperties) {
  function_.addPCIExpressCapability(3, 16, 2, 8);
  PlainDevice& d = make(block());
  nVQKORAS100::tStatus status;
  d.initializePCIExpressInfo(d.getPCIInfo(), status);
  EXPECT_EQ(status.getCode(), 0);
  d.buildPCIProperties(status);
  EXPECT_EQ(d.getPCIPropertyCount(), 16u);
  EXPECT_EQ(propertyNames(),
            (std::vector<std::string>{
                "busType", "busSubType", "pciBusNumber", "pciDeviceNumber", "pciFunctionNumber",
                "pciVendorID", "pciDeviceID", "pciSubsystemVendorID", "pciSubsystemID",
                "pciRevision", "numaNode", "pciSlotPath", "pcieMaxLinkWidth", "pcieLinkWidth",
                "pcieMaxTransferRate", "pcieTransferRate"}));
  EXPECT_EQ(d.getPCIProperties()[1]->value, 0x70636965u);
}

TEST_F(PciDevice, NoPCIExpressGivesTwelvePropertiesAndNoError) {
  function_.addCapability(0x01, {0, 0});
  function_.setConfig8(0x0F, 0x02);   // fallback offset 8: below the header
  PlainDevice& d = make(block());
  nVQKORAS100::tStatus status;
  d.initializePCIExpressInfo(d.getPCIInfo(), status);
  // A missing capability is not an error for link setup, although findCapability itself reports
  // kStatusNotFound. The width just stays 0.
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(d.getPCIInfo().currentLinkWidth, 0);
  d.buildPCIProperties(status);
  EXPECT_EQ(d.getPCIPropertyCount(), 12u);
  ASSERT_FALSE(propertyNames().empty());
  EXPECT_EQ(propertyNames().back(), "pciSlotPath");
  EXPECT_EQ(d.getPCIProperties()[1]->value, 0x20706369u);   // "icp "
}

TEST_F(PciDevice, CyclicCapabilityListDoesNotHangLinkSetup) {
  function_.addCapability(0x01, {0, 0});
  function_.setConfig8(0x41, 0x40);
  PlainDevice& d = make(block());
  nVQKORAS100::tStatus status;
  d.initializePCIExpressInfo(d.getPCIInfo(), status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(d.getPCIInfo().currentLinkWidth, 0);
}

// --- slot path --------------------------------------------------------------

struct SlotCase {
  const char* name;
  // An entry reads own bus, device, function, secondary bus, subordinate bus, domain: {0, 1, 0, 1,
  // 3, 0} is bridge 0:1.0 leading to buses 1 to 3 in domain 0.
  std::vector<host::PciBridge> bridges;
  // -1 stands for a function without a domain; its path starts with 0000 like that of domain 0.
  int32_t domain;
  uint8_t bus, device, function;
  const char* path;
};

class SlotPath : public PciDevice, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(SlotPath, NamesEveryBridgeOnTheWay) {
  const SlotCase& c = GetParam();
  // Bridges and domain must be set before make(), because the constructor already builds the path.
  host::setPciBridges(c.bridges);
  function_.domain = c.domain;
  PlainDevice& d = make(block(c.bus, c.device, c.function));
  EXPECT_STREQ(d.getSlotPath(), c.path);
}

// A path is the domain, the hierarchy number, one byte per bridge leading to the device and the
// device's own byte, where a byte is device * 8 + function. In twoLevels the bridges give 2 * 8 =
// 0x10, 0x00 and 4 * 8 + 1 = 0x21. A bridge whose bus range does not include the device's bus adds
// no byte, but it does count towards the hierarchy number.
INSTANTIATE_TEST_SUITE_P(
    Hierarchies, SlotPath,
    ::testing::Values(
        SlotCase{"oneBridge", {{0, 1, 0, 5, 5, 0}}, 0, 5, 0, 0, "0000:00:08:00"},
        SlotCase{"noBridge", {}, 0, 0, 3, 1, "0000:00:19"},
        SlotCase{"twoLevels", {{0, 2, 0, 1, 9, 0}, {1, 0, 0, 2, 9, 0}, {2, 4, 1, 7, 7, 0}},
                 0, 7, 0, 0, "0000:00:10:00:21:00"},
        SlotCase{"secondHierarchy", {{0, 1, 0, 1, 3, 0}, {4, 2, 0, 5, 5, 0}}, 0, 5, 1, 2,
                 "0000:01:10:0A"},
        // A bridge on the largest subordinate bus seen is not below it: a new
        // hierarchy; one bus lower stays in the first.
        SlotCase{"ownBusEqualsLargestSeen", {{0, 1, 0, 1, 3, 0}, {3, 2, 0, 5, 5, 0}}, 0, 5, 1,
                 2, "0000:01:10:0A"},
        SlotCase{"ownBusBelowLargestSeen", {{0, 1, 0, 1, 3, 0}, {2, 2, 0, 5, 5, 0}}, 0, 5, 1,
                 2, "0000:00:10:0A"},
        SlotCase{"otherDomainIgnored", {{0, 1, 0, 5, 5, 1}, {0, 3, 0, 5, 5, 0}}, 0, 5, 0, 0,
                 "0000:00:18:00"},
        SlotCase{"noDomain", {{0, 1, 0, 5, 5, 0}}, -1, 5, 0, 0, "0000:00:08:00"},
        SlotCase{"domainTwo", {{0, 1, 0, 5, 5, 2}}, 2, 5, 0, 0, "0002:00:08:00"}),
    [](const auto& param) { return std::string(param.param.name); });

// --- DMA mask ----------------------------------------------------------------

struct DmaCase {
  const char* name;
  // 2 asks for a 64-bit mask first and falls back to 32 bits, 1 asks for a 32-bit mask only.
  uint32_t requested;
  bool capable64;
  bool failAll;
  std::vector<uint64_t> masks;
  // The type in force afterwards: refused64 asks for 2 and ends with 1, allRefused ends with 0.
  uint32_t recorded;
  int64_t code;
};

class DmaMask : public PciDevice, public ::testing::WithParamInterface<DmaCase> {};

TEST_P(DmaMask, FallsBackTo32Bits) {
  const DmaCase& c = GetParam();
  function_.dma64Capable = c.capable64;
  PlainDevice& d = make(block());
  nVQKORAS100::tStatus status;
  // Skips no call and fails all that follow, so the 32-bit attempt is refused as well, even though
  // the function is 64-bit capable.
  if (c.failAll) host::armFault(host::fault::kSetDMAMask, 0, UINT64_MAX);
  d.configureDMA(c.requested, status);
  EXPECT_EQ(function_.dmaMaskRequests, c.masks);
  EXPECT_EQ(d.getDMAConfiguration().getType(), c.recorded);
  EXPECT_EQ(status.getCode(), c.code);
  if (c.code == 0) {
    EXPECT_EQ(d.getDMAConfiguration().getPCIHandle(), &function_);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Types, DmaMask,
    ::testing::Values(
        DmaCase{"granted64", 2, true, false, {~0ull}, 2, 0},
        DmaCase{"refused64", 2, false, false, {~0ull, 0xFFFFFFFFull}, 1, 0},
        DmaCase{"asked32", 1, true, false, {0xFFFFFFFFull}, 1, 0},
        DmaCase{"allRefused", 2, true, true, {~0ull, 0xFFFFFFFFull}, 0, kStatusOSFailure}),
    [](const auto& param) { return std::string(param.param.name); });

// --- interrupts ---------------------------------------------------------------

TEST_F(PciDevice, LockedReservationRunsTheServiceUnderItsLock) {
  tPCIInfoBlock b = block();
  b.interruptNumber = function_.lineInterrupt;
  PlainDevice& d = make(b);
  TestIsr isr;
  nVQKORAS100::tStatus status;
  tInterruptLockRecord* lock = d.reserveInterruptLocked(&isr, status, 4);
  ASSERT_NE(lock, nullptr);
  ASSERT_NE(lock->spinLock, nullptr);
  EXPECT_TRUE(function_.interruptReserved());
  // The caller passed 4; the device adds bit 0 itself, and 4 + 1 = 5.
  EXPECT_EQ(function_.reservationFlags(), 5u);
  EXPECT_EQ(function_.reservationName(), "vqy13k");
  isr.lockExpected = lock->spinLock;
  EXPECT_TRUE(function_.fireInterrupt());
  EXPECT_EQ(isr.calls.load(), 1);
  EXPECT_EQ(isr.levelSeen.load(), 2);
  EXPECT_EQ(isr.lockHeld.load(), 1);
  EXPECT_EQ(isr.contextSeen, static_cast<void*>(&d));
  // The caller excludes the service routine with the same lock.
  const uint64_t saved = nVQKIX110_acquireSpinLockInterrupt(lock->spinLock);
  nVQKIX110_releaseSpinLockInterrupt(lock->spinLock, saved);
  isr.claim = false;
  EXPECT_FALSE(function_.fireInterrupt());
  d.releaseInterrupt(lock);
  EXPECT_FALSE(function_.interruptReserved());
  // The record outlives the release and only loses its lock. The test never frees it, yet the leak
  // check at teardown has to balance, so the device owns it.
  EXPECT_EQ(lock->spinLock, nullptr);
}

TEST_F(PciDevice, PlainReservationAndRelinquish) {
  tPCIInfoBlock b = block();
  b.interruptNumber = function_.lineInterrupt;
  PlainDevice& d = make(b);
  TestIsr isr;
  nVQKORAS100::tStatus status;
  d.reserveInterrupt(&isr, status, 0);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_TRUE(function_.fireInterrupt());
  EXPECT_EQ(isr.calls.load(), 1);
  d.relinquishInterrupt();
  EXPECT_FALSE(function_.interruptReserved());
  d.relinquishInterrupt();   // nothing left to give back
}

TEST_F(PciDevice, FailedLockedReservationLeavesNothingBehind) {
  tPCIInfoBlock b = block();
  b.interruptNumber = function_.lineInterrupt;
  PlainDevice& d = make(b);
  TestIsr isr;
  {
    host::FaultScope fail(host::fault::kReserveInterrupt);
    nVQKORAS100::tStatus status;
    EXPECT_EQ(d.reserveInterruptLocked(&isr, status, 0), nullptr);
    EXPECT_EQ(status.getCode(), kStatusOSFailure);
  }
  EXPECT_FALSE(function_.interruptReserved());
  d.relinquishInterrupt();   // no handler kept: no kernel call, no violation
  {
    // The first fault has ended with its scope, so here only the lock fails; the status code tells
    // the two failures apart.
    host::FaultScope fail(host::fault::kSpinLock);
    nVQKORAS100::tStatus status;
    EXPECT_EQ(d.reserveInterruptLocked(&isr, status, 0), nullptr);
    EXPECT_EQ(status.getCode(), kStatusOutOfMemory);
  }
  EXPECT_FALSE(function_.interruptReserved());
}

// --- BARs ----------------------------------------------------------------------

TEST_F(PciDevice, MapsMemoryBarsAndRefusesOthers) {
  host::RegisterWindow window("bar0", 0x1000);
  host::attachWindow(window, 0xF0000000ull);
  tPCIInfoBlock b = block();
  b.memoryBarCount = 1;
  b.memoryBars[0] = tPCIBarEntry{0xF0000000ull, 0x1000, 0};
  PlainDevice& d = make(b);
  nVQKORAS100::tStatus status;
  // The unmap hands back the cache mode of the map; the stand-in reports a
  // mismatch as a violation.
  for (uint32_t cacheMode : {0u, 1u, 2u}) {
    void* bar = d.mapBAR(0, status, cacheMode);
    EXPECT_EQ(bar, window.memory());
    EXPECT_EQ(host::liveIoMappings(), 1u);
    d.unmapBAR(bar, cacheMode);
    EXPECT_EQ(host::liveIoMappings(), 0u);
  }
  // The block holds one BAR, so index 1 is the first one past the end.
  EXPECT_EQ(d.mapBAR(1, status, 0), nullptr);
  EXPECT_EQ(status.getCode(), kStatusNotFound);
  {
    host::FaultScope fail("kix.mapPhysicalToKernel");
    // A separate status, because the other one still carries kStatusNotFound from the refused
    // index.
    nVQKORAS100::tStatus failed;
    EXPECT_EQ(d.mapBAR(0, failed, 0), nullptr);
    EXPECT_EQ(failed.getCode(), kStatusOutOfMemory);
  }
  d.unmapBAR(nullptr, 0);
}

}  // namespace
}  // namespace vqtest

namespace vqtest {
namespace {

TEST_F(PciDevice, SlotPathWithoutMemoryReportsOutOfMemory) {
  host::setPciBridges({host::PciBridge{0, 1, 0, 5, 5, 0}});
  host::armFault(host::fault::kMalloc, 1, UINT64_MAX);   // the device itself succeeds
  nVQKORAS100::tStatus status;
  // Built by hand because make() expects status 0. The failure does not undo the object: the
  // pointer stays valid and the fixture deletes it.
  device_ = new (VQ_NEW_ARGS(status)) PlainDevice(block(), status);
  // The fault would otherwise go on failing allocations without end, in teardown and in later
  // tests too.
  host::disarmFault(host::fault::kMalloc);
  ASSERT_NE(device_, nullptr);
  EXPECT_EQ(status.getCode(), kStatusOutOfMemory);
}

}  // namespace
}  // namespace vqtest
