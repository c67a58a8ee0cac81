/*
 * Reads and writes the calibration data in the nonvolatile store. Changes to the
 * external-calibration data, its dates and its password pass a password check first, while
 * self-calibration data needs none. A write goes ahead only while status is not fatal, and
 * successful data writes raise the counter.
 */
#include "source/calibration/calibrationRequests.h"

#include "source/utilities/calibrationPassword.h"

namespace vqzorvikkbd {
namespace calibrationRequests {

using nVQKORAS100::tStatus;

namespace {

// The finalised candidate, checked against the stored hash.
uint32_t checkPassword(NonvolatileMemory& store, uint32_t passwordHash, tStatus& status) {
  const uint32_t candidate = fmix32(passwordHash);
  uint32_t stored = 0;
  store.getExternalCalPasswordHash(stored, status);
  // Without a readable hash, stored may still be 0, which must not be compared as if it were a
  // password hash.
  if (status.isNotFatal()) checkExternalCalPassword(candidate, stored, status);
  // Returned even on failure, so callers test status before using it.
  return candidate;
}

}  // namespace

void getSysCalData(NonvolatileMemory& store, SysCalData& out, tStatus& status) {
  // Cleared first, so a field has a defined value when its getter does not fill it.
  out = SysCalData{0, 0, 0, 0};
  store.getSelfCalTime(out.selfCalTime, status);
  store.getSelfCalValue(out.selfCalValue, status);
  store.getExternalCalVerificationTime(out.verificationTime, status);
  store.getCalDueDate(out.calDueDate, status);
}

void writeSelfCalData(NonvolatileMemory& store, nVQKORA000::tUserBuffer& source, uint64_t time,
                      uint32_t value, CalibrationCounter& counter, tStatus& status) {
  if (status.isFatal()) return;
  store.writeSelfCal(source, time, value, status);
  if (status.isNotFatal()) counter.increment();
}

void writeExternalCalData(NonvolatileMemory& store, nVQKORA000::tUserBuffer& source,
                          uint32_t passwordHash, CalibrationCounter& counter, tStatus& status) {
  if (status.isFatal()) return;
  uint32_t candidate = fmix32(passwordHash);
  if (store.isExternalCalCorrupt()) {
    // No stored hash to check: a torn or damaged record must not let any
    // password in. The owner sets another one afterwards.
    if (candidate != defaultPasswordHash()) {
      VQ_SET_CODE(status, kStatusWrongPassword);
      return;
    }
  } else {
    candidate = checkPassword(store, passwordHash, status);
    if (status.isFatal()) return;
  }
  // By now candidate is the finalised hash, either the default one or one that passed the check,
  // and it is handed over along with the data.
  store.writeExternalCal(source, candidate, status);
  if (status.isNotFatal()) counter.increment();
}

void writeCalDueDate(NonvolatileMemory& store, uint64_t date, uint32_t passwordHash,
                     tStatus& status) {
  if (status.isFatal()) return;
  // The returned candidate is not needed here, as the verdict is in status.
  checkPassword(store, passwordHash, status);
  if (status.isNotFatal()) store.setCalDueDate(date, status);
}

void writeExternalCalVerificationTime(NonvolatileMemory& store, uint64_t time,
                                      uint32_t passwordHash, tStatus& status) {
  if (status.isFatal()) return;
  checkPassword(store, passwordHash, status);
  if (status.isNotFatal()) store.setExternalCalVerificationTime(time, status);
}

void changeExternalCalPassword(NonvolatileMemory& store, uint32_t newPasswordHash,
                               uint32_t passwordHash, tStatus& status) {
  if (status.isFatal()) return;
  const uint32_t candidate = checkPassword(store, passwordHash, status);
  if (status.isFatal()) return;
  const uint32_t newFinal = fmix32(newPasswordHash);
  // Both values went through fmix32, so they compare directly. An unchanged password causes no
  // store write.
  if (newFinal != candidate) store.setExternalCalPasswordHash(newFinal, status);
}

}  // namespace calibrationRequests
}  // namespace vqzorvikkbd
