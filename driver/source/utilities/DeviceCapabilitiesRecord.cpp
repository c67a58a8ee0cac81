/*
 * Fills the published record from two sources: the compiled-in model values, copied as they are,
 * and the counts and features reported by the engine host. The two functions write separate
 * fields, so they can run in either order. Neither clears the record first; a caller has to zero
 * it, because skipped fields and reserved words keep their old contents.
 */
#include "source/utilities/DeviceCapabilitiesRecord.h"

namespace vqzorvikkbd {

void fillStaticCapabilities(const ZorvikStaticDeviceCapabilities& caps,
                            DeviceCapabilitiesRecord& record) {
  record.numChannels = static_cast<uint32_t>(caps.numChannels());
  record.sizeValue = caps.sizeValue();
  record.value100M = caps.value100M();
  record.value8 = caps.value8();
  record.flagA = caps.flagA();
  record.flagB = caps.flagB();
  record.valueA = caps.valueA();
  record.valueB = caps.valueB();
  for (uint32_t i = 0; i < ZorvikStaticDeviceCapabilities::kFixedCount; ++i) {
    const nVQKORA000::tFixedPointValue& value = caps.fixed(i);
    PublishedFixedPoint& out = record.fixed[i];
    // The raw bits are copied unscaled; a reader needs the format fields beside them to interpret
    // the value.
    out.raw = value.getRaw();
    out.isSigned = value.getFormat().isSigned;
    out.wordLength = value.getFormat().wordLength;
    out.integerWordLength = value.getFormat().integerWordLength;
    out.reserved = 0;
  }
}

void fillEngineCapabilities(iEngineHost& host, DeviceCapabilitiesRecord& record) {
  record.numNcoEngines = static_cast<uint32_t>(host.getNumNcoEngines());
  record.numWfmEngines = static_cast<uint32_t>(host.getNumWfmEngines());
  record.numFixedDacEngines = static_cast<uint32_t>(host.getNumFixedDacEngines());
  record.numFrequencyListEngines = static_cast<uint32_t>(host.getNumFrequencyListEngines());
  record.numBrevSyncEngines = static_cast<uint32_t>(host.getNumBrevSyncEngines());
  record.numTriggerSyncEngines = static_cast<uint32_t>(host.getNumTriggerSyncEngines());

  // A failed query leaves its field as the caller set it, and its private status keeps the error
  // from the next groups.
  nVQKORAS100::tStatus resamplerStatus;
  const uint32_t resampler = host.hasResampler(resamplerStatus);
  if (resamplerStatus.isNotFatal()) record.hasResampler = resampler != 0 ? 1 : 0;

  nVQKORAS100::tStatus ncoStatus;
  const uint64_t geometry = host.getNcoGeometryLow(ncoStatus);
  // Both reads share one status, so geometry and length are stored together or not at all.
  const uint64_t length = host.getNcoBufferLength(ncoStatus);
  if (ncoStatus.isNotFatal()) {
    // Only the low 32 bits of each value are published.
    record.ncoGeometryLow = static_cast<uint32_t>(geometry);
    record.ncoBufferLength = static_cast<uint32_t>(length);
  }

  nVQKORAS100::tStatus routingStatus;
  const bool routing = host.getTriggerRoutingResources(routingStatus) != nullptr;
  if (routingStatus.isNotFatal()) record.hasTriggerRouting = routing ? 1 : 0;
}

}  // namespace vqzorvikkbd
