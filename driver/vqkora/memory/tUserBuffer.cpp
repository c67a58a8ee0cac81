/*
 * Moves data between kernel memory and one user-space range, with read and write each passing
 * through checkRange before the kernel layer does the copy.
 */
#include "vqkora/memory/tUserBuffer.h"

#include "vqkora/kix/nVQKIX_user.h"
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

tUserBuffer::tUserBuffer(const tEventDescriptor*, uint64_t address, uint64_t size,
                         nVQKORAS100::tStatus&)
    : address_(address), size_(size) {}

// Comparing length with size_ - offset avoids a sum that could wrap, and testing offset first
// keeps that subtraction from going below zero. With size 100 and offset 40, a length of 60 passes
// and 61 is refused.
bool tUserBuffer::checkRange(uint64_t offset, uint64_t length,
                             nVQKORAS100::tStatus& status) const {
  // Offsets come from user records: keep every copy inside the described
  // buffer, and within what one kernel copy can carry.
  if (offset > size_ || length > size_ - offset || length > 0xFFFFFFFFull) {
    VQ_SET_CODE(status, kStatusInvalidArgument);
    return false;
  }
  return true;
}

void tUserBuffer::read(uint64_t offset, void* destination, uint64_t length,
                       nVQKORAS100::tStatus& status) const {
  if (status.isFatal() || !checkRange(offset, length, status)) return;
  // The narrowing cast loses nothing because checkRange has capped length at 32 bits.
  VQ_SET_KIX_STATUS(nVQKIX100_replicateInboundIOControlBuffer(
                        destination, address_ + offset, static_cast<uint32_t>(length)),
                    status);
}

void tUserBuffer::write(uint64_t offset, const void* source, uint64_t length,
                        nVQKORAS100::tStatus& status) const {
  if (status.isFatal() || !checkRange(offset, length, status)) return;
  VQ_SET_KIX_STATUS(nVQKIX100_replicateOutboundIOControlBuffer(
                        address_ + offset, source, static_cast<uint32_t>(length)),
                    status);
}

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
