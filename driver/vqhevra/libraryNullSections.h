// Stand-ins of the library's calibration kinds for an unusable region:
// every operation but the corruption query reports the code it was built
// with, under the class's own name.
#pragma once
#include "vqhevra/iBasicExternalCalSection.h"
#include "vqhevra/iBasicSelfCalSection.h"
#include "vqhevra/iFactoryCalSection.h"

namespace vqhevra {

// Lets code hold a calibration section object even where there is no usable record. Each of the
// three classes implements one section interface, takes a status code when built and hands it to
// the caller's status from its operations. Nothing but that code is kept, so an instance never
// starts working later; a usable region needs another object.
class NullFactoryCalSection : public iFactoryCalSection {
 public:
  explicit NullFactoryCalSection(int64_t code) : code_(code) {}
  // With no status argument there is no way to report the code. False here does not show that the
  // region is usable.
  bool isCorrupt() override { return false; }
  bool reload(nVQKORAS100::tStatus& status) override;
  uint32_t read(tUserBuffer& destination, nVQKORAS100::tStatus& status) override;
  void write(tUserBuffer& source, nVQKORAS100::tStatus& status) override;
  void flush(nVQKORAS100::tStatus& status) override;
  uint32_t getSize(nVQKORAS100::tStatus& status) override;

 private:
  // Set by the constructor and not changed afterwards, so each report carries the same code.
  int64_t code_;
};

class NullExternalCalSection : public iBasicExternalCalSection {
 public:
  explicit NullExternalCalSection(int64_t code) : code_(code) {}
  bool isCorrupt() override { return false; }
  bool reload(nVQKORAS100::tStatus& status) override;
  uint32_t read(tUserBuffer& destination, nVQKORAS100::tStatus& status) override;
  void write(tUserBuffer& source, uint32_t passwordHash, nVQKORAS100::tStatus& status) override;
  void flush(nVQKORAS100::tStatus& status) override;
  uint32_t getSize(nVQKORAS100::tStatus& status) override;
  // The getters touch only the status; a value passed by reference keeps what the caller put
  // there.
  void getPasswordHash(uint32_t& hash, nVQKORAS100::tStatus& status) override;
  void setPasswordHash(uint32_t hash, nVQKORAS100::tStatus& status) override;
  void getCalDueDate(uint32_t& date, nVQKORAS100::tStatus& status) override;
  void setCalDueDate(uint32_t date, nVQKORAS100::tStatus& status) override;
  void getVerificationTime(uint64_t& first, uint64_t& second,
                           nVQKORAS100::tStatus& status) override;
  void setVerificationTime(uint64_t first, uint64_t second, nVQKORAS100::tStatus& status) override;

 private:
  int64_t code_;
};

class NullSelfCalSection : public iBasicSelfCalSection {
 public:
  explicit NullSelfCalSection(int64_t code) : code_(code) {}
  // False here too; another operation has to be called to learn the code.
  bool isCorrupt() override { return false; }
  bool reload(nVQKORAS100::tStatus& status) override;
  uint32_t read(tUserBuffer& destination, nVQKORAS100::tStatus& status) override;
  void write(tUserBuffer& source, uint64_t first, uint64_t second, uint32_t value,
             nVQKORAS100::tStatus& status) override;
  void flush(nVQKORAS100::tStatus& status) override;
  uint32_t getSize(nVQKORAS100::tStatus& status) override;
  void getTime(uint64_t& first, uint64_t& second, nVQKORAS100::tStatus& status) override;
  void getValue(uint32_t& value, nVQKORAS100::tStatus& status) override;

 private:
  int64_t code_;
};

}  // namespace vqhevra
