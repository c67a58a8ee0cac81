// External calibration: data after a header of password hash, due date and
// verification time.
#pragma once
#include <stdint.h>

#include "vqkora/memory/tUserBuffer.h"
#include "vqkora/status/tStatus.h"

namespace vqhevra {

class iExternalCalSection {
 public:
  typedef vqzorvikkbd::nVQKORA000::tUserBuffer tUserBuffer;
  virtual ~iExternalCalSection() {}
  virtual bool isCorrupt() = 0;
  virtual bool reload(nVQKORAS100::tStatus& status) = 0;
  virtual uint32_t read(tUserBuffer& destination, nVQKORAS100::tStatus& status) = 0;
  // Keeps the header; passwordHash is taken only when no valid record exists.
  virtual void write(tUserBuffer& source, uint32_t passwordHash, nVQKORAS100::tStatus& status) = 0;
  virtual void flush(nVQKORAS100::tStatus& status) = 0;
  virtual uint32_t getSize(nVQKORAS100::tStatus& status) = 0;
  virtual void getPasswordHash(uint32_t& hash, nVQKORAS100::tStatus& status) = 0;
  virtual void setPasswordHash(uint32_t hash, nVQKORAS100::tStatus& status) = 0;
  virtual void getCalDueDate(uint64_t& date, nVQKORAS100::tStatus& status) = 0;
  virtual void setCalDueDate(uint64_t date, nVQKORAS100::tStatus& status) = 0;
  virtual void getVerificationTime(uint64_t& time, nVQKORAS100::tStatus& status) = 0;
  virtual void setVerificationTime(uint64_t time, nVQKORAS100::tStatus& status) = 0;
};

}  // namespace vqhevra
