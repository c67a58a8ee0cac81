// Sensor and revision requests end to end: records through the decoder and
// the gate to the board's device monitor and identity.
#include "boardDeviceFixture.h"

namespace vqtest {
namespace {

class SensorRequests : public BoardDeviceTest {
 protected:
  void SetUp() override {
    BoardDeviceTest::SetUp();
    ASSERT_EQ(bind(), 0);
    ASSERT_NE(board()->getDeviceMonitor(), nullptr) << "the board's monitor did not open";
    file_ = openSession();
  }
  void TearDown() override {
    close(file_);
    BoardDeviceTest::TearDown();
  }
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
  void* file_ = nullptr;
};

TEST_F(SensorRequests, SelectorsMapToTheirSensorsInMilliunits) {
  host::MonitorModel& monitor = boards_.back()->monitor();
  // Temperature selectors 0-4: sensors 1, 2, 3, 4, 0; power 0-2: 10, 8, 6.
  const uint8_t temperatureSensors[] = {1, 2, 3, 4, 0};
  const uint8_t powerSensors[] = {10, 8, 6};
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

TEST_F(SensorRequests, SelectorsAndIndicesOutOfRangeAreInvalid) {
  const auto t = temperature(5);
  EXPECT_EQ(t.status, -52005);
  EXPECT_EQ(t.value, 0u);
  EXPECT_EQ(t.scale, 0u);
  EXPECT_EQ(power(3).status, -52005);
  EXPECT_EQ(sensor(12).status, -52005);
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
