/*
 * Decodes three kinds of capability entry into reader objects and looks up keys in the
 * device-specific one. The list walk in findCapability matches an entry by ID and calls the
 * reader's readCapability with its offset; the payload starts 4 bytes on, behind the header word.
 * A failed read leaves the reader's earlier value in place. lookupKey works on the copied block
 * and needs no hardware access.
 */
#include "source/utilities/capabilityReaders.h"

#include "vqkora/kix/nVQKIX_memory.h"
#include "vqkora/status/statusCodes.h"
#include "vqteshddk/function/ioAccessor/tIoAccessorMapped.h"

namespace vqzorvikkbd {

using nVQKORA000::kStatusHardwareNotReady;

void tSerialNumber::readCapability(tGLEMM& bridge, uint32_t offset, nVQKORAS100::tStatus& status) {
  // The low word comes first: 1 at +4 and 2 at +8 give 0x0000000200000001.
  const uint64_t low = bridge.read32(offset + 4, status);
  const uint64_t high = bridge.read32(offset + 8, status);
  if (status.isNotFatal()) value_ = high << 32 | low;
}

void tGeographicAddress::readCapability(tGLEMM& bridge, uint32_t offset,
                                        nVQKORAS100::tStatus& status) {
  const uint32_t address = bridge.read32(offset + 4, status);
  const uint32_t descriptor = bridge.read32(offset + 8, status);
  if (status.isFatal()) return;
  // For descriptor 0x00030104 the source is 4, the width one byte and the shift 3, so a byte of
  // 0xA8 yields 21.
  const uint32_t widthCode = (descriptor >> 8) & 7;
  const uint32_t width = widthCode == 1 ? 1 : widthCode == 2 ? 2 : 4;
  const uint32_t shift = (descriptor >> 16) & 0x1F;
  uint32_t value = 0;
  switch (descriptor & 0xF) {
    case 0:
      // Source 0 is no error; value_ simply stays as it was, 0xFFFFFFFF in a new reader.
      return;
    case 1:
      // Source 1 addresses BAR0 itself and bypasses the page window that source 4 reads through.
      value = bridge.readDirect(address, width, status);
      break;
    case 4:
      value = width == 1 ? bridge.read8(address, status)
              : width == 2 ? bridge.read16(address, status)
                           : bridge.read32(address, status);
      break;
    default:
      VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
      return;
  }
  if (status.isNotFatal()) value_ = (value >> shift) & 31;
}

tDeviceSpecific::~tDeviceSpecific() {
  if (data_ != nullptr) nVQKIX100_free(data_);
}

void tDeviceSpecific::readCapability(tGLEMM& bridge, uint32_t offset,
                                     nVQKORAS100::tStatus& status) {
  const uint32_t length = bridge.read32(offset + 4, status);
  if (status.isFatal()) return;
  if (length == 0 || (length & 3) != 0 || length > kMaxLength ||
      length > 0xFFFFFFFFu - 8 - offset) {
    VQ_SET_CODE(status, kStatusHardwareNotReady);
    return;
  }
  auto* data = static_cast<uint8_t*>(nVQKIX100_malloc(length));
  if (data == nullptr) {
    VQ_SET_CODE(status, nVQKORA000::kStatusOutOfMemory);
    return;
  }
  // After a failed read the remaining ones return 0 at once, so one status check behind the loop
  // is enough.
  for (uint32_t i = 0; i < length; i += 4) {
    const uint32_t word = bridge.read32(offset + 8 + i, status);
    __builtin_memcpy(data + i, &word, 4);
  }
  if (status.isFatal()) {
    nVQKIX100_free(data);
    return;
  }
  // The old block goes only when the new one is complete, which keeps data_ and length_ matching
  // after a failed reread.
  if (data_ != nullptr) nVQKIX100_free(data_);
  data_ = data;
  length_ = length;
}

uint32_t lookupKey(const tDeviceSpecific* block, uint16_t key, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return 0xFFFFFFFFu;
  if (block != nullptr && block->getData() != nullptr) {
    const uint8_t* data = block->getData();
    for (uint32_t at = 0; at + 4 <= block->getLength(); at += 4) {
      uint16_t pair[2];
      __builtin_memcpy(pair, data + at, 4);
      if (pair[0] == 0xFFFF) break;
      // A stored value of 0xFFFF returns as 0x0000FFFF, distinct from the failure result
      // 0xFFFFFFFF.
      if (pair[0] == key) return pair[1];
    }
  }
  VQ_SET_CODE(status, nVQKORA000::kStatusNotFound);
  return 0xFFFFFFFFu;
}

void readDeviceSpecificBlock(nVQKORA000::tPCIDevice* device, tDeviceSpecific& block,
                             nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  const uint64_t size =
      device != nullptr && device->getPCIInfo().memoryBarCount > 0 ? device->getPCIInfo().memoryBars[0].size : 0;
  nVQTESHDDK_4_0::nFunction::nIoAccessor::nPci::tIoAccessorMapped bar0(device, 0, 0, size, status);
  // A block that already carries an offset resumes the search behind that entry, so the first
  // lookup needs a fresh one.
  findCapability(&bar0, block, status);
}

}  // namespace vqzorvikkbd
