// The device bound to the two outside layers: the per-device callbacks of
// the kernel-layer driver record, I/O-control dispatch, property
// registration, the orderly stop on removal and child devices.
#pragma once
#include <stdint.h>

#include "vqkora/driver/tDeviceCore.h"
#include "vqkora/driver/tProperty.h"
#include "vqkora/dvx/nDVX.h"
#include "vqkora/kix/nVQKIX_driver.h"
#include "vqkora/kix/nVQKIX_pci.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

class tDevice;
class tChildDevice;

// The part of the PCI information block shared with the bus services
// (it starts at the block's second word).
struct tBusRecord {
  tDevice* owningDevice;
  uint64_t contextWord;    // kernel handle of the function; owns device properties
  void* pciHandle;
  const char* driverName;
  nVQKIX1400_tInterruptService interruptService;
  nDVX_tFDORecord fdo;
  void* pdo;               // the device's own physical device object
  void* workerThread;
};

// The I/O-control request header in user memory.
struct tIOControlHeader {
  uint64_t inAddress;
  uint64_t outAddress;
  uint32_t inSize;
  uint32_t outSize;
  uint32_t bytesReturned;
  uint32_t reserved;
};
static_assert(sizeof(tIOControlHeader) == 32, "I/O-control header is 32 bytes");

class tDeviceInterface {
 public:
  tDeviceInterface(tDevice* owner, const char* interfaceName, tProperty* const* propertyList)
      : device(owner), properties(propertyList), name(interfaceName), handle(0) {}
  virtual ~tDeviceInterface();
  // Returns the bytes written to the out-record. The default wraps both
  // areas as user buffers and calls the device's ioControl.
  virtual uint32_t decodeIOControl(const tEventDescriptor& ed, uint32_t code,
                                   uint64_t inAddress, uint32_t inSize, uint64_t outAddress,
                                   uint32_t outSize, nVQKORAS100::tStatus& status);

  tDevice* device;
  tProperty* const* properties;
  const char* name;
  uint64_t handle;   // the kernel layer's interface handle; 0 while unregistered
};

class tDevice : public tDeviceCore {
 public:
  static constexpr uint32_t kIOControlDestroyNotifier = 0xFF01;
  static constexpr uint32_t kIOControlCreateNotifier = 0x4010FF00;
  static constexpr uint32_t kStopPollInterval = 100000;

  tDevice(tBusRecord* busRecord, nVQKORAS100::tStatus& status);
  ~tDevice() override;

  virtual void buildPCIProperties(nVQKORAS100::tStatus& status) = 0;
  virtual tProperty* const* getPCIProperties() = 0;

  // Kernel-layer driver record callbacks. The device argument of remove and
  // release is the tDevice* the add-device path stored in its slot.
  static int32_t openCallback(void** fileContext);
  static void closeCallback(void* session);
  static int32_t readCallback(void* session, uint64_t userAddress, uint64_t length,
                              void* unused, uint64_t* countOut);
  static int32_t writeCallback(void* session, uint64_t userAddress, uint64_t length,
                               void* unused, uint64_t* countOut);
  static int32_t ioControlCallback(void* session, uint32_t code, uint64_t argument);
  static void removeCallback(void* device);
  static int32_t mapMemoryCallback(void* session, uint64_t requestArgument, void* kernelMap,
                                   uint32_t* mappedOut, void** contextOut);
  static void unmapMemoryCallback(void* map);
  static void releaseCallback(void* device);
  // Stores the nine callbacks above in their fields of a driver record; the
  // driver entry adds its own unload and add-device callbacks.
  static void installCallbacks(nVQKIX200_tDriverRecord& record);
  // Bus-services FDO removal: children to the removed state, then wait
  // until none is left.
  static void removeFDOWaitForChildren(void* fdoRecord);

  void stopDevice();
  void registerPCIProperties(nVQKORAS100::tStatus& status);
  void registerDeviceProperties(nVQKORAS100::tStatus& status);
  void registerInterfaceProperties(nVQKORAS100::tStatus& status);
  void unregisterInterfaceProperties();
  void unregisterDeviceProperties();
  void unregisterPCIProperties();
  void requestChildEnumeration(nVQKORAS100::tStatus& status);

  // A child PDO under this device whose private record has room for an
  // object of `objectSize` bytes (tChildDevice::objectStorage).
  void* createChildPDO(uint64_t objectSize, nVQKORAS100::tStatus& status);
  void insertChildDevice(const tEventDescriptor& ed, tChildDevice* child,
                         nVQKORAS100::tStatus& status);
  static void destroyChildDevice(tChildDevice* child);

  // Destroys the device's own physical device object and forgets it, so
  // remove and release no longer reach it (release then does not wait for
  // the bus services to post the release semaphore).
  void destroyPhysicalDeviceObject(uint64_t privateSize);
  // Called when the bus services destroyed the physical device object.
  void signalRelease() { releaseSemaphore_.post(); }

  tBusRecord* getBusRecord() const { return busRecord_; }
  void* getPhysicalDeviceObject() const {
    return busRecord_ != nullptr ? busRecord_->pdo : nullptr;
  }

  // The child PDO operations: removal, stop.
  static nDVX_tPDOOperationTable childOperations;

 protected:
  tBusRecord* busRecord_;
  tSemaphore releaseSemaphore_;
  // Made with the device, so that release cannot fail to wait: returning
  // early would free the device while the bus services still remove it.
  tWaiter releaseWaiter_;
};

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
