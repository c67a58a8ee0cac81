// The driver's own primitive set on a bound simulated board: the engine
// host its FPGA object builds after the download, reached through I/O
// control (engines and trigger routing on the image's blocks behind the
// register port), and what an FPGA reload does to the sessions holding them.
#include <algorithm>

#include "host/violations.h"
#include "boardDeviceFixture.h"
#include "host/registration.h"
#include "host/sockets.h"
#include "host/time.h"
#include "routingClient.h"
#include "source/FpgaImages.h"
#include "source/teshPrimitives/DownloadManager.h"

namespace vqtest {
namespace {

constexpr uint16_t kModel = 0x3A06;   // two channels
constexpr uint32_t kPortA = 41;
constexpr uint32_t kPortB = 42;
constexpr int32_t kGenerationReserved = static_cast<int32_t>(0xbffa40b8u);
constexpr uint64_t kAbortCommand = 4;   // the waveform block's abort command

class BoundBoardEngines : public RoutingClient<BoardDeviceTest> {
 protected:
  void SetUp() override {
    RoutingClient::SetUp();
    uninstallPrimitiveSetDouble();
    board_ = &makeBoard(kModel);
    board_->bridge().setTraceChannelWrites(false);
    ASSERT_EQ(bind(), 0);
    ASSERT_EQ(board()->getStickyCode(), 0);
    a_ = openSession();
    b_ = openSession();
  }
  void TearDown() override {
    for (void** f : {&a_, &b_}) {
      if (*f != nullptr) close(*f);
      *f = nullptr;
    }
    if (!removed_) remove();
    release();
    RoutingClient::TearDown();
  }
  host::EngineFpga& engines() { return board_->hardware().engines(); }
  host::RegisterPortModel& port() { return board_->hardware().port; }
  // A new download of the model's image through the board kit, as the FPGA
  // child driver reconfigures the board.
  int64_t reload() {
    nVQKORAS100::tStatus s;
    const vqzorvikkbd::tFpgaImage image = vqzorvikkbd::getFpgaImage(kModel, s);
    board()->getBoardKitObjects()->getDownloadManager()->download(image.data, image.size, s);
    return s.getCode();
  }
  // The instructions to one block (its registers by number) since `from`.
  struct Access {
    uint32_t reg;
    uint64_t data;
    bool read;
    uint64_t atNs;
  };
  std::vector<Access> blockAccesses(uint64_t base, uint64_t span, uint64_t from) {
    std::vector<Access> out;
    const auto log = port().log();
    const auto times = port().logTimesNs();
    for (uint64_t i = from; i < log.size(); ++i) {
      const host::Instruction& in = log[i];
      if (in.subsystem != host::EngineFpga::kSubsystem || in.address < base ||
          in.address >= base + span) {
        continue;
      }
      out.push_back({static_cast<uint32_t>(in.address - base), in.data, in.read, times[i]});
    }
    return out;
  }
  std::vector<Access> channelWrites(uint8_t channel, uint64_t from) {
    std::vector<Access> out;
    for (const Access& a :
         blockAccesses(engines().baseOf(2201, channel), host::EngineFpga::kBlockSpan, from)) {
      if (!a.read) out.push_back(a);
    }
    return out;
  }
  // Routing registers written since `from`, {register, value} in order.
  std::vector<std::pair<uint32_t, uint32_t>> routingWrites(uint64_t from) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const Access& a : blockAccesses(host::EngineFpga::kRoutingBase,
                                         host::EngineFpga::kRoutingSpan, from)) {
      if (!a.read) out.push_back({a.reg, static_cast<uint32_t>(a.data)});
    }
    return out;
  }
  // A route calculated, reserved and programmed; the routing registers its
  // programming wrote.
  std::vector<uint32_t> programmed(void* file, uint64_t key, uint64_t seed, uint32_t target,
                                   uint32_t* id) {
    *id = route(file, key, seed, target);
    EXPECT_EQ(reserve(file, *id).status, 0);
    const uint64_t from = port().issuedCount();
    EXPECT_EQ(byId(file, VQY13K_IOCTL_routing_programRoute, *id), 0);
    std::vector<uint32_t> regs;
    for (const auto& [reg, value] : routingWrites(from)) regs.push_back(reg);
    EXPECT_FALSE(regs.empty()) << "the programming wrote no routing register";
    return regs;
  }
  int32_t wgenCommit(void* file, uint32_t channel) {
    vqy13k_wgen_commit_in in{};
    in.channel = channel;
    in.force = 1;
    return run<vqy13k_wgen_commit_in, vqy13k_wgen_commit_out>(file, VQY13K_IOCTL_wgen_commit, in)
        .status;
  }

