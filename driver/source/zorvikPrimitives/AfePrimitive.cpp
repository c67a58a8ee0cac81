/*
 * Stages settings for two analog channels and moves them to the hardware on commit. A deploy only
 * fills a channel's staged copy; the commit compares it with the committed copy, mutes the channel
 * if needed, writes the control register and the offset DAC, and records the result. The committed
 * copy is invalid while a commit is under way, so one that fails is not mistaken for finished.
 * Settle times are added to a timer the caller passes in, and initialize, which has its own, waits
 * on it before returning.
 */
#include "source/zorvikPrimitives/AfePrimitive.h"

#include "source/zorvikPrimitives/registerActions.h"
#include "vqkora/kix/nVQKIX_time.h"
#include "vqkora/status/statusCodes.h"
#include "vqsdbg/vqsdbg.h"

namespace vqzorvikkbd {

using nVQKORAS100::tStatus;
typedef vqzorvikkbdtypes::AfeChanSettings tSettings;

namespace {
// Where each register field comes from.
struct tFieldBits {
  uint32_t lsb;
  uint32_t mask;   // in the register
};
constexpr tFieldBits kBits0to3 = {0, 0xFu};
constexpr tFieldBits kBits4to7 = {4, 0xF0u};
constexpr tFieldBits kBits8to11 = {8, 0xF00u};
constexpr tFieldBits kBits12to15 = {12, 0xF000u};
constexpr tFieldBits kBits16to19 = {16, 0xF0000u};
constexpr tFieldBits kBit28 = {28, 1u << 28};
constexpr tFieldBits kBit29 = {29, 1u << 29};

// Shifts before masking, so excess high bits of a value are dropped and cannot reach a
// neighbouring field: 0x1A placed in bits 4 to 7 gives 0xA0.
uint32_t place(const tFieldBits& f, uint32_t value) { return (value << f.lsb) & f.mask; }
uint32_t take(const tFieldBits& f, uint32_t reg) { return (reg & f.mask) >> f.lsb; }

// The offset DAC code is 0 here, not mid-scale; initialize and resetDevice put kMuteCode in its
// place before they commit.
tSettings defaults() {
  tSettings s = {};
  s.bit29 = 1;
  return s;
}

// These are the fields whose change makes a commit mute the channel. Bits 28 and 29 and the offset
// DAC code are left out and change without muting.
bool fourBitFieldsDiffer(const tSettings& a, const tSettings& b) {
  return a.bits16to19 != b.bits16to19 || a.bits12to15 != b.bits12to15 ||
         a.bits8to11 != b.bits8to11 || a.bits4to7 != b.bits4to7 || a.bits0to3 != b.bits0to3;
}

bool sameFields(const tSettings& a, const tSettings& b) {
  return !fourBitFieldsDiffer(a, b) && a.bit29 == b.bit29 && a.bit28 == b.bit28 &&
         a.offsetDacCode == b.offsetDacCode;
}
}  // namespace

template <class tCtrl, class tCapability>
AfeChanInstance<tCtrl, tCapability>::AfeChanInstance(uint32_t channel, tCtrl& control,
                                                     tCapability& capability,
                                                     AdjustmentDac& offsetDac,
                                                     MainDacPathSelect& pathSelect)
    : mChannel(channel),
      mControl(control),
      mCapabilityReg(capability),
      mOffsetDac(offsetDac),
      mStaged(defaults()),
      mCommitted(),
      mPathSelect(pathSelect),
      mCapability() {
  // Marking the copy invalid after filling it keeps the first commit from returning early and
  // makes it mute the channel and ask for every settle time.
  mCommitted.commit(defaults());
  mCommitted.invalidate();
}

template <class tCtrl, class tCapability>
void AfeChanInstance<tCtrl, tCapability>::initialize(tStatus& status) {
  if (status.isFatal()) return;
  const uint64_t capability = _readCapabilityFromHW(status);
  // Caches the six values one per byte, lowest byte first, so that readCapability can later answer
  // without touching the register.
  for (uint32_t i = 0; i < 6; ++i) mCapability[i] = static_cast<uint8_t>(capability >> (8 * i));
  mStaged.offsetDacCode = kMuteCode;
  SettlingTimer timer;
  commit(true, timer, status);
  // The timer's destructor does not wait: the first commit's settle time
  // has to pass here.
  timer.waitUntilSettled();
}

template <class tCtrl, class tCapability>
void AfeChanInstance<tCtrl, tCapability>::deploy(const tSettings& settings, tStatus& status) {
  // Nothing reaches the hardware here; a second deploy before the commit simply replaces the
  // first.
  if (status.isFatal()) return;
  mStaged = settings;
}

template <class tCtrl, class tCapability>
tSettings AfeChanInstance<tCtrl, tCapability>::readSettings(tStatus& status) {
  return mCommitted.read(status);
}

template <class tCtrl, class tCapability>
uint64_t AfeChanInstance<tCtrl, tCapability>::readCapability() {
  uint64_t out = 0;
  for (uint32_t i = 0; i < 6; ++i) out |= static_cast<uint64_t>(mCapability[i]) << (8 * i);
  return out;
}

template <class tCtrl, class tCapability>
uint64_t AfeChanInstance<tCtrl, tCapability>::_readCapabilityFromHW(tStatus& status) {
  if (status.isNotFatal()) mCapabilityReg.refresh(status);
  const uint32_t reg = static_cast<uint32_t>(mCapabilityReg.shadow);
  uint64_t out = 0;
  for (uint32_t i = 0; i < 6; ++i) {
    // The highest of the six nibbles goes to the lowest byte: a register value of 0x123456 gives
    // byte 0 = 1 up to byte 5 = 6, that is 0x060504030201.
    out |= static_cast<uint64_t>((reg >> (20 - 4 * i)) & 0xF) << (8 * i);
  }
  return out;
}

template <class tCtrl, class tCapability>
tSettings AfeChanInstance<tCtrl, tCapability>::_readSettingsFromHW(tStatus& status) {
  if (status.isNotFatal()) mControl.refresh(status);
  const uint32_t reg = static_cast<uint32_t>(mControl.shadow);
  tSettings s = {};
  s.bits16to19 = take(kBits16to19, reg);
  s.bits12to15 = take(kBits12to15, reg);
  s.bits8to11 = take(kBits8to11, reg);
  s.bits4to7 = static_cast<uint8_t>(take(kBits4to7, reg));
  s.bits0to3 = static_cast<uint8_t>(take(kBits0to3, reg));
  s.bit28 = static_cast<uint8_t>(take(kBit28, reg));
  s.bit29 = 1;
  return s;
}

template <class tCtrl, class tCapability>
void AfeChanInstance<tCtrl, tCapability>::commit(bool force, SettlingTimer& timer,
                                                 tStatus& status) {
  if (status.isFatal()) return;
  const tSettings& committed = mCommitted.committed();
  if (!force && mCommitted.isValid() && sameFields(mStaged, committed)) return;
  // Has to be taken before the invalidate below, which would make it true on every commit.
  const bool wasInvalid = !mCommitted.isValid();
  // A forced commit does not mute by itself: with a valid copy and equal 4-bit fields the
  // registers are rewritten while the path stays enabled.
  const bool mute = wasInvalid || fourBitFieldsDiffer(mStaged, committed);
  // From here the hardware may differ from the copy. If a later step fails the copy stays invalid,
  // and the next commit with a clean status does the full muted sequence again.
  mCommitted.invalidate();

  if (mute) {
    // The offset goes to mid-scale and the path is disabled before the control register changes,
    // and the sleep lets both take effect first.
    if (status.isNotFatal()) mOffsetDac.writeDac(kMuteCode, status);
    if (status.isNotFatal()) mPathSelect.writeEnable(false, status);
    nVQKIX250_sleepTimeout(kMuteSleepUs);
  }

  // The fields are gathered in the shadow and go out with the single flush below, so the register
  // does not pass through a half-changed combination.
  setBits(mControl, kBits0to3.mask, place(kBits0to3, mStaged.bits0to3));
  setBits(mControl, kBits4to7.mask, place(kBits4to7, mStaged.bits4to7));
  setBits(mControl, kBits8to11.mask, place(kBits8to11, mStaged.bits8to11));
  setBits(mControl, kBits12to15.mask, place(kBits12to15, mStaged.bits12to15));
  setBits(mControl, kBits16to19.mask, place(kBits16to19, mStaged.bits16to19));
  setBits(mControl, kBit28.mask, place(kBit28, mStaged.bit28));
  setBits(mControl, kBit29.mask, place(kBit29, mStaged.bit29));
  mControl.flush(status, force);

  // Each changed field asks for its own settle time; the timer keeps the
  // latest deadline.
  const struct {
    bool changed;
    uint32_t ms;
  } requests[] = {
      {mStaged.bits12to15 != committed.bits12to15, kLongSettleMs},
      {mStaged.bits8to11 != committed.bits8to11, kShortSettleMs},
      {mStaged.bits4to7 != committed.bits4to7, kShortSettleMs},
      {mStaged.bits0to3 != committed.bits0to3, kShortSettleMs},
      {mStaged.bits16to19 != committed.bits16to19, kLongSettleMs},
      {mStaged.bit28 != committed.bit28, kLongSettleMs},
      {mStaged.bit29 != committed.bit29, kShortSettleMs},
  };
  for (const auto& r : requests) {
    // After an invalid copy the earlier hardware state is unknown, so every field counts as
    // changed. Otherwise a change of bits 0 to 3 alone asks for 1 ms, and one of bit 28 as well
    // raises that to 60 ms.
    if (wasInvalid || r.changed) timer.addSettlingTime(r.ms);
  }

  if (mute) {
    // The new register setting gets 9000 us with the path still disabled, so the switching is kept
    // away from the output.
    nVQKIX250_sleepTimeout(kUnmuteSleepUs);
    if (status.isNotFatal()) mPathSelect.writeEnable(true, status);
  }

  // Written on every commit that gets this far, even with an unchanged code, because muting has
  // left the DAC at kMuteCode. It must stay after the mute steps.
  if (status.isNotFatal()) mOffsetDac.writeDac(mStaged.offsetDacCode, status);
  if (wasInvalid || mStaged.offsetDacCode != committed.offsetDacCode) {
    timer.addSettlingTime(kOffsetDacSettleMs);
  }
  if (status.isNotFatal()) mCommitted.commit(mStaged);
}

// The member bodies live in this .cpp, so the one register pair in use is instantiated here for
// other files to link against.
template class AfeChanInstance<zorvikRegMaps::tZorvikAfeCpldRegMap::tAfeChannelCtrl,
                               zorvikRegMaps::tZorvikAfeCpldRegMap::tAfeChannelCapability>;

// The path selects are crossed: channel 0 takes entry 3 (D) and channel 1 entry 0 (A). The
// channels keep references to the map's registers, the DACs and the selects, so all of these must
// outlive this object.
AfePrimitive::AfePrimitive(tCpldMap& cpld, AdjustmentDac& offsetDac0, AdjustmentDac& offsetDac1,
                           MainDacPathSelect* const* pathSelects)
    : mCpld(&cpld),
      mChannel0(0, cpld.afeChannelCtrl[0], cpld.afeChannelCapability[0], offsetDac0,
                *pathSelects[3]),
      mChannel1(1, cpld.afeChannelCtrl[1], cpld.afeChannelCapability[1], offsetDac1,
                *pathSelects[0]) {}

void AfePrimitive::initialize(tStatus& status) {
  if (status.isFatal()) return;
  // The common bit is set before either channel is initialised, and the forced flush writes it
  // whatever the shadow held.
  setBits(mCpld->afeCommon, kAfeCommonBit, kAfeCommonBit);
  mCpld->afeCommon.flush(status, true);
  mChannel0.initialize(status);
  mChannel1.initialize(status);
}

// An invalid channel sets the status and still yields channel 0, because a reference must be
// returned. Callers have to check the status before they use a value read through it.
AfePrimitive::tChannel& AfePrimitive::select(uint32_t channel, tStatus& status) {
  if (channel == 0) return mChannel0;
  if (channel == 1) return mChannel1;
  vqsdbg_printf("[%s|%s|%d] !!ASSERT!!\n", VQ_COMPONENT, __FILE__, __LINE__);
  vqsdbg_printf("Invalid channel: %d", static_cast<int>(channel));
  VQ_SET_CODE(status, nVQKORA000::kStatusInvalidForDevice);
  return mChannel0;
}

void AfePrimitive::deploy(uint32_t channel, const tSettings& settings, tStatus& status) {
  if (status.isFatal()) return;
  select(channel, status).deploy(settings, status);
}

// Both channels add to the same timer, so the caller waits once for the slower of them instead of
// once per channel.
void AfePrimitive::commit(bool force, SettlingTimer& timer, tStatus& status) {
  mChannel0.commit(force, timer, status);
  mChannel1.commit(force, timer, status);
}

// Replaces whatever was staged with the defaults and a mid-scale offset, then forces both commits.
// Unlike initialize it does not wait; that is left to the owner of the timer.
void AfePrimitive::resetDevice(SettlingTimer& timer, tStatus& status) {
  if (status.isFatal()) return;
  tSettings reset = defaults();
  reset.offsetDacCode = tChannel::kMuteCode;
  mChannel0.deploy(reset, status);
  mChannel1.deploy(reset, status);
  mChannel0.commit(true, timer, status);
  mChannel1.commit(true, timer, status);
}

tSettings AfePrimitive::readSettings(uint32_t channel, tStatus& status) {
  return select(channel, status).readSettings(status);
}

uint64_t AfePrimitive::readCapability(uint32_t channel, tStatus& status) {
  if (status.isFatal()) return 0;
  return select(channel, status).readCapability();
}

}  // namespace vqzorvikkbd
