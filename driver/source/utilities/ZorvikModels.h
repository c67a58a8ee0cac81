// The six board models by PCI subsystem ID.
#pragma once
#include <stdint.h>

namespace vqzorvikkbd {

constexpr const char* kManufacturerName = "Vantrel";

struct tZorvikModel {
  uint16_t subsystemId;
  const char* modelName;
  const char* targetClassName;
};

constexpr tZorvikModel kZorvikModels[] = {
    {0x3A05, "VQ PXIe-Y11 (1CH)", "PXIe-Y11"},
    {0x3A06, "VQ PXIe-Y11 (2CH)", "PXIe-Y11"},
    {0x3A07, "VQ PXIe-Y12 (1CH)", "PXIe-Y11"},
    {0x3A08, "VQ PXIe-Y12 (2CH)", "PXIe-Y11"},
    {0x3A09, "VQ PXIe-Y13 (1CH)", "PXIe-Y13 (1CH)"},
    {0x3A0A, "VQ PXIe-Y13 (2CH)", "PXIe-Y13 (2CH)"},
};
static_assert(sizeof kZorvikModels / sizeof kZorvikModels[0] == 6);

// Null for an ID outside the six.
inline const tZorvikModel* findZorvikModel(uint16_t subsystemId) {
  for (const tZorvikModel& model : kZorvikModels) {
    if (model.subsystemId == subsystemId) return &model;
  }
  return nullptr;
}

}  // namespace vqzorvikkbd
