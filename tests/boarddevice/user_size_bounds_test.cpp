// The bounds of user-sized allocations and the checked size function.
#include <gtest/gtest.h>

#include "source/utilities/userSizeBounds.h"

namespace vqtest {
namespace {

using namespace vqzorvikkbd;

TEST(UserSizeBounds, TheBoardsOwnLimitsAreTheBoundsWhereTheyExist) {
  EXPECT_EQ(kNcoTableBound.maxCount, 16384u);
  EXPECT_EQ(kNcoTableBound.elementSize, 4u);
  EXPECT_EQ(kFrequencyListBound.maxCount, 1024u);
  EXPECT_EQ(kFrequencyListBound.elementSize, 64u);
  EXPECT_EQ(kRouteSeedBound.elementSize, 12u);
  EXPECT_EQ(kRouteTerminalBound.elementSize, 4u);
  EXPECT_EQ(kRoutePossibilityBound.elementSize, 20u);
  EXPECT_EQ(kMapNameBound.elementSize, 1u);
}

// The extra bytes do not count against maxCount: 256 one-byte elements plus 1 extra give 257
// bytes, while a count of 257 is refused. The last wrapping row has a bound of UINT64_MAX, so only
// the multiplication can refuse it: 2^62 elements of 4 bytes make 2^64, which would wrap to 0.
TEST(UserSizeBounds, SizesAboveTheBoundOrPast64BitsAreRefusedBeforeAllocating) {
  const struct {
    uint64_t count;
    tUserSizeBound bound;
    uint64_t extra;
    uint64_t bytes;   // 0: refused
  } cases[] = {
      {1024, kFrequencyListBound, 0, 65536},
      {1025, kFrequencyListBound, 0, 0},
      {16384, kNcoTableBound, 0, 65536},
      {16385, kNcoTableBound, 0, 0},
      {256, kMapNameBound, 1, 257},
      {257, kMapNameBound, 1, 0},
      {UINT64_MAX, kMapNameBound, 1, 0},                    // count + 1 wraps
      {UINT64_MAX / 4 + 1, {UINT64_MAX, 4}, 0, 0},          // bytes wrap
      {0, kRouteSeedBound, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    nVQKORAS100::tStatus status;
    EXPECT_EQ(checkedUserSize(c.count, c.bound, c.extra, status), c.bytes);
    // A count of 0 also gives 0 bytes but is accepted, so the size alone does not tell a refusal.
    const bool refused = c.bytes == 0 && c.count != 0;
    EXPECT_EQ(status.getCode(), refused ? -52005 : 0);
  }
  nVQKORAS100::tStatus seeded;
  // One element would fit, so the 0 comes from the error already held, and that earlier code is
  // kept.
  VQ_SET_CODE(seeded, -52007);
  EXPECT_EQ(checkedUserSize(1, kNcoTableBound, 0, seeded), 0u);
  EXPECT_EQ(seeded.getCode(), -52007);
}

}  // namespace
}  // namespace vqtest
