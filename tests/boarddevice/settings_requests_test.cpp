// The settings requests end to end on a bound simulated board with the
// driver's own primitive set: I/O-control records through the decoder and
// the gate to the clock tree, converter, link, front end and calibration
// ADC, asserting on what the hardware saw and on the device's settling
// deadline in simulated time.
#include <algorithm>
#include <functional>
#include <set>
#include <string>

#include "boardDeviceFixture.h"
#include "boardRig.h"
#include "clockTables.h"
#include "host/faults.h"
#include "host/trace.h"
#include "vqkora/kix/nVQKIX_time.h"

namespace vqtest {
namespace {

using clocktest::adjustWord;
using vqzorvikkbd::vqzorvikkbdtypes::AfeChanSettings;
using vqzorvikkbd::vqzorvikkbdtypes::ClockingSettings;
using vqzorvikkbd::vqzorvikkbdtypes::PerChannelSettings;

constexpr uint64_t kMs = 1000000;
constexpr int32_t kInvalidForDevice = -52003;
constexpr int32_t kNotFound = -52006;
constexpr int32_t kHardwareNotReady = -52018;
constexpr int32_t kPll1NotLocked = static_cast<int32_t>(0xbffa90e2u);
constexpr int32_t kConverterAlarm = static_cast<int32_t>(0xbffa904eu);
constexpr int32_t kCalAdcTimeout = static_cast<int32_t>(0xbffa40b7u);
constexpr int32_t kCalibrationHeld = static_cast<int32_t>(0xbffa40b6u);
constexpr int32_t kClockConflict = static_cast<int32_t>(0xbffa40bau);
constexpr uint32_t kClockEnable = 1u << 12;
// config34 once the link is up: the reset value's high byte, the four
// paths' enable values A 1, B 3, C 3, D 0.
constexpr uint32_t kPaths = 0x1B00 | 1u << 6 | 3u << 4 | 3u << 2 | 0u;

// Adjustment-DAC channels: A main DAC, B reference adjust, C and D the
// channels' offsets.
constexpr uint32_t kDacMain = 0, kDacReference = 1, kDacOffset0 = 2, kDacOffset1 = 3;

// What each channel holds once the board is up: the defaults with the
// offset DAC at mid-scale.
AfeChanSettings afeAfterBringUp() {
  AfeChanSettings a{};
  a.bit29 = 1;
  a.offsetDacCode = 0x8000;
  return a;
}

ClockingSettings clocking(uint16_t code, uint32_t mode) {
  ClockingSettings c{};
  c.adjustDacCode = code;
  c.referenceMode = mode;
  return c;
}

// The parts of a commit, in the primitive set's order.
enum class CommitPart { kClocking, kMainDac, kChannel0, kChannel1 };
const char* nameOf(CommitPart p) {
  static const char* const kNames[] = {"clocking", "main DAC", "channel 0", "channel 1"};
  return kNames[static_cast<int>(p)];
}

struct ExpectedTransfer {
  CommitPart part;
  host::SpiTransfer transfer;
  // The receiver's writes in a rerun carry the shadows the last run left,
  // so only their register is fixed here.
  bool anyValue = false;
};

// The SPI transfers of a commit in mode 0 that changes the reference-adjust
// code to `code` (the clocking part: adjust DAC, divider sync, the link
// rerun); with `everyPart` also the main DAC and both channels, each muted
// around its control register (mid-scale, path off, path on, offset code).
std::vector<ExpectedTransfer> expectedCommit(uint16_t code, bool everyPart) {
  std::vector<ExpectedTransfer> out;
  const auto add = [&](CommitPart p, uint32_t cs, bool write, uint32_t address, uint32_t value,
                       bool anyValue = false) {
    out.push_back({p, {cs, write, address, value, false}, anyValue});
  };
  const CommitPart c = CommitPart::kClocking;
  add(c, 2, true, 0, adjustWord(kDacReference, code));
  for (const auto& [a, v] : clocktest::kSyncAfterLoad) add(c, 1, true, a, v);
  add(c, 0, true, 2, 0x2003);
  for (int i = 0; i < 2; ++i) add(c, 0, false, 127, 0x0009);
  for (size_t i = 0; i < clocktest::kReceiverWrites.size(); ++i) {
    const auto& [config, value] = clocktest::kReceiverWrites[i];
    add(c, 0, true, config, value, true);
    if (i == 30) add(c, 0, false, 108, 0);
  }
  for (const auto& [a, v] : clocktest::kSysref) add(c, 1, true, a, v);
  for (uint32_t config : {100u, 101u, 102u, 103u, 108u, 109u}) add(c, 0, true, config, 0);
  for (uint32_t config : {100u, 101u, 102u, 103u, 108u, 109u}) add(c, 0, false, config, 0);
  if (!everyPart) return out;
  add(CommitPart::kMainDac, 2, true, 0, adjustWord(kDacMain, code));
  const struct {
    CommitPart part;
    uint32_t offsetDac;
    uint32_t pathOff;
  } channels[] = {{CommitPart::kChannel0, kDacOffset0, kPaths | 3},
                  {CommitPart::kChannel1, kDacOffset1, kPaths | 0xC0}};
  for (const auto& ch : channels) {
    add(ch.part, 2, true, 0, adjustWord(ch.offsetDac, 0x8000));
    add(ch.part, 0, true, 34, ch.pathOff);
    add(ch.part, 0, true, 34, kPaths);
    add(ch.part, 2, true, 0, adjustWord(ch.offsetDac, code));
  }
  return out;
}

// The transfers seen are the expected ones, value for value where fixed.
void expectTransfers(const std::vector<host::SpiTransfer>& seen,
                     const std::vector<ExpectedTransfer>& expected) {
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    host::SpiTransfer want = expected[i].transfer;
    if (expected[i].anyValue) want.value = seen[i].value;
    EXPECT_EQ(seen[i], want) << "transfer " << i + 1 << " (" << nameOf(expected[i].part)
                             << "): cs " << seen[i].chipSelect << (seen[i].isWrite ? " w " : " r ")
                             << std::hex << seen[i].address << "=" << seen[i].value;
  }
}

// The nine requests of this family.
const std::set<std::string> kSettingsRequests = {
    "commit",          "deployAfeSettings",     "readAfeSettings",
    "deployCalAdcSettings", "readCalAdc",       "deployMainDacSettings",
    "readMainDacSettings",  "readClockingSettings", "deployChannelSettings"};

class SettingsRequests : public BoardDeviceTest {
 protected:
  // A board of this model with the driver's own primitive set, brought up,
  // with one session open and the trace on the FPGA blocks, the CPLD and
  // the SPI chips.
  void bindBoard(uint16_t subsystemId = 0x3A05) {
    uninstallPrimitiveSetDouble();
    host::SimulatedBoard& b = makeBoard(subsystemId);
    b.bridge().setTraceChannelWrites(false);
    ASSERT_EQ(bind(), 0);
    ASSERT_EQ(board()->getStickyCode(), 0);
    file_ = openSession();
    host::setTraceFilters({{"bar0", host::kFpgaMainOffset, host::kCpldWindowOffset + 0x1000},
                           {"spi0"},
                           {"spi1"},
                           {"spi2"}});
    host::startTrace();
    host::takeTrace();
  }
  void TearDown() override {
    for (void* f : extra_) close(f);
    if (file_ != nullptr) close(file_);
    host::stopTrace();
    host::setTraceFilters({});
    host::takeTrace();
    host::disarmAllFaults();
    BoardDeviceTest::TearDown();
  }
  host::BoardHardware& hw() { return boards_.back()->hardware(); }
  void* another() {
    extra_.push_back(openSession());
    return extra_.back();
  }
  // What the hardware saw since the last take (register-port traffic left out).
  std::vector<BoardAccess> takeLog(std::vector<uint64_t>* times = nullptr) {
    return takeBoardLog(boards_.back()->bar0(), &hw().port, times);
  }
  // The writes that reached the SPI chips.
  static std::vector<BoardAccess> chipWrites(const std::vector<BoardAccess>& log) {
    std::vector<BoardAccess> out;
    for (const BoardAccess& a : log) {
      if (a.kind == 'w' && a.where.rfind("spi", 0) == 0) out.push_back(a);
    }
    return out;
  }
  static std::vector<BoardAccess> writesOf(const std::vector<BoardAccess>& log) {
    std::vector<BoardAccess> out;
    for (const BoardAccess& a : log) {
      if (a.kind == 'w') out.push_back(a);
    }
    return out;
  }
  static size_t writeCount(const std::vector<BoardAccess>& log, const char* where,
                           uint64_t offset) {
    return static_cast<size_t>(std::count_if(log.begin(), log.end(), [&](const BoardAccess& a) {
      return a.kind == 'w' && a.where == where && a.offset == offset;
    }));
  }
  // Time of the first write of this value; fails when there is none.
  static uint64_t timeOfWrite(const std::vector<BoardAccess>& log,
                              const std::vector<uint64_t>& times, const char* where,
                              uint64_t offset, int64_t value = -1) {
    const int at = firstOf(log, 'w', where, offset, value);
    EXPECT_GE(at, 0) << "no write of " << where << "+" << offset;
    return at < 0 ? 0 : times[at];
  }
  // Write instructions issued through the register port so far (the
  // engines' registers are reached only through it).
  uint64_t portWrites() {
    const auto log = hw().port.log();
    return static_cast<uint64_t>(std::count_if(
        log.begin(), log.end(), [](const host::Instruction& i) { return !i.read; }));
  }
  uint64_t deadline() { return board()->getSettlingTimer().getDeadlineNs(); }
  // Lets simulated time run past the pending deadline.
  void waitOutDeadline() {
    const uint64_t d = deadline();
    const uint64_t now = host::nowNs();
    if (d > now) nVQKIX250_sleepTimeout(static_cast<uint32_t>((d - now) / 1000 + 1000));
  }

