/*
 * Gathers a board's identity once, in the constructor, and keeps it for the getters and the
 * property list. The subsystem ID selects the model names, the bridge supplies serial number and
 * geographic address, and the device-specific block supplies four revision keys. Construction
 * carries on after an error, so every field gets a value even when the status ends up fatal. The
 * compatibility check later works on the stored keys alone.
 */
#include "source/utilities/DeviceCapabilityKeyAccessor.h"

#include "source/utilities/ZorvikModels.h"
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Writes the lowest `digits` hex digits, highest first, and a terminator, so `out` needs digits +
// 1 bytes. For 0x3A05 and 4 digits the shifts are 12, 8, 4 and 0, giving "3A05".
void hexText(uint64_t value, uint32_t digits, char* out) {
  for (uint32_t i = 0; i < digits; ++i) out[i] = kHex[(value >> (4 * (digits - 1 - i))) & 0xF];
  out[digits] = 0;
}

// Without a block (or with one that failed) the keys default.
constexpr uint16_t kDefaultKeys[4] = {25, 0, 1, 1};
// A failed second key becomes 0xFFFF, which the compatibility check rejects; the defaults 25, 0,
// 1, 1 pass it.
constexpr uint16_t kFailedKeys[4] = {0xFFFF, 0xFFFF, 1, 1};

}  // namespace

DeviceSpecificCapabilityAccessor::DeviceSpecificCapabilityAccessor(
    nVQK9K_1_1::iIoAccessor* bridge, const tDeviceSpecific* deviceSpecificBlock,
    uint16_t subsystemId, nVQKORAS100::tStatus& status)
    : subsystemId_(subsystemId),
      subsystemIdText_(),
      serialNumber_(0),
      serialText_(),
      modelName_(""),
      targetClassName_(""),
      keys_(),
      properties_(),
      geographicAddress_(0),
      hardwareRevision_(0),
      propertyList_() {
  subsystemIdText_[0] = '0';
  subsystemIdText_[1] = 'x';
  hexText(subsystemId, 4, subsystemIdText_ + 2);

  // Sampled before the read, so a status that was fatal on entry gives serial number 0.
  const bool failedBefore = status.isFatal();
  tSerialNumber serial;
  findCapability(bridge, serial, status);
  serialNumber_ = failedBefore ? 0 : serial.getValue();
  // Values up to 0xFFFFFFFF get 8 digits, larger ones 16, which with the terminator exactly fills
  // serialText_.
  hexText(serialNumber_, serialNumber_ > 0xFFFFFFFFull ? 16 : 8, serialText_);

  const tZorvikModel* model = findZorvikModel(subsystemId);
  if (model != nullptr) {
    modelName_ = model->modelName;
    targetClassName_ = model->targetClassName;
  } else if (status.isNotFatal()) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
  }

  for (uint32_t i = 0; i < 4; ++i) {
    if (deviceSpecificBlock == nullptr || deviceSpecificBlock->getData() == nullptr) {
      keys_[i] = kDefaultKeys[i];
      continue;
    }
    nVQKORAS100::tStatus keyStatus;
    // Keys are numbered from 1 in the block. Each lookup has its own status, so a missing key
    // affects neither the others nor the caller's status.
    const uint32_t value = lookupKey(deviceSpecificBlock, static_cast<uint16_t>(i + 1), keyStatus);
    keys_[i] = keyStatus.isFatal() ? kFailedKeys[i] : static_cast<uint16_t>(value);
  }

  const bool failedBeforeGeo = status.isFatal();
  tGeographicAddress geographic;
  findCapability(bridge, geographic, status);
  geographicAddress_ = failedBeforeGeo ? 0 : geographic.getValue();
  hardwareRevision_ = keys_[0];

  const char* names[kPropertyCount] = {"serialNumber", "pxiGeographicAddress", "manufacturerName",
                                       "modelName", "hardwareRevision"};
  for (uint32_t i = 0; i < kPropertyCount; ++i) {
    properties_[i].name = names[i];
    propertyList_[i] = &properties_[i];
  }
  properties_[0].type = nVQKORA000::kPropertyText;
  properties_[0].setText(serialText_);
  properties_[1].type = nVQKORA000::kPropertyU32;
  properties_[1].setU32(geographicAddress_);
  properties_[2].type = nVQKORA000::kPropertyText;
  properties_[2].setText(kManufacturerName);
  properties_[3].type = nVQKORA000::kPropertyText;
  properties_[3].setText(modelName_);
  properties_[4].type = nVQKORA000::kPropertyU32;
  properties_[4].setU32(hardwareRevision_);
  // The list also ends with a null entry, hence its one extra slot.
  propertyList_[kPropertyCount] = nullptr;
}

void checkDriverVersionCompatibility(const DeviceSpecificCapabilityAccessor& identity,
                                     nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  const uint32_t current = identity.getHardwareRevision();
  const uint32_t oldest = identity.getOldestCompatibleRevision();
  if (current < oldest) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidForDevice);
  } else if (oldest > 2) {
    VQ_SET_CODE(status, nVQKORA000::driverCode(0xbffa902du));
  }
  if (status.isFatal()) return;
  const uint32_t second = identity.getSecondCurrent();
  const uint32_t secondOldest = identity.getSecondOldestCompatible();
  if (secondOldest > second) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidForDevice);
  } else if (secondOldest >= 2) {
    // Only 0 or 1 gets past this test. The zero test below is then reached with second at 0 only
    // when secondOldest is 0 too, since 1 against 0 already failed the order test.
    VQ_SET_CODE(status, nVQKORA000::driverCode(0xbffa9025u));
  } else if (second == 0) {
    VQ_SET_CODE(status, nVQKORA000::driverCode(0xbffa9023u));
  }
}

}  // namespace vqzorvikkbd
