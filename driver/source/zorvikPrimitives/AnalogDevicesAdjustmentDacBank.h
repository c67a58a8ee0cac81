// The four outputs of one adjustment-DAC chip type, on its map's DAC value
// registers 2 to 5 (DAC A to D).
#pragma once
#include "source/zorvikPrimitives/AdjustmentDacReg.h"

namespace vqzorvikkbd {

// Lets callers take the outputs without knowing the chip's map type, which only the template below
// needs.
class AdjustmentDacBankInterface {
 public:
  virtual ~AdjustmentDacBankInterface();
  virtual AdjustmentDac* getDacA() = 0;
  virtual AdjustmentDac* getDacB() = 0;
  virtual AdjustmentDac* getDacC() = 0;
  virtual AdjustmentDac* getDacD() = 0;
};

// Works for any map with registers dacA to dacD of its type tDACValueCtrl. The outputs point into
// that map, so it must outlive the bank.
template <class tMap>
class AnalogDevicesAdjustmentDacBank : public AdjustmentDacBankInterface {
 public:
  explicit AnalogDevicesAdjustmentDacBank(tMap& map)
      : mDacA(&map.dacA), mDacB(&map.dacB), mDacC(&map.dacC), mDacD(&map.dacD) {}
  ~AnalogDevicesAdjustmentDacBank() override {}

  // The outputs are members of the bank: the pointers last as long as it does, and callers must
  // not delete them.
  AdjustmentDac* getDacA() override { return &mDacA; }
  AdjustmentDac* getDacB() override { return &mDacB; }
  AdjustmentDac* getDacC() override { return &mDacC; }
  AdjustmentDac* getDacD() override { return &mDacD; }

 private:
  AdjustmentDacReg<typename tMap::tDACValueCtrl> mDacA;
  AdjustmentDacReg<typename tMap::tDACValueCtrl> mDacB;
  AdjustmentDacReg<typename tMap::tDACValueCtrl> mDacC;
  AdjustmentDacReg<typename tMap::tDACValueCtrl> mDacD;
};

}  // namespace vqzorvikkbd
