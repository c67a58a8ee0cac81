/*
 * Looks up, changes and appends attribute entries by scanning a single Block from its start. Every
 * change is flushed before the method returns, so no separate store call is needed. The entry
 * count is not stored but derived from the data length divided by 8.
 */
#include "vqhevra/BlockBoardAttributeSection.h"

#include "vqhevra/littleEndian.h"
#include "vqkora/cppNewDelete/newDelete.h"
#include "vqkora/status/statusCodes.h"

namespace vqhevra {

using nVQKORAS100::tStatus;

BlockBoardAttributeSection::BlockBoardAttributeSection(iStorageAccessor* accessor, uint32_t tag,
                                                       uint32_t capacity, tStatus& status)
    : block_(accessor, tag, capacity, status) {}

uint32_t BlockBoardAttributeSection::find(uint32_t id, uint32_t count, tStatus& status) {
  // A failed read ends the scan and also returns count, so callers must test the status before
  // taking count to mean that the id is absent.
  for (uint32_t i = 0; i < count && status.isNotFatal(); ++i) {
    uint32_t entryId = 0;
    block_.readRaw(8 * i, &entryId, 4, status);
    if (status.isNotFatal() && entryId == id) return i;
  }
  return count;
}

uint32_t BlockBoardAttributeSection::getAttribute(uint32_t id, tStatus& status) {
  const uint32_t count = block_.getLength(status) / 8;
  const uint32_t i = find(id, count, status);
  if (status.isFatal()) return 0;
  if (i == count) {
    VQ_SET_CODE(status, vqzorvikkbd::nVQKORA000::kStatusInvalidArgument);
    return 0;
  }
  uint32_t value = 0;
  block_.readRaw(8 * i + 4, &value, 4, status);
  return status.isFatal() ? 0 : value;
}

void BlockBoardAttributeSection::setAttribute(uint32_t id, uint32_t value, tStatus& status) {
  const uint32_t count = block_.getLength(status) / 8;
  const uint32_t i = find(id, count, status);
  if (status.isFatal()) return;
  if (i < count) {
    block_.write(8 * i + 4, &value, 4, status);
    block_.flushAll(status);
    return;
  }
  const uint32_t bytes = (count + 1) * 8;
  uint8_t* list = new (VQ_NEW_ARGS(status)) uint8_t[bytes];
  if (list == nullptr) return;
  // The old entries are copied out first because setData replaces the record with zeroed data.
  // With 2 entries, 16 bytes are copied and the new id and value land at 16 and 20, giving 24
  // bytes. If this read fails, the Block calls below do nothing and the list is still freed.
  if (count != 0) block_.readRaw(0, list, uint64_t(count) * 8, status);
  storeLe32(list + 8 * count, id);
  storeLe32(list + 8 * count + 4, value);
  block_.setData(bytes, nullptr, status);
  block_.write(0, list, bytes, status);
  block_.flushAll(status);
  delete[] list;
}

// Works on a corrupt record too, as setData does not need a loaded one, whereas setAttribute fails
// there.
void BlockBoardAttributeSection::clear(tStatus& status) {
  block_.setData(0, nullptr, status);
  block_.flushAll(status);
}

}  // namespace vqhevra
