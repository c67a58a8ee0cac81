// The board device's monitor and its sensors over the simulated monitor:
// start and stop, readings, thresholds with rollback, sleep and wake, and a
// monitor that is missing or dead.
#include <gtest/gtest.h>

#include <memory>
#include <tuple>

#include "host/faults.h"
#include "host/memory.h"
#include "monitorBench.h"
#include "source/tamsel/ZorvikDeviceMonitor.h"
#include "source/tamsel/ZorvikDeviceMonitorConstants.h"
#include "source/tamsel/ZorvikTamselErrorTranslation.h"
#include "source/utilities/ZorvikSensorRequests.h"

using nVQKORAS100::tStatus;
using vqzorvikkbd::ZorvikDeviceMonitor;
using vqzorvikkbd::ZorvikDeviceMonitorConstants;

namespace {

// The cast through int32_t makes the value negative before it widens to 64 bits, here -1074098141.
// Without it the constant would be the positive 3220869155 and would never equal a negative status
// code.
constexpr int64_t kNoDirectory = static_cast<int32_t>(0xbffa9023u);
constexpr int64_t kNoRecord = static_cast<int32_t>(0xbffa9025u);

// {command, sensor, item} of each logged transaction.
typedef std::tuple<uint32_t, unsigned, unsigned> Sent;

// Keeps only command, sensor and item, in log order, so that a whole run compares with one ==.
// Sequence numbers, values and times are dropped; tests that need them read the log itself.
std::vector<Sent> sent(const host::MonitorModel& model) {
  std::vector<Sent> out;
  for (const auto& t : model.log()) out.emplace_back(t.command, t.sensor, t.item);
  return out;
}

// What the monitor sees while a monitor is built: per sensor six 524, six 527.
std::vector<Sent> startCommands() {
  std::vector<Sent> out;
  // 12 sensors times (6 + 6) commands gives the 144 transactions the start tests count on.
  for (unsigned s = 0; s < 12; ++s) {
    for (unsigned i = 0; i < 6; ++i) out.emplace_back(524, s, i);
    for (unsigned i = 0; i < 6; ++i) out.emplace_back(527, s, i);
  }
  return out;
}

// Six 528 per sensor, sensor 11 first.
std::vector<Sent> stopCommands() {
  std::vector<Sent> out;
  // The decrement sits in the condition, so the body sees 11 down to 0. With an unsigned counter a
  // test of s >= 0 would never end.
  for (unsigned s = 12; s-- > 0;) {
    for (unsigned i = 0; i < 6; ++i) out.emplace_back(528, s, i);
  }
  return out;
}

// The same 72 commands as a teardown, but with sensor 0 first. Only the order tells the two apart,
// so the lists can't stand in for each other.
std::vector<Sent> sleepCommands() {
  std::vector<Sent> out;
  for (unsigned s = 0; s < 12; ++s) {
    for (unsigned i = 0; i < 6; ++i) out.emplace_back(528, s, i);
  }
  return out;
}

// Destroying a monitor sends 528s to the simulated one, so the bench has to outlive it. TearDown
// resets monitor_ early, and the member order, bench_ before monitor_, gives the same guarantee at
// destruction.
class DeviceMonitor : public testing::Test {
 protected:
  // Clears the log after construction, so a test sees just the commands it causes itself. A
  // failing ASSERT returns from open() only; the test body would go on with the monitor as it is.
  void open() {
    tStatus status;
    monitor_.reset(new ZorvikDeviceMonitor(bench_.mapping(), status));
    ASSERT_EQ(status.code, 0);
    bench_.model.clearLog();
  }
  void TearDown() override { monitor_.reset(); }