  host::SimulatedBoard* board_ = nullptr;
  bool removed_ = false;
  void* a_ = nullptr;
  void* b_ = nullptr;
};

// A reset arms the settling timer; every initiate acts only once it has
// run out, only the owner's abort stops it, a start of another type stops
// the first, and the waveform stop is two aborts and a stop pulse.
TEST_F(BoundBoardEngines, GenerationRunsOnTheBoardsChannelBlocks) {
  host::ChannelBlockModel& channel = engines().channel(0);
  host::WaveformBlockModel& waveform = engines().waveform(0);
  EXPECT_EQ(grant(a_, VQY13K_IOCTL_reserveFpgaDownload), std::make_pair(uint8_t{1}, 0));
  EXPECT_EQ(statusRequest(a_, VQY13K_IOCTL_reset), 0);
  const uint64_t resetDone = host::nowNs();
  close(b_);   // the reset invalidated B
  b_ = openSession();

  uint64_t from = port().issuedCount();
  EXPECT_EQ(onChannel(a_, VQY13K_IOCTL_initiateNco, 0), 0);
  const auto start = channelWrites(0, from);
  ASSERT_FALSE(start.empty());
  // The front end's reset settle times: at most 60 ms, and not over yet
  // when the reset returned.
  EXPECT_GT(start.front().atNs, resetDone) << "started before the settle deadline";
  EXPECT_LE(start.front().atNs, resetDone + 61 * host::kOneMsNs);
  EXPECT_TRUE(channel.ncoRunning());

  from = port().issuedCount();
  EXPECT_EQ(onChannel(b_, VQY13K_IOCTL_abortNco, 0), 0);
  EXPECT_EQ(onChannel(a_, VQY13K_IOCTL_abortFixedDAC, 0), 0);
  EXPECT_TRUE(channelWrites(0, from).empty()) << "an abort that is not the owner's";
  EXPECT_TRUE(channel.ncoRunning());

  // Waveform commit, then the channel's calculation.
  EXPECT_EQ(wgenCommit(a_, 0), 0);
  EXPECT_EQ(channel.calculations(), 1u);
  EXPECT_EQ(onChannel(a_, VQY13K_IOCTL_wgen_initiate, 0), 0);
  EXPECT_FALSE(channel.ncoRunning()) << "the NCO ran on beside the waveform";
  EXPECT_TRUE(waveform.running());
  EXPECT_EQ(onChannel(a_, VQY13K_IOCTL_wgen_abort, 0), 0);
  EXPECT_FALSE(waveform.running());
  EXPECT_EQ(waveform.commands(kAbortCommand), 2u);
  EXPECT_EQ(channel.stopPulses(), 1u);

  // Channel 1 too; A's close stops what A runs there.
  EXPECT_EQ(onChannel(a_, VQY13K_IOCTL_initiateFixedDAC, 1), 0);
  EXPECT_TRUE(engines().channel(1).fixedDacDriving());
  close(a_);
  a_ = nullptr;
  EXPECT_FALSE(engines().channel(1).fixedDacDriving());
  EXPECT_EQ(onChannel(b_, VQY13K_IOCTL_initiateNco, 2), static_cast<int32_t>(0xbffa40bcu));
}

