/*
 * Builds the subsystem map for a target and, from it, one register accessor per block in five
 * lists, plus the routing host if the map has a routing block. The getters then hand out these
 * objects by index, and the framework keeps ownership of the accessors and the host. Waveform and
 * converter blocks get no accessor; their contexts come straight from the map, with a version
 * check at each request.
 */
#include "source/hxfpga/InstructionFramework.h"

#include "source/hxfpga/TriggerRoutingSteps.h"
#include "vqkora/cppNewDelete/newDelete.h"
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {

using nVQKORA000::kStatusInvalidForDevice;
using nVQKORA000::kStatusNotFound;
using nVQKORAS100::tStatus;

// Tears down in reverse order of building, with the map last because accessors and host were made
// from its contexts.
InstructionFramework::~InstructionFramework() {
  dropRoutingHost();
  for (int list = kLists - 1; list >= 0; --list) dropAccessors(static_cast<List>(list));
  delete mMap;
}

void InstructionFramework::dropAccessors(List list) {
  if (mAccessors[list] != nullptr) {
    // Runs over the allocated length, not the count of finished accessors; slots that were never
    // filled are null, and deleting null does nothing.
    for (uint64_t i = 0; i < mLengths[list]; ++i) delete mAccessors[list][i];
    delete[] mAccessors[list];
  }
  mAccessors[list] = nullptr;
  mLengths[list] = 0;
  mCounts[list] = 0;
}

void InstructionFramework::dropRoutingHost() {
  delete mRoutingHost;
  mRoutingHost = nullptr;
}

// The default case stands for kTriggerSyncs. A map must exist, which initialize ensures before it
// builds the lists.
uint64_t InstructionFramework::listLength(List list) const {
  switch (list) {
    case kChannels: return mMap->getChannelCount();
    case kFrequencyLists: return mMap->getFrequencyListCount();
    case kSyncPulseGens: return mMap->getSyncPulseGenCount();
    case kBrevGens: return mMap->getBrevGenCount();
    default: return mMap->getTriggerSyncCount();
  }
}

vqifw::ContextInterface* InstructionFramework::listContext(List list, uint64_t i) {
  switch (list) {
    case kChannels: return mMap->getChannel(i);
    case kFrequencyLists: return mMap->getFrequencyList(i);
    case kSyncPulseGens: return mMap->getSyncPulseGen(i);
    case kBrevGens: return mMap->getBrevGen(i);
    default: return mMap->getTriggerSync(i);
  }
}

void InstructionFramework::initialize(tStatus& status) {
  if (status.isFatal()) return;
  // Allocated before anything is dropped, so a failed allocation leaves the former map, accessors
  // and host in place.
  ZorvikSubsystemMap* fresh = new (VQ_NEW_ARGS(status)) ZorvikSubsystemMap(mTarget, status);
  if (fresh == nullptr) return;
  dropRoutingHost();
  for (int list = kLists - 1; list >= 0; --list) dropAccessors(static_cast<List>(list));
  delete mMap;
  mMap = fresh;
  // By now the new map has replaced the old one, so a fatal status here leaves a map with empty
  // lists.
  if (status.isFatal()) return;
  for (uint32_t list = 0; list < kLists; ++list) buildAccessors(static_cast<List>(list), status);
  if (status.isNotFatal() && mMap->hasPxiRouting()) {
    mRoutingHost = buildPxiTriggerRoutingHost(mTarget, mMap->getPxiRouting(), status);
  }
}

void InstructionFramework::buildAccessors(List list, tStatus& status) {
  if (status.isFatal()) return;
  const uint64_t n = listLength(list);
  // An empty list still gets one slot, so a null pointer can only mean that the allocation failed.
  Accessor** slots = new (VQ_NEW_ARGS(status)) Accessor*[n == 0 ? 1 : n];
  if (slots == nullptr) return;
  // Nulled before the array is stored, so that dropAccessors can delete a partly built list.
  for (uint64_t i = 0; i < n; ++i) slots[i] = nullptr;
  dropAccessors(list);
  mAccessors[list] = slots;
  mLengths[list] = n;
  for (uint64_t i = 0; i < n; ++i) {
    vqifw::ContextInterface* context = listContext(list, i);
    context->checkVersion(0, 0, true, nullptr, nullptr, status);
    if (status.isFatal()) return;
    slots[i] = new (VQ_NEW_ARGS(status)) Accessor(mTarget, context, true);
    if (status.isFatal()) return;
    // Counted only once built: if the third of four blocks fails, the count stays 2 and
    // getAccessor refuses index 2 onward.
    ++mCounts[list];
  }
}

InstructionFramework::Accessor* InstructionFramework::getAccessor(List list, uint64_t i,
                                                                  tStatus& status) {
  if (status.isFatal()) return nullptr;
  if (i >= mCounts[list]) {
    VQ_SET_CODE(status, kStatusNotFound);
    return nullptr;
  }
  return mAccessors[list][i];
}

namespace {

vqifw::ContextInterface* checkedContext(ZorvikSubsystemMap* map, bool wfm, uint64_t i,
                                        uint16_t version, uint16_t oldest, tStatus& status) {
  if (status.isFatal()) return nullptr;
  // Without a map the count is 0, so any index ends in not found rather than a null access.
  const uint64_t count = map == nullptr ? 0 : (wfm ? map->getWfmCount() : map->getTdcCount());
  if (i >= count) {
    VQ_SET_CODE(status, kStatusNotFound);
    return nullptr;
  }
  vqifw::ContextInterface* context = wfm ? map->getWfm(i) : map->getTdc(i);
  context->checkVersion(version, oldest, true, nullptr, nullptr, status);
  return context;
}

}  // namespace

vqifw::ContextInterface* InstructionFramework::getWfmSubsystem(uint64_t i, tStatus& status) {
  // Asks for version 7 with 4 as the oldest; the converter below uses 0 for both.
  return checkedContext(mMap, true, i, 7, 4, status);
}

vqifw::ContextInterface* InstructionFramework::getTdcSubsystem(uint64_t i, tStatus& status) {
  return checkedContext(mMap, false, i, 0, 0, status);
}

vqpxiroutingmatrix::PxiTriggerRoutingHost* InstructionFramework::getPxiTriggerRoutingHost(
    tStatus& status) {
  if (status.isFatal()) return nullptr;
  if (mRoutingHost == nullptr) VQ_SET_CODE(status, kStatusInvalidForDevice);
  return mRoutingHost;
}

}  // namespace vqzorvikkbd
