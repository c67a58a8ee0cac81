// A calibration store on the simulated flash, built and initialised as the
// board primitives do at bring-up, with the layouts the tests lay into the
// array in their own way.
#pragma once
#include <memory>

#include "flashFixture.h"
#include "source/nonvolatileMemory/ZorvikNonvolatileMemory.h"

namespace vqtest {

constexpr int64_t kBlankDirectory = -52018;
constexpr int64_t kNoSection = -52003;
constexpr int64_t kRegionAbsent = static_cast<int32_t>(0xbffa902du);
constexpr int64_t kExternalCorrupt = static_cast<int32_t>(0xbffa9095u);
constexpr int64_t kSelfCorrupt = static_cast<int32_t>(0xbffa9063u);
constexpr int64_t kRecordRange = static_cast<int32_t>(0xbffa9178u);
constexpr int64_t kCorruptRecord = -52024;

// The default layout as the directory's words give it.
constexpr uint32_t kUserData = 0x200000;
constexpr uint32_t kExternal = 0x400000;
constexpr uint32_t kSelfCal = 0x600000;
constexpr uint32_t kSecondCopy = kSelfCal + 0xF0000;
constexpr uint32_t kSelector = kSelfCal + 0x1E0000;
constexpr uint32_t kRegionSize = 0x200000;

inline Bytes directoryData(uint32_t userAddress, uint32_t userSize, uint32_t selfAddress,
                           uint32_t selfSize, uint32_t extAddress, uint32_t extSize) {
  Bytes d;
  putLe32(d, 0x01000000);
  putLe32(d, 0x01000000);
  for (uint32_t w : {userAddress, userSize, selfAddress, selfSize, extAddress, extSize}) {
    putLe32(d, w);
  }
  return d;
}
inline Bytes defaultDirectoryData() {
  return directoryData(kUserData, kRegionSize, kSelfCal, kRegionSize, kExternal, kRegionSize);
}
inline Bytes selfCalCopy(uint64_t time, uint32_t value, const Bytes& data) {
  Bytes d;
  putLe64(d, time);
  putLe32(d, value);
  d.insert(d.end(), data.begin(), data.end());
  return makeRecord(0x4444, d);
}
inline Bytes externalRecord(uint32_t hash, uint64_t due, uint64_t verified, const Bytes& data) {
  Bytes d;
  putLe32(d, hash);
  putLe64(d, due);
  putLe64(d, verified);
  d.insert(d.end(), data.begin(), data.end());
  return makeRecord(0x3333, d);
}
inline Bytes selectorRecord(uint8_t value) { return makeRecord(0x4444, {value}); }

struct StoreTest : testing::Test {
  DriverRunTime runTime;
  host::SimulatedTime simulatedTime;
  NoLeaks noLeaks;
  FlashBoard board;
  std::unique_ptr<vqzorvikkbd::ZorvikNonvolatileMemory> store;

  void lay(uint32_t address, const Bytes& bytes) {
    board.flash.load(address, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  void layDefaultDirectory() { lay(0, makeRecord(0x1111, defaultDirectoryData())); }
  // Builds and initialises a store; the initialize status is returned.
  int64_t bringUp() {
    store.reset();
    tStatus s;
    store = std::make_unique<vqzorvikkbd::ZorvikNonvolatileMemory>(&board.registers, s);
    store->initialize(s);
    return s.getCode();
  }
  // Power back on after a loss (or a fresh FPGA load) and bring up again.
  int64_t rebootAndBringUp() {
    store.reset();
    board.reboot();
    return bringUp();
  }
  void TearDown() override { store.reset(); }
};

// What getSysCalData and getSelfCalData would give.
struct SelfCalView {
  int64_t code = 0;
  uint64_t time = 0;
  uint32_t value = 0;
  Bytes data;
  bool operator==(const SelfCalView&) const = default;
};
inline SelfCalView readSelfCal(vqzorvikkbd::NonvolatileMemory& store, size_t room = 64) {
  SelfCalView v;
  tStatus s;
  store.getSelfCalTime(v.time, s);
  store.getSelfCalValue(v.value, s);
  UserBytes user(room);
  auto buffer = user.buffer();
  const uint32_t n = store.readSelfCal(buffer, s);
  v.code = s.getCode();
  if (v.code == 0) {
    v.data = user.content();
    v.data.resize(n < room ? n : room);
  }
  return v;
}

}  // namespace vqtest
