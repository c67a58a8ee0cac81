// The waveform command interface on the waveform block model: traits,
// settings batches, download plans and their byte masks, per block version.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "engineRig.h"
#include "host/violations.h"

namespace {

using host::EngineLayout;
using nVQKORAS100::tStatus;
using vqtest::BlockAccess;
using vqtest::EngineRig;
using vqtest::Rd;
using vqtest::Wr;
using vqwgen::CommandControl;

// Codes given as 32-bit hex become the negative numbers getCode() returns: 0xbffa9189 gives
// -1074097783. Without the signed cast it would widen to the positive 3220869513 and match
// nothing.
constexpr int64_t code(uint32_t c) { return static_cast<int32_t>(c); }
constexpr uint64_t kOnes = ~0ull;

using WaveformTest = vqtest::EngineTest;

// A rig whose waveform block has the given version and word width, with the command control the
// engine host built for it. cc is borrowed from the engine and is null when the host kept no
// engine, so tests on doubtful versions check it first.
struct Wgen {
  explicit Wgen(uint16_t version, uint64_t wordWidthBits = 512) : r(layout(version)) {
    // Must come before bring-up: the control reads its traits once when it is built, so a width
    // set later would go unseen until a forced getTraits.
    r.fpga.waveform(0).setValue(2, wordWidthBits);
    EXPECT_EQ(r.bringUp(), 0);
    tStatus s;
    vqzorvikkbd::WfmEngine* e = r.engines->getWfmEngine(0, s);
    cc = e == nullptr ? nullptr : e->getCommandControl(s);
    from = r.mark();
  }
  // Static because it runs in the initialiser list, where the rig needs its layout before any
  // member exists.
  static EngineLayout layout(uint16_t version) {
    EngineLayout l = EngineLayout::oneChannel();
    l.waveformVersion = version;
    return l;
  }
  std::vector<BlockAccess> since() {
    auto out = r.accesses(101, 0, from);
    from = r.mark();
    return out;
  }
  EngineRig r;
  CommandControl* cc = nullptr;
  uint64_t from = 0;
};

// The writes expected from one commit of the default settings, in order. Register 12 takes its
// count less one, so 199 stands for a count of 200. The streaming part ends with register 23 and
// then a 1 to register 24, and that last write must stay behind the values before it.
std::vector<BlockAccess> defaultsBatch(bool streaming, bool below7) {
  std::vector<BlockAccess> out = {Wr(14, 60), Wr(13, 30)};
  if (below7) {
    out.push_back(Wr(29, 32));
    out.push_back(Wr(28, 32));
  }
  out.push_back(Wr(30, 2));
  out.push_back(Wr(12, 199));
  if (streaming) {
    for (uint32_t reg : {18u, 19u, 20u, 21u, 22u, 26u, 23u}) out.push_back(Wr(reg, 0));
    out.push_back(Wr(24, 1));
  }
  return out;
}

TEST_F(WaveformTest, SettingsBatches) {
  struct Case {
    uint16_t version;
    bool streaming, below7;
  };
  // Register 30 is written also on blocks without mode select.
  for (const Case& c : {Case{8, true, false}, Case{6, true, true}, Case{4, true, true}}) {
    Wgen w(c.version);
    ASSERT_NE(w.cc, nullptr);
    tStatus s;
    w.cc->reset(s);
    w.cc->commit(s, false);
    EXPECT_EQ(s.getCode(), 0);
    // reset() writes at once, while the commit adds its batch behind it. The control starts with
    // the defaults staged, so the first commit has something to write although nothing was
    // deployed.
    std::vector<BlockAccess> want = {Wr(7, 1)};
    const auto batch = defaultsBatch(c.streaming, c.below7);
    want.insert(want.end(), batch.begin(), batch.end());
    EXPECT_EQ(w.since(), want) << c.version;
    // Equal settings: nothing unless forced.
    w.cc->deploySettings(CommandControl::defaultSettings(), s);
    w.cc->commit(s, false);
    EXPECT_TRUE(w.since().empty());
    // Forcing skips the comparison with the committed settings. The batch comes back without the
    // leading write to register 7, which belonged to reset().
    w.cc->commit(s, true);
    EXPECT_EQ(w.since(), batch);
  }
}

// A value of its own in every setting, then each setting changed alone:
// every one reaches its register in the batch, and every one takes part in
// the comparison (a change writes the whole batch again).
TEST_F(WaveformTest, EverySettingReachesItsRegister) {
  using Settings = CommandControl::Settings;
  // The initialisers follow the field order, not the register order: the fourth value, 0x44, goes
  // to register 22, and 0x55555555 to register 18. Since the values all differ, two swapped fields
  // show up in the list below.
  const Settings full{0x1111, 0x2222, 0x3333, 0x44, 0x55555555, 0x66666666,
                      0x77777777, 0x88888888, 0x99999999, 0xAAAAAAAA, 1};
  // Builds the expected batch from any settings. Two fields are converted on the way: a count of
  // 0x3333 is written as 0x3332, and a mode of 1 is written as 1 but a mode of 0 as 2.
  const auto batch = [](const Settings& x) {
    return std::vector<BlockAccess>{
        Wr(14, x.reg14Value), Wr(13, x.reg13Value), Wr(30, x.modeSelect != 0 ? 1 : 2),
        Wr(12, x.reg12Count - 1), Wr(18, x.reg18Value), Wr(19, x.reg19Value),
        Wr(20, x.reg20Value), Wr(21, x.reg21Value), Wr(22, x.reg22Value),
        Wr(26, x.reg26Value), Wr(23, x.pointerLoadValue), Wr(24, 1)};
  };
  Wgen w(8);
  ASSERT_NE(w.cc, nullptr);
  tStatus s;
  w.cc->deployAllSettings(full, s);
  w.cc->commit(s, false);
  ASSERT_EQ(s.getCode(), 0);
  // Spelled out in literals instead of calling batch(full), so a mistake shared by the helper and
  // the field order cannot hide.
  EXPECT_EQ(w.since(), (std::vector<BlockAccess>{
                           Wr(14, 0x1111), Wr(13, 0x2222), Wr(30, 1), Wr(12, 0x3332),
                           Wr(18, 0x55555555), Wr(19, 0x66666666), Wr(20, 0x77777777),
                           Wr(21, 0x88888888), Wr(22, 0x44), Wr(26, 0x99999999),
                           Wr(23, 0xAAAAAAAA), Wr(24, 1)}));
  struct Row {
    const char* field;
    void (*change)(Settings&);
  };
  // Each new value differs from the one in full, otherwise the commit would see equal settings and
  // write nothing. The lambdas capture nothing, which lets them convert to the plain function
  // pointer in Row.
  const Row rows[] = {
      {"reg14Value", [](Settings& x) { x.reg14Value = 0x0101; }},
      {"reg13Value", [](Settings& x) { x.reg13Value = 0x0202; }},
      {"reg12Count", [](Settings& x) { x.reg12Count = 0x0303; }},
      {"reg22Value", [](Settings& x) { x.reg22Value = 0x04; }},
      {"reg18Value", [](Settings& x) { x.reg18Value = 0x05050505; }},
      {"reg19Value", [](Settings& x) { x.reg19Value = 0x06060606; }},
      {"reg20Value", [](Settings& x) { x.reg20Value = 0x07070707; }},
      {"reg21Value", [](Settings& x) { x.reg21Value = 0x08080808; }},
      {"reg26Value", [](Settings& x) { x.reg26Value = 0x09090909; }},
      {"pointerLoadValue", [](Settings& x) { x.pointerLoadValue = 0x0A0A0A0A; }},
      {"modeSelect", [](Settings& x) { x.modeSelect = 0; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.field);
    Settings changed = full;
    row.change(changed);
    w.cc->deployAllSettings(changed, s);
    w.cc->commit(s, false);
    EXPECT_EQ(s.getCode(), 0);
    EXPECT_EQ(w.since(), batch(changed));
    // Without this the next row would differ from the committed settings in two fields, and a
    // field left out of the comparison would pass because of the other one.
    w.cc->deployAllSettings(full, s);   // back for the next row
    w.cc->commit(s, false);
    // Called for its side effect: it moves the mark past the restoring batch.
    w.since();
  }
}

TEST_F(WaveformTest, ModeSelectWithoutTheBlocksSupport) {
  Wgen w(4);
  tStatus s;
  CommandControl::Settings settings = CommandControl::defaultSettings();
  settings.modeSelect = 1;
  w.cc->deployAllSettings(settings, s);
  w.cc->commit(s, false);
  // Deploy and commit share one status, so the test does not fix which of them refuses. It does
  // fix that the refusal precedes the whole batch: registers 14 and 13 are not written either.
  EXPECT_EQ(s.getCode(), -52002);
  EXPECT_TRUE(w.since().empty());
}

TEST_F(WaveformTest, Traits) {
  Wgen w(8);
  CommandControl::Traits t{};
  tStatus s;
  w.cc->getTraits(t, s, false);
  EXPECT_TRUE(w.since().empty());   // read once at construction
  EXPECT_EQ(t.wordWidthBits, 512);
  // The division drops its remainder: 65 times 66076419 is 4294967235, which is 61 short of
  // 0x100000000.
  EXPECT_EQ(t.reg3PerWord, 66076419u);   // 0x100000000 / 65
  // The word width divided by register 1: 512 / 16 = 32.
  EXPECT_EQ(t.wordWidthPerReg1, 32u);    // register 1 = 16
  EXPECT_EQ(t.reg27Value, 32u);          // register 27 reads 0
  EXPECT_EQ(t.fixedOne, 1u);
  // The three flags are added as 0 or 1, so a sum of 3 means that all of them are set on version
  // 8.
  EXPECT_EQ(t.hasStreamingSettings + t.hasModeSelect + t.hasRegister31, 3);
  // Passing true makes getTraits read the block again, so the changed register 1 is noticed and
  // refused. With false the values kept from construction would have been returned.
  w.r.fpga.waveform(0).setValue(1, 0x100);
  w.cc->getTraits(t, s, true);
  EXPECT_EQ(s.getCode(), code(0xbffa9189u));
}

TEST_F(WaveformTest, DownloadPlans) {
  struct Case {
    uint16_t version;
    uint64_t width, firstByte, lastTrim, span;
    int64_t code;
    std::vector<uint64_t> first, last;
  };
  // At 512 bits a word has 64 bytes and one mask word. Skipping 3 bytes clears the low 3 bits
  // (...F8), and trimming 5 leaves 59 bits (0x07FF...). A span of 64 fits in one word, so both
  // masks are the intersection. At 256 bits the last mask keeps 32 - 5 = 27 bits. At 1024 bits
  // there are two mask words: skipping 70 bytes empties the first and clears 6 bits of the second.
  const Case cases[] = {
      {8, 512, 3, 5, 100, 0, {0xFFFFFFFFFFFFFFF8ull}, {0x07FFFFFFFFFFFFFFull}},
      {8, 512, 3, 5, 64, 0, {0x07FFFFFFFFFFFFF8ull}, {0x07FFFFFFFFFFFFF8ull}},
      {7, 256, 3, 5, 100, 0, {0xFFFFFFFFFFFFFFF8ull}, {0x7FFFFFFull}},
      {7, 1024, 3, 5, 200, -52002, {}, {}},
      {8, 1024, 70, 0, 200, 0, {0, 0xFFFFFFFFFFFFFFC0ull}, {kOnes, kOnes}},
      // Positions past the data word would address mask words past W.
      {8, 512, 65, 0, 100, -52005, {}, {}},
      {8, 512, 0, 65, 100, -52005, {}, {}},
  };
  for (const Case& c : cases) {
    Wgen w(c.version, c.width);
    tStatus s;
    // The first three fields go to registers 10, 11 and 9 and the last one to register 31. The
    // three between them serve to work out the masks.
    const CommandControl::DownloadPlan plan{0x1234, 7, 1, c.firstByte, c.lastTrim, c.span, 9};
    w.cc->initiateDownload(plan, s);
    EXPECT_EQ(s.getCode(), c.code);
    // Stays empty for a refused plan: the checks come before the first write, so no half-written
    // download is left in the block.
    std::vector<BlockAccess> want;
    if (c.code == 0) {
      want = {Wr(10, 0x1234), Wr(11, 7), Wr(9, 1)};
      if (c.version >= 8) want.push_back(Wr(7, 32));
      // The mask words go to the same register one after another, low word first, so their order
      // is part of the result.
      for (uint64_t m : c.first) want.push_back(Wr(15, m));
      for (uint64_t m : c.last) want.push_back(Wr(16, m));
      want.push_back(Wr(31, 9));
      want.push_back(Wr(7, 8));
    }
    EXPECT_EQ(w.since(), want) << c.version << " " << c.width << " " << c.firstByte;
  }
  Wgen plain(8);
  tStatus s;
  // A span of 0 means no masks. The 3 and the 5 are ignored, and the write of 32 to register 7
  // that precedes the masks on version 8 is left out as well.
  plain.cc->initiateDownload({1, 2, 0, 3, 5, 0, 4}, s);
  EXPECT_EQ(plain.since(), (std::vector<BlockAccess>{Wr(10, 1), Wr(11, 2), Wr(9, 0), Wr(31, 4), Wr(7, 8)}));
}

TEST_F(WaveformTest, StatusBitsAndStreaming) {
  Wgen w(8);
  host::WaveformBlockModel& m = w.r.fpga.waveform(0);
  m.setUnderflow(true);
  // Needs 33 bits, so a read cut to 32 would return 0x23456789 and fail the comparison.
  m.setSpaceAvailable(0x123456789ull);
  // Each flag starts as the opposite of the expected answer, so a call that does not store its
  // result is caught.
  bool done = true, underflow = false, block = true;
  tStatus s;
  w.cc->isGenerationDone(done, s);
  w.cc->checkReadUnderflow(underflow, s);
  w.cc->checkWriteDataBlockStatus(block, s);
  EXPECT_FALSE(done);
  EXPECT_TRUE(underflow);
  EXPECT_FALSE(block);
  EXPECT_EQ(w.cc->getStreamingRegionSpaceAvailable(s), 0x123456789ull);
  w.cc->resetStreamingWaveformReadWritePointers(s);
  w.cc->resetWriteInterface(s);
  EXPECT_EQ(s.getCode(), 0);
  // Each status query reads register 8 again rather than reusing an earlier value. The pointer
  // reset is the same pair that ends a streaming batch, 23 and then 24.
  EXPECT_EQ(w.since(), (std::vector<BlockAccess>{Rd(8), Rd(8), Rd(8), Rd(25), Wr(23, 0), Wr(24, 1),
                                                 Wr(7, 16)}));
}

TEST_F(WaveformTest, BlockVersionsAtBringUp) {
  // Below 4 the framework's check fails: no waveform engine; the channel
  // itself is kept.
  Wgen old(3);
  EXPECT_EQ(old.cc, nullptr);
  EXPECT_EQ(old.r.engines->getNumWfmEngines(), 0u);
  EXPECT_EQ(old.r.engines->getNumChannelEngines(), 1u);
  tStatus s;
  // The context is handed out although the status reports an error, so a non-null pointer alone
  // does not prove that the block is usable.
  vqifw::ContextInterface* c = old.r.engines->framework().getWfmSubsystem(0, s);
  EXPECT_NE(c, nullptr);
  EXPECT_EQ(s.getCode(), code(0xbffa8186u));
}

// The mode-select byte alone: its registers only, skipped when committed
// and unchanged, the version-below-7 pair before register 30.
TEST_F(WaveformTest, ModeSelectCommitsAlone) {
  struct Case {
    uint16_t version;
    uint8_t mode;
    int64_t code;
    std::vector<BlockAccess> writes;
  };
  // Version 4 has no mode select, yet mode 0 is accepted there and writes 2 to register 30. Only a
  // request for mode 1 is refused, before the pair 29 and 28 is written.
  const Case cases[] = {
      {8, 1, 0, {Wr(30, 1)}},
      {8, 0, 0, {Wr(30, 2)}},
      {6, 1, 0, {Wr(29, 32), Wr(28, 32), Wr(30, 1)}},
      {4, 0, 0, {Wr(29, 32), Wr(28, 32), Wr(30, 2)}},
      {4, 1, -52002, {}},
  };
  for (const Case& c : cases) {
    // The mode is a uint8_t, which a stream prints as a character, hence the int.
    SCOPED_TRACE(::testing::Message() << "version " << c.version << " mode " << int(c.mode));
    Wgen w(c.version);
    ASSERT_NE(w.cc, nullptr);
    tStatus s;
    w.cc->deployModeSelect(c.mode, s);
    w.cc->commitModeSelect(s, false);
    EXPECT_EQ(s.getCode(), c.code);
    EXPECT_EQ(w.since(), c.writes);
    // The status now holds the refusal, and the calls below would return at once without testing
    // anything.
    if (c.code != 0) continue;
    w.cc->commitModeSelect(s, false);
    EXPECT_TRUE(w.since().empty()) << "committed and unchanged";
    w.cc->commitModeSelect(s, true);
    EXPECT_EQ(w.since(), c.writes);
    // The full commit compares the committed mode byte too: only the
    // other settings were never committed, so it writes the whole batch.
    CommandControl::Settings all = CommandControl::defaultSettings();
    all.modeSelect = c.mode;
    w.cc->deployAllSettings(all, s);
    w.cc->commit(s, false);
    EXPECT_FALSE(w.since().empty());
    w.cc->commit(s, false);
    EXPECT_TRUE(w.since().empty());
    EXPECT_EQ(s.getCode(), 0);
  }
}

// A failed batch (its last, acknowledged write) leaves nothing committed:
// the next unforced commit writes it all again.
TEST_F(WaveformTest, AFailedCommitIsWrittenAgain) {
  Wgen w(8);
  tStatus s;
  // The default batch on version 8 has 12 writes, so this fails the twelfth, the 1 to register 24.
  // The eleven before it have already been made, which is the case where taking the batch as
  // committed would be most tempting.
  w.r.rig.model.failInstruction(w.r.mark() + defaultsBatch(true, false).size(), 0);
  w.cc->commit(s, false);
  EXPECT_NE(s.getCode(), 0);
  w.since();
  tStatus recovered;
  w.r.port->recover(recovered);
  // A new status is needed because the first one still holds its error and would stop the commit
  // on entry.
  tStatus again;
  w.cc->commit(again, false);
  EXPECT_EQ(again.getCode(), 0);
  EXPECT_EQ(w.since(), defaultsBatch(true, false));
  tStatus mode;
  // On version 8 the mode takes a single write, so the first instruction is also the last.
  // Deploying only stages the mode and does not use up the armed failure.
  w.r.rig.model.failInstruction(w.r.mark() + 1, 0);
  w.cc->deployModeSelect(1, mode);
  w.cc->commitModeSelect(mode, false);
  EXPECT_NE(mode.getCode(), 0);
  w.since();
  w.r.port->recover(recovered);
  tStatus modeAgain;
  // Not deployed again: the staged mode 1 survives the failed commit, and only the record of what
  // was committed stays unset.
  w.cc->commitModeSelect(modeAgain, false);
  EXPECT_EQ(modeAgain.getCode(), 0);
  EXPECT_EQ(w.since(), (std::vector<BlockAccess>{Wr(30, 1)}));
}

// Every operation returns at once on a status that holds an error: no
// instruction, the code kept, out values untouched.
TEST_F(WaveformTest, AnErrorOnEntryStopsEveryOperation) {
  Wgen w(8);
  ASSERT_NE(w.cc, nullptr);
  CommandControl* cc = w.cc;
  bool flag = true;
  CommandControl::Traits traits{};
  traits.reg0Value = 0x5A;
  const CommandControl::DownloadPlan plan{1, 2, 1, 3, 5, 100, 4};
  // The reads of traits and both commits are forced, so a silent block can only come from the
  // entry check and not from cached or equal values.
  const vqtest::StatusCalls calls = {
      {"getTraits", [&](tStatus& s) { cc->getTraits(traits, s, true); }},
      {"deploySettings", [&](tStatus& s) { cc->deploySettings(CommandControl::defaultSettings(), s); }},
      {"deployAllSettings", [&](tStatus& s) { cc->deployAllSettings(CommandControl::defaultSettings(), s); }},
      {"deployModeSelect", [&](tStatus& s) { cc->deployModeSelect(1, s); }},
      {"commit", [&](tStatus& s) { cc->commit(s, true); }},
      {"commitModeSelect", [&](tStatus& s) { cc->commitModeSelect(s, true); }},
      {"initiate", [&](tStatus& s) { cc->initiate(s); }},
      {"reset", [&](tStatus& s) { cc->reset(s); }},
      {"abort", [&](tStatus& s) { cc->abort(s); }},
      {"isGenerationDone", [&](tStatus& s) { cc->isGenerationDone(flag, s); }},
      {"checkReadUnderflow", [&](tStatus& s) { cc->checkReadUnderflow(flag, s); }},
      {"initiateDownload", [&](tStatus& s) { cc->initiateDownload(plan, s); }},
      {"checkWriteDataBlockStatus", [&](tStatus& s) { cc->checkWriteDataBlockStatus(flag, s); }},
      {"resetWriteInterface", [&](tStatus& s) { cc->resetWriteInterface(s); }},
      {"resetPointers", [&](tStatus& s) { cc->resetStreamingWaveformReadWritePointers(s); }},
      {"spaceAvailable", [&](tStatus& s) { EXPECT_EQ(cc->getStreamingRegionSpaceAvailable(s), 0u); }},
  };
  vqtest::expectEachStopsAtAnError(calls, [&] { return w.since(); });
  EXPECT_TRUE(flag);
  EXPECT_EQ(traits.reg0Value, 0x5A);
  // Nothing staged changed: defaults were committed by nobody, so an
  // unforced commit still writes the default batch.
  tStatus s;
  cc->commit(s, false);
  // This also shows that the refused deployModeSelect(1) staged nothing: register 30 gets 2, the
  // value for mode 0.
  EXPECT_EQ(w.since(), defaultsBatch(true, false));
}

// Construction checks the block it is given: a block of another kind, and a
// waveform block older than the oldest this software supports.
TEST_F(WaveformTest, ConstructionRefusesForeignAndTooOldBlocks) {
  {
    Wgen w(8);
    tStatus s;
    vqifw::ContextInterface* tdc = w.r.engines->framework().getTdcSubsystem(0, s);
    ASSERT_NE(tdc, nullptr);
    ASSERT_EQ(s.getCode(), 0);
    CommandControl foreign(tdc, w.r.port.get(), s);
    EXPECT_EQ(s.getCode(), code(0xbffa82adu));
    EXPECT_TRUE(w.since().empty()) << "the waveform block is not touched";
  }
  {
    Wgen w(1);
    EXPECT_EQ(w.cc, nullptr) << "the engine host keeps no waveform engine for it";
    tStatus found;
    vqifw::ContextInterface* old = w.r.engines->framework().getWfmSubsystem(0, found);
    ASSERT_NE(old, nullptr);
    // A status of its own, because found may already carry the framework's complaint about the old
    // version, and the code checked here must come from the constructor.
    tStatus s;
    CommandControl tooOld(old, w.r.port.get(), s);
    EXPECT_EQ(s.getCode(), code(0xbffa828bu));
  }
  {
    // A block that needs software newer than version 8: oldest compatible 9.
    EngineLayout l = EngineLayout::oneChannel();
    l.waveformVersion = 10;
    l.waveformOldest = 9;
    // Built without Wgen, whose layout sets the version but not the oldest compatible one.
    // Bring-up still returns 0 for such a block.
    EngineRig r(l);
    ASSERT_EQ(r.bringUp(), 0);
    tStatus found;
    vqifw::ContextInterface* newer = r.engines->framework().getWfmSubsystem(0, found);
    ASSERT_NE(newer, nullptr);
    // Marked after bring-up, whose own accesses to the block must not be counted against the
    // constructor.
    const uint64_t from = r.mark();
    tStatus s;
    CommandControl tooNew(newer, r.port.get(), s);
    EXPECT_EQ(s.getCode(), code(0xbffa828au));
    EXPECT_TRUE(r.accesses(101, 0, from).empty()) << "no traits read";
  }
}

}  // namespace
