/*
 * Routes each calibration or user data operation to the section that the subclass returns for its
 * kind. Calibration getters, size queries and reads pass a guard first, which puts the kind's
 * corrupt code into the status before the section is called. Whole-record writes and reloads skip
 * the guard and so work on a corrupt record too. A write is two calls, since the section's write
 * only stages the record and flush stores it.
 */
#include "source/nonvolatileMemory/NonvolatileMemory.h"

namespace vqzorvikkbd {

using nVQKORAS100::tStatus;

// The guard reports and then calls the section all the same: the section
// finds the error in the status and does nothing.
void NonvolatileMemory::guardExternalCal(tStatus& status) {
  // The null section answers false here, so its own code is reported by the call that follows and
  // no corrupt code is added.
  if (getExternalCalSection()->isCorrupt()) VQ_SET_CODE(status, kStatusExternalCalCorrupt);
}

void NonvolatileMemory::guardSelfCal(tStatus& status) {
  // This question can reach the flash: SelfCalSectorsManager settles its active copy in isCorrupt
  // and may write a new selector record while doing so.
  if (getSelfCalSection()->isCorrupt()) VQ_SET_CODE(status, kStatusSelfCalCorrupt);
}

bool NonvolatileMemory::isExternalCalCorrupt() { return getExternalCalSection()->isCorrupt(); }

uint32_t NonvolatileMemory::getExternalCalSize(tStatus& status) {
  guardExternalCal(status);
  return getExternalCalSection()->getSize(status);
}

uint32_t NonvolatileMemory::readExternalCal(tUserBuffer& destination, tStatus& status) {
  guardExternalCal(status);
  return getExternalCalSection()->read(destination, status);
}

void NonvolatileMemory::writeExternalCal(tUserBuffer& source, uint32_t passwordHash,
                                         tStatus& status) {
  // A guard here would make the status fatal on a corrupt record, and the section's write returns
  // at once on a fatal status. The record could then not be replaced by a new calibration.
  getExternalCalSection()->write(source, passwordHash, status);
  getExternalCalSection()->flush(status);
}

bool NonvolatileMemory::reloadExternalCal(tStatus& status) {
  // Unguarded, so that a record found corrupt earlier can still be read again.
  return getExternalCalSection()->reload(status);
}

void NonvolatileMemory::getExternalCalPasswordHash(uint32_t& hash, tStatus& status) {
  guardExternalCal(status);
  getExternalCalSection()->getPasswordHash(hash, status);
}

void NonvolatileMemory::setExternalCalPasswordHash(uint32_t hash, tStatus& status) {
  guardExternalCal(status);
  // No flush follows, unlike in writeExternalCal: the section's header setters store the record
  // themselves. The due date and verification time setters work the same way.
  getExternalCalSection()->setPasswordHash(hash, status);
}

void NonvolatileMemory::getCalDueDate(uint64_t& date, tStatus& status) {
  guardExternalCal(status);
  getExternalCalSection()->getCalDueDate(date, status);
}

void NonvolatileMemory::setCalDueDate(uint64_t date, tStatus& status) {
  guardExternalCal(status);
  getExternalCalSection()->setCalDueDate(date, status);
}

void NonvolatileMemory::getExternalCalVerificationTime(uint64_t& time, tStatus& status) {
  guardExternalCal(status);
  getExternalCalSection()->getVerificationTime(time, status);
}

void NonvolatileMemory::setExternalCalVerificationTime(uint64_t time, tStatus& status) {
  guardExternalCal(status);
  getExternalCalSection()->setVerificationTime(time, status);
}

bool NonvolatileMemory::isSelfCalCorrupt() { return getSelfCalSection()->isCorrupt(); }

uint32_t NonvolatileMemory::getSelfCalSize(tStatus& status) {
  guardSelfCal(status);
  return getSelfCalSection()->getSize(status);
}

uint32_t NonvolatileMemory::readSelfCal(tUserBuffer& destination, tStatus& status) {
  guardSelfCal(status);
  return getSelfCalSection()->read(destination, status);
}

void NonvolatileMemory::writeSelfCal(tUserBuffer& source, uint64_t time, uint32_t value,
                                     tStatus& status) {
  getSelfCalSection()->write(source, time, value, status);
  // For the two-copy section this is the commit: until it succeeds, reads still return the
  // previous self-calibration.
  getSelfCalSection()->flush(status);
}

bool NonvolatileMemory::reloadSelfCal(tStatus& status) {
  return getSelfCalSection()->reload(status);
}

void NonvolatileMemory::getSelfCalTime(uint64_t& time, tStatus& status) {
  guardSelfCal(status);
  getSelfCalSection()->getTime(time, status);
}

void NonvolatileMemory::getSelfCalValue(uint32_t& value, tStatus& status) {
  guardSelfCal(status);
  getSelfCalSection()->getValue(value, status);
}

bool NonvolatileMemory::isUserDataCorrupt() { return getDataSection()->isCorrupt(); }

uint32_t NonvolatileMemory::getUserDataSize(tStatus& status) {
  // User data has no guard and no corrupt code in this class, so what a corrupt record reports is
  // left to the data section. Callers who need to know beforehand ask isUserDataCorrupt.
  return getDataSection()->getSize(status);
}

uint32_t NonvolatileMemory::readUserData(tUserBuffer& destination, tStatus& status) {
  return getDataSection()->read(destination, status);
}

void NonvolatileMemory::writeUserData(tUserBuffer& source, tStatus& status) {
  getDataSection()->write(source, status);
  getDataSection()->flush(status);
}

}  // namespace vqzorvikkbd
