// Every allocation and every wait of bring-up and of each write failing
// once: the operation reports its code, nothing leaks, nothing hangs, and
// the store works again afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "storeFixture.h"

namespace {

using namespace vqtest;
using host::S25FlashModel;

struct Write {
  const char* name;
  std::function<void(vqzorvikkbd::NonvolatileMemory&, tStatus&)> run;
};

std::vector<Write> writes() {
  auto withBuffer = [](const Bytes& b, auto op) {
    return [b, op](vqzorvikkbd::NonvolatileMemory& m, tStatus& s) {
      UserBytes user(b);
      auto buffer = user.buffer();
      op(m, buffer, s);
    };
  };
  using Buffer = vqzorvikkbd::nVQKORA000::tUserBuffer;
  return {
      {"writeUserData", withBuffer({1, 2, 3, 4, 5}, [](auto& m, Buffer& b, tStatus& s) {
         m.writeUserData(b, s);
       })},
      {"writeSelfCal", withBuffer({6, 7}, [](auto& m, Buffer& b, tStatus& s) {
         m.writeSelfCal(b, 8, 9, s);
       })},
      {"writeExternalCal", withBuffer({1}, [](auto& m, Buffer& b, tStatus& s) {
         m.writeExternalCal(b, 2, s);
       })},
      {"setCalDueDate", [](auto& m, tStatus& s) { m.setCalDueDate(0x1234, s); }},
      {"setExternalCalVerificationTime",
       [](auto& m, tStatus& s) { m.setExternalCalVerificationTime(0x5678, s); }},
      {"setExternalCalPasswordHash", [](auto& m, tStatus& s) { m.setExternalCalPasswordHash(3, s); }},
  };
}

struct FaultInjectionTest : StoreTest {
  void SetUp() override {
    layDefaultDirectory();
    lay(kUserData, makeRecord(0x2222, {9}));
    lay(kExternal, externalRecord(1, 2, 3, {4}));
    lay(kSelfCal, selfCalCopy(5, 6, {7}));
    lay(kSelector, selectorRecord(1));
    pristine = Bytes(board.flash.array(), board.flash.array() + S25FlashModel::kArraySize);
  }
  void restore() {
    store.reset();
    std::memcpy(board.flash.array(), pristine.data(), pristine.size());
    board.reboot();
  }
  Bytes pristine;
};

TEST_F(FaultInjectionTest, EachAllocationOfBringUpFailingOnce) {
  for (uint64_t k = 0;; ++k) {
    SCOPED_TRACE(k);
    restore();
    host::armFault(host::fault::kMalloc, k, 1);
    const int64_t code = bringUp();
    const bool hit = host::faultPointCalls(host::fault::kMalloc) > k;
    host::disarmFault(host::fault::kMalloc);
    if (!hit) {
      EXPECT_EQ(code, 0);
      break;
    }
    // Errors of the preload stay with the sections.
    EXPECT_TRUE(code == -52000 || code == 0) << code;
    // Whatever was built answers; a new bring-up works.
    tStatus s;
    store->getUserDataSize(s);
    ASSERT_EQ(bringUp(), 0);
    EXPECT_EQ(readSelfCal(*store), (SelfCalView{0, 5, 6, {7}}));
  }
}

TEST_F(FaultInjectionTest, EachAllocationOfEachWriteFailingOnce) {
  for (const Write& w : writes()) {
    for (uint64_t k = 0;; ++k) {
      SCOPED_TRACE(testing::Message() << w.name << " allocation " << k);
      restore();
      ASSERT_EQ(bringUp(), 0);
      host::armFault(host::fault::kMalloc, k, 1);
      tStatus s;
      w.run(*store, s);
      const bool hit = host::faultPointCalls(host::fault::kMalloc) > k;
      host::disarmFault(host::fault::kMalloc);
      if (!hit) {
        EXPECT_EQ(s.getCode(), 0);
        break;
      }
      // A failure inside a quiet load only costs the comparison with the
      // stored record: the write goes on.
      EXPECT_TRUE(s.getCode() == -52000 || s.getCode() == 0) << s.getCode();
      tStatus again;
      w.run(*store, again);
      EXPECT_EQ(again.getCode(), 0);
    }
  }
}

// A controller that stays busy past the idle time-out after a command, or
// a flash that stays busy past the busy time-out after an operation: the
// first command of each kind and the first program and erase of each
// write.
TEST_F(FaultInjectionTest, EachWaitOfEachWriteFailingOnce) {
  for (const Write& w : writes()) {
    restore();
    ASSERT_EQ(bringUp(), 0);
    board.flash.clearLog();
    board.flash.resetCommandCount();
    tStatus dry;
    w.run(*store, dry);
    ASSERT_EQ(dry.getCode(), 0);
    struct Stall {
      bool controller;
      uint64_t k;
    };
    std::vector<Stall> stalls;
    std::vector<uint8_t> seen;
    uint64_t operation = 0;
    bool sawProgram = false, sawErase = false;
    const auto& log = board.flash.log();
    for (uint64_t i = 0; i < log.size(); ++i) {
      const uint8_t code = log[i].code;
      if (std::find(seen.begin(), seen.end(), code) == seen.end()) {
        seen.push_back(code);
        stalls.push_back({true, i});
      }
      if (code == S25FlashModel::kProgram || code == S25FlashModel::kErase) {
        bool& first = code == S25FlashModel::kProgram ? sawProgram : sawErase;
        if (!first) stalls.push_back({false, operation});
        first = true;
        ++operation;
      }
    }
    uint64_t failed = 0;
    for (const Stall& st : stalls) {
      SCOPED_TRACE(testing::Message() << w.name << (st.controller ? " command " : " operation ")
                                      << st.k);
      restore();
      ASSERT_EQ(bringUp(), 0);
      board.flash.resetCommandCount();
      board.flash.resetOperationCount();
      board.flash.setReadLatency(1000000);   // few polls
      if (st.controller) {
        board.flash.stallCommand(st.k, 1500000000ull);
      } else {
        board.flash.stallOperation(st.k, 6000000000ull);
      }
      tStatus s;
      w.run(*store, s);
      // Inside a quiet load the failure is absorbed (see above).
      EXPECT_TRUE(s.getCode() == -52018 || s.getCode() == 0) << s.getCode();
      failed += s.getCode() == -52018;
      board.flash.stallCommand(S25FlashModel::kForever, 0);
      board.flash.stallOperation(S25FlashModel::kForever, 0);
      board.flash.setReadLatency(0);
      // The driver waits for the controller, not for the flash, before its
      // next command: give a stalled flash its time.
      host::spendSimulatedTime(7000000000ull);
      // The next operation waits for the controller first, then works.
      tStatus again;
      w.run(*store, again);
      EXPECT_EQ(again.getCode(), 0);
    }
    EXPECT_GT(failed, 0u) << w.name;
  }
}

// Bring-up with the controller stalled past the idle time-out after each
// of its commands in turn: initialize reports -52018 or, where only the
// preload met it, nothing; the next bring-up serves the stored data.
TEST_F(FaultInjectionTest, EachWaitOfBringUpFailingOnce) {
  restore();
  board.flash.resetCommandCount();
  ASSERT_EQ(bringUp(), 0);
  const uint64_t commands = board.flash.commandCount();
  ASSERT_GT(commands, 0u);
  for (uint64_t k = 0; k < commands; ++k) {
    SCOPED_TRACE(k);
    restore();
    board.flash.resetCommandCount();
    board.flash.setReadLatency(1000000);
    board.flash.stallCommand(k, 1500000000ull);
    const int64_t code = bringUp();
    EXPECT_TRUE(code == 0 || code == -52018) << code;
    board.flash.stallCommand(S25FlashModel::kForever, 0);
    board.flash.setReadLatency(0);
    host::spendSimulatedTime(2000000000ull);
    ASSERT_EQ(bringUp(), 0);
    EXPECT_EQ(readSelfCal(*store), (SelfCalView{0, 5, 6, {7}}));
  }
}

TEST_F(FaultInjectionTest, AfterANewFpgaLoadTheStoreWorksOnTheRewrittenRegisterSet) {
  ASSERT_EQ(bringUp(), 0);
  // A reload of the FPGA: controller registers and the map's shadows back
  // to 0, and the primitives build a new register set and store.
  store.reset();
  board.flash.reboot();
  board.powerUp();
  ASSERT_EQ(bringUp(), 0);
  UserBytes data(Bytes{1, 2});
  auto buffer = data.buffer();
  tStatus s;
  store->writeUserData(buffer, s);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_EQ(board.flash.bytes(kUserData, 14), makeRecord(0x2222, {1, 2}));
}

}  // namespace
