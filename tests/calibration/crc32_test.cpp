// The record CRC-32 against zlib's on random buffers, lengths, alignments
// and chains.
#include <gtest/gtest.h>

#include <random>

#include "calibrationTestSupport.h"
#include "storagemap/CRC32Checksum.h"
#include "vqhevra/crc32.h"

namespace {

using vqhevra::computeCrc32;
using vqhevra::updateCrc32;
using vqtest::zlibCrc;

TEST(Crc32, KnownValues) {
  const char* text = "123456789";
  EXPECT_EQ(computeCrc32(text, 9), 0xCBF43926u);   // the IEEE 802.3 check value
  // With no bytes to take in, the initial and final inversions cancel out and leave 0.
  EXPECT_EQ(computeCrc32(text, 0), 0u);
  // An empty record's header: tag, length 0.
  const uint8_t header[8] = {0x22, 0x22, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(computeCrc32(header, 8), zlibCrc(header, 8));
}

TEST(Crc32, EqualsZlibOnRandomBuffersLengthsAndAlignments) {
  std::mt19937 rng(19);
  // The 16 spare bytes cover the largest offset: 15 + 4095 = 4110, within the 4112 allocated. The
  // fixed seed makes a failing round repeatable.
  std::vector<uint8_t> buffer(4096 + 16);
  for (auto& b : buffer) b = static_cast<uint8_t>(rng());
  for (int round = 0; round < 400; ++round) {
    const size_t offset = rng() % 16;
    // The first 40 rounds take lengths 0 to 39 in turn, so short runs and tails are certain to be
    // covered; later rounds draw up to 4095.
    const size_t length = round < 40 ? static_cast<size_t>(round) : rng() % 4096;
    SCOPED_TRACE(testing::Message() << "offset " << offset << " length " << length);
    EXPECT_EQ(computeCrc32(buffer.data() + offset, static_cast<uint32_t>(length)),
              zlibCrc(buffer.data() + offset, length));
  }
}

TEST(Crc32, ChainsLikeOneRun) {
  std::mt19937 rng(7);
  std::vector<uint8_t> buffer(3000);
  for (auto& b : buffer) b = static_cast<uint8_t>(rng());
  // 0 and 3000 leave one part empty, while 7, 8 and 9 put the seam just before, on and just after
  // an eight-byte step.
  for (size_t split : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), size_t(1500),
                       size_t(2999), size_t(3000)}) {
    SCOPED_TRACE(split);
    const uint32_t first = updateCrc32(0, buffer.data(), split);
    EXPECT_EQ(updateCrc32(first, buffer.data() + split, buffer.size() - split),
              zlibCrc(buffer.data(), buffer.size()));
    // zlib continues a CRC the same way.
    EXPECT_EQ(updateCrc32(first, buffer.data() + split, buffer.size() - split),
              static_cast<uint32_t>(crc32(first, buffer.data() + split,
                                          static_cast<uInt>(buffer.size() - split))));
  }
}

TEST(Crc32, LengthZeroKeepsTheCrcAndANullBufferGivesAllOnes) {
  const uint8_t b = 0x5A;
  EXPECT_EQ(updateCrc32(0x12345678u, &b, 0), 0x12345678u);
  // The null check comes before the length check: a valid pointer with length 0 returns the CRC
  // passed in, a null one gives all ones and drops it.
  EXPECT_EQ(updateCrc32(0, nullptr, 0), 0xFFFFFFFFu);
  EXPECT_EQ(updateCrc32(0x12345678u, nullptr, 100), 0xFFFFFFFFu);
}

TEST(Crc32, ChecksumInterfaceRefusesAfterAnError) {
  storagemap::CRC32Checksum checksum;
  const char* text = "123456789";
  nVQKORAS100::tStatus clear;
  EXPECT_EQ(checksum.compute(text, 9, clear), 0xCBF43926u);
  EXPECT_EQ(clear.getCode(), 0);
  nVQKORAS100::tStatus failed;
  // With an error already set, the same text that gave the check value above yields all ones, so a
  // caller must look at the status before using the result.
  failed.setCode(-52005, "t", "t", 1);
  EXPECT_EQ(checksum.compute(text, 9, failed), 0xFFFFFFFFu);
}

}  // namespace
