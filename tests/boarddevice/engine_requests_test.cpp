// The engine, waveform and synchronisation requests end to end: ABI
// records through the decoder and the gate to an engine host on the
// image's block models, asserted on what the blocks saw.
#include "engineRequestsFixture.h"

namespace vqtest {
namespace {

// Each start acts only at the settle deadline and is recorded for its
// session; another session's abort changes nothing; the owner's close
// stops it.
TEST_F(EngineRequests, StartsWaitForTheSettleDeadlineAndEndWithTheirSession) {
  struct Case {
    uint32_t initiate, abort, type;
  };
  const Case cases[] = {
      {VQY13K_IOCTL_initiateNco, VQY13K_IOCTL_abortNco, 1},
      {VQY13K_IOCTL_initiateFixedDAC, VQY13K_IOCTL_abortFixedDAC, 0},
      {VQY13K_IOCTL_initiateFrequencyList, VQY13K_IOCTL_abortFrequencyList, 2},
      {VQY13K_IOCTL_wgen_initiate, VQY13K_IOCTL_wgen_abort, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    if (a_ == nullptr) a_ = openSession();
    const uint64_t deadline = armSettlingTimer();
    const uint64_t from = rig_->mark();
    EXPECT_EQ(onChannel(a_, c.initiate, 0), 0);
    const auto times = rig_->rig.model.logTimesNs();
    ASSERT_GT(times.size(), from);
    EXPECT_GE(times[from], deadline);
    EXPECT_EQ(running(0).session, keyOf(a_));
    EXPECT_EQ(running(0).engineType, c.type);
    EXPECT_TRUE(generating(c.type));

    const uint64_t beforeAborts = rig_->mark();
    EXPECT_EQ(onChannel(b_, c.abort, 0), 0);
    // A's abort of another type is no stop either.
    EXPECT_EQ(onChannel(a_, c.type == 1 ? VQY13K_IOCTL_abortFixedDAC : VQY13K_IOCTL_abortNco, 0),
              0);
    EXPECT_EQ(rig_->mark(), beforeAborts) << "an abort that is not the owner's reached the FPGA";
    EXPECT_EQ(running(0).session, keyOf(a_));

    closeSession(a_);
    EXPECT_EQ(running(0).session, 0u);
    EXPECT_FALSE(generating(c.type));
  }
}

TEST_F(EngineRequests, AStartOfAnotherTypeStopsTheFirst) {
  EXPECT_EQ(onChannel(a_, VQY13K_IOCTL_initiateNco, 0), 0);
  EXPECT_TRUE(rig_->fpga.channel(0).ncoRunning());
  EXPECT_EQ(onChannel(b_, VQY13K_IOCTL_initiateFixedDAC, 0), 0);
  EXPECT_FALSE(rig_->fpga.channel(0).ncoRunning());
  EXPECT_TRUE(rig_->fpga.channel(0).fixedDacDriving());
  EXPECT_EQ(running(0).session, keyOf(b_));
  EXPECT_EQ(running(0).engineType, 0u);
  // A's close no longer touches what B runs.
  closeSession(a_);
  EXPECT_TRUE(rig_->fpga.channel(0).fixedDacDriving());
}

TEST_F(EngineRequests, GenerationReservationsAndTies) {
  EXPECT_EQ(onChannel(a_, VQY13K_IOCTL_reserveGeneration, 0), 0);
  EXPECT_EQ(onChannel(a_, VQY13K_IOCTL_reserveGeneration, 0), 0);
  EXPECT_EQ(onChannel(b_, VQY13K_IOCTL_reserveGeneration, 0), kHeldByAnother);
  EXPECT_EQ(onChannel(b_, VQY13K_IOCTL_unreserveGeneration, 0), kHeldByAnother);
  EXPECT_EQ(onChannel(a_, VQY13K_IOCTL_unreserveGeneration, 0), 0);
  // Nobody holds it now: unreserving changes nothing.
  EXPECT_EQ(onChannel(a_, VQY13K_IOCTL_unreserveGeneration, 0), 0);
  EXPECT_EQ(onChannel(b_, VQY13K_IOCTL_reserveGeneration, 0), 0);

  EXPECT_EQ(onChannel(a_, VQY13K_IOCTL_tieEngineToSession, 0), 0);
  EXPECT_EQ(onChannel(a_, VQY13K_IOCTL_tieEngineToSession, 0), 0);
  EXPECT_EQ(onChannel(b_, VQY13K_IOCTL_tieEngineToSession, 0), kHeldByAnother);
  for (uint32_t code : {VQY13K_IOCTL_reserveGeneration, VQY13K_IOCTL_unreserveGeneration,
                        VQY13K_IOCTL_tieEngineToSession}) {
    EXPECT_EQ(onChannel(a_, code, 2), kNoSuchEngine) << code;
  }
  // A's close gives back its tie; B's reservation stays B's.
  closeSession(a_);
  a_ = openSession();
  EXPECT_EQ(onChannel(a_, VQY13K_IOCTL_tieEngineToSession, 0), 0);
  EXPECT_EQ(onChannel(a_, VQY13K_IOCTL_reserveGeneration, 0), kHeldByAnother);
}

TEST_F(EngineRequests, DownloadWriteAndChannelReservations) {
  for (uint32_t code : {VQY13K_IOCTL_reserveFpgaDownload, VQY13K_IOCTL_reserveWgenWrite}) {
    SCOPED_TRACE(code);
    const uint32_t unreserve = code == VQY13K_IOCTL_reserveFpgaDownload
                                   ? VQY13K_IOCTL_unreserveFpgaDownload
                                   : VQY13K_IOCTL_unreserveWgenWrite;
    // B never reserved: its unreserve changes nothing.
    EXPECT_EQ(statusRequest(b_, unreserve), 0);
    EXPECT_EQ(grant(a_, code), std::make_pair(uint8_t{1}, 0));
    EXPECT_EQ(grant(b_, code), std::make_pair(uint8_t{0}, 0));
    EXPECT_EQ(grant(a_, code), std::make_pair(uint8_t{1}, 0));
    EXPECT_EQ(statusRequest(b_, unreserve), 0);
    EXPECT_EQ(statusRequest(a_, unreserve), 0);
    EXPECT_EQ(grant(b_, code), std::make_pair(uint8_t{1}, 0));
    EXPECT_EQ(statusRequest(b_, unreserve), 0);
  }
  const uint32_t channels = static_cast<uint32_t>(board()->channelNodes().count);
  ASSERT_GT(channels, 0u);
  EXPECT_EQ(onChannel(a_, VQY13K_IOCTL_reserveChannelForSession, 0), 0);
  EXPECT_EQ(onChannel(a_, VQY13K_IOCTL_reserveChannelForSession, 0), 0);
  EXPECT_EQ(onChannel(b_, VQY13K_IOCTL_reserveChannelForSession, 0), kHeldByAnother);
  EXPECT_EQ(onChannel(a_, VQY13K_IOCTL_reserveChannelForSession, channels), -52006);
  closeSession(a_);
  EXPECT_EQ(onChannel(b_, VQY13K_IOCTL_reserveChannelForSession, 0), 0);
}

// Bad input stops with a clear code before the engine or an allocation.
TEST_F(EngineRequests, BadInputIsRefusedBeforeTheEngine) {
  const uint64_t from = rig_->mark();
  EXPECT_EQ(onChannel(a_, VQY13K_IOCTL_initiateNco, 2), kNoSuchEngine);
  vqy13k_sendSoftwareTrigger_in trigger{};
  trigger.trigger = 5;
  EXPECT_EQ((run<vqy13k_sendSoftwareTrigger_in, vqy13k_sendSoftwareTrigger_out>(
                a_, VQY13K_IOCTL_sendSoftwareTrigger, trigger).status),
            -52005);
  EXPECT_EQ(rig_->mark(), from);
  trigger.trigger = 4;
  EXPECT_EQ((run<vqy13k_sendSoftwareTrigger_in, vqy13k_sendSoftwareTrigger_out>(
                a_, VQY13K_IOCTL_sendSoftwareTrigger, trigger).status),
            0);
  EXPECT_EQ(rig_->fpga.channel(0).triggers(4), 1u);

  const uint64_t entries = host::userAlloc(64 * 1024);
  for (uint32_t count : {0u, 1025u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(count);
    vqy13k_deployFrequencyListData_in in{};
    in.entriesAddress = entries;
    in.entryCount = count;
    const uint64_t blocks = host::liveKernelBlocks();
    host::armFault(host::fault::kMalloc, UINT64_MAX / 2);
    const auto o = outOf<vqy13k_deployFrequencyListData_out>(
        call<vqy13k_deployFrequencyListData_in, vqy13k_deployFrequencyListData_out>(
            a_, VQY13K_IOCTL_deployFrequencyListData, in));
    const uint64_t allocations = host::faultPointCalls(host::fault::kMalloc);
    host::disarmFault(host::fault::kMalloc);
    EXPECT_EQ(o.status, -52005);
    EXPECT_EQ(allocations, 0u) << "allocated before the count was checked";
    EXPECT_EQ(host::liveKernelBlocks(), blocks);
  }
  vqy13k_deployFrequencyListData_in list{};
  list.entriesAddress = entries;
  list.entryCount = 1024;
  EXPECT_EQ((run<vqy13k_deployFrequencyListData_in, vqy13k_deployFrequencyListData_out>(
                a_, VQY13K_IOCTL_deployFrequencyListData, list).status),
            0);

  // A table address the copy cannot read: the copy's code, engine untouched.
  vqy13k_deployNcoBuffer_in table{};
  table.tableAddress = kBadAddress;
  table.entryCount = 4;
  const uint64_t beforeCopy = rig_->mark();
  const auto bad = outOf<vqy13k_deployNcoBuffer_out>(
      call<vqy13k_deployNcoBuffer_in, vqy13k_deployNcoBuffer_out>(a_, VQY13K_IOCTL_deployNcoBuffer,
                                                                  table));
  // The kernel layer refuses the address (-51102); that result has no pair
  // of its own in the translation, so it arrives as -52008.
  EXPECT_EQ(bad.status, -52008);
  EXPECT_EQ(rig_->mark(), beforeCopy);
  // Tables of more words than the longest: refused before any allocation.
  table.tableAddress = entries;
  for (uint64_t count : {16385ull, 0xFFFFFFFFull}) {
    SCOPED_TRACE(count);
    table.entryCount = count;
    const uint64_t blocks = host::liveKernelBlocks();
    host::armFault(host::fault::kMalloc, UINT64_MAX / 2);
    const auto o = run<vqy13k_deployNcoBuffer_in, vqy13k_deployNcoBuffer_out>(
        a_, VQY13K_IOCTL_deployNcoBuffer, table);
    const uint64_t allocations = host::faultPointCalls(host::fault::kMalloc);
    host::disarmFault(host::fault::kMalloc);
    EXPECT_EQ(o.status, -52005);
    EXPECT_EQ(allocations, 0u) << "allocated before the count was checked";
    EXPECT_EQ(host::liveKernelBlocks(), blocks);
  }
  // A channel without a frequency list is named before a bad count.
  for (uint32_t count : {0u, 1025u}) {
    vqy13k_deployFrequencyListData_in in{};
    in.channel = 2;
    in.entriesAddress = entries;
    in.entryCount = count;
    EXPECT_EQ((run<vqy13k_deployFrequencyListData_in, vqy13k_deployFrequencyListData_out>(
                  a_, VQY13K_IOCTL_deployFrequencyListData, in).status),
              kNoSuchEngine)
        << count;
  }
}

// Channel 1 tied to a session and following channel 0.
class TiedChannel : public EngineRequests {
 protected:
  void tieToChannelZero(void* file) {
    ASSERT_EQ(onChannel(file, VQY13K_IOCTL_tieEngineToSession, 1), 0);
    vqy13k_deployMasterChannel_in in{};
    in.channel = 1;
    in.master = 0;
    ASSERT_EQ((run<vqy13k_deployMasterChannel_in, vqy13k_deployMasterChannel_out>(
                  file, VQY13K_IOCTL_deployMasterChannel, in).status),
              0);
    // As the primitive set's commit hands on to the engines.
    nVQKORAS100::tStatus s;
    rig_->engines->commit(false, s);
    ASSERT_EQ(s.getCode(), 0);
    ASSERT_EQ(masterOfChannelOne(), 0u);
  }
  // The master channel in the register the hardware last saw.
  uint64_t masterOfChannelOne() { return rig_->fpga.channel(1).lastWritten(10) & 0xFF; }
};

// Closing gives a tied engine back its own channel as master, committed.
TEST_F(TiedChannel, ClosingUntiesAndRestoresTheMasterChannel) {
  tieToChannelZero(a_);
  if (HasFatalFailure()) return;
  closeSession(a_);
  EXPECT_EQ(masterOfChannelOne(), 1u);
  EXPECT_EQ(onChannel(b_, VQY13K_IOCTL_tieEngineToSession, 1), 0);
}

// A reset or a wake gives back every session's generation reservations
// and ties: others reserve them, and the calibration is free again.
TEST_F(TiedChannel, ResetAndWakeReleaseGenerationReservationsAndTies) {
  for (const bool wake : {false, true}) {
    SCOPED_TRACE(wake ? "wake" : "reset");
    if (a_ == nullptr) a_ = openSession();
    ASSERT_EQ(onChannel(a_, VQY13K_IOCTL_reserveGeneration, 0), 0);
    tieToChannelZero(a_);
    if (HasFatalFailure()) return;
    nVQKORAS100::tStatus s;
    if (wake) {
      using vqzorvikkbd::nVQKORA000::tDeviceCore;
      ASSERT_TRUE(board()->changePnPState(vqzorvikkbd::nVQKORA000::tEventDescriptor(),
                                          tDeviceCore::kPnPStateSleep, 2, false, s));
      ASSERT_TRUE(board()->changePnPState(vqzorvikkbd::nVQKORA000::tEventDescriptor(),
                                          tDeviceCore::kPnPStateReady, 2, false, s));
      ASSERT_EQ(s.getCode(), 0);
    } else {
      armSettlingTimer();
    }
    // Asleep the FPGA is un-programmed: the untie stays in the driver and
    // the image loaded at the wake starts from its own defaults.
    EXPECT_EQ(masterOfChannelOne(), wake ? 0u : 1u);
    if (wake) {
      // Sessions that lived through the wake open again.
      closeSession(b_);
      b_ = openSession();
      closeSession(a_);
      a_ = openSession();
    }
    EXPECT_EQ(statusRequest(a_, VQY13K_IOCTL_reserveCalibration), 0);
    EXPECT_EQ(statusRequest(a_, VQY13K_IOCTL_unreserveCalibration), 0);
    EXPECT_EQ(onChannel(b_, VQY13K_IOCTL_reserveGeneration, 0), 0);
    EXPECT_EQ(onChannel(b_, VQY13K_IOCTL_tieEngineToSession, 1), 0);
    closeSession(a_);
    closeSession(b_);
    b_ = openSession();
  }
}

// Flags are bytes: any value but 0 sets the bit.
TEST_F(EngineRequests, AFlagByteOfTwoActsAsSet) {
  vqy13k_deployFpgaPathSelectSettings_in path{};
  path.channel = 0;
  path.settings[4] = 2;   // the path flag
  EXPECT_EQ((run<vqy13k_deployFpgaPathSelectSettings_in, vqy13k_deployFpgaPathSelectSettings_out>(
                a_, VQY13K_IOCTL_deployFpgaPathSelectSettings, path).status),
            0);
  vqy13k_deployNcoSettings_in nco{};
  nco.channel = 0;
  nco.settings[60] = 2;   // the flag of register 6 bit 49
  EXPECT_EQ((run<vqy13k_deployNcoSettings_in, vqy13k_deployNcoSettings_out>(
                a_, VQY13K_IOCTL_deployNcoSettings, nco).status),
            0);
  nVQKORAS100::tStatus s;
  rig_->engines->commit(false, s);
  ASSERT_EQ(s.getCode(), 0);
  EXPECT_EQ(rig_->fpga.channel(0).lastWritten(16) & 1, 1u);
  EXPECT_EQ((rig_->fpga.channel(0).lastWritten(6) >> 49) & 1, 1u);
}

// A host whose bring-up ran out of memory at any allocation still records
// nobody in every channel's slot, and a session's abort and close pass.
TEST_F(EngineRequests, AHostCutShortByAnAllocationClosesCleanly) {
  uint64_t failed = 0;
  for (uint64_t k = 0;; ++k) {
    SCOPED_TRACE(k);
    EngineRig partial(host::EngineLayout::twoChannels());
    host::armFault(host::fault::kMalloc, k);
    const int64_t code = partial.bringUp();
    const bool hit = host::faultPointCalls(host::fault::kMalloc) > k;
    host::disarmFault(host::fault::kMalloc);
    if (!hit) break;
    if (code == 0) continue;
    ++failed;
    primitiveSetDoubleConfig().engineHost = partial.engines.get();
    void* c = openSession();
    const int32_t aborted = onChannel(c, VQY13K_IOCTL_abortNco, 1);
    EXPECT_TRUE(aborted == 0 || aborted == kNoSuchEngine) << aborted;
    close(c);
    for (uint32_t ch = 0; ch < 2; ++ch) {
      const vqzorvikkbd::RunningEngineSlot slot = partial.engines->getRunningEngine(ch);
      EXPECT_EQ(slot.session, 0u) << ch;
      EXPECT_EQ(slot.engineType, vqzorvikkbd::kEngineNone) << ch;
    }
    primitiveSetDoubleConfig().engineHost = rig_->engines.get();
  }
  EXPECT_GT(failed, 0u);
}

// Without an engine host every engine request reports -52006 and the
// value results stay zero.
TEST_F(EngineRequests, NoEngineHostRefusesWithZeroResults) {
  primitiveSetDoubleConfig().engineHost = nullptr;
  EXPECT_EQ(onChannel(a_, VQY13K_IOCTL_initiateNco, 0), -52006);
  const vqy13k_getHardwareState_in in{};
  const auto o = outOf<vqy13k_getHardwareState_out>(
      call<vqy13k_getHardwareState_in, vqy13k_getHardwareState_out>(
          a_, VQY13K_IOCTL_getHardwareState, in));
  EXPECT_EQ(o.status, -52006);
  EXPECT_EQ(o.state, 0u);
  EXPECT_EQ(grant(a_, VQY13K_IOCTL_reserveFpgaDownload), std::make_pair(uint8_t{0}, -52006));
  // The waveform-write reservation needs no engine host.
  EXPECT_EQ(grant(a_, VQY13K_IOCTL_reserveWgenWrite), std::make_pair(uint8_t{1}, 0));
  primitiveSetDoubleConfig().engineHost = rig_->engines.get();
}

}  // namespace
}  // namespace vqtest
