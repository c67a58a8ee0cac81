// Identity from the bridge's capability list: version keys, serial widths,
// the geographic-address descriptor, malformed lists and blocks.
#include <gtest/gtest.h>

#include "boardKitFixture.h"
#include "source/utilities/DeviceCapabilityKeyAccessor.h"
#include "vqkora/status/statusCodes.h"

namespace vqtest {
namespace {

using vqzorvikkbd::DeviceSpecificCapabilityAccessor;
using vqzorvikkbd::tDeviceSpecific;
using Caps = std::vector<host::BridgeCapability>;

// Serves both as the address word of the geographic capability and as the place where a test
// plants the word to be read, so the two must stay the same value.
constexpr uint32_t kSource = host::SimulatedBoard::kGeographicSource;

// Each test first lays out a capability list on the board and then calls identify, which walks
// that list twice: once for the key block and once for the accessor built from it. The manager is
// made but not started here, so the identity has to come out of the bridge before any bring-up.
class Identity : public BoardKitTest {
 protected:
  void SetUp() override {
    BoardKitTest::SetUp();
    // The same model number is written out again in identify, so change both together.
    makeBoard(0x3A05);
    tStatus status;
    makeManager(status);
    ASSERT_EQ(status.getCode(), 0);
  }
  // Identity built the way the device does at start: the block's own
  // errors are dropped.
  std::unique_ptr<DeviceSpecificCapabilityAccessor> identify(tStatus& status,
                                                             int64_t* blockCode = nullptr) {
    // Kept apart from the caller's status, so a missing or malformed key block shows up only
    // through blockCode, while status carries what the accessor's constructor reports.
    tStatus blockStatus;
    tDeviceSpecific block;   // a fresh reader searches from the list's start
    vqzorvikkbd::readDeviceSpecificBlock(device_->device, block, blockStatus);
    if (blockCode != nullptr) *blockCode = blockStatus.getCode();
    tStatus scratch;
    // A fatal block error turns into a null block, and the accessor then falls back to its default
    // keys. A block that was read without one is passed on as it is.
    return std::make_unique<DeviceSpecificCapabilityAccessor>(
        manager_->getBridgeAccessor(scratch), blockStatus.isFatal() ? nullptr : &block, 0x3A05,
        status);
  }
  // Capability 4 holds the low word first: 0xDEADBEEF00C0FFEE is stored as 0x00C0FFEE, then
  // 0xDEADBEEF. The high word is there even when it is zero.
  static host::BridgeCapability serial(uint64_t value) {
    return {4, {static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)}};
  }
  // The descriptor packs the space in bits 0 to 7, the width in bits 8 to 15 and the shift from
  // bit 16 up, so 0x00030104 means space 4, one byte, shift 3.
  static host::BridgeCapability geographic(uint32_t address, uint32_t descriptor) {
    return {0x4741, {address, descriptor}};
  }
  // Takes a flat list of key, value, key, value, so the count must be even. The body opens with
  // the length in bytes: {1, 30, 0xFFFF, 0} gives 8, 0x001E0001, 0x0000FFFF.
  static host::BridgeCapability keys(std::vector<uint16_t> k) {
    std::vector<uint32_t> body{static_cast<uint32_t>(k.size() * 2)};
    // The key goes in the low half and the value in the high half. The value is widened before the
    // shift, because a uint16_t promoted to int could shift a bit into the sign.
    for (size_t i = 0; i + 1 < k.size(); i += 2) body.push_back(k[i] | uint32_t{k[i + 1]} << 16);
    return {1, body};
  }
};

// The code is 64 bits wide and signed, so a 32-bit constant such as 0xbffa902d has to pass through
// int32_t to become the negative number that getCode returns.
struct VersionCase {
  const char* name;
  std::vector<uint16_t> keys;
  int64_t code;
};

class VersionKeys : public Identity, public ::testing::WithParamInterface<VersionCase> {};

// The identity must come out without error first, so the code compared at the end can only stem
// from the compatibility check.
TEST_P(VersionKeys, CheckGivesTheCodeOfTheKeys) {
  board_->setCapabilities({serial(1), geographic(kSource, 0x00030104), keys(GetParam().keys)});
  tStatus status;
  auto identity = identify(status);
  ASSERT_EQ(status.getCode(), 0);
  vqzorvikkbd::checkDriverVersionCompatibility(*identity, status);
  EXPECT_EQ(status.getCode(), GetParam().code);
}

// The rows vary the accepted one. Key 2 going from 2 to 3 asks for a newer driver, and keys 3 and
// 4 are moved together to 2 or to 0. The two rows with -52003 break the order inside a pair: key 3
// at 1 below key 4 at 2, and key 1 at 1 below key 2 at 2.
INSTANTIATE_TEST_SUITE_P(
    Table, VersionKeys,
    ::testing::Values(
        VersionCase{"accepted", {1, 27, 2, 2, 3, 1, 4, 1, 0xFFFF, 0}, 0},
        VersionCase{"needsNewerDriver", {1, 27, 2, 3, 3, 1, 4, 1, 0xFFFF, 0},
                    static_cast<int32_t>(0xbffa902d)},
        VersionCase{"secondPairTooNew", {1, 27, 2, 2, 3, 2, 4, 2, 0xFFFF, 0},
                    static_cast<int32_t>(0xbffa9025)},
        VersionCase{"secondPairZero", {1, 27, 2, 2, 3, 0, 4, 0, 0xFFFF, 0},
                    static_cast<int32_t>(0xbffa9023)},
        VersionCase{"secondPairUnordered", {1, 27, 2, 2, 3, 1, 4, 2, 0xFFFF, 0}, -52003},
        VersionCase{"revisionBelowOldest", {1, 1, 2, 2, 3, 1, 4, 1, 0xFFFF, 0}, -52003}),
    [](const auto& param) { return std::string(param.param.name); });

// The list is well formed but has no capability 1, so the block search ends with -52006 and
// identify passes a null block. The default keys must themselves satisfy the check, or a board
// without a block would be refused.
TEST_F(Identity, WithoutABlockTheKeysDefaultAndPass) {
  board_->setCapabilities({serial(1), geographic(kSource, 0x00030104)});
  tStatus status;
  int64_t blockCode = 0;
  auto identity = identify(status, &blockCode);
  EXPECT_EQ(blockCode, -52006);
  ASSERT_EQ(status.getCode(), 0);
  EXPECT_EQ(identity->getHardwareRevision(), 25);
  EXPECT_EQ(identity->getOldestCompatibleRevision(), 0);
  EXPECT_EQ(identity->getSecondCurrent(), 1);
  EXPECT_EQ(identity->getSecondOldestCompatible(), 1);
  vqzorvikkbd::checkDriverVersionCompatibility(*identity, status);
  EXPECT_EQ(status.getCode(), 0);
}

// The text grows from 8 to 16 digits as soon as the high word is not zero: 0xFFFFFFFF is the last
// short one and 0x100000000 the first long one, with its leading zeros kept.
TEST_F(Identity, SerialTextIsEightOrSixteenDigits) {
  const struct {
    uint64_t serial;
    const char* text;
  } cases[] = {{0x1A2B, "00001A2B"}, {0xFFFFFFFFull, "FFFFFFFF"},
               {0x100000000ull, "0000000100000000"}, {0xDEADBEEF00C0FFEEull, "DEADBEEF00C0FFEE"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    board_->setCapabilities({serial(c.serial), geographic(kSource, 0x00030104)});
    tStatus status;
    auto identity = identify(status);
    EXPECT_EQ(status.getCode(), 0);
    EXPECT_EQ(identity->getSerialNumber(), c.serial);
    EXPECT_STREQ(identity->getSerialNumberText(), c.text);
    // For a text property the integer value field carries the address of the characters, hence the
    // cast.
    EXPECT_STREQ(reinterpret_cast<const char*>(identity->getProperties()[0]->value), c.text);
  }
}

// With 0x123456AB planted, the 16-bit case gives 0x56AB >> 4 = 0x56A, whose low five bits are 10,
// and the 32-bit case gives 0x123, whose low five bits are 3. Width byte 0 stands for a full word.
// Space 0 is no error and yields all ones, while space 2 is refused.
TEST_F(Identity, GeographicDescriptorSelectsSpaceWidthAndShift) {
  const uint32_t direct = host::BridgeBlock::kGeographicRegister;
  bridge().setBridgeWord(kSource, 0x123456AB);
  bridge().setGeographicRegister(0x000000AB);
  const struct {
    const char* name;
    uint32_t address;
    uint32_t descriptor;
    // Compared only where the code is 0; the zeros in the refused rows are fillers.
    uint32_t value;
    int64_t code;
  } cases[] = {
      {"windowByteShift3", kSource, 0x00030104, 21, 0},        // (0xAB >> 3) & 31
      {"window16Shift4", kSource, 0x00040204, (0x56AB >> 4) & 31, 0},
      {"window32Shift20", kSource, 0x00140004, (0x123456AB >> 20) & 31, 0},
      {"directByteShift3", direct, 0x00030101, 21, 0},
      {"spaceNone", kSource, 0x00030100, 0xFFFFFFFF, 0},
      {"spaceTwo", kSource, 0x00030102, 0, -52005},
      {"directOutsideBar0", 0x100000, 0x00000001, 0, -52005},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    board_->setCapabilities({serial(1), geographic(c.address, c.descriptor)});
    // Started after the list is in place, so the trace holds just the accesses made while
    // identifying.
    host::startTrace();
    tStatus status;
    auto identity = identify(status);
    const auto accesses = cpuAccesses(host::takeTrace());
    EXPECT_EQ(status.getCode(), c.code);
    if (c.code == 0) {
      EXPECT_EQ(identity->getGeographicAddress(), c.value);
    }
    // Only the last row has this address. Its refusal must come before the access, so no traced
    // line may mention it.
    if (c.address == 0x100000) {
      for (const auto& a : accesses) {
        EXPECT_EQ(a.find("0x100000"), std::string::npos) << a;
      }
    }
  }
}

struct ListCase {
  const char* name;
  // A plain function pointer is enough because the lambdas in the table capture nothing.
  void (*shape)(host::SimulatedBoard&);
  int64_t code;
};

class MalformedList : public Identity, public ::testing::WithParamInterface<ListCase> {};

// Each shape damages or replaces the list the board was created with. The key block's own code is
// dropped by identify, so the result is the accessor's.
TEST_P(MalformedList, EndsWithItsCode) {
  GetParam().shape(*board_);
  tStatus status;
  identify(status);
  EXPECT_EQ(status.getCode(), GetParam().code);
}

// A start pointer that is zero or not a multiple of 4 gives -52002, a broken link further along
// gives -52018, and a sound list that merely lacks the serial number gives -52006.
INSTANTIATE_TEST_SUITE_P(
    Lists, MalformedList,
    ::testing::Values(
        ListCase{"noListPointer", [](host::SimulatedBoard& b) { b.bridge().setBridgeWord(12, 0); },
                 -52002},
        ListCase{"unalignedListPointer",
                 [](host::SimulatedBoard& b) { b.bridge().setBridgeWord(12, 0x42); }, -52002},
        ListCase{"noFirstCapability",
                 [](host::SimulatedBoard& b) { b.bridge().setBridgeWord(16, 0); }, -52002},
        ListCase{"unalignedFirstCapability",
                 [](host::SimulatedBoard& b) { b.bridge().setBridgeWord(16, 0x102); }, -52002},
        ListCase{"nextKind3",
                 [](host::SimulatedBoard& b) {
                   // A header word has the capability number in its upper half and the next offset
                   // in its lower half. Offsets are multiples of 4, so the two lowest bits are
                   // free for the kind; 0 to 2 are accepted and 3 is not.
                   b.bridge().setBridgeWord(0x100, 0x00070000u | 0x140 | 3);
                 },
                 -52018},
        ListCase{"cycle",
                 [](host::SimulatedBoard& b) {
                   // Two capabilities that point at each other, none wanted.
                   b.bridge().setBridgeWord(0x100, 0x00070000u | 0x140);
                   // The walk has to notice that it gets nowhere, since neither 7 nor 8 is a
                   // number it looks for and no link here is zero.
                   b.bridge().setBridgeWord(0x140, 0x00080000u | 0x100);
                 },
                 -52018},
        ListCase{"noSerialNumber",
                 [](host::SimulatedBoard& b) {
                   b.setCapabilities({{0x4741, {kSource, 0x00030104}}});
                 },
                 -52006}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(Identity, NextPointerKindsAndTheFirstAt20AllReachTheCapabilities) {
  for (uint32_t kind : {0u, 1u, 2u}) {
    for (bool at20 : {false, true}) {
      // The trace number joins both loop variables: 21 is kind 2 with the first capability at 20.
      SCOPED_TRACE(kind * 10 + at20);
      Caps caps = {serial(0x77), geographic(kSource, 0x00030104), keys({1, 30, 0xFFFF, 0})};
      for (auto& c : caps) c.nextKind = kind;
      board_->setCapabilities(caps, at20);
      tStatus status;
      auto identity = identify(status);
      EXPECT_EQ(status.getCode(), 0);
      EXPECT_EQ(identity->getSerialNumber(), 0x77u);
      EXPECT_EQ(identity->getHardwareRevision(), 30);
      // The window registers are back as they were (the board checks at
      // its end too).
      EXPECT_EQ(bridge().windowControl(), 0x200Cu);
      EXPECT_EQ(bridge().windowPage(), 0u);
    }
  }
}

// The word after the length would decode as key 1 with value 27. A reader that ignored the bad
// length would therefore report revision 27 instead of the default 25.
TEST_F(Identity, BadBlockLengthsAreRefusedBeforeAnyAllocation) {
  const struct {
    const char* name;
    uint32_t length;
  } cases[] = {{"zero", 0}, {"notWords", 6}, {"overTheCap", 0x10000}, {"allOnes", 0xFFFFFFFC}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    board_->setCapabilities({serial(1), geographic(kSource, 0x00030104), {1, {c.length, 0x001B0001}}});
    const uint64_t before = host::liveKernelBlocks();
    tStatus status;
    int64_t blockCode = 0;
    auto identity = identify(status, &blockCode);
    EXPECT_EQ(blockCode, -52018);
    // Compared while the identity still exists, so a refused block may not leave a kernel
    // allocation behind.
    EXPECT_EQ(host::liveKernelBlocks(), before);
    // The keys fall back to the defaults and the identity stands.
    EXPECT_EQ(status.getCode(), 0);
    EXPECT_EQ(identity->getHardwareRevision(), 25);
  }
}

// Stored values have 16 bits, so the all-ones answer cannot be mistaken for one. Key 3 is present
// behind the terminator in the second row and must still count as absent; in the last row only the
// block length ends the search.
TEST_F(Identity, KeyLookupStopsAtTheTerminatorOrTheBlockEnd) {
  struct {
    const char* name;
    std::vector<uint16_t> keys;
    uint16_t key;
    uint32_t value;
    int64_t code;
  } cases[] = {
      {"found", {1, 27, 2, 2, 0xFFFF, 0}, 2, 2, 0},
      {"afterTerminator", {1, 27, 0xFFFF, 0, 3, 9, 0, 0}, 3, 0xFFFFFFFF, -52006},
      {"absent", {1, 27, 0xFFFF, 0}, 4, 0xFFFFFFFF, -52006},
      {"noTerminator", {1, 27, 2, 2}, 3, 0xFFFFFFFF, -52006},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    board_->setCapabilities({serial(1), geographic(kSource, 0x00030104), keys(c.keys)});
    tStatus status;
    tDeviceSpecific block;
    vqzorvikkbd::readDeviceSpecificBlock(device_->device, block, status);
    ASSERT_EQ(status.getCode(), 0);
    EXPECT_EQ(vqzorvikkbd::lookupKey(&block, c.key, status), c.value);
    EXPECT_EQ(status.getCode(), c.code);
  }
  tStatus status;
  // A null block behaves like one without the key, which is the case identify produces when the
  // read fails.
  EXPECT_EQ(vqzorvikkbd::lookupKey(nullptr, 1, status), 0xFFFFFFFFu);
  EXPECT_EQ(status.getCode(), -52006);
}

// Checks the simulated board itself: a read with no window set up yields all ones and is recorded
// once, so other tests can notice a driver that skips the setup.
TEST_F(Identity, TheModelReportsReadsThroughADisabledWindow) {
  tStatus status;
  vqzorvikkbd::nVQK9K_1_1::iIoAccessor* bridgeWindow = manager_->getBridgeAccessor(status);
  EXPECT_EQ(bridgeWindow->read32(0x2000, status), 0xFFFFFFFFu);
  EXPECT_EQ(host::takeViolations().size(), 1u);
}

}  // namespace
}  // namespace vqtest
