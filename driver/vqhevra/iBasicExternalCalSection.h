// The library's external calibration: a 24-byte header {u32 password hash,
// u32 due date, two u64 verification time words} and the payload.
#pragma once
#include <stdint.h>

#include "vqkora/memory/tUserBuffer.h"
#include "vqkora/status/tStatus.h"

namespace vqhevra {

// Contract for external calibration data that can be used without knowing which form of record
// holds it. The payload goes through read and write, while the password hash, due date and
// verification time have their own getters and setters. Operations report through the status
// argument, except isCorrupt, which has none.
class iBasicExternalCalSection {
 public:
  typedef vqzorvikkbd::nVQKORA000::tUserBuffer tUserBuffer;
  virtual ~iBasicExternalCalSection() {}
  virtual bool isCorrupt() = 0;
  virtual bool reload(nVQKORAS100::tStatus& status) = 0;
  virtual uint32_t read(tUserBuffer& destination, nVQKORAS100::tStatus& status) = 0;
  // The record-backed implementation stores passwordHash only when the record is corrupt;
  // otherwise the stored hash stays.
  virtual void write(tUserBuffer& source, uint32_t passwordHash, nVQKORAS100::tStatus& status) = 0;
  virtual void flush(nVQKORAS100::tStatus& status) = 0;
  virtual uint32_t getSize(nVQKORAS100::tStatus& status) = 0;
  virtual void getPasswordHash(uint32_t& hash, nVQKORAS100::tStatus& status) = 0;
  virtual void setPasswordHash(uint32_t hash, nVQKORAS100::tStatus& status) = 0;
  virtual void getCalDueDate(uint32_t& date, nVQKORAS100::tStatus& status) = 0;
  virtual void setCalDueDate(uint32_t date, nVQKORAS100::tStatus& status) = 0;
  virtual void getVerificationTime(uint64_t& first, uint64_t& second,
                                   nVQKORAS100::tStatus& status) = 0;
  virtual void setVerificationTime(uint64_t first, uint64_t second,
                                   nVQKORAS100::tStatus& status) = 0;
};

}  // namespace vqhevra
