// One fine time-to-digital converter block: enable and clear strobes, and
// one measurement (two fixed-point times and a plain word) waited for and
// fetched.
#pragma once
#include <stdint.h>

#include "source/hxfpga/engineSettingsTypes.h"
#include "vqifw/ContextInterface.h"
#include "vqifw/InstructionTarget.h"

namespace vqftdc {

// Declares the driver of one converter block, which reaches the hardware through the context and
// target it is given. Both must outlive the object, which keeps plain pointers to them. Check the
// status after construction, since a wrong device is reported there and the object exists all the
// same; later calls do not repeat the check.
typedef vqzorvikkbdtypes::tFixedPointFormat tFixedPointFormat;
typedef vqzorvikkbdtypes::tFixedPointValue tFixedPointValue;

class CommandControl {
 public:
  static constexpr uint16_t kUid = 108;
  static constexpr int32_t kTimeoutMs = 1000;
  enum : uint32_t { kClear = 0, kEnable = 1, kDone = 2, kFirst = 3, kSecond = 4, kThird = 5 };

  // Reads the done register through its owner; with no owner it accesses nothing and returns
  // false.
  class tMeasurementDone {
   public:
    bool readMeasurementDone(nVQKORAS100::tStatus& status);
    CommandControl* owner = nullptr;
  };

  CommandControl(vqifw::ContextInterface* context, vqifw::InstructionTarget* target,
                 nVQKORAS100::tStatus& status);
  virtual ~CommandControl() {}
  // The done poll of a copy would still point at the original object.
  CommandControl(const CommandControl&) = delete;
  CommandControl& operator=(const CommandControl&) = delete;

  virtual void enable(nVQKORAS100::tStatus& status) { strobe(kEnable, status); }
  // Pulses the same register as disable().
  virtual void reset(nVQKORAS100::tStatus& status) { strobe(kClear, status); }
  // A negative time-out is refused without any access.
  virtual void fetchMeasurement(int32_t timeoutMs, tFixedPointValue* first,
                                tFixedPointValue* second, uint64_t* third,
                                nVQKORAS100::tStatus& status);
  virtual void disable(nVQKORAS100::tStatus& status) { strobe(kClear, status); }

  void writeRegister(uint32_t reg, uint64_t value, bool ack, nVQKORAS100::tStatus& status);
  uint64_t readRegister(uint32_t reg, nVQKORAS100::tStatus& status);
  uint16_t getUid() const { return kUid; }

 private:
  // Run from the constructor; reports an error when the device's identifier is not kUid.
  void validate(nVQKORAS100::tStatus& status);
  void strobe(uint32_t reg, nVQKORAS100::tStatus& status);

  vqifw::ContextInterface* mContext;   // not owned
  vqifw::InstructionTarget* mTarget;   // not owned
  tFixedPointFormat mTimeFormat;
  tMeasurementDone mMeasurementDone;
};

}  // namespace vqftdc
