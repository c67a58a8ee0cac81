/*
 * Reads the FPGA's directory through select and data registers and turns its flat list of entries
 * into an array of contexts linked as a tree. The constructor runs both stages on one status:
 * discover fills temporary groups of entries, then buildTree sorts them, puts the spare top-level
 * entries under the root and links each context to its children. The groups are freed whatever the
 * outcome, while the contexts stay until the destructor. getContext and indexOf then translate
 * between a context and its place in the array.
 */
#include "vqifw/SubsystemMap.h"

#include "vqcofa/kora/Allocator.h"
#include "vqkora/containers/tVersionCompatibility.h"
#include "vqkora/cppNewDelete/newDelete.h"
#include "vqkora/kix/nVQKIX_thread.h"
#include "vqkora/status/statusCodes.h"
#include "vqkora/time/tTimeout.h"

namespace vqifw {
namespace {

using nVQKORAS100::tStatus;
using vqzorvikkbd::nVQKORA000::driverCode;
using vqzorvikkbd::nVQKORA000::kStatusInvalidArgument;
using vqzorvikkbd::nVQKORA000::kStatusInvalidForDevice;

typedef SubsystemMap::tEntry tEntry;
typedef SubsystemMap::tGroup tGroup;

// Directory registers of instruction subsystem 0.
enum : uint64_t {
  kRegSignature = 0,
  kRegVersion = 1,
  kRegGroupCount = 2,
  kRegReady = 3,
  // The group number written here chooses what registers 5 and 6 show; the entry number written to
  // register 7 does the same for registers 8 to 13.
  kRegGroupSelect = 4,
  kRegGroupSubsystem = 5,
  kRegEntryCount = 6,
  kRegEntrySelect = 7,
  kRegEntryUid = 8,   // to 13: uid, version, oldest, instance, children, base offset
};

// Yields 0 on failure, because the target stores a result only without an error.
uint64_t readRegister(InstructionTarget* target, uint64_t address, tStatus& status) {
  const ReadInstruction in{0, address};
  uint64_t value = 0;
  target->read(&in, &value, status, SubsystemMap::kTimeoutMs);
  return value;
}

// Written with ack, so a selection has completed before the registers that depend on it are read.
void writeRegister(InstructionTarget* target, uint64_t address, uint64_t value,
                   tStatus& status) {
  const WriteInstruction in{0, address, value};
  target->write(&in, true, status, SubsystemMap::kTimeoutMs);
}

// Also takes a half-filled array: groups that discovery did not reach hold a null entries pointer.
void freeGroups(tGroup* groups, uint64_t count) {
  if (groups == nullptr) return;
  for (uint64_t g = 0; g < count; ++g) vqcofa::kora::Allocator<tEntry>::deallocate(groups[g].entries);
  vqcofa::kora::Allocator<tGroup>::deallocate(groups);
}

void waitForDirectory(InstructionTarget* target, tStatus& status) {
  const vqzorvikkbd::nVQKORA000::tTimeout<vqzorvikkbd::nVQKORA000::tTimeWasterYield,
                                          vqzorvikkbd::nVQKORA000::tTimebasePrecise>
      limit(SubsystemMap::kReadyTimeoutMs, vqzorvikkbd::nVQKORA000::kMillisecond);
  for (;;) {
    // The time is sampled before the read, so a thread that was held up past the limit still gets
    // one last look at the register before it gives up.
    const bool passed = limit.isExpired();
    if (readRegister(target, kRegReady, status) == 1 || status.isFatal()) return;
    if (passed) {
      VQ_SET_CODE(status, driverCode(kCodeDirectoryNotReady));
      return;
    }
    nVQKIX200_yield();
  }
}

}  // namespace

SubsystemMap::SubsystemMap(InstructionTarget* target, tStatus& status)
    : mContexts(nullptr), mCount(0) {
  if (status.isFatal()) return;
  tGroup* groups = nullptr;
  uint64_t groupCount = 0;
  // An early exit leaves groups null and the count 0, which freeGroups accepts.
  discover(target, groups, groupCount, status);
  buildTree(groups, groupCount, status);
  freeGroups(groups, groupCount);
}

SubsystemMap::~SubsystemMap() { destroyContexts(); }

void SubsystemMap::destroyContexts() {
  // delete[] destroys the last context first.
  delete[] mContexts;
  // Cleared so that a later call, such as the destructor's, finds nothing to delete.
  mContexts = nullptr;
  mCount = 0;
}

void SubsystemMap::discover(InstructionTarget* target, tGroup*& groups, uint64_t& groupCount,
                            tStatus& status) {
  // A failed read gives 0, which differs from the signature and so leaves by this path too.
  if (readRegister(target, kRegSignature, status) != kDirectorySignature) {
    VQ_SET_CODE(status, driverCode(kCodeDirectorySignature));
    return;
  }
  const uint64_t versions = readRegister(target, kRegVersion, status);
  if (status.isFatal()) return;
  vqzorvikkbd::nVQKORA000::tVersionCompatibility check;
  // The low 32 bits are the directory's version and the high 32 bits the oldest version it is
  // compatible with; the check sets these against the driver's own pair.
  vqzorvikkbd::nVQKORA000::checkVersionCompatibility(
      check, kDriverVersion, kDriverOldestCompatibleVersion, versions & 0xFFFFFFFFu,
      versions >> 32, kCodeDirectoryTooOld, kCodeDriverTooOldForDirectory, 0,
      static_cast<uint32_t>(vqzorvikkbd::nVQKORA000::kStatusHardwareNotReady));
  const int64_t versionCode = vqzorvikkbd::nVQKORA000::getVersionCheckStatus(check);
  // No return is needed here: with an error in the status the next read does nothing, and the test
  // after it leaves.
  if (versionCode != 0) VQ_SET_CODE(status, versionCode);

  const uint64_t count = readRegister(target, kRegGroupCount, status);
  if (status.isFatal()) return;
  if (count < 1 || count > 255) {
    VQ_SET_CODE(status, kStatusInvalidForDevice);
    return;
  }
  groups = vqcofa::kora::Allocator<tGroup>::allocate(count, status);
  if (groups == nullptr) return;
  // Cleared before the count is handed out, since the caller frees every group up to groupCount,
  // even those never read.
  for (uint64_t g = 0; g < count; ++g) groups[g] = {0, 0, nullptr};
  groupCount = count;

  waitForDirectory(target, status);
  // Leaves without the release at the end, which is written only for a directory that reported
  // ready.
  if (status.isFatal()) return;

  for (uint64_t g = 0; g < count && status.isNotFatal(); ++g) {
    writeRegister(target, kRegGroupSelect, g, status);
    const ReadInstruction header[2] = {{0, kRegGroupSubsystem}, {0, kRegEntryCount}};
    uint64_t values[2] = {0, 0};
    target->readMultiple(header, 2, values, status, kTimeoutMs);
    if (status.isFatal()) break;
    tGroup& group = groups[g];
    group.subsystem = static_cast<uint8_t>(values[0]);
    group.entries = vqcofa::kora::Allocator<tEntry>::allocate(values[1], status);
    if (group.entries == nullptr) break;
    // Set only once the array exists, so a non-zero count never goes with a null pointer.
    group.entryCount = values[1];
    for (uint64_t e = 0; e < group.entryCount && status.isNotFatal(); ++e) {
      writeRegister(target, kRegEntrySelect, e, status);
      ReadInstruction fields[6];
      for (uint64_t i = 0; i < 6; ++i) fields[i] = {0, kRegEntryUid + i};
      uint64_t f[6] = {0, 0, 0, 0, 0, 0};
      target->readMultiple(fields, 6, f, status, kTimeoutMs);
      // Everything but the base offset is cut to the width of its field. A failed read stores
      // zeros here and ends both loops.
      group.entries[e] = {static_cast<uint16_t>(f[0]), static_cast<uint16_t>(f[1]),
                          static_cast<uint16_t>(f[2]), static_cast<uint8_t>(f[3]),
                          static_cast<uint8_t>(f[4]), f[5]};
    }
  }
  // The directory is released even when reading it failed.
  tStatus closing;
  // Uses a fresh status because the target would skip the write if an earlier error were still in
  // it; merge then brings the outcome back to the caller.
  writeRegister(target, kRegReady, 0, closing);
  status.merge(closing);
}

void SubsystemMap::buildTree(tGroup* groups, uint64_t groupCount, tStatus& status) {
  // After a failed discovery some entries may never have been filled in, so nothing below may look
  // at them.
  if (status.isFatal()) return;
  // Groups by subsystem number, stable (insertion sort: at most 255).
  for (uint64_t i = 1; i < groupCount; ++i) {
    const tGroup g = groups[i];
    uint64_t j = i;
    for (; j > 0 && groups[j - 1].subsystem > g.subsystem; --j) groups[j] = groups[j - 1];
    groups[j] = g;
  }
  uint64_t total = 0;
  uint64_t childSum = 0;
  for (uint64_t g = 0; g < groupCount; ++g) {
    total += groups[g].entryCount;
    for (uint64_t e = 0; e < groups[g].entryCount; ++e) childSum += groups[g].entries[e].childCount;
  }
  // The entries that are nobody's child number total - childSum, and there must be at least one to
  // serve as the root.
  if (total == 0 || total <= childSum) {
    VQ_SET_CODE(status, kStatusInvalidForDevice);
    return;
  }
  // The root adopts every other top-level entry; its count is 8 bits wide,
  // so more than it can hold leaves no tree rather than a wrapped count.
  uint64_t first = 0;
  while (groups[first].entryCount == 0) ++first;
  // The total is not 0, so the search stops at a group with entries: after sorting, the one with
  // the lowest subsystem number. Its first entry becomes context 0.
  tEntry& rootEntry = groups[first].entries[0];
  // With child counts 1, 0, 1, 0, 0 the total is 5 and the sum 2, so two top-level entries besides
  // the root remain and the root's count becomes 1 + 2 = 3. The test above keeps the subtraction
  // from going below zero.
  const uint64_t rootChildren = rootEntry.childCount + (total - 1 - childSum);
  if (rootChildren > 255) {
    VQ_SET_CODE(status, kStatusInvalidForDevice);
    return;
  }
  // Stored in the entry itself, because the walk below takes its child counts from there.
  rootEntry.childCount = static_cast<uint8_t>(rootChildren);

  destroyContexts();
  if (total > UINT64_MAX / sizeof(Context)) {
    vqcofa::kora::reportTooLarge(status);
    return;
  }
  mContexts = new (VQ_NEW_ARGS(status)) Context[total];
  if (mContexts == nullptr) return;
  mCount = total;

  // The list in tree order, as a pre-order walk.
  const tEntry** list = vqcofa::kora::Allocator<const tEntry*>::allocate(total, status);
  if (list == nullptr) return;
  uint8_t* subsystemOf = vqcofa::kora::Allocator<uint8_t>::allocate(total, status);
  if (subsystemOf == nullptr) {
    vqcofa::kora::Allocator<const tEntry*>::deallocate(list);
    return;
  }
  uint64_t k = 0;
  for (uint64_t g = 0; g < groupCount; ++g) {
    for (uint64_t e = 0; e < groups[g].entryCount; ++e, ++k) {
      // Points into the groups, which the constructor frees only after this method has returned.
      list[k] = &groups[g].entries[e];
      subsystemOf[k] = groups[g].subsystem;
    }
  }
  for (k = 0; k < total && status.isNotFatal(); ++k) {
    const tEntry& entry = *list[k];
    mContexts[k].assign(subsystemOf[k], entry.baseOffset, entry.uid, entry.instance,
                        entry.version, entry.oldestCompatibleVersion);
    const uint8_t n = entry.childCount;
    if (n == 0) continue;
    Context** children = vqcofa::kora::Allocator<Context*>::allocate(n, status);
    if (children == nullptr) break;
    uint8_t found = 0;
    // The number of entries still to be skipped below the child found last; at 0 the next entry is
    // a direct child again.
    uint64_t pending = 0;
    // Descendants follow their parent in the list, so the search starts just behind k. With counts
    // 3, 0, 1, 0, 0 the root takes entries 1 and 2, skips 3 as the child of 2, and takes 4.
    for (uint64_t c = k + 1; c < total && found < n; ++c) {
      if (pending == 0) {
        children[found++] = &mContexts[c];
        pending = list[c]->childCount;
      } else {
        // A skipped entry adds its own children to the wait and then takes itself off it.
        pending += list[c]->childCount;
        --pending;
      }
    }
    mContexts[k].adoptChildren(children, found);
    // The list ended before the announced number of children was found, so the counts do not
    // describe a tree.
    if (found < n) VQ_SET_CODE(status, kStatusInvalidForDevice);
  }
  vqcofa::kora::Allocator<uint8_t>::deallocate(subsystemOf);
  vqcofa::kora::Allocator<const tEntry*>::deallocate(list);
}

Context* SubsystemMap::getContext(uint32_t index, tStatus& status) {
  if (status.isFatal()) return nullptr;
  // An empty map has a count of 0 and so refuses every index.
  if (index >= mCount) {
    VQ_SET_CODE(status, kStatusInvalidArgument);
    return nullptr;
  }
  return &mContexts[index];
}

// Searches by address. The root's index is 0 as well, so only the status tells a failure from the
// root.
uint64_t SubsystemMap::indexOf(const ContextInterface* context, tStatus& status) {
  if (status.isFatal()) return 0;
  for (uint64_t i = 0; i < mCount; ++i) {
    if (&mContexts[i] == context) return i;
  }
  VQ_SET_CODE(status, kStatusInvalidArgument);
  return 0;
}

}  // namespace vqifw