  // The requests by their records.
  int32_t commit(void* f) { return statusRequest(f, VQY13K_IOCTL_commit); }
  int32_t deployClockingRecord(void* f, const ClockingSettings& c) {
    uint8_t bytes[8];
    std::memcpy(bytes, &c, 8);
    return deployClocking(f, bytes);
  }
  // New clock settings from a session that holds the clock: a second
  // reservation of one session is refused, so it gives its own back first.
  int32_t restageClocking(void* f, const ClockingSettings& c) {
    EXPECT_EQ(statusRequest(f, VQY13K_IOCTL_unreserveClock), 0);
    return deployClockingRecord(f, c);
  }
  // A deploy: the settings into the in-record; the status back.
  template <class In, class Out, class Settings>
  int32_t deployRecord(void* f, uint32_t code, In in, const Settings& settings) {
    static_assert(sizeof in.settings == sizeof settings, "record layout");
    std::memcpy(in.settings, &settings, sizeof settings);
    return outOf<Out>(call<In, Out>(f, code, in)).status;
  }
  // A read-back: the settings from the out-record; its status.
  template <class In, class Out, class Settings>
  int32_t readRecord(void* f, uint32_t code, const In& in, Settings& settings) {
    const auto o = outOf<Out>(call<In, Out>(f, code, in));
    static_assert(sizeof o.settings == sizeof settings, "record layout");
    std::memcpy(&settings, o.settings, sizeof settings);
    return o.status;
  }
  int32_t deployAfe(void* f, uint32_t channel, const AfeChanSettings& a) {
    vqy13k_deployAfeSettings_in in{};
    in.channel = channel;
    return deployRecord<vqy13k_deployAfeSettings_in, vqy13k_deployAfeSettings_out>(
        f, VQY13K_IOCTL_deployAfeSettings, in, a);
  }
  int32_t readAfe(void* f, uint32_t channel, AfeChanSettings& a) {
    vqy13k_readAfeSettings_in in{};
    in.channel = channel;
    return readRecord<vqy13k_readAfeSettings_in, vqy13k_readAfeSettings_out>(
        f, VQY13K_IOCTL_readAfeSettings, in, a);
  }
  int32_t deployMainDac(void* f, uint16_t code) {
    return deployRecord<vqy13k_deployMainDacSettings_in, vqy13k_deployMainDacSettings_out>(
        f, VQY13K_IOCTL_deployMainDacSettings, {}, code);
  }
  int32_t readMainDac(void* f, uint16_t& code) {
    return readRecord<vqy13k_readMainDacSettings_in, vqy13k_readMainDacSettings_out>(
        f, VQY13K_IOCTL_readMainDacSettings, {}, code);
  }
  int32_t readClocking(void* f, ClockingSettings& c) {
    return readRecord<vqy13k_readClockingSettings_in, vqy13k_readClockingSettings_out>(
        f, VQY13K_IOCTL_readClockingSettings, {}, c);
  }
  int32_t deployCalAdc(void* f, uint32_t input) {
    return deployRecord<vqy13k_deployCalAdcSettings_in, vqy13k_deployCalAdcSettings_out>(
        f, VQY13K_IOCTL_deployCalAdcSettings, {}, input);
  }
  int32_t readCalAdc(void* f, uint32_t& conversion) {
    const auto o = outOf<vqy13k_readCalAdc_out>(call<vqy13k_readCalAdc_in, vqy13k_readCalAdc_out>(
        f, VQY13K_IOCTL_readCalAdc, vqy13k_readCalAdc_in{}));
    conversion = o.conversion;
    return o.status;
  }
  int32_t deployChannel(void* f, uint32_t channel, const AfeChanSettings& a) {
    vqy13k_deployChannelSettings_in in{};
    in.channel = channel;
    PerChannelSettings p{};
    p.afe = a;
    // The engine part as a resampling channel takes it: a ratio of 1.
    p.engine.resampler.ratio = 1;
    p.engine.resampler.ratioDivisor = 1;
    return deployRecord<vqy13k_deployChannelSettings_in, vqy13k_deployChannelSettings_out>(
        f, VQY13K_IOCTL_deployChannelSettings, in, p);
  }
  // Every read-back valid and holding these.
  void expectReadBacks(void* f, const ClockingSettings& clock, uint16_t mainDac,
                       const AfeChanSettings& afe0, const AfeChanSettings& afe1) {
    ClockingSettings c{};
    EXPECT_EQ(readClocking(f, c), 0);
    EXPECT_TRUE(c == clock);
    uint16_t code = 0xFFFF;
    EXPECT_EQ(readMainDac(f, code), 0);
    EXPECT_EQ(code, mainDac);
    const AfeChanSettings* expected[2] = {&afe0, &afe1};
    for (uint32_t ch = 0; ch < 2; ++ch) {
      AfeChanSettings a{};
      EXPECT_EQ(readAfe(f, ch, a), 0);
      EXPECT_EQ(std::memcmp(&a, expected[ch], sizeof a), 0) << ch;
    }
  }
  void expectReadBacksAsBroughtUp(void* f) {
    expectReadBacks(f, clocking(0x8000, 0), 0, afeBringUp_, afeBringUp_);
  }

