// Power lost at, and inside, every program and erase step of every
// calibration write; after each reboot the store must show the last
// committed data or the whole interrupted write, never a mix.
#include <gtest/gtest.h>

#include <functional>

#include "storeFixture.h"

namespace {

using namespace vqtest;
using host::S25FlashModel;

struct Snapshot {
  Bytes array;
};

struct PowerLossTest : StoreTest {
  void SetUp() override { layDefaultDirectory(); }

  void commitSelfCal(uint64_t t, uint32_t v, const Bytes& data, tStatus& s) {
    UserBytes user(data);
    auto buffer = user.buffer();
    store->writeSelfCal(buffer, t, v, s);
  }
  Snapshot snapshot() const {
    return {Bytes(board.flash.array(), board.flash.array() + S25FlashModel::kArraySize)};
  }
  void restore(const Snapshot& s) {
    std::memcpy(board.flash.array(), s.array.data(), s.array.size());
  }

  // Runs `act` on a store brought up from `before` (or, with `bringUpFirst`
  // false, `act` is the bring-up itself), cut by a power loss at each step
  // in `steps`, at its start and after two bytes of it; then reboots and
  // hands the fresh store to `check`.
  void sweep(const Snapshot& before, bool bringUpFirst, const std::function<void()>& act,
             const std::function<void(uint64_t step, uint32_t partial, uint64_t total)>& check,
             const std::function<std::vector<uint64_t>(uint64_t total)>& steps) {
    restore(before);
    board.reboot();
    if (bringUpFirst) {
      ASSERT_EQ(bringUp(), 0);
    }
    board.flash.resetOperationCount();
    act();
    const uint64_t total = board.flash.operationCount();
    ASSERT_GT(total, 0u);
    for (uint64_t k : steps(total)) {
      for (uint32_t partial : {0u, 2u}) {
        SCOPED_TRACE(testing::Message() << "power lost at step " << k << " of " << total
                                        << " after " << partial << " bytes");
        store.reset();
        restore(before);
        board.reboot();
        if (bringUpFirst) {
      ASSERT_EQ(bringUp(), 0);
    }
        board.flash.resetOperationCount();
        board.flash.armPowerLoss(k, partial);
        act();
        ASSERT_TRUE(board.flash.powerLost());
        ASSERT_EQ(rebootAndBringUp(), 0);
        check(k, partial, total);
        if (HasFatalFailure()) return;
      }
    }
  }
  static std::vector<uint64_t> everyStep(uint64_t total) {
    std::vector<uint64_t> all;
    for (uint64_t k = 0; k < total; ++k) all.push_back(k);
    return all;
  }
};

const Bytes kOld = pattern(24, 0x10);
const Bytes kNew = pattern(24, 0x80);
const SelfCalView kOldView{0, 0x1111, 0x11, kOld};
const SelfCalView kNewView{0, 0x2222, 0x22, kNew};

void expectOldOrNew(vqzorvikkbd::NonvolatileMemory& store, const SelfCalView& old,
                    const SelfCalView& fresh, size_t room) {
  const SelfCalView v = readSelfCal(store, room);
  EXPECT_TRUE(v == old || v == fresh) << "code " << v.code << " time " << v.time << " value "
                                      << v.value << " bytes " << v.data.size();
  EXPECT_EQ(store.isSelfCalCorrupt(), old.code != 0 && v == old);
}

TEST_F(PowerLossTest, SelectorWrittenByTheBringUpPreload) {
  const Snapshot blank = snapshot();
  sweep(
      blank, false, [&] { bringUp(); },
      [&](uint64_t, uint32_t, uint64_t) {
        // Nothing was ever committed.
        EXPECT_TRUE(store->isSelfCalCorrupt());
        EXPECT_EQ(readSelfCal(*store).code, kSelfCorrupt);
        // And the next commit works.
        tStatus s;
        commitSelfCal(0x2222, 0x22, kNew, s);
        EXPECT_EQ(s.getCode(), 0);
        EXPECT_EQ(readSelfCal(*store), kNewView);
      },
      everyStep);
}

TEST_F(PowerLossTest, FirstCommitOnBlankFlash) {
  ASSERT_EQ(bringUp(), 0);   // writes the selector
  const Snapshot before = snapshot();
  const SelfCalView none{kSelfCorrupt, 0, 0, {}};
  sweep(
      before, true,
      [&] {
        tStatus s;
        commitSelfCal(0x2222, 0x22, kNew, s);
      },
      [&](uint64_t k, uint32_t partial, uint64_t total) {
        expectOldOrNew(*store, none, kNewView, 64);
        // Cut inside the selector's store (its erase and 4 programs come
        // last): the copy is complete and the only intact one, so it is read.
        const uint64_t selectorErase = total - 5;
        if (k > selectorErase || (k == selectorErase && partial != 0)) {
          EXPECT_EQ(readSelfCal(*store), kNewView);
        }
        tStatus s;
        commitSelfCal(0x3333, 0x33, kOld, s);
        EXPECT_EQ(s.getCode(), 0);
        EXPECT_EQ(readSelfCal(*store), (SelfCalView{0, 0x3333, 0x33, kOld}));
      },
      everyStep);
}

// A commit of `fresh` over `old`, held in the copy the selector names, cut
// at each of `steps`.
void commitSweep(PowerLossTest& t, bool fromFirst, const SelfCalView& old,
                 const SelfCalView& fresh,
                 const std::function<std::vector<uint64_t>(uint64_t)>& steps) {
  t.lay(fromFirst ? kSelfCal : kSecondCopy, selfCalCopy(old.time, old.value, old.data));
  t.lay(kSelector, selectorRecord(fromFirst ? 1 : 0));
  const Snapshot before = t.snapshot();
  const size_t room = std::max<size_t>(64, fresh.data.size());
  t.sweep(
      before, true,
      [&] {
        tStatus s;
        t.commitSelfCal(fresh.time, fresh.value, fresh.data, s);
      },
      [&](uint64_t, uint32_t, uint64_t) { expectOldOrNew(*t.store, old, fresh, room); }, steps);
}

TEST_F(PowerLossTest, CommitFromTheFirstCopyToTheSecond) {
  commitSweep(*this, true, kOldView, kNewView, everyStep);
}

TEST_F(PowerLossTest, CommitFromTheSecondCopyToTheFirst) {
  lay(kSelfCal, selfCalCopy(0x0999, 0x09, pattern(24, 0x44)));   // older data
  commitSweep(*this, false, kOldView, kNewView, everyStep);
}

// Copies of two sectors: every erase step, the program steps around the
// sector boundary and the record's ends, and a stride through the rest.
std::vector<uint64_t> twoSectorSteps(uint64_t total) {
  // Steps: 2 erases, the copy's programs, then the selector's erase and its
  // 4 programs.
  std::vector<uint64_t> picked;
  const uint64_t copyEnd = total - 5;
  for (uint64_t k = 0; k < total; ++k) {
    const bool edge = k < 4 || k + 3 > copyEnd;
    const bool boundary = k > 2 + 0x3FFD && k < 2 + 0x4002;
    if (edge || boundary || k % 8192 == 0) picked.push_back(k);
  }
  return picked;
}

const SelfCalView kOldBig{0, 7, 7, pattern(0x10010, 0x21)};
const SelfCalView kNewBig{0, 8, 8, pattern(0x10010, 0x42)};

TEST_F(PowerLossTest, TwoSectorCommitFromTheFirstCopy) {
  commitSweep(*this, true, kOldBig, kNewBig, twoSectorSteps);
}
TEST_F(PowerLossTest, TwoSectorCommitFromTheSecondCopy) {
  commitSweep(*this, false, kOldBig, kNewBig, twoSectorSteps);
}

// Single-copy records: after a cut store, the old record, the new one, or
// a corrupt one; never any other valid record.
TEST_F(PowerLossTest, UserDataAndExternalCalibrationAreOldNewOrCorrupt) {
  lay(kUserData, makeRecord(0x2222, kOld));
  lay(kExternal, externalRecord(0xAB, 1, 2, kOld));
  lay(kSelector, selectorRecord(1));
  const Snapshot before = snapshot();
  auto readUser = [&](Bytes& out) {
    UserBytes user(64);
    auto buffer = user.buffer();
    tStatus s;
    const uint32_t n = store->readUserData(buffer, s);
    out = user.content();
    out.resize(n);
    return s.getCode();
  };
  sweep(
      before, true,
      [&] {
        UserBytes user(kNew);
        auto buffer = user.buffer();
        tStatus s;
        store->writeUserData(buffer, s);
      },
      [&](uint64_t, uint32_t, uint64_t) {
        Bytes got;
        const int64_t code = readUser(got);
        if (store->isUserDataCorrupt()) {
          EXPECT_EQ(code, kCorruptRecord);
        } else {
          EXPECT_EQ(code, 0);
          EXPECT_TRUE(got == kOld || got == kNew);
        }
      },
      everyStep);
  sweep(
      before, true,
      [&] {
        UserBytes user(kNew);
        auto buffer = user.buffer();
        tStatus s;
        store->writeExternalCal(buffer, 0xCD, s);
      },
      [&](uint64_t, uint32_t, uint64_t) {
        if (store->isExternalCalCorrupt()) return;
        UserBytes user(64);
        auto buffer = user.buffer();
        tStatus s;
        uint32_t hash = 0;
        const uint32_t n = store->readExternalCal(buffer, s);
        store->getExternalCalPasswordHash(hash, s);
        EXPECT_EQ(s.getCode(), 0);
        Bytes got = user.content();
        got.resize(n);
        EXPECT_TRUE(got == kOld || got == kNew);
        EXPECT_EQ(hash, 0xABu);
      },
      everyStep);
}

}  // namespace
