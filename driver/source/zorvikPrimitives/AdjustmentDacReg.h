// An adjustment-DAC output on one DAC value register (2 to 5) of the chip's
// map: bits 0-15 the code, bit 16 the update bit, which the map clears in
// the shadow after each successful write.
#pragma once
#include <stdint.h>

#include "source/zorvikPrimitives/AdjustmentDac.h"
#include "source/zorvikPrimitives/registerActions.h"

namespace vqzorvikkbd {

template <class tValueReg>
class AdjustmentDacReg : public AdjustmentDac {
 public:
  static constexpr uint32_t kCodeMask = 0xFFFF;
  static constexpr uint32_t kUpdate = 1u << 16;

  explicit AdjustmentDacReg(tValueReg* reg) : mReg(reg) {}
  ~AdjustmentDacReg() override {}

  bool writeDac(uint16_t code, nVQKORAS100::tStatus& status) override {
    if (status.isNotFatal()) setBits(*mReg, kCodeMask | kUpdate, code | kUpdate);
    const bool result = mReg->dirty != 0;
    if (status.isFatal()) return result;
    if (mReg->dirty) {
      mReg->flush(status, false);
    } else {
      mReg->dirty = 0;
    }
    return result;
  }

  tValueReg* getRegister() const { return mReg; }

 private:
  tValueReg* mReg;
};

}  // namespace vqzorvikkbd
