// Self-calibration: data after a header of time and value; writes are
// staged and made the stored data by flush.
#pragma once
#include <stdint.h>

#include "vqkora/memory/tUserBuffer.h"
#include "vqkora/status/tStatus.h"

namespace vqhevra {

class iSelfCalSection {
 public:
  typedef vqzorvikkbd::nVQKORA000::tUserBuffer tUserBuffer;
  virtual ~iSelfCalSection() {}
  virtual bool isCorrupt() = 0;
  virtual bool reload(nVQKORAS100::tStatus& status) = 0;
  virtual uint32_t read(tUserBuffer& destination, nVQKORAS100::tStatus& status) = 0;
  virtual void write(tUserBuffer& source, uint64_t time, uint32_t value,
                     nVQKORAS100::tStatus& status) = 0;
  virtual void flush(nVQKORAS100::tStatus& status) = 0;
  virtual uint32_t getSize(nVQKORAS100::tStatus& status) = 0;
  virtual void getTime(uint64_t& time, nVQKORAS100::tStatus& status) = 0;
  virtual void getValue(uint32_t& value, nVQKORAS100::tStatus& status) = 0;
};

}  // namespace vqhevra
