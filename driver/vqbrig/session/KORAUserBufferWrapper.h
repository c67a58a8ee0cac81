// The routing library's view of a user-space buffer.
#pragma once
#include <stdint.h>

#include "vqkora/memory/tUserBuffer.h"

namespace vqbrig {

class KORAUserBufferWrapper {
 public:
  explicit KORAUserBufferWrapper(const vqzorvikkbd::nVQKORA000::tUserBuffer* buffer)
      : buffer_(buffer) {}
  virtual ~KORAUserBufferWrapper() {}
  // The user buffer keeps every copy inside its own size.
  virtual void readFromBuffer(uint64_t offset, void* destination, uint64_t length,
                              nVQKORAS100::tStatus& status);
  virtual void writeToBuffer(uint64_t offset, const void* source, uint64_t length,
                             nVQKORAS100::tStatus& status);
  virtual uint64_t getSize() const { return buffer_->getSize(); }

 private:
  const vqzorvikkbd::nVQKORA000::tUserBuffer* buffer_;
};

}  // namespace vqbrig
