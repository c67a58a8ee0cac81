/*
 * Forwards each section operation to one Block, with user data starting at data offset 0.
 */
#include "vqhevra/BlockDataSection.h"

namespace vqhevra {

using nVQKORAS100::tStatus;

BlockDataSection::BlockDataSection(iStorageAccessor* window, uint32_t tag, uint32_t capacity,
                                   tStatus& status)
    : block_(window, tag, capacity, status) {}

bool BlockDataSection::isCorrupt() { return block_.isCorrupt(); }
bool BlockDataSection::reload(tStatus& status) { return block_.reload(status); }
uint32_t BlockDataSection::read(tUserBuffer& destination, tStatus& status) {
  return block_.read(0, destination, status);
}
// Replaces the whole data, whatever the previous length, but only in the cache; flush must follow
// to store it.
void BlockDataSection::write(tUserBuffer& source, tStatus& status) {
  block_.setData(0, &source, status);
}
// Does no storage access when nothing has changed since the last load or flush.
void BlockDataSection::flush(tStatus& status) { block_.flushAll(status); }
uint32_t BlockDataSection::getSize(tStatus& status) { return block_.getLength(status); }

}  // namespace vqhevra