  void* file_ = nullptr;
  std::vector<void*> extra_;
  const AfeChanSettings afeBringUp_ = afeAfterBringUp();
};

// The set's construction on the bound board, transfer by transfer: the
// clock tree, converter, link and front end in their bring-up order, and
// no other SPI traffic; the link ends synced and every part is committed.
TEST_F(SettingsRequests, TheBoardComesUpInTheBringUpSequence) {
  bindBoard();
  const std::vector<host::SpiTransfer> expected = clocktest::expectedClockTreeBringUp();
  const std::vector<host::SpiTransfer> seen = hw().bus.transfers();
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(seen[i], expected[i]) << "transfer " << i << ": cs " << seen[i].chipSelect
                                    << (seen[i].isWrite ? " w " : " r ") << std::hex
                                    << seen[i].address << "=" << seen[i].value;
  }
  EXPECT_TRUE(hw().lmk.loaded());
  EXPECT_TRUE(hw().link.synced());
  EXPECT_FALSE(hw().cpld.lockLost());
  EXPECT_EQ(hw().cpld.clockingCtrl(), kClockEnable);
  expectReadBacksAsBroughtUp(file_);
}

TEST_F(SettingsRequests, DeploysOnlyStageAndACommitMakesThemTheReadBack) {
  bindBoard();
  expectReadBacksAsBroughtUp(file_);
  ASSERT_EQ(deployClockingRecord(file_, clocking(0x7000, 0)), 0);
  ASSERT_EQ(deployMainDac(file_, 0x4321), 0);
  AfeChanSettings a = afeBringUp_;
  a.bits12to15 = 3;
  a.offsetDacCode = 0x1234;
  ASSERT_EQ(deployAfe(file_, 0, a), 0);
  ASSERT_EQ(deployCalAdc(file_, 5), 0);
  // Staged, not written; the read-backs still hold the committed copies.
  EXPECT_TRUE(takeLog().empty());
  expectReadBacksAsBroughtUp(file_);
  EXPECT_EQ(deadline(), 0u);

  const uint64_t start = host::nowNs();
  ASSERT_EQ(commit(file_), 0);
  std::vector<uint64_t> times;
  const auto log = takeLog(&times);
  // In the set's order: clocking (reference DAC, then the link rerun),
  // main DAC, calibration ADC, front end (muted around its register).
  expectInOrder(log, {{"reference adjust", 'w', "spi2", 0, adjustWord(kDacReference, 0x7000)},
                      {"clock enable off", 'w', "cpld", 0x40, 0x0000},
                      {"link: receiver enabled last", 'w', "spi0", 3, 0xF301},
                      {"clock enable on", 'w', "cpld", 0x40, kClockEnable},
                      {"main DAC", 'w', "spi2", 0, adjustWord(kDacMain, 0x4321)},
                      {"calibration ADC input", 'w', "fpga", 0x40, 5},
                      {"channel 0 parked", 'w', "spi2", 0, adjustWord(kDacOffset0, 0x8000)},
                      {"path D off", 'w', "spi0", 34, kPaths | 3},
                      {"channel 0 control", 'w', "cpld", 0x30, 0x20003000},
                      {"path D on", 'w', "spi0", 34, kPaths},
                      {"channel 0 offset", 'w', "spi2", 0, adjustWord(kDacOffset0, 0x1234)}});
  EXPECT_EQ(writeCount(log, "cpld", 0x34), 0u) << "channel 1 unchanged";
  EXPECT_TRUE(hw().link.synced());
  // The deadline: the latest request time plus its settle time.
  const uint64_t expected =
      std::max({timeOfWrite(log, times, "spi2", 0, adjustWord(kDacReference, 0x7000)) + 1000 * kMs,
                timeOfWrite(log, times, "spi2", 0, adjustWord(kDacMain, 0x4321)) + 1000 * kMs,
                timeOfWrite(log, times, "cpld", 0x30, 0x20003000) + 60 * kMs,
                timeOfWrite(log, times, "spi2", 0, adjustWord(kDacOffset0, 0x1234)) + 10 * kMs});
  EXPECT_GE(deadline(), expected);
  EXPECT_LE(deadline(), expected + kMs);
  EXPECT_GT(deadline(), start);

  expectReadBacks(file_, clocking(0x7000, 0), 0x4321, a, afeBringUp_);
}