  vqtest::MonitorBench bench_;
  std::unique_ptr<ZorvikDeviceMonitor> monitor_;
};

TEST_F(DeviceMonitor, StartSends144TransactionsWithTheSequenceRisingFromTheSeed) {
  // With this seed the first sequence number is 0xFFFF + 1, which wraps to 0 in 16 bits. That lets
  // the loop below compare each sequence with its plain log index.
  bench_.model.setCommandWord(0xFFFF);
  const uint64_t start = host::nowNs();
  tStatus status;
  monitor_.reset(new ZorvikDeviceMonitor(bench_.mapping(), status));
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(vqtest::msSince(start), 144u);   // one poll of 1 ms each
  EXPECT_EQ(sent(bench_.model), startCommands());
  const auto log = bench_.model.log();
  for (size_t k = 0; k < log.size(); ++k) {
    EXPECT_EQ(log[k].sequence, static_cast<uint16_t>(k)) << k;
  }
  // The 524s must have filled the cache with the model's values, and the 527s must have left no
  // item suspended.
  for (unsigned s = 0; s < 12; ++s) {
    for (unsigned i = 0; i < 6; ++i) {
      EXPECT_EQ(monitor_->getSensor(s).getCachedItem(i), bench_.model.item(s, i));
      EXPECT_FALSE(bench_.model.suspended(s, i));
    }
  }
  bench_.model.clearLog();
  const uint64_t stop = host::nowNs();
  monitor_.reset();
  // Teardown is 12 x 6 = 72 commands of 1 ms, half of the start, because nothing is read back.
  EXPECT_EQ(vqtest::msSince(stop), 72u);
  EXPECT_EQ(sent(bench_.model), stopCommands());
}

// Five sleeps account for 500 ms, so one lasts 100 ms. The wait ends with the sleep after which
// the signature turns valid, and the usual 144 ms of transactions follow, 644 ms in total.
TEST_F(DeviceMonitor, ASignatureValidAfterTheFifthSleepEndsTheWaitThere) {
  bench_.model.setSignature(0xC7B7E5A1u, 5);
  const uint64_t start = host::nowNs();
  tStatus status;
  monitor_.reset(new ZorvikDeviceMonitor(bench_.mapping(), status));
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(vqtest::msSince(start), 500u + 144u);
  // Waiting for the signature costs time but no commands.
  EXPECT_EQ(bench_.model.log().size(), 144u);
}

TEST_F(DeviceMonitor, ReadingsPassThroughUnchanged) {
  open();
  // Each sensor gets its own value with the top bit set, for example 0x8B0B0B0B for sensor 11, so
  // a sign conversion, a scaling or a mixed-up sensor would show.
  for (uint8_t s = 0; s < 12; ++s) bench_.model.setSensorValue(s, 0x80000000u + s * 0x01010101u);
  for (uint32_t s = 0; s < 12; ++s) {
    tStatus status;
    EXPECT_EQ(vqzorvikkbd::readMonitorSensor(monitor_.get(), s, status),
              0x80000000u + s * 0x01010101u);
    EXPECT_EQ(status.code, 0);
    ASSERT_FALSE(bench_.model.log().empty());
    EXPECT_EQ(bench_.model.log().back().command, 520u);
    EXPECT_EQ(bench_.model.log().back().sensor, s);
  }
  bench_.model.clearLog();
  tStatus status;
  // Index 12 is one past the last sensor. It is refused before a command goes out: the result is 0
  // and the log stays empty.
  EXPECT_EQ(vqzorvikkbd::readMonitorSensor(monitor_.get(), 12, status), 0u);
  EXPECT_EQ(status.code, -52005);
  EXPECT_TRUE(bench_.model.log().empty());
}

TEST_F(DeviceMonitor, TemperatureAndPowerSelectors) {
  open();
  // The value names its sensor: 7 for sensor 0, 10007 for sensor 10. A reading therefore shows
  // which sensor a selector was mapped to.
  for (uint8_t s = 0; s < 12; ++s) bench_.model.setSensorValue(s, 1000 * s + 7);
  // The selector functions don't know the monitor. They pick a sensor index and call this function
  // with it, so the read still runs through readMonitorSensor and its own checks.
  auto gatedRead = [&](uint32_t index, tStatus& status) {
    return vqzorvikkbd::readMonitorSensor(monitor_.get(), index, status);
  };
  struct Case {
    bool power;
    int32_t selector;
    int64_t code;
    int sensor;   // -1: none
  } cases[] = {
      {false, 0, 0, 1},       {false, 1, 0, 2},       {false, 2, 0, 3},  {false, 3, 0, 4},
      {false, 4, 0, 0},       {false, 5, -52005, -1}, {true, 0, 0, 10},  {true, 1, 0, 8},
      {true, 2, 0, 6},        {true, 3, -52005, -1},  {true, -1, -52005, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.power ? "power " : "temperature ") << c.selector);
    bench_.model.clearLog();
    tStatus status;
    // Starting from 99 shows that a refused selector really writes 0 to both outputs and doesn't
    // just leave them alone.
    uint32_t value = 99, scale = 99;
    if (c.power) {
      // Power selectors are signed, so -1 arrives as a negative number and must be refused like 3,
      // the first one past the end. Temperature selectors are unsigned and take the cast below.
      vqzorvikkbd::readDevicePower(c.selector, value, scale, status, gatedRead);
    } else {
      vqzorvikkbd::readDeviceTemperature(static_cast<uint32_t>(c.selector), value, scale, status,
                                         gatedRead);
    }
    EXPECT_EQ(status.code, c.code);
    if (c.sensor < 0) {
      EXPECT_EQ(value, 0u);
      EXPECT_EQ(scale, 0u);
      EXPECT_TRUE(bench_.model.log().empty());
    } else {
      // Temperature selector 4 maps to sensor 0 and yields 7; power selector 1 maps to sensor 8
      // and yields 8007. The scale is 1000 for both kinds, and one selector costs exactly one
      // transaction.
      EXPECT_EQ(value, 1000u * c.sensor + 7);
      EXPECT_EQ(scale, 1000u);
      ASSERT_EQ(bench_.model.log().size(), 1u);
      EXPECT_EQ(bench_.model.log()[0].sensor, static_cast<unsigned>(c.sensor));
    }
  }
}

