/*
 * Checks the status record, which carries a result code through the library, and the functions
 * that translate codes to and from the kernel's own. A record keeps the first error it is given:
 * zero means success, a positive code is a warning and a negative one an error. Records come in
 * two sizes, and the short one holds the code alone, while the full one adds component, file, line
 * and a stack trace ended by a zero word. Setting, merging and printing all depend on that size.
 * The translation tests then show which codes survive a round trip and which fall back to a
 * general one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vqkora/status/statusCodes.h"

using nVQKORAS100::tStatus;
using namespace vqzorvikkbd::nVQKORA000;

namespace {

tStatus full() { return tStatus(tStatus::kFullSize); }

TEST(StatusRecord, FirstErrorWinsAndWarningsYieldOnlyToErrors) {
  struct Case {
    int64_t held, given, expected;
    bool stored;
  };
  // A held zero takes any non-zero code, a held warning gives way only to an error, and a held
  // error stays. So 5 then 7 keeps 5 and returns false, while 5 then -52007 stores the error.
  const Case cases[] = {
      {0, 0, 0, false},      {0, 5, 5, true},         {5, 7, 5, false},
      {5, -52007, -52007, true}, {-52007, 0, -52007, false}, {-52007, -52000, -52007, false},
      {-52007, 9, -52007, false},
  };
  for (const Case& c : cases) {
    tStatus s;
    s.code = c.held;
    EXPECT_EQ(s.setCode(c.given, "vqy13k", "f.cpp", 1), c.stored) << c.held << " <- " << c.given;
    EXPECT_EQ(s.code, c.expected);
  }
}

TEST(StatusRecord, ShortRecordStoresOnlyTheCode) {
  // A short record's owner may provide only 16 bytes: nothing past them moves.
  unsigned char storage[sizeof(tStatus)];
  // The fill comes before the placement new, so the loop below also catches a constructor that
  // writes past byte 16.
  std::memset(storage, 0xAB, sizeof storage);
  auto* s = new (storage) tStatus();
  EXPECT_TRUE(s->setCode(-52005, "vqy13k", "file.cpp", 12));
  EXPECT_EQ(s->code, -52005);
  for (size_t i = 16; i < sizeof storage; ++i) ASSERT_EQ(storage[i], 0xAB) << i;
}

TEST(StatusRecord, FullRecordTakesOriginAndTruncatesNames) {
  tStatus s = full();
  // A stale trace word: setting a code must zero the first entry, or print would show an old trace
  // under the new error.
  s.stack[0] = 77;
  ASSERT_TRUE(s.setCode(-1, "abcdefghijkl", "x.cpp", 33));
  EXPECT_STREQ(s.component, "abcdefghi");
  EXPECT_STREQ(s.file, "x.cpp");
  EXPECT_EQ(s.line, 33u);
  EXPECT_EQ(s.stack[0], 0u);

  const std::string hundred(100, 'p');
  tStatus a = full();
  a.setCode(-1, "vqy13k", hundred.c_str(), 1);
  EXPECT_EQ(std::string(a.file), hundred);

  std::string long120;
  for (int i = 0; i < 120; ++i) long120 += static_cast<char>('A' + i % 26);
  tStatus b = full();
  b.setCode(-1, "vqy13k", long120.c_str(), 1);
  // A name over 100 characters loses its middle: 49 from the front, two dots, then 49 from offset
  // 71, which makes 100.
  EXPECT_EQ(std::string(b.file), long120.substr(0, 49) + ".." + long120.substr(71));
  EXPECT_EQ(std::strlen(b.file), 100u);
}

TEST(StatusRecord, MergeCarriesOriginAndTraceOnlyBetweenFullRecords) {
  tStatus shortSource;
  shortSource.setCode(-52006, "ignored", "ignored", 4);
  tStatus target = full();
  EXPECT_TRUE(target.merge(shortSource));
  EXPECT_EQ(target.code, -52006);
  EXPECT_STREQ(target.component, "");
  EXPECT_STREQ(target.file, "");
  EXPECT_EQ(target.line, 0u);

  tStatus source = full();
  source.setCode(-52000, "vqy13k", "a.cpp", 9);
  source.stack[0] = 0x10;
  source.stack[1] = 0x20;
  source.stack[2] = 0;
  // This word lies behind the terminating zero, so it must not reach dest, whose own 0x66 stays.
  source.stack[3] = 0x99;
  tStatus dest = full();
  dest.stack[2] = 0x55;
  dest.stack[3] = 0x66;
  EXPECT_TRUE(dest.merge(source));
  EXPECT_EQ(dest.stack[0], 0x10u);
  EXPECT_EQ(dest.stack[1], 0x20u);
  EXPECT_EQ(dest.stack[2], 0u);
  EXPECT_EQ(dest.stack[3], 0x66u);   // copying stops after the zero word
  // Merging follows the first-error rule too: dest already holds -52000, so -52006 is refused.
  EXPECT_FALSE(dest.merge(shortSource));
  EXPECT_EQ(dest.code, -52000);
}

TEST(StatusRecord, PrintForms) {
  char buffer[512];
  tStatus ok = full();
  ASSERT_GT(ok.print(buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "\ntStatus contents:\n\tcode = 0\n");

  tStatus err = full();
  err.setCode(-52007, "vqy13k", "t.cpp", 5);
  const int64_t n = err.print(buffer, sizeof buffer);
  // An empty trace still prints its terminating zero word as one line.
  EXPECT_STREQ(buffer,
               "\ntStatus contents:\n\tcode = -52007\n\tcomponent name = vqy13k\n"
               "\tfile name: t.cpp\n\tline number = 5\n\tstack trace:\n"
               "\t\t0x0000000000000000\n");
  EXPECT_EQ(n, static_cast<int64_t>(std::strlen(buffer)));
  EXPECT_EQ(err.print(buffer, 20), -1);

  tStatus shortErr;
  shortErr.setCode(-5, "", "", 0);
  shortErr.print(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "\ntStatus contents:\n\tcode = -5\n");
}

TEST(StatusTranslation, EveryPairBothWaysAndTheFallbacks) {
  const std::pair<int32_t, int64_t> pairs[] = {
      {-51000, -52013}, {-51009, -52005}, {-51101, -52006}, {-51104, -52010},
      {-51106, -52031}, {-51150, -52003}, {-51152, -52018}, {-51202, -52008},
      {-51256, -52002}, {-51300, -52020}, {-51352, -52000}, {-51353, -52001},
      {-51400, -52007}, {-51401, -52024}, {-51405, -52023}, {-51409, -52019},
  };
  for (auto [kix, platform] : pairs) {
    EXPECT_EQ(translateKixStatus(kix), platform) << kix;
    // The timed-out code is left out because its way back does not mirror the table: it becomes
    // -51550, as checked below.
    if (platform != kStatusTimedOut) {
      EXPECT_EQ(toKixStatus(platform), kix) << platform;
    }
  }
  EXPECT_EQ(translateKixStatus(0), 0);
  EXPECT_EQ(translateKixStatus(1), -52008);
  EXPECT_EQ(translateKixStatus(-51999), -52008);
  EXPECT_EQ(toKixStatus(0), 0);
  EXPECT_EQ(toKixStatus(kStatusTimedOut), -51550);
  EXPECT_EQ(toKixStatus(driverCode(0xbffa40b6)), -51001);
  EXPECT_EQ(toKixStatus(7), -51001);
  EXPECT_EQ(toKixStatus(-52009), -51001);
}

TEST(StatusTranslation, DriverCodesAreErrors) {
  // The 32-bit value must be sign-extended: 0xbffa40b6 becomes -1074118474. Widened as unsigned it
  // would be positive, count as a warning and fail to replace the 3 held below.
  EXPECT_EQ(driverCode(0xbffa40b6), static_cast<int64_t>(static_cast<int32_t>(0xbffa40b6)));
  EXPECT_LT(driverCode(0xbffa40b6), 0);
  tStatus s;
  s.setCode(3, "", "", 0);
  EXPECT_TRUE(s.setCode(driverCode(0xbffa9179), "", "", 0));
}

TEST(StatusTranslation, SuccessfulKernelCallLeavesTheRecordAlone) {
  tStatus s;
  s.setCode(4, "", "", 0);
  EXPECT_FALSE(VQ_SET_KIX_STATUS(0, s));
  EXPECT_EQ(s.code, 4);
  EXPECT_TRUE(VQ_SET_KIX_STATUS(-51400, s));
  EXPECT_EQ(s.code, -52007);
}

}  // namespace