// The board's routing block is the sessions' routing resources: a route
// drives its matrix destination and is taken back on unprogramming.
TEST_F(BoundBoardEngines, RoutingRequestsProgramTheBoardsMatrix) {
  const auto [status, name] = topographyName(a_, 64);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(name.data())), kTopographyName);
  uint32_t id = 0;
  const std::vector<uint32_t> regs = programmed(a_, 0xA, 42, 230, &id);
  host::RoutingMatrixModel& matrix = engines().routing();
  EXPECT_EQ(matrix.route(1536).sourceCode, 0x1202u) << "terminal 230 not driven by 42";
  EXPECT_NE(std::find(regs.begin(), regs.end(), 1536u), regs.end());
  // B's route to a destination A reserved since conflicts with A's.
  const uint32_t held = route(a_, 0xA, 88, 198);
  const uint32_t other = route(b_, 0xB, 179, 198);
  ASSERT_EQ(reserve(a_, held).status, 0);
  expectBlockedBy(reserve(b_, other), 0xA, held);
  EXPECT_EQ(byId(a_, VQY13K_IOCTL_routing_unprogramRoute, id), 0);
  EXPECT_EQ(matrix.value(1536), 0u);
}

// A reload withdraws the routing resources: every session with programmed
// routes gets one empty notifier message, its routes are unprogrammed from
// the last to the first and it has no resources afterwards; a session
// opened after the reload routes on the new image.
TEST_F(BoundBoardEngines, AReloadDemotesTheSessionsAndUnprogramsTheirRoutes) {
  uint32_t first = 0, second = 0, third = 0;
  const std::vector<uint32_t> firstRegs = programmed(a_, 0xA, 42, 230, &first);
  const std::vector<uint32_t> secondRegs = programmed(a_, 0xA, 2, 231, &second);
  const std::vector<uint32_t> thirdRegs = programmed(b_, 0xB, 88, 198, &third);
  ASSERT_FALSE(firstRegs.empty() || secondRegs.empty() || thirdRegs.empty());
  ASSERT_EQ(createNotifier(a_, 0xA11CE, kPortA, 0x80000000u), 0);
  ASSERT_EQ(createNotifier(b_, 0xB0B, kPortB, 0x80000000u), 0);
  host::takeSocketMessages();
  const uint64_t from = port().issuedCount();

  ASSERT_EQ(reload(), 0);
  for (uint32_t p : {kPortA, kPortB}) {
    const auto messages = host::socketMessages(p);
    ASSERT_EQ(messages.size(), 1u) << "port " << p;
    uint32_t payload = 0xFFFFFFFFu;
    std::memcpy(&payload, messages[0].bytes.data() + 8, 4);
    EXPECT_EQ(payload, 0u) << "the demotion message carries a payload";
  }
  // Where each route's destinations were cleared, in order.
  const auto writes = routingWrites(from);
  const auto clearedAt = [&](const std::vector<uint32_t>& regs) {
    for (size_t i = 0; i < writes.size(); ++i) {
      if (writes[i].first == regs.back() && writes[i].second == 0) return static_cast<int>(i);
    }
    return -1;
  };
  const int firstAt = clearedAt(firstRegs), secondAt = clearedAt(secondRegs);
  ASSERT_GE(firstAt, 0);
  ASSERT_GE(secondAt, 0);
  EXPECT_LT(secondAt, firstAt) << "A's routes not unprogrammed last to first";
  EXPECT_GE(clearedAt(thirdRegs), 0);

  for (void* file : {a_, b_}) {
    EXPECT_EQ(calculate(file, 0xA, 42, 230).status, kNoResources);
    EXPECT_EQ(byId(file, VQY13K_IOCTL_routing_programRoute, first), kNoResources);
  }
  void* fresh = openSession();
  uint32_t id = 0;
  programmed(fresh, 0xC, 42, 230, &id);
  EXPECT_EQ(engines().routing().route(1536).sourceCode, 0x1202u);
  close(fresh);
}