TEST(DeviceMonitorConstants, Tables) {
  struct Case {
    // A plain function pointer lets one loop run all three tables. getPowerSensorIndex takes a
    // signed argument and doesn't fit the type, so lambdas without captures wrap it.
    uint32_t (*map)(uint32_t, tStatus&);
    uint32_t argument;
    uint32_t result;
    int64_t code;
  } cases[] = {
      {ZorvikDeviceMonitorConstants::getSensorIndex, 0, 0, 0},
      {ZorvikDeviceMonitorConstants::getSensorIndex, 11, 11, 0},
      {ZorvikDeviceMonitorConstants::getSensorIndex, 12, 0, -52005},
      {ZorvikDeviceMonitorConstants::getSensorIndex, 0xFFFFFFFFu, 0, -52005},
      {ZorvikDeviceMonitorConstants::getTemperatureSensorIndex, 0, 1, 0},
      {ZorvikDeviceMonitorConstants::getTemperatureSensorIndex, 3, 4, 0},
      {ZorvikDeviceMonitorConstants::getTemperatureSensorIndex, 4, 0, 0},
      {ZorvikDeviceMonitorConstants::getTemperatureSensorIndex, 5, 0, -52005},
      {[](uint32_t a, tStatus& s) {
         return ZorvikDeviceMonitorConstants::getPowerSensorIndex(static_cast<int32_t>(a), s);
       },
       0, 10, 0},
      {[](uint32_t a, tStatus& s) {
         return ZorvikDeviceMonitorConstants::getPowerSensorIndex(static_cast<int32_t>(a), s);
       },
       2, 6, 0},
      {[](uint32_t a, tStatus& s) {
         return ZorvikDeviceMonitorConstants::getPowerSensorIndex(static_cast<int32_t>(a), s);
       },
       3, 0, -52005},
      {[](uint32_t a, tStatus& s) {
         // The cast turns 0xFFFFFFFF into -1, which checks the lower bound of the power table.
         return ZorvikDeviceMonitorConstants::getPowerSensorIndex(static_cast<int32_t>(a), s);
       },
       0xFFFFFFFFu, 0, -52005},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    tStatus status;
    EXPECT_EQ(c.map(c.argument, status), c.result);
    EXPECT_EQ(status.code, c.code);
    // None of them looks at the status on entry.
    tStatus failed;
    failed.code = -1;
    EXPECT_EQ(c.map(c.argument, failed), c.result);
  }
}

