// The calibration requests' store-side steps: the password check guarding
// every external-calibration change, the default password, the counter.
#include <gtest/gtest.h>

#include <cstring>

#include "source/calibration/calibrationRequests.h"
#include "source/utilities/calibrationPassword.h"
#include "calibrationHash.h"
#include "storeFixture.h"

namespace {

using namespace vqtest;
using host::S25FlashModel;
using vqzorvikkbd::CalibrationCounter;
using vqzorvikkbd::cityHash32;
using vqzorvikkbd::fmix32;
namespace requests = vqzorvikkbd::calibrationRequests;

// The cast to int32_t makes this negative, -1074097898, and widening to int64_t keeps the sign.
// Without it the constant would be 3220869398 and would not equal a code reported as a negative
// number.
constexpr int64_t kWrongPassword = static_cast<int32_t>(0xbffa9116u);

TEST(CalibrationPassword, Finaliser) {
  // Zero maps to zero, so a caller hash of 0 stays 0 once finalised. The loop then compares with
  // the tests' own finalise() on a lone low bit, a lone high bit, a mixed word and all ones.
  EXPECT_EQ(fmix32(0), 0u);
  for (uint32_t v : {1u, 0x80000000u, 0xDEADBEEFu, 0xFFFFFFFFu}) EXPECT_EQ(fmix32(v), finalise(v));
}

TEST(CalibrationPassword, HashBranchesTakeEveryByte) {
  // Each length branch (0-4, 5-12, 13-24, longer) sees a change of any byte.
  std::vector<uint8_t> text(61);
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>('a' + i % 26);
  // The lengths sit on both edges of the branches, such as 4 and 5 or 12 and 13, so a wrong
  // boundary comparison shows up as a byte that does not count.
  for (uint32_t len : {1u, 4u, 5u, 12u, 13u, 24u, 25u, 44u, 45u, 61u}) {
    SCOPED_TRACE(len);
    const uint32_t base = cityHash32(text.data(), len);
    for (uint32_t i = 0; i < len; ++i) {
      // One flipped bit must change the hash. The second XOR puts the byte back, so base still
      // describes the text when the next index is tried.
      text[i] ^= 0x01;
      EXPECT_NE(cityHash32(text.data(), len), base) << "byte " << i;
      text[i] ^= 0x01;
    }
  }
  // Length 0 has no byte to flip, so it is only compared with length 1.
  EXPECT_NE(cityHash32(text.data(), 0), cityHash32(text.data(), 1));
}

TEST(CalibrationPassword, DefaultIsAcceptedBesideTheStoredHash) {
  const uint32_t defaultFinal = fmix32(callerHash(VQ_DEFAULT_CAL_PASSWORD));
  EXPECT_EQ(vqzorvikkbd::defaultPasswordHash(), defaultFinal);
  // The candidates are already finalised hashes, unlike those the requests take. The default
  // passes although 5 is stored, 6 against 5 fails, and a stored 0 is matched like any other
  // value.
  struct Case {
    uint32_t candidate, stored;
    int64_t code;
  } const cases[] = {{5, 5, 0}, {defaultFinal, 5, 0}, {6, 5, kWrongPassword}, {0, 0, 0}};
  for (const Case& c : cases) {
    // A new status for each case keeps the refusal of the third from carrying into the fourth.
    tStatus s;
    vqzorvikkbd::checkExternalCalPassword(c.candidate, c.stored, s);
    EXPECT_EQ(s.getCode(), c.code);
  }
}

struct CalibrationRequestsTest : StoreTest {
  CalibrationCounter counter;
  const uint32_t defaultHash = callerHash(VQ_DEFAULT_CAL_PASSWORD);
  // Only the directory is laid, so the external and self-calibration sections start without a
  // valid record.
  void SetUp() override {
    layDefaultDirectory();
    ASSERT_EQ(bringUp(), 0);
  }
  // Takes the caller's hash, not the finalised one. The user buffer lives until the request has
  // returned, and the counter is the fixture's, so it adds up over the calls of one test.
  int64_t writeExternal(uint32_t passwordHash, const Bytes& data = {1, 2, 3}) {
    UserBytes user(data);
    auto buffer = user.buffer();
    tStatus s;
    requests::writeExternalCalData(*store, buffer, passwordHash, counter, s);
    return s.getCode();
  }
  // The status is dropped, so a failed read shows only as an unexpected hash; h starts at 0 to
  // keep the result defined.
  uint32_t storedHash() {
    uint32_t h = 0;
    tStatus s;
    store->getExternalCalPasswordHash(h, s);
    return h;
  }
  // Erases and programs together. A test clears the log first, so that 0 afterwards means the
  // request left the flash as it was.
  uint64_t stores() const {
    return board.flash.count(S25FlashModel::kErase) + board.flash.count(S25FlashModel::kProgram);
  }
};

TEST_F(CalibrationRequestsTest, BlankSectionTakesOnlyTheDefaultPassword) {
  // Bring-up can store too, for instance when it rewrites a corrupt selector, so its operations
  // are dropped before counting.
  board.flash.clearLog();
  EXPECT_EQ(writeExternal(callerHash("open sesame")), kWrongPassword);
  EXPECT_EQ(stores(), 0u);
  EXPECT_EQ(counter.get(), 0u);
  EXPECT_EQ(writeExternal(defaultHash), 0);
  // The request finalises the caller's hash before storing it; the raw hash is not what lies in
  // flash.
  EXPECT_EQ(storedHash(), fmix32(defaultHash));
  EXPECT_EQ(counter.get(), 1u);
}

TEST_F(CalibrationRequestsTest, DamagedSectionTakesOnlyTheDefaultPassword) {
  const uint32_t owner = callerHash("owner");
  ASSERT_EQ(writeExternal(defaultHash), 0);
  tStatus s;
  requests::changeExternalCalPassword(*store, owner, defaultHash, s);
  ASSERT_EQ(s.getCode(), 0);
  // Data start at offset 28, after 8 bytes of tag and length and 20 of header, so offset 30 is the
  // last of the bytes 1, 2, 3. The stored hash itself is undamaged, but the CRC no longer vouches
  // for it.
  board.flash.flipArrayBit(kExternal + 30, 3);
  // A second bring-up makes the store judge the damaged flash, not a record it already holds.
  ASSERT_EQ(bringUp(), 0);
  ASSERT_TRUE(store->isExternalCalCorrupt());
  board.flash.clearLog();
  EXPECT_EQ(writeExternal(callerHash("intruder")), kWrongPassword);
  EXPECT_EQ(writeExternal(owner), kWrongPassword);   // no stored hash to prove it
  EXPECT_EQ(stores(), 0u);
  EXPECT_EQ(writeExternal(defaultHash, {7}), 0);
  // The rewrite starts a new header, so the owner's password is gone and the default's hash takes
  // its place.
  EXPECT_EQ(storedHash(), fmix32(defaultHash));
}

TEST_F(CalibrationRequestsTest, PasswordChange) {
  const uint32_t oldHash = callerHash("old");
  const uint32_t newHash = callerHash("new");
  ASSERT_EQ(writeExternal(defaultHash), 0);
  tStatus toOld;
  // The new hash comes first and the current one second. This step is authorised by the default,
  // the next one by the password set here.
  requests::changeExternalCalPassword(*store, oldHash, defaultHash, toOld);
  ASSERT_EQ(toOld.getCode(), 0);
  tStatus toNew;
  requests::changeExternalCalPassword(*store, newHash, oldHash, toNew);
  ASSERT_EQ(toNew.getCode(), 0);
  EXPECT_EQ(storedHash(), fmix32(newHash));
  EXPECT_EQ(writeExternal(oldHash), kWrongPassword);
  EXPECT_EQ(writeExternal(newHash, {4}), 0);
  // The default opens the section but does not become its password: the header keeps newHash,
  // which is why the change from newHash to itself below is accepted.
  EXPECT_EQ(writeExternal(defaultHash, {5}), 0);
  // Unchanged: nothing is written and the request succeeds.
  board.flash.clearLog();
  tStatus same;
  requests::changeExternalCalPassword(*store, newHash, newHash, same);
  EXPECT_EQ(same.getCode(), 0);
  EXPECT_EQ(stores(), 0u);
  tStatus wrong;
  // Equal arguments do not skip the check. The old hash is compared with the stored one and
  // refused, although the request asks for no visible change.
  requests::changeExternalCalPassword(*store, oldHash, oldHash, wrong);
  EXPECT_EQ(wrong.getCode(), kWrongPassword);
  EXPECT_EQ(stores(), 0u);
}

TEST_F(CalibrationRequestsTest, DateWritesAreGuardedAndNeedAnIntactSection) {
  const uint32_t owner = callerHash("owner");
  tStatus corrupt;
  // The default password is accepted on a blank section, but a date is a field of an existing
  // record, so the request fails until a data write has created one.
  requests::writeCalDueDate(*store, 9, defaultHash, corrupt);
  EXPECT_EQ(corrupt.getCode(), kExternalCorrupt);
  ASSERT_EQ(writeExternal(defaultHash), 0);
  tStatus change;
  requests::changeExternalCalPassword(*store, owner, defaultHash, change);
  const uint64_t countBefore = counter.get();
  tStatus wrong;
  requests::writeExternalCalVerificationTime(*store, 11, callerHash("x"), wrong);
  EXPECT_EQ(wrong.getCode(), kWrongPassword);
  tStatus due, verified;
  requests::writeCalDueDate(*store, 0x1234, owner, due);
  requests::writeExternalCalVerificationTime(*store, 0x5678, defaultHash, verified);
  EXPECT_EQ(due.getCode(), 0);
  EXPECT_EQ(verified.getCode(), 0);
  vqzorvikkbd::SysCalData sys{};
  tStatus s;
  requests::getSysCalData(*store, sys, s);
  // The self-calibration section was never written: its guard reports.
  EXPECT_EQ(s.getCode(), kSelfCorrupt);
  EXPECT_EQ(counter.get(), countBefore);   // date writes do not count
  // Reading from offset 8 skips tag and length. The 20 bytes are the hash (4), the due date (8)
  // and the verification time (8), hence the offsets 4 and 12 below.
  const Bytes header = board.flash.bytes(kExternal + 8, 20);
  EXPECT_EQ(getLe64(header.data() + 4), 0x1234u);
  EXPECT_EQ(getLe64(header.data() + 12), 0x5678u);
}

TEST_F(CalibrationRequestsTest, CounterRisesAfterSuccessfulDataWritesOnly) {
  UserBytes user(Bytes{1, 2});
  auto buffer = user.buffer();
  tStatus s;
  requests::writeSelfCalData(*store, buffer, 3, 4, counter, s);
  EXPECT_EQ(counter.get(), 1u);
  // This goes straight to the store, which is not handed the counter, so the count stays at 1.
  store->writeUserData(buffer, s);
  EXPECT_EQ(counter.get(), 1u);
  ASSERT_EQ(writeExternal(defaultHash), 0);
  EXPECT_EQ(counter.get(), 2u);
  // Restarting the operation count makes index 0 the first erase or program of the next write,
  // whatever ran before.
  board.flash.resetOperationCount();
  board.flash.failOperation(0);
  tStatus failed;
  requests::writeSelfCalData(*store, buffer, 5, 6, counter, failed);
  EXPECT_EQ(failed.getCode(), -52018);
  EXPECT_EQ(counter.get(), 2u);
  vqzorvikkbd::SysCalData sys{};
  board.reboot();
  tStatus read;
  requests::getSysCalData(*store, sys, read);
  EXPECT_EQ(read.getCode(), 0);
  // 3 and 4 come from the first write; the failed write of 5 and 6 did not replace them.
  EXPECT_EQ(sys.selfCalTime, 3u);
  EXPECT_EQ(sys.selfCalValue, 4u);
}

}  // namespace
