/*
 * Passes reads and writes on to the wrapped user buffer with offset, length and status unchanged;
 * it checks nothing itself and keeps no copy.
 */
#include "vqbrig/session/KORAUserBufferWrapper.h"

namespace vqbrig {

void KORAUserBufferWrapper::readFromBuffer(uint64_t offset, void* destination, uint64_t length,
                                           nVQKORAS100::tStatus& status) {
  buffer_->read(offset, destination, length, status);
}

void KORAUserBufferWrapper::writeToBuffer(uint64_t offset, const void* source, uint64_t length,
                                          nVQKORAS100::tStatus& status) {
  buffer_->write(offset, source, length, status);
}

}  // namespace vqbrig
