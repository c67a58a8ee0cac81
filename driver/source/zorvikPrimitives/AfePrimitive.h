// The analog front end of the two output channels: each channel's control
// register in the CPLD, its capability register and its offset DAC. A
// commit that changes a 4-bit field mutes the channel's converter path and
// parks the offset DAC at mid-scale around the register write.
#pragma once
#include <stdint.h>

#include "source/iPrimitiveSet.h"
#include "source/utilities/SettlingTimer.h"
#include "source/zorvikPrimitives/AdjustmentDac.h"
#include "source/zorvikPrimitives/CommittedSettingsWrapper.h"
#include "source/zorvikPrimitives/MainDacPathSelect.h"
#include "source/zorvikPrimitives/analogSettingsTypes.h"
#include "vqkora/status/tStatus.h"
#include "zorvikRegMaps/ZorvikAfeCpldRegMap.h"

namespace vqzorvikkbd {

// One channel's settings cycle without its register types: deploy stages, commit writes, and
// readSettings answers from the committed copy. The two methods with a leading underscore refresh
// their register and decode it instead.
class AfeChannel {
 public:
  typedef vqzorvikkbdtypes::AfeChanSettings tSettings;
  virtual ~AfeChannel() {}
  virtual void initialize(nVQKORAS100::tStatus& status) = 0;
  virtual void deploy(const tSettings& settings, nVQKORAS100::tStatus& status) = 0;
  virtual tSettings readSettings(nVQKORAS100::tStatus& status) = 0;
  virtual uint64_t readCapability() = 0;
  virtual void commit(bool force, SettlingTimer& timer, nVQKORAS100::tStatus& status) = 0;
  virtual uint64_t _readCapabilityFromHW(nVQKORAS100::tStatus& status) = 0;
  virtual tSettings _readSettingsFromHW(nVQKORAS100::tStatus& status) = 0;
};

// Implements the channel on one control and one capability register type. It holds references
// only, so the registers, the DAC and the path select must outlive it.
template <class tCtrl, class tCapability>
class AfeChanInstance : public AfeChannel {
 public:
  enum : uint32_t {
    // Half of the 16-bit code range: 0x8000 is 32768 of 65536.
    kMuteCode = 0x8000,
    kMuteSleepUs = 1000,
    kUnmuteSleepUs = 9000,
    // Settle times are in milliseconds and go to the caller's timer, while the two sleeps above
    // are in microseconds and block inside commit.
    kLongSettleMs = 60,
    kShortSettleMs = 1,
    kOffsetDacSettleMs = 10,
  };

  AfeChanInstance(uint32_t channel, tCtrl& control, tCapability& capability,
                  AdjustmentDac& offsetDac, MainDacPathSelect& pathSelect);
  ~AfeChanInstance() override {}

  void initialize(nVQKORAS100::tStatus& status) override;
  void deploy(const tSettings& settings, nVQKORAS100::tStatus& status) override;
  tSettings readSettings(nVQKORAS100::tStatus& status) override;
  uint64_t readCapability() override;
  void commit(bool force, SettlingTimer& timer, nVQKORAS100::tStatus& status) override;
  uint64_t _readCapabilityFromHW(nVQKORAS100::tStatus& status) override;
  tSettings _readSettingsFromHW(nVQKORAS100::tStatus& status) override;

 private:
  uint32_t mChannel;
  tCtrl& mControl;
  tCapability& mCapabilityReg;
  AdjustmentDac& mOffsetDac;
  // What the next commit will write; it may run ahead of the hardware.
  tSettings mStaged;
  // What the last complete commit wrote. It is invalid before the first commit and after a failed
  // one, which forces the full muted sequence.
  CommittedSettingsWrapper<tSettings> mCommitted;
  MainDacPathSelect& mPathSelect;
  // One 4-bit value per byte, filled once by initialize and zero until then.
  uint8_t mCapability[6];
};

// Owns both channels and routes calls by channel number, 0 or 1. Call initialize first: it sets
// the common bit, reads the capabilities and brings both channels to a known muted offset. After
// that, settings go through deploy and then commit, which handles both channels together.
class AfePrimitive : public iAfePrimitive {
 public:
  typedef vqzorvikkbdtypes::AfeChanSettings tSettings;
  typedef zorvikRegMaps::tZorvikAfeCpldRegMap tCpldMap;
  typedef AfeChanInstance<tCpldMap::tAfeChannelCtrl, tCpldMap::tAfeChannelCapability> tChannel;
  enum : uint32_t { kChannelCount = 2, kAfeCommonBit = 1u << 4 };

  // pathSelects: the converter's four, A to D. The offset DACs: the bank's
  // C (channel 0) and D (channel 1).
  AfePrimitive(tCpldMap& cpld, AdjustmentDac& offsetDac0, AdjustmentDac& offsetDac1,
               MainDacPathSelect* const* pathSelects);
  ~AfePrimitive() override {}

  void initialize(nVQKORAS100::tStatus& status);
  void deploy(uint32_t channel, const tSettings& settings, nVQKORAS100::tStatus& status) override;
  // Returns before the outputs have settled; the caller must wait on the timer before relying on
  // them.
  void commit(bool force, SettlingTimer& timer, nVQKORAS100::tStatus& status);
  void resetDevice(SettlingTimer& timer, nVQKORAS100::tStatus& status);
  tSettings readSettings(uint32_t channel, nVQKORAS100::tStatus& status) override;
  uint64_t readCapability(uint32_t channel, nVQKORAS100::tStatus& status);

 private:
  // Sets the status for any number other than 0 and 1, and then returns channel 0 as a stand-by.
  tChannel& select(uint32_t channel, nVQKORAS100::tStatus& status);

  tCpldMap* mCpld;
  tChannel mChannel0;
  tChannel mChannel1;
};

}  // namespace vqzorvikkbd
