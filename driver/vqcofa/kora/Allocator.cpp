/*
 * Reports a size too large to represent as out of memory, without trying an allocation.
 */
#include "vqcofa/kora/Allocator.h"

#include "vqkora/status/statusCodes.h"

namespace vqcofa {
namespace kora {

void reportTooLarge(nVQKORAS100::tStatus& status) {
  VQ_SET_CODE(status, vqzorvikkbd::nVQKORA000::kStatusOutOfMemory);
}

}  // namespace kora
}  // namespace vqcofa
