// The waveform engine of one channel: the command interface on the
// channel's waveform-generation block, rebuilt by initialize.
#pragma once
#include <stdint.h>

#include "vqwgen_regMap/CommandControl.h"

namespace vqzorvikkbd {

class InstructionFramework;

class WfmEngine {
 public:
  WfmEngine(vqifw::InstructionTarget* target, InstructionFramework* framework, uint8_t channel)
      : mChannel(channel), mTarget(target), mFramework(framework), mCommandControl(nullptr) {}
  virtual ~WfmEngine() { delete mCommandControl; }
  WfmEngine(const WfmEngine&) = delete;
  WfmEngine& operator=(const WfmEngine&) = delete;

  void initialize(nVQKORAS100::tStatus& status);
  vqwgen::CommandControl* getCommandControl(nVQKORAS100::tStatus& status) {
    return status.isFatal() ? nullptr : mCommandControl;
  }
  uint8_t getChannel() const { return mChannel; }

 private:
  uint8_t mChannel;
  vqifw::InstructionTarget* mTarget;   // not owned
  InstructionFramework* mFramework;    // not owned
  vqwgen::CommandControl* mCommandControl;
};

}  // namespace vqzorvikkbd
