// Stand-in for a self-calibration region that is missing or unusable.
#pragma once
#include "vqhevra/iSelfCalSection.h"

namespace vqzorvikkbd {

// Gives the self-calibration kind a usable section object when there is no region to work on. The
// code passed in stays fixed for the object's life and explains each failed call.
class NullSelfCalSection : public vqhevra::iSelfCalSection {
 public:
  explicit NullSelfCalSection(int64_t code) : code_(code) {}
  // False keeps guardSelfCal from adding its corrupt code, which would hide why the region cannot
  // be used.
  bool isCorrupt() override { return false; }
  bool reload(nVQKORAS100::tStatus& status) override;
  uint32_t read(tUserBuffer& destination, nVQKORAS100::tStatus& status) override;
  void write(tUserBuffer& source, uint64_t time, uint32_t value,
             nVQKORAS100::tStatus& status) override;
  void flush(nVQKORAS100::tStatus& status) override;
  uint32_t getSize(nVQKORAS100::tStatus& status) override;
  void getTime(uint64_t& time, nVQKORAS100::tStatus& status) override;
  void getValue(uint32_t& value, nVQKORAS100::tStatus& status) override;
  int64_t getCode() const { return code_; }

 private:
  int64_t code_;
};

}  // namespace vqzorvikkbd
