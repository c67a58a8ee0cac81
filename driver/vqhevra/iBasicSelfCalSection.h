// The library's self-calibration: one record with a 20-byte header {two
// u64 time words, u32 value} and the payload.
#pragma once
#include <stdint.h>

#include "vqkora/memory/tUserBuffer.h"
#include "vqkora/status/tStatus.h"

namespace vqhevra {

class iBasicSelfCalSection {
 public:
  typedef vqzorvikkbd::nVQKORA000::tUserBuffer tUserBuffer;
  virtual ~iBasicSelfCalSection() {}
  virtual bool isCorrupt() = 0;
  virtual bool reload(nVQKORAS100::tStatus& status) = 0;
  virtual uint32_t read(tUserBuffer& destination, nVQKORAS100::tStatus& status) = 0;
  virtual void write(tUserBuffer& source, uint64_t first, uint64_t second, uint32_t value,
                     nVQKORAS100::tStatus& status) = 0;
  virtual void flush(nVQKORAS100::tStatus& status) = 0;
  virtual uint32_t getSize(nVQKORAS100::tStatus& status) = 0;
  virtual void getTime(uint64_t& first, uint64_t& second, nVQKORAS100::tStatus& status) = 0;
  virtual void getValue(uint32_t& value, nVQKORAS100::tStatus& status) = 0;
};

}  // namespace vqhevra
