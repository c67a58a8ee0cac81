/*
 * Serves two control codes by passing the 16-byte id to the interface provider; results travel
 * through the out buffer and the status, and the return value is 0 in every case.
 */
#include "vqk9k/tFpgaParent.h"

#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {
namespace nVQK9K_1_1 {

uint64_t tFpgaParent::control(uint32_t code, const void* in, uint64_t inSize, void* out,
                              uint64_t outSize, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return 0;
  if (code == kControlGetInterface && in != nullptr && inSize >= 16 && out != nullptr &&
      outSize >= 8 && provider_ != nullptr) {
    *static_cast<uint64_t*>(out) =
        reinterpret_cast<uint64_t>(provider_->getInterface(in, status));
  } else if (code == kControlReleaseInterface && in != nullptr && inSize >= 24 &&
             out != nullptr && outSize != 0 && provider_ != nullptr) {
    uint64_t given = 0;
    // The pointer follows the id, hence the 24-byte minimum; copying it bytewise needs no
    // alignment of the buffer.
    __builtin_memcpy(&given, static_cast<const uint8_t*>(in) + 16, 8);
    provider_->releaseInterface(in, reinterpret_cast<void*>(given));
  } else {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
  }
  return 0;
}

}  // namespace nVQK9K_1_1
}  // namespace vqzorvikkbd
