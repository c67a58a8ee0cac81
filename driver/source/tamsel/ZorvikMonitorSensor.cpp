/*
 * Reads a sensor and keeps its threshold items in step with a cached copy. Callers see three
 * 64-bit words, the kit six 32-bit items, and two helpers convert between them. A write compares
 * each item with the cache and sends the changed ones as a set followed by a commit. Reading
 * thresholds refills the cache, and resume uses it to restore what the monitor no longer holds.
 */
#include "source/tamsel/ZorvikMonitorSensor.h"

#include "source/tamsel/ZorvikTamselErrorTranslation.h"
#include "tamselddk/Tamsel.h"

namespace vqzorvikkbd {

namespace {

// Low half first: a thresholds[1] of 0x0000000500000007 becomes items[2] = 7 and items[3] = 5.
void toItems(const uint64_t thresholds[3], uint32_t items[ZorvikMonitorSensor::kItems]) {
  for (uint32_t k = 0; k < 3; ++k) {
    items[2 * k] = static_cast<uint32_t>(thresholds[k]);
    items[2 * k + 1] = static_cast<uint32_t>(thresholds[k] >> 32);
  }
}

void toThresholds(const uint32_t items[ZorvikMonitorSensor::kItems], uint64_t thresholds[3]) {
  for (uint32_t k = 0; k < 3; ++k) {
    // The cast has to come before the shift, because shifting a 32-bit value by 32 is undefined.
    thresholds[k] = static_cast<uint64_t>(items[2 * k + 1]) << 32 | items[2 * k];
  }
}

}  // namespace

ZorvikMonitorSensor::ZorvikMonitorSensor(tamselddk::SensorMessenger* messenger, uint8_t number,
                                         nVQKORAS100::tStatus& status)
    : messenger_(messenger), number_(number), cachedItems_{0, 0, 0, 0, 0, 0} {
  readItems(cachedItems_, status);
  resumeItems(status);
}

ZorvikMonitorSensor::~ZorvikMonitorSensor() {
  // Starts without any earlier error, so the suspend calls are not held back by one; a failure
  // here is dropped.
  nVQKORAS100::tStatus privateStatus;
  suspendItems(privateStatus);
}

uint32_t ZorvikMonitorSensor::readValue(nVQKORAS100::tStatus& status) {
  uint32_t value = 0;
  uint8_t flag0 = 0, flag1 = 0, flag2 = 0;
  callTamsel(status, [&](nVQKORAS100::tStatus& kit) {
    tamselddk::readSensor(*messenger_, number_, 0, value, flag0, flag1, flag2, kit);
  });
  return value;
}

void ZorvikMonitorSensor::readThresholds(uint64_t thresholds[3], nVQKORAS100::tStatus& status) {
  uint32_t items[kItems];
  readItems(items, status);
  for (uint32_t i = 0; i < kItems; ++i) cachedItems_[i] = items[i];
  toThresholds(cachedItems_, thresholds);
}

void ZorvikMonitorSensor::writeThresholds(const uint64_t thresholds[3],
                                          nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  uint32_t items[kItems];
  toItems(thresholds, items);
  writeItems(items, status);
}

void ZorvikMonitorSensor::readItems(uint32_t items[kItems], nVQKORAS100::tStatus& status) {
  for (uint32_t i = 0; i < kItems; ++i) {
    uint32_t value = 0;
    callTamsel(status, [&](nVQKORAS100::tStatus& kit) {
      value = tamselddk::getThresholdItem(*messenger_, number_, static_cast<uint8_t>(i), kit);
    });
    items[i] = value;
  }
}

void ZorvikMonitorSensor::writeItem(const uint32_t values[kItems], uint32_t item,
                                    nVQKORAS100::tStatus& status) {
  const uint32_t oldValue = cachedItems_[item];
  // Relies on the cache matching the monitor: an equal value makes no kit call.
  if (values[item] == oldValue) return;
  const auto itemNumber = static_cast<uint8_t>(item);
  // Made before the set, so the commit goes out even when the set failed.
  nVQKORAS100::tStatus commitStatus = seedTamselStatus(status);
  callTamsel(status, [&](nVQKORAS100::tStatus& kit) {
    tamselddk::setThresholdItem(*messenger_, number_, itemNumber, values[item], kit);
  });
  callTamsel(commitStatus, [&](nVQKORAS100::tStatus& kit) {
    tamselddk::commitThresholdItem(*messenger_, number_, itemNumber, kit);
  });
  // The write-back runs on status, since commitStatus would seed it with the commit's error. The
  // merge below waits for the same reason.
  if (commitStatus.isFatal()) {
    callTamsel(status, [&](nVQKORAS100::tStatus& kit) {
      tamselddk::setThresholdItem(*messenger_, number_, itemNumber, oldValue, kit);
    });
  }
  status.merge(commitStatus);
  // The cache moves only when neither set nor commit left an error, so a failed item still differs
  // from it and the same request sends it again.
  if (status.isNotFatal()) cachedItems_[item] = values[item];
}

void ZorvikMonitorSensor::writeItems(const uint32_t values[kItems],
                                     nVQKORAS100::tStatus& status) {
  // A failed item does not end the loop, but its error seeds both the set and the commit of later
  // ones.
  for (uint32_t i = 0; i < kItems; ++i) writeItem(values, i, status);
}

void ZorvikMonitorSensor::resumeItems(nVQKORAS100::tStatus& status) {
  for (uint32_t i = 0; i < kItems; ++i) {
    callTamsel(status, [&](nVQKORAS100::tStatus& kit) {
      tamselddk::resumeItem(*messenger_, number_, static_cast<uint8_t>(i), kit);
    });
  }
}

void ZorvikMonitorSensor::suspendItems(nVQKORAS100::tStatus& status) {
  for (uint32_t i = 0; i < kItems; ++i) {
    callTamsel(status, [&](nVQKORAS100::tStatus& kit) {
      tamselddk::suspendItem(*messenger_, number_, static_cast<uint8_t>(i), kit);
    });
  }
}

void ZorvikMonitorSensor::resume(nVQKORAS100::tStatus& status) {
  resumeItems(status);
  uint32_t known[kItems];
  // Saved first, because the read below overwrites the cache.
  for (uint32_t i = 0; i < kItems; ++i) known[i] = cachedItems_[i];
  // Under an error every item reads 0 and stays so until the next read.
  readItems(cachedItems_, status);
  // The cache now holds what the monitor reported: a known 500 read back as 0 is written again, an
  // equal item is skipped.
  if (status.isNotFatal()) writeItems(known, status);
}

}  // namespace vqzorvikkbd
