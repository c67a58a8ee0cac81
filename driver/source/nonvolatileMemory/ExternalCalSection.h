// External calibration in one cached record: a 20-byte header {u32
// password hash, u64 calibration due date, u64 verification time} and then
// the calibration data. The section keeps the hash; checking passwords is
// the request interface's.
#pragma once
#include "vqhevra/Block.h"
#include "vqhevra/iExternalCalSection.h"

namespace vqzorvikkbd {

class ExternalCalSection : public vqhevra::iExternalCalSection {
 public:
  static constexpr uint32_t kHeaderSize = 20;
  static constexpr uint32_t kHashOffset = 0;
  static constexpr uint32_t kDueDateOffset = 4;
  static constexpr uint32_t kVerificationTimeOffset = 12;

  ExternalCalSection(vqhevra::iStorageAccessor* window, uint32_t tag, uint32_t capacity,
                     nVQKORAS100::tStatus& status);
  bool isCorrupt() override;
  bool reload(nVQKORAS100::tStatus& status) override;
  uint32_t read(tUserBuffer& destination, nVQKORAS100::tStatus& status) override;
  void write(tUserBuffer& source, uint32_t passwordHash, nVQKORAS100::tStatus& status) override;
  void flush(nVQKORAS100::tStatus& status) override;
  uint32_t getSize(nVQKORAS100::tStatus& status) override;
  void getPasswordHash(uint32_t& hash, nVQKORAS100::tStatus& status) override;
  void setPasswordHash(uint32_t hash, nVQKORAS100::tStatus& status) override;
  void getCalDueDate(uint64_t& date, nVQKORAS100::tStatus& status) override;
  void setCalDueDate(uint64_t date, nVQKORAS100::tStatus& status) override;
  void getVerificationTime(uint64_t& time, nVQKORAS100::tStatus& status) override;
  void setVerificationTime(uint64_t time, nVQKORAS100::tStatus& status) override;

 private:
  // Changes one header field in the cache and stores the record.
  void setField(uint32_t offset, const void* value, uint64_t size, nVQKORAS100::tStatus& status);

  vqhevra::Block block_;
};

}  // namespace vqzorvikkbd
