// The board's 24-bit calibration ADC behind three registers of the FPGA's
// main map: input select, conversion start and result, initialisation.
// One per FPGA object, which builds and initialises it.
#pragma once
#include <stdint.h>

#include "source/iPrimitiveSet.h"
#include "source/zorvikPrimitives/CommittedSettingsWrapper.h"
#include "source/zorvikPrimitives/settingsTypes.h"
#include "vqkora/status/tStatus.h"
#include "zorvikRegMaps/ZorvikRegMap.h"

namespace vqzorvikkbd {

class CalAdcPrimitive : public iCalAdcPrimitive {
 public:
  static constexpr uint32_t kInputMask = 0xF;
  static constexpr uint32_t kReady = 1u << 31;
  static constexpr uint32_t kResultMask = 0xFFFFFF;
  static constexpr uint32_t kInitialise = 1u << 4;
  static constexpr uint64_t kPollTimeoutMs = 160;
  static constexpr uint64_t kPollIntervalMs = 20;

  explicit CalAdcPrimitive(zorvikRegMaps::tZorvikRegMap& map);
  ~CalAdcPrimitive() override;

  void deploy(const vqzorvikkbdtypes::CalibrationAdcSettings& settings,
              nVQKORAS100::tStatus& status) override;
  void commit(bool force, nVQKORAS100::tStatus& status);
  void initialize(nVQKORAS100::tStatus& status);
  // Starts one conversion and returns its 24 bits; 0 on failure.
  uint32_t readConversion(nVQKORAS100::tStatus& status) override;
  // Waits for a result without starting a conversion.
  uint32_t readPendingConversion(nVQKORAS100::tStatus& status);

  const vqzorvikkbdtypes::CalibrationAdcSettings& getStaged() const { return mStaged; }
  const CommittedSettingsWrapper<vqzorvikkbdtypes::CalibrationAdcSettings>& getCommitted() const {
    return mCommitted;
  }

 private:
  uint32_t waitForConversion(nVQKORAS100::tStatus& status);

  zorvikRegMaps::tZorvikRegMap::tCalibrationEnable* mEnable;
  zorvikRegMaps::tZorvikRegMap::tCalibrationAdc* mAdc;
  zorvikRegMaps::tZorvikRegMap::tCalibrationAdcConfig* mConfig;
  vqzorvikkbdtypes::CalibrationAdcSettings mStaged;
  CommittedSettingsWrapper<vqzorvikkbdtypes::CalibrationAdcSettings> mCommitted;
};

}  // namespace vqzorvikkbd
