/*
 * Builds the engines for the blocks found in an FPGA image and routes each caller's request to the
 * engine of its channel or index. Initialisation discovers the blocks, then fills one slot array
 * per engine kind, where a null slot means that the block has no usable engine. Channel engines
 * come first, because the frequency-list and waveform builders ask them what the channel supports.
 * Starting and stopping go through a per-channel record of session and engine type, and only the
 * recorded session can stop a generation. Settings are deployed to single channels, while commit
 * walks the slot arrays.
 */
#include "source/hxfpga/ZorvikHXFpga.h"

#include "source/hxfpga/engineCodes.h"
#include "vqkora/cppNewDelete/newDelete.h"
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {

using nVQKORA000::kStatusInvalidForDevice;
using nVQKORA000::kStatusNotFound;
using nVQKORAS100::tStatus;

namespace {

// A new array of n empty slots (at least one element, so an empty list
// still has storage to free).
template <class T>
T** emptySlots(uint64_t n, tStatus& status) {
  T** slots = new (VQ_NEW_ARGS(status)) T*[n == 0 ? 1 : n];
  if (slots != nullptr) {
    // A new pointer array holds indeterminate values. The lookups, the commit loops and dropSlots
    // all depend on null marking a slot without an engine.
    for (uint64_t i = 0; i < n; ++i) slots[i] = nullptr;
  }
  return slots;
}

// Both arguments are references, so the owner is left with null and zero. A second call then does
// nothing, and loops bounded by the count stop at once. Deleting a null slot is harmless.
template <class T>
void dropSlots(T**& slots, uint64_t& n) {
  if (slots != nullptr) {
    for (uint64_t i = 0; i < n; ++i) delete slots[i];
    delete[] slots;
  }
  slots = nullptr;
  n = 0;
}

// The first live engine whose index equals the argument.
template <class T, class Index>
T* findByIndex(T** slots, uint64_t n, uint32_t wanted, Index index, tStatus& status) {
  if (status.isFatal()) return nullptr;
  for (uint64_t i = 0; i < n; ++i) {
    // The comparison is made on the full 32-bit request, so asking for 256 finds nothing instead
    // of wrapping round to engine 0.
    if (slots[i] != nullptr && index(*slots[i]) == wanted) return slots[i];
  }
  VQ_SET_CODE(status, kCodeNoEngine);
  return nullptr;
}

// Builds the engine in slot i and runs its initialisation with a status of
// its own: a failing engine is deleted and its slot left empty.
template <class T, class Init>
bool place(T** slots, uint64_t i, T* engine, Init init) {
  // The separate status keeps one failing block from ending the build of the others. The caller
  // learns of the failure only through the false result.
  tStatus own;
  init(*engine, own);
  if (own.isFatal()) {
    delete engine;
    return false;
  }
  // Ownership passes to the slot array only here, after a successful initialisation, so other
  // methods do not meet a half-prepared engine.
  slots[i] = engine;
  return true;
}

}  // namespace

// The slot arrays stay null until initialize builds them, and the target must outlive this object
// because it is not owned.
ZorvikHXFpga::ZorvikHXFpga(vqifw::InstructionTarget* target) : mFramework(target), mTarget(target) {}

ZorvikHXFpga::~ZorvikHXFpga() { dropEngines(); }

// Serves both the destructor and a repeated initialisation, so it has to leave every array null
// with a zero length. It does not touch the engine counts; initialize zeroes those itself.
void ZorvikHXFpga::dropEngines() {
  delete[] mRunning;
  mRunning = nullptr;
  dropSlots(mTriggerSyncs, mTriggerSyncSlots);
  dropSlots(mBrevs, mBrevSlots);
  dropSlots(mWfms, mWfmSlots);
  dropSlots(mFrequencyLists, mFrequencyListSlots);
  dropSlots(mChannels, mChannelSlots);
  destroyTriggerRouting(mRouting);
}

void ZorvikHXFpga::buildTriggerRouting(tStatus& status) {
  // The namespace qualifier is needed: inside the class, the member of the same name hides the
  // free function.
  vqzorvikkbd::buildTriggerRouting(mFramework.getPxiTriggerRoutingHost(status), mRouting, status);
}

vqbrig::RoutingResourcesInterface* ZorvikHXFpga::getTriggerRoutingResources(tStatus& status) {
  if (status.isFatal()) return nullptr;
  return mRouting.resources;
}

void ZorvikHXFpga::detachRoutingHardware() {
  if (mRouting.programmer != nullptr) mRouting.programmer->detachHardware();
}

void ZorvikHXFpga::initialize(tStatus& status) {
  if (status.isFatal()) return;
  // Zeroing comes before discovery so that an image without engines reports zero of each kind, and
  // so that a second call does not add to earlier counts.
  mNumChannels = mNumFixedDac = mNumNco = mNumWfm = mNumFrequencyLists = mNumBrev =
      mNumTriggerSync = 0;
  // A failed discovery is an image without engines, not an error.
  tStatus discovery;
  mFramework.initialize(discovery);
  if (discovery.isFatal()) return;
  // This step must stay first: it drops the engines of an earlier initialisation, and the next two
  // builders look up channel engines. Each builder returns at once on a fatal status, so one fatal
  // error skips all the later ones.
  buildChannelEngines(status);
  buildFrequencyListEngines(status);
  buildWfmEngines(status);
  if (status.isNotFatal() && mFramework.hasPxiTriggerRoutingHost()) buildTriggerRouting(status);
  buildBrevSynchronizers(status);
  buildTriggerSyncEngines(status);
}

void ZorvikHXFpga::buildChannelEngines(tStatus& status) {
  if (status.isFatal()) return;
  // A channel engine's index is a u8: channels past 255 cannot be addressed.
  const uint64_t accessors = mFramework.getChannelAccessorCount();
  // With 300 accessors, 256 slots are made and the indices run from 0 to 255, which keeps the cast
  // to uint8_t below lossless.
  const uint64_t n = accessors > kMaxChannelEngines ? kMaxChannelEngines : accessors;
  ZorvikVqWavoEngine** slots = emptySlots<ZorvikVqWavoEngine>(n, status);
  if (slots == nullptr) return;
  RunningEngineSlot* running = new (VQ_NEW_ARGS(status)) RunningEngineSlot[n == 0 ? 1 : n];
  if (running == nullptr) {
    // The slots are still all null, so freeing the array alone is enough.
    delete[] slots;
    return;
  }
  // Both new arrays exist by now. A failed allocation above therefore returns with the previous
  // arrays untouched.
  dropEngines();
  mChannels = slots;
  mChannelSlots = n;
  mRunning = running;
  // Every slot records nobody before an engine allocation can end the build.
  for (uint64_t i = 0; i < n; ++i) mRunning[i] = {0, kEngineNone};
  for (uint64_t i = 0; i < n; ++i) {
    vqifw::InstructionRegisterAccessor* accessor = mFramework.getChannelAccessor(i, status);
    ZorvikVqWavoEngine* engine =
        new (VQ_NEW_ARGS(status)) ZorvikVqWavoEngine(accessor, static_cast<uint8_t>(i));
    // Running out of memory ends the build. Engines already placed stay in their slots and are
    // freed later by dropEngines.
    if (engine == nullptr) return;
    // A failed reset leaves a gap and does not renumber the rest. With four accessors and a
    // failure on channel 2, there are four slots, a count of three, and channels 0, 1 and 3 keep
    // their numbers.
    if (!place(mChannels, i, engine, [](ZorvikVqWavoEngine& e, tStatus& s) { e.reset(s); })) continue;
    tStatus own;
    ++mNumChannels;
    // The capability queries use a fresh status, so a problem there does not become an error of
    // the whole build.
    if (engine->hasFixedDac(own)) ++mNumFixedDac;
    if (engine->hasNco(own)) ++mNumNco;
  }
}

void ZorvikHXFpga::buildFrequencyListEngines(tStatus& status) {
  if (status.isFatal()) return;
  const uint64_t n = mFramework.getFrequencyListAccessorCount();
  mFrequencyLists = emptySlots<FrequencyListEngine>(n, status);
  if (mFrequencyLists == nullptr) return;
  mFrequencyListSlots = n;
  for (uint64_t i = 0; i < n; ++i) {
    tStatus own;
    ZorvikVqWavoEngine* channel = getChannelEngine(static_cast<uint32_t>(i), own);
    // A channel without an engine, an NCO or a frequency list keeps a null slot, which
    // getFrequencyListEngine later reports as kCodeNoEngine. The null test must come first, since
    // the other two call through the pointer.
    if (channel == nullptr || !channel->hasNco(own) || !channel->hasFrequencyList(own)) continue;
    FrequencyListEngine* engine = new (VQ_NEW_ARGS(status))
        FrequencyListEngine(mFramework.getFrequencyListAccessor(i, own));
    if (engine == nullptr) return;
    if (place(mFrequencyLists, i, engine, [](FrequencyListEngine& e, tStatus& s) { e.initialize(s); })) {
      ++mNumFrequencyLists;
    }
  }
}

void ZorvikHXFpga::buildWfmEngines(tStatus& status) {
  if (status.isFatal()) return;
  const uint64_t n = mFramework.getWfmSubsystemCount();
  mWfms = emptySlots<WfmEngine>(n, status);
  if (mWfms == nullptr) return;
  mWfmSlots = n;
  for (uint64_t i = 0; i < n; ++i) {
    tStatus own;
    ZorvikVqWavoEngine* channel = getChannelEngine(static_cast<uint32_t>(i), own);
    // Slot i belongs to channel i, so a waveform subsystem is used only when that channel has a
    // live engine that supports it.
    if (channel == nullptr || !channel->hasWfm(own)) continue;
    WfmEngine* engine =
        new (VQ_NEW_ARGS(status)) WfmEngine(mTarget, &mFramework, static_cast<uint8_t>(i));
    if (engine == nullptr) return;
    if (place(mWfms, i, engine, [](WfmEngine& e, tStatus& s) { e.initialize(s); })) ++mNumWfm;
  }
}

void ZorvikHXFpga::buildBrevSynchronizers(tStatus& status) {
  if (status.isFatal()) return;
  const uint64_t n = mFramework.getTdcSubsystemCount();
  // Each synchronizer is built for one index across all three block kinds, so their counts must
  // match. Counts of 2, 2 and 1 are refused before anything is allocated.
  if (n != mFramework.getSyncPulseGenAccessorCount() || n != mFramework.getBrevGenAccessorCount()) {
    VQ_SET_CODE(status, kStatusInvalidForDevice);
    return;
  }
  mBrevs = emptySlots<BrevSynchronizer>(n, status);
  if (mBrevs == nullptr) return;
  mBrevSlots = n;
  for (uint64_t i = 0; i < n; ++i) {
    BrevSynchronizer* sync = new (VQ_NEW_ARGS(status))
        BrevSynchronizer(mTarget, &mFramework, static_cast<uint8_t>(i));
    if (sync == nullptr) return;
    if (place(mBrevs, i, sync, [](BrevSynchronizer& e, tStatus& s) { e.initialize(s); })) ++mNumBrev;
  }
}

void ZorvikHXFpga::buildTriggerSyncEngines(tStatus& status) {
  if (status.isFatal()) return;
  const uint64_t n = mFramework.getTriggerSyncAccessorCount();
  mTriggerSyncs = emptySlots<TriggerSyncEngine>(n, status);
  if (mTriggerSyncs == nullptr) return;
  mTriggerSyncSlots = n;
  for (uint64_t i = 0; i < n; ++i) {
    tStatus own;
    TriggerSyncEngine* engine = new (VQ_NEW_ARGS(status))
        TriggerSyncEngine(mFramework.getTriggerSyncAccessor(i, own), static_cast<uint8_t>(i));
    if (engine == nullptr) return;
    if (place(mTriggerSyncs, i, engine, [](TriggerSyncEngine& e, tStatus& s) { e.reset(s); })) {
      ++mNumTriggerSync;
    }
  }
}

// Commits channels first, then frequency lists, then trigger syncs, passing one status through
// them all. Waveform engines and BREV synchronizers take no part. Null slots are skipped, so gaps
// left by the build are harmless.
void ZorvikHXFpga::commit(bool force, tStatus& status) {
  if (status.isFatal()) return;
  for (uint64_t i = 0; i < mChannelSlots; ++i) {
    if (mChannels[i] != nullptr) mChannels[i]->commit(force, status);
  }
  for (uint64_t i = 0; i < mFrequencyListSlots; ++i) {
    if (mFrequencyLists[i] != nullptr) mFrequencyLists[i]->commit(force, status);
  }
  // A count of zero means that every trigger-sync slot is null.
  if (mNumTriggerSync == 0) return;
  for (uint64_t i = 0; i < mTriggerSyncSlots; ++i) {
    if (mTriggerSyncs[i] != nullptr) mTriggerSyncs[i]->commit(force, status);
  }
}

// Selects which property agreedValue compares across the channels.
enum : uint32_t { kAgreeGeometry, kAgreeLength, kAgreeResampler };

// Reduces one property of all channels to a single value. The first non-zero value becomes the
// reference, and a different value after it sets kStatusInvalidForDevice and returns 0. Table
// lengths of 4096 and 4096 give 4096, while 4096 and 2048 fail. A result of 0 without an error
// means that no channel supplied a non-zero value.
uint64_t ZorvikHXFpga::agreedValue(uint32_t which, tStatus& status) {
  if (status.isFatal()) return 0;
  uint64_t reference = 0;
  for (uint64_t i = 0; i < mChannelSlots; ++i) {
    ZorvikVqWavoEngine* e = mChannels[i];
    if (e == nullptr) continue;
    tStatus own;
    uint64_t value = 0;
    if (which == kAgreeResampler) {
      value = e->hasResampler(own) ? 1 : 0;
    } else {
      // A channel without an NCO has no geometry or table length to compare, so it is left out
      // instead of counting as a mismatch.
      if (!e->hasNco(own)) continue;
      value = which == kAgreeGeometry ? e->nco().getGeometryValue() : e->nco().getTableLength();
    }
    if (reference == 0) {
      reference = value;
    } else if (value != reference) {
      VQ_SET_CODE(status, kStatusInvalidForDevice);
      return 0;
    }
  }
  return reference;
}

uint64_t ZorvikHXFpga::getNcoGeometryLow(tStatus& status) { return agreedValue(kAgreeGeometry, status); }
uint64_t ZorvikHXFpga::getNcoBufferLength(tStatus& status) { return agreedValue(kAgreeLength, status); }
uint32_t ZorvikHXFpga::hasResampler(tStatus& status) {
  // The resampler value is only ever 0 or 1, so narrowing it loses nothing.
  return static_cast<uint32_t>(agreedValue(kAgreeResampler, status));
}

bool ZorvikHXFpga::isAnyGenerationReserved() {
  for (uint64_t i = 0; i < mChannelSlots; ++i) {
    if (mChannels[i] != nullptr && mChannels[i]->isGenerationReserved()) return true;
  }
  return false;
}

ZorvikVqWavoEngine* ZorvikHXFpga::getChannelEngine(uint32_t channel, tStatus& status) {
  return findByIndex(mChannels, mChannelSlots, channel,
                     [](const ZorvikVqWavoEngine& e) { return e.getChannel(); }, status);
}

FrequencyListEngine* ZorvikHXFpga::getFrequencyListEngine(uint32_t channel, tStatus& status) {
  if (status.isFatal()) return nullptr;
  // The slot number itself is the channel here, as buildFrequencyListEngines placed it, so no
  // search is needed. The range test must come before the slot is read.
  if (channel >= mFrequencyListSlots || mFrequencyLists[channel] == nullptr) {
    VQ_SET_CODE(status, kCodeNoEngine);
    return nullptr;
  }
  return mFrequencyLists[channel];
}

WfmEngine* ZorvikHXFpga::getWfmEngine(uint32_t channel, tStatus& status) {
  return findByIndex(mWfms, mWfmSlots, channel, [](const WfmEngine& e) { return e.getChannel(); },
                     status);
}

BrevSynchronizer* ZorvikHXFpga::getBrevSync(uint32_t index, tStatus& status) {
  return findByIndex(mBrevs, mBrevSlots, index,
                     [](const BrevSynchronizer& e) { return e.getIndex(); }, status);
}

TriggerSyncEngine* ZorvikHXFpga::getTriggerSyncEngine(uint32_t index, tStatus& status) {
  return findByIndex(mTriggerSyncs, mTriggerSyncSlots, index,
                     [](const TriggerSyncEngine& e) { return e.getIndex(); }, status);
}

RunningEngineSlot ZorvikHXFpga::getRunningEngine(uint32_t channel) const {
  // Takes no status: a channel out of range, or a call before the table exists, reads the same as
  // an idle channel.
  if (mRunning == nullptr || channel >= mChannelSlots) return {0, kEngineNone};
  return mRunning[channel];
}

// Starts a generation in a fixed order: check the channel and type, fetch the needed engines, stop
// a conflicting generation, start the new one, then record it. A request that cannot be met
// because an engine is absent thus fails before it disturbs what is running.
void ZorvikHXFpga::initiateEngine(uint32_t type, uint64_t session, uint32_t channel,
                                  tStatus& status) {
  ZorvikVqWavoEngine* engine = getChannelEngine(channel, status);
  if (engine == nullptr) return;
  // The startable types are 0 to 3. This refuses kEngineNone, which is 4, and anything above it.
  if (type > kEngineWaveform) {
    VQ_SET_CODE(status, kStatusNotFound);
    return;
  }
  // Look up what the start needs before stopping anything.
  FrequencyListEngine* list = nullptr;
  vqwgen::CommandControl* wgen = nullptr;
  if (type == kEngineFrequencyList) list = getFrequencyListEngine(channel, status);
  if (type == kEngineWaveform) {
    WfmEngine* wfm = getWfmEngine(channel, status);
    if (wfm != nullptr) wgen = wfm->getCommandControl(status);
  }
  if (status.isFatal()) return;
  // Overwriting the record would leave the earlier generation running, out
  // of reach of its owner's abort and close.
  const RunningEngineSlot previous = mRunning[channel];
  // The same session restarting the same type is not stopped first. If session A runs the NCO and
  // session B asks for a waveform, A's key is passed to stopEngine, because that method ignores
  // any session other than the recorded one.
  if (previous.engineType != kEngineNone &&
      (previous.session != session || previous.engineType != type)) {
    stopEngine(previous.session, channel, status);
    if (status.isFatal()) return;
  }
  switch (type) {
    case kEngineNco: engine->startNco(status); break;
    case kEngineFixedDac: engine->enableFixedDac(status); break;
    case kEngineFrequencyList: list->start(status); break;
    // Only kEngineWaveform can arrive here, since larger values were refused above.
    default:
      if (wgen != nullptr) wgen->initiate(status);
      break;
  }
  if (status.isFatal()) return;
  // Recorded only after a successful start, so a failed start does not make the session the owner.
  mRunning[channel] = {session, type};
}

bool ZorvikHXFpga::isEngineRunning(uint32_t type, uint64_t session, uint32_t channel,
                                   tStatus& status) {
  if (getChannelEngine(channel, status) == nullptr) return false;
  // Answers from the record and not from the hardware: a generation counts as running until it is
  // stopped or replaced through this host.
  return mRunning[channel].session == session && mRunning[channel].engineType == type;
}

void ZorvikHXFpga::stopEngine(uint64_t session, uint32_t channel, tStatus& status) {
  ZorvikVqWavoEngine* engine = getChannelEngine(channel, status);
  if (engine == nullptr) return;
  const RunningEngineSlot slot = mRunning[channel];
  // A session that does not own the generation gets no error and changes nothing. An idle channel
  // records session 0, so a stop with a real session key also ends here.
  if (slot.session != session) return;
  switch (slot.engineType) {
    case kEngineNco: engine->stopNco(status); break;
    case kEngineFixedDac: engine->disableFixedDac(status); break;
    case kEngineFrequencyList: {
      FrequencyListEngine* list = getFrequencyListEngine(channel, status);
      if (list != nullptr) list->stop(status);
      break;
    }
    // Stopping a waveform involves two engines: the command interface is aborted first, then the
    // channel's stop bit is pulsed.
    case kEngineWaveform: {
      WfmEngine* wfm = getWfmEngine(channel, status);
      vqwgen::CommandControl* wgen = wfm == nullptr ? nullptr : wfm->getCommandControl(status);
      if (wgen != nullptr) {
        wgen->abort(status);
        wgen->abort(status);
      }
      engine->pulseStopBit(status);
      break;
    }
    default:
      // Reached when session 0 is passed for an idle channel: it matches the empty record, but
      // there is no type to stop.
      VQ_SET_CODE(status, kStatusNotFound);
      return;
  }
  if (status.isFatal()) return;
  // Cleared only when the stop succeeded. After a failure the owner stays recorded and can try
  // again.
  mRunning[channel] = {0, kEngineNone};
}

// Does not return early on a fatal status, so the session's generations are stopped even when the
// caller arrives with an error.
void ZorvikHXFpga::abortSessionEngines(uint64_t session, tStatus& status) {
  for (uint64_t i = 0; i < mChannelSlots; ++i) {
    // An empty slot (a channel dropped at bring-up) records nobody.
    if (mRunning[i].engineType == kEngineNone || mRunning[i].session != session) continue;
    // A fresh status per channel lets the remaining stops run after one fails. Results are merged
    // until the caller's status is fatal, so the first fatal error is the one kept.
    tStatus own;
    stopEngine(session, static_cast<uint32_t>(i), own);
    if (status.isNotFatal()) status.merge(own);
  }
}

// Expands to several statements that declare a local named engine and use the caller's channel and
// status. It therefore fits only once in a function body, not under an unbraced if. For a missing
// engine, getChannelEngine has already set the code.
#define VQ_FORWARD(call)                                             \
  ZorvikVqWavoEngine* engine = getChannelEngine(channel, status);    \
  if (engine == nullptr) return;                                     \
  engine->call

void ZorvikHXFpga::deployFixedDacEngineSettings(uint32_t channel,
                                                vqzorvikkbdtypes::FixedDacEngineSettings code,
                                                tStatus& status) {
  VQ_FORWARD(deployFixedDacEngineSettings(code));
}
void ZorvikHXFpga::deployFpgaPathSelectSettings(uint32_t channel,
                                                const vqzorvikkbdtypes::FpgaPathSelectSettings* s,
                                                tStatus& status) {
  VQ_FORWARD(deployFpgaPathSelectSettings(s));
}
void ZorvikHXFpga::deployNcoSettings(uint32_t channel, const vqzorvikkbdtypes::NcoSettings* s,
                                     tStatus& status) {
  VQ_FORWARD(deployNcoSettings(s));
}
void ZorvikHXFpga::deployNcoBuffer(uint32_t channel, const uint32_t* words, uint64_t count,
                                   tStatus& status) {
  VQ_FORWARD(deployNcoBuffer(words, count, status));
}
void ZorvikHXFpga::deployDigitalCorrectionSettings(
    uint32_t channel, const vqzorvikkbdtypes::DigitalCorrectionSettings* s, tStatus& status) {
  VQ_FORWARD(deployDigitalCorrectionSettings(s));
}
void ZorvikHXFpga::deployResamplerSettings(uint32_t channel,
                                           const vqzorvikkbdtypes::ResamplerSettings* s,
                                           tStatus& status) {
  VQ_FORWARD(deployResamplerSettings(s));
}
void ZorvikHXFpga::deployMasterChannel(uint32_t channel, uint8_t master, tStatus& status) {
  VQ_FORWARD(deployMasterChannel(master));
}
void ZorvikHXFpga::deployChannelSettings(uint32_t channel,
                                         const vqzorvikkbdtypes::VqWavoEngineSettings* s,
                                         tStatus& status) {
  VQ_FORWARD(deployChannelSettings(s));
}
void ZorvikHXFpga::sendSoftwareTrigger(uint32_t channel, uint32_t trigger, tStatus& status) {
  VQ_FORWARD(sendSoftwareTrigger(trigger, status));
}

#undef VQ_FORWARD

uint8_t ZorvikHXFpga::getHardwareState(uint32_t channel, tStatus& status) {
  ZorvikVqWavoEngine* engine = getChannelEngine(channel, status);
  // This 0 comes with an error in status, so the caller has to check status before using the
  // value.
  if (engine == nullptr) return 0;
  return engine->getHardwareState(status);
}

}  // namespace vqzorvikkbd
