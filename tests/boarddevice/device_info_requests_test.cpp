// The capability record, the self test and the hardware status check end
// to end: records through the decoder and the gate to the board's monitor,
// the primitive set and the engine host, as the monitor model and the
// board's blocks saw them.
#include <array>

#include "boardDeviceFixture.h"
#include "boardRig.h"
#include "host/trace.h"

namespace vqtest {
namespace {

// Binds a simulated board, sends requests through an open session and compares the replies with
// what the monitor model, the primitive set double and the bus traces recorded. Expected
// capability records are built by staticRecord() from a table of models, and tests with an engine
// host put the engine fields on top. By default the primitive set is a double that logs its calls;
// some tests remove it before binding so that the driver's own primitives work on the simulated
// registers. Logs and traces are cleared just before the request under test, because binding and
// earlier requests can leave entries in them.
constexpr int32_t kNoIdentityRecord = static_cast<int32_t>(0xbffa9025u);
constexpr int32_t kSelfTestFailure = static_cast<int32_t>(0xbffa9145u);
constexpr int32_t kCpldError = static_cast<int32_t>(0xbffa90e1u);
constexpr int32_t kMonitorFailure = -52003;
constexpr int32_t kNotReady = -52018;
// Ten entries of 16 bytes starting at offset 72 end at 72 + 160 = 232, which is where the reply's
// status begins.
constexpr uint32_t kRecordSize = 232;

using Record = std::array<uint8_t, kRecordSize>;

// Callers name T because it fixes the width written: a plain 8 would go in as a four-byte int
// where the field at offset 44 has two bytes. Nothing checks the range, so offset + sizeof(T) must
// stay within 232.
template <class T>
void put(Record& r, uint32_t offset, T value) {
  std::memcpy(r.data() + offset, &value, sizeof value);
}
// Copying the bytes out avoids reading through a cast pointer, whatever the alignment of the
// offset.
template <class T>
T at(const Record& r, uint32_t offset) {
  T value;
  std::memcpy(&value, r.data() + offset, sizeof value);
  return value;
}

// The published static values of each model: channels and size by model,
// the rest by model line (0x3A05/06, 0x3A07/08, 0x3A09/0A).
struct ModelValues {
  uint16_t subsystemId;
  uint32_t numChannels;
  uint64_t sizeValue;
  uint32_t valueA, valueB;
  // The order matters: element i goes to offset 72 + 16 * i of the record, and element 2 gets a
  // different integer word length from the others.
  uint64_t fixed[10];
  uint8_t flagA, flagB;
};
// The three lines differ in the values but must keep the same positions, since staticRecord()
// tells the entries apart by index alone.
constexpr uint64_t kLine1[10] = {3125000,  200000000, 94,       200000000, 0,
                                 20000000, 10000000,  10000000, 1000000,   1000000};
constexpr uint64_t kLine2[10] = {3125000,  200000000, 94,       200000000, 0,
                                 40000000, 25000000,  25000000, 5000000,   5000000};
constexpr uint64_t kLine3[10] = {10,       250000000, 94,       400000000, 0,
                                 80000000, 50000000,  30000000, 50000000,  30000000};

// Taking the array by reference with its length makes a table of any other length a compile error.
// The one flags argument fills both flagA and flagB.
ModelValues modelValues(uint16_t id, uint32_t channels, uint64_t size, uint32_t a, uint32_t b,
                        const uint64_t (&fixed)[10], uint8_t flags) {
  ModelValues v{id, channels, size, a, b, {}, flags, flags};
  std::copy(std::begin(fixed), std::end(fixed), v.fixed);
  return v;
}
// A local static is built on first use, so the list is complete when the suite is instantiated
// during static initialisation. Its order counts too: one test takes models()[1] as the record of
// 0x3A06.
const std::vector<ModelValues>& models() {
  static const std::vector<ModelValues> all = {
      modelValues(0x3A05, 1, 0x8000000, 17000, 15056, kLine1, 0),
      modelValues(0x3A06, 2, 0x10000000, 17000, 15056, kLine1, 0),
      modelValues(0x3A07, 1, 0x8000000, 8000, 6460, kLine2, 1),
      modelValues(0x3A08, 2, 0x10000000, 8000, 6460, kLine2, 1),
      modelValues(0x3A09, 1, 0x20000000, 3750, 2400, kLine3, 1),
      modelValues(0x3A0A, 2, 0x40000000, 3750, 2400, kLine3, 1),
  };
  return all;
}

// The record of a model without engine fields.
Record staticRecord(const ModelValues& m) {
  // Starts from zeros, so the engine fields at offsets 4 to 27 and 48 to 57 and the padding have a
  // definite value and whole records can be compared byte by byte.
  Record r{};
  put<uint32_t>(r, 0, m.numChannels);
  put<uint64_t>(r, 32, m.sizeValue);
  put<uint32_t>(r, 40, 100000000);
  put<uint16_t>(r, 44, 8);
  put<uint8_t>(r, 58, m.flagA);
  put<uint8_t>(r, 59, m.flagB);
  put<uint32_t>(r, 60, m.valueA);
  put<uint32_t>(r, 64, m.valueB);
  for (uint32_t i = 0; i < 10; ++i) {
    // Entry 2, for example, starts at 72 + 32 = 104: its value is at 104, the sign byte at 112,
    // the word length at 113 and the integer word length at 114. Bytes 116 to 119 stay zero.
    const uint32_t base = 72 + 16 * i;
    put<uint64_t>(r, base, m.fixed[i]);
    put<uint8_t>(r, base + 8, 0);                          // unsigned
    put<uint8_t>(r, base + 9, 64);                         // word length
    // Entry 2 has 40 integer bits of 64, which leaves 24 for the fraction; the others are whole
    // numbers.
    put<uint16_t>(r, base + 10, i == 2 ? 40 : 64);         // integer word length
  }
  return r;
}

// Tests pick one of the two bind helpers or bind by hand, and all of them leave the session in
// file_ for TearDown to close.
class DeviceInfoRequests : public BoardDeviceTest {
 protected:
  // The session closes first, while the engine host is still configured, because closing calls
  // into it. The pointer is then cleared since engineHost_ ends with the fixture while the
  // configuration is reached through a function outside it. Stopping the trace, dropping its
  // filters and taking what is left keeps this test's accesses out of the next one.
  void TearDown() override {
    if (file_ != nullptr) close(file_);
    primitiveSetDoubleConfig().engineHost = nullptr;
    host::stopTrace();
    host::setTraceFilters({});
    host::takeTrace();
    BoardDeviceTest::TearDown();
  }
  void bindAndOpen(uint16_t model = 0x3A05) {
    makeBoard(model);
    // A failed assertion leaves only this helper, not the calling test, so file_ is then still
    // null.
    ASSERT_EQ(bind(), 0);
    file_ = openSession();
  }
  // The driver's own primitive set on a started board.
  void bindOwnPrimitivesAndOpen() {
    // The double has to go before the bind, so that the board is bound with the driver's own
    // primitives.
    uninstallPrimitiveSetDouble();
    makeBoard(0x3A05).bridge().setTraceChannelWrites(false);
    ASSERT_EQ(bind(), 0);
    // A sticky error from the start would stop later requests at the gate and hide what the test
    // looks at.
    ASSERT_EQ(board()->getStickyCode(), 0);
    file_ = openSession();
  }
  // The board made last, so a test must have called makeBoard() first.
  host::SimulatedBoard& simulated() { return *boards_.back(); }
  template <class In, class Out>
  int32_t statusOf(uint32_t code, const In& in) {
    return outOf<Out>(call<In, Out>(file_, code, in)).status;
  }
  host::MonitorModel& monitor() { return simulated().monitor(); }

