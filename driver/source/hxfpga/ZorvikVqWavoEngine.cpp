/*
 * Drives one channel block through the shadows of its registers. Settings deployed to the engine
 * stay in memory until commit compares them with the last committed copy and writes the registers.
 * The fixed-DAC and NCO parts share the engine's register map and are committed, started and
 * stopped only if the capability word has their bit. Reset reads that word from the hardware, so
 * it comes before the calls that depend on it. Triggers, strobes and readbacks bypass the staging
 * and access their registers at once.
 */
#include "source/hxfpga/ZorvikVqWavoEngine.h"

#include <stddef.h>

#include "source/utilities/engineSessionMaps.h"

#include "source/hxfpga/fieldPlacement.h"
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {

using nVQKORA000::kStatusInvalidArgument;
using nVQKORA000::kStatusTimedOut;
using nVQKORAS100::tStatus;
using vqzorvikkbdtypes::VqWavoEngineSettings;

namespace {

// Bit 0 cleared, set, held for at least a millisecond, cleared.
template <class tRegisterT>
void strobe(tRegisterT& r, tStatus& status) {
  // Clearing first gives a real 0 to 1 change even if the bit was left set. writeField writes even
  // when the shadow already matches, which updateField would skip.
  writeField(r, 0, 1, 0, status);
  writeField(r, 0, 1, 1, status);
  if (status.isFatal()) return;
  sleepAtLeastOneMillisecond();
  writeField(r, 0, 1, 0, status);
}

}  // namespace

// offsetof in ofTiedNode relies on standard layout; a virtual method or a base with its own fields
// could break the step from node to engine.
static_assert(__is_standard_layout(ZorvikEngineSessionLinks));

ZorvikVqWavoEngine* ZorvikVqWavoEngine::ofTiedNode(vqmesk_RBNode* node) {
  // Steps back from the member to the start of its links, then down to the engine derived from
  // them. The node must be an engine's tiedToSessionNode; the reservation node sits at another
  // offset and would give a wrong address.
  auto* links = reinterpret_cast<ZorvikEngineSessionLinks*>(
      reinterpret_cast<uintptr_t>(node) - offsetof(ZorvikEngineSessionLinks, tiedToSessionNode));
  return static_cast<ZorvikVqWavoEngine*>(links);
}

ZorvikVqWavoEngine::~ZorvikVqWavoEngine() {
  // The nodes live inside the engine, so a map still holding one would point into freed memory.
  eraseFromItsMap(&generationReservationNode);
  eraseFromItsMap(&tiedToSessionNode);
}

ZorvikVqWavoEngine::ZorvikVqWavoEngine(vqifw::InstructionRegisterAccessor* accessor, uint8_t ch)
    : ZorvikEngineSessionLinks{{}, {}, ch},
      mMap(accessor, 0, 0, 0xFFFFFFFFu),
      mSettings(),
      mCommitted(),
      mFixedDac(mMap.register05),
      mNco({mMap.register06, mMap.register0C, mMap.register07, mMap.register14, mMap.register1A,
            mMap.register1B, mMap.register1C, mMap.register1D}) {
  defaults();
  // Overrides the choice of defaults() until the first reset: the engine of channel 3 starts with
  // master 0 and gets master 3 on reset.
  mSettings.masterChannel = 0;
}

// Sets only the fields named here; masterFlag, the reg14, reg15 and reg32 fields and reg31Value
// keep what was last deployed. Nothing is written to hardware until a commit.
void ZorvikVqWavoEngine::defaults() {
  mSettings.pathSelect.pathSelect = 0;
  mSettings.pathSelect.pathFlag = 0;
  mSettings.masterChannel = channel;
  mSettings.correction.gain = 16384;
  mSettings.correction.offset = 0;
  mSettings.resampler.ratio = 0x800000000000ull;
  mSettings.resampler.ratioDivisor = 1;
  mSettings.resampler.reg19Value = 0;
  mSettings.resampler.reg30Value = 0;
}

bool ZorvikVqWavoEngine::sameSettings(const Settings& a, const Settings& b) {
  // Compared field by field because the padding between fields may differ in equal settings. Flags
  // compare as raw bytes, so 1 and 2 count as a change although both set the same bit.
  return a.pathSelect.pathSelect == b.pathSelect.pathSelect &&
         a.pathSelect.pathFlag == b.pathSelect.pathFlag && a.masterChannel == b.masterChannel &&
         a.masterFlag == b.masterFlag && a.correction.gain == b.correction.gain &&
         a.correction.offset == b.correction.offset && a.reg14Flag == b.reg14Flag &&
         a.reg14Value == b.reg14Value && a.reg15Flag == b.reg15Flag &&
         a.reg15Value == b.reg15Value && a.resampler.ratio == b.resampler.ratio &&
         a.resampler.ratioDivisor == b.resampler.ratioDivisor &&
         a.resampler.reg19Value == b.resampler.reg19Value &&
         a.resampler.reg30Value == b.resampler.reg30Value &&
         a.resampler.reg31Value == b.resampler.reg31Value && a.reg32Value == b.reg32Value;
}

void ZorvikVqWavoEngine::reset(tStatus& status) {
  if (status.isFatal()) return;
  // Read first, since each has() below tests this shadow. If the read fails, the staged settings
  // are left as they were.
  mMap.register0D.refresh(status);
  if (status.isFatal()) return;
  defaults();
  mFixedDac.reset(status);
  if (has(kCapabilityNco)) mNco.reset(status);
  commit(true, status);
  if (has(kCapabilityFixedDac)) mFixedDac.commit(true, status);
  if (has(kCapabilityNco)) mNco.commit(true, status);
}

void ZorvikVqWavoEngine::commit(bool force, tStatus& status) {
  if (status.isFatal()) return;
  if (force || !mCommitted.isValid() || !sameSettings(mSettings, mCommitted.committed())) {
    // Invalidated before the first write, so that a commit failing halfway is not taken for done
    // and the next one runs this block again, forced or not.
    mCommitted.invalidate();
    zorvikRegMaps::tVQWAVOY13Channel& m = mMap;
    const Settings& s = mSettings;
    updateField(m.register08, 0, 8, s.pathSelect.pathSelect & 0xFF, status);
    updateField(m.register10, 0, 1, s.pathSelect.pathFlag != 0, status);
    // placeField changes only the shadow; the updateField after it writes both fields of the
    // register together. The same pairing holds for register0B, register0E and register0F.
    placeField(m.register0A, 0, 8, s.masterChannel, status);
    updateField(m.register0A, 8, 1, s.masterFlag != 0, status);
    placeField(m.register0B, 0, 16, s.correction.gain, status);
    // The offset sits directly above the gain, in bits 16 to 47.
    updateField(m.register0B, 16, 32, s.correction.offset, status);
    placeField(m.register0E, 0, 16, s.reg14Value, status);
    updateField(m.register0E, 16, 1, s.reg14Flag != 0, status);
    placeField(m.register0F, 0, 16, s.reg15Value, status);
    updateField(m.register0F, 16, 1, s.reg15Flag != 0, status);
    updateField(m.register20, 0, 8, s.reg32Value, status);
    if (has(kCapabilityResampler)) {
      updateField(m.register11, 0, 48, s.resampler.ratio, status);
      updateField(m.register12, 0, 32, s.resampler.ratioDivisor, status);
      updateField(m.register13, 0, 18, s.resampler.reg19Value, status);
      updateField(m.register1F, 0, 16, s.resampler.reg31Value, status);
      updateField(m.register1E, 0, 18, s.resampler.reg30Value, status);
      // Guards the division below. The other resampler registers may have been written by now, but
      // the settings stay uncommitted.
      if (status.isNotFatal() && s.resampler.ratioDivisor == 0) {
        VQ_SET_CODE(status, kStatusInvalidArgument);
      }
      if (status.isNotFatal()) {
        // The hardware gets the quotient as well as both operands: the default ratio
        // 0x800000000000 with divisor 2 gives 0x400000000000.
        updateField(m.register19, 0, 48, s.resampler.ratio / s.resampler.ratioDivisor, status);
      }
    }
    if (status.isFatal()) return;
    mCommitted.commit(mSettings);
  }
  // Outside the comparison above, so a change to one of the parts alone still gets committed.
  if (has(kCapabilityFixedDac)) mFixedDac.commit(force, status);
  if (has(kCapabilityNco)) mNco.commit(force, status);
}

void ZorvikVqWavoEngine::deployFpgaPathSelectSettings(
    const vqzorvikkbdtypes::FpgaPathSelectSettings* s) {
  if (s != nullptr) mSettings.pathSelect = *s;
}

void ZorvikVqWavoEngine::deployDigitalCorrectionSettings(
    const vqzorvikkbdtypes::DigitalCorrectionSettings* s) {
  if (s != nullptr) mSettings.correction = *s;
}

void ZorvikVqWavoEngine::deployResamplerSettings(const vqzorvikkbdtypes::ResamplerSettings* s) {
  if (s != nullptr) mSettings.resampler = *s;
}

void ZorvikVqWavoEngine::deployChannelSettings(const Settings* s) {
  // Copies the 57 meaningful bytes, not sizeof, so the source need not supply the padding at the
  // end.
  if (s != nullptr) __builtin_memcpy(&mSettings, s, Settings::kSize);
}

void ZorvikVqWavoEngine::deployFixedDacEngineSettings(vqzorvikkbdtypes::FixedDacEngineSettings c) {
  if (has(kCapabilityFixedDac)) mFixedDac.deploySettings(c);
}

void ZorvikVqWavoEngine::deployNcoSettings(const vqzorvikkbdtypes::NcoSettings* s) {
  if (has(kCapabilityNco)) mNco.deploySettings(s);
}

void ZorvikVqWavoEngine::deployNcoBuffer(const uint32_t* words, uint64_t count, tStatus& status) {
  if (status.isFatal()) return;
  if (has(kCapabilityNco)) mNco.deployBuffer(words, count, status);
}

void ZorvikVqWavoEngine::startNco(tStatus& status) {
  // Without the capability, or with a fatal status, the call does nothing and reports no new
  // error. The three methods below act alike.
  if (has(kCapabilityNco, status)) mNco.start(status);
}
void ZorvikVqWavoEngine::stopNco(tStatus& status) {
  if (has(kCapabilityNco, status)) mNco.stop(status);
}
void ZorvikVqWavoEngine::enableFixedDac(tStatus& status) {
  if (has(kCapabilityFixedDac, status)) mFixedDac.enable(status);
}
void ZorvikVqWavoEngine::disableFixedDac(tStatus& status) {
  if (has(kCapabilityFixedDac, status)) mFixedDac.disable(status);
}

void ZorvikVqWavoEngine::sendSoftwareTrigger(uint32_t trigger, tStatus& status) {
  // Triggers 0 to 4 map to the bits of the same number; a higher one is ignored without an error.
  if (status.isFatal() || trigger > 4) return;
  writeField(mMap.register09, trigger, 1, 1, status);   // the map clears bits 0-4 after the write
}

uint8_t ZorvikVqWavoEngine::getHardwareState(tStatus& status) {
  if (status.isFatal()) return 0;
  mMap.register23.refresh(status);
  // Only the low 8 bits are returned; check the status before using them.
  return static_cast<uint8_t>(mMap.register23.shadow);
}

void ZorvikVqWavoEngine::getGenerationEngineDelay(vqzorvikkbdtypes::GenerationEngineDelay* out,
                                                  tStatus& status) {
  if (status.isFatal()) return;
  mMap.register22.refresh(status);
  mMap.register21.refresh(status);
  // Both registers are read even when out is null, and out is left untouched on failure.
  if (status.isFatal() || out == nullptr) return;
  out->high = static_cast<uint32_t>(mMap.register22.shadow >> 32);
  out->low = static_cast<uint32_t>(mMap.register22.shadow);
  out->delay.raw = mMap.register21.shadow;
  // Unsigned, 64 bits with 32 of them integer, so a raw value of 0x180000000 means 1.5.
  out->delay.format = {0, 64, 32};
}

void ZorvikVqWavoEngine::runCalculation(tStatus& status) {
  if (status.isFatal()) return;
  updateField(mMap.register17, 0, 64, kCalculationConstant, status);
  strobe(mMap.register15, status);
  if (status.isFatal()) return;
  // One millisecond from the end of the strobe, which itself takes at least that long.
  const uint64_t deadline = monotonicNs() + 1000000ull;
  for (;;) {
    // The time is sampled before the done bit, so a thread held up past the deadline still reads
    // the bit once more before it reports a timeout.
    const bool late = monotonicNs() >= deadline;
    const bool done = mMap.calculationDoneReg.readCalculationDone(status);
    if (status.isFatal() || done) return;
    if (late) break;
  }
  VQ_SET_CODE(status, kStatusTimedOut);
}

void ZorvikVqWavoEngine::pulseStopBit(tStatus& status) {
  if (status.isFatal()) return;
  strobe(mMap.register18, status);
  if (status.isFatal()) return;
  // Keeps the bit low for at least a millisecond before the caller goes on.
  sleepAtLeastOneMillisecond();
}

}  // namespace vqzorvikkbd