TEST(DeviceMonitorTranslation, KitCodesBecomeDriverCodes) {
  struct Case {
    int64_t kit;
    int64_t driver;
  } cases[] = {
      {-700090, kNoDirectory}, {-700091, kNoRecord}, {-700001, -52006}, {-700098, -52003},
      {-700099, -52003},       {-700092, -52003},    {-700903, -52003}, {-700000, -52003},
      {-52000, -52003},        {-17, -52003},        {5, -52003},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kit);
    tStatus status;
    // The lambda plays the kit call and leaves only its code behind. Three codes have a
    // translation of their own; the others here, including the positive 5 and the driver's own
    // -52000, end as -52003.
    vqzorvikkbd::callTamsel(status, [&](tStatus& kit) { kit.code = c.kit; });
    EXPECT_EQ(status.code, c.driver);
  }
  // A caller's warning comes back as -52003; an error stays as it was.
  tStatus warning;
  warning.code = 7;
  // The kit starts from the caller's status, here 7, and the lambda leaves it there. Since 7 is
  // neither 0 nor a listed code, it is translated like an unknown failure.
  vqzorvikkbd::callTamsel(warning, [](tStatus& kit) { EXPECT_EQ(kit.code, 7); });
  EXPECT_EQ(warning.code, -52003);
  tStatus error;
  error.code = -9;
  // The lambda would leave -700090, which translates to kNoDirectory. That the caller still holds
  // -9 shows that an error present on entry wins over whatever the kit reports.
  vqzorvikkbd::callTamsel(error, [](tStatus& kit) { kit.code = -700090; });
  EXPECT_EQ(error.code, -9);
}

TEST_F(DeviceMonitor, ThresholdsReadIntoTheRecordAndTheCache) {
  open();
  // Changes the model behind the monitor's back. The cache still holds the values from
  // construction, so the expected results can only come from fresh 524s.
  for (uint8_t i = 0; i < 6; ++i) bench_.model.setItem(5, i, 0xA0 + i);
  uint64_t thresholds[3] = {};
  tStatus status;
  vqzorvikkbd::readMonitorThresholds(monitor_.get(), 5, thresholds, status);
  EXPECT_EQ(status.code, 0);
  // Two 32-bit items share one 64-bit threshold: the even item in the low half, the odd one in the
  // high half. Items 0xA0 and 0xA1 thus give 0x000000A1000000A0.
  EXPECT_EQ(thresholds[0], 0x000000A1000000A0ull);
  EXPECT_EQ(thresholds[1], 0x000000A3000000A2ull);
  EXPECT_EQ(thresholds[2], 0x000000A5000000A4ull);
  EXPECT_EQ(monitor_->getSensor(5).getCachedItem(4), 0xA4u);
  std::vector<Sent> expected;
  for (unsigned i = 0; i < 6; ++i) expected.emplace_back(524, 5, i);
  EXPECT_EQ(sent(bench_.model), expected);
}