TEST_F(SettingsRequests, TheDeadlineIsTheLatestRequestTimePlusItsSettleTime) {
  bindBoard();
  ASSERT_EQ(deployClockingRecord(file_, clocking(0x8000, 0)), 0);
  struct Case {
    const char* what;
    std::function<void()> deploy;
    // Writes that ask settle time, with it; none: nothing written, the
    // deadline stays.
    std::vector<std::tuple<const char*, uint64_t, int64_t, uint64_t>> asks;
  } cases[] = {
      {"adjust code with a front-end offset-8 field",
       [&] {
         restageClocking(file_, clocking(0x7000, 0));
         AfeChanSettings a = afeBringUp_;
         a.bits12to15 = 4;
         deployAfe(file_, 0, a);
       },
       {{"spi2", 0, adjustWord(kDacReference, 0x7000), 1000},
        {"cpld", 0x30, 0x20004000, 60}}},
      {"main DAC alone", [&] { deployMainDac(file_, 0x4321); },
       {{"spi2", 0, adjustWord(kDacMain, 0x4321), 1000}}},
      {"a second channel field only", [&] {
         AfeChanSettings a = afeBringUp_;
         a.bits12to15 = 4;
         a.bit28 = 1;
         deployAfe(file_, 0, a);
       },
       {{"cpld", 0x30, 0x30004000, 60}}},
      {"nothing changed", [] {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    waitOutDeadline();
    c.deploy();
    takeLog();
    const uint64_t before = deadline();
    const uint64_t portBefore = portWrites();
    ASSERT_EQ(commit(file_), 0);
    std::vector<uint64_t> times;
    const auto log = takeLog(&times);
    if (c.asks.empty()) {
      EXPECT_TRUE(writesOf(log).empty());
      EXPECT_EQ(portWrites(), portBefore) << "an engine register written";
      EXPECT_EQ(deadline(), before);
      continue;
    }
    uint64_t expected = 0;
    for (const auto& [where, offset, value, settleMs] : c.asks) {
      expected = std::max(expected, timeOfWrite(log, times, where, offset, value) + settleMs * kMs);
    }
    EXPECT_GE(deadline(), expected);
    EXPECT_LE(deadline(), expected + kMs);
  }
}

TEST_F(SettingsRequests, OnlyASessionHoldingTheClockCommits) {
  bindBoard();
  // Deploys need no reservation; the commit does.
  ASSERT_EQ(deployMainDac(file_, 0x1111), 0);
  EXPECT_EQ(commit(file_), kInvalidForDevice);
  void* holder = another();
  ASSERT_EQ(deployClockingRecord(holder, clocking(0x8000, 0)), 0);
  EXPECT_EQ(commit(file_), kInvalidForDevice) << "another session's reservation";
  // Other settings while it is held: refused, and still no commit.
  EXPECT_EQ(deployClockingRecord(file_, clocking(0x7000, 2)), kClockConflict);
  EXPECT_EQ(commit(file_), kInvalidForDevice);
  // Released again: refused again.
  void* released = another();
  ASSERT_EQ(deployClockingRecord(released, clocking(0x8000, 0)), 0);
  ASSERT_EQ(statusRequest(released, VQY13K_IOCTL_unreserveClock), 0);
  EXPECT_EQ(commit(released), kInvalidForDevice);
  // A third session holding the calibration reservation stops the holder's
  // exclusive requests at the gate.
  void* calibrating = another();
  ASSERT_EQ(statusRequest(calibrating, VQY13K_IOCTL_reserveCalibration), 0);
  EXPECT_EQ(commit(holder), kCalibrationHeld);
  EXPECT_EQ(deployMainDac(holder, 0x2222), kCalibrationHeld);
  EXPECT_TRUE(takeLog().empty());
  EXPECT_EQ(deadline(), 0u);
  // The read-backs are shared requests: they pass.
  expectReadBacksAsBroughtUp(holder);
  ASSERT_EQ(statusRequest(calibrating, VQY13K_IOCTL_unreserveCalibration), 0);
  // The holder commits what was staged first (0x1111, not the refused 0x2222).
  ASSERT_EQ(commit(holder), 0);
  EXPECT_EQ(chipWrites(takeLog()),
            (std::vector<BoardAccess>{W("spi2", 0, adjustWord(kDacMain, 0x1111))}));
}

TEST_F(SettingsRequests, BadRecordsAndIndicesLeaveTheHardwareUntouched) {
  bindBoard();
  ASSERT_EQ(deployClockingRecord(file_, clocking(0x8000, 0)), 0);
  const int32_t sizeCode = vqzorvikkbd::nVQKORA000::toKixStatus(-52005);
  constexpr int32_t kOsFailureKix = -51202;
  size_t seen = 0;
  for (const AbiRequest& r : abiRequests()) {
    if (kSettingsRequests.count(r.name) == 0) continue;
    SCOPED_TRACE(r.name);
    ++seen;
    // Records that would change something if they ran: channel 0, codes.
    std::vector<uint8_t> in(r.inSize + 1, 0x11);
    std::memset(in.data(), 0, 4);
    std::memset(in.data() + r.inStatus, 0, 4);
    for (const auto& [inSize, outSize] : {std::pair{r.inSize + 1, r.outSize},
                                          std::pair{r.inSize - 1, r.outSize},
                                          std::pair{r.inSize, r.outSize + 1},
                                          std::pair{r.inSize, r.outSize - 1}}) {
      const RawResult got = raw(file_, r.code, in, inSize, outSize);
      EXPECT_EQ(got.result, sizeCode);
      EXPECT_EQ(got.bytesReturned, 0u);
    }
    // The kernel layer refuses the in-record's copy with a result that has
    // no pair of its own (-51102): an operating-system failure, -52008,
    // which goes back to the kernel layer as its pair.
    const RawResult bad = raw(file_, r.code, in, r.inSize, r.outSize, true);
    EXPECT_EQ(bad.result, kOsFailureKix);
    EXPECT_EQ(bad.bytesReturned, 0u);
  }
  EXPECT_EQ(seen, kSettingsRequests.size());
  // Indices out of range: the front end knows channels 0 and 1, the
  // per-channel record only the model's.
  AfeChanSettings a = afeBringUp_;
  a.bits0to3 = 9;
  EXPECT_EQ(deployAfe(file_, 2, a), kInvalidForDevice);
  EXPECT_EQ(deployChannel(file_, 1, a), kNotFound);
  // Channel 2's read-back answers -52003 with channel 0's committed record.
  AfeChanSettings back;
  std::memset(&back, 0xA5, sizeof back);
  EXPECT_EQ(readAfe(file_, 2, back), kInvalidForDevice);
  EXPECT_EQ(std::memcmp(&back, &afeBringUp_, sizeof back), 0);
  EXPECT_EQ(takeLog(), std::vector<BoardAccess>{});
  // Nothing was staged: the first commit writes only the auxiliary power's
  // off strobe (never committed at bring-up), the next nothing; no time asked.
  ASSERT_EQ(commit(file_), 0);
  EXPECT_EQ(writesOf(takeLog()), (std::vector<BoardAccess>{W("cpld", 0x404, 0x2)}));
  ASSERT_EQ(commit(file_), 0);
  EXPECT_EQ(writesOf(takeLog()), std::vector<BoardAccess>{});
  EXPECT_EQ(deadline(), 0u);
  expectReadBacksAsBroughtUp(file_);
  // With the channels apart, channel 2 still reads channel 0's record,
  // padding bytes as stored.
  AfeChanSettings zero = afeBringUp_, one = afeBringUp_;
  zero.bits0to3 = 5;
  zero.offsetDacCode = 0x1357;
  reinterpret_cast<uint8_t*>(&zero)[18] = 0x5A;
  one.bits8to11 = 6;
  ASSERT_EQ(deployAfe(file_, 0, zero), 0);
  ASSERT_EQ(deployAfe(file_, 1, one), 0);
  ASSERT_EQ(commit(file_), 0);
  std::memset(&back, 0xA5, sizeof back);
  EXPECT_EQ(readAfe(file_, 2, back), kInvalidForDevice);
  EXPECT_EQ(std::memcmp(&back, &zero, sizeof back), 0);
}

TEST_F(SettingsRequests, ChannelRecordsStopAtTheChannelCountOfATwoChannelModel) {
  bindBoard(0x3A06);
  ASSERT_EQ(deployClockingRecord(file_, clocking(0x8000, 0)), 0);
  AfeChanSettings a = afeBringUp_;
  a.bits8to11 = 7;
  EXPECT_EQ(deployChannel(file_, 2, a), kNotFound);
  EXPECT_EQ(deployChannel(file_, 1, a), 0);
  EXPECT_TRUE(takeLog().empty());
  AfeChanSettings back{};
  EXPECT_EQ(readAfe(file_, 1, back), 0);
  EXPECT_EQ(back.bits8to11, 0u) << "staged, not committed";
  ASSERT_EQ(commit(file_), 0);
  const auto log = takeLog();
  // Channel 1: its offset DAC D and converter path A around control 1.
  expectInOrder(log, {{"channel 1 parked", 'w', "spi2", 0, adjustWord(kDacOffset1, 0x8000)},
                      {"path A off", 'w', "spi0", 34, kPaths | 0xC0},
                      {"channel 1 control", 'w', "cpld", 0x34, 0x20000700},
                      {"path A on", 'w', "spi0", 34, kPaths}});
  EXPECT_EQ(writeCount(log, "cpld", 0x30), 0u);
  EXPECT_EQ(readAfe(file_, 1, back), 0);
  EXPECT_EQ(back.bits8to11, 7u);
}

TEST_F(SettingsRequests, ReferenceModesWriteOnlyThePerModeRegistersThatChange) {
  using clocktest::Writes;
  bindBoard();
  ASSERT_EQ(deployClockingRecord(file_, clocking(0x8000, 0)), 0);
  struct Step {
    uint32_t mode;
    Writes perMode;
    uint32_t code;   // the reference code in both clocking registers
    bool runs;       // false: nothing changed, nothing written
  } steps[] = {{1, clocktest::kMode1FromLoaded, 2, true},
               {1, {}, 2, false},
               {2, clocktest::kMode2FromMode1, 1, true},
               {0, clocktest::kMode0FromMode2, 0, true}};
  for (const Step& st : steps) {
    SCOPED_TRACE(st.mode);
    ASSERT_EQ(restageClocking(file_, clocking(0x8000, st.mode)), 0);
    const uint64_t sysrefs = hw().lmk.sysrefs();
    const uint64_t start = host::nowNs();
    ASSERT_EQ(commit(file_), 0);
    const uint64_t took = host::nowNs() - start;
    const auto log = takeLog();
    if (!st.runs) {
      EXPECT_EQ(writesOf(log), std::vector<BoardAccess>{});
      continue;
    }
    Writes expected = st.perMode;
    expected.insert(expected.end(), clocktest::kSyncAfterLoad.begin(),
                    clocktest::kSyncAfterLoad.end());
    expected.insert(expected.end(), clocktest::kSysref.begin(), clocktest::kSysref.end());
    Writes seen;
    for (const BoardAccess& a : log) {
      if (a.kind == 'w' && a.where == "spi1") seen.push_back({uint32_t(a.offset), uint32_t(a.value)});
    }
    EXPECT_EQ(seen, expected);
    // Modes 1 and 2 wait the PLL1 second; the link is rerun and synced.
    if (st.mode != 0) {
      EXPECT_GE(took, 1000 * kMs);
    } else {
      EXPECT_LT(took, 1000 * kMs);
    }
    EXPECT_EQ(hw().lmk.sysrefs(), sysrefs + 1);
    EXPECT_TRUE(hw().link.synced());
    EXPECT_EQ(hw().cpld.clockingCtrl(), kClockEnable | st.code);
    EXPECT_EQ(hw().blocks.main.peekRead(0x30) & 0xF, st.code);
    ClockingSettings c{};
    EXPECT_EQ(readClocking(file_, c), 0);
    EXPECT_TRUE(c == clocking(0x8000, st.mode));
  }
  EXPECT_EQ(deadline(), 0u) << "the adjust code never changed";
}

TEST_F(SettingsRequests, APll1ThatNeverLocksFailsTheCommitUntilItDoes) {
  bindBoard();
  hw().lmk.setPll1NeverLocks(true);
  ASSERT_EQ(deployClockingRecord(file_, clocking(0x8000, 1)), 0);
  const uint64_t syncs = hw().lmk.dividerSyncs();
  const uint64_t sysrefs = hw().lmk.sysrefs();
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    waitOutDeadline();
    const uint64_t start = host::nowNs();
    EXPECT_EQ(commit(file_), kPll1NotLocked);
    std::vector<uint64_t> times;
    const auto log = takeLog(&times);
    // The one-second lock wait ran; no divider sync, no SYSREF, clock off.
    EXPECT_GE(host::nowNs() - start, 1000 * kMs);
    EXPECT_EQ(hw().lmk.dividerSyncs(), syncs);
    EXPECT_EQ(hw().lmk.sysrefs(), sysrefs);
    EXPECT_EQ(hw().cpld.clockingCtrl() & kClockEnable, 0u);
    // The reference DAC is written each time; its second is asked only
    // once the primitive is invalid: the code itself did not change.
    const uint64_t written = timeOfWrite(log, times, "spi2", 0, adjustWord(kDacReference, 0x8000));
    if (attempt == 0) {
      EXPECT_EQ(deadline(), 0u);
    } else {
      EXPECT_GE(deadline(), written + 1000 * kMs);
      EXPECT_LE(deadline(), written + 1001 * kMs);
    }
    // The read-back: -52003 with the bytes last committed.
    ClockingSettings c{};
    EXPECT_EQ(readClocking(file_, c), kInvalidForDevice);
    EXPECT_TRUE(c == clocking(0x8000, 0));
  }
  hw().lmk.setPll1NeverLocks(false);
  EXPECT_EQ(commit(file_), 0);
  EXPECT_EQ(hw().cpld.clockingCtrl() & (kClockEnable | 0xF), kClockEnable | 2);
  EXPECT_TRUE(hw().link.synced());
  ClockingSettings c{};
  EXPECT_EQ(readClocking(file_, c), 0);
  EXPECT_TRUE(c == clocking(0x8000, 1));
}

// A SYSREF pulse cut short at its 0x72 write leaves the sync request bit
// (0x143 bit 5) set in the clock chip's shadow; the next commit's divider
// sync still starts from its first step, 0xD2 (bits 0-1 = 2,
// bits 6 and 7), never raising the request bit before its own pulse.
TEST_F(SettingsRequests, ADividerSyncAfterACutShortSysrefPulseStartsWithTheSyncBitLow) {
  bindBoard();
  ASSERT_EQ(deployClockingRecord(file_, clocking(0x8000, 0)), 0);
  ASSERT_EQ(restageClocking(file_, clocking(0x7000, 0)), 0);
  const std::vector<ExpectedTransfer> expected = expectedCommit(0x7000, false);
  const host::SpiTransfer requestHigh{1, true, 0x143, 0x72, false};
  const auto at = std::find_if(expected.begin(), expected.end(), [&](const ExpectedTransfer& e) {
    return e.transfer == requestHigh;
  });
  ASSERT_NE(at, expected.end());
  hw().bus.clearTransfers();
  hw().bus.failTransfer(static_cast<uint64_t>(at - expected.begin()) + 1);
  EXPECT_EQ(commit(file_), kHardwareNotReady);
  // The pulse ended at that write: nothing followed it.
  const std::vector<host::SpiTransfer> cut = hw().bus.transfers();
  ASSERT_FALSE(cut.empty());
  EXPECT_EQ(cut.back(), (host::SpiTransfer{1, true, 0x143, 0x72, true}));
  EXPECT_EQ(cut.size(), static_cast<size_t>(at - expected.begin()) + 1);
  hw().bus.clearFailures();
  takeLog();

  EXPECT_EQ(commit(file_), 0);
  clocktest::Writes seen;
  for (const BoardAccess& a : takeLog()) {
    if (a.kind == 'w' && a.where == "spi1") seen.push_back({uint32_t(a.offset), uint32_t(a.value)});
  }
  // Mode 0 unchanged: no per-mode register, the sync and the pulse as
  // after the load.
  clocktest::Writes want = clocktest::kSyncAfterLoad;
  want.insert(want.end(), clocktest::kSysref.begin(), clocktest::kSysref.end());
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), (std::pair<uint32_t, uint32_t>{0x143, 0xD2})) << "sync request bit high";
  EXPECT_EQ(seen, want);
  EXPECT_TRUE(hw().link.synced());
  ClockingSettings c{};
  EXPECT_EQ(readClocking(file_, c), 0);
  EXPECT_TRUE(c == clocking(0x7000, 0));
}

