/*
 * Implements one node of the tree of discovered blocks. assign and adoptChildren fill it; the
 * other methods only read it, turning block offsets into instructions, packing the identity
 * fields, comparing versions and searching the children. Lookups do not descend: grandchildren are
 * reached through the child returned.
 */
#include "vqifw/Context.h"

#include "vqcofa/kora/Allocator.h"
#include "vqkora/containers/tVersionCompatibility.h"
#include "vqkora/status/statusCodes.h"

namespace vqifw {

using nVQKORAS100::tStatus;
using vqzorvikkbd::nVQKORA000::driverCode;

// Frees the pointer array only; the child contexts themselves are not deleted here.
Context::~Context() { vqcofa::kora::Allocator<Context*>::deallocate(mChildren); }

void Context::assign(uint8_t subsystem, uint64_t baseOffset, uint16_t uid, uint8_t instance,
                     uint16_t version, uint16_t oldestCompatibleVersion) {
  mSubsystem = subsystem;
  mBaseOffset = baseOffset;
  mUid = uid;
  mInstance = instance;
  mVersion = version;
  mOldestCompatibleVersion = oldestCompatibleVersion;
}

// The array held so far is freed first, so the new one must be a different array, from the same
// allocator, with count entries.
void Context::adoptChildren(Context** children, uint8_t count) {
  vqcofa::kora::Allocator<Context*>::deallocate(mChildren);
  mChildren = children;
  mChildCount = count;
}

// Offsets are relative to the block: base 0x1000 and offset 0x10 give 0x1010.
ReadInstruction Context::contextualizeRead(uint64_t offset, tStatus&) {
  return {mSubsystem, mBaseOffset + offset};
}

WriteInstruction Context::contextualizeWrite(uint64_t offset, uint64_t data, tStatus&) {
  return {mSubsystem, mBaseOffset + offset, data};
}

// The casts widen each field before its shift, as shifts by 32 and 48 need a 64-bit operand. Uid
// 0x0102, instance 3, version 5 and oldest compatible 4 give 0x0004000500030102; bits 24 to 31
// stay zero.
uint64_t Context::getInfo(tStatus&) {
  return static_cast<uint64_t>(mUid) | static_cast<uint64_t>(mInstance) << 16 |
         static_cast<uint64_t>(mVersion) << 32 |
         static_cast<uint64_t>(mOldestCompatibleVersion) << 48;
}

void Context::getSubsystemAndOffset(uint8_t* subsystem, uint64_t* offset, tStatus& status) {
  if (status.isFatal()) return;
  if (subsystem != nullptr) *subsystem = mSubsystem;
  if (offset != nullptr) *offset = mBaseOffset;
}

void Context::checkVersion(uint16_t version, uint16_t oldestCompatibleVersion, bool strict,
                           bool* blockTooOld, bool* softwareTooOld, tStatus& status) {
  if (status.isFatal()) return;
  // Without strict, the flags are the only way to learn of a too-old side, so both pointers are
  // required; with strict, either may be null.
  if (!strict && (blockTooOld == nullptr || softwareTooOld == nullptr)) {
    VQ_SET_CODE(status, vqzorvikkbd::nVQKORA000::kStatusInvalidArgument);
    return;
  }
  // Ours is the self pair, the block's the peer pair: a later condition's
  // code replaces an earlier one's, so -52005 wins over -52003, and both
  // over the two too-old cases.
  vqzorvikkbd::nVQKORA000::tVersionCompatibility check;
  // Passing 0 when not strict gives the two too-old cases no code of their own, so they show in
  // the flags alone.
  vqzorvikkbd::nVQKORA000::checkVersionCompatibility(
      check, version, oldestCompatibleVersion, mVersion, mOldestCompatibleVersion,
      strict ? static_cast<uint32_t>(kCodeBlockTooOld) : 0u,
      strict ? static_cast<uint32_t>(kCodeSoftwareTooOld) : 0u,
      static_cast<uint32_t>(vqzorvikkbd::nVQKORA000::kStatusInvalidArgument),
      static_cast<uint32_t>(vqzorvikkbd::nVQKORA000::kStatusInvalidForDevice));
  if (blockTooOld != nullptr) *blockTooOld = vqzorvikkbd::nVQKORA000::isPeerTooOld(check);
  if (softwareTooOld != nullptr) *softwareTooOld = vqzorvikkbd::nVQKORA000::isSelfTooOld(check);
  const int64_t code = vqzorvikkbd::nVQKORA000::getVersionCheckStatus(check);
  if (code != 0) VQ_SET_CODE(status, code);
}

ContextInterface* Context::getChild(uint16_t uid, uint8_t instance, tStatus& status) {
  if (status.isFatal()) return nullptr;
  // An 8-bit index is enough because adoptChildren takes an 8-bit count. With duplicates, the
  // first match wins.
  for (uint8_t i = 0; i < mChildCount; ++i) {
    if (mChildren[i]->mUid == uid && mChildren[i]->mInstance == instance) return mChildren[i];
  }
  VQ_SET_CODE(status, driverCode(kCodeChildNotFound));
  return nullptr;
}

// No match leaves the vector empty and sets no error, unlike getChild. With a fatal status the
// vector keeps its old contents.
void Context::getChildrenByUid(uint16_t uid, ContextVector& children, tStatus& status) {
  if (status.isFatal()) return;
  children.clear();
  for (uint8_t i = 0; i < mChildCount; ++i) {
    if (mChildren[i]->mUid == uid) children.push_back(mChildren[i], status);
  }
}

void Context::getChildren(ContextVector& children, tStatus& status) {
  if (status.isFatal()) return;
  children.clear();
  for (uint8_t i = 0; i < mChildCount; ++i) children.push_back(mChildren[i], status);
}

}  // namespace vqifw
