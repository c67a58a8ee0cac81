// Factory calibration: the whole data of one record.
#pragma once
#include <stdint.h>

#include "vqkora/memory/tUserBuffer.h"
#include "vqkora/status/tStatus.h"

namespace vqhevra {

// Contract for factory calibration data without header fields, so read, write and getSize all
// concern the same bytes. Operations report through the status argument, except isCorrupt, which
// has none.
class iFactoryCalSection {
 public:
  typedef vqzorvikkbd::nVQKORA000::tUserBuffer tUserBuffer;
  virtual ~iFactoryCalSection() {}
  virtual bool isCorrupt() = 0;
  virtual bool reload(nVQKORAS100::tStatus& status) = 0;
  virtual uint32_t read(tUserBuffer& destination, nVQKORAS100::tStatus& status) = 0;
  virtual void write(tUserBuffer& source, nVQKORAS100::tStatus& status) = 0;
  virtual void flush(nVQKORAS100::tStatus& status) = 0;
  virtual uint32_t getSize(nVQKORAS100::tStatus& status) = 0;
};

}  // namespace vqhevra