TEST_F(SettingsRequests, EachWaitOfACommitFailingLeavesItsFlagsAndTheNextCommitRecovers) {
  struct Case {
    const char* what;
    std::function<void(host::BoardHardware&, bool)> fault;
    uint32_t mode;
    int32_t code;
    bool clockOn;     // the clock enable after the failure
    uint64_t waitMs;  // the least the failed commit spends waiting
  } cases[] = {
      {"FPGA clock never ready",
       [](host::BoardHardware& h, bool on) { h.blocks.main.setClockNeverStable(on); }, 0,
       kHardwareNotReady, false, 1000},
      {"PLL1 never locking", [](host::BoardHardware& h, bool on) { h.lmk.setPll1NeverLocks(on); },
       2, kPll1NotLocked, false, 1000},
      {"converter alarm wait stuck",
       [](host::BoardHardware& h, bool on) { h.dac.setAlarmWaitStuck(on); }, 0,
       kHardwareNotReady, false, 1000},
      {"no sync", [](host::BoardHardware& h, bool on) { h.link.setNoSync(on); }, 0,
       kConverterAlarm, false, 0},
      {"lane alarm after sync",
       [](host::BoardHardware& h, bool on) { h.link.setLaneAlarmAfterSync(on); }, 0,
       kConverterAlarm, false, 0},
      {"lock lost stuck", [](host::BoardHardware& h, bool on) { h.cpld.setLockLostStuck(on); }, 0,
       kHardwareNotReady, true, 1000},
  };
  bindBoard();
  ASSERT_EQ(deployClockingRecord(file_, clocking(0x8000, 0)), 0);
  uint16_t code = 0x1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(restageClocking(file_, clocking(++code, c.mode)), 0);
    ASSERT_EQ(deployMainDac(file_, code), 0);
    c.fault(hw(), true);
    const uint64_t start = host::nowNs();
    EXPECT_EQ(commit(file_), c.code);
    EXPECT_GE(host::nowNs() - start, c.waitMs * kMs);
    EXPECT_EQ((hw().cpld.clockingCtrl() & kClockEnable) != 0, c.clockOn);
    ClockingSettings back{};
    EXPECT_EQ(readClocking(file_, back), kInvalidForDevice);
    // Nothing after the clocking primitive ran.
    uint16_t mainDac = 0;
    readMainDac(file_, mainDac);
    EXPECT_NE(mainDac, code);
    c.fault(hw(), false);
    EXPECT_EQ(commit(file_), 0);
    EXPECT_TRUE(hw().link.synced());
    EXPECT_EQ(readClocking(file_, back), 0);
    EXPECT_TRUE(back == clocking(code, c.mode));
    EXPECT_EQ(readMainDac(file_, mainDac), 0);
    EXPECT_EQ(mainDac, code);
    takeLog();
  }
}

