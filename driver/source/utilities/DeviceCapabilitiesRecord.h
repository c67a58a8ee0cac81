// The capability record the device-capabilities request publishes: the
// model's compiled-in values and what the loaded FPGA's engine host offers.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "source/iPrimitiveSet.h"
#include "source/utilities/ZorvikStaticDeviceCapabilities.h"

namespace vqzorvikkbd {

// A fixed-point value as published: raw bits, then its format.
struct PublishedFixedPoint {
  uint64_t raw;
  uint8_t isSigned;
  uint8_t wordLength;
  uint16_t integerWordLength;
  uint32_t reserved;
};

// Every byte not named here stays 0.
struct DeviceCapabilitiesRecord {
  uint32_t numChannels;
  uint32_t numNcoEngines;
  uint32_t numWfmEngines;
  uint32_t numFixedDacEngines;
  uint32_t numFrequencyListEngines;
  uint32_t numBrevSyncEngines;
  uint32_t numTriggerSyncEngines;
  uint32_t reserved28;
  uint64_t sizeValue;
  uint32_t value100M;
  uint16_t value8;
  uint16_t reserved46;
  uint32_t ncoGeometryLow;
  uint32_t ncoBufferLength;
  uint8_t hasTriggerRouting;
  uint8_t hasResampler;
  uint8_t flagA;
  uint8_t flagB;
  uint32_t valueA;
  uint32_t valueB;
  uint32_t reserved68;
  PublishedFixedPoint fixed[ZorvikStaticDeviceCapabilities::kFixedCount];
};
static_assert(sizeof(DeviceCapabilitiesRecord) == 232, "the published record is 232 bytes");
static_assert(offsetof(DeviceCapabilitiesRecord, sizeValue) == 32);
static_assert(offsetof(DeviceCapabilitiesRecord, ncoGeometryLow) == 48);
static_assert(offsetof(DeviceCapabilitiesRecord, hasTriggerRouting) == 56);
static_assert(offsetof(DeviceCapabilitiesRecord, valueA) == 60);
static_assert(offsetof(DeviceCapabilitiesRecord, fixed) == 72);

// The published static fields (not the clocking option nor the
// adjustment-DAC variant).
void fillStaticCapabilities(const ZorvikStaticDeviceCapabilities& caps,
                            DeviceCapabilitiesRecord& record);

// The engine fields: the six counts, then the resampler flag, the NCO
// geometry and table length together, and the routing flag, each group on a
// private status and stored only when it succeeded. Never fails.
void fillEngineCapabilities(iEngineHost& host, DeviceCapabilitiesRecord& record);

}  // namespace vqzorvikkbd
