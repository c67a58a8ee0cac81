/*
 * Moves a record's bytes between memory and its flash window in units the flash driver accepts.
 * Whole 32-bit words go first, in little-endian order, and the remaining bytes follow singly, so 7
 * bytes take one word and three byte transfers. Each loop stops at the first fatal status, which
 * can leave a transfer partly done.
 */
#include "source/nonvolatileMemory/ZorvikFlashAccessor.h"

#include "vqhevra/littleEndian.h"
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {

using nVQKORAS100::tStatus;

ZorvikFlashAccessor::ZorvikFlashAccessor(ZorvikFlashMemory* flash, uint32_t base,
                                         tStatus& status)
    : base_(base), flash_(flash) {
  if (base >= flash->getSize()) VQ_SET_CODE(status, nVQKORA000::kStatusInvalidForDevice);
}

void ZorvikFlashAccessor::read(void* destination, uint32_t length, tStatus& status) {
  uint8_t* out = static_cast<uint8_t*>(destination);
  uint64_t address = base_;
  while (length != 0 && status.isNotFatal()) {
    if (length >= 4) {
      vqhevra::storeLe32(out, flash_->read(address, 4, status));
      out += 4;
      address += 4;
      length -= 4;
    } else {
      *out++ = static_cast<uint8_t>(flash_->read(address, 1, status));
      ++address;
      --length;
    }
  }
}

void ZorvikFlashAccessor::write(const void* source, uint32_t length, tStatus& status) {
  writeAt(0, source, length, status);
}

void ZorvikFlashAccessor::writeAt(uint32_t offset, const void* source, uint32_t length,
                                  tStatus& status) {
  // Zero length has to leave here: first + length - 1 would otherwise name the byte before the
  // window offset.
  if (status.isFatal() || length == 0) return;
  const uint64_t first = static_cast<uint64_t>(base_) + offset;
  const uint32_t firstSector = flash_->addressToSector(first, status);
  const uint32_t lastSector = flash_->addressToSector(first + length - 1, status);
  // Sectors are erased whole, including bytes outside the range. With base 0xF0000, offset 0xFFFE
  // and length 4, the bytes 0xFFFFE to 0x100001 touch sectors 15 and 16, and both are erased
  // before programming starts.
  for (uint32_t sector = firstSector; sector <= lastSector && status.isNotFatal(); ++sector) {
    flash_->eraseSector(flash_->sectorToAddress(sector, status), status);
  }
  const uint8_t* in = static_cast<const uint8_t*>(source);
  uint64_t address = first;
  while (length >= 4 && status.isNotFatal()) {
    flash_->program(address, 4, vqhevra::loadLe32(in), status);
    in += 4;
    address += 4;
    length -= 4;
  }
  while (length != 0 && status.isNotFatal()) {
    flash_->program(address, 1, *in++, status);
    ++address;
    --length;
  }
}

}  // namespace vqzorvikkbd