TEST_F(SettingsRequests, EveryTransferOfACommitFailingOnceIsReportedAndRepaired) {
  bindBoard(0x3A06);
  ASSERT_EQ(deployClockingRecord(file_, clocking(0x8000, 0)), 0);
  // One commit that touches every part: reference code, main DAC, both
  // channels muted (a muting field and the offset code change each time).
  const auto afeFor = [&](uint16_t code) {
    AfeChanSettings a = afeBringUp_;
    a.bits4to7 = code & 0xF;
    a.offsetDacCode = code;
    return a;
  };
  // The control register of a channel holding afeFor(code): bit 29, bits 4-7.
  const auto controlFor = [](uint16_t code) { return 0x20000000u | (code & 0xFu) << 4; };
  const auto stage = [&](uint16_t code) {
    restageClocking(file_, clocking(code, 0));
    deployMainDac(file_, code);
    deployAfe(file_, 0, afeFor(code));
    deployAfe(file_, 1, afeFor(code));
  };
  uint16_t code = 0x2001;
  stage(code);
  hw().bus.clearTransfers();
  ASSERT_EQ(commit(file_), 0);
  const std::vector<ExpectedTransfer> expected = expectedCommit(code, true);
  expectTransfers(hw().bus.transfers(), expected);
  if (HasFatalFailure() || HasNonfatalFailure()) return;

  // Per channel: its offset DAC, control register, and path bits in config34
  // with their on and off values.
  const struct {
    CommitPart part;
    uint32_t channel, offsetDac, control, pathMask, pathOn, pathOff;
  } channels[] = {{CommitPart::kChannel0, 0, kDacOffset0, 0x30, 0x03, 0x00, 0x03},
                  {CommitPart::kChannel1, 1, kDacOffset1, 0x34, 0xC0, 0x40, 0xC0}};
  for (size_t n = 1; n <= expected.size(); ++n) {
    const CommitPart hit = expected[n - 1].part;
    // The failing transfer's place in its part.
    size_t step = 0;
    while (step < n - 1 && expected[n - 2 - step].part == hit) ++step;
    SCOPED_TRACE(testing::Message() << "transfer " << n << ": " << nameOf(hit) << " step " << step);
    const uint16_t before = code;
    stage(++code);
    hw().bus.failTransfer(n);
    EXPECT_EQ(commit(file_), kHardwareNotReady);
    // Parts before the failing one are committed, the failing one is invalid
    // (its read-back the copy committed before), the later ones untouched.
    const auto committed = [&](CommitPart p) { return p < hit; };
    ClockingSettings c{};
    EXPECT_EQ(readClocking(file_, c), committed(CommitPart::kClocking) ? 0 : kInvalidForDevice);
    EXPECT_TRUE(c == clocking(committed(CommitPart::kClocking) ? code : before, 0));
    // The clock enable goes off once the adjust DAC is written, and stays
    // off when the clocking part fails after that.
    const bool clockOff = hit == CommitPart::kClocking && step > 0;
    EXPECT_EQ(hw().cpld.clockingCtrl() & kClockEnable, clockOff ? 0u : kClockEnable);
    uint16_t m = 0;
    const uint16_t mainDac = committed(CommitPart::kMainDac) ? code : before;
    EXPECT_EQ(readMainDac(file_, m), hit == CommitPart::kMainDac ? kInvalidForDevice : 0);
    EXPECT_EQ(m, mainDac);
    EXPECT_EQ(hw().adjust.dacs()[kDacMain].output, mainDac);
    for (const auto& ch : channels) {
      SCOPED_TRACE(nameOf(ch.part));
      const bool failedHere = ch.part == hit;
      const bool done = committed(ch.part);
      AfeChanSettings a{};
      EXPECT_EQ(readAfe(file_, ch.channel, a), failedHere ? kInvalidForDevice : 0);
      const AfeChanSettings want = afeFor(done ? code : before);
      EXPECT_EQ(std::memcmp(&a, &want, sizeof a), 0);
      // The failing channel: parked at mid-scale once that word went out,
      // its register written once the path was off, its path off while
      // the unmute failed.
      uint16_t offset = done ? code : before;
      uint32_t control = controlFor(done ? code : before);
      uint32_t path = ch.pathOn;
      if (failedHere) {
        if (step >= 1) offset = 0x8000;
        if (step >= 2) control = controlFor(code);
        if (step == 2) path = ch.pathOff;
      }
      EXPECT_EQ(hw().adjust.dacs()[ch.offsetDac].output, offset);
      EXPECT_EQ(hw().blocks.cpld.peekRead(ch.control), control);
      // The converter's reset in a failed link rerun drops its paths until
      // the receiver sequence sets them again.
      if (hit != CommitPart::kClocking) {
        EXPECT_EQ(hw().dac.value(34) & ch.pathMask, path);
      }
    }
    hw().bus.clearFailures();
    EXPECT_EQ(commit(file_), 0);
    EXPECT_TRUE(hw().link.synced());
    EXPECT_EQ(hw().dac.value(34), kPaths) << "both paths on again";
    AfeChanSettings a1{};
    EXPECT_EQ(readAfe(file_, 1, a1), 0);
    EXPECT_EQ(a1.offsetDacCode, code);
    takeLog();
  }
  // The commit allocates nothing: every allocation failing changes nothing.
  stage(++code);
  {
    host::FaultScope noMemory(host::fault::kMalloc);
    EXPECT_EQ(commit(file_), 0);
  }
}

