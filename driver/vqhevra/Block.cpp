/*
 * Keeps one checksummed record in memory and moves it to and from storage through the accessor.
 * Reads and in-place writes first go through ensureLoaded, which calls load when there is no
 * verified copy, while setData can build a new record even over a corrupt one. The flags loaded_
 * and dirty_ steer everything: record_ may be used only while loaded_ is set, and flush does
 * nothing unless both are set. The CRC word in the cache is brought up to date only by flush.
 */
#include "vqhevra/Block.h"

#include "vqhevra/crc32.h"
#include "vqhevra/recordCodes.h"
#include "vqkora/cppNewDelete/newDelete.h"
#include "vqkora/memory/memoryOps.h"
#include "vqkora/status/statusCodes.h"

namespace vqhevra {

using nVQKORAS100::tStatus;
using vqzorvikkbd::nVQKORA000::kStatusCorruptData;
using vqzorvikkbd::nVQKORA000::memCmp;
using vqzorvikkbd::nVQKORA000::memCpy;
using vqzorvikkbd::nVQKORA000::memSet;

// With a capacity of 64, for example, maxData_ is 52; when the capacity is too small it stays 0.
Block::Block(iStorageAccessor* accessor, uint32_t tag, uint32_t capacity, tStatus& status)
    : accessor_(accessor), loaded_(0), dirty_(0), record_(nullptr), tag_(tag), maxData_(0) {
  if (capacity < kOverhead) {
    VQ_SET_CODE(status, kStatusRecordRange);
  } else {
    maxData_ = capacity - kOverhead;
  }
}

// Frees only the cache: changes that were not flushed are lost.
Block::~Block() { delete[] record_; }

uint32_t Block::cachedLength() const { return loadLe32(record_ + 4); }

// Takes ownership of the array and frees the previous one, so pointers into the old record are
// invalid afterwards.
void Block::install(uint8_t* record) {
  delete[] record_;
  record_ = record;
}

// Returns true only for a corrupt record; false covers both success and a failed read or
// allocation, so callers must look at loaded_ or the status. Clearing loaded_ first keeps a partly
// read record from being used after an early return.
bool Block::load(tStatus& status) {
  loaded_ = 0;
  if (status.isFatal()) return false;
  uint8_t header[kHeaderSize];
  accessor_->read(header, kHeaderSize, status);
  if (status.isFatal()) return false;
  const uint32_t tag = loadLe32(header);
  const uint32_t length = loadLe32(header + 4);
  // Checking the length before the allocation bounds it by the capacity and keeps length +
  // kOverhead from overflowing.
  if (tag != tag_ || length > maxData_) {
    VQ_SET_CODE(status, kStatusCorruptData);
    return true;
  }
  const uint32_t total = length + kOverhead;
  install(new (VQ_NEW_ARGS(status)) uint8_t[total]);
  if (record_ == nullptr) return false;
  accessor_->read(record_, total, status);
  if (status.isFatal()) return false;
  // The window may have changed between the two reads.
  if (loadLe32(record_) != tag || cachedLength() != length) {
    VQ_SET_CODE(status, kStatusCorruptData);
    return false;
  }
  if (loadLe32(record_ + kHeaderSize + length) != computeCrc32(record_, length + kHeaderSize)) {
    VQ_SET_CODE(status, kStatusCorruptData);
    return true;
  }
  dirty_ = 0;
  loaded_ = 1;
  return false;
}

bool Block::ensureLoaded(tStatus& status) {
  if (status.isFatal()) return false;
  if (loaded_ == 0) load(status);
  return loaded_ != 0 && status.isNotFatal();
}

bool Block::isCorrupt() {
  if (loaded_ != 0) return false;
  // The scratch status keeps load's errors from the caller; a sound record stays cached for the
  // next operation.
  tStatus scratch;
  return load(scratch);
}

bool Block::reload(tStatus& status) {
  if (status.isFatal()) return false;
  return load(status);
}

bool Block::checkDataRange(uint32_t dataOffset, uint64_t count, tStatus& status) {
  const uint32_t length = cachedLength();
  // The offset is tested first so that the subtraction cannot wrap. With length 16 and offset 12,
  // a count of 4 passes and 5 is refused.
  if (dataOffset > length || count > length - dataOffset) {
    VQ_SET_CODE(status, kStatusRecordRange);
    return false;
  }
  return true;
}

uint32_t Block::read(uint32_t dataOffset, tUserBuffer& destination, tStatus& status) {
  if (!ensureLoaded(status)) return 0;
  const uint32_t length = cachedLength();
  if (dataOffset > length) {
    VQ_SET_CODE(status, kStatusRecordRange);
    return 0;
  }
  const uint32_t available = length - dataOffset;
  const uint64_t count = available < destination.getSize() ? available : destination.getSize();
  destination.write(0, record_ + kHeaderSize + dataOffset, count, status);
  // Reports what is available, not what was copied: length 10, offset 2 and a 4-byte buffer copy 4
  // bytes and return 8.
  return status.isFatal() ? 0 : available;
}

void Block::readRaw(uint32_t dataOffset, void* destination, uint64_t count, tStatus& status) {
  if (!ensureLoaded(status) || !checkDataRange(dataOffset, count, status)) return;
  memCpy(destination, record_ + kHeaderSize + dataOffset, count);
}

void Block::setData(uint32_t dataOffset, tUserBuffer* source, tStatus& status) {
  if (status.isFatal()) return;
  const uint64_t n = source == nullptr ? 0 : source->getSize();
  if (!admitsNewData(dataOffset, n, maxData_, status)) return;
  const uint32_t length = dataOffset + static_cast<uint32_t>(n);
  // The new record is built beside the cache, so a failed allocation or source read leaves the old
  // one untouched.
  uint8_t* fresh = new (VQ_NEW_ARGS(status)) uint8_t[length + kOverhead];
  if (fresh == nullptr) return;
  storeLe32(fresh, tag_);
  storeLe32(fresh + 4, length);
  // The caller writes the bytes below dataOffset; zeros keep them defined.
  memSet(fresh + kHeaderSize, 0, dataOffset);
  storeLe32(fresh + kHeaderSize + length, 0);
  if (n != 0) source->read(0, fresh + kHeaderSize + dataOffset, n, status);
  if (status.isFatal()) {
    delete[] fresh;
    return;
  }
  // Loads the stored record only to compare with it. Errors go to a scratch status, because a
  // corrupt or unreadable record must not prevent its replacement.
  if (loaded_ == 0) {
    tStatus scratch;
    load(scratch);
  }
  if (loaded_ != 0 && dirty_ == 0 && cachedLength() == length &&
      memCmp(fresh + kHeaderSize + dataOffset, record_ + kHeaderSize + dataOffset, n) == 0) {
    delete[] fresh;
    return;
  }
  install(fresh);
  loaded_ = 1;
  dirty_ = 1;
}

void Block::write(uint32_t dataOffset, const void* source, uint64_t count, tStatus& status) {
  if (!ensureLoaded(status) || !checkDataRange(dataOffset, count, status)) return;
  uint8_t* at = record_ + kHeaderSize + dataOffset;
  // The comparison is skipped when the cache is already dirty, since a flush is due anyway.
  if (dirty_ == 0 && memCmp(at, source, count) == 0) return;
  memCpy(at, source, count);
  dirty_ = 1;
}

uint32_t Block::getLength(tStatus& status) {
  if (!ensureLoaded(status)) return 0;
  return cachedLength();
}

void Block::flush(uint32_t recordOffset, uint32_t count, tStatus& status) {
  if (status.isFatal() || loaded_ == 0 || dirty_ == 0) return;
  const uint32_t length = cachedLength();
  const uint32_t crcOffset = length + kHeaderSize;
  // The CRC covers tag, length and data, so it must be computed after the last change and stored
  // even when only a few data bytes are written.
  storeLe32(record_ + crcOffset, computeCrc32(record_, crcOffset));
  if (count == 0) {
    accessor_->write(record_, length + kOverhead, status);
  } else {
    accessor_->writeAt(recordOffset, record_ + recordOffset, count, status);
    accessor_->writeAt(crcOffset, record_ + crcOffset, 4, status);
  }
  // After a failed write the record stays dirty, so a later flush tries again.
  if (status.isNotFatal()) dirty_ = 0;
}

void Block::flushAll(tStatus& status) { flush(0, 0, status); }

void Block::writeAndFlush(uint32_t dataOffset, const void* source, uint64_t count,
                          tStatus& status) {
  if (!ensureLoaded(status)) return;
  // Must be sampled before write sets the flag. A partial flush clears dirty_ for the whole
  // record, so earlier changes outside this range would never be stored; in that case everything
  // is written. Otherwise 2 bytes at data offset 4 of a 16-byte record go to record offset 12, and
  // the CRC to 24.
  const bool wasDirty = dirty_ != 0;
  write(dataOffset, source, count, status);
  if (wasDirty) {
    flushAll(status);
  } else {
    flush(dataOffset + kHeaderSize, static_cast<uint32_t>(count), status);
  }
}

}  // namespace vqhevra
