// The board's register-map registry: owns the DAC38J84 and LMK04828 maps on
// the CPLD's SPI master and registers every map of the board by name, in a
// fixed order: the FPGA's four, the CPLD's two, the adjustment DAC's one,
// then its own two.
#pragma once
#include <stdint.h>

#include "source/registers/iRegMapProvider.h"
#include "source/registers/namedRegMaps.h"
#include "source/registers/spi/SpiRegisterAccessor.h"
#include "vqPeloTools/pixDispatcher.h"
#include "zorvikRegMaps/Dac38j84RegMap.h"
#include "zorvikRegMaps/Lmk04828RegMap.h"

namespace vqzorvikkbd {

class ZorvikDeviceRegisters : public vqpelotools::tPixDispatcher {
 public:
  static constexpr uint32_t kDac38j84ChipSelect = 0;
  static constexpr uint32_t kLmk04828ChipSelect = 1;
  static constexpr uint32_t kChipAddressShift = 2;

  // With a good status registers every map; the first failure stops the
  // rest and what was registered stays.
  ZorvikDeviceRegisters(iRegMapProvider* fpga, iCpldServices* cpld,
                        iRegMapProvider* adjustmentDacs, nVQKORAS100::tStatus& status);
  // Removes every registration under a status of its own; deletes no map.
  ~ZorvikDeviceRegisters() override;

  // After an FPGA reload: the FPGA names are removed (-240024 for a missing
  // one, unless withdrawn) and the new object's maps registered at the end.
  void setFpga(iRegMapProvider* fpga, nVQKORAS100::tStatus& status);
  // The removing half of setFpga, for a reload that failed: the FPGA names
  // go away by name (no FPGA object is called: the old one may be gone) and
  // none is kept.
  void withdrawFpga(nVQKORAS100::tStatus& status);

  zorvikRegMaps::tDac38j84RegMap* getDac38j84RegMap() { return &mDac38j84; }
  zorvikRegMaps::tLmk04828RegMap* getLmk04828RegMap() { return &mLmk04828; }
  iRegMapProvider* getFpga() const { return mFpga; }

 private:
  iRegMapProvider* mFpga;            // not owned; null once withdrawn
  iCpldServices* mCpld;              // not owned
  iRegMapProvider* mAdjustmentDacs;  // not owned
  SpiRegisterAccessor mLmk04828Accessor;
  SpiRegisterAccessor mDac38j84Accessor;
  zorvikRegMaps::tLmk04828RegMap mLmk04828;
  zorvikRegMaps::tDac38j84RegMap mDac38j84;
};

}  // namespace vqzorvikkbd