TEST_F(SettingsRequests, AnErrorAfterTheMuteLeavesTheChannelMutedUntilTheNextCommit) {
  bindBoard();
  ASSERT_EQ(deployClockingRecord(file_, clocking(0x8000, 0)), 0);
  AfeChanSettings a = afeBringUp_;
  a.bits16to19 = 2;
  ASSERT_EQ(deployAfe(file_, 0, a), 0);
  // The commit's transfers: mid-scale word, path off, path on (fails).
  hw().bus.failTransfer(3);
  EXPECT_EQ(commit(file_), kHardwareNotReady);
  EXPECT_EQ(hw().dac.value(34) & 3, 3u) << "path D off";
  EXPECT_EQ(hw().adjust.dacs()[kDacOffset0].output, 0x8000);
  AfeChanSettings back{};
  EXPECT_EQ(readAfe(file_, 0, back), kInvalidForDevice);
  hw().bus.clearFailures();
  EXPECT_EQ(commit(file_), 0);
  EXPECT_EQ(hw().dac.value(34) & 3, 0u);
  EXPECT_EQ(readAfe(file_, 0, back), 0);
  EXPECT_EQ(back.bits16to19, 2u);
}

TEST_F(SettingsRequests, TheCalibrationAdcConvertsTheCommittedInputOrTimesOut) {
  bindBoard();
  hw().blocks.main.setAdcInput(0, 0x000123);
  hw().blocks.main.setAdcInput(5, 0xABCDEF);
  uint32_t conversion = 0;
  EXPECT_EQ(readCalAdc(file_, conversion), 0);
  EXPECT_EQ(conversion, 0x000123u);
  ASSERT_EQ(deployClockingRecord(file_, clocking(0x8000, 0)), 0);
  ASSERT_EQ(deployCalAdc(file_, 5), 0);
  EXPECT_EQ(readCalAdc(file_, conversion), 0);
  EXPECT_EQ(conversion, 0x000123u) << "staged only";
  ASSERT_EQ(commit(file_), 0);
  EXPECT_EQ(readCalAdc(file_, conversion), 0);
  EXPECT_EQ(conversion, 0xABCDEFu);
  hw().blocks.main.setAdcNeverReady(true);
  conversion = 1;
  EXPECT_EQ(readCalAdc(file_, conversion), kCalAdcTimeout);
  EXPECT_EQ(conversion, 0u);
}

// The engine host between the front end and auxiliary power: an NCO table
// and a fixed-DAC code deployed through their requests reach the channel
// block only with the commit, after the front end's writes and before the
// auxiliary power's, over the register port.
class CommitThroughTheEngines : public SettingsRequests {
 protected:
  static constexpr uint64_t kTableWords = 1024;   // the channel block's register 20 by default
  static constexpr uint16_t kFixedCode = 0x1234;
  static constexpr uint32_t kAuxPower = 0x404, kAuxPowerOn = 1;

  void bindWithPort() {
    bindBoard();
    host::setTraceFilters({{"bar0", host::kFpgaMainOffset, host::kCpldWindowOffset + 0x1000},
                           {"bar0", host::RegisterPortModel::kBar0Offset,
                            host::RegisterPortModel::kBar0Offset + host::RegisterPortModel::kBlockSize},
                           {"spi0"},
                           {"spi1"},
                           {"spi2"}});
    host::takeTrace();
  }
  // The board log with the register port's accesses.
  std::vector<BoardAccess> takeLogWithPort(std::vector<uint64_t>* times) {
    return takeBoardLog(boards_.back()->bar0(), nullptr, times);
  }
  host::EngineFpga& engines() { return hw().engines(); }
  // Writes of channel 0's block register `reg` since port instruction `from`,
  // with their issue times.
  std::vector<std::pair<uint64_t, uint64_t>> channelWrites(uint32_t reg, uint64_t from) {
    const uint64_t base = engines().baseOf(2201, 0);
    const auto log = hw().port.log();
    const auto times = hw().port.logTimesNs();
    std::vector<std::pair<uint64_t, uint64_t>> out;
    for (uint64_t i = from; i < log.size(); ++i) {
      const host::Instruction& in = log[i];
      if (!in.read && in.subsystem == host::EngineFpga::kSubsystem && in.address == base + reg) {
        out.push_back({in.data, times[i]});
      }
    }
    return out;
  }
  int32_t deployTable(const std::vector<uint32_t>& words) {
    const uint64_t at = host::userAlloc(words.size() * 4);
    host::userWrite(at, words.data(), words.size() * 4);
    vqy13k_deployNcoBuffer_in in{};
    in.channel = 0;
    in.tableAddress = at;
    in.entryCount = static_cast<uint32_t>(words.size());
    const int32_t status = run<vqy13k_deployNcoBuffer_in, vqy13k_deployNcoBuffer_out>(
                               file_, VQY13K_IOCTL_deployNcoBuffer, in)
                               .status;
    host::userFree(at);
    return status;
  }
  int32_t deployFixedCode(uint16_t code) {
    vqy13k_deployFixedDacEngineSettings_in in{};
    std::memcpy(in.settings, &code, 2);
    return run<vqy13k_deployFixedDacEngineSettings_in, vqy13k_deployFixedDacEngineSettings_out>(
               file_, VQY13K_IOCTL_deployFixedDacEngineSettings, in)
        .status;
  }
  int32_t deployCommonWithAuxPower(uint8_t auxPower) {
    const ClockingSettings c = clocking(0x8000, 0);
    uint8_t bytes[8];
    std::memcpy(bytes, &c, 8);
    return deployCommon(file_, bytes, auxPower, 0);
  }
  // Channel 0's bit 28 (no mute, 60 ms) staged with an unchanged offset
  // code: the commit's only settle request is the control register's.
  void stageFrontEndSixtyMs() {
    AfeChanSettings a = afeBringUp_;
    a.bit28 = 1;
    ASSERT_EQ(deployAfe(file_, 0, a), 0);
  }
  static std::vector<uint32_t> tableWords() {
    std::vector<uint32_t> words(kTableWords);
    // 18-bit entries (register 7 bits 14-31).
    for (uint64_t i = 0; i < kTableWords; ++i) words[i] = static_cast<uint32_t>(0x2A000u + 3 * i);
    return words;
  }
};

TEST_F(CommitThroughTheEngines, TheEnginesCommitBetweenTheFrontEndAndAuxiliaryPower) {
  bindWithPort();
  ASSERT_EQ(deployCommonWithAuxPower(kAuxPowerOn), 0);
  stageFrontEndSixtyMs();
  const std::vector<uint32_t> words = tableWords();
  uint64_t from = hw().port.issuedCount();
  ASSERT_EQ(deployTable(words), 0);
  ASSERT_EQ(deployFixedCode(kFixedCode), 0);
  EXPECT_EQ(hw().port.issuedCount(), from) << "a deploy reached the FPGA";

  std::vector<uint64_t> times;
  takeLogWithPort(nullptr);
  ASSERT_EQ(commit(file_), 0);
  const auto log = takeLogWithPort(&times);
  const auto table = channelWrites(7, from);
  const auto fixed = channelWrites(5, from);
  ASSERT_EQ(table.size(), kTableWords);
  ASSERT_EQ(fixed.size(), 1u);
  EXPECT_EQ(fixed[0].first & 0xFFFF, kFixedCode);
  EXPECT_EQ(engines().channel(0).fixedDacCode(), kFixedCode);
  for (uint64_t i = 0; i < kTableWords; ++i) {
    ASSERT_EQ(engines().channel(0).tableWord(i), words[i]) << "table word " << i;
  }
  EXPECT_FALSE(engines().channel(0).fixedDacDriving()) << "a commit started generation";
  EXPECT_FALSE(engines().channel(0).ncoRunning()) << "a commit started generation";

  // The front end's register and offset DAC, then every port access, then
  // the auxiliary power.
  const int control = firstOf(log, 'w', "cpld", 0x30, 0x30000000);
  ASSERT_GE(control, 0);
  const int offset = firstOf(log, 'w', "spi2", 0, adjustWord(kDacOffset0, 0x8000), control);
  const int aux = firstOf(log, 'w', "cpld", kAuxPower, -1, control);
  ASSERT_GT(offset, control);
  ASSERT_GT(aux, offset);
  int firstPort = -1, lastPort = -1;
  for (int i = 0; i < static_cast<int>(log.size()); ++i) {
    if (log[i].where != "registerPort") continue;
    if (firstPort < 0) firstPort = i;
    lastPort = i;
  }
  ASSERT_GE(firstPort, 0);
  EXPECT_GT(firstPort, offset) << "the engines committed before the front end";
  EXPECT_LT(lastPort, aux) << "the engines committed after the auxiliary power";
  EXPECT_TRUE(hw().blocks.cpld.auxPowerOn());
  // The same order in simulated time on the blocks' side.
  EXPECT_GE(table.front().second, times[offset]);
  EXPECT_LE(fixed.back().second, times[aux]);

  // Nothing staged since: the next commit leaves the blocks alone.
  from = hw().port.issuedCount();
  ASSERT_EQ(commit(file_), 0);
  EXPECT_TRUE(channelWrites(7, from).empty());
  EXPECT_TRUE(channelWrites(5, from).empty());
}

