/*
 * Keeps a frequency list and its settings in memory and writes them to the block on commit. The
 * deploy methods only store; deployData marks the data pending when something differs, and commit
 * then sends the list and, separately, the settings byte. Starting and stopping are single-bit
 * strobes, and isDone reads the block's state back.
 */
#include "source/hxfpga/FrequencyListEngine.h"

#include "source/hxfpga/fieldPlacement.h"
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {

using nVQKORA000::kStatusInvalidArgument;
using nVQKORAS100::tStatus;

FrequencyListEngine::FrequencyListEngine(vqifw::InstructionRegisterAccessor* accessor)
    : mMap(accessor, 0, 0, 0xFFFFFFFFu),
      mEntries(),
      mListWord(0),
      mSettings(0),
      mCommitted(0),
      mDataPending(false) {}

FrequencyListEngine::Entry FrequencyListEngine::defaultEntry() {
  Entry e = {};
  e.gain = 16384;
  return e;
}

// Compares field by field, so padding bytes cannot make equal entries look different.
bool FrequencyListEngine::sameEntry(const Entry& a, const Entry& b) {
  return a.reg6Word == b.reg6Word && a.reg8Word == b.reg8Word && a.gain == b.gain &&
         a.offset == b.offset && a.reg12WordA == b.reg12WordA && a.reg12ByteA == b.reg12ByteA &&
         a.reg12WordB == b.reg12WordB && a.reg12ByteB == b.reg12ByteB &&
         a.reg13Word == b.reg13Word && a.reg14Word == b.reg14Word && a.reg15Word == b.reg15Word;
}

// Reserves room for the full 1024 entries up front and marks the data pending, so the first commit
// writes it.
void FrequencyListEngine::initialize(tStatus& status) {
  if (status.isFatal()) return;
  mSettings = 0;
  mEntries.reserve(kMaxEntries, status);
  if (status.isFatal()) return;
  mDataPending = true;
}

void FrequencyListEngine::deploySettings(const vqzorvikkbdtypes::FrequencyListSettings* settings) {
  if (settings != nullptr) mSettings = *settings;
}

void FrequencyListEngine::deployData(const Entry* entries, uint64_t count, uint32_t listWord,
                                     tStatus& status) {
  if (status.isFatal()) return;
  // A count of 1024 is accepted; 0 and 1025 are refused before the stored list is touched.
  if (entries == nullptr || count == 0 || count > kMaxEntries) {
    VQ_SET_CODE(status, kStatusInvalidArgument);
    return;
  }
  // The count is compared first, so the loop never indexes past the stored entries. An identical
  // list leaves the pending mark as it was.
  bool same = count == mEntries.size();
  for (uint64_t i = 0; i < count && same; ++i) same = sameEntry(entries[i], mEntries[i]);
  if (!same) {
    mEntries.clear();
    mEntries.insert_(mEntries.end(), entries, entries + count, status);
    if (status.isFatal()) return;
    mDataPending = true;
  }
  if (listWord != mListWord) {
    mListWord = listWord;
    mDataPending = true;
  }
}

void FrequencyListEngine::writeEntry(const Entry& e, uint64_t index, tStatus& status) {
  zorvikRegMaps::tVQWAVOY13FrequencyList& m = mMap;
  placeField(m.register0B, 0, 16, e.gain, status);
  writeField(m.register0B, 16, 32, e.offset, status);
  placeField(m.register0C, 1, 17, e.reg12WordA, status);
  placeField(m.register0C, 18, 8, e.reg12ByteA, status);
  placeField(m.register0C, 26, 17, e.reg12WordB, status);
  writeField(m.register0C, 43, 8, e.reg12ByteB, status);
  writeField(m.register0D, 0, 48, e.reg13Word, status);
  writeField(m.register0E, 0, 48, e.reg14Word, status);
  writeField(m.register0F, 0, 48, e.reg15Word, status);
  writeField(m.register06, 0, 48, e.reg6Word, status);
  writeField(m.register08, 0, 48, e.reg8Word, status);
  // The index goes last, after all the fields of the entry are in their registers.
  writeField(m.register05, 0, 32, index, status);
}

void FrequencyListEngine::commit(bool force, tStatus& status) {
  if (status.isFatal()) return;
  zorvikRegMaps::tVQWAVOY13FrequencyList& m = mMap;
  if (force || mDataPending) {
    // The register takes the last index, not the count: 3 entries write 2.
    writeField(m.register04, 0, 32, static_cast<uint32_t>(mEntries.size() - 1), status);
    writeField(m.register07, 0, 21, mListWord, status);
    for (uint64_t i = 0; i < mEntries.size() && status.isNotFatal(); ++i) {
      writeEntry(mEntries[i], i, status);
    }
    // A failure anywhere in the list keeps the data pending, so the next commit sends the whole
    // list again.
    mDataPending = status.isFatal();
    if (status.isFatal()) return;
  }
  // Judged apart from the data: a new list with unchanged settings ends here unless forced.
  if (!force && mCommitted.isValid() && mSettings == mCommitted.committed()) return;
  mCommitted.invalidate();
  writeField(m.register03, 0, 8, mSettings & 0xFF, status);
  if (status.isFatal()) return;
  mCommitted.commit(mSettings);
}

void FrequencyListEngine::strobe(uint32_t bit, tStatus& status) {
  if (status.isFatal()) return;
  writeField(mMap.register02, bit, 1, 1, status);
  // Clears the start and stop bits in the shadow only. Otherwise a stop after a start would carry
  // both bits, 3 instead of 2.
  mMap.register02.shadow &= ~3u;
}

bool FrequencyListEngine::isDone(tStatus& status) {
  if (status.isFatal()) return false;
  // The shadow has to be refreshed first, or bit 0 would show an earlier state.
  mMap.register0A.refresh(status);
  return status.isNotFatal() && (mMap.register0A.shadow & 1) != 0;
}

}  // namespace vqzorvikkbd
