// One monitor sensor: its reading and its six threshold items, with the
// driver's cached copy of the items.
#pragma once
#include <stdint.h>

#include "source/tamsel/ZorvikDeviceMonitorConstants.h"
#include "tamselddk/SensorMessenger.h"
#include "vqkora/status/tStatus.h"

namespace vqzorvikkbd {

class ZorvikMonitorSensor {
 public:
  static constexpr uint32_t kItems = ZorvikDeviceMonitorConstants::kNumThresholdItems;

  // Reads the items into the cache, then resumes them.
  ZorvikMonitorSensor(tamselddk::SensorMessenger* messenger, uint8_t number,
                      nVQKORAS100::tStatus& status);
  // Suspends the items on a private record.
  ~ZorvikMonitorSensor();
  ZorvikMonitorSensor(const ZorvikMonitorSensor&) = delete;
  ZorvikMonitorSensor& operator=(const ZorvikMonitorSensor&) = delete;

  // Milliunits; 0 when the read fails or is skipped.
  uint32_t readValue(nVQKORAS100::tStatus& status);
  // Word k: item 2k in bits 0-31, item 2k+1 in bits 32-63.
  void readThresholds(uint64_t thresholds[3], nVQKORAS100::tStatus& status);
  // Writes the items that differ from the cache.
  void writeThresholds(const uint64_t thresholds[3], nVQKORAS100::tStatus& status);

  // An item whose read fails or is skipped reads 0.
  void readItems(uint32_t items[kItems], nVQKORAS100::tStatus& status);
  // Sets and commits one changed item; a refused commit writes the old value
  // back and leaves the cache as it was.
  void writeItem(const uint32_t values[kItems], uint32_t item, nVQKORAS100::tStatus& status);
  void writeItems(const uint32_t values[kItems], nVQKORAS100::tStatus& status);
  void resumeItems(nVQKORAS100::tStatus& status);
  void suspendItems(nVQKORAS100::tStatus& status);
  // At wake: resume, re-read, and write back what the monitor lost.
  void resume(nVQKORAS100::tStatus& status);
  void suspend(nVQKORAS100::tStatus& status) { suspendItems(status); }

  uint8_t getNumber() const { return number_; }
  uint32_t getCachedItem(uint32_t item) const { return cachedItems_[item]; }

 private:
  tamselddk::SensorMessenger* messenger_;
  uint8_t number_;
  uint32_t cachedItems_[kItems];
};

}  // namespace vqzorvikkbd