// Sleep (through the suspension) and wake replace the primitive set and with
// it the engine host: the sessions are demoted once, and a session opened
// after the wake routes on the new host's resources.
TEST_F(BoundBoardEngines, SleepAndWakeDemoteTheSessionsAndBringNewResources) {
  uint32_t id = 0;
  const std::vector<uint32_t> regs = programmed(a_, 0xA, 42, 230, &id);
  ASSERT_EQ(createNotifier(a_, 0xA11CE, kPortA, 0x80000000u), 0);
  host::takeSocketMessages();
  using vqzorvikkbd::nVQKORA000::tDeviceCore;
  nVQKORAS100::tStatus s;
  ASSERT_TRUE(board()->changePnPState(vqzorvikkbd::nVQKORA000::tEventDescriptor(),
                                      tDeviceCore::kPnPStateSleep, 2, false, s));
  ASSERT_TRUE(board()->changePnPState(vqzorvikkbd::nVQKORA000::tEventDescriptor(),
                                      tDeviceCore::kPnPStateReady, 2, false, s));
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_EQ(host::socketMessages(kPortA).size(), 1u);
  EXPECT_EQ(byId(a_, VQY13K_IOCTL_routing_programRoute, id), kNoResources);
  void* fresh = openSession();
  uint32_t again = 0;
  EXPECT_EQ(programmed(fresh, 0xC, 42, 230, &again), regs);
  close(fresh);
}

// A session's generation reservation and tie live on the engines' nodes:
// an FPGA reload deletes those engines, the session's maps are left
// without them, and the session reserves the new image's engines and
// closes without touching the old ones.
TEST_F(BoundBoardEngines, SessionMapsOutliveTheEnginesOfAReload) {
  EXPECT_EQ(onChannel(a_, VQY13K_IOCTL_reserveGeneration, 0), 0);
  EXPECT_EQ(onChannel(a_, VQY13K_IOCTL_tieEngineToSession, 1), 0);
  EXPECT_EQ(onChannel(b_, VQY13K_IOCTL_reserveGeneration, 1), 0);
  ASSERT_EQ(reload(), 0);
  EXPECT_EQ(vqmesk::rbTreeStep(&sessionOf(a_)->generationReservations, nullptr, 1), nullptr);
  EXPECT_EQ(vqmesk::rbTreeStep(&sessionOf(a_)->tiedEngines, nullptr, 1), nullptr);
  EXPECT_EQ(vqmesk::rbTreeStep(&sessionOf(b_)->generationReservations, nullptr, 1), nullptr);
  // The new engines are free: B takes A's old channel, A takes B's.
  EXPECT_EQ(onChannel(b_, VQY13K_IOCTL_reserveGeneration, 0), 0);
  EXPECT_EQ(onChannel(a_, VQY13K_IOCTL_reserveGeneration, 1), 0);
  EXPECT_EQ(onChannel(a_, VQY13K_IOCTL_tieEngineToSession, 1), 0);
  // A generation reservation on the new engines holds the calibration off.
  EXPECT_EQ(statusRequest(b_, VQY13K_IOCTL_reserveCalibration), kGenerationReserved);
  close(b_);
  b_ = nullptr;
  ASSERT_EQ(reload(), 0);
  close(a_);
  a_ = nullptr;
}

// A fatal board status un-programs the FPGA while sessions still hold
// programmed routes. Whatever unprograms them afterwards (a close, a reload
// by the child driver, a sleep, the removal) must leave the silent window
// alone; the database still lets the sessions go.
enum class AfterFatal { kClose, kChildReload, kSleepAndWake, kRemoval };

class RoutesAtAFatalStatus : public BoundBoardEngines,
                             public ::testing::WithParamInterface<AfterFatal> {};

TEST_P(RoutesAtAFatalStatus, GoWithoutTouchingTheSilentFpga) {
  uint32_t id = 0;
  programmed(a_, 0xA, 42, 230, &id);
  board()->shutDownOnBoardError(0x0000000100000000ull);
  ASSERT_FALSE(board_->bridge().programmed());
  using vqzorvikkbd::nVQKORA000::tDeviceCore;
  using vqzorvikkbd::nVQKORA000::tEventDescriptor;
  nVQKORAS100::tStatus s;
  switch (GetParam()) {
    case AfterFatal::kClose: break;
    case AfterFatal::kChildReload: reload(); break;
    case AfterFatal::kSleepAndWake:
      board()->changePnPState(tEventDescriptor(), tDeviceCore::kPnPStateSleep, 2, false, s);
      board()->changePnPState(tEventDescriptor(), tDeviceCore::kPnPStateReady, 2, false, s);
      break;
    case AfterFatal::kRemoval:
      remove();
      removed_ = true;
      break;
  }
  for (void** f : {&a_, &b_}) {
    close(*f);
    *f = nullptr;
  }
  for (const std::string& v : host::takeViolations()) ADD_FAILURE() << v;
}

