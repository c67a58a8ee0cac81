// A small driver built on the platform's PCI device, for exercising the
// device framework end to end before the board device exists. Its entry
// point, add-device path and bus-services callbacks do what the board's do,
// for a device with one interface of its own.
//
// Built without RTTI, like the driver it derives from.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "vqkora/driver/tChildDevice.h"
#include "vqkora/io_notification/tIONotifier.h"
#include "vqkora/kix/nVQKIX_driver.h"
#include "vqkora/pci/tPCIDevice.h"

namespace vqtest {

using vqzorvikkbd::nVQKORA000::tEventDescriptor;

inline constexpr const char* kTestInterfaceName = "vqtest_device";
inline constexpr const char* kTestDeviceId = "pci:0x7E57 0x5B5B 0x7E57 0x3A05 none none";
inline constexpr uint32_t kNotifierType = 0x80000000u;

// Request codes of the test interface.
enum : uint32_t {
  kRequestEcho = 0x01,        // out-record = in-record; returns its size
  kRequestNothing = 0x02,     // writes nothing, returns 0
  kRequestBlock = 0x03,       // waits for the device's gate, then echoes
  kRequestNotify = 0x04,      // sends the in-record through the session's notifier
  kRequestOffset = 0x05,      // in-record {u64 offset, u64 length}: copies from the
                              // out buffer at offset into itself at 0 (user buffers at
                              // an offset)
};

struct TestDriverConfig {
  int64_t startCode = 0;        // stored by start
  int64_t openCode = 0;         // stored by openSession (a warning still opens)
  uint32_t interfaceCount = 1;  // 1 or 2
  uint32_t dmaType = 2;
  bool enumerateChild = true;
  bool mapBar0 = true;
};

TestDriverConfig& testDriverConfig();

class TestDevice;

class TestSession : public vqzorvikkbd::nVQKORA000::tSession {
 public:
  TestSession(vqzorvikkbd::nVQKORA000::tDeviceInterface* openedThrough,
              nVQKORAS100::tStatus& status);
  ~TestSession() override;
  vqzorvikkbd::nVQKORA000::tIONotifier notifier;
};

class TestChild : public vqzorvikkbd::nVQKORA000::tChildDevice {
 public:
  TestChild(void* pdo, TestDevice* parent);
  ~TestChild() override;
  void start(const tEventDescriptor& ed, nVQKORAS100::tStatus& status) override;
  void stop(const tEventDescriptor& ed) override;
  void* getInterfaceForChild() override;

  TestDevice* parent;
};

class TestIsr : public vqzorvikkbd::nVQKORA000::tInterruptServiceInterface {
 public:
  ~TestIsr() override;
  bool isr(void* context) override;

  std::atomic<int> calls{0};
  std::atomic<int> levelSeen{-1};
  void* contextSeen = nullptr;
  bool claim = true;
  // When set: whether the routine ran holding this spin lock (-1 not yet run).
  void* lockExpected = nullptr;
  std::atomic<int> lockHeld{-1};
};

class TestDevice : public vqzorvikkbd::nVQKORA000::tPCIDevice {
 public:
  TestDevice(const vqzorvikkbd::nVQKORA000::tPCIInfoBlock& block, nVQKORAS100::tStatus& status);
  ~TestDevice() override;

  vqzorvikkbd::nVQKORA000::tDeviceInterface* const* getDeviceInterfaces() override {
    return interfaceList_;
  }
  vqzorvikkbd::nVQKORA000::tProperty* const* getDeviceProperties() override {
    return devicePropertyList_;
  }
  vqzorvikkbd::nVQKORA000::tSession* openSession(
      const tEventDescriptor& ed, vqzorvikkbd::nVQKORA000::tDeviceInterface* interface,
      nVQKORAS100::tStatus& status) override;
  void sessionClosed(const tEventDescriptor& ed,
                     vqzorvikkbd::nVQKORA000::tSession* session) override;
  uint32_t ioControl(const tEventDescriptor& ed, uint32_t code,
                     const vqzorvikkbd::nVQKORA000::tUserBuffer& in,
                     const vqzorvikkbd::nVQKORA000::tUserBuffer& out,
                     nVQKORAS100::tStatus& status) override;
  void start(const tEventDescriptor& ed, nVQKORAS100::tStatus& status) override;
  void stop(const tEventDescriptor& ed) override;
  void enumerateChildren(const tEventDescriptor& ed) override;
  void createIONotifier(const tEventDescriptor& ed, uint32_t type,
                        const vqzorvikkbd::nVQKORA000::tIONotifierParams& params,
                        nVQKORAS100::tStatus& status) override;
  void destroyIONotifier(const tEventDescriptor& ed, uint32_t type) override;
  bool suspendIO(const tEventDescriptor& ed, uint32_t suspendKind,
                 bool failIfSessionsOpen) override;
  void resumeIO(const tEventDescriptor& ed) override;
  void sleep(const tEventDescriptor& ed) override;
  void wake(const tEventDescriptor& ed) override;
  void disableIO(const tEventDescriptor& ed) override;
  void clearLog();

  // Lets blocked requests go (manual reset: stays open).
  void openGate() { gate_.set(); }
  void record(const std::string& what);
  std::vector<std::string> log();
  int requestsInsideOperation() const { return inside_.load(); }
  void* bar0() const { return bar0_; }

  vqzorvikkbd::nVQKORA000::tDeviceInterface interface0;
  vqzorvikkbd::nVQKORA000::tDeviceInterface interface1;
  vqzorvikkbd::nVQKORA000::tProperty serialNumber;
  vqzorvikkbd::nVQKORA000::tProperty testValue;
  vqzorvikkbd::nVQKORA000::tProperty interfaceKind;

 private:
  vqzorvikkbd::nVQKORA000::tDeviceInterface* interfaceList_[3];
  vqzorvikkbd::nVQKORA000::tProperty* devicePropertyList_[3];
  vqzorvikkbd::nVQKORA000::tProperty* interfacePropertyList_[2];
  vqzorvikkbd::nVQKORA000::tEvent gate_;
  void* bar0_ = nullptr;
  std::atomic<int> inside_{0};
  std::mutex logMutex_;
  std::vector<std::string> log_;
};

// An asynchronous-I/O record that counts its callbacks.
class TestAsyncIO : public vqzorvikkbd::nVQKORA000::tAsyncIO {
 public:
  ~TestAsyncIO() override;
  void startCallback() override { ++started; }
  bool cancel() override {
    ++cancels;
    return cancelSucceeds;
  }
  void completeCallback(void* result) override {
    ++completions;
    completedWith = result;
  }

  bool cancelSucceeds = true;
  int started = 0;
  int cancels = 0;
  int completions = 0;
  void* completedWith = reinterpret_cast<void*>(1);
};

// A PCI device that overrides nothing it need not.
class PlainDevice : public vqzorvikkbd::nVQKORA000::tPCIDevice {
 public:
  PlainDevice(const vqzorvikkbd::nVQKORA000::tPCIInfoBlock& block, nVQKORAS100::tStatus& status);
  ~PlainDevice() override;
};

// A block as add device fills it, for devices built directly by tests.
vqzorvikkbd::nVQKORA000::tPCIInfoBlock infoBlockFor(void* pciHandle, uint8_t bus,
                                                    uint8_t device, uint8_t function);

// The entry point the harness loads.
int32_t testDriverEntry(nVQKIX200_tDriverRecord* record);
// The device most recently created by add device (null before).
TestDevice* lastTestDevice();
// The bus-services PDO operations of a board device.
extern nDVX_tPDOOperationTable testPdoOperations;

}  // namespace vqtest
