/*
 * Validates, reads and changes a record in place, going to the device window for each step. Most
 * operations first run isCorrupt, which recomputes the CRC over the whole record, so even a small
 * read costs a full pass. setData skips that check and can therefore create a record where none is
 * valid. Changes are followed by a CRC computed from bytes read back out of the window, and flush
 * is a separate step except in writeAndFlush.
 */
#include "vqhevra/DeviceWindowBlob.h"

#include "vqhevra/crc32.h"
#include "vqhevra/littleEndian.h"
#include "vqhevra/recordCodes.h"
#include "vqkora/cppNewDelete/newDelete.h"
#include "vqkora/status/statusCodes.h"

namespace vqhevra {

using nVQKORAS100::tStatus;
using vqzorvikkbd::nVQKORA000::kStatusCorruptData;

DeviceWindowBlob::DeviceWindowBlob(devicewindow::iDeviceWindow& parent, uint32_t offset,
                                   uint32_t tag, uint32_t capacity, tStatus& status)
    : window_(parent, offset, capacity, status), tag_(tag), maxData_(0) {
  if (capacity < 12) {
    VQ_SET_CODE(status, kStatusRecordRange);
  } else {
    maxData_ = capacity - 12;
  }
}

uint32_t DeviceWindowBlob::readWord(uint32_t offset, tStatus& status) {
  // Zeroed so that the result is defined even if the read stores nothing.
  uint8_t word[4] = {};
  window_.read(offset, 4, word, status);
  return loadLe32(word);
}

uint32_t DeviceWindowBlob::computeWindowCrc(uint32_t offset, uint32_t length, tStatus& status) {
  if (status.isFatal()) return 0;
  // Asks for at least one byte, so an empty range still gets a real buffer.
  uint8_t* scratch = new (VQ_NEW_ARGS(status)) uint8_t[length == 0 ? 1 : length];
  if (scratch == nullptr) return 0;
  window_.read(offset, length, scratch, status);
  const uint32_t crc = status.isFatal() ? 0 : computeCrc32(scratch, length);
  delete[] scratch;
  return crc;
}

// True means a wrong tag, length or CRC; a failed read returns false with the status set. Callers
// therefore have to look at both before relying on the record.
bool DeviceWindowBlob::isCorrupt(tStatus& status) {
  if (status.isFatal()) return false;
  const uint32_t tag = readWord(0, status);
  if (status.isFatal()) return false;
  if (tag != tag_) {
    VQ_SET_CODE(status, kStatusCorruptData);
    return true;
  }
  const uint32_t length = readWord(4, status);
  if (status.isFatal()) return false;
  // Must come before the CRC word is read: the bound keeps length + 12 within the capacity, so a
  // garbage length cannot send later reads elsewhere.
  if (length > maxData_) {
    VQ_SET_CODE(status, kStatusCorruptData);
    return true;
  }
  const uint32_t stored = readWord(length + 8, status);
  if (status.isFatal()) return false;
  const uint32_t computed = computeWindowCrc(0, length + 8, status);
  if (status.isFatal()) return false;
  if (stored != computed) {
    VQ_SET_CODE(status, kStatusCorruptData);
    return true;
  }
  return false;
}

// Drops the status, so a window that cannot be read answers false just like a sound record.
bool DeviceWindowBlob::isCorrupt() {
  tStatus scratch;
  return isCorrupt(scratch);
}

bool DeviceWindowBlob::reload(tStatus& status) {
  if (status.isFatal()) return false;
  // Reloads the full capacity, because the stored length cannot be relied on until the record has
  // been validated.
  window_.reload(0, maxData_ + 12, status);
  if (status.isFatal()) return false;
  return isCorrupt(status);
}

// Returns the length word unchecked; it is meaningful only after isCorrupt has accepted the
// record, which getLength does itself.
uint32_t DeviceWindowBlob::getStoredLength(tStatus& status) {
  if (status.isFatal()) return 0;
  const uint32_t length = readWord(4, status);
  return status.isFatal() ? 0 : length;
}

uint32_t DeviceWindowBlob::getLength(tStatus& status) {
  if (status.isFatal() || isCorrupt(status)) return 0;
  return getStoredLength(status);
}

void DeviceWindowBlob::checkDataRange(uint32_t dataOffset, uint64_t count, tStatus& status) {
  const uint32_t length = getStoredLength(status);
  if (status.isFatal()) return;
  // Testing the offset first keeps the subtraction from wrapping.
  if (dataOffset > length || count > length - dataOffset) VQ_SET_CODE(status, kStatusRecordRange);
}

uint32_t DeviceWindowBlob::read(uint32_t dataOffset, tUserBuffer& destination, tStatus& status) {
  if (status.isFatal() || isCorrupt(status)) return 0;
  const uint32_t length = getStoredLength(status);
  if (status.isFatal()) return 0;
  if (dataOffset > length) {
    VQ_SET_CODE(status, kStatusRecordRange);
    return 0;
  }
  const uint32_t available = length - dataOffset;
  const uint64_t n = available < destination.getSize() ? available : destination.getSize();
  // The window fills plain memory while the destination is reached through its own write method,
  // so the bytes pass through this buffer.
  uint8_t* bounce = new (VQ_NEW_ARGS(status)) uint8_t[n == 0 ? 1 : n];
  if (bounce == nullptr) return 0;
  window_.read(8 + dataOffset, n, bounce, status);
  destination.write(0, bounce, n, status);
  delete[] bounce;
  // Returns the bytes available from dataOffset, which may exceed the number copied into a small
  // destination.
  return status.isFatal() ? 0 : available;
}

void DeviceWindowBlob::readRaw(uint32_t dataOffset, void* destination, uint64_t count,
                               tStatus& status) {
  if (status.isFatal() || isCorrupt(status)) return;
  checkDataRange(dataOffset, count, status);
  if (status.isFatal()) return;
  window_.read(8 + uint64_t(dataOffset), count, destination, status);
}

void DeviceWindowBlob::setData(uint32_t dataOffset, tUserBuffer* source, tStatus& status) {
  if (status.isFatal()) return;
  const uint64_t n = source == nullptr ? 0 : source->getSize();
  if (!admitsNewData(dataOffset, n, maxData_, status)) return;
  uint8_t* bytes = new (VQ_NEW_ARGS(status)) uint8_t[n == 0 ? 1 : n];
  if (bytes == nullptr) return;
  if (n != 0) source->read(0, bytes, n, status);
  // For dataOffset 4 and 10 source bytes the length is 14: the data go to offset 12, and the CRC
  // covers 22 bytes and is stored at offset 22. The 4 bytes below dataOffset keep what the window
  // held and are part of that CRC.
  const uint32_t length = dataOffset + static_cast<uint32_t>(n);
  uint8_t word[4];
  storeLe32(word, length);
  window_.write(word, 4, 4, status);
  if (n != 0) window_.write(bytes, 8 + uint64_t(dataOffset), n, status);
  storeLe32(word, tag_);
  window_.write(word, 0, 4, status);
  // Computed last because it covers the length, data and tag words as they now stand in the
  // window.
  const uint32_t crc = computeWindowCrc(0, length + 8, status);
  storeLe32(word, crc);
  window_.write(word, uint64_t(length) + 8, 4, status);
  delete[] bytes;
}

void DeviceWindowBlob::storeAndSeal(uint32_t dataOffset, const void* source, uint64_t count,
                                    bool andFlush, tStatus& status) {
  // The old record must be sound, since its length word places the new CRC; this path changes
  // bytes within the data but never the length.
  if (status.isFatal() || isCorrupt(status)) return;
  checkDataRange(dataOffset, count, status);
  uint32_t length = 0;
  if (andFlush) length = getStoredLength(status);
  if (andFlush) {
    window_.writeAndFlush(source, 8 + uint64_t(dataOffset), count, false, status);
  } else {
    window_.write(source, 8 + uint64_t(dataOffset), count, status);
    length = getStoredLength(status);
  }
  const uint32_t crc = computeWindowCrc(0, length + 8, status);
  // Without this return, the 0 that computeWindowCrc gives on failure would be taken for a
  // checksum.
  if (status.isFatal()) return;
  uint8_t word[4];
  storeLe32(word, crc);
  if (andFlush) {
    window_.writeAndFlush(word, uint64_t(length) + 8, 4, false, status);
  } else {
    window_.write(word, uint64_t(length) + 8, 4, status);
  }
}

void DeviceWindowBlob::write(uint32_t dataOffset, const void* source, uint64_t count,
                             tStatus& status) {
  storeAndSeal(dataOffset, source, count, false, status);
}

void DeviceWindowBlob::writeAndFlush(uint32_t dataOffset, const void* source, uint64_t count,
                                     tStatus& status) {
  storeAndSeal(dataOffset, source, count, true, status);
}

void DeviceWindowBlob::flush(tStatus& status) {
  if (status.isFatal() || isCorrupt(status)) return;
  const uint32_t length = getStoredLength(status);
  if (status.isFatal()) return;
  // Covers header, data and CRC word: 26 bytes for a length of 14.
  window_.flush(0, uint64_t(length) + 12, false, status);
}

}  // namespace vqhevra