std::string afterFatalName(const ::testing::TestParamInfo<AfterFatal>& param) {
  static const char* const kNames[] = {"Close", "ChildReload", "SleepAndWake", "Removal"};
  return kNames[static_cast<int>(param.param)];
}

INSTANTIATE_TEST_SUITE_P(After, RoutesAtAFatalStatus,
                         ::testing::Values(AfterFatal::kClose, AfterFatal::kChildReload,
                                           AfterFatal::kSleepAndWake, AfterFatal::kRemoval),
                         afterFatalName);

// Two bound boards whose images' synchronisation blocks share one
// backplane, each reached through its own device's interface.
class TwoBoundBoards : public BoardDeviceTest {
 protected:
  void SetUp() override {
    BoardDeviceTest::SetUp();
    uninstallPrimitiveSetDouble();
    uint64_t bar0 = host::SimulatedBoard::kBar0Physical;
    for (uint16_t model : {uint16_t{0x3A05}, uint16_t{0x3A07}}) {
      host::BoardPreset preset = host::boardPreset(model);
      preset.bar0Physical = bar0;
      bar0 += 0x10000000ull;
      boards_.push_back(std::make_unique<host::SimulatedBoard>(preset));
      host::SimulatedBoard& b = *boards_.back();
      b.bridge().setTraceChannelWrites(false);
      b.hardware().backplane = &plane_;
      ASSERT_EQ(bind(), 0);
      ASSERT_EQ(board()->getStickyCode(), 0);
    }
    const auto interfaces = host::registeredInterfaces();
    ASSERT_EQ(interfaces.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      files_[i] = interfaces[i].interface;
      ASSERT_EQ(record().open(&files_[i]), 0);
    }
    ASSERT_EQ(plane_.boards(), 2u) << "the boards' converters are not on the backplane";
  }
  void TearDown() override {
    for (void*& f : files_) {
      if (f != nullptr) close(f);
      f = nullptr;
    }
    BoardDeviceTest::TearDown();
  }
  host::EngineFpga& engines(size_t i) { return boards_[i]->hardware().engines(); }
  int32_t configureBrev(size_t i, uint32_t low, uint32_t high) {
    vqy13k_brevsync_configureBrev_in in{};
    in.configurationLow = low;
    in.configurationHigh = high;
    return run<vqy13k_brevsync_configureBrev_in, vqy13k_brevsync_configureBrev_out>(
               files_[i], VQY13K_IOCTL_brevsync_configureBrev, in)
        .status;
  }
  struct Measurement {
    int32_t status;
    uint64_t own, source, count;
  };
  Measurement fetch(size_t i, int32_t timeoutMs, uint32_t index = 0) {
    vqy13k_brevsync_fetchSyncMeasurement_in in{};
    in.channel = index;
    in.timeout = timeoutMs;
    const auto o =
        run<vqy13k_brevsync_fetchSyncMeasurement_in, vqy13k_brevsync_fetchSyncMeasurement_out>(
            files_[i], VQY13K_IOCTL_brevsync_fetchSyncMeasurement, in);
    Measurement m{o.status, 0, 0, 0};
    std::memcpy(&m.own, o.result0, 8);
    std::memcpy(&m.source, o.result1, 8);
    std::memcpy(&m.count, o.result2, 8);
    return m;
  }
  int32_t adjust(size_t i, int32_t adjustment, int32_t timeoutMs) {
    vqy13k_brevsync_writeBrevTimebasePeriodAdjustment_in in{};
    in.adjustment = adjustment;
    in.timeout = timeoutMs;
    return run<vqy13k_brevsync_writeBrevTimebasePeriodAdjustment_in,
               vqy13k_brevsync_writeBrevTimebasePeriodAdjustment_out>(
               files_[i], VQY13K_IOCTL_brevsync_writeBrevTimebasePeriodAdjustment, in)
        .status;
  }