TEST(DeviceMonitorThresholds, Writing) {
  // One row per outcome of a write to sensor 6: the final code, the exact commands, and what the
  // model and the cache hold for item 3 afterwards. In these rows the model and the cache end up
  // equal.
  struct Case {
    const char* name;
    void (*arrange)(host::MonitorModel&);
    bool changeItem3;
    int64_t code;
    std::vector<Sent> sent;
    uint32_t modelItem3;
    uint32_t cachedItem3;
  };
  const uint32_t old3 = 7 * 1000 + 3;   // the model's default for sensor 6, item 3
  const Case cases[] = {
      {"unchanged values send nothing", [](host::MonitorModel&) {}, false, 0, {}, old3, old3},
      {"item 3 alone", [](host::MonitorModel&) {}, true, 0, {{523, 6, 3}, {525, 6, 3}}, 0x333,
       0x333},
      {"refused commit rolls back",
       [](host::MonitorModel& m) { m.refuseCommit(6, 3, -40); },
       true,
       -52003,
       {{523, 6, 3}, {525, 6, 3}, {523, 6, 3}},
       old3,
       old3},
      {"failing set still commits, no rollback",
       [](host::MonitorModel& m) { m.setItemStatus(523, 6, 3, -41); },
       true,
       -52003,
       {{523, 6, 3}, {525, 6, 3}},
       old3,
       old3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh bench per case keeps an arranged failure from reaching the next one.
    vqtest::MonitorBench bench;
    tStatus startStatus;
    ZorvikDeviceMonitor monitor(bench.mapping(), startStatus);
    ASSERT_EQ(startStatus.code, 0);
    bench.model.clearLog();
    // Faults are arranged only after the start has succeeded, so they hit the write and not the
    // construction.
    c.arrange(bench.model);
    uint32_t items[6];
    // Taking the current values makes the write a no-op by default. A case that changes item 3
    // then differs in that item alone, and just that item is sent.
    for (uint8_t i = 0; i < 6; ++i) items[i] = bench.model.item(6, i);
    if (c.changeItem3) items[3] = 0x333;
    const uint64_t thresholds[3] = {uint64_t{items[1]} << 32 | items[0],
                                    uint64_t{items[3]} << 32 | items[2],
                                    uint64_t{items[5]} << 32 | items[4]};
    tStatus status;
    // A changed item is set with 523 and committed with 525. If the commit is refused, a second
    // 523 puts the old value back; if the set itself fails, the commit still goes out and there is
    // no rollback. Both failures are reported as -52003, and the cache keeps 7003.
    vqzorvikkbd::writeMonitorThresholds(&monitor, 6, thresholds, status);
    EXPECT_EQ(status.code, c.code);
    EXPECT_EQ(sent(bench.model), c.sent);
    EXPECT_EQ(bench.model.item(6, 3), c.modelItem3);
    EXPECT_EQ(monitor.getSensor(6).getCachedItem(3), c.cachedItem3);
    const auto log = bench.model.log();
    // Only the rollback case has three commands, the third being the 523 that restores the old
    // value.
    if (c.sent.size() == 3) {
      EXPECT_EQ(log[2].value, old3);   // the old value went back
    }
    if (!c.sent.empty()) {
      EXPECT_EQ(log[0].value, 0x333u);
    }
  }
}

TEST_F(DeviceMonitor, AWarningComesBackAsAnErrorUnlessNothingIsSent) {
  open();
  uint64_t same[3];
  tStatus read;
  // Fetches the current values, so that the write below finds no difference and makes no kit call.
  // That is why the warning 3 survives there.
  monitor_->getSensor(2).readThresholds(same, read);
  tStatus warning;
  warning.code = 3;
  monitor_->getSensor(2).writeThresholds(same, warning);
  EXPECT_EQ(warning.code, 3);
  tStatus reading;
  reading.code = 3;
  // A read always needs a transaction, so the same warning passes through the translation and
  // returns as -52003.
  monitor_->getSensor(2).readValue(reading);
  EXPECT_EQ(reading.code, -52003);
}

TEST_F(DeviceMonitor, SelfTestReadsTheIdentityThenEverySensor) {
  open();
  bench_.startTrace();
  tStatus status;
  vqzorvikkbd::selfTestMonitor(monitor_.get(), status);
  EXPECT_EQ(status.code, 0);
  std::vector<Sent> expected;
  for (unsigned s = 0; s < 12; ++s) expected.emplace_back(520, s, 0);   // selector 0
  EXPECT_EQ(sent(bench_.model), expected);
  const auto accesses = bench_.accesses();
  // The identity record's four words are read before the first command.
  std::vector<uint32_t> before;
  // Stops at the first write, which belongs to the first sensor command. What came before is the
  // identity lookup: signature, head, record header and the four words.
  for (const auto& a : accesses) {
    if (a.write) break;
    before.push_back(a.offset);
  }
  EXPECT_EQ(before, (std::vector<uint32_t>{0xFFFC, 0xFFF4, 0xC000, 0xC004, 0xC008, 0xC00C,
                                           0xC010}));

  // A directory holding only the mailbox record has no identity to read. The self test ends there
  // with kNoRecord and doesn't go on to the sensors.
  bench_.model.buildChain({{0xC100, 3}});
  bench_.model.clearLog();
  tStatus missing;
  vqzorvikkbd::selfTestMonitor(monitor_.get(), missing);
  EXPECT_EQ(missing.code, kNoRecord);
  EXPECT_TRUE(bench_.model.log().empty());
  tStatus none;
  // No monitor counts as a passed self test, unlike the sensor requests, which answer -52002 for a
  // null monitor.
  vqzorvikkbd::selfTestMonitor(nullptr, none);
  EXPECT_EQ(none.code, 0);
}

TEST_F(DeviceMonitor, SleepAndWake) {
  open();
  // The driver set sensor 9's item 1 and sensor 0's item 5 earlier.
  for (auto [s, i, v] : {std::tuple<uint8_t, uint8_t, uint32_t>{9, 1, 0x9191},
                         std::tuple<uint8_t, uint8_t, uint32_t>{0, 5, 0x0505}}) {
    uint32_t items[6];
    // writeItems takes all six items, so the cached ones are filled in first and only item i
    // differs.
    for (uint8_t k = 0; k < 6; ++k) items[k] = monitor_->getSensor(s).getCachedItem(k);
    items[i] = v;
    tStatus status;
    monitor_->getSensor(s).writeItems(items, status);
    ASSERT_EQ(status.code, 0);
  }
  bench_.model.clearLog();
  tStatus sticky;
  // The same status runs through sleep and wake, so an error left by the first would carry over
  // into the second.
  monitor_->suspendSensors(sticky);
  EXPECT_EQ(sticky.code, 0);
  EXPECT_EQ(sent(bench_.model), sleepCommands());
  bench_.model.sleep();   // the monitor forgets the driver's values
  bench_.model.clearLog();
  monitor_->resumeSensors(sticky);
  EXPECT_EQ(sticky.code, 0);
  // Per sensor, wake resumes the items, reads back what the monitor now holds, and sets and
  // commits again only those that differ from the cached values. Two items were changed before, so
  // this makes 144 + 4 = 148 commands.
  std::vector<Sent> expected;
  for (unsigned s = 0; s < 12; ++s) {
    for (unsigned i = 0; i < 6; ++i) expected.emplace_back(527, s, i);
    for (unsigned i = 0; i < 6; ++i) expected.emplace_back(524, s, i);
    if (s == 0) expected.insert(expected.end(), {{523, 0, 5}, {525, 0, 5}});
    if (s == 9) expected.insert(expected.end(), {{523, 9, 1}, {525, 9, 1}});
  }
  EXPECT_EQ(sent(bench_.model), expected);
  EXPECT_EQ(bench_.model.item(9, 1), 0x9191u);
  EXPECT_EQ(bench_.model.item(0, 5), 0x0505u);
  EXPECT_FALSE(bench_.model.suspended(9, 1));
}

TEST_F(DeviceMonitor, AMonitorFailingAtSleepLeavesItsCodeAndWakeZeroesTheCache) {
  open();
  // The transaction number is absolute, so it counts on from the commands already received. The
  // eighth 528 is sensor 1's item 1: six for sensor 0, then two more.
  bench_.model.setTransactionStatus(bench_.model.commandsReceived() + 8, -5);
  tStatus sticky;
  monitor_->suspendSensors(sticky);
  EXPECT_EQ(sticky.code, -52003);
  EXPECT_EQ(bench_.model.log().size(), 8u);   // the rest stopped
  bench_.model.clearLog();
  monitor_->resumeSensors(sticky);
  EXPECT_TRUE(bench_.model.log().empty());
  // A resume under an error reads no item and stores 0 in their place:
  // every cached item reads 0.
  EXPECT_EQ(monitor_->getSensor(3).getCachedItem(2), 0u);
}

// One way for a monitor to fail, with the commands and milliseconds that its construction and its
// destruction are expected to take.
struct Broken {
  const char* name;
  void (*arrange)(host::MonitorModel&);
  int64_t startCode;       // what the constructing status ends with
  size_t startCommands;    // commands the monitor saw during construction
  uint64_t startMs;
  size_t stopCommands;
  uint64_t stopMs;
};

// A failed start doesn't stop the teardown, which tries the sensors one by one; a sensor gives up
// after its first failure. A dead monitor therefore sees 12 commands at 1001 ms each. With an
// unwritten directory each of the 12 attempts waits 2000 ms again, 24000 ms in all, and sends
// nothing. The busy monitor sees 3 timed-out commands plus 9 x 6 = 57.
TEST(DeviceMonitorBroken, StartAndTeardown) {
  const Broken cases[] = {
      {"bad magic", [](host::MonitorModel& m) { m.setMagic(0); }, -52006, 0, 0, 72, 72},
      {"directory never written", [](host::MonitorModel& m) { m.setSignature(0); },
       kNoDirectory, 0, 2000, 0, 24000},
      {"no directory", [](host::MonitorModel& m) { m.setSignature(0x1234); }, kNoDirectory, 0,
       0, 0, 0},
      {"no mailbox", [](host::MonitorModel& m) { m.buildChain({{0xC000, 1}}); }, kNoRecord, 0,
       0, 0, 0},
      {"dead monitor", [](host::MonitorModel& m) { m.stopAnsweringFrom(1); }, -52003, 1, 1001,
       12, 12 * 1001},
      {"time-out at transaction 100", [](host::MonitorModel& m) { m.ignoreTransaction(100); },
       -52003, 100, 99 + 1001, 72, 72},
      // Command 100 (sent at 99 ms) is answered at 5099 ms, and the monitor
      // answers in order: sensors 11, 10 and 9 time out on their first 528,
      // sensor 8's waits for the queue, then the rest go through.
      {"busy monitor answering transaction 100 after 5 s",
       [](host::MonitorModel& m) { m.setTransactionLatencyMs(100, 5000); }, -52003, 100,
       99 + 1001, 57, 4055},
  };
  for (const Broken& c : cases) {
    SCOPED_TRACE(c.name);
    vqtest::MonitorBench bench;
    c.arrange(bench.model);
    // Counted before construction, to show at the end that even a failed start gives all its
    // memory back.
    const uint64_t blocks = host::liveKernelBlocks();
    const uint64_t start = host::nowNs();
    tStatus status;
    // Allocated by hand so that the destructor runs at a chosen point and can be timed apart from
    // the constructor.
    auto* monitor = new ZorvikDeviceMonitor(bench.mapping(), status);
    EXPECT_EQ(status.code, c.startCode);
    EXPECT_EQ(bench.model.commandsReceived(), c.startCommands);
    const uint64_t startMs = vqtest::msSince(start);
    // Time-out at transaction 100 as an example: 99 answered commands take 99 ms and the
    // unanswered one 1001 ms, so 1100 or 1101 ms pass.
    EXPECT_GE(startMs, c.startMs);
    EXPECT_LE(startMs, c.startMs + 1);
    bench.model.clearLog();
    const uint64_t stop = host::nowNs();
    delete monitor;
    const auto log = bench.model.log();
    EXPECT_EQ(log.size(), c.stopCommands);
    for (const auto& t : log) EXPECT_EQ(t.command, 528u);
    const uint64_t stopMs = vqtest::msSince(stop);
    // Both ends are whole milliseconds of a clock that moves in microseconds.
    EXPECT_GE(stopMs + 1, c.stopMs);
    EXPECT_LE(stopMs, c.stopMs + 12);
    EXPECT_EQ(host::liveKernelBlocks(), blocks);
  }
}

TEST(DeviceMonitorBroken, ABadMagicStillLetsEverySensorTryIts528s) {
  vqtest::MonitorBench bench;
  bench.model.setMagic(0x12345678u);
  tStatus status;
  { ZorvikDeviceMonitor monitor(bench.mapping(), status); }
  // The destructor has run by now, and its successful 528s haven't replaced the code from
  // construction.
  EXPECT_EQ(status.code, -52006);
  EXPECT_EQ(sent(bench.model), stopCommands());
}

TEST(DeviceMonitorCreation, TheDeviceKeepsOnlyAWorkingMonitor) {
  {
    vqtest::MonitorBench bench;
    tStatus status;
    ZorvikDeviceMonitor* monitor = vqzorvikkbd::createDeviceMonitor(bench.mapping(), status);
    EXPECT_EQ(status.code, 0);
    ASSERT_NE(monitor, nullptr);
    // The caller owns the monitor that createDeviceMonitor returns and has to delete it.
    delete monitor;
  }
  {
    vqtest::MonitorBench bench;
    bench.model.setMagic(0);
    tStatus status;
    // A failed construction shows only in the null result. Callers have to test the pointer,
    // because the status is 0 here.
    EXPECT_EQ(vqzorvikkbd::createDeviceMonitor(bench.mapping(), status), nullptr);
    EXPECT_EQ(status.code, 0);   // not reported further
    // Without a monitor every sensor request is not supported, index 12 too.
    uint64_t thresholds[3] = {};
    // Index 12 gives -52002 and not -52005, so the check for a monitor comes before the range
    // check.
    for (uint32_t index : {0u, 11u, 12u}) {
      tStatus request;
      EXPECT_EQ(vqzorvikkbd::readMonitorSensor(nullptr, index, request), 0u);
      EXPECT_EQ(request.code, -52002);
      tStatus read;
      vqzorvikkbd::readMonitorThresholds(nullptr, index, thresholds, read);
      EXPECT_EQ(read.code, -52002);
      tStatus write;
      vqzorvikkbd::writeMonitorThresholds(nullptr, index, thresholds, write);
      EXPECT_EQ(write.code, -52002);
    }
  }
  {
    // The messenger's mutex cannot be made: no monitor, and its teardown
    // sends nothing.
    vqtest::MonitorBench bench;
    // The scope lasts until the end of this block, so the fault covers both the construction and
    // the teardown inside createDeviceMonitor.
    host::FaultScope noMutex(host::fault::kMutex);
    tStatus status;
    EXPECT_EQ(vqzorvikkbd::createDeviceMonitor(bench.mapping(), status), nullptr);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(bench.model.commandsReceived(), 0u);
  }
  {
    // A time-out at construction transaction 50: the monitor is freed after
    // its teardown, which still sends the 528s.
    vqtest::MonitorBench bench;
    bench.model.ignoreTransaction(50);
    const uint64_t blocks = host::liveKernelBlocks();
    tStatus status;
    EXPECT_EQ(vqzorvikkbd::createDeviceMonitor(bench.mapping(), status), nullptr);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(host::liveKernelBlocks(), blocks);
    // The ignored transaction still counts as received: 50 from the start plus 72 from the
    // teardown.
    EXPECT_EQ(bench.model.commandsReceived(), 50u + 72u);
  }
  {
    // The allocation itself fails the start.
    vqtest::MonitorBench bench;
    host::armFault(host::fault::kMalloc);
    tStatus status;
    EXPECT_EQ(vqzorvikkbd::createDeviceMonitor(bench.mapping(), status), nullptr);
    // Unlike an error inside the constructor, a failed allocation does reach the caller's status.
    EXPECT_EQ(status.code, -52000);
    EXPECT_EQ(bench.model.commandsReceived(), 0u);
  }
}

TEST(DeviceMonitorGetSensor, IndexesPastTenGiveTheTwelfthSensor) {
  vqtest::MonitorBench bench;
  tStatus status;
  ZorvikDeviceMonitor monitor(bench.mapping(), status);
  EXPECT_EQ(monitor.getSensor(0).getNumber(), 0u);
  EXPECT_EQ(monitor.getSensor(10).getNumber(), 10u);
  // Comparing addresses shows that a large index is clamped to the last sensor object and doesn't
  // run past the array.
  EXPECT_EQ(&monitor.getSensor(11), &monitor.getSensor(200));
  EXPECT_EQ(monitor.getSensor(11).getNumber(), 11u);
  tStatus transfer;
  uint8_t buffer[8] = {};
  monitor.transferBuffer(buffer, sizeof buffer, transfer);
  // -52003 is also what callTamsel makes of -700000, the code the kit's sendBuffer returns.
  EXPECT_EQ(transfer.code, -52003);
}

}  // namespace
