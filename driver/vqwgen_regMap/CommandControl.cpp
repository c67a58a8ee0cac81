/*
 * Drives one waveform-generation block through register access, keeping a software copy of what
 * the block was last told. Deploy calls only change the staged settings; a commit turns them into
 * a batch of writes, sends it, and then records them as committed so that an identical commit can
 * be skipped. Traits and version flags read during construction decide which registers are
 * written. Register access and batch building do nothing once the status is fatal, so a sequence
 * of calls needs no checks in between.
 */
#include "vqwgen_regMap/CommandControl.h"

#include "source/hxfpga/engineCodes.h"
#include "vqkora/cppNewDelete/newDelete.h"
#include "vqkora/status/statusCodes.h"

namespace vqwgen {

using nVQKORAS100::tStatus;
using vqzorvikkbd::signExtended;
using vqzorvikkbd::nVQKORA000::kStatusInvalidArgument;
using vqzorvikkbd::nVQKORA000::kStatusNotSupported;

namespace {

constexpr int64_t kCodeNotWaveformBlock = signExtended(0xbffa82adu);
constexpr int64_t kCodeSoftwareTooOld = signExtended(0xbffa828au);
constexpr int64_t kCodeBlockTooOld = signExtended(0xbffa828bu);
constexpr int64_t kCodeNoWordDivisor = signExtended(0xbffa9189u);

}  // namespace

// A fatal status from validation makes the refresh a no-op, which leaves the traits zeroed and
// marked invalid; a later getTraits with a good status then retries the refresh.
CommandControl::CommandControl(vqifw::ContextInterface* context, vqifw::InstructionTarget* target,
                               tStatus& status)
    : mContext(context),
      mTarget(target),
      mTraitsValid(0),
      mTraits(),
      mStaged(defaultSettings()),
      mCommitted(defaultSettings()),
      mSettingsCommitted(0),
      mOptionCommitted(0),
      mVersionBelow7(0),
      mVersionAtLeast8(0),
      mDownloadBatch() {
  validate(status);
  refreshTraits(status);
}

// The version sits in bits 32 to 47 of the info word: 0x0000000800000065 gives version 8, while
// its low 16 bits give 101. The local status keeps this query from touching the caller's.
uint16_t CommandControl::blockVersion() const {
  tStatus own;
  return static_cast<uint16_t>(mContext->getInfo(own) >> 32);
}

void CommandControl::validate(tStatus& status) {
  if (status.isFatal()) return;
  if ((mContext->getInfo(status) & 0xFFFF) != kUid) {
    VQ_SET_CODE(status, kCodeNotWaveformBlock);
    return;
  }
  bool blockTooOld = false;
  bool softwareTooOld = false;
  tStatus own;
  mContext->checkVersion(kSoftwareVersion, kOldestSupported, false, &blockTooOld, &softwareTooOld, own);
  if (blockTooOld) {
    VQ_SET_CODE(status, kCodeBlockTooOld);
  } else if (softwareTooOld) {
    VQ_SET_CODE(status, kCodeSoftwareTooOld);
  }
}

uint64_t CommandControl::readRegister(uint32_t reg, tStatus& status) {
  if (status.isFatal()) return 0;
  const vqifw::ReadInstruction r = mContext->contextualizeRead(reg, status);
  uint64_t result = 0;
  mTarget->read(&r, &result, status, kTimeoutMs);
  return status.isFatal() ? 0 : result;
}

void CommandControl::writeRegister(uint32_t reg, uint64_t value, bool ack, tStatus& status) {
  if (status.isFatal()) return;
  const vqifw::WriteInstruction w = mContext->contextualizeWrite(reg, value, status);
  mTarget->write(&w, ack, status, kTimeoutMs);
}

void CommandControl::refreshTraits(tStatus& status) {
  if (status.isFatal()) return;
  mVersionBelow7 = isVersionBelow(7) ? 1 : 0;
  mVersionAtLeast8 = isVersionAtLeast(8) ? 1 : 0;
  // Cleared before the first read so that a refresh that fails partway leaves the cache marked
  // stale; mTraits itself is replaced only at the end.
  mTraitsValid = 0;
  const uint64_t r17 = readRegister(17, status);
  const uint64_t r0 = readRegister(0, status);
  const uint64_t r2 = readRegister(2, status);
  const uint64_t r3 = readRegister(3, status);
  const uint64_t r4 = readRegister(4, status);
  const uint64_t r5 = readRegister(5, status);
  const uint64_t r1 = readRegister(1, status);
  if (status.isFatal()) return;
  // Only the low byte is kept in reg1Value, so that byte must be nonzero for the division below:
  // 0x100 is refused too.
  if ((r1 & 0xFF) == 0) {
    VQ_SET_CODE(status, kCodeNoWordDivisor);
    return;
  }
  uint64_t r27 = readRegister(27, status);
  if (status.isFatal()) return;
  if (r27 == 0) r27 = 32;
  Traits t = {};
  t.reg17Value = static_cast<uint8_t>(r17);
  t.reg0Value = static_cast<uint8_t>(r0);
  t.wordWidthBits = static_cast<uint16_t>(r2);
  t.reg3Value = r3;
  t.reg4Value = static_cast<uint32_t>(r4);
  t.reg5Value = static_cast<uint16_t>(r5);
  t.reg1Value = static_cast<uint8_t>(r1);
  t.reg27Value = static_cast<uint32_t>(r27);
  t.reg3PerWord = static_cast<uint32_t>(r3 / ((t.wordWidthBits + 8u) / 8u));
  t.wordWidthPerReg1 = t.wordWidthBits / t.reg1Value;
  t.reg0Word = t.reg0Value;
  t.fixedOne = 1;
  t.hasStreamingSettings = isVersionAtLeast(3) ? 1 : 0;
  t.hasModeSelect = isVersionAtLeast(5) ? 1 : 0;
  t.hasRegister31 = isVersionAtLeast(6) ? 1 : 0;
  mTraits = t;
  mTraitsValid = 1;
}

void CommandControl::getTraits(Traits& out, tStatus& status, bool refresh) {
  if (status.isFatal()) return;
  if (refresh || mTraitsValid == 0) refreshTraits(status);
  __builtin_memcpy(&out, &mTraits, kTraitsBytes);
}

void CommandControl::deploySettings(const Settings& settings, tStatus& status) {
  if (status.isFatal()) return;
  // Copies the bytes ahead of modeSelect, so a mode staged earlier through deployModeSelect
  // survives.
  __builtin_memcpy(&mStaged, &settings, kDeployBytes);
}

void CommandControl::deployAllSettings(const Settings& settings, tStatus& status) {
  if (status.isFatal()) return;
  __builtin_memcpy(&mStaged, &settings, kDeployBytes + 1);
}

void CommandControl::deployModeSelect(uint8_t mode, tStatus& status) {
  if (status.isFatal()) return;
  mStaged.modeSelect = mode;
}

// Compares field by field because the struct has padding after reg22Value and modeSelect, whose
// bytes may differ between equal settings.
bool CommandControl::sameSettings(const Settings& a, const Settings& b) {
  return a.reg14Value == b.reg14Value && a.reg13Value == b.reg13Value &&
         a.reg12Count == b.reg12Count && a.reg22Value == b.reg22Value &&
         a.reg18Value == b.reg18Value && a.reg19Value == b.reg19Value &&
         a.reg20Value == b.reg20Value && a.reg21Value == b.reg21Value &&
         a.reg26Value == b.reg26Value && a.pointerLoadValue == b.pointerLoadValue &&
         a.modeSelect == b.modeSelect;
}

void CommandControl::append(Batch& batch, uint32_t reg, uint64_t value, tStatus& status) {
  if (status.isFatal()) return;
  batch.push_back(mContext->contextualizeWrite(reg, value, status), status);
}

// Mode 0 passes for any version and still writes code 2 to register 30; a nonzero mode needs
// version 5. Below version 7, registers 29 and 28 are written first.
void CommandControl::appendModeSelectWrites(Batch& batch, tStatus& status) {
  if (status.isFatal()) return;
  if (mTraits.hasModeSelect == 0 && mStaged.modeSelect != 0) {
    VQ_SET_CODE(status, kStatusNotSupported);
    return;
  }
  if (mVersionBelow7 != 0) {
    append(batch, 29, 32, status);
    append(batch, 28, 32, status);
  }
  append(batch, 30, getModeSelectCode(), status);
}

void CommandControl::appendPointerLoad(uint32_t value, uint64_t strobe, Batch& batch,
                                       tStatus& status) {
  append(batch, 23, value, status);
  append(batch, 24, strobe, status);
}

void CommandControl::appendStreamingSettings(const Settings& s, Batch& batch, tStatus& status) {
  append(batch, 18, s.reg18Value, status);
  append(batch, 19, s.reg19Value, status);
  append(batch, 20, s.reg20Value, status);
  append(batch, 21, s.reg21Value, status);
  append(batch, 22, s.reg22Value, status);
  append(batch, 26, s.reg26Value, status);
  appendPointerLoad(s.pointerLoadValue, 1, batch, status);
}

// A failed append leaves the status fatal, so an incomplete batch is dropped here instead of being
// sent in part.
void CommandControl::execute(Batch& batch, tStatus& status) {
  if (status.isFatal()) return;
  mTarget->writeMultiple(batch.data(), batch.size(), true, status, kTimeoutMs);
}

void CommandControl::commit(tStatus& status, bool force) {
  if (status.isFatal()) return;
  if (!force && mSettingsCommitted != 0 && sameSettings(mStaged, mCommitted)) return;
  // Cleared before the writes, so after a failure neither flag vouches for the block's contents
  // and the next commit sends everything again.
  mSettingsCommitted = 0;
  mOptionCommitted = 0;
  Batch batch;
  append(batch, 14, mStaged.reg14Value, status);
  append(batch, 13, mStaged.reg13Value, status);
  appendModeSelectWrites(batch, status);
  // The register takes the count less one: the default 200 is written as 199, and a count of 0
  // wraps to 0xFFFFFFFF.
  append(batch, 12, static_cast<uint32_t>(mStaged.reg12Count - 1), status);
  if (mTraits.hasStreamingSettings != 0) appendStreamingSettings(mStaged, batch, status);
  execute(batch, status);
  if (status.isFatal()) return;
  mSettingsCommitted = 1;
  mOptionCommitted = 1;
  mCommitted = mStaged;
}

void CommandControl::commitModeSelect(tStatus& status, bool force) {
  if (status.isFatal()) return;
  if (!force && mOptionCommitted != 0 && mCommitted.modeSelect == mStaged.modeSelect) return;
  mOptionCommitted = 0;
  Batch batch;
  appendModeSelectWrites(batch, status);
  execute(batch, status);
  if (status.isFatal()) return;
  mOptionCommitted = 1;
  mCommitted.modeSelect = mStaged.modeSelect;
}

void CommandControl::initiate(tStatus& status) { writeRegister(kRegCommand, kCommandInitiate, true, status); }

void CommandControl::reset(tStatus& status) {
  if (status.isFatal()) return;
  // The software copy returns to defaults and both flags drop before the command is sent, so the
  // next commit writes in full even if its settings equal the defaults.
  mStaged = defaultSettings();
  mCommitted = defaultSettings();
  mSettingsCommitted = 0;
  mOptionCommitted = 0;
  writeRegister(kRegCommand, kCommandReset, true, status);
}

void CommandControl::abort(tStatus& status) { writeRegister(kRegCommand, kCommandAbort, true, status); }

// A status word of 5 (binary 101) reads as done, no underflow and ready through the three callers.
// A failed read yields false, while a status already fatal makes them leave their output
// untouched.
bool CommandControl::readStatusBit(uint32_t bit, tStatus& status) {
  if (status.isFatal()) return false;
  const uint64_t word = readRegister(kRegStatus, status);
  return status.isNotFatal() && ((word >> bit) & 1) != 0;
}

void CommandControl::isGenerationDone(bool& done, tStatus& status) {
  if (status.isFatal()) return;
  done = readStatusBit(0, status);
}

void CommandControl::checkReadUnderflow(bool& underflow, tStatus& status) {
  if (status.isFatal()) return;
  underflow = readStatusBit(1, status);
}

void CommandControl::checkWriteDataBlockStatus(bool& ready, tStatus& status) {
  if (status.isFatal()) return;
  ready = readStatusBit(2, status);
}

// Builds masks with one bit per byte for the first and last data words. A 512-bit word has 64
// bytes and needs one 64-bit mask; 1024 bits need two, which takes version 8. Relies on
// initiateDownload having checked that lastTrim is at most n, or the subtraction below would wrap.
void CommandControl::appendByteMasks(const DownloadPlan& plan, Batch& batch, tStatus& status) {
  if (status.isFatal()) return;
  const uint64_t n = mTraits.wordWidthBits / 8u;
  const uint64_t w = (n + 63) / 64;
  if (mVersionAtLeast8 == 0 && w != 1) {
    VQ_SET_CODE(status, kStatusNotSupported);
    return;
  }
  uint64_t* masks = new (VQ_NEW_ARGS(status)) uint64_t[w == 0 ? 2 : 2 * w];
  if (masks == nullptr) return;
  uint64_t* first = masks;
  uint64_t* last = masks + w;
  for (uint64_t i = 0; i < w; ++i) first[i] = last[i] = ~uint64_t{0};
  if (plan.firstByte != 0) {
    const uint64_t word = plan.firstByte / 64;
    for (uint64_t i = 0; i < word && i < w; ++i) first[i] = 0;
    // Clears the bits below firstByte: 5 gives 0xFFFFFFFFFFFFFFE0. For 70, word 0 is already
    // zeroed and word 1 loses its low six bits.
    if (word < w) first[word] &= ~((uint64_t{1} << (plan.firstByte % 64)) - 1);
  }
  if (plan.lastTrim != 0) {
    const uint64_t keep = n - plan.lastTrim;
    for (uint64_t i = 0; i < w; ++i) {
      const uint64_t from = i * 64;
      // The two outer cases leave keep - from between 1 and 63 for the shift, which would be
      // undefined at 64. With 64 bytes and a trim of 10, keep is 54 and the low 54 bits stay set.
      last[i] = keep >= from + 64 ? ~uint64_t{0}
                : keep <= from   ? 0
                                 : (uint64_t{1} << (keep - from)) - 1;
    }
  }
  // Within a single word both limits apply at once: firstByte 5 and lastTrim 10 combine to
  // 0x003FFFFFFFFFFFE0, keeping bytes 5 to 53.
  if (n >= plan.spanBytes) {
    for (uint64_t i = 0; i < w; ++i) {
      first[i] &= last[i];
      last[i] = first[i];
    }
  }
  if (mVersionAtLeast8 != 0) append(batch, kRegCommand, kCommandRestartMasks, status);
  // The words of a mask all go to one register, lowest bytes first, so their order in the batch
  // matters.
  for (uint64_t i = 0; i < w; ++i) append(batch, 15, first[i], status);
  for (uint64_t i = 0; i < w; ++i) append(batch, 16, last[i], status);
  delete[] masks;
}

void CommandControl::initiateDownload(const DownloadPlan& plan, tStatus& status) {
  if (status.isFatal()) return;
  const uint64_t n = mTraits.wordWidthBits / 8u;
  if (plan.useByteMasks != 0 && (plan.firstByte > n || plan.lastTrim > n)) {
    VQ_SET_CODE(status, kStatusInvalidArgument);
    return;
  }
  mDownloadBatch.clear();
  append(mDownloadBatch, 10, plan.reg10Value, status);
  append(mDownloadBatch, 11, plan.reg11Value, status);
  append(mDownloadBatch, 9, plan.useByteMasks, status);
  if (plan.useByteMasks != 0) appendByteMasks(plan, mDownloadBatch, status);
  execute(mDownloadBatch, status);
  if (mTraits.hasRegister31 != 0) writeRegister(31, plan.reg31Value, true, status);
  // Goes last, after the setup; an earlier fatal status turns this call into a no-op, so no
  // download starts on partial setup.
  writeRegister(kRegCommand, kCommandDownload, true, status);
}

void CommandControl::resetWriteInterface(tStatus& status) {
  writeRegister(kRegCommand, kCommandResetWriteInterface, true, status);
}

// Writes pointer value 0 without changing the staged or committed settings, so pointerLoadValue is
// not loaded again until a later commit really writes.
void CommandControl::resetStreamingWaveformReadWritePointers(tStatus& status) {
  if (status.isFatal()) return;
  Batch batch;
  appendPointerLoad(0, 1, batch, status);
  execute(batch, status);
}

uint64_t CommandControl::getStreamingRegionSpaceAvailable(tStatus& status) {
  return readRegister(25, status);
}

}  // namespace vqwgen
