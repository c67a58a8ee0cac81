// Sensor and revision requests end to end, and the monitor around sleep and
// wake: records through the decoder and the gate to the board's device
// monitor and identity.
#include <array>
#include <tuple>

#include "boardDeviceFixture.h"
#include "source/FpgaImages.h"
#include "source/teshPrimitives/DownloadManager.h"

namespace vqtest {
namespace {

using vqzorvikkbd::nVQKORA000::tDeviceCore;

// Tests send requests through file_ and compare the answers with boards_.back()->monitor(), the
// simulated monitor, whose log shows which commands the driver really sent. Sleep needs the
// session closed, so those tests call closeFile() first and TearDown accepts a null file_.
class SensorRequests : public BoardDeviceTest {
 protected:
  void SetUp() override {
    BoardDeviceTest::SetUp();
    ASSERT_EQ(bind(), 0);
    ASSERT_NE(board()->getDeviceMonitor(), nullptr) << "the board's monitor did not open";
    file_ = openSession();
  }
  void TearDown() override {
    if (file_ != nullptr) close(file_);
    BoardDeviceTest::TearDown();
  }
  // Takes a selector, not a sensor index: the driver maps it, so selector 0 reads sensor 1.
  // sensor() passes its index straight through.
  vqy13k_readDeviceTemperature_out temperature(uint32_t selector) {
    vqy13k_readDeviceTemperature_in in{};
    in.temperature = selector;
    return outOf<vqy13k_readDeviceTemperature_out>(
        call<vqy13k_readDeviceTemperature_in, vqy13k_readDeviceTemperature_out>(
            file_, VQY13K_IOCTL_readDeviceTemperature, in));
  }
  vqy13k_readDevicePower_out power(uint32_t selector) {
    vqy13k_readDevicePower_in in{};
    in.power = selector;
    return outOf<vqy13k_readDevicePower_out>(call<vqy13k_readDevicePower_in, vqy13k_readDevicePower_out>(
        file_, VQY13K_IOCTL_readDevicePower, in));
  }
  vqy13k_readSensorInMilliunits_out sensor(uint32_t index) {
    vqy13k_readSensorInMilliunits_in in{};
    in.sensor = index;
    return outOf<vqy13k_readSensorInMilliunits_out>(
        call<vqy13k_readSensorInMilliunits_in, vqy13k_readSensorInMilliunits_out>(
            file_, VQY13K_IOCTL_readSensorInMilliunits, in));
  }
  // Thresholds as the request carries them: items 2k and 2k+1 in the low
  // and high halves of word k.
  using Items = std::array<uint32_t, 6>;
  // Items 0x70 and 0x71 become the word 0x0000007100000070. The cast to 64 bits must come before
  // the shift, because shifting a 32-bit value by 32 is undefined.
  static std::array<uint64_t, 3> words(const Items& items) {
    std::array<uint64_t, 3> out{};
    for (unsigned k = 0; k < 3; ++k) out[k] = items[2 * k] | uint64_t(items[2 * k + 1]) << 32;
    return out;
  }
  vqy13k_readSensorThresholds_out readThresholds(uint32_t index) {
    vqy13k_readSensorThresholds_in in{};
    in.sensor = index;
    return outOf<vqy13k_readSensorThresholds_out>(
        call<vqy13k_readSensorThresholds_in, vqy13k_readSensorThresholds_out>(
            file_, VQY13K_IOCTL_readSensorThresholds, in));
  }
  // Copies the record's bytes into three 64-bit words, so that they compare directly with what
  // words() builds.
  std::array<uint64_t, 3> thresholdsOf(const vqy13k_readSensorThresholds_out& out) {
    std::array<uint64_t, 3> got;
    std::memcpy(got.data(), out.thresholds, sizeof got);
    return got;
  }
  int32_t writeThresholds(uint32_t index, const Items& items) {
    vqy13k_writeSensorThresholds_in in{};
    in.sensor = index;
    const auto w = words(items);
    std::memcpy(in.thresholds, w.data(), sizeof in.thresholds);
    return outOf<vqy13k_writeSensorThresholds_out>(
               call<vqy13k_writeSensorThresholds_in, vqy13k_writeSensorThresholds_out>(
                   file_, VQY13K_IOCTL_writeSensorThresholds, in))
        .status;
  }
  // The device goes to sleep (with no session open) or wakes.
  void changeState(uint32_t state) {
    nVQKORAS100::tStatus status;
    ASSERT_TRUE(board()->changePnPState(vqzorvikkbd::nVQKORA000::tEventDescriptor(), state, 2,
                                        false, status));
    EXPECT_EQ(status.getCode(), 0);
  }
  // Nulling the handle keeps TearDown from closing the session again when the test does not reopen
  // one.
  void closeFile() {
    close(file_);
    file_ = nullptr;
  }
  using Sent = std::tuple<uint32_t, uint8_t, uint8_t>;   // command, sensor, item
  // Reduces the monitor's log to what was sent and in which order; values are left out, so a test
  // that cares reads them from the log. The commands met below are 523 set an item, 524 read it,
  // 525 commit it, 527 resume it and 528 suspend it.
  std::vector<Sent> sent() {
    std::vector<Sent> out;
    for (const auto& t : boards_.back()->monitor().log()) out.emplace_back(t.command, t.sensor, t.item);
    return out;
  }
  void* file_ = nullptr;
};

TEST_F(SensorRequests, SelectorsMapToTheirSensorsInMilliunits) {
  host::MonitorModel& monitor = boards_.back()->monitor();
  // Temperature selectors 0-4: sensors 1, 2, 3, 4, 0; power 0-2: 10, 8, 6.
  const uint8_t temperatureSensors[] = {1, 2, 3, 4, 0};
  const uint8_t powerSensors[] = {10, 8, 6};
  // Gives each sensor a value of its own, so a wrong mapping can't pass: sensor 0 holds 20000,
  // sensor 1 holds 21000 and sensor 11 holds 31000. Temperature selector 0 must then read 21000
  // and selector 4 must read 20000.
  for (uint8_t s = 0; s < 12; ++s) monitor.setSensorValue(s, 1000u * (s + 20));
  for (uint32_t t = 0; t < 5; ++t) {
    const auto got = temperature(t);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.value, 1000u * (temperatureSensors[t] + 20)) << t;
    EXPECT_EQ(got.scale, 1000u);
  }
  for (uint32_t p = 0; p < 3; ++p) {
    const auto got = power(p);
    EXPECT_EQ(got.value, 1000u * (powerSensors[p] + 20)) << p;
  }
  EXPECT_EQ(sensor(11).value, 31000u);
}

// Tries the first value past each range: temperature selector 5, power selector 3 and sensor 12.
// On failure the value and the scale come back as 0.
TEST_F(SensorRequests, SelectorsAndIndicesOutOfRangeAreInvalid) {
  const auto t = temperature(5);
  EXPECT_EQ(t.status, -52005);
  EXPECT_EQ(t.value, 0u);
  EXPECT_EQ(t.scale, 0u);
  EXPECT_EQ(power(3).status, -52005);
  host::MonitorModel& monitor = boards_.back()->monitor();
  // Cleared at this point so that the empty log below covers the three requests that carry a
  // sensor index.
  monitor.clearLog();
  EXPECT_EQ(sensor(12).status, -52005);
  EXPECT_EQ(readThresholds(12).status, -52005);
  EXPECT_EQ(writeThresholds(12, Items{1, 2, 3, 4, 5, 6}), -52005);
  EXPECT_TRUE(monitor.log().empty()) << "nothing reaches the mailbox";
}

TEST_F(SensorRequests, ThresholdsTravelAsItemPairsAndOnlyChangedItemsAreSent) {
  host::MonitorModel& monitor = boards_.back()->monitor();
  const Items held = {0x70, 0x71, 0x72, 0x73, 0x74, 0x75};
  // Sets the values in the monitor itself, behind the driver. The driver learns them from the read
  // that follows, which sends one 524 per item in item order.
  for (uint8_t i = 0; i < 6; ++i) monitor.setItem(7, i, held[i]);
  monitor.clearLog();
  const auto read = readThresholds(7);
  EXPECT_EQ(read.status, 0);
  EXPECT_EQ(thresholdsOf(read), words(held));
  EXPECT_EQ(thresholdsOf(read)[0], 0x0000007100000070ull) << "item 1 in bits 32-63";
  std::vector<Sent> reads;
  for (uint8_t i = 0; i < 6; ++i) reads.emplace_back(524, 7, i);
  EXPECT_EQ(sent(), reads);

  monitor.clearLog();
  // The driver compares with the values it holds from the read, so writing the same six back
  // succeeds without any traffic.
  EXPECT_EQ(writeThresholds(7, held), 0);
  EXPECT_TRUE(sent().empty()) << "unchanged values send nothing";

  Items changed = held;
  changed[3] = 0x3333;
  EXPECT_EQ(writeThresholds(7, changed), 0);
  // One changed item costs two commands, the set and then its commit; the other five items are not
  // sent.
  EXPECT_EQ(sent(), (std::vector<Sent>{{523, 7, 3}, {525, 7, 3}}));
  EXPECT_EQ(monitor.item(7, 3), 0x3333u);
  EXPECT_TRUE(monitor.committed(7, 3));

  // A refused commit: the old value goes back, the monitor and the cache
  // keep it.
  monitor.clearLog();
  monitor.refuseCommit(7, 4, -5);
  Items refused = changed;
  refused[4] = 0x4444;
  EXPECT_EQ(writeThresholds(7, refused), -52003);
  // The second 523 is the rollback. Its value, checked below, is the old 0x74 and not the refused
  // 0x4444.
  EXPECT_EQ(sent(), (std::vector<Sent>{{523, 7, 4}, {525, 7, 4}, {523, 7, 4}}));
  ASSERT_FALSE(monitor.log().empty());
  EXPECT_EQ(monitor.log().back().value, 0x74u);
  EXPECT_EQ(monitor.item(7, 4), 0x74u);
  monitor.clearLog();
  // `changed` still has 0x74 for item 4. Had the cache taken the refused 0x4444, this write would
  // see a difference and send the item again.
  EXPECT_EQ(writeThresholds(7, changed), 0) << "the cache kept the old value";
  EXPECT_TRUE(sent().empty());

  // A failing set still sends its commit, and nothing is rolled back.
  monitor.setItemStatus(523, 7, 5, -5);
  Items failing = changed;
  failing[5] = 0x5555;
  EXPECT_EQ(writeThresholds(7, failing), -52003);
  // Unlike the refused commit, there is no third command here: a set that failed has nothing to
  // undo, although the request reports the same -52003.
  EXPECT_EQ(sent(), (std::vector<Sent>{{523, 7, 5}, {525, 7, 5}}));
}

// Sleep suspends every item; at wake they are resumed, read, and what the
// monitor lost is written back.
TEST_F(SensorRequests, SleepAndWakeThroughTheDevice) {
  host::MonitorModel& monitor = boards_.back()->monitor();
  Items items;
  // Starts from the monitor's present values, so item 1 is the one difference and the one item the
  // driver writes.
  for (uint8_t i = 0; i < 6; ++i) items[i] = monitor.item(9, i);
  items[1] = 0x9191;
  // The monitor falls back to its own value when it sleeps. If that were 0x9191 already, waking
  // would find nothing to restore and the test would prove nothing.
  ASSERT_NE(monitor.ownItem(9, 1), 0x9191u);
  ASSERT_EQ(writeThresholds(9, items), 0);
  closeFile();
  monitor.clearLog();
  changeState(tDeviceCore::kPnPStateSleep);
  std::vector<Sent> sleeping;
  // Expects 12 sensors with 6 items each, 72 suspends, sensor by sensor.
  for (uint8_t s = 0; s < 12; ++s) {
    for (uint8_t i = 0; i < 6; ++i) sleeping.emplace_back(528, s, i);
  }
  EXPECT_EQ(sent(), sleeping);
  monitor.sleep();   // the monitor forgets the driver's values
  monitor.clearLog();
  changeState(tDeviceCore::kPnPStateReady);
  std::vector<Sent> waking;
  // Each sensor is finished before the next one starts: six resumes, then six reads. For sensor 9
  // the read of item 1 shows the lost value, so its set and commit follow before sensor 10, which
  // makes 146 commands in total.
  for (uint8_t s = 0; s < 12; ++s) {
    for (uint8_t i = 0; i < 6; ++i) waking.emplace_back(527, s, i);
    for (uint8_t i = 0; i < 6; ++i) waking.emplace_back(524, s, i);
    if (s == 9) waking.insert(waking.end(), {{523, 9, 1}, {525, 9, 1}});
  }
  EXPECT_EQ(sent(), waking);
  EXPECT_EQ(monitor.item(9, 1), 0x9191u);
  EXPECT_FALSE(monitor.suspended(9, 1));
  EXPECT_EQ(board()->getStickyCode(), 0);
  // Shows that the woken device takes sessions again, and hands TearDown one to close.
  file_ = openSession();
}

TEST_F(SensorRequests, AMonitorFailingAtSleepFailsLaterRequestsWithItsCode) {
  host::MonitorModel& monitor = boards_.back()->monitor();
  closeFile();
  monitor.setCommandStatus(528, -5);
  changeState(tDeviceCore::kPnPStateSleep);
  // The fault ends before the device wakes, so the refusal below comes from the code kept since
  // the sleep and not from a new failure.
  monitor.setCommandStatus(528, 0);
  EXPECT_EQ(board()->getStickyCode(), -52003);
  changeState(tDeviceCore::kPnPStateReady);
  void* file = nullptr;
  // Opening a session answers in the kernel layer's status form, so the sticky -52003 is compared
  // after conversion.
  EXPECT_EQ(open(file), vqzorvikkbd::nVQKORA000::toKixStatus(-52003))
      << "the sticky code refuses the session";
}

// A warning standing in the sticky status (here from a reload whose caller
// brought one) reaches no kit call: sleep and wake send every command and
// leave the warning as it was.
TEST_F(SensorRequests, AStickyWarningStaysAWarningThroughSleepAndWake) {
  host::MonitorModel& monitor = boards_.back()->monitor();
  boards_.back()->bridge().setTraceChannelWrites(false);
  closeFile();
  nVQKORAS100::tStatus reload;
  // A positive code is a warning, where the errors in these tests are negative. It is set before
  // the download, which has to run in spite of it, keep it, and leave it in the sticky status.
  reload.setCode(5, "test", "here", 1);
  const vqzorvikkbd::tFpgaImage image = vqzorvikkbd::getFpgaImage(0x3A05, reload);
  board()->getBoardKitObjects()->getDownloadManager()->download(image.data, image.size, reload);
  ASSERT_EQ(reload.getCode(), 5);
  ASSERT_EQ(board()->getStickyCode(), 5);
  monitor.clearLog();
  changeState(tDeviceCore::kPnPStateSleep);
  EXPECT_EQ(board()->getStickyCode(), 5);
  EXPECT_EQ(sent().size(), 12u * 6u) << "every item suspended";
  monitor.clearLog();
  changeState(tDeviceCore::kPnPStateReady);
  EXPECT_EQ(board()->getStickyCode(), 5);
  // 12 commands per sensor, six resumes and six reads, make 144. No value is written back, because
  // this test never makes the monitor forget its values.
  EXPECT_EQ(sent().size(), 12u * 12u) << "every item resumed and read";
}

// Uses the base fixture because the preset must lose its keys before bind(); SensorRequests would
// have bound the board in SetUp already.
TEST_F(BoardDeviceTest, WithoutAKeyBlockTheRevisionsAreTheDefaults) {
  host::BoardPreset preset = host::boardPreset(0x3A05);
  preset.keys.clear();
  boards_.push_back(std::make_unique<host::SimulatedBoard>(preset));
  ASSERT_EQ(bind(), 0);
  void* file = openSession();
  const auto got = outOf<vqy13k_getDeviceRevisions_out>(
      call<vqy13k_getDeviceRevisions_in, vqy13k_getDeviceRevisions_out>(
          file, VQY13K_IOCTL_getDeviceRevisions, vqy13k_getDeviceRevisions_in{}));
  EXPECT_EQ(got.status, 0);
  // 25 is the default; with the key block present the revision reads 27. Key 3 gives 1 in both
  // cases, so the hardware revision is what tells the two apart.
  EXPECT_EQ(got.hardwareRevision, 25u);
  EXPECT_EQ(got.capabilityKey3, 1u);
  // The serial number does not depend on the key block: it is still the preset's with the keys
  // removed.
  EXPECT_EQ(got.serialNumber, preset.serialNumber);
  close(file);
}

TEST_F(SensorRequests, RevisionsComeFromTheIdentity) {
  const auto got = outOf<vqy13k_getDeviceRevisions_out>(
      call<vqy13k_getDeviceRevisions_in, vqy13k_getDeviceRevisions_out>(
          file_, VQY13K_IOCTL_getDeviceRevisions, vqy13k_getDeviceRevisions_in{}));
  const host::BoardPreset preset = host::boardPreset(0x3A05);
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.hardwareRevision, 27u);   // key 1 of the preset's block
  EXPECT_EQ(got.capabilityKey3, 1u);      // key 3
  EXPECT_EQ(got.serialNumber, preset.serialNumber);
}

}  // namespace
}  // namespace vqtest