  host::Backplane plane_;   // outlives the boards
  void* files_[2] = {nullptr, nullptr};
};

// Brev configured and converters enabled on both boards; pulses from board
// 0 measured on both; board 1's clock adjusted until the backplane sees the
// clocks aligned.
TEST_F(TwoBoundBoards, PulsesFromOneBoardAlignTheOthersClock) {
  constexpr int32_t kNoSuchEngine = static_cast<int32_t>(0xbffa40bcu);
  engines(1).brev(0).phase = 5300;
  engines(1).brev(0).adjustDoneAfterNs = 2 * host::kOneMsNs;
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(configureBrev(i, 0x1000, 0), 0);
    EXPECT_EQ(configureBrev(i, 0x1000, 0), 0);   // unchanged: written once
    EXPECT_EQ(onChannel(files_[i], VQY13K_IOCTL_brevsync_enableTdc, 0), 0);
    EXPECT_EQ(engines(i).brev(0).configuration(), 0x1000u);
    EXPECT_TRUE(engines(i).brev(0).enabled());
    EXPECT_TRUE(engines(i).tdc(0).enabled());
    EXPECT_EQ(onChannel(files_[i], VQY13K_IOCTL_brevsync_enableTdc, 1), kNoSuchEngine);
  }
  int rounds = 0;
  while (!plane_.aligned() && rounds < 10) {
    ++rounds;
    EXPECT_EQ(onChannel(files_[0], VQY13K_IOCTL_brevsync_sendSyncPulse, 0), 0);
    const Measurement m0 = fetch(0, 10), m1 = fetch(1, 10);
    ASSERT_EQ(m0.status, 0);
    ASSERT_EQ(m1.status, 0);
    EXPECT_EQ(m0.own, m0.source) << "board 0 measured its own pulse off its clock";
    EXPECT_EQ(m0.count, m1.count);
    EXPECT_FALSE(engines(0).tdc(0).ready()) << "not re-armed after the fetch";
    EXPECT_FALSE(engines(1).tdc(0).ready()) << "not re-armed after the fetch";
    // Board 1 nudged towards board 0, at most 2000 units at a time.
    const int64_t error = std::clamp<int64_t>(
        static_cast<int64_t>(m1.own) - static_cast<int64_t>(m1.source), -2000, 2000);
    ASSERT_EQ(adjust(1, static_cast<int32_t>(-error), 10), 0);
  }
  EXPECT_TRUE(plane_.aligned());
  EXPECT_EQ(rounds, 3);   // 5300: 2000, 2000, 1300
  EXPECT_EQ(engines(1).brev(0).adjustments(), 3u);
  EXPECT_EQ(engines(0).brev(0).adjustments(), 0u);
  EXPECT_EQ(engines(0).syncPulse(0).pulses(), 3u);
  EXPECT_EQ(engines(1).syncPulse(0).pulses(), 0u);
  EXPECT_EQ(engines(1).tdc(0).measurements(), 3u);

  // No pulse pending: the fetch times out after its time-out, results zero.
  uint64_t start = host::nowNs();
  const Measurement late = fetch(1, 2);
  EXPECT_EQ(late.status, -52007);
  EXPECT_GE(host::nowNs() - start, 2 * host::kOneMsNs);
  EXPECT_EQ(late.count, 0u);
  EXPECT_EQ(fetch(1, 2, 1).status, kNoSuchEngine);
  // Without limit, the adjustment waits however late its done comes.
  engines(1).brev(0).adjustDoneAfterNs = 50 * host::kOneMsNs;
  start = host::nowNs();
  EXPECT_EQ(adjust(1, 7, -1), 0);
  EXPECT_GE(host::nowNs() - start, 50 * host::kOneMsNs);
  EXPECT_EQ(adjust(1, 7, -2), -52005);
  EXPECT_EQ(engines(1).brev(0).adjustments(), 4u);
  EXPECT_FALSE(plane_.aligned());
}

}  // namespace
}  // namespace vqtest