// An initiate right after a commit that armed the settling timer starts at
// the commit's deadline; one sent once the deadline has passed starts at
// once.
TEST_F(CommitThroughTheEngines, AnInitiateStartsAtTheCommitsDeadline) {
  bindWithPort();
  ASSERT_EQ(deployCommonWithAuxPower(0), 0);
  ASSERT_EQ(commit(file_), 0);
  waitOutDeadline();
  stageFrontEndSixtyMs();
  ASSERT_EQ(deployTable(tableWords()), 0);
  takeLogWithPort(nullptr);
  std::vector<uint64_t> times;
  ASSERT_EQ(commit(file_), 0);
  const auto log = takeLogWithPort(&times);
  const uint64_t expected = timeOfWrite(log, times, "cpld", 0x30, 0x30000000) + 60 * kMs;
  const uint64_t pending = deadline();
  EXPECT_GE(pending, expected);
  EXPECT_LE(pending, expected + kMs);
  ASSERT_GT(pending, host::nowNs()) << "the commit took its whole settle time";

  uint64_t from = hw().port.issuedCount();
  EXPECT_EQ(onChannel(file_, VQY13K_IOCTL_initiateNco, 0), 0);
  auto starts = channelWrites(6, from);
  ASSERT_FALSE(starts.empty());
  EXPECT_TRUE(engines().channel(0).ncoRunning());
  EXPECT_GE(starts.back().second, pending) << "started before the settle deadline";
  EXPECT_LE(starts.back().second, pending + kMs / 10) << "started late";
  EXPECT_EQ(deadline(), 0u);

  // Past the deadline: a start of the fixed DAC (stopping the NCO) waits
  // for nothing.
  nVQKIX250_sleepTimeout(5000);
  const uint64_t sent = host::nowNs();
  from = hw().port.issuedCount();
  EXPECT_EQ(onChannel(file_, VQY13K_IOCTL_initiateFixedDAC, 0), 0);
  starts = channelWrites(5, from);
  ASSERT_FALSE(starts.empty());
  EXPECT_TRUE(engines().channel(0).fixedDacDriving());
  EXPECT_LE(starts.back().second, sent + kMs / 10) << "waited with no deadline pending";
  EXPECT_EQ(onChannel(file_, VQY13K_IOCTL_abortFixedDAC, 0), 0);
}

// The reset request needs the FPGA-download reservation and no channel of
// another session; it resets only the front end: both channels back to the
// defaults at mid-scale with force, the changed one muted around its
// register, its settle time on the device's timer.
TEST_F(SettingsRequests, TheResetRequestResetsTheFrontEndOnly) {
  bindBoard(0x3A06);
  ASSERT_EQ(deployClockingRecord(file_, clocking(0x8000, 0)), 0);
  AfeChanSettings a = afeBringUp_;
  a.bits12to15 = 3;
  a.offsetDacCode = 0x1234;
  ASSERT_EQ(deployAfe(file_, 0, a), 0);
  ASSERT_EQ(commit(file_), 0);
  waitOutDeadline();
  takeLog();
  const uint64_t before = deadline();

  // Refused, nothing written: no reservation; another session's channel.
  EXPECT_EQ(statusRequest(file_, VQY13K_IOCTL_reset), kInvalidForDevice);
  EXPECT_EQ(grant(file_, VQY13K_IOCTL_reserveFpgaDownload), std::make_pair(uint8_t{1}, 0));
  void* other = another();
  EXPECT_EQ(onChannel(other, VQY13K_IOCTL_reserveChannelForSession, 1), 0);
  EXPECT_EQ(statusRequest(file_, VQY13K_IOCTL_reset), static_cast<int32_t>(0xbffa40bdu));
  EXPECT_TRUE(takeLog().empty());
  EXPECT_EQ(deadline(), before);
  close(other);
  extra_.clear();

  const uint64_t ports = hw().port.issuedCount();
  hw().bus.clearTransfers();
  EXPECT_EQ(statusRequest(file_, VQY13K_IOCTL_reset), 0);
  std::vector<uint64_t> times;
  const auto log = takeLog(&times);
  // What the chips and registers took (the SPI master's own registers left out).
  std::vector<BoardAccess> writes;
  for (const BoardAccess& w : writesOf(log)) {
    if (!(w.where == "cpld" && w.offset >= 0x200 && w.offset < 0x210)) writes.push_back(w);
  }
  const std::vector<BoardAccess> expected = {
      // Channel 0 changed: parked, path D off, defaults, path D on, mid-scale.
      W("spi2", 0, adjustWord(kDacOffset0, 0x8000)),
      W("spi0", 34, kPaths | 3),
      W("cpld", 0x30, 0x20000000),
      W("spi0", 34, kPaths),
      W("spi2", 0, adjustWord(kDacOffset0, 0x8000)),
      // Channel 1 unchanged and valid: forced, so written, not muted.
      W("cpld", 0x34, 0x20000000),
      W("spi2", 0, adjustWord(kDacOffset1, 0x8000)),
  };
  EXPECT_EQ(writes, expected);
  EXPECT_EQ(hw().port.issuedCount(), ports) << "the reset reached the engines";
  // Offset 8 (60 ms) and the offset code (10 ms) asked on channel 0.
  const int control = firstOf(log, 'w', "cpld", 0x30, 0x20000000);
  ASSERT_GE(control, 0);
  const int midScale = firstOf(log, 'w', "spi2", 0, adjustWord(kDacOffset0, 0x8000), control);
  ASSERT_GT(midScale, control);
  const uint64_t settle = std::max(times[control] + 60 * kMs, times[midScale] + 10 * kMs);
  EXPECT_GE(deadline(), settle);
  EXPECT_LE(deadline(), settle + kMs);
  AfeChanSettings back{};
  EXPECT_EQ(readAfe(file_, 0, back), 0);
  EXPECT_EQ(std::memcmp(&back, &afeBringUp_, sizeof back), 0);
  EXPECT_TRUE(hw().link.synced());
}

}  // namespace
}  // namespace vqtest
