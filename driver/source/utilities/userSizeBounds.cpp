/*
 * Turns a requested element count into a byte size with checked arithmetic, so that a caller can
 * refuse it before allocating.
 */
#include "source/utilities/userSizeBounds.h"

#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {

uint64_t checkedUserSize(uint64_t count, const tUserSizeBound& bound, uint64_t extra,
                         nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return 0;
  uint64_t elements = 0;
  uint64_t bytes = 0;
  // The overflow test precedes the bound, so a wrapped sum cannot pass as a small count.
  if (__builtin_add_overflow(count, extra, &elements) || elements > bound.maxCount ||
      __builtin_mul_overflow(elements, bound.elementSize, &bytes)) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
    return 0;
  }
  return bytes;
}

}  // namespace vqzorvikkbd
