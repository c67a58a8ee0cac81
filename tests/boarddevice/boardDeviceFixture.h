// The real driver bound to simulated boards: load through its entry point,
// offer a board's PCI function, wait for the start-up thread, open
// sessions and issue requests by their ABI records; the primitive-set
// double stands in for the board primitives unless a test removes it.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "deviceHarness.h"
#include "driverDoubles/primitiveSetDouble.h"
#include "host/board.h"
#include "source/ZorvikDevice.h"
#include "vqkora/kix/nVQKIX_time.h"
#include "vqkora/status/statusCodes.h"
#include "vqy13k/zorvikIoctl.h"

extern "C" int32_t nVQKORA200_driverEntry(nVQKIX200_tDriverRecord* record);

namespace vqtest {

class BoardDeviceTest : public DeviceHarness {
 protected:
  void SetUp() override {
    primitiveSetDoubleConfig() = PrimitiveSetDoubleConfig{};
    clearPrimitiveSetLog();
    installPrimitiveSetDouble();
    ASSERT_EQ(load(nVQKORA200_driverEntry), 0);
  }
  void TearDown() override {
    DeviceHarness::TearDown();
    boards_.clear();
    uninstallPrimitiveSetDouble();
    EXPECT_EQ(livePrimitiveSets(), 0);
  }

  host::SimulatedBoard& makeBoard(uint16_t subsystemId) {
    boards_.push_back(std::make_unique<host::SimulatedBoard>(subsystemId));
    return *boards_.back();
  }
  // Add device for a board of this model; waits for its start-up thread.
  int32_t bind(uint16_t subsystemId = 0x3A05) {
    host::SimulatedBoard& board = boards_.empty() ? makeBoard(subsystemId) : *boards_.back();
    const int32_t result = offer(board.function(), kContextWord, false);
    if (result == 0) waitForStartup();
    return result;
  }
  vqzorvikkbd::ZorvikDevice* board() {
    return static_cast<vqzorvikkbd::ZorvikDevice*>(
        static_cast<vqzorvikkbd::nVQKORA000::tDevice*>(device()));
  }
  void waitForStartup() {
    for (int i = 0; i < 100000 && board() != nullptr && !board()->isFpgaReady(); ++i) {
      nVQKIX250_sleepTimeout(1000);
    }
    ASSERT_TRUE(board() != nullptr && board()->isFpgaReady()) << "start-up thread never finished";
  }
  void* openSession() {
    void* file = nullptr;
    EXPECT_EQ(open(file), 0);
    return file;
  }

  // A request by its ABI records; the out-record and the call's result.
  template <class In, class Out>
  IoctlResult call(void* file, uint32_t code, const In& in) {
    std::vector<uint8_t> bytes(sizeof(In));
    std::memcpy(bytes.data(), &in, sizeof(In));
    return request(file, code, bytes, sizeof(Out));
  }
  template <class Out>
  static Out outOf(const IoctlResult& r) {
    Out out{};
    std::memcpy(&out, r.out.data(), std::min(sizeof(Out), r.out.size()));
    return out;
  }
  // The status of a request whose records both carry only a status.
  int32_t statusRequest(void* file, uint32_t code, int32_t seeded = 0) {
    const int32_t in[1] = {seeded};
    IoctlResult r = request(file, code, std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(in),
                                                             reinterpret_cast<const uint8_t*>(in) + 4),
                            4);
    EXPECT_EQ(r.result, 0);
    return outOf<int32_t>(r);
  }
  int32_t deployCommon(void* file, const uint8_t clocking[8], uint8_t auxIo, uint8_t pfi) {
    vqy13k_deployCommonSettings_in in{};
    std::memcpy(in.settings + 4, clocking, 8);
    in.settings[14] = auxIo;
    in.settings[15] = pfi;
    IoctlResult r = call<vqy13k_deployCommonSettings_in, vqy13k_deployCommonSettings_out>(
        file, VQY13K_IOCTL_deployCommonSettings, in);
    return outOf<vqy13k_deployCommonSettings_out>(r).status;
  }
  int32_t deployClocking(void* file, const uint8_t clocking[8]) {
    vqy13k_deployClockingSettings_in in{};
    std::memcpy(in.settings, clocking, 8);
    IoctlResult r = call<vqy13k_deployClockingSettings_in, vqy13k_deployClockingSettings_out>(
        file, VQY13K_IOCTL_deployClockingSettings, in);
    return outOf<vqy13k_deployClockingSettings_out>(r).status;
  }

  std::vector<std::unique_ptr<host::SimulatedBoard>> boards_;
};

}  // namespace vqtest
