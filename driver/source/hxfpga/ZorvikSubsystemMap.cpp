/*
 * Walks the discovery tree once, at construction, and keeps pointers to the blocks it finds. The
 * generation group gates everything else: without it the lists stay empty and the routing and sync
 * groups are not looked up.
 */
#include "source/hxfpga/ZorvikSubsystemMap.h"

#include "source/hxfpga/engineCodes.h"

namespace vqzorvikkbd {

using nVQKORAS100::tStatus;

ZorvikSubsystemMap::ZorvikSubsystemMap(vqifw::InstructionTarget* target, tStatus& status)
    : vqifw::SubsystemMap(target, status) {
  if (status.isFatal()) return;
  mRoot = getContext(0, status);
  if (status.isFatal() || mRoot == nullptr) return;

  // A missing group is an image without those blocks, not an error.
  tStatus own;
  mGenerationGroup = mRoot->getChild(kUidGenerationGroup, 0, own);
  if (own.isFatal() || mGenerationGroup == nullptr) {
    mGenerationGroup = nullptr;
    return;
  }
  // Each call returns at once on a fatal status, so one check after the three is enough.
  fillOrderedList(kUidChannel, mChannels, status);
  fillOrderedList(kUidFrequencyList, mFrequencyLists, status);
  fillOrderedList(kUidWaveform, mWfms, status);
  if (status.isFatal()) return;

  // A local status keeps a failed lookup from reaching the caller; routing is optional.
  tStatus routing;
  mPxiRouting = mGenerationGroup->getChild(kUidPxiRouting, 0, routing);
  if (routing.isFatal()) mPxiRouting = nullptr;

  tStatus sync;
  mSyncGroup = mGenerationGroup->getChild(kUidSyncGroup, 0, sync);
  if (sync.isFatal() || mSyncGroup == nullptr) {
    mSyncGroup = nullptr;
    return;
  }
  // Unlike the lists above, these are not checked for instance order.
  mSyncGroup->getChildrenByUid(kUidTdc, mTdcs, status);
  mSyncGroup->getChildrenByUid(kUidSyncPulseGen, mSyncPulseGens, status);
  mSyncGroup->getChildrenByUid(kUidBrevGen, mBrevGens, status);
  mSyncGroup->getChildrenByUid(kUidTriggerSync, mTriggerSyncs, status);
}

void ZorvikSubsystemMap::fillOrderedList(uint16_t uid, vqifw::ContextVector& list,
                                         tStatus& status) {
  if (status.isFatal()) return;
  mGenerationGroup->getChildrenByUid(uid, list, status);
  if (status.isFatal()) return;
  bool outOfOrder = false;
  for (uint64_t i = 0; i < list.size(); ++i) {
    tStatus info;
    const uint64_t word = list[i]->getInfo(info);
    // Bits 16 to 23 carry the instance number: 0x00020000 belongs at index 2. Eight bits cannot
    // match an index above 255.
    if (((word >> 16) & 0xFF) != i) outOfOrder = true;
  }
  if (outOfOrder) VQ_SET_CODE(status, kCodeInstanceOutOfOrder);
}

}  // namespace vqzorvikkbd
