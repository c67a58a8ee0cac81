// The calibration store: external calibration, self-calibration and user
// data, each reached through the section of its kind. The reading
// operations of the two calibration kinds first ask their section whether
// its record is corrupt and then report a store code.
#pragma once
#include <stdint.h>

#include "vqhevra/iDataSection.h"
#include "vqhevra/iExternalCalSection.h"
#include "vqhevra/iSelfCalSection.h"
#include "vqkora/memory/tUserBuffer.h"
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {

class NonvolatileMemory {
 public:
  typedef nVQKORA000::tUserBuffer tUserBuffer;
  static constexpr int64_t kStatusExternalCalCorrupt = nVQKORA000::driverCode(0xbffa9095u);
  static constexpr int64_t kStatusSelfCalCorrupt = nVQKORA000::driverCode(0xbffa9063u);

  virtual ~NonvolatileMemory() {}
  virtual void initialize(nVQKORAS100::tStatus& status) = 0;
  virtual void format(nVQKORAS100::tStatus& status) = 0;

  virtual bool isExternalCalCorrupt();
  virtual uint32_t getExternalCalSize(nVQKORAS100::tStatus& status);
  virtual uint32_t readExternalCal(tUserBuffer& destination, nVQKORAS100::tStatus& status);
  virtual void writeExternalCal(tUserBuffer& source, uint32_t passwordHash,
                                nVQKORAS100::tStatus& status);
  virtual bool reloadExternalCal(nVQKORAS100::tStatus& status);
  virtual void getExternalCalPasswordHash(uint32_t& hash, nVQKORAS100::tStatus& status);
  virtual void setExternalCalPasswordHash(uint32_t hash, nVQKORAS100::tStatus& status);
  virtual void getCalDueDate(uint64_t& date, nVQKORAS100::tStatus& status);
  virtual void setCalDueDate(uint64_t date, nVQKORAS100::tStatus& status);
  virtual void getExternalCalVerificationTime(uint64_t& time, nVQKORAS100::tStatus& status);
  virtual void setExternalCalVerificationTime(uint64_t time, nVQKORAS100::tStatus& status);
  virtual bool isSelfCalCorrupt();
  virtual uint32_t getSelfCalSize(nVQKORAS100::tStatus& status);
  virtual uint32_t readSelfCal(tUserBuffer& destination, nVQKORAS100::tStatus& status);
  virtual void writeSelfCal(tUserBuffer& source, uint64_t time, uint32_t value,
                            nVQKORAS100::tStatus& status);
  virtual bool reloadSelfCal(nVQKORAS100::tStatus& status);
  virtual void getSelfCalTime(uint64_t& time, nVQKORAS100::tStatus& status);
  virtual void getSelfCalValue(uint32_t& value, nVQKORAS100::tStatus& status);
  virtual bool isUserDataCorrupt();
  virtual uint32_t getUserDataSize(nVQKORAS100::tStatus& status);
  virtual uint32_t readUserData(tUserBuffer& destination, nVQKORAS100::tStatus& status);
  virtual void writeUserData(tUserBuffer& source, nVQKORAS100::tStatus& status);

  // Never null.
  virtual vqhevra::iSelfCalSection* getSelfCalSection() = 0;
  virtual vqhevra::iExternalCalSection* getExternalCalSection() = 0;
  virtual vqhevra::iDataSection* getDataSection() = 0;

 private:
  // Puts the kind's code into the status when the section is corrupt.
  void guardExternalCal(nVQKORAS100::tStatus& status);
  void guardSelfCal(nVQKORAS100::tStatus& status);
};

}  // namespace vqzorvikkbd
