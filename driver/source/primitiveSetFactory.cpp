/*
 * Holds one shared choice of primitive set factory, with the board's own builder as the default.
 */
#include "source/iPrimitiveSet.h"
#include "source/zorvikPrimitives/ZorvikPrimitives.h"
#include "vqkora/cppNewDelete/newDelete.h"
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {

namespace {

// The board's own primitive set; kept even when its construction failed.
iPrimitiveSet* buildZorvikPrimitives(const ZorvikStaticDeviceCapabilities& capabilities,
                                     uint64_t bar0, nVQKORAS100::tStatus& status) {
  return new (status, false) ZorvikPrimitives(capabilities, bar0, status);
}

tPrimitiveSetFactory gFactory = nullptr;

}  // namespace

// The acquire load pairs with the release store in the setter, so a thread that sees a new factory
// also sees what was written before it was set.
tPrimitiveSetFactory getPrimitiveSetFactory() {
  const tPrimitiveSetFactory f = __atomic_load_n(&gFactory, __ATOMIC_ACQUIRE);
  return f != nullptr ? f : buildZorvikPrimitives;
}

// Null brings back the default builder.
void setPrimitiveSetFactory(tPrimitiveSetFactory factory) {
  __atomic_store_n(&gFactory, factory, __ATOMIC_RELEASE);
}

}  // namespace vqzorvikkbd
