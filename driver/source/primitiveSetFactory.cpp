#include "source/iPrimitiveSet.h"
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {

namespace {

// The board primitives are not part of this driver yet: nothing is built.
iPrimitiveSet* notBuilt(const ZorvikStaticDeviceCapabilities&, uint64_t,
                        nVQKORAS100::tStatus& status) {
  VQ_SET_CODE(status, nVQKORA000::kStatusNotSupported);
  return nullptr;
}

tPrimitiveSetFactory gFactory = nullptr;

}  // namespace

tPrimitiveSetFactory getPrimitiveSetFactory() {
  const tPrimitiveSetFactory f = __atomic_load_n(&gFactory, __ATOMIC_ACQUIRE);
  return f != nullptr ? f : notBuilt;
}

void setPrimitiveSetFactory(tPrimitiveSetFactory factory) {
  __atomic_store_n(&gFactory, factory, __ATOMIC_RELEASE);
}

}  // namespace vqzorvikkbd
