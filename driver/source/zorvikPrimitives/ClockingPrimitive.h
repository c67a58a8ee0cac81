// The board's clock tree: the LMK04828 jitter cleaner, the reference-adjust
// DAC, the reference code in the CPLD and the FPGA, the CPLD's clock enable
// and lock-lost flag, and the JESD204 link that must be rebuilt whenever the
// clocks change.
#pragma once
#include <stdint.h>

#include "source/iPrimitiveSet.h"
#include "source/utilities/SettlingTimer.h"
#include "source/zorvikPrimitives/AdjustmentDac.h"
#include "source/zorvikPrimitives/CommittedSettingsWrapper.h"
#include "source/zorvikPrimitives/analogSettingsTypes.h"
#include "vqkora/status/tStatus.h"
#include "zorvikRegMaps/Lmk04828RegMap.h"
#include "zorvikRegMaps/ZorvikAfeCpldRegMap.h"
#include "zorvikRegMaps/ZorvikRegMap.h"

namespace vqzorvikkbd {

class MainDacPrimitive;
class ZorvikFpga;

class ClockingPrimitive : public iClockingPrimitive {
 public:
  typedef zorvikRegMaps::tZorvikAfeCpldRegMap::tCpldClockingCtrl tCpldClockingCtrl;
  typedef zorvikRegMaps::tZorvikRegMap::tFpgaClockingCtrl tFpgaClockingCtrl;
  typedef vqzorvikkbdtypes::ClockingSettings tSettings;

  // The lock-lost, clear and enable bits belong to the CPLD register. kFpgaClockReadyBit is also
  // bit 4, but of the FPGA register; kReferenceCodeMask covers the low four bits of both.
  enum : uint32_t {
    kReferenceCodeMask = 0xF,
    kLockLostBit = 1u << 4,
    kLockLostClearBit = 1u << 8,
    kClockEnableBit = 1u << 12,
    kFpgaClockReadyBit = 1u << 4,
    kWaitMs = 1000,
    kAdjustSettleMs = 1000,
    kDefaultAdjustCode = 0x8000,
  };

  ClockingPrimitive(uint32_t clockingOption, zorvikRegMaps::tLmk04828RegMap& lmk,
                    AdjustmentDac& adjustDac, tCpldClockingCtrl& cpldClockingCtrl,
                    tFpgaClockingCtrl* fpgaClockingCtrl);
  ~ClockingPrimitive() override {}

  // Needs the FPGA clocking register: with a null one the reference step sets an error, and the
  // load and first commit do not run.
  void initialize(nVQKORAS100::tStatus& status);
  void deploy(const tSettings& settings, nVQKORAS100::tStatus& status) override;
  // Returns the committed settings, not the staged ones, and sets a code while the last commit
  // that wrote hardware has not succeeded.
  tSettings readSettings(nVQKORAS100::tStatus& status) const override;
  bool compareSettings(const tSettings& settings) const override;
  // Only adds the settling time to the timer; waiting for it is left to the caller.
  void commit(bool force, SettlingTimer& timer, nVQKORAS100::tStatus& status);
  void checkIdentity(nVQKORAS100::tStatus& status);
  void setMainDacPrimitive(MainDacPrimitive* mainDac) { mMainDac = mainDac; }
  // Null after a reload that left no FPGA object.
  void setFpga(ZorvikFpga* fpga) { mFpga = fpga; }
  // Reports a missing main DAC or FPGA object as an error, whereas commit does not call it without
  // a main DAC.
  void bringUpJesdLink(nVQKORAS100::tStatus& status);
  void clearClockEnable(nVQKORAS100::tStatus& status);
  void setClockEnable(nVQKORAS100::tStatus& status);
  // True only when the flag stayed clear and the status is not fatal.
  bool checkClockStable(nVQKORAS100::tStatus& status);
  void setFpgaClockingCtrl(tFpgaClockingCtrl* fpgaClockingCtrl, nVQKORAS100::tStatus& status);

  // The clock chip's own steps.
  void resetClockChip(nVQKORAS100::tStatus& status);
  void loadClockChip(nVQKORAS100::tStatus& status);
  void programReferenceMode(uint32_t referenceMode, nVQKORAS100::tStatus& status);
  void syncOutputDividers(nVQKORAS100::tStatus& status);
  void sendSysrefPulse(nVQKORAS100::tStatus& status);
  void checkPll1Lock(nVQKORAS100::tStatus& status);

  uint32_t getReferenceCode() const { return mReferenceCode; }

 private:
  void setReferenceMode(uint32_t referenceMode, nVQKORAS100::tStatus& status);
  void waitForFpgaClock(nVQKORAS100::tStatus& status);
  void writeClockEnable(bool on, nVQKORAS100::tStatus& status);
  // Null, with the status set, when the map has no register at that address.
  pix::tRegister<zorvikRegMaps::tLmk04828RegMap>* lmkRegister(uint32_t address,
                                                              nVQKORAS100::tStatus& status);
  // Sets the bits; writes always, or only when the shadow changed.
  void writeLmk(uint32_t address, uint32_t mask, uint32_t value, bool always,
                nVQKORAS100::tStatus& status);
  uint32_t readLmk(uint32_t address, nVQKORAS100::tStatus& status);

  // Tested for zero or nonzero by the load, and handed unchanged to modeColumn.
  uint32_t mClockingOption;
  // The destructor frees none of the objects referred to here or below, so they have to outlive
  // this one or be replaced through the setters.
  zorvikRegMaps::tLmk04828RegMap& mLmk;
  AdjustmentDac& mAdjustDac;
  tCpldClockingCtrl& mCpldClockingCtrl;
  tFpgaClockingCtrl* mFpgaClockingCtrl;
  // The last code that reached both the CPLD and the FPGA; 0 until then.
  uint32_t mReferenceCode;
  MainDacPrimitive* mMainDac;
  ZorvikFpga* mFpga;
  // What the next commit applies. It differs from mCommitted between a deploy and a successful
  // commit.
  tSettings mStaged;
  CommittedSettingsWrapper<tSettings> mCommitted;
};

}  // namespace vqzorvikkbd
