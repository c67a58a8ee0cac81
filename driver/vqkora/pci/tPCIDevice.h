// The device object of one PCI function: its PCI information block, the
// PCI Express link, the PCI properties with the slot path, the DMA mask,
// BAR mappings and the interrupt reservation.
#pragma once
#include <stdint.h>

#include "vqkora/containers/tBasicString.h"
#include "vqkora/driver/tDevice.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

struct tPCIBarEntry {
  uint64_t start;
  uint64_t size;
  uint64_t reserved;
};

struct tPCIBarLow {
  uint32_t start;
  uint32_t size;
};

// Zeroed and filled by the add-device path, copied into the device.
struct tPCIInfoBlock {
  static constexpr uint32_t kVersion = 1;
  static constexpr uint16_t kInterruptLine = 6;
  static constexpr uint16_t kInterruptMSI = 0;

  uint32_t version;
  tBusRecord busRecord;
  uint32_t interruptNumber;
  uint16_t interruptKind;
  uint8_t ioBarCount;
  tPCIBarEntry ioBars[6];
  uint8_t memoryBarCount;
  tPCIBarEntry memoryBars[6];
  uint16_t vendorId;
  uint16_t deviceId;
  uint16_t subsystemVendorId;
  uint16_t subsystemId;
  uint8_t revision;
  uint8_t busNumber;
  uint8_t deviceNumber;
  uint8_t functionNumber;
  uint32_t msiFlag;
  tPCIBarLow barLow[6];
  uint8_t maxLinkSpeed;
  uint8_t currentLinkSpeed;
  uint8_t maxLinkWidth;
  uint8_t currentLinkWidth;   // 0: not PCI Express
  uint32_t numaNode;
};

class tInterruptServiceInterface {
 public:
  virtual ~tInterruptServiceInterface();
  // True when the interrupt was the device's.
  virtual bool isr(void* context) = 0;
};

struct tInterruptLockRecord {
  void* spinLock;
  uint64_t savedState;
};

class tPCIDevice : public tDevice {
 public:
  static constexpr uint32_t kPropertyCount = 16;
  static constexpr uint32_t kPCIExpressCapability = 0x10;
  // Bridges between the root and the device that the slot path can name.
  static constexpr uint32_t kMaxHops = 256;

  tPCIDevice(const tPCIInfoBlock& block, nVQKORAS100::tStatus& status);
  ~tPCIDevice() override;

  virtual void reserveInterrupt(tInterruptServiceInterface* handler,
                                nVQKORAS100::tStatus& status, uint32_t flags);
  virtual void relinquishInterrupt();
  virtual tInterruptLockRecord* reserveInterruptLocked(tInterruptServiceInterface* handler,
                                                       nVQKORAS100::tStatus& status,
                                                       uint32_t flags);
  virtual void releaseInterrupt(tInterruptLockRecord* lockRecord);

  void initializePCIExpressInfo(tPCIInfoBlock& block, nVQKORAS100::tStatus& status) override;
  void reservedPlatformOperation() override {}
  void configureDMA(uint32_t dmaType, nVQKORAS100::tStatus& status) override;
  void buildPCIProperties(nVQKORAS100::tStatus& status) override;
  tProperty* const* getPCIProperties() override { return propertyList_; }

  // Kernel address of memory BAR `index`; null and -52000 when the mapping
  // fails, -52006 for an index beyond the function's memory BARs.
  void* mapBAR(uint32_t index, nVQKORAS100::tStatus& status, uint32_t cacheMode);
  void unmapBAR(void* address, uint32_t cacheMode);

  // Offset of the capability in configuration space, or 0 (-52006 when
  // absent, -52008 when configuration access fails). The list walk is
  // bounded, so a cyclic list ends.
  static uint32_t findCapability(uint32_t capabilityId, const tPCIInfoBlock& block,
                                 nVQKORAS100::tStatus& status);

  tPCIInfoBlock& getPCIInfo() { return block_; }
  const char* getSlotPath() const { return slotPath_.c_str(); }
  uint32_t getPCIPropertyCount() const { return propertyCount_; }

 protected:
  tPCIInfoBlock block_;
  tProperty properties_[kPropertyCount];
  tProperty* propertyList_[kPropertyCount + 1];
  uint32_t propertyCount_;
  tInterruptLockRecord interruptLock_;
  tInterruptServiceInterface* interruptHandler_;
  tBasicString<char> slotPath_;
  tPCIInformationDMAView dmaView_;

 private:
  void buildSlotPath(nVQKORAS100::tStatus& status);
  void reserveWith(nVQKIX1400_tInterruptEntry entry, tInterruptServiceInterface* handler,
                   nVQKORAS100::tStatus& status, uint32_t flags);
  static uint32_t plainInterruptEntry(void* context);
  static uint32_t lockedInterruptEntry(void* context);
};

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
