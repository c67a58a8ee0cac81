/*
 * Plays the kernel side against one driver record and keeps enough state to undo whatever a test
 * leaves behind. load hands the entry to the host, offer turns a PCI function into an entry of
 * offered_, and open, ioControl, remove and release all go through the record, so load has to come
 * first. Requests travel through simulated user memory. TearDown removes and releases the
 * remaining devices, unloads, and only then compares the host's live counts with the baseline from
 * the constructor.
 */
#include "deviceHarness.h"

#include <algorithm>
#include <cstring>

#include "driverDoubles/testDriver.h"
#include "host/busServices.h"
#include "host/dma.h"
#include "host/driverRegistry.h"
#include "host/interruptController.h"
#include "host/memory.h"
#include "host/threads.h"
#include "host/registration.h"
#include "host/sockets.h"
#include "host/userMemory.h"

namespace vqtest {

// The baseline is read last, before a driver is loaded, so blocks already alive at this point are
// not counted against the driver.
DeviceHarness::DeviceHarness() {
  testDriverConfig() = TestDriverConfig{};
  host::setPciBridges({});
  baselineBlocks_ = host::liveKernelBlocks();
}

// A device the test has already removed still needs its release, so only the remove step is
// skipped. Clearing the pointer makes a second call do nothing, just like an entry whose offer
// left no device.
void DeviceHarness::removeAndRelease(Offered& offered) {
  if (offered.device == nullptr) return;
  if (!offered.removed) record().remove(offered.device);
  record().release(offered.device);
  offered.device = nullptr;
}

void DeviceHarness::TearDown() {
  // Devices go newest first and before the unload, because their remove and release calls still
  // need the driver's record.
  while (!offered_.empty()) {
    removeAndRelease(offered_.back());
    offered_.pop_back();
  }
  if (loaded_) unload();
  expectBooksBalanced();
  resetBooks();
}

// Kernel blocks are compared with the constructor's baseline, but the other resources must be down
// to nothing, so one left over from before the test would fail it too.
void DeviceHarness::expectBooksBalanced() {
  host::settleBusServices();
  host::settleInterrupts();
  EXPECT_EQ(host::liveKernelBlocks(), baselineBlocks_) << "the driver left kernel memory";
  EXPECT_EQ(host::liveSocketBuffers(), 0u);
  EXPECT_EQ(host::liveIoMappings(), 0u);
  EXPECT_EQ(host::dma::livePageLists(), 0u);
  EXPECT_EQ(host::dma::livePageListMappings(), 0u);
  EXPECT_EQ(host::dma::liveSgls(), 0u);
  EXPECT_EQ(host::liveInterruptReservations(), 0u);
  EXPECT_EQ(host::queuedDpcs(), 0u);
  EXPECT_EQ(host::liveKernelThreadNames(), std::vector<std::string>{});
  EXPECT_FALSE(host::interruptThreadAlive());
  EXPECT_TRUE(host::livePDOs().empty());
  EXPECT_EQ(host::liveWorkerThreads(), 0u);
  EXPECT_TRUE(host::registeredInterfaces().empty());
  EXPECT_TRUE(host::registeredProperties().empty());
}

// Has to run after the checks: clearing the registrations earlier would hide interfaces or
// properties the driver left registered. The socket messages taken here are dropped.
void DeviceHarness::resetBooks() {
  host::clearRegistrations();
  host::takeSocketMessages();
  host::clearBusServicesLog();
  host::userFreeAll();
}

int32_t DeviceHarness::load(DriverEntry entry) {
  const int32_t result = host::loadDriver(entry);
  // Zero and positive results both count as loaded, so a load that returns a positive code is
  // still unloaded at teardown.
  loaded_ = result >= 0;
  return result;
}

void DeviceHarness::unload() {
  host::unloadDriver();
  loaded_ = false;
}

const nVQKIX200_tDriverRecord& DeviceHarness::record() const {
  return host::kernelDriverRecord();
}

int32_t DeviceHarness::offer(host::PciFunction& function, uint64_t contextWord,
                             bool attachBar0) {
  const host::PciBar& bar = function.bars[0];
  const bool attached =
      std::find(bar0Starts_.begin(), bar0Starts_.end(), bar.start) != bar0Starts_.end();
  // Windows are keyed by the BAR's start address, so a function offered again after its release
  // reuses the bridge model it already has. A BAR of size 0 gets none.
  if (attachBar0 && bar.size != 0 && !attached) {
    bar0s_.push_back(std::make_unique<host::BridgeModel>(bar.size));
    // The callback keeps a pointer to the function, which must therefore outlive any interrupt the
    // bridge raises.
    bar0s_.back()->onInterrupt([f = &function] { host::raiseInterrupt(*f); });
    host::attachWindow(*bar0s_.back(), bar.start);
    bar0Starts_.push_back(bar.start);
  }
  // The slot goes in holding the context word and is read back afterwards as the device pointer.
  void* slot = reinterpret_cast<void*>(contextWord);
  const int32_t result = record().addDevice(&function.kernelRecord(), nullptr, &slot);
  // A refused function leaves nothing to remove; keep the list to devices.
  if (!offered_.empty() && offered_.back().device == nullptr) offered_.pop_back();
  // The slot is recorded whatever the result, so device() shows what the call left there. A null
  // entry is dropped by the next offer or passed over at teardown.
  offered_.push_back(Offered{slot, false});
  return result;
}

// file is set to the interface pointer before the call and passed by address, so the driver can
// replace it with its own. If no name matches, the test is marked failed, -1 is returned and file
// stays untouched.
int32_t DeviceHarness::open(void*& file, const std::string& name) {
  for (const host::RegisteredInterface& i : host::registeredInterfaces()) {
    if (name.empty() || i.name == name) {
      file = i.interface;
      return record().open(&file);
    }
  }
  ADD_FAILURE() << "no interface " << name;
  return -1;
}

void DeviceHarness::close(void* file) { record().close(file); }

int32_t DeviceHarness::ioControl(void* file, uint32_t code, uint64_t argument) {
  return record().ioControl(file, code, argument);
}

IoctlResult DeviceHarness::request(void* file, uint32_t code, const std::vector<uint8_t>& in,
                                   uint32_t outSize, uint32_t bytesReturnedSeed) {
  const uint64_t inAddress = host::userAlloc(in.size());
  if (!in.empty()) host::userWrite(inAddress, in.data(), in.size());
  const uint64_t outAddress = host::userAlloc(outSize);
  struct {
    uint64_t inAddress, outAddress;
    uint32_t inSize, outSize, bytesReturned, reserved;
  } header = {inAddress, outAddress, static_cast<uint32_t>(in.size()), outSize,
              bytesReturnedSeed, 0};
  const uint64_t headerAddress = host::userAlloc(sizeof header);
  host::userWrite(headerAddress, &header, sizeof header);
  IoctlResult r;
  r.result = ioControl(file, code, headerAddress);
  // Offset 24 is bytesReturned: the two addresses fill bytes 0 to 15, inSize starts at 16 and
  // outSize at 20.
  r.bytesReturned = host::userReadAs<uint32_t>(headerAddress + 24);
  // The full outSize is read back regardless of bytesReturned, so a test can also inspect bytes
  // the driver did not report.
  r.out = host::userRead(outAddress, outSize);
  host::userFree(headerAddress);
  host::userFree(outAddress);
  host::userFree(inAddress);
  return r;
}

int32_t DeviceHarness::createNotifier(void* file, uint64_t cookie, uint32_t port, uint32_t type) {
  struct {
    uint64_t cookie;
    uint32_t port, type;
  } block = {cookie, port, type};
  const uint64_t address = host::userAlloc(sizeof block);
  host::userWrite(address, &block, sizeof block);
  const int32_t result = ioControl(file, 0x4010FF00, address);
  // The block is gone once the call returns, so the driver cannot rely on this address later.
  host::userFree(address);
  return result;
}

int32_t DeviceHarness::destroyNotifier(void* file, uint32_t type) {
  // The argument is the type itself, not the address of a block as in createNotifier.
  return ioControl(file, 0xFF01, type);
}

// The entry stays in the list, marked as removed, so device() still returns it and release or
// teardown can finish the job.
void DeviceHarness::remove() {
  ASSERT_FALSE(offered_.empty());
  record().remove(offered_.back().device);
  offered_.back().removed = true;
}

// Does not call remove itself. Popping the entry keeps teardown from releasing the device twice
// and makes the previously offered device the current one.
void DeviceHarness::release() {
  ASSERT_FALSE(offered_.empty());
  record().release(offered_.back().device);
  offered_.pop_back();
}

}  // namespace vqtest
