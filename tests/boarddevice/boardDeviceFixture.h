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
#include "host/userMemory.h"
#include "objects/codegen/vq_zorvik_kbd/requestTable.h"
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
  // A request by its ABI records; the out-record.
  template <class In, class Out>
  Out run(void* file, uint32_t code, const In& in) {
    return outOf<Out>(call<In, Out>(file, code, in));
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

  // A request whose in-record is the channel (and status) only; its status.
  int32_t onChannel(void* file, uint32_t code, uint32_t channel) {
    const uint32_t in[2] = {channel, 0};
    std::vector<uint8_t> bytes(sizeof in);
    std::memcpy(bytes.data(), in, sizeof in);
    const vqzorvikkbd::tRequestEntry* entry = vqzorvikkbd::findRequest(code);
    EXPECT_NE(entry, nullptr);
    if (entry == nullptr) return 0;
    const IoctlResult r = request(file, code, bytes, entry->outSize);
    EXPECT_EQ(r.result, 0);
    return statusAt(r.out, entry->outStatusOffset);
  }
  // reserveFpgaDownload / reserveWgenWrite: (granted, status).
  std::pair<uint8_t, int32_t> grant(void* file, uint32_t code) {
    const vqy13k_reserveFpgaDownload_in in{};
    const auto o = outOf<vqy13k_reserveFpgaDownload_out>(
        call<vqy13k_reserveFpgaDownload_in, vqy13k_reserveFpgaDownload_out>(file, code, in));
    return {o.granted, o.status};
  }
  // A request with the header as given: the call's result, the header's
  // bytes-returned field and the out-record (prefilled with 0xA5 when the
  // out address is a real one).
  struct RawResult {
    int32_t result;
    uint32_t bytesReturned;
    std::vector<uint8_t> out;
  };
  static constexpr uint64_t kBadAddress = 0xDEAD0000000ull;
  RawResult raw(void* file, uint32_t code, const std::vector<uint8_t>& in, uint32_t inSize,
                uint32_t outSize, bool badIn = false, bool badOut = false) {
    const uint64_t inAddress = badIn ? kBadAddress : host::userAlloc(in.size() + 1);
    if (!badIn && !in.empty()) host::userWrite(inAddress, in.data(), in.size());
    const uint64_t outAddress = badOut ? kBadAddress : host::userAlloc(outSize + 1);
    const std::vector<uint8_t> pattern(outSize + 1, 0xA5);
    if (!badOut) host::userWrite(outAddress, pattern.data(), pattern.size());
    struct {
      uint64_t inAddress, outAddress;
      uint32_t inSize, outSize, bytesReturned, reserved;
    } header = {inAddress, outAddress, inSize, outSize, 0, 0};
    const uint64_t headerAddress = host::userAlloc(sizeof header);
    host::userWrite(headerAddress, &header, sizeof header);
    RawResult r;
    r.result = ioControl(file, code, headerAddress);
    r.bytesReturned = host::userReadAs<uint32_t>(headerAddress + 24);
    if (!badOut) r.out = host::userRead(outAddress, outSize + 1);
    host::userFree(headerAddress);
    if (!badOut) host::userFree(outAddress);
    if (!badIn) host::userFree(inAddress);
    return r;
  }
  static int32_t statusAt(const std::vector<uint8_t>& out, uint32_t offset) {
    int32_t v;
    std::memcpy(&v, out.data() + offset, 4);
    return v;
  }
  // The session object behind a file.
  static vqzorvikkbd::ZorvikSession* sessionOf(void* file) {
    return static_cast<vqzorvikkbd::ZorvikSession*>(
        static_cast<vqzorvikkbd::nVQKORA000::tSession*>(file));
  }

  std::vector<std::unique_ptr<host::SimulatedBoard>> boards_;
};

// A board of the first model bound and started before each test.
class BoundBoardTest : public BoardDeviceTest {
 protected:
  void SetUp() override {
    BoardDeviceTest::SetUp();
    ASSERT_EQ(bind(), 0);
  }
};

// One request of the ABI: name, code, gate, record sizes and status offsets.
struct AbiRequest {
  const char* name;
  uint32_t code;
  int gate;
  uint32_t inSize, outSize, inStatus, outStatus;
};
inline const std::vector<AbiRequest>& abiRequests() {
  static const std::vector<AbiRequest> all = {
#define VQ_ABI(name, code, gate)                                                           \
  {#name, code, gate, sizeof(vqy13k_##name##_in), sizeof(vqy13k_##name##_out),            \
   offsetof(vqy13k_##name##_in, status), offsetof(vqy13k_##name##_out, status)},
      VQY13K_REQUESTS(VQ_ABI)
#undef VQ_ABI
  };
  return all;
}

}  // namespace vqtest
