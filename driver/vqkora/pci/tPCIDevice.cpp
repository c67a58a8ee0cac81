/*
 * Wraps one PCI function as a device object whose own copy of the information block feeds the slot
 * path, property list, BAR mappings, DMA mask and interrupt reservation. Construction names the
 * properties and builds the slot path from the bridges above the device; buildPCIProperties later
 * copies block values into those properties, so link data must be in the block by then. Interrupts
 * enter through one of two static functions, which find the device through the context pointer and
 * call its handler, with or without a spin lock held.
 */
#include "vqkora/pci/tPCIDevice.h"

#include "vqkora/containers/tArray.h"
#include "vqkora/cppRuntime/formatString.h"
#include "vqkora/kix/nVQKIX_iomem.h"
#include "vqkora/kix/nVQKIX_sync.h"
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {
namespace {

// These values index both kRecords and properties_, so a new entry needs its row at the same
// position in kRecords and a matching kPropertyCount.
enum tRecord : uint32_t {
  kBusType,
  kBusSubType,
  kVendorID,
  kDeviceID,
  kSubsystemID,
  kSubsystemVendorID,
  kRevision,
  kBusNumber,
  kDeviceNumber,
  kFunctionNumber,
  kMaxLinkWidth,
  kLinkWidth,
  kMaxTransferRate,
  kTransferRate,
  kNumaNode,
  kSlotPath,
};

struct tRecordName {
  const char* name;
  uint64_t type;
};

const tRecordName kRecords[tPCIDevice::kPropertyCount] = {
    {"busType", kPropertyU32},
    {"busSubType", kPropertyU32},
    {"pciVendorID", kPropertyU32},
    {"pciDeviceID", kPropertyU32},
    {"pciSubsystemID", kPropertyU32},
    {"pciSubsystemVendorID", kPropertyU32},
    {"pciRevision", kPropertyU32},
    {"pciBusNumber", kPropertyU32},
    {"pciDeviceNumber", kPropertyU32},
    {"pciFunctionNumber", kPropertyU32},
    {"pcieMaxLinkWidth", kPropertyU32},
    {"pcieLinkWidth", kPropertyU32},
    {"pcieMaxTransferRate", kPropertyU32},
    {"pcieTransferRate", kPropertyU32},
    {"numaNode", kPropertyI32},
    {"pciSlotPath", kPropertyText},
};

constexpr uint32_t kBusTypePCI = 0x20706369;       // "icp "
constexpr uint32_t kBusTypePCIExpress = 0x70636965;  // "eicp"
constexpr uint32_t kStatusRegister = 6;
constexpr uint16_t kStatusCapabilityList = 1u << 4;
constexpr uint32_t kCapabilityPointer = 0x34;
// Capabilities are dword-aligned above the 64-byte header: at most 48 fit.
constexpr uint32_t kMaxCapabilities = 48;

bool read8(void* handle, uint32_t offset, uint8_t& value, nVQKORAS100::tStatus& status) {
  if (nVQKIX100_pciConfigRead8(handle, offset, &value) == 0) return true;
  VQ_SET_CODE(status, kStatusOSFailure);
  return false;
}

bool read16(void* handle, uint32_t offset, uint16_t& value, nVQKORAS100::tStatus& status) {
  if (nVQKIX100_pciConfigRead16(handle, offset, &value) == 0) return true;
  VQ_SET_CODE(status, kStatusOSFailure);
  return false;
}

struct tSlotWalk {
  uint32_t deviceBus;
  uint32_t domain;
  uint32_t hierarchy;
  uint32_t largestSubordinate;
  bool seenSubordinate;
  tArray<unsigned char, tPCIDevice::kMaxHops> hops;
  bool done;
};

void slotWalkCallback(const nVQKIX100_tPCIBridgeInfo* bridge, void* context) {
  auto& walk = *static_cast<tSlotWalk*>(context);
  if (walk.done || bridge->domain != walk.domain) return;
  // A bridge whose bus is not below the highest subordinate bus seen so far starts another
  // hierarchy: after a maximum of 0x3F, a bridge on bus 0x40 raises the count. The test must come
  // before the maximum is updated below.
  if (walk.seenSubordinate && bridge->bus >= walk.largestSubordinate) ++walk.hierarchy;
  if (!walk.seenSubordinate || bridge->subordinateBus > walk.largestSubordinate) {
    walk.largestSubordinate = bridge->subordinateBus;
  }
  walk.seenSubordinate = true;
  // A bridge lies above the device when the device's bus falls within its secondary to subordinate
  // range. For bus 5, a bridge covering 2 to 6 adds a hop, and one covering 5 to 5 adds another
  // and ends the walk.
  if (walk.deviceBus >= bridge->secondaryBus && walk.deviceBus <= bridge->subordinateBus) {
    // Room stays for the device's own hop; a path cannot be deeper than the
    // bus numbers anyway.
    if (walk.hops.size() + 1 < walk.hops.capacity()) {
      // Device number in the upper five bits, function in the lower three: device 0x1C, function 3
      // gives 0xE3.
      walk.hops.push_back(static_cast<unsigned char>(bridge->device * 8 + (bridge->function & 7)));
    }
    if (walk.deviceBus == bridge->secondaryBus) walk.done = true;
  }
}

}  // namespace

tInterruptServiceInterface::~tInterruptServiceInterface() {}

tPCIDevice::tPCIDevice(const tPCIInfoBlock& block, nVQKORAS100::tStatus& status)
    : tDevice(&block_.busRecord, status),
      block_(block),
      propertyCount_(0),
      interruptLock_{nullptr, 0},
      interruptHandler_(nullptr),
      dmaView_{block.busRecord.pciHandle, block.numaNode} {
  block_.busRecord.owningDevice = this;
  for (uint32_t i = 0; i < kPropertyCount; ++i) {
    properties_[i] = tProperty{kRecords[i].name, kRecords[i].type, 0, 0, nullptr};
  }
  // Leaves an empty, null-terminated list for callers that ask before buildPCIProperties runs.
  for (tProperty*& entry : propertyList_) entry = nullptr;
  buildSlotPath(status);
}

// Frees only a leftover lock. An interrupt reservation has to be given back first, since the
// locked entry uses both the lock and this object.
tPCIDevice::~tPCIDevice() {
  if (interruptLock_.spinLock != nullptr) nVQKIX100_destroySpinLock(interruptLock_.spinLock);
  interruptLock_.spinLock = nullptr;
}

void tPCIDevice::buildSlotPath(nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  void* handle = block_.busRecord.pciHandle;
  const int32_t domain = nVQKIX240_getPCIDomain(handle);
  tSlotWalk walk;
  walk.deviceBus = block_.busNumber;
  walk.domain = domain < 0 ? 0u : static_cast<uint32_t>(domain);
  walk.hierarchy = 0;
  walk.largestSubordinate = 0;
  walk.seenSubordinate = false;
  walk.done = false;
  nVQKIX100_enumeratePCIBuses(slotWalkCallback, &walk, 0);
  walk.hops.push_back(
      static_cast<unsigned char>(block_.deviceNumber * 8 + (block_.functionNumber & 7)));

  // Seven characters and the terminator fill this buffer when the domain has four hex digits.
  // Device 0, function 0 below one bridge with hop 0xE3, in domain 0 and hierarchy 0, gets
  // 0000:00:E3:00.
  char piece[8];
  formatStringBounded(piece, sizeof piece, "%04X:%02X", walk.domain, walk.hierarchy);
  slotPath_.append(piece, status);
  for (uint64_t i = 0; i < walk.hops.size(); ++i) {
    formatStringBounded(piece, sizeof piece, ":%02X", walk.hops[i]);
    slotPath_.append(piece, status);
  }
}

// Follows the capability list first; only a search for PCI Express goes on to a second lookup when
// the list has no match. A return of 0 comes with a code set in status.
uint32_t tPCIDevice::findCapability(uint32_t capabilityId, const tPCIInfoBlock& block,
                                    nVQKORAS100::tStatus& status) {
  void* handle = block.busRecord.pciHandle;
  uint16_t pciStatus = 0;
  if (!read16(handle, kStatusRegister, pciStatus, status)) return 0;
  if ((pciStatus & kStatusCapabilityList) != 0) {
    uint8_t pointer = 0;
    if (!read8(handle, kCapabilityPointer, pointer, status)) return 0;
    for (uint32_t steps = 0; pointer != 0 && steps < kMaxCapabilities; ++steps) {
      uint16_t word = 0;
      if (!read16(handle, pointer, word, status)) return 0;
      if ((word & 0xFF) == capabilityId) return pointer;
      // The high byte of each entry's first word links to the next entry: 0x6005 is capability 5
      // with the next one at 0x60.
      pointer = static_cast<uint8_t>(word >> 8);
    }
  }
  if (capabilityId == kPCIExpressCapability && status.isNotFatal()) {
    if (nVQKIX100_pciConfigWrite16(handle, 0, 0x5A5A) != 0) {
      VQ_SET_CODE(status, kStatusOSFailure);
      return 0;
    }
    uint8_t raw = 0;
    if (!read8(handle, 0x0F, raw, status)) return 0;
    // The byte counts dwords, so 0x1E points to 0x78; offsets below 0x40 fall in the standard
    // header and are rejected.
    const uint8_t offset = static_cast<uint8_t>(raw * 4);
    if (offset >= 0x40) {
      uint8_t id = 0;
      if (!read8(handle, offset, id, status)) return 0;
      if (id == kPCIExpressCapability) return offset;
    }
  }
  VQ_SET_CODE(status, kStatusNotFound);
  return 0;
}

void tPCIDevice::initializePCIExpressInfo(tPCIInfoBlock& block, nVQKORAS100::tStatus& status) {
  // A separate record takes the search result, so a function without the capability does not fail
  // the caller; its link fields stay as they were.
  nVQKORAS100::tStatus search;
  const uint32_t offset = findCapability(kPCIExpressCapability, block, search);
  if (offset == 0 || status.isFatal()) return;
  void* handle = block.busRecord.pciHandle;
  uint16_t word = 0;
  // Speed sits in bits 0 to 3 and width in bits 4 to 9 of both link words: 0x0103 means speed 3
  // and width 16.
  if (read16(handle, offset + 12, word, status)) {
    block.maxLinkSpeed = static_cast<uint8_t>(word & 0xF);
    block.maxLinkWidth = static_cast<uint8_t>((word >> 4) & 0x3F);
  }
  word = 0;
  if (read16(handle, offset + 18, word, status)) {
    block.currentLinkSpeed = static_cast<uint8_t>(word & 0xF);
    block.currentLinkWidth = static_cast<uint8_t>((word >> 4) & 0x3F);
  }
}

void tPCIDevice::configureDMA(uint32_t dmaType, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  void* handle = block_.busRecord.pciHandle;
  // A refused 64-bit mask is not reported: control falls through to the 32-bit mask, and the type
  // is then recorded as 32-bit. Only a failure of that second mask reaches status.
  if (dmaType == tDMAConfiguration::kDMAType64Bit &&
      nVQKIX220_pciSetDMAMask(handle, ~0ull) == 0) {
    dmaConfiguration_.setConfiguration(tDMAConfiguration::kDMAType64Bit, &dmaView_);
    return;
  }
  VQ_SET_KIX_STATUS(nVQKIX220_pciSetDMAMask(handle, 0xFFFFFFFFull), status);
  if (status.isFatal()) return;
  const uint32_t recorded =
      dmaType == tDMAConfiguration::kDMAType64Bit ? tDMAConfiguration::kDMAType32Bit : dmaType;
  dmaConfiguration_.setConfiguration(static_cast<tDMAConfiguration::tDMAType>(recorded),
                                     &dmaView_);
}

void tPCIDevice::buildPCIProperties(nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  const bool express = block_.currentLinkWidth != 0;
  properties_[kBusType].setU32(kBusTypePCI);
  properties_[kBusSubType].setU32(express ? kBusTypePCIExpress : kBusTypePCI);
  properties_[kBusNumber].setU32(block_.busNumber);
  properties_[kDeviceNumber].setU32(block_.deviceNumber);
  properties_[kFunctionNumber].setU32(block_.functionNumber);
  properties_[kVendorID].setU32(block_.vendorId);
  properties_[kDeviceID].setU32(block_.deviceId);
  properties_[kSubsystemVendorID].setU32(block_.subsystemVendorId);
  properties_[kSubsystemID].setU32(block_.subsystemId);
  properties_[kRevision].setU32(block_.revision);
  properties_[kNumaNode].setI32(static_cast<int32_t>(block_.numaNode));
  properties_[kSlotPath].setText(slotPath_.c_str());
  properties_[kMaxLinkWidth].setU32(block_.maxLinkWidth);
  properties_[kLinkWidth].setU32(block_.currentLinkWidth);
  properties_[kMaxTransferRate].setU32(block_.maxLinkSpeed);
  properties_[kTransferRate].setU32(block_.currentLinkSpeed);

  static constexpr tRecord kListOrder[kPropertyCount] = {
      kBusType,      kBusSubType,    kBusNumber,       kDeviceNumber,
      kFunctionNumber, kVendorID,    kDeviceID,        kSubsystemVendorID,
      kSubsystemID,  kRevision,      kNumaNode,        kSlotPath,
      kMaxLinkWidth, kLinkWidth,     kMaxTransferRate, kTransferRate,
  };
  // The four link properties come last in kListOrder, so a function without a link drops them by
  // shortening the list from 16 to 12.
  propertyCount_ = express ? kPropertyCount : kPropertyCount - 4;
  // The inclusive bound writes the null terminator in the extra slot of propertyList_; at that
  // index kListOrder is not read.
  for (uint32_t i = 0; i <= kPropertyCount; ++i) {
    propertyList_[i] = i < propertyCount_ ? &properties_[kListOrder[i]] : nullptr;
  }
}

void* tPCIDevice::mapBAR(uint32_t index, nVQKORAS100::tStatus& status, uint32_t cacheMode) {
  if (status.isFatal()) return nullptr;
  if (index >= block_.memoryBarCount || index >= 6) {
    VQ_SET_CODE(status, kStatusNotFound);
    return nullptr;
  }
  const tPCIBarEntry& bar = block_.memoryBars[index];
  void* address = nVQKIX230_mapPhysicalToKernel(bar.start, bar.size, cacheMode == 1 ? 1 : 0);
  if (address == nullptr) {
    VQ_SET_CODE(status, kStatusOutOfMemory);
    return nullptr;
  }
  return address;
}

void tPCIDevice::unmapBAR(void* address, uint32_t cacheMode) {
  if (address != nullptr) nVQKIX230_unmapPhysicalFromKernel(address, cacheMode == 1 ? 1 : 0);
}

uint32_t tPCIDevice::plainInterruptEntry(void* context) {
  auto* device = static_cast<tPCIDevice*>(context);
  return device->interruptHandler_->isr(device) ? 1 : 0;
}

// The handler runs with the spin lock held, so it must not acquire that lock again. savedState is
// shared, so it is written only once the lock is taken.
uint32_t tPCIDevice::lockedInterruptEntry(void* context) {
  auto* device = static_cast<tPCIDevice*>(context);
  device->interruptLock_.savedState =
      nVQKIX110_acquireSpinLockInterrupt(device->interruptLock_.spinLock);
  const bool claimed = device->interruptHandler_->isr(device);
  nVQKIX110_releaseSpinLockInterrupt(device->interruptLock_.spinLock,
                                     device->interruptLock_.savedState);
  return claimed ? 1 : 0;
}

void tPCIDevice::reserveWith(nVQKIX1400_tInterruptEntry entry,
                             tInterruptServiceInterface* handler, nVQKORAS100::tStatus& status,
                             uint32_t flags) {
  // Handler and context are stored before the reservation because an interrupt can arrive as soon
  // as it succeeds.
  interruptHandler_ = handler;
  block_.busRecord.interruptService.entry = entry;
  block_.busRecord.interruptService.context = this;
  const int32_t result =
      nVQKIX1400_reserveInterrupt(block_.interruptNumber, &block_.busRecord.interruptService,
                                  block_.busRecord.driverName, flags | 1);
  VQ_SET_KIX_STATUS(result, status);
  // A refused reservation keeps no handler, so nothing is relinquished later.
  if (result != 0) interruptHandler_ = nullptr;
}

void tPCIDevice::reserveInterrupt(tInterruptServiceInterface* handler,
                                  nVQKORAS100::tStatus& status, uint32_t flags) {
  if (status.isFatal()) return;
  reserveWith(plainInterruptEntry, handler, status, flags);
}

// Creates the lock before reserving, as the entry takes it on the first interrupt. The returned
// record is a member of the device, so the caller must not free it.
tInterruptLockRecord* tPCIDevice::reserveInterruptLocked(tInterruptServiceInterface* handler,
                                                         nVQKORAS100::tStatus& status,
                                                         uint32_t flags) {
  interruptLock_ = tInterruptLockRecord{nullptr, 0};
  if (status.isFatal()) return nullptr;
  interruptLock_.spinLock = nVQKIX100_createSpinLock();
  if (interruptLock_.spinLock == nullptr) {
    VQ_SET_CODE(status, kStatusOutOfMemory);
    return nullptr;
  }
  reserveWith(lockedInterruptEntry, handler, status, flags);
  if (status.isFatal()) {
    nVQKIX100_destroySpinLock(interruptLock_.spinLock);
    interruptLock_ = tInterruptLockRecord{nullptr, 0};
    return nullptr;
  }
  return &interruptLock_;
}

void tPCIDevice::relinquishInterrupt() {
  // A null handler marks that nothing is reserved, so a repeated call does nothing.
  if (interruptHandler_ == nullptr) return;
  nVQKIX100_relinquishInterrupt(block_.interruptNumber, &block_.busRecord.interruptService);
  interruptHandler_ = nullptr;
}

// The interrupt is given back before its lock is destroyed, because lockedInterruptEntry may use
// the lock until then. Clearing the record also keeps the destructor from destroying the same lock
// again.
void tPCIDevice::releaseInterrupt(tInterruptLockRecord* lockRecord) {
  if (lockRecord == nullptr) return;
  relinquishInterrupt();
  if (lockRecord->spinLock != nullptr) nVQKIX100_destroySpinLock(lockRecord->spinLock);
  lockRecord->spinLock = nullptr;
  lockRecord->savedState = 0;
}

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
