/*
 * Holds one external calibration record in a cached Block and splits it into header fields and
 * data. write stages a complete new record in the cache, and a later flush has to store it. The
 * three setters need no flush from the caller, since setField changes the field and stores in one
 * call. Sizes and reads start behind the header, so callers deal in calibration bytes alone.
 */
#include "source/nonvolatileMemory/ExternalCalSection.h"

#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {

using nVQKORAS100::tStatus;

ExternalCalSection::ExternalCalSection(vqhevra::iStorageAccessor* window, uint32_t tag,
                                       uint32_t capacity, tStatus& status)
    : block_(window, tag, capacity, status) {}

bool ExternalCalSection::isCorrupt() { return block_.isCorrupt(); }
bool ExternalCalSection::reload(tStatus& status) { return block_.reload(status); }

uint32_t ExternalCalSection::read(tUserBuffer& destination, tStatus& status) {
  return block_.read(kHeaderSize, destination, status);
}

// A stored hash wins over passwordHash: replacing the data of a valid record changes neither its
// password nor its two dates.
void ExternalCalSection::write(tUserBuffer& source, uint32_t passwordHash, tStatus& status) {
  if (status.isFatal()) return;
  uint32_t hash = passwordHash;
  // A record written over a corrupt one keeps these zeros until setCalDueDate and
  // setVerificationTime replace them.
  uint64_t dueDate = 0;
  uint64_t verificationTime = 0;
  // Only a region without a valid record takes the caller's hash.
  if (!block_.isCorrupt()) {
    block_.readRaw(kHashOffset, &hash, sizeof hash, status);
    block_.readRaw(kDueDateOffset, &dueDate, sizeof dueDate, status);
    block_.readRaw(kVerificationTimeOffset, &verificationTime, sizeof verificationTime, status);
  }
  // The old header has to be read before this point, because from here on the block takes the new
  // record's contents. The three header writes then fill the first 20 bytes in front of the data.
  block_.setData(kHeaderSize, &source, status);
  block_.write(kHashOffset, &hash, sizeof hash, status);
  block_.write(kDueDateOffset, &dueDate, sizeof dueDate, status);
  block_.write(kVerificationTimeOffset, &verificationTime, sizeof verificationTime, status);
}

void ExternalCalSection::flush(tStatus& status) { block_.flushAll(status); }

uint32_t ExternalCalSection::getSize(tStatus& status) {
  if (status.isFatal()) return 0;
  const uint32_t length = block_.getLength(status);
  if (status.isFatal()) return 0;
  // Without this test a 12-byte record would give 12 - 20, which wraps to 4294967288 in unsigned
  // arithmetic.
  if (length < kHeaderSize) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidForDevice);
    return 0;
  }
  return length - kHeaderSize;
}

void ExternalCalSection::setField(uint32_t offset, const void* value, uint64_t size,
                                  tStatus& status) {
  block_.write(offset, value, size, status);
  block_.flushAll(status);
}

void ExternalCalSection::getPasswordHash(uint32_t& hash, tStatus& status) {
  block_.readRaw(kHashOffset, &hash, sizeof hash, status);
}
void ExternalCalSection::setPasswordHash(uint32_t hash, tStatus& status) {
  setField(kHashOffset, &hash, sizeof hash, status);
}
void ExternalCalSection::getCalDueDate(uint64_t& date, tStatus& status) {
  block_.readRaw(kDueDateOffset, &date, sizeof date, status);
}
void ExternalCalSection::setCalDueDate(uint64_t date, tStatus& status) {
  setField(kDueDateOffset, &date, sizeof date, status);
}
void ExternalCalSection::getVerificationTime(uint64_t& time, tStatus& status) {
  block_.readRaw(kVerificationTimeOffset, &time, sizeof time, status);
}
void ExternalCalSection::setVerificationTime(uint64_t time, tStatus& status) {
  setField(kVerificationTimeOffset, &time, sizeof time, status);
}

}  // namespace vqzorvikkbd
