// The PCI view of the board for the FPGA's child driver: IDs, location,
// BARs, and accessors over whole BARs on request.
#pragma once
#include <stdint.h>

#include "vqkora/pci/tPCIDevice.h"
#include "vqkora/synchronization/tMutex.h"
#include "vqteshddk/function/ioAccessor/tIoAccessorMapped.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nBoard {
namespace nDeviceInfo {
namespace nPci {

class tPciDeviceInfo {
 public:
  tPciDeviceInfo(nVQKORA000::tPCIDevice* device, nVQKORAS100::tStatus& status);
  // Accessors never given back are deleted.
  virtual ~tPciDeviceInfo();
  virtual uint16_t getVendorNumber();
  virtual uint8_t getBusNumber();
  virtual uint8_t getDeviceNumber();
  virtual uint8_t getFunctionNumber();
  virtual bool isPciExpress();
  virtual uint32_t getIrql();
  virtual uint8_t getNumberOfMemoryWindows();
  virtual uint64_t getMemoryWindowAddress(uint8_t window);
  virtual uint64_t getMemoryWindowSize(uint8_t window);
  virtual bool supportPxiTrigger() { return true; }
  // A new accessor over the whole BAR (returned also when its mapping
  // failed, with the error in the status); null when allocation fails.
  virtual nVQK9K_1_1::iIoAccessor* getWindowAccessor(uint8_t window, nVQKORAS100::tStatus& status);
  // Deletes an accessor this object handed out and that has not come back;
  // anything else is ignored.
  virtual void releaseWindowAccessor(uint8_t window, nVQK9K_1_1::iIoAccessor* accessor);

  uint32_t getOutstandingAccessors() const;

 private:
  struct tOwnedAccessor;

  nVQKORA000::tPCIDevice* device_;
  tOwnedAccessor* outstanding_;
  mutable nVQKORA000::tRecursiveMutex mutex_;
};

}  // namespace nPci
}  // namespace nDeviceInfo
}  // namespace nBoard
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
