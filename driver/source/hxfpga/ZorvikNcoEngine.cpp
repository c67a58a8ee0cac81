/*
 * Keeps a channel's NCO settings and lookup table in memory and writes them to the registers on
 * commit. The hardware reports the table's length, so reset must succeed before a non-empty buffer
 * can be deployed. Settings and table have separate change tracking, and a commit writes only the
 * part that changed unless forced. Starting and stopping bypass this and write the run bit
 * directly.
 */
#include "source/hxfpga/ZorvikNcoEngine.h"

#include "source/hxfpga/fieldPlacement.h"
#include "vqkora/cppNewDelete/newDelete.h"
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {

using nVQKORA000::kStatusHardwareNotReady;
using nVQKORA000::kStatusInvalidArgument;
using nVQKORAS100::tStatus;
using vqzorvikkbdtypes::NcoSettings;

ZorvikNcoEngine::ZorvikNcoEngine(const Registers& registers)
    : mRegisters(registers),
      mSettings(),
      mCommitted(NcoSettings()),
      mGeometry(0),
      mTableLength(0),
      mTable(nullptr),
      mTablePending(false) {}

ZorvikNcoEngine::~ZorvikNcoEngine() { delete[] mTable; }

bool ZorvikNcoEngine::sameSettings(const NcoSettings& a, const NcoSettings& b) {
  // A field missing from this list could change without commit writing it, so an addition to
  // NcoSettings belongs here too.
  return a.reg6Word == b.reg6Word && a.reg12Word == b.reg12Word && a.reg26WordA == b.reg26WordA &&
         a.reg26ByteA == b.reg26ByteA && a.reg26WordB == b.reg26WordB &&
         a.reg26ByteB == b.reg26ByteB && a.reg27Word == b.reg27Word &&
         a.reg28Word == b.reg28Word && a.reg29Word == b.reg29Word &&
         a.tableWord0 == b.tableWord0 && a.flag49 == b.flag49 && a.flag50 == b.flag50 &&
         a.flag51 == b.flag51 && a.flag52 == b.flag52;
}

void ZorvikNcoEngine::reset(tStatus& status) {
  if (status.isFatal()) return;
  mSettings.reg6Word = 0;
  mSettings.reg12Word = 0;
  mRegisters.r20.refresh(status);
  if (status.isFatal()) return;
  const uint64_t word = mRegisters.r20.shadow;
  // Both halves of the register hold a value minus one. The sum is cut to 32 bits before widening,
  // so a high half of 4095 gives length 4096 and 0xFFFFFFFF gives 0, not 4294967296.
  const uint64_t geometry = static_cast<uint32_t>(static_cast<uint32_t>(word) + 1u);
  const uint64_t length = static_cast<uint32_t>(static_cast<uint32_t>(word >> 32) + 1u);
  // A length past the 14-bit index is no table the hardware can hold:
  // refuse before allocating. All ones reads as length 0, an empty table.
  if (length > kMaxTableLength) {
    VQ_SET_CODE(status, kStatusHardwareNotReady);
    return;
  }
  uint32_t* table = nullptr;
  if (length != 0) {
    table = new (VQ_NEW_ARGS(status)) uint32_t[length];
    if (table == nullptr) return;
    for (uint64_t i = 0; i < length; ++i) table[i] = 0;
  }
  // The old table goes only once its replacement exists, so a failure above leaves table, geometry
  // and length consistent with each other.
  delete[] mTable;
  mTable = table;
  mGeometry = geometry;
  mTableLength = length;
  mTablePending = true;
}

void ZorvikNcoEngine::deploySettings(const NcoSettings* settings) {
  if (settings != nullptr) mSettings = *settings;
}

void ZorvikNcoEngine::deployBuffer(const uint32_t* words, uint64_t count, tStatus& status) {
  if (status.isFatal()) return;
  // Only a whole table is accepted, which also keeps the loops below inside mTable.
  if (words == nullptr || count != mTableLength) {
    VQ_SET_CODE(status, kStatusInvalidArgument);
    return;
  }
  bool same = true;
  for (uint64_t i = 0; i < count && same; ++i) same = mTable[i] == words[i];
  // Returns without clearing mTablePending, since an earlier change may still be waiting for a
  // commit.
  if (same) return;
  for (uint64_t i = 0; i < count; ++i) mTable[i] = words[i];
  mTablePending = true;
}

void ZorvikNcoEngine::writeTableEntry(uint64_t i, uint32_t word, tStatus& status) {
  // The index takes bits 0 to 13 and the value the 18 bits from bit 14. Entry 3 with value 5 gives
  // 5 * 16384 + 3 = 81923.
  placeField(mRegisters.r7, 0, 14, i, status);
  writeField(mRegisters.r7, 14, 18, word, status);
}

void ZorvikNcoEngine::writeSettings(tStatus& status) {
  Registers& r = mRegisters;
  placeField(r.r6, 0, 48, mSettings.reg6Word, status);
  // Bit 48 is skipped on purpose of ownership: it is the run bit, which belongs to setRun.
  placeField(r.r6, 49, 1, mSettings.flag49 != 0, status);
  placeField(r.r6, 50, 1, mSettings.flag50 != 0, status);
  placeField(r.r6, 51, 1, mSettings.flag51 != 0, status);
  updateField(r.r6, 52, 1, mSettings.flag52 != 0, status);
  updateField(r.r12, 0, 21, mSettings.reg12Word, status);
  placeField(r.r26, 1, 17, mSettings.reg26WordA, status);
  placeField(r.r26, 18, 8, mSettings.reg26ByteA, status);
  placeField(r.r26, 26, 17, mSettings.reg26WordB, status);
  updateField(r.r26, 43, 8, mSettings.reg26ByteB, status);
  updateField(r.r27, 0, 48, mSettings.reg27Word, status);
  updateField(r.r28, 0, 48, mSettings.reg28Word, status);
  updateField(r.r29, 0, 48, mSettings.reg29Word, status);
}

// An empty table has no entry 0: nothing to write.
void ZorvikNcoEngine::writeTableEntry0(tStatus& status) {
  if (status.isFatal() || mTableLength == 0) return;
  // The table copy is updated too, or a later full table write would bring back the old entry 0.
  mTable[0] = mSettings.tableWord0;
  writeTableEntry(0, mSettings.tableWord0, status);
}

void ZorvikNcoEngine::commit(bool force, tStatus& status) {
  if (status.isFatal()) return;
  if (force || mTablePending) {
    for (uint64_t i = 0; i < mTableLength && status.isNotFatal(); ++i) {
      writeTableEntry(i, mTable[i], status);
    }
    if (status.isFatal()) return;
    // Cleared only after every entry was written, so a failure part way makes the next commit send
    // the whole table again.
    mTablePending = false;
  }
  if (!force && mCommitted.isValid() && sameSettings(mSettings, mCommitted.committed())) return;
  // Invalidated before the first register write: if one fails, the registers may hold a mix of old
  // and new, and the next commit must not skip them.
  mCommitted.invalidate();
  writeSettings(status);
  if (mSettings.flag52 != 0) writeTableEntry0(status);
  if (status.isFatal()) return;
  mCommitted.commit(mSettings);
}

void ZorvikNcoEngine::setRun(bool on, tStatus& status) {
  if (status.isFatal()) return;
  writeField(mRegisters.r6, 48, 1, on ? 1 : 0, status);
}

}  // namespace vqzorvikkbd
