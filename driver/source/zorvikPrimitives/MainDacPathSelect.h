// The switch of one converter output path, and its form on a field of the
// converter's data-path select register.
#pragma once
#include <stdint.h>

#include "vqkora/status/tStatus.h"
#include "zorvikRegMaps/Dac38j84RegMap.h"

namespace vqzorvikkbd {

class MainDacPathSelect {
 public:
  virtual ~MainDacPathSelect() {}
  virtual void writeEnable(bool enable, nVQKORAS100::tStatus& status) = 0;
};

class MainDacPathSelectReg : public MainDacPathSelect {
 public:
  typedef zorvikRegMaps::tDac38j84RegMap::tConfig34 tConfig34;
  typedef tConfig34& (tConfig34::*tSetter)(zorvikRegMaps::nDac38j84RegMap::tPathOutSelect,
                                            nVQKORAS100::tStatus&);

  MainDacPathSelectReg(tConfig34* config34, tSetter setter, uint32_t enableValue,
                       uint32_t disableValue)
      : mConfig34(config34), mSetter(setter), mEnableValue(enableValue),
        mDisableValue(disableValue) {}
  ~MainDacPathSelectReg() override {}

  // Written even when the field already held the value.
  void writeEnable(bool enable, nVQKORAS100::tStatus& status) override {
    (mConfig34->*mSetter)(static_cast<zorvikRegMaps::nDac38j84RegMap::tPathOutSelect>(
                              enable ? mEnableValue : mDisableValue),
                          status);
    if (status.isFatal()) return;
    mConfig34->flush(status, true);
  }

 private:
  tConfig34* mConfig34;
  tSetter mSetter;
  uint32_t mEnableValue;
  uint32_t mDisableValue;
};

}  // namespace vqzorvikkbd
