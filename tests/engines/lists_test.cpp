// The frequency-list and trigger-sync engines on their block models.
#include <gtest/gtest.h>

#include <vector>

#include "engineRig.h"
#include "host/violations.h"
#include "vqkora/kix/nVQKIX_time.h"

namespace {

using host::EngineLayout;
using nVQKORAS100::tStatus;
using vqtest::BlockAccess;
using vqtest::EngineRig;
using vqtest::Wr;
using vqzorvikkbd::FrequencyListEngine;
using Entry = vqzorvikkbdtypes::FrequencyListData;

using ListsTest = vqtest::EngineTest;

// Checks what the frequency-list and trigger-sync engines write to their blocks: each test brings
// up a simulated board, deploys data or settings, commits, and compares the logged register
// accesses in order. List holds a one-channel board, its list engine and a log position. since()
// returns the writes to block 2203 from that position and then moves it on, so successive calls
// see separate stretches. entries() builds the test lists and entryWrites() gives the writes
// expected for one entry.
struct List {
  List() : r(EngineLayout::oneChannel()) {
    EXPECT_EQ(r.bringUp(), 0);
    tStatus s;
    engine = r.engines->getFrequencyListEngine(0, s);
    EXPECT_NE(engine, nullptr);
  }
  std::vector<BlockAccess> since() {
    auto out = r.writes(2203, 0, from);
    from = r.mark();
    return out;
  }
  EngineRig r;
  FrequencyListEngine* engine = nullptr;
  uint64_t from = 0;
};

// Entry i carries i + 1 in reg6Word, so three entries hold 1, 2 and 3 and a swapped or repeated
// entry shows in the comparison.
std::vector<Entry> entries(uint64_t n) {
  std::vector<Entry> out(n, FrequencyListEngine::defaultEntry());
  for (uint64_t i = 0; i < n; ++i) out[i].reg6Word = i + 1;
  return out;
}

// Eight registers per entry (11, 12, 13, 14, 15, 6, 8, then 5 = i).
std::vector<BlockAccess> entryWrites(const Entry& e, uint64_t i) {
  // Fields are widened to 64 bits before the shift because register 12 reaches past bit 31:
  // reg12ByteB = 0x7F lands in bits 43 to 49. The index write to register 5 closes the entry.
  return {Wr(11, e.gain | (uint64_t{e.offset} << 16)),
          Wr(12, (uint64_t{e.reg12WordA} << 1) | (uint64_t{e.reg12ByteA} << 18) |
                     (uint64_t{e.reg12WordB} << 26) | (uint64_t{e.reg12ByteB} << 43)),
          Wr(13, e.reg13Word & 0xFFFFFFFFFFFFull), Wr(14, e.reg14Word & 0xFFFFFFFFFFFFull),
          Wr(15, e.reg15Word & 0xFFFFFFFFFFFFull), Wr(6, e.reg6Word & 0xFFFFFFFFFFFFull),
          Wr(8, e.reg8Word & 0xFFFFFFFFFFFFull), Wr(5, i)};
}

// The first commit after bring-up, forced or not: the empty list is
// pending and the settings invalid, so both phases write although the
// settings word equals the committed 0.
TEST_F(ListsTest, TheFirstCommitWithoutEntries) {
  for (bool force : {true, false}) {
    SCOPED_TRACE(force);
    // A new board for each value of force, since only the first commit after bring-up finds the
    // list pending and the settings invalid.
    List l;
    tStatus s;
    l.engine->commit(force, s);
    EXPECT_EQ(s.getCode(), 0);
    EXPECT_EQ(l.since(), (std::vector<BlockAccess>{Wr(4, 0xFFFFFFFF), Wr(7, 0), Wr(3, 0)}));
  }
}

TEST_F(ListsTest, DeployCommitAndTheStoredList) {
  List l;
  std::vector<Entry> e = entries(3);
  e[1].reg13Word = 0xFFFF000000000001ull;   // only bits 0-47 reach register 13
  e[2].offset = 0xABCD;
  e[2].reg12ByteB = 0x7F;
  tStatus s;
  l.engine->deployData(e.data(), 3, 0x1FFFFF, s);
  // Only the low eight bits reach register 3, so 0x1A5 is expected there as 0xA5.
  const uint32_t settings = 0x1A5;
  l.engine->deploySettings(&settings);
  l.engine->commit(false, s);
  EXPECT_EQ(s.getCode(), 0);
  // Register 4 takes the entry count minus one: 2 for three entries, and 0xFFFFFFFF for the empty
  // list in the test above. The word passed to deployData follows in register 7.
  std::vector<BlockAccess> want = {Wr(4, 2), Wr(7, 0x1FFFFF)};
  for (uint64_t i = 0; i < 3; ++i) {
    const auto w = entryWrites(e[i], i);
    want.insert(want.end(), w.begin(), w.end());
  }
  // The settings go out after the last entry, although the block's count and word were written
  // before the first.
  want.push_back(Wr(3, 0xA5));
  EXPECT_EQ(l.since(), want);
  EXPECT_EQ(l.r.fpga.frequencyList(0).slot(1).r13, 1u);
  // A second unforced commit writes nothing; the same entries with another
  // word rewrite the whole list.
  l.engine->commit(false, s);
  EXPECT_TRUE(l.since().empty());
  l.engine->deployData(e.data(), 3, 5, s);
  l.engine->commit(false, s);
  // 2 + 3 * 8 = 26 writes: registers 4 and 7, then eight per entry. Register 3 is absent because
  // the settings did not change.
  EXPECT_EQ(l.since().size(), 2u + 3 * 8);
}

TEST_F(ListsTest, EntryCounts) {
  List l;
  // One entry more than the longest accepted list, so the refusal of 1025 comes from the count and
  // not from a short buffer.
  std::vector<Entry> e = entries(1025);
  for (uint64_t count : {0ull, 1025ull, 0xFFFFFFFFull}) {
    tStatus s;
    l.engine->deployData(e.data(), count, 0, s);
    EXPECT_EQ(s.getCode(), -52005) << count;
  }
  tStatus n;
  l.engine->deployData(nullptr, 1, 0, n);
  EXPECT_EQ(n.getCode(), -52005);
  tStatus s;
  l.engine->deployData(e.data(), 1024, 0, s);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_EQ(l.engine->entryCount(), 1024u);
}

TEST_F(ListsTest, StartDoneStop) {
  List l;
  std::vector<Entry> e = entries(2);
  tStatus s;
  l.engine->deployData(e.data(), 2, 0, s);
  l.engine->commit(false, s);
  // Drops the commit's writes, so that the comparison below holds only the starts and the stop.
  l.since();
  l.engine->start(s);
  EXPECT_FALSE(l.engine->isDone(s));
  nVQKIX250_sleepTimeout(10000);   // simulated: the list runs 10 ms
  EXPECT_TRUE(l.engine->isDone(s));
  l.engine->start(s);
  l.engine->stop(s);
  EXPECT_FALSE(l.r.fpga.frequencyList(0).running());
  // Each start writes 1 to register 2 and the stop writes 2; the isDone calls add no write.
  EXPECT_EQ(l.since(), (std::vector<BlockAccess>{Wr(2, 1), Wr(2, 1), Wr(2, 2)}));
  EXPECT_EQ(s.getCode(), 0);
}

TEST_F(ListsTest, TriggerSync) {
  EngineRig r(EngineLayout::oneChannel());
  ASSERT_EQ(r.bringUp(), 0);
  tStatus s;
  vqzorvikkbd::TriggerSyncEngine* t = r.engines->getTriggerSyncEngine(0, s);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(r.writes(704, 0), (std::vector<BlockAccess>{Wr(0, 4)}));
  uint64_t from = r.mark();
  const vqzorvikkbdtypes::TriggerSyncSettings on{true, 1, 0};
  t->deploySettings(&on, s);
  r.engines->commit(false, s);
  r.engines->commit(false, s);
  // Two commits but one write: the second finds the block already at 3.
  EXPECT_EQ(r.writes(704, 0, from), (std::vector<BlockAccess>{Wr(0, 3)}));
  // mode 2: refused before anything is written, and the copy stays stale.
  from = r.mark();
  const vqzorvikkbdtypes::TriggerSyncSettings bad{true, 2, 0};
  t->deploySettings(&bad, s);
  tStatus b;
  t->commit(false, b);
  EXPECT_EQ(b.getCode(), -52005);
  // Replaces the refused settings with those last written, so the next commit succeeds.
  t->deploySettings(&on, s);
  tStatus again;
  t->commit(false, again);
  EXPECT_EQ(again.getCode(), 0);
  EXPECT_TRUE(r.writes(704, 0, from).empty());   // the shadow did not change
  tStatus none;
  EXPECT_EQ(r.engines->getTriggerSyncEngine(1, none), nullptr);
  EXPECT_EQ(none.getCode(), static_cast<int32_t>(0xbffa40bcu));
}

}  // namespace
