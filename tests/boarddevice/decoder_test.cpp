// The request decoder over all 125 codes, driven through the kernel layer's
// I/O-control callback on an open session.
#include <map>
#include <set>

#include "boardDeviceFixture.h"
#include "host/memory.h"

namespace vqtest {
namespace {

using vqzorvikkbd::nVQKORA000::toKixStatus;
using vqzorvikkbd::nVQKORA000::translateKixStatus;

// Walks the table from abiRequests() through raw() on one open session and checks result code,
// byte count, output bytes and the primitive set's log. SetUp binds, opens and only then clears
// that log, so an empty log in a test means its own requests reached no primitive. record() builds
// an input with a chosen status in place, and untouched() tells whether the reply buffer still has
// its 0xA5 fill. Sizes, status offsets and gates come from the table row, so a changed row changes
// what the loops send and expect.
class Decoder : public BoardDeviceTest {
 protected:
  // A failed bind leaves SetUp before a session is opened, so file_ stays null. The log is cleared
  // last because binding and opening may add entries of their own.
  void SetUp() override {
    BoardDeviceTest::SetUp();
    ASSERT_EQ(bind(), 0);
    file_ = openSession();
    clearPrimitiveSetLog();
  }
  // The session has to close while the board still exists, so this comes before the base class's
  // teardown. The null check covers a bind that failed.
  void TearDown() override {
    if (file_ != nullptr) close(file_);
    BoardDeviceTest::TearDown();
  }
  // The status is written only if all four bytes fit: with offset 4 a size of 8 takes it, while a
  // size of 7 leaves the record all zero.
  static std::vector<uint8_t> record(uint32_t size, uint32_t statusOffset, int32_t status) {
    std::vector<uint8_t> in(size, 0);
    if (size >= statusOffset + 4) std::memcpy(in.data() + statusOffset, &status, 4);
    return in;
  }
  // True for an empty buffer as well, so it says something only when raw() supplied bytes to look
  // at.
  static bool untouched(const std::vector<uint8_t>& out) {
    for (uint8_t b : out) {
      if (b != 0xA5) return false;
    }
    return true;
  }
  void* file_ = nullptr;
};

// The counts the request table must have.
TEST_F(Decoder, TheTableHasTheRequestsOfEveryFamilyAndEveryGate) {
  const auto& all = abiRequests();
  ASSERT_EQ(all.size(), 125u);
  std::map<uint32_t, int> perType;
  std::map<int, int> perGate;
  for (const AbiRequest& r : all) {
    // The type is bits 8 to 15 and the size field bits 16 to 29. A code such as 0xC0200105 gives
    // type 0x01 and size 0x20, which is 32; the mask 0x3FFF drops the two direction bits above.
    ++perType[(r.code >> 8) & 0xFF];
    ++perGate[r.gate];
    EXPECT_EQ((r.code >> 16) & 0x3FFF, 32u) << r.name;
  }
  EXPECT_EQ(perType[0x01], 96);
  EXPECT_EQ(perType[0x80], 11);
  EXPECT_EQ(perType[0x81], 18);
  EXPECT_EQ(perGate[VQY13K_GATE_NONE], 7);
  EXPECT_EQ(perGate[VQY13K_GATE_OWN], 1);
  // Shared and exclusive requests are counted together: 117, with 7 ungated and 1 of the own gate,
  // make the 125. A request moved between these two modes does not change this sum.
  EXPECT_EQ(perGate[VQY13K_GATE_SHARED] + perGate[VQY13K_GATE_EXCLUSIVE], 117);
  // Records whose sizes and status offsets user mode lays out by hand.
  EXPECT_EQ(sizeof(vqy13k_getDeviceCapabilities_out), 240u);
  EXPECT_EQ(offsetof(vqy13k_getDeviceCapabilities_out, status), 232u);
  EXPECT_EQ(sizeof(vqy13k_deployChannelSettings_in), 104u);
  EXPECT_EQ(offsetof(vqy13k_deployChannelSettings_in, status), 96u);
  EXPECT_EQ(offsetof(vqy13k_wgen_getTraits_in, status), 4u);
  EXPECT_EQ(offsetof(vqy13k_wgen_commit_in, status), 4u);
  EXPECT_EQ(offsetof(vqy13k_deployAfeSettings_in, settings), 4u);
  EXPECT_EQ(offsetof(vqy13k_brevsync_deployTriggerSyncSettings_in, settings), 4u);
  EXPECT_EQ(offsetof(vqy13k_debugWriteRegister_in, status), 8u);
  EXPECT_EQ(sizeof(vqy13k_reset_in), 4u);
  EXPECT_EQ(sizeof(vqy13k_reset_out), 4u);
}

TEST_F(Decoder, WrongSizesAndBadAddressesAreRefusedBeforeAnythingRuns) {
  // The two refusals have different codes, so the test can tell which check stopped the request.
  // The copy code starts as a host result and is translated before it takes the form the callback
  // returns.
  const int32_t sizeCode = toKixStatus(-52005);
  const int32_t copyCode = toKixStatus(translateKixStatus(host::kBadUserAddressResult));
  for (const AbiRequest& r : abiRequests()) {
    SCOPED_TRACE(r.name);
    // One byte longer than the record, so the case that announces inSize + 1 still has that many
    // bytes behind it.
    const auto in = record(r.inSize + 1, r.inStatus, 0);
    // Five refused calls follow for each request. The count must be back at this value afterwards,
    // so a refusal that kept a kernel buffer would show here.
    const uint64_t blocks = host::liveKernelBlocks();
    // Each pair has one size off by one and the other correct, so the two size checks are tested
    // apart. For a request of 4 bytes in and 4 out the pairs are 5/4, 3/4, 4/5 and 4/3.
    const struct {
      uint32_t inSize, outSize;
    } sizes[] = {{r.inSize + 1, r.outSize}, {r.inSize - 1, r.outSize},
                 {r.inSize, r.outSize + 1}, {r.inSize, r.outSize - 1}};
    for (const auto& s : sizes) {
      const RawResult got = raw(file_, r.code, in, s.inSize, s.outSize);
      EXPECT_EQ(got.result, sizeCode);
      EXPECT_EQ(got.bytesReturned, 0u);
      EXPECT_TRUE(untouched(got.out));
    }
    // Both sizes are right here, so the request passes the size check and fails at the inbound
    // copy, with the copy code instead of the size code.
    const RawResult badIn = raw(file_, r.code, in, r.inSize, r.outSize, true);
    EXPECT_EQ(badIn.result, copyCode);
    EXPECT_EQ(badIn.bytesReturned, 0u);
    EXPECT_TRUE(untouched(badIn.out));
    EXPECT_EQ(host::liveKernelBlocks(), blocks);
    EXPECT_TRUE(primitiveSetLog().empty());
  }
}

// Unlike a failed inbound copy, which reports 0 bytes, this one reports the full output size
// together with the -52005 code. The seeded error keeps the requests from doing any work before
// the copy out.
TEST_F(Decoder, ARefusedOutboundCopyStillReturnsTheRecordSize) {
  for (const AbiRequest& r : abiRequests()) {
    SCOPED_TRACE(r.name);
    const RawResult got =
        raw(file_, r.code, record(r.inSize, r.inStatus, -52007), r.inSize, r.outSize, false, true);
    EXPECT_EQ(got.result, toKixStatus(-52005));
    EXPECT_EQ(got.bytesReturned, r.outSize);
  }
}

TEST_F(Decoder, DirectionBitVariantsAreUnknown) {
  std::set<uint32_t> codes;
  for (const AbiRequest& r : abiRequests()) codes.insert(r.code);
  for (const AbiRequest& r : abiRequests()) {
    for (uint32_t direction = 0; direction < 4; ++direction) {
      // Keeps the low 30 bits and tries each value of the top two; the shift binds tighter than
      // the OR. For 0xC0200105 the variants are 0x00200105, 0x40200105 and 0x80200105, and
      // direction 3 gives the code itself, which is skipped.
      const uint32_t variant = (r.code & 0x3FFFFFFFu) | direction << 30;
      if (variant == r.code) continue;
      // A variant that was a table code in its own right would be decoded and not refused, so the
      // expectation below needs this to hold first.
      ASSERT_EQ(codes.count(variant), 0u) << std::hex << variant;
      const RawResult got = raw(file_, variant, record(r.inSize, r.inStatus, 0), r.inSize,
                                r.outSize);
      EXPECT_EQ(got.result, toKixStatus(-52002)) << r.name;
      EXPECT_EQ(got.bytesReturned, 0u);
      EXPECT_TRUE(untouched(got.out));
    }
  }
}

TEST_F(Decoder, ASeededErrorComesBackFromEveryRequestAndNothingRuns) {
  for (const AbiRequest& r : abiRequests()) {
    SCOPED_TRACE(r.name);
    const RawResult got =
        raw(file_, r.code, record(r.inSize, r.inStatus, -52007), r.inSize, r.outSize);
    // The callback itself succeeds and the error travels in the record's status field, so the full
    // output size is reported.
    EXPECT_EQ(got.result, 0);
    EXPECT_EQ(got.bytesReturned, r.outSize);
    EXPECT_EQ(statusAt(got.out, r.outStatus), -52007);
    for (uint32_t i = 0; i < r.outSize; ++i) {
      // Every byte outside the four of the status must be zero, which also shows that the 0xA5
      // fill was overwritten over the whole record.
      if (i < r.outStatus || i >= r.outStatus + 4) {
        EXPECT_EQ(got.out[i], 0) << i;
      }
    }
    EXPECT_EQ(got.out[r.outSize], 0xA5) << "written past the record";
  }
  // Checked once after the loop: the log adds up over all the requests, so one primitive call from
  // one of them is enough to fail.
  EXPECT_TRUE(primitiveSetLog().empty());
  EXPECT_EQ(board()->deviceClockCount(), 0u);
}

TEST_F(Decoder, TheDecoderAnswersItsSevenRequestsNotSupportedUnlessSeededWithAnError) {
  const std::set<std::string> expected = {
      "debugReadRegister",   "debugWriteRegister",        "debugReadEeprom",
      "debugWriteEeprom",    "debugUnconfigureFpga",      "debugDefaultConfigureFpga",
      "formatNonvolatileMemory"};
  std::set<std::string> answered;
  for (const AbiRequest& r : abiRequests()) {
    if (r.gate != VQY13K_GATE_NONE) continue;
    answered.insert(r.name);
    // Only a negative status counts as an error and comes back unchanged. Both 0 and the positive
    // 5 are replaced by -52002.
    for (const int32_t seeded : {0, 5, -52007}) {
      std::vector<uint8_t> in = record(r.inSize, r.inStatus, seeded);
      // The loop stops at the status offset, so the seeded value survives. With a status at offset
      // 0 nothing is filled.
      for (uint32_t i = 0; i < r.inStatus; ++i) in[i] = 0x5A;   // ignored fields
      const RawResult got = raw(file_, r.code, in, r.inSize, r.outSize);
      EXPECT_EQ(statusAt(got.out, r.outStatus), seeded < 0 ? seeded : -52002) << r.name;
      if (r.code == VQY13K_IOCTL_debugReadRegister) {
        // The first reply word must be 0 although the input's leading fields hold 0x5A, so no
        // input bytes leak into the reply.
        EXPECT_EQ(statusAt(got.out, 0), 0);
      }
    }
  }
  EXPECT_EQ(answered, expected);
}

// Built with their own families later: admitted in the table's mode, then
// not supported.
TEST_F(Decoder, RequestsOfOtherFamiliesAreAdmittedInTheirModeThenRefused) {
  std::set<uint32_t> builtHere = {
      VQY13K_IOCTL_reset, VQY13K_IOCTL_deployCommonSettings, VQY13K_IOCTL_deployClockingSettings,
      VQY13K_IOCTL_unreserveClock, VQY13K_IOCTL_unreserveCommonResources,
      // The device monitor's and the identity's parts.
      VQY13K_IOCTL_readSensorInMilliunits, VQY13K_IOCTL_readSensorThresholds,
      VQY13K_IOCTL_writeSensorThresholds, VQY13K_IOCTL_readDeviceTemperature,
      VQY13K_IOCTL_readDevicePower, VQY13K_IOCTL_getDeviceRevisions,
      VQY13K_IOCTL_getDeviceCapabilities, VQY13K_IOCTL_selfTest, VQY13K_IOCTL_checkHardwareStatus,
      // The calibration store's, the calibration reservation and counter.
      VQY13K_IOCTL_getSysCalData, VQY13K_IOCTL_isSelfCalCorrupt,
      VQY13K_IOCTL_isExternalCalCorrupt, VQY13K_IOCTL_isUserDataCorrupt,
      VQY13K_IOCTL_getSelfCalDataSize, VQY13K_IOCTL_getExternalCalDataSize,
      VQY13K_IOCTL_getUserDataSize, VQY13K_IOCTL_getSelfCalData, VQY13K_IOCTL_getExternalCalData,
      VQY13K_IOCTL_getUserData, VQY13K_IOCTL_writeUserData, VQY13K_IOCTL_writeSelfCalData,
      VQY13K_IOCTL_writeExternalCalData, VQY13K_IOCTL_writeCalDueDate,
      VQY13K_IOCTL_writeExternalCalVerificationTime, VQY13K_IOCTL_changeExternalCalPassword,
      VQY13K_IOCTL_getCalibrationCounter, VQY13K_IOCTL_reserveCalibration,
      VQY13K_IOCTL_unreserveCalibration,
      // Settings deployment, read-back and commit.
      VQY13K_IOCTL_commit, VQY13K_IOCTL_deployAfeSettings, VQY13K_IOCTL_readAfeSettings,
      VQY13K_IOCTL_deployCalAdcSettings, VQY13K_IOCTL_readCalAdc,
      VQY13K_IOCTL_deployMainDacSettings, VQY13K_IOCTL_readMainDacSettings,
      VQY13K_IOCTL_readClockingSettings, VQY13K_IOCTL_deployChannelSettings};
  // The register-map requests with the registration list, and the routing
  // requests.
  for (const AbiRequest& r : abiRequests()) {
    const std::string name = r.name;
    // rfind with position 0 can match only at the start of the name, which makes it a prefix test.
    if (name.rfind("pix_", 0) == 0 || name.rfind("routing_", 0) == 0) builtHere.insert(r.code);
  }
  // The generation-engine, waveform and synchronisation requests with
  // their reservations.
  const std::set<std::string> engineFamily = {
      "deployFixedDacEngineSettings", "deployFpgaPathSelectSettings", "deployNcoSettings",
      "deployNcoBuffer", "deployDigitalCorrectionSettings", "deployMasterChannel",
      "deployResamplerSettings", "deployFrequencyListSettings", "deployFrequencyListData",
      "initiateFixedDAC", "initiateNco", "initiateFrequencyList", "abortFixedDAC", "abortNco",
      "abortFrequencyList", "sendSoftwareTrigger", "isFrequencyListEngineDone",
      "getHardwareState", "getGenerationEngineDelay", "reserveGeneration",
      "unreserveGeneration", "tieEngineToSession", "reserveFpgaDownload",
      "unreserveFpgaDownload", "reserveWgenWrite", "unreserveWgenWrite",
      "reserveChannelForSession"};
  for (const AbiRequest& r : abiRequests()) {
    const std::string name(r.name);
    if (engineFamily.count(name) != 0 || name.rfind("wgen_", 0) == 0 ||
        name.rfind("brevsync_", 0) == 0) {
      builtHere.insert(r.code);
    }
  }
  // The terms follow the groups above: 5, 9, 19 and 9 listed by code, 18 and 11 found by the pix_
  // and routing_ prefixes, and 47 of the engine family, 118 in all. A set keeps a repeated code
  // once, so a duplicate or a misspelt engine name lowers the count.
  EXPECT_EQ(builtHere.size(), 5u + 9u + 19u + 9u + 18u + 11u + 47u);
  std::vector<std::string> notBuilt;
  void* holder = openSession();
  for (const AbiRequest& r : abiRequests()) {
    if (r.gate == VQY13K_GATE_NONE || builtHere.count(r.code) != 0) continue;
    notBuilt.push_back(r.name);
    const RawResult got = raw(file_, r.code, record(r.inSize, r.inStatus, 0), r.inSize, r.outSize);
    EXPECT_EQ(statusAt(got.out, r.outStatus), -52002) << r.name;
  }
  // With 118 codes in the set this expects 125 - 7 - 118 = 0 names. A request added to the table
  // needs both this total and its family's term changed.
  EXPECT_EQ(notBuilt.size(), 125u - 7u - builtHere.size());
  // Another session holds the calibration reservation: exclusive requests
  // stop at the gate, shared ones pass it.
  sessionOf(holder)->calibrationList.append(board()->calibrationNode().node);
  for (const AbiRequest& r : abiRequests()) {
    if (r.gate == VQY13K_GATE_NONE || builtHere.count(r.code) != 0) continue;
    const RawResult got = raw(file_, r.code, record(r.inSize, r.inStatus, 0), r.inSize, r.outSize);
    EXPECT_EQ(statusAt(got.out, r.outStatus),
              r.gate == VQY13K_GATE_EXCLUSIVE ? static_cast<int32_t>(0xbffa40b6u) : -52002)
        << r.name;
  }
  // TearDown closes only file_, so the second session has to be closed here.
  close(holder);
}

}  // namespace
}  // namespace vqtest
