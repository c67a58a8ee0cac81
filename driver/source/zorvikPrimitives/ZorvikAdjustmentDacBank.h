// The board's adjustment-DAC bank, whatever the chip: DAC A trims the main
// DAC, B the clocking circuit, C and D the two front-end channels.
#pragma once
#include <stdint.h>

#include "source/registers/zorvikRegisterHolders.h"
#include "source/zorvikPrimitives/AnalogDevicesAdjustmentDacBank.h"
#include "vqkora/status/tStatus.h"

namespace vqzorvikkbd {

class ZorvikAdjustmentDacBank : public AdjustmentDacBankInterface {
 public:
  // The AD5686 bank for a non-zero variant, else the AD5664 bank, on the
  // holder's map of that chip; a holder without that map (a variant the
  // holder does not know) builds no chip bank: -52002.
  ZorvikAdjustmentDacBank(uint32_t variant, ZorvikAdjustmentDacRegisters& registers,
                          nVQKORAS100::tStatus& status);
  ~ZorvikAdjustmentDacBank() override;

  AdjustmentDac* getDacA() override;
  AdjustmentDac* getDacB() override;
  AdjustmentDac* getDacC() override;
  AdjustmentDac* getDacD() override;

 private:
  AdjustmentDacBankInterface* mChipBank;
};

}  // namespace vqzorvikkbd
