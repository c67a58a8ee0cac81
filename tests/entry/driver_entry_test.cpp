/*
 * Loads and unloads the driver on the simulated host and checks what it leaves registered with the
 * kernel and with the bus services. The tests compare the callback tables and identification texts
 * with fixed expectations, then follow the path where kernel registration is refused. The load
 * tests share the host's global state, so a successful load is paired with an unload, and two of
 * them compare the count of live kernel blocks before and after. The last test needs no loaded
 * driver: it checks how request-interface codes become status codes.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/driverRegistry.h"
#include "host/faults.h"
#include "host/memory.h"
#include "objects/codegen/vq_zorvik_kbd/vqy13k_linuxEntry.h"
#include "vqkora/cppRuntime/cppRunTime.h"
#include "vqkora/driver/tDevice.h"

namespace {

using namespace vqzorvikkbd;
using nVQKORA000::tDevice;

// The newline at the end of the text yields no empty last line, because getline stops there. A
// missing one would look the same, so the table test checks the last character separately.
std::vector<std::string> lines(const char* text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Builds the six entries in table order, for example "pci:0x7E57 0x5B5B 0x7E57 0x3A05 none none".
// The bus table uses the prefix and the kernel table an empty one.
std::vector<std::string> supportedIds(const std::string& prefix) {
  std::vector<std::string> out;
  for (const char* sub : {"0x3A05", "0x3A06", "0x3A07", "0x3A08", "0x3A09", "0x3A0A"}) {
    out.push_back(prefix + "0x7E57 0x5B5B 0x7E57 " + sub + " none none");
  }
  return out;
}

TEST(DriverEntry, RegistersTheRecordAndBothIdentifications) {
  const uint64_t before = host::liveKernelBlocks();
  ASSERT_EQ(host::loadDriver(), 0);
  const nVQKIX200_tDriverRecord& record = host::kernelDriverRecord();
  EXPECT_TRUE(host::kernelDriverRegistered());
  EXPECT_STREQ(record.name, "vqy13k");
  EXPECT_EQ(gDriverRecord, &record);

  // The eleven callbacks, in the record's order.
  EXPECT_EQ(record.open, &tDevice::openCallback);
  EXPECT_EQ(record.close, &tDevice::closeCallback);
  EXPECT_EQ(record.read, &tDevice::readCallback);
  EXPECT_EQ(record.write, &tDevice::writeCallback);
  EXPECT_EQ(record.ioControl, &tDevice::ioControlCallback);
  EXPECT_EQ(record.unload, &unloadDriver);
  EXPECT_EQ(record.addDevice, &addPCIDevice);
  EXPECT_EQ(record.remove, &tDevice::removeCallback);
  EXPECT_EQ(record.mapMemory, &tDevice::mapMemoryCallback);
  EXPECT_EQ(record.unmapMemory, &tDevice::unmapMemoryCallback);
  EXPECT_EQ(record.release, &tDevice::releaseCallback);

  const nDVX_tDriverRecord* bus = host::busDriverRecord();
  ASSERT_NE(bus, nullptr);
  EXPECT_STREQ(bus->name, "vqy13k");
  EXPECT_EQ(bus->addFDO, &addFDOCallback);
  std::vector<std::string> ids;
  // The array has no count and ends with a null pointer. A missing or extra entry changes the
  // length of ids and fails the comparison.
  for (const char* const* id = bus->deviceIds; *id != nullptr; ++id) ids.emplace_back(*id);
  EXPECT_EQ(ids, supportedIds("pci:"));

  EXPECT_EQ(gFdoOperations.size, 48u);
  EXPECT_EQ(gFdoOperations.removeFDO, &tDevice::removeFDOWaitForChildren);
  EXPECT_EQ(gFdoOperations.enumerateChildren, &fdoEnumerateChildrenCallback);
  EXPECT_EQ(gPdoOperations.size, 64u);
  EXPECT_EQ(gPdoOperations.removed, &pdoRemovedCallback);

  host::unloadDriver();
  EXPECT_FALSE(host::kernelDriverRegistered());
  EXPECT_EQ(host::busDriverRecord(), nullptr);
  EXPECT_EQ(gDriverRecord, nullptr);
  EXPECT_EQ(host::liveKernelBlocks(), before);
}

TEST(DriverEntry, IdentificationTablesAreFramedBySixEntries) {
  std::vector<std::string> bus = supportedIds("pci:");
  bus.insert(bus.begin(), "nVQDVX100_beginDeviceIDTable");
  bus.push_back("nVQDVX100_endDeviceIDTable");
  EXPECT_EQ(lines(gBusServicesDeviceIdTable), bus);
  EXPECT_EQ(std::string(gBusServicesDeviceIdTable).back(), '\n');

  std::vector<std::string> kernel = supportedIds("");
  kernel.insert(kernel.begin(), "nVQKIX200_beginPCIIDTable");
  kernel.push_back("nVQKIX200_endPCIIDTable");
  EXPECT_EQ(lines(gKernelPciIdTable), kernel);
  EXPECT_EQ(std::string(gKernelPciIdTable).back(), '\n');
}

// A file-level counter, since the exit list takes a plain function. The test sets it to 0 first,
// so running it twice in one process still counts from the start.
int gExitCalls = 0;
void countExit(void*) { ++gExitCalls; }

TEST(DriverEntry, FailedKernelRegistrationReturnsItsCodeAfterTheExitList) {
  gExitCalls = 0;
  const uint64_t before = host::liveKernelBlocks();
  // Stands for a static object registered by the initialisers.
  ASSERT_EQ(nVQKORA000::registerAtExit(countExit, nullptr, &nVQKORA000::gAtExitList), 0);
  // Armed after the exit entry is in place and disarmed at the end of the test, so the load meets
  // a non-empty exit list when its registration is refused.
  host::FaultScope failRegistration(host::fault::kRegisterDriver);
  EXPECT_EQ(host::loadDriver(), -51352);
  EXPECT_EQ(gExitCalls, 1);
  EXPECT_EQ(nVQKORA000::gAtExitList, nullptr);
  EXPECT_FALSE(host::kernelDriverRegistered());
  EXPECT_EQ(gDriverRecord, nullptr) << "the record word still names the refused record";
  // The bus services hold no record either, so a refused kernel registration leaves neither side
  // registered.
  EXPECT_EQ(host::busDriverRecord(), nullptr);
  EXPECT_EQ(host::liveKernelBlocks(), before);
}

TEST(DriverEntry, ADriverCanBeLoadedAgainAfterUnload) {
  // The second round fails if the first unload leaves a registration or global state behind.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(host::loadDriver(), 0);
    EXPECT_TRUE(host::kernelDriverRegistered());
    host::unloadDriver();
    EXPECT_FALSE(host::kernelDriverRegistered());
  }
}

}  // namespace

namespace {

TEST(DriverEntry, DecoderTranslationStoresWithTheRequestInterfaceAsOrigin) {
  struct Case {
    int32_t kix;
    int64_t code;
  };
  // Two codes have a translation of their own. Any other nonzero one in the table ends as -52008,
  // the positive 3 included, so the sign does not decide what counts as an error.
  const Case cases[] = {{0, 0}, {-51009, -52005}, {-51400, -52007}, {-51999, -52008}, {3, -52008}};
  for (const Case& c : cases) {
    // A new status for each case, because a stored error would block the next one.
    nVQKORAS100::tFullStatus status;
    EXPECT_EQ(translateKixStatus(c.kix, status, 321), c.code != 0) << c.kix;
    EXPECT_EQ(status.code, c.code) << c.kix;
    if (c.code == 0) continue;
    EXPECT_STREQ(status.component, "vqy13k");
    // The stored origin is the request interface's source with the number the caller passed, 321,
    // not the place of the translator itself.
    EXPECT_STREQ(status.file, "objects/codegen/vq_zorvik_kbd/tInterface_zorvik.cpp");
    EXPECT_EQ(status.line, 321u);
  }
  // The first error stays.
  nVQKORAS100::tStatus failed;
  failed.code = -52000;
  // The result tells whether an error was stored, not whether the input was one: -51009 is an
  // error, yet the call returns false because the status already held -52000.
  EXPECT_FALSE(translateKixStatus(-51009, failed, 1));
  EXPECT_EQ(failed.code, -52000);
}

}  // namespace