  // Checks only that the call itself succeeded. The status inside the record is left to the
  // caller, since some tests expect an error there.
  vqy13k_getDeviceCapabilities_out capabilities() {
    IoctlResult r = call<vqy13k_getDeviceCapabilities_in, vqy13k_getDeviceCapabilities_out>(
        file_, VQY13K_IOCTL_getDeviceCapabilities, vqy13k_getDeviceCapabilities_in{});
    EXPECT_EQ(r.result, 0);
    return outOf<vqy13k_getDeviceCapabilities_out>(r);
  }
  // Takes the 232 capability bytes and leaves the status out, so a refused reply can be compared
  // with an empty record.
  static Record recordOf(const vqy13k_getDeviceCapabilities_out& out) {
    Record r;
    std::memcpy(r.data(), out.capabilities, kRecordSize);
    return r;
  }
  int32_t selfTest() { return statusRequest(file_, VQY13K_IOCTL_selfTest); }
  int32_t checkHardwareStatus() { return statusRequest(file_, VQY13K_IOCTL_checkHardwareStatus); }

  // Commands the monitor received since its log was cleared.
  std::vector<std::pair<uint32_t, uint8_t>> commands() {
    std::vector<std::pair<uint32_t, uint8_t>> out;
    for (const auto& t : monitor().log()) out.emplace_back(t.command, t.sensor);
    return out;
  }
  // Command 520 once per sensor in rising order: a count of 6 gives sensors 0 to 5, and 0 gives an
  // empty list.
  static std::vector<std::pair<uint32_t, uint8_t>> pollOfSensors(uint8_t count) {
    std::vector<std::pair<uint32_t, uint8_t>> out;
    for (uint8_t s = 0; s < count; ++s) out.emplace_back(520, s);
    return out;
  }
  // Matches whole entries, so the code at the end of an entry is part of the match: "selfTest 0"
  // does not count a self test that returned an error.
  size_t countInLog(const std::string& entry) {
    const auto log = primitiveSetLog();
    return static_cast<size_t>(std::count(log.begin(), log.end(), entry));
  }

