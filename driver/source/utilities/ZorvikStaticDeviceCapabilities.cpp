/*
 * Turns a subsystem ID into a model's fixed capabilities by picking one of three table rows and
 * scaling the size by the channel count. The rows follow the ID order, two IDs to a row, so
 * reordering them would give models the wrong values.
 */
#include "source/utilities/ZorvikStaticDeviceCapabilities.h"

namespace vqzorvikkbd {
namespace {

// One line per model line (Y11, Y12, Y13); the channel count and size
// depend on the variant.
struct tLine {
  uint64_t size1ch;
  uint32_t valueA;
  uint32_t valueB;
  uint64_t fixed[ZorvikStaticDeviceCapabilities::kFixedCount];
  uint8_t flags;
};

constexpr tLine kLines[3] = {
    {0x8000000, 17000, 15056,
     {3125000, 200000000, 94, 200000000, 0, 20000000, 10000000, 10000000, 1000000, 1000000}, 0},
    {0x8000000, 8000, 6460,
     {3125000, 200000000, 94, 200000000, 0, 40000000, 25000000, 25000000, 5000000, 5000000}, 1},
    {0x20000000, 3750, 2400,
     {10, 250000000, 94, 400000000, 0, 80000000, 50000000, 30000000, 50000000, 30000000}, 1},
};

constexpr nVQKORA000::tFixedPointFormat kFormat(false, 64, 64);
constexpr nVQKORA000::tFixedPointFormat kFormatFixed2(false, 64, 40);

}  // namespace

ZorvikStaticDeviceCapabilities::ZorvikStaticDeviceCapabilities(uint16_t subsystemId)
    : numChannels_(0),
      sizeValue_(0),
      value100M_(0),
      value8_(0),
      clockingOption_(0),
      adjustmentDacVariant_(0),
      valueA_(0),
      valueB_(0),
      fixed_(),
      flagA_(0),
      flagB_(0) {
  // This check keeps the index within 0 to 5 and so the row within 0 to 2; other IDs keep the
  // zeros set above.
  if (subsystemId < 0x3A05 || subsystemId > 0x3A0A) return;
  const uint32_t index = subsystemId - 0x3A05u;
  // ID 0x3A08 gives index 3: row 1, 2 channels, and a size of 2 * 0x8000000 = 0x10000000.
  const tLine& line = kLines[index / 2];
  const uint64_t channels = index % 2 + 1;
  numChannels_ = channels;
  sizeValue_ = line.size1ch * channels;
  value100M_ = 100000000;
  value8_ = 8;
  clockingOption_ = 1;
  adjustmentDacVariant_ = 1;
  valueA_ = line.valueA;
  valueB_ = line.valueB;
  for (uint32_t i = 0; i < kFixedCount; ++i) {
    // Entry 2 alone uses the other format.
    fixed_[i] = nVQKORA000::tFixedPointValue(line.fixed[i], i == 2 ? kFormatFixed2 : kFormat);
  }
  flagA_ = line.flags;
  flagB_ = line.flags;
}

}  // namespace vqzorvikkbd
