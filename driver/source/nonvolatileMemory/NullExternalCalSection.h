// Stand-in for an external-calibration region that is missing or unusable.
#pragma once
#include "vqhevra/iExternalCalSection.h"

namespace vqzorvikkbd {

// Satisfies the section interface without any storage behind it, so NonvolatileMemory can always
// be handed a section pointer that is not null. The only state is one status code, set at
// construction and put into the status by the overridden operations that take one.
class NullExternalCalSection : public vqhevra::iExternalCalSection {
 public:
  explicit NullExternalCalSection(int64_t code) : code_(code) {}
  // Answering true would make the guards in NonvolatileMemory report a corrupt record ahead of the
  // actual reason in code_.
  bool isCorrupt() override { return false; }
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
  int64_t getCode() const { return code_; }

 private:
  int64_t code_;
};

}  // namespace vqzorvikkbd
