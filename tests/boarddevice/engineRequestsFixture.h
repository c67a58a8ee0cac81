// The board device on the primitive-set double with a real engine host on
// the image's block models, two sessions open, and helpers for the engine
// requests' ABI records.
#pragma once
#include <memory>
#include <utility>

#include "boardDeviceFixture.h"
#include "engineRig.h"
#include "host/faults.h"

namespace vqtest {

constexpr int32_t kHeldByAnother = static_cast<int32_t>(0xbffa40b9u);
constexpr int32_t kNoSuchEngine = static_cast<int32_t>(0xbffa40bcu);
constexpr uint32_t kSettleMs = 30;

class EngineRequests : public BoardDeviceTest {
 protected:
  void SetUp() override {
    BoardDeviceTest::SetUp();
    primitiveSetDoubleConfig().resetSettleMs = kSettleMs;
    rig_ = std::make_unique<EngineRig>(host::EngineLayout::twoChannels());
    // Channel 0 reports a table of 4 words.
    rig_->fpga.channel(0).setRegister20(0x0000000300000007ull);
    ASSERT_EQ(rig_->bringUp(), 0);
    primitiveSetDoubleConfig().engineHost = rig_->engines.get();
    ASSERT_EQ(bind(), 0);
    a_ = openSession();
    b_ = openSession();
  }
  void TearDown() override {
    if (a_ != nullptr) close(a_);
    if (b_ != nullptr) close(b_);
    remove();
    release();
    primitiveSetDoubleConfig().engineHost = nullptr;
    rig_.reset();
    host::userFreeAll();
    BoardDeviceTest::TearDown();
  }

  // Arms the settling timer as a reset does; returns its deadline.
  uint64_t armSettlingTimer() {
    EXPECT_EQ(grant(a_, VQY13K_IOCTL_reserveFpgaDownload).first, 1);
    EXPECT_EQ(statusRequest(a_, VQY13K_IOCTL_reset), 0);
    // The reset invalidated B: B opens again.
    close(b_);
    b_ = openSession();
    return host::nowNs() + kSettleMs * host::kOneMsNs;
  }
  void closeSession(void*& file) {
    close(file);
    file = nullptr;
  }
  vqzorvikkbd::RunningEngineSlot running(uint32_t channel) {
    return rig_->engines->getRunningEngine(channel);
  }
  // What the blocks of channel 0 show of a generation type.
  bool generating(uint32_t type) {
    switch (type) {
      case 0: return rig_->fpga.channel(0).fixedDacDriving();
      case 1: return rig_->fpga.channel(0).ncoRunning();
      case 2: return rig_->fpga.frequencyList(0).running();
      default: return rig_->fpga.waveform(0).running();
    }
  }
  uint64_t keyOf(void* file) { return vqzorvikkbd::sessionKey(sessionOf(file)); }

  std::unique_ptr<EngineRig> rig_;
  void* a_ = nullptr;
  void* b_ = nullptr;
};

}  // namespace vqtest
