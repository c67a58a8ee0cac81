/*
 * Picks the embedded FPGA image for a PCI subsystem ID and returns its start and length. The bytes
 * stay in the driver's own data, so the result is a view that the caller must not free.
 */
#include "source/FpgaImages.h"

#include "vqkora/status/statusCodes.h"

// Each image is followed by its size as a u64.
extern "C" {
extern const uint8_t _binary_fpgaImage0_bin_start[];
extern const uint8_t _binary_fpgaImage0_bin_end[];
extern const uint8_t _binary_fpgaImage1_bin_start[];
extern const uint8_t _binary_fpgaImage1_bin_end[];
extern const uint8_t _binary_fpgaImage2_bin_start[];
extern const uint8_t _binary_fpgaImage2_bin_end[];
}

namespace vqzorvikkbd {
namespace {

tFpgaImage imageOf(const uint8_t* start, const uint8_t* end) {
  uint64_t size;
  // The compiler cannot know the symbols bound one block: go by address.
  const auto* sizeField =
      reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(end) - sizeof size);
  // A copy rather than a dereference, since the eight bytes before the end symbol need not be
  // aligned for a u64.
  __builtin_memcpy(&size, sizeField, sizeof size);
  return tFpgaImage{start, size};
}

}  // namespace

tFpgaImage getFpgaImage(uint16_t subsystemId, nVQKORAS100::tStatus& status) {
  switch (subsystemId) {
    case 0x3A05:
    case 0x3A06:
    case 0x3A07:
    case 0x3A08:
      return imageOf(_binary_fpgaImage0_bin_start, _binary_fpgaImage0_bin_end);
    case 0x3A09:
      return imageOf(_binary_fpgaImage1_bin_start, _binary_fpgaImage1_bin_end);
    case 0x3A0A:
      return imageOf(_binary_fpgaImage2_bin_start, _binary_fpgaImage2_bin_end);
    default:
      // An earlier error keeps its code; the caller gets the null image either way.
      if (status.isNotFatal()) VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
      return tFpgaImage{nullptr, 0};
  }
}

}  // namespace vqzorvikkbd
