// Version numbers and the registration's version check.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/faults.h"
#include "pixki/DynamicAccessInterfaceBase.h"
#include "vqPeloTools/Registration.h"
#include "vqPeloTools/Version.h"

namespace {

using nVQKORAS100::tStatus;
using vqpelotools::Registration;
using vqpelotools::Version;

// Checks how version texts become a packed word plus an optional long build, how versions print
// and compare, and how a registration judges a requested version. Table rows are converted by two
// small helpers; the parsing one expects a zero status, so malformed texts go to Version::parse
// directly. The registration tests rest on the same ordering, measuring a request against the
// oldest compatible and the current version.
Version parsed(const char* text) {
  tStatus status;
  Version v;
  Version::parse(v, text, status);
  EXPECT_EQ(status.getCode(), 0) << text;
  return v;
}

std::string text(const Version& v) {
  char buffer[Version::kTextSize];
  tStatus status;
  v.toString(buffer, status);
  return buffer;
}

TEST(Version, ParsesDottedAndCompactTexts) {
  struct Case {
    const char* text;
    uint32_t packed;
    uint32_t longBuild;
    const char* printed;
  };
  // The packed word holds major in bits 24 to 31, minor in 20 to 23, update in 16 to 19, phase in
  // 14 and 15, and build in the low 14. For 21.8.0f113 these are 0x15, 8, 0, 3 and 0x71, hence
  // 0x1580C071. A build above 16383 leaves the low bits 0 and goes to the long build instead.
  const Case cases[] = {
      {"3.0.0f0", 0x0300C000, 0, "3.0.0f0"},
      {"1.0.0d0", 0x01000000, 0, "1.0.0d0"},
      {"21.8.0f113", 0x1580C071, 0, "21.8.0f113"},
      {"2.0.0f17030210", 0x0200C000, 17030210, "2.0.0f17030210"},
      {"1.0.0a0", 0x01004000, 0, "1.0.0a0"},
      {"1.0.0f18102410", 0x0100C000, 18102410, "1.0.0f18102410"},
      {"1.0.0d15051113", 0x01000000, 15051113, "1.0.0d15051113"},
      {"100d5", 0x01000005, 0, "1.0.0d5"},
      {"255.15.15b16383", 0xFFFFBFFF, 0, "255.15.15b16383"},
      {"0.0.0d16384", 0x00000000, 16384, "0.0.0d16384"},
      {"007.01.2f3", 0x07120003 | 0xC000, 0, "7.1.2f3"},
      {"", 0, 0, "0.0.0d0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Version v = parsed(c.text);
    EXPECT_EQ(v.getPacked(), c.packed);
    EXPECT_EQ(v.getLongBuild(), c.longBuild);
    EXPECT_EQ(text(v), c.printed);
  }
  EXPECT_EQ(parsed("100d5"), parsed("1.0.0d5"));
  tStatus status;
  Version v = parsed("3.0.0f0");
  Version::parse(v, nullptr, status);
  EXPECT_TRUE(v.isZero());
  EXPECT_EQ(status.getCode(), 0);
}

TEST(Version, RejectsMalformedAndOutOfRangeTexts) {
  struct Case {
    const char* text;
    int64_t code;
  };
  // -240008 marks a text of the wrong form, -240026 a well-formed one with a number too large.
  // 4294967296 is one past 32 bits, and the very long major must not wrap round to a small value.
  const Case cases[] = {
      {"1.2.3x4", -240008},  {"1.2", -240008},       {"1.2.3f", -240008},
      {"1.2.3f4z", -240008}, {"1234", -240008},      {"12a4f5", -240008},
      {".1.2f3", -240008},   {"1..2f3", -240008},    {"1.2.f3", -240008},
      {"1.2.3", -240008},    {"256.0.0f0", -240026}, {"1.16.0f0", -240026},
      {"1.0.16f0", -240026}, {"1.0.0f4294967296", -240026},
      {"99999999999999999999.0.0f0", -240026},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    tStatus status;
    // Starts non-zero, so isZero below shows that a failed parse clears the old value.
    Version v = Version(1, 2, 3, 3, 4, status);
    Version::parse(v, c.text, status);
    EXPECT_EQ(status.getCode(), c.code);
    EXPECT_TRUE(v.isZero());
  }
}

TEST(Version, ComponentsAreChecked) {
  struct Case {
    uint32_t major, minor, update, phase, build;
    int64_t code;
  };
  // The first four rows each put one component one past its limit; the last holds all at their
  // maximum, where the build may fill 32 bits.
  const Case cases[] = {{256, 0, 0, 0, 0, -240026}, {0, 16, 0, 0, 0, -240026},
                        {0, 0, 16, 0, 0, -240026},  {0, 0, 0, 4, 0, -240026},
                        {255, 15, 15, 3, 0xFFFFFFFF, 0}};
  for (const Case& c : cases) {
    tStatus status;
    Version v(c.major, c.minor, c.update, c.phase, c.build, status);
    EXPECT_EQ(status.getCode(), c.code);
    if (c.code != 0) {
      EXPECT_TRUE(v.isZero());
    }
  }
  tStatus status;
  EXPECT_EQ(vqpelotools::phaseFromLetter('b', status), 2u);
  EXPECT_EQ(vqpelotools::letterFromPhase(3, status), 'f');
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(vqpelotools::phaseFromLetter('x', status), 0u);
  EXPECT_EQ(status.getCode(), -240008);
  // A new status, because the one above already carries -240008 and could not show that this call
  // reported it.
  tStatus second;
  EXPECT_EQ(vqpelotools::letterFromPhase(4, second), '\0');
  EXPECT_EQ(second.getCode(), -240008);
}

TEST(Version, OrdersByPackedWordFirst) {
  EXPECT_LT(parsed("1.0.0f5"), parsed("1.0.1d0"));
  EXPECT_LT(parsed("1.0.0a9"), parsed("1.0.0b0"));
  // Neighbours across a major step: 0x02000000 against 0x01FFFFFF.
  EXPECT_GT(parsed("2.0.0d0"), parsed("1.15.15f16383"));
  // A long build lives outside the packed word, so it orders below every
  // small non-zero build of the same version, and above build 0.
  EXPECT_LT(parsed("1.0.0f18102410"), parsed("1.0.0f1"));
  EXPECT_GT(parsed("1.0.0f18102410"), parsed("1.0.0f0"));
  // Both pack to 0x0100C000, so only the long build decides.
  EXPECT_LT(parsed("1.0.0f16384"), parsed("1.0.0f16385"));
  EXPECT_NE(parsed("1.0.0f16384"), parsed("1.0.0f0"));
  EXPECT_FALSE(parsed("3.0.0f0") < parsed("3.0.0f0"));
  EXPECT_EQ(Version::zero(), Version());
}

TEST(Version, LongestTextStaysInsideItsBuffer) {
  tStatus status;
  // Eight spare bytes follow the text area. The longest text takes 20 characters and a terminator,
  // and the first spare byte must keep its x.
  char buffer[Version::kTextSize + 8];
  std::memset(buffer, 'x', sizeof buffer);
  Version(255, 15, 15, 3, 0xFFFFFFFF, status).toString(buffer, status);
  EXPECT_STREQ(buffer, "255.15.15f4294967295");
  EXPECT_EQ(buffer[Version::kTextSize], 'x');
}

TEST(Registration, CheckVersionCases) {
  struct Case {
    const char* version;
    const char* oldest;
    const char* requested;   // "" for none
    int64_t code;
  };
  // Both limits are inclusive. A request below the oldest version gives -240000, one above the
  // current version the positive 240000. 1.0.0d9 is refused against 1.0.0a0 because phase outranks
  // build: 0x01000009 is below 0x01004000. A version missing on one side gives -240023 or -240022;
  // missing on both is accepted.
  const Case cases[] = {
      {"3.0.0f0", "1.0.0d0", "3.0.0f0", 0},
      {"3.0.0f0", "1.0.0d0", "0.9.0f0", -240000},
      {"3.0.0f0", "1.0.0d0", "3.0.1d0", 240000},
      {"3.0.0f0", "1.0.0d0", "1.0.0d0", 0},
      {"3.0.0f0", "1.0.0d0", "", -240023},
      {"", "", "", 0},
      {"", "", "1.0.0f0", -240022},
      {"21.8.0f113", "1.0.0a0", "1.0.0d9", -240000},
      {"21.8.0f113", "1.0.0a0", "21.8.0f114", 240000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.version << " asked " << c.requested);
    tStatus status;
    Registration registration(c.version, c.oldest, status);
    ASSERT_EQ(status.getCode(), 0);
    EXPECT_EQ(registration.getSupportsVersioning(), c.version[0] != '\0');
    registration.checkVersion(parsed(c.requested), status);
    EXPECT_EQ(status.getCode(), c.code);
  }
}

TEST(Registration, KeepsBothVersionsAndReportsBadTexts) {
  tStatus status;
  Registration registration("21.8.0f113", "1.0.0a0", status);
  EXPECT_EQ(registration.getVersion(), parsed("21.8.0f113"));
  EXPECT_EQ(registration.getOldestCompatibleVersion(), parsed("1.0.0a0"));

  tStatus bad;
  Registration broken("1.2", "1.0.0a0", bad);
  EXPECT_EQ(bad.getCode(), -240008);

  // A check on a status that already failed changes nothing.
  tStatus failed;
  // The zero version would otherwise give -240023 here, as in the table above.
  failed.code = -1;
  registration.checkVersion(Version(), failed);
  EXPECT_EQ(failed.getCode(), -1);
}

TEST(Registration, OwnsARecursiveMutex) {
  tStatus status;
  Registration registration("1.0.0a0", "1.0.0a0", status);
  ASSERT_EQ(status.getCode(), 0);
  ASSERT_TRUE(registration.getMutex().isCreated());
  registration.getMutex().acquire();
  // This second acquire on the same thread must return, and each acquire needs its own release.
  registration.getMutex().acquire();
  EXPECT_EQ(registration.getMutex().getDepth(), 2u);
  registration.getMutex().release();
  registration.getMutex().release();

  host::FaultScope noMutex(host::fault::kMutex);
  tStatus failed;
  Registration without("1.0.0a0", "1.0.0a0", failed);
  EXPECT_EQ(failed.getCode(), -52000);
  EXPECT_FALSE(without.getMutex().isCreated());
}

}  // namespace
