// The requests' work on the engine host: user copies and their bounds, the
// settle wait of the starts, aborts by type and session, results on failure.
#include <gtest/gtest.h>

#include <vector>

#include "engineRig.h"
#include "host/userMemory.h"
#include "source/utilities/engineRequests.h"

namespace {

using host::EngineLayout;
using nVQKORAS100::tStatus;
using vqtest::EngineRig;
using vqzorvikkbd::ZorvikHXFpga;

// Runs the request functions against a simulated two-channel board and checks their result codes,
// register accesses and kernel allocations. Tables and lists are placed in simulated user memory
// and passed by address and count. A request checks the count against a fixed bound, allocates and
// copies, then hands the data to the engine, and the number of allocations shows how far it got.
// The start and abort requests are checked through the access log and its times.
constexpr uint64_t A = 0x1000;
constexpr uint64_t B = 0x2000;

struct RequestsTest : vqtest::EngineTest {
  void TearDown() override {
    // Frees the buffers of all tests here in one place, before the base teardown runs.
    host::userFreeAll();
    vqtest::EngineTest::TearDown();
  }
};

struct Board {
  Board() : r(EngineLayout::twoChannels()) {
    // Channel 0 with a table of 4 words.
    r.fpga.channel(0).setRegister20(0x0000000300000007ull);
    // Register 20 has to be set before this call because bring-up reads the table length from it:
    // an upper half of 3 gives 3 + 1 = 4 words.
    EXPECT_EQ(r.bringUp(), 0);
  }
  ZorvikHXFpga& h() { return *r.engines; }
  EngineRig r;
};

// Runs a request and counts the kernel allocations it made.
template <class F>
uint64_t allocationsOf(F f) {
  // The armed count is far beyond what a request can reach, so allocations are counted while none
  // is made to fail.
  host::armFault(host::fault::kMalloc, UINT64_MAX / 2);
  f();
  const uint64_t n = host::faultPointCalls(host::fault::kMalloc);
  host::disarmFault(host::fault::kMalloc);
  return n;
}

TEST_F(RequestsTest, NcoTables) {
  Board b;
  const uint32_t words[4] = {5, 6, 7, 8};
  const uint64_t table = host::userAlloc(sizeof words);
  host::userWrite(table, words, sizeof words);
  struct Case {
    const char* what;
    // The count is 64 bits wide so that a row can hold 0x4000000000000001: times 4 bytes that
    // wraps to 4, a size that looks valid, yet the request must refuse it before allocating.
    uint64_t address, count;
    int64_t code;
    // 0 means the count was refused up front. 1 means it passed the fixed bound, so a failure came
    // later, from the user copy or from the comparison with the channel's own table length.
    uint64_t allocations;
  };
  const Case cases[] = {
      {"past the longest table", table, 16385, -52005, 0},
      {"all ones", table, 0xFFFFFFFFull, -52005, 0},
      {"64-bit wrap of count x 4", table, 0x4000000000000001ull, -52005, 0},
      {"bad buffer address", host::badUserAddress(), 4, -52008, 1},
      {"count not the table's length", table, 3, -52005, 1},
      {"the table", table, 4, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tStatus s;
    const uint64_t from = b.r.mark();
    EXPECT_EQ(allocationsOf([&] {
                vqzorvikkbd::deployNcoBufferRequest(nullptr, b.h(), 0, c.address, c.count, s);
              }),
              c.allocations);
    EXPECT_EQ(s.getCode(), c.code);
    tStatus commit;
    // Committing after a refused request as well shows that it left nothing staged. The accepted
    // table gives one write per word, 4 in all.
    b.h().commit(false, commit);
    // Only the accepted table reaches the hardware.
    EXPECT_EQ(b.r.writes(2201, 0, from).size(), c.code == 0 ? 4u : 0u);
  }
  EXPECT_EQ(b.r.fpga.channel(0).tableWord(3), 8u);
}

TEST_F(RequestsTest, FrequencyLists) {
  Board b;
  std::vector<vqzorvikkbdtypes::FrequencyListData> entries(1024);
  for (auto& e : entries) e.gain = 100;
  // 64 is the size of one entry in bytes and must match the struct, since userWrite below reads
  // this many bytes from the vector: 1024 * 64 = 65536.
  const uint64_t address = host::userAlloc(entries.size() * 64);
  host::userWrite(address, entries.data(), entries.size() * 64);
  struct Case {
    uint64_t address, count;
    int64_t code;
    uint64_t allocations;
  };
  const Case cases[] = {
      {address, 0, -52005, 0},
      {address, 1025, -52005, 0},
      {address, 0xFFFFFFFFull, -52005, 0},
      {host::badUserAddress(), 2, -52008, 1},
      {address, 1024, 0, 1},
  };
  for (const Case& c : cases) {
    tStatus s;
    EXPECT_EQ(allocationsOf([&] {
                vqzorvikkbd::deployFrequencyListDataRequest(nullptr, b.h(), 1, c.address, c.count, 3, s);
              }),
              c.allocations);
    EXPECT_EQ(s.getCode(), c.code) << c.count;
  }
  tStatus s;
  // The count comes from the last row, the only one accepted.
  EXPECT_EQ(b.h().getFrequencyListEngine(1, s)->entryCount(), 1024u);
  tStatus none;
  // The board has channels 0 and 1, so channel 2 has no list engine, even though address and count
  // are valid.
  vqzorvikkbd::deployFrequencyListDataRequest(nullptr, b.h(), 2, address, 1, 0, none);
  EXPECT_EQ(none.getCode(), static_cast<int32_t>(0xbffa40bcu));
}

TEST_F(RequestsTest, SoftwareTriggers) {
  Board b;
  tStatus s;
  // Trigger numbers end at 4: 5 is refused and 4, sent below, is counted by the channel.
  vqzorvikkbd::sendSoftwareTriggerRequest(b.h(), 0, 5, s);
  EXPECT_EQ(s.getCode(), -52005);
  tStatus t;
  vqzorvikkbd::sendSoftwareTriggerRequest(b.h(), 0, 4, t);
  EXPECT_EQ(t.getCode(), 0);
  EXPECT_EQ(b.r.fpga.channel(0).triggers(4), 1u);
}

TEST_F(RequestsTest, StartsActAtTheSettleDeadline) {
  for (uint32_t type : {0u, 1u, 2u, 3u}) {
    Board b;
    vqzorvikkbd::SettlingTimer timer;
    timer.addSettlingTime(30);
    // Taken right after the settling time is added, so 30 ms from here is the earliest moment at
    // which the start may touch the hardware.
    const uint64_t deadline = host::nowNs() + 30 * host::kOneMsNs;
    const uint64_t from = b.r.mark();
    tStatus s;
    vqzorvikkbd::initiateEngineRequest(timer, b.h(), type, A, 1, s);
    EXPECT_EQ(s.getCode(), 0);
    const auto times = b.r.rig.model.logTimesNs();
    // The start must have logged an access before times[from] can be read.
    ASSERT_GT(times.size(), from);
    EXPECT_GE(times[from], deadline) << type;
    // B's abort changes nothing; A's abort of another type neither.
    vqzorvikkbd::abortEngineRequest(b.h(), type, B, 1, s);
    // The modulo keeps the other type within 0 to 3: for type 3 it is 0.
    vqzorvikkbd::abortEngineRequest(b.h(), (type + 1) % 4, A, 1, s);
    // One access since the mark, the start itself, so neither abort reached the hardware.
    EXPECT_EQ(b.r.mark(), from + 1) << type;
    EXPECT_TRUE(b.h().isEngineRunning(type, A, 1, s));
    vqzorvikkbd::abortEngineRequest(b.h(), type, A, 1, s);
    EXPECT_FALSE(b.h().isEngineRunning(type, A, 1, s));
    EXPECT_EQ(s.getCode(), 0);
  }
}

TEST_F(RequestsTest, WaveformCommitThenCalculation) {
  Board b;
  tStatus s;
  vqzorvikkbd::wgenCommitRequest(b.h(), 1, false, s);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_EQ(b.r.fpga.channel(1).calculations(), 1u);
  // A failing commit runs no calculation: the batch's twelfth and last
  // instruction (the one acknowledged) fails.
  b.r.rig.model.failInstruction(b.r.mark() + 12, 0);
  tStatus f;
  // Forced, so that registers are written again although nothing changed since the commit above,
  // and there is a batch to fail.
  vqzorvikkbd::wgenCommitRequest(b.h(), 1, true, f);
  EXPECT_LT(f.getCode(), 0);
  EXPECT_EQ(b.r.fpga.channel(1).calculations(), 1u);
  tStatus recover;
  b.r.port->recover(recover);
}

TEST_F(RequestsTest, Synchronisation) {
  Board b;
  tStatus s;
  // The request takes the lower word first, whereas configureBrev takes the upper word first.
  // Swapping the two here would give 0x3333444411112222.
  vqzorvikkbd::configureBrevRequest(b.h(), 0, 0x33334444, 0x11112222, s);
  EXPECT_EQ(b.r.fpga.brev(0).configuration(), 0x1111222233334444ull);
  // The outputs start at 1, so the zero sum below shows that the request cleared them even though
  // synchroniser 1 does not exist.
  vqzorvikkbdtypes::tFixedPointValue x{1, {}}, y{1, {}};
  uint64_t z = 1;
  tStatus none;
  vqzorvikkbd::fetchSyncMeasurementRequest(b.h(), 1, 10, &x, &y, &z, none);
  EXPECT_EQ(none.getCode(), static_cast<int32_t>(0xbffa40bcu));
  EXPECT_EQ(x.raw + y.raw + z, 0u);
  // A negative time-out: -52005 without any read.
  const uint64_t from = b.r.mark();
  tStatus negative;
  vqzorvikkbd::fetchSyncMeasurementRequest(b.h(), 0, -1, &x, &y, &z, negative);
  EXPECT_EQ(negative.getCode(), -52005);
  EXPECT_EQ(b.r.mark(), from);
  EXPECT_EQ(s.getCode(), 0);
}

}  // namespace