  // The monitor window, the FPGA and CPLD blocks and the converter's and
  // clock chip's SPI traffic, from now.
  void traceMonitorAndBoard() {
    host::setTraceFilters({{"bar0", host::MonitorModel::kBar0Offset,
                            host::MonitorModel::kBar0Offset + host::MonitorModel::kSize},
                           {"bar0", 0x80000, 0x83000},
                           {"spi0"},
                           {"spi1"}});
    host::startTrace();
    // Drops anything recorded so far, so that positions in the log count from here. The hardware
    // status test relies on this when it expects an access at index 0.
    host::takeTrace();
  }
  std::vector<BoardAccess> takeLog() {
    return takeBoardLog(simulated().bar0(), &simulated().hardware().port);
  }
  // Gives -1 when the place was not accessed at all, so callers that compare positions have to
  // rule that out first.
  static int lastOf(const std::vector<BoardAccess>& log, const std::string& where) {
    int last = -1;
    for (size_t i = 0; i < log.size(); ++i) {
      if (log[i].where == where) last = static_cast<int>(i);
    }
    return last;
  }

  void* file_ = nullptr;
  // Outlives the sessions, whose closing asks the host to abort engines.
  EngineHostDouble engineHost_;
};

// --- capabilities ------------------------------------------------------

class CapabilitiesPerModel : public DeviceInfoRequests,
                             public testing::WithParamInterface<ModelValues> {};

TEST_P(CapabilitiesPerModel, StaticFieldsComeFromTheModelAndEngineFieldsStayZeroWithoutAHost) {
  const ModelValues& m = GetParam();
  bindAndOpen(m.subsystemId);
  const auto out = capabilities();
  EXPECT_EQ(out.status, 0);
  const Record got = recordOf(out);
  const Record expected = staticRecord(m);
  // Comparing each byte covers the padding and the zero engine fields as well, and a failure names
  // the offset.
  for (uint32_t i = 0; i < kRecordSize; ++i) {
    EXPECT_EQ(got[i], expected[i]) << "byte " << i;
  }
}


// With the driver's own primitive set the engine fields are the engine
// host's on the model's image: every channel block reports all five
// capabilities (fixed DAC, NCO, waveform, frequency list, resampler) and
// has its waveform block; one synchronisation instance and one trigger-sync
// block; register 20 at its reset value 0x3FF_00000007 (geometry 7 + 1,
// length 0x3FF + 1 words); the routing block.
TEST_P(CapabilitiesPerModel, EngineFieldsComeFromTheBoundBoardsEngineHost) {
  const ModelValues& m = GetParam();
  // As in bindOwnPrimitivesAndOpen(), the double is removed before the board is made and bound,
  // but here the model comes from the parameter.
  uninstallPrimitiveSetDouble();
  makeBoard(m.subsystemId).bridge().setTraceChannelWrites(false);
  ASSERT_EQ(bind(), 0);
  ASSERT_EQ(board()->getStickyCode(), 0);
  file_ = openSession();
  const auto out = capabilities();
  EXPECT_EQ(out.status, 0);
  const Record got = recordOf(out);
  Record expected = staticRecord(m);
  // Four of the six counts follow the channels, so 0x3A06 has 2 in each. The other two, at offsets
  // 20 and 24, are 1 on all models.
  for (uint32_t offset : {4u, 8u, 12u, 16u}) put<uint32_t>(expected, offset, m.numChannels);
  put<uint32_t>(expected, 20, 1);      // Brev synchronisers
  put<uint32_t>(expected, 24, 1);      // trigger-sync engines
  put<uint32_t>(expected, 48, 8);      // NCO geometry
  put<uint32_t>(expected, 52, 1024);   // NCO table words
  put<uint8_t>(expected, 56, 1);       // routing resources
  put<uint8_t>(expected, 57, 1);       // resampler
  for (uint32_t i = 0; i < kRecordSize; ++i) {
    EXPECT_EQ(got[i], expected[i]) << "byte " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Models, CapabilitiesPerModel, testing::ValuesIn(models()),
                         [](const testing::TestParamInfo<ModelValues>& param) {
                           char name[8];
                           // Gives names such as x3A05, five characters and the terminator in a
                           // buffer of eight.
                           std::snprintf(name, sizeof name, "x%04X", param.param.subsystemId);
                           return std::string(name);
                         });

TEST_F(DeviceInfoRequests, TheOneChannelFirstModelReportsOneChannelAndItsSize) {
  bindAndOpen(0x3A05);
  // Reads offsets 0 and 32 directly, so these two fields are checked without going through
  // staticRecord().
  const Record got = recordOf(capabilities());
  EXPECT_EQ(at<uint32_t>(got, 0), 1u);
  EXPECT_EQ(at<uint64_t>(got, 32), 0x8000000u);
}

TEST_F(DeviceInfoRequests, EngineFieldsComeFromTheHostAndAFailingQueryLeavesOnlyItsFieldsZero) {
  bindAndOpen(0x3A06);
  // The device only asks whether routing resources exist; it never uses
  // these.
  alignas(8) static uint8_t routingStandIn[8];
  auto* routing = reinterpret_cast<vqbrig::RoutingResourcesInterface*>(routingStandIn);
  // The codes are what the host's three queries return; the last three flags say which fields the
  // record must then have. The two NCO words share ncoSet because an error in either query leaves
  // both at zero.
  struct Case {
    const char* what;
    int64_t resamplerCode, geometryCode, lengthCode;
    bool routing;
    bool resamplerSet, ncoSet, routingSet;
  };
  const Case cases[] = {
      {"every query answers", 0, 0, 0, true, true, true, true},
      {"the channels disagree on the resampler", -52003, 0, 0, true, false, true, true},
      {"the NCO geometry fails", 0, -52003, 0, true, true, false, true},
      {"the NCO table length disagrees", 0, 0, -52003, true, true, false, true},
      {"no routing resources", 0, 0, 0, false, true, true, false},
      {"everything but the counts fails", -52006, -52018, 0, false, false, false, false},
  };
  // Index 1 is 0x3A06, the model bound above; both must change together.
  const Record base = staticRecord(models()[1]);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh host, so no failure code is carried over from the case before.
    engineHost_ = EngineHostDouble{};
    EngineHostDouble& host = engineHost_;
    // The six counts are all different, so a count stored in another's field would be noticed.
    host.numNco = 2;
    host.numWfm = 3;
    host.numFixedDac = 4;
    host.numFrequencyList = 5;
    host.numBrevSync = 6;
    host.numTriggerSync = 7;
    host.ncoGeometryLow = 0x1A2B3C4D;
    host.ncoBufferLength = 16384;
    host.resampler = 1;
    host.resamplerCode = c.resamplerCode;
    host.ncoGeometryLowCode = c.geometryCode;
    host.ncoBufferLengthCode = c.lengthCode;
    host.routingResources = c.routing ? routing : nullptr;
    primitiveSetDoubleConfig().engineHost = &host;
    const auto out = capabilities();
    primitiveSetDoubleConfig().engineHost = nullptr;
    EXPECT_EQ(out.status, 0) << "the host's errors never fail the request";
    Record expected = base;
    // Offsets 4, 8, 12, 16, 20 and 24 must hold 2 to 7, in the order NCO, waveform, fixed DAC,
    // frequency list, Brev synchronisation and trigger sync.
    for (uint32_t k = 0; k < 6; ++k) put<uint32_t>(expected, 4 + 4 * k, 2 + k);
    if (c.ncoSet) {
      put<uint32_t>(expected, 48, 0x1A2B3C4D);
      put<uint32_t>(expected, 52, 16384);
    }
    if (c.routingSet) put<uint8_t>(expected, 56, 1);
    if (c.resamplerSet) put<uint8_t>(expected, 57, 1);
    const Record got = recordOf(out);
    for (uint32_t i = 0; i < kRecordSize; ++i) EXPECT_EQ(got[i], expected[i]) << "byte " << i;
  }
}

TEST_F(DeviceInfoRequests, ARefusingGateGivesTheAllZeroRecord) {
  // The host offers non-zero values, so a record filled in spite of the refusal would differ from
  // the zero one.
  engineHost_.numNco = 2;
  engineHost_.resampler = 1;
  primitiveSetDoubleConfig().engineHost = &engineHost_;
  bindAndOpen(0x3A05);
  // A seeded error, then a sticky one.
  vqy13k_getDeviceCapabilities_in seeded{};
  seeded.status = -52007;
  const auto first = outOf<vqy13k_getDeviceCapabilities_out>(
      call<vqy13k_getDeviceCapabilities_in, vqy13k_getDeviceCapabilities_out>(
          file_, VQY13K_IOCTL_getDeviceCapabilities, seeded));
  EXPECT_EQ(first.status, -52007);
  EXPECT_EQ(recordOf(first), Record{});
  nVQKORAS100::tStatus fault;
  VQ_SET_CODE(fault, -52018);
  // Added after the seeded request, so that the first refusal can come only from the status in the
  // record and the second only from the board.
  board()->addToSticky(fault);
  const auto second = capabilities();
  EXPECT_EQ(second.status, -52018);
  EXPECT_EQ(recordOf(second), Record{});
}

// --- self test -----------------------------------------------------------

TEST_F(DeviceInfoRequests, SelfTestReadsTheIdentityPollsEverySensorThenTestsThePrimitives) {
  bindAndOpen();
  // The logs are cleared after binding, so the comparisons below see only what the self test
  // caused.
  monitor().clearLog();
  clearPrimitiveSetLog();
  traceMonitorAndBoard();
  EXPECT_EQ(selfTest(), 0);
  // Twelve sensors, 0 to 11, each polled exactly once and in order; an extra command of any kind
  // would also break the equality.
  EXPECT_EQ(commands(), pollOfSensors(12));
  for (const auto& t : monitor().log()) EXPECT_EQ(t.item, 0u) << "selector 0";
  // The identity record (header at 0xC000, four words) before any command.
  const auto log = takeLog();
  const int firstWrite = firstOf(log, 'w', "monitor");
  // Greater than 0 and not just found: the identity reads have to come before the first write, so
  // the write cannot be the first access.
  ASSERT_GT(firstWrite, 0);
  // Both ends are included: the header at 0xC000, then the words at 0xC004, 0xC008, 0xC00C and
  // 0xC010.
  for (uint32_t offset = 0xC000; offset <= 0xC010; offset += 4) {
    const int read = firstOf(log, 'r', "monitor", offset);
    // Needed besides the next check, because a missing read gives -1 and would pass as earlier
    // than the write.
    EXPECT_GE(read, 0) << std::hex << offset;
    EXPECT_LT(read, firstWrite) << std::hex << offset;
  }
  EXPECT_EQ(primitiveSetLog(), std::vector<std::string>{"selfTest 0"});
}

// Monitor faults: the request's code, the sensors polled before it, and no
// primitive self test after a monitor error.
TEST_F(DeviceInfoRequests, AMonitorFaultEndsTheSelfTestBeforeThePrimitives) {
  bindAndOpen();
  struct Case {
    const char* what;
    std::function<void(host::MonitorModel&)> fault;
    int32_t code;
    // Counts the failing sensor too: with an error from sensor 5, sensors 0 to 5 have been asked,
    // which makes 6. The two directory faults stop the test before any command, hence 0.
    uint8_t polled;
  };
  const Case cases[] = {
      {"no identity record",
       [](host::MonitorModel& m) {
         // Rebuilds the directory with the mailbox alone, so the monitor can still take commands
         // but the identity is not found.
         m.buildChain({{host::MonitorModel::kDefaultMailboxOffset, host::MonitorModel::kTypeMailbox}});
       },
       kNoIdentityRecord, 0},
      {"sensor 5 answers with an error", [](host::MonitorModel& m) { m.setSensorStatus(5, -3); },
       kMonitorFailure, 6},
      {"no directory signature", [](host::MonitorModel& m) { m.setSignature(0); },
       static_cast<int32_t>(0xbffa9023u), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host::MonitorModel& m = monitor();
    // Back to the default directory and answers.
    m.setSignature(host::MonitorModel::kSignatureA);
    m.buildChain({{host::MonitorModel::kDefaultIdentityOffset, host::MonitorModel::kTypeIdentity},
                  {host::MonitorModel::kDefaultMailboxOffset, host::MonitorModel::kTypeMailbox}});
    m.setSensorStatus(5, 0);
    c.fault(m);
    // Cleared after the fault is in place, so only the self test's own commands are compared.
    m.clearLog();
    clearPrimitiveSetLog();
    EXPECT_EQ(selfTest(), c.code);
    EXPECT_EQ(commands(), pollOfSensors(c.polled));
    EXPECT_EQ(countInLog("selfTest 0"), 0u);
  }
}

TEST_F(DeviceInfoRequests, APrimitiveSelfTestErrorComesBackAfterTheMonitorSteps) {
  // The double now fails its self test, but the error may show only after all twelve sensors were
  // polled, as the command list below confirms.
  primitiveSetDoubleConfig().selfTestCode = kSelfTestFailure;
  bindAndOpen();
  monitor().clearLog();
  EXPECT_EQ(selfTest(), kSelfTestFailure);
  EXPECT_EQ(commands(), pollOfSensors(12));
}

TEST_F(DeviceInfoRequests, WithoutAMonitorTheSelfTestTestsThePrimitivesOnly) {
  // The magic is cleared before the bind. Binding still succeeds and the board then has no
  // monitor, which is what the rest of the test depends on.
  makeBoard(0x3A05).monitor().setMagic(0);
  ASSERT_EQ(bind(), 0);
  ASSERT_EQ(board()->getDeviceMonitor(), nullptr);
  file_ = openSession();
  // The failed monitor's teardown tried its 528s; nothing since.
  monitor().clearLog();
  clearPrimitiveSetLog();
  EXPECT_EQ(selfTest(), 0);
  EXPECT_TRUE(monitor().log().empty()) << "nothing reaches the mailbox";
  EXPECT_EQ(primitiveSetLog(), std::vector<std::string>{"selfTest 0"});
  // Every sensor request: not supported, whatever the index.
  for (const uint32_t index : {0u, 11u, 12u}) {
    SCOPED_TRACE(index);
    vqy13k_readSensorInMilliunits_in value{};
    value.sensor = index;
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    EXPECT_EQ((statusOf<vqy13k_readSensorInMilliunits_in, vqy13k_readSensorInMilliunits_out>(
                  VQY13K_IOCTL_readSensorInMilliunits, value)),
              -52002);
    vqy13k_readSensorThresholds_in thresholds{};
    thresholds.sensor = index;
    EXPECT_EQ((statusOf<vqy13k_readSensorThresholds_in, vqy13k_readSensorThresholds_out>(
                  VQY13K_IOCTL_readSensorThresholds, thresholds)),
              -52002);
    vqy13k_writeSensorThresholds_in write{};
    write.sensor = index;
    EXPECT_EQ((statusOf<vqy13k_writeSensorThresholds_in, vqy13k_writeSensorThresholds_out>(
                  VQY13K_IOCTL_writeSensorThresholds, write)),
              -52002);
  }
  EXPECT_EQ((statusOf<vqy13k_readDeviceTemperature_in, vqy13k_readDeviceTemperature_out>(
                VQY13K_IOCTL_readDeviceTemperature, vqy13k_readDeviceTemperature_in{})),
            -52002);
  // The log was last cleared before the self test, so this covers the sensor requests too: each
  // was refused without a mailbox command.
  EXPECT_TRUE(monitor().log().empty());
}

// The driver's own primitive set after the monitor: FPGA, CPLD, clock chip,
// converter, each only after every monitor access.
TEST_F(DeviceInfoRequests, OnTheBoardsOwnPrimitivesTheHardwareSeesTheMonitorThenTheParts) {
  bindOwnPrimitivesAndOpen();
  traceMonitorAndBoard();
  EXPECT_EQ(selfTest(), 0);
  auto log = takeLog();
  const int lastMonitor = lastOf(log, "monitor");
  // Without any monitor access the position would be -1, and the next comparison would hold for
  // any FPGA read.
  ASSERT_GE(lastMonitor, 0);
  const int firstFpga = firstOf(log, 'r', "fpga");
  EXPECT_GT(firstFpga, lastMonitor);
  // A -1 leaves an offset or a value open, so those entries check only that the access happens at
  // its place in the order.
  expectInOrder(log, {{"FPGA signature", 'r', "fpga", 0x00, 0xAFFEC7ED},
                      {"FPGA revision", 'r', "fpga", 0x04, -1},
                      {"FPGA clocking alarms", 'r', "fpga", 0x38, -1},
                      {"CPLD signature", 'r', "cpld", 0x20, 0xF0015AFE},
                      {"CPLD errors", 'r', "cpld", 0x500, -1},
                      {"clock chip identity", 'r', "spi1", -1, -1},
                      {"converter identity", 'r', "spi0", 127, 0x0009}});

  // A sensor failing: nothing of the parts is touched.
  monitor().setSensorStatus(0, -3);
  EXPECT_EQ(selfTest(), kMonitorFailure);
  // The earlier takeLog() emptied the trace, so the absent accesses below are those of the second
  // self test only.
  log = takeLog();
  EXPECT_EQ(firstOf(log, 'r', "fpga"), -1);
  EXPECT_EQ(firstOf(log, 'r', "cpld"), -1);
  EXPECT_EQ(firstOf(log, 'r', "spi0"), -1);
  // Repaired before the CPLD step, as a monitor error would end the self test before it got to the
  // parts.
  monitor().setSensorStatus(0, 0);

  // A CPLD error flag fails the parts' test.
  simulated().hardware().blocks.cpld.setHardware(0x500, 0x100);
  // The self test reports its general failure code for this flag, while the hardware status check
  // returns kCpldError for the same bit.
  EXPECT_EQ(selfTest(), kSelfTestFailure);
  simulated().hardware().blocks.cpld.setHardware(0x500, 0);
}

// --- hardware status -------------------------------------------------------

TEST_F(DeviceInfoRequests, HardwareStatusReachesThePrimitiveSetAndReturnsItsCode) {
  bindAndOpen();
  clearPrimitiveSetLog();
  EXPECT_EQ(checkHardwareStatus(), 0);
  primitiveSetDoubleConfig().hardwareStatusCode = kNotReady;
  EXPECT_EQ(checkHardwareStatus(), kNotReady);
  // The double logs the code it returned after the name, so the two entries show both that each
  // request got through and what it gave back.
  EXPECT_EQ(primitiveSetLog(),
            (std::vector<std::string>{"checkHardwareStatus 0", "checkHardwareStatus -52018"}));
  monitor().clearLog();
  // The status in the request is already an error, so it comes straight back although the double
  // is still set to answer -52018.
  EXPECT_EQ(statusRequest(file_, VQY13K_IOCTL_checkHardwareStatus, -52007), -52007);
  EXPECT_EQ(primitiveSetLog().size(), 2u) << "a seeded error stops at the gate";
  EXPECT_TRUE(monitor().log().empty()) << "the monitor plays no part";
}

TEST_F(DeviceInfoRequests, OnTheBoardsOwnPrimitivesTheCpldIsCheckedOnlyWhenTheFpgaFlagsIt) {
  bindOwnPrimitivesAndOpen();
  // The first three values are put into the registers; code and cpldRead are what must follow from
  // them.
  struct Case {
    uint32_t fpgaErrors, alarms, cpldErrors;
    int32_t code;
    bool cpldRead;
  };
  const Case cases[] = {
      {0x000, 0x0, 0x100, 0, false},
      {0x010, 0x0, 0x100, kCpldError, true},
      {0x010, 0x0, 0x001, kNotReady, true},
      {0x110, 0x1, 0x100, kNotReady, false},   // the FPGA's alarm: no CPLD check
  };
  host::SimulatedBoard& b = simulated();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.fpgaErrors << " " << c.alarms << " "
                                    << c.cpldErrors);
    b.hardware().blocks.main.setHardware(0x64, c.fpgaErrors);
    b.hardware().blocks.main.setHardware(0x38, c.alarms);
    b.hardware().blocks.cpld.setHardware(0x500, c.cpldErrors);
    // Started after the registers are set up, so the first entry in the log belongs to the
    // request.
    traceMonitorAndBoard();
    EXPECT_EQ(checkHardwareStatus(), c.code);
    const auto log = takeLog();
    EXPECT_EQ(firstOf(log, 'r', "fpga", 0x64), 0) << "the FPGA's error word first";
    // Compares whether the CPLD was read with the expectation, so a read too many fails just as a
    // missing one does.
    EXPECT_EQ(firstOf(log, 'r', "cpld", 0x500) >= 0, c.cpldRead);
    EXPECT_EQ(lastOf(log, "monitor"), -1);
  }
  // Clears the simulated errors before the fixture closes the session and takes the board down.
  b.hardware().blocks.main.setHardware(0x64, 0);
  b.hardware().blocks.main.setHardware(0x38, 0);
  b.hardware().blocks.cpld.setHardware(0x500, 0);
}

}  // namespace
}  // namespace vqtest
