// The fixed-DAC part of a channel: a constant 16-bit code on channel
// register 5 (bits 0-15), driven while bit 16 is set.
#pragma once
#include <stdint.h>

#include "source/zorvikPrimitives/CommittedSettingsWrapper.h"
#include "source/hxfpga/engineSettingsTypes.h"
#include "zorvikRegMaps/VQWAVOY13Channel.h"

namespace vqzorvikkbd {

class FixedDacEngine {
 public:
  typedef zorvikRegMaps::tVQWAVOY13Channel::tRegister05 tRegister;

  explicit FixedDacEngine(tRegister& r) : mRegister(r), mCode(0), mCommitted(0) {}

  void reset(nVQKORAS100::tStatus& status);
  void deploySettings(vqzorvikkbdtypes::FixedDacEngineSettings code) { mCode = code; }
  void commit(bool force, nVQKORAS100::tStatus& status);
  void enable(nVQKORAS100::tStatus& status) { setEnable(true, status); }
  void disable(nVQKORAS100::tStatus& status) { setEnable(false, status); }

 private:
  void setEnable(bool on, nVQKORAS100::tStatus& status);

  tRegister& mRegister;
  vqzorvikkbdtypes::FixedDacEngineSettings mCode;
  CommittedSettingsWrapper<vqzorvikkbdtypes::FixedDacEngineSettings> mCommitted;
};

}  // namespace vqzorvikkbd
