// A region of plain data bytes in one record.
#pragma once
#include <stdint.h>

#include "vqkora/memory/tUserBuffer.h"
#include "vqkora/status/tStatus.h"

namespace vqhevra {

class iDataSection {
 public:
  typedef vqzorvikkbd::nVQKORA000::tUserBuffer tUserBuffer;
  virtual ~iDataSection() {}
  // The stored record fails its check; false also when it cannot be read.
  virtual bool isCorrupt() = 0;
  // Reads the record again, dropping unflushed changes; true when corrupt.
  virtual bool reload(nVQKORAS100::tStatus& status) = 0;
  // Copies as many data bytes as fit; returns the number stored.
  virtual uint32_t read(tUserBuffer& destination, nVQKORAS100::tStatus& status) = 0;
  virtual void write(tUserBuffer& source, nVQKORAS100::tStatus& status) = 0;
  virtual void flush(nVQKORAS100::tStatus& status) = 0;
  virtual uint32_t getSize(nVQKORAS100::tStatus& status) = 0;
};

}  // namespace vqhevra
