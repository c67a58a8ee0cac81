// User addresses are not the driver's to dereference.
#include <gtest/gtest.h>

#include "host/userMemory.h"

namespace {

TEST(UserMemoryDeathTest, DirectAccessToAUserAddressCrashes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const uint64_t address = host::userAlloc(16);
  EXPECT_DEATH(
      {
        volatile const uint8_t* p = reinterpret_cast<volatile const uint8_t*>(address);
        [[maybe_unused]] uint8_t v = *p;
      },
      "");
  host::userFree(address);
}

}  // namespace
