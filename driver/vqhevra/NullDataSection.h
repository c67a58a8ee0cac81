// Stand-in for a data region that is missing or unusable: every operation
// but the corruption query reports the code it was built with.
#pragma once
#include "vqhevra/iDataSection.h"

namespace vqhevra {

class NullDataSection : public iDataSection {
 public:
  explicit NullDataSection(int64_t code) : code_(code) {}
  bool isCorrupt() override { return false; }
  bool reload(nVQKORAS100::tStatus& status) override;
  uint32_t read(tUserBuffer& destination, nVQKORAS100::tStatus& status) override;
  void write(tUserBuffer& source, nVQKORAS100::tStatus& status) override;
  void flush(nVQKORAS100::tStatus& status) override;
  uint32_t getSize(nVQKORAS100::tStatus& status) override;
  int64_t getCode() const { return code_; }

 private:
  int64_t code_;
};

}  // namespace vqhevra
