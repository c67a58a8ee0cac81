// Field identifiers: the rules and every id of the register port's map,
// worked out by hand (the chip maps' ids are checked by the generator and
// their map tests).
#include <gtest/gtest.h>

#include "pixki/DynamicAccessInterfaceBase.h"
#include "pixki/fieldId.h"

namespace {

TEST(FieldId, ReversesTheLowestBitNumber) {
  const uint32_t stored[][2] = {{0, 0x00}, {1, 0x20}, {2, 0x10}, {3, 0x30}, {4, 0x08},
                                {5, 0x28}, {6, 0x18}, {7, 0x38}, {8, 0x04}, {12, 0x0C},
                                {14, 0x1C}, {15, 0x3C}, {28, 0x0E}, {29, 0x2E}, {63, 0x3F}};
  for (const auto& s : stored) {
    EXPECT_EQ(pix::reverse6(s[0]), s[1]) << s[0];
    EXPECT_EQ(pix::fieldIdLsb(s[1] << 24), s[0]);
  }
}

TEST(FieldId, QuotedIds) {
  EXPECT_EQ(pix::makeFieldId(0x10, 12, false), 0x0C000010u);
  EXPECT_EQ(pix::makeFieldId(0x1C, 29, false), 0x2E00001Cu);
  EXPECT_EQ(pix::makeFieldId(0x2C, 2, true), 0x5000002Cu);
  EXPECT_EQ(pix::makeWholeId(0x24, true), 0xC0000024u);
  EXPECT_EQ(pix::makeWholeId(0x1C, false), 0x8000001Cu);
  EXPECT_EQ(pix::makeWholeId(0x28, false), 0x80000028u);
  EXPECT_EQ(pix::makeWholeId(0x28, true), 0xC0000028u);
  EXPECT_EQ(pix::makeFieldId(0x28, 1, false), 0x20000028u);
  EXPECT_EQ(pix::makeFieldId(0x000, 8, false), 0x04000000u);
  EXPECT_EQ(pix::makeFieldId(0x010, 14, false), 0x1C000010u);
  EXPECT_EQ(pix::makeFieldId(0x01C, 8, true), 0x4400001Cu);
}

TEST(FieldId, Reductions) {
  // Whole ids drop bits 24-29; field ids stay as they are.
  EXPECT_EQ(pix::elementKey(0x9F000000), 0x80000000u);
  EXPECT_EQ(pix::elementKey(0xFF000010), 0xC0000010u);
  EXPECT_EQ(pix::elementKey(0x3F000400), 0x3F000400u);
  // Register keys keep the address and the side only.
  EXPECT_EQ(pix::registerKey(0x3F000400), 0x80000400u);
  EXPECT_EQ(pix::registerKey(0x7F000400), 0xC0000400u);
  EXPECT_EQ(pix::registerKey(0xC0000008), 0xC0000008u);
}

TEST(FieldId, WidthClasses) {
  const uint32_t classes[][2] = {{1, 0}, {2, 1}, {8, 1}, {9, 2}, {16, 2},
                                 {17, 3}, {32, 3}, {33, 4}, {64, 4}};
  for (const auto& c : classes) EXPECT_EQ(pix::fieldTypeForWidth(c[0]), c[1]) << c[0];
}

}  // namespace
