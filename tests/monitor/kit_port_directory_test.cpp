// The monitor kit's port and record directory on the simulated monitor.
#include <gtest/gtest.h>

#include "host/faults.h"
#include "monitorBench.h"
#include "tamselddk/TamselIsoPort.h"
#include "tamselddk/directory.h"

using nVQKORAS100::tStatus;
using vqtest::MonitorAccess;

namespace {

// Byte offset of the monitor window inside the bench's mapping. A port built with it must report
// bench.window() as its base, so the two have to agree.
constexpr uint32_t kWindowOffset = 0x40000;

// The trace starts before the port is built and is compared as a whole, so one extra read or a
// single write by the constructor fails the test. The expected entry is a read (false) at window
// offset 0 that returns 0x7E5A1500.
TEST(MonitorPort, OpensOnTheMagicWordAndTouchesNothingElse) {
  vqtest::MonitorBench bench;
  bench.startTrace();
  tStatus status;
  tamselddk::TamselIsoPort port(bench.mapping(), kWindowOffset, status);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(bench.accesses(), (std::vector<MonitorAccess>{{false, 0x0, 0x7E5A1500u}}));
  EXPECT_EQ(port.getBarMapping(), bench.mapping());
  EXPECT_EQ(port.getWindowOffset(), kWindowOffset);
  EXPECT_EQ(port.getWindowBase(), bench.window());
}

// The word differs from the accepted 0x7E5A1500 in its lowest bit alone, so the comparison has to
// cover the low bits too.
TEST(MonitorPort, AnotherMagicWordFails) {
  vqtest::MonitorBench bench;
  bench.model.setMagic(0x7E5A1501u);
  tStatus status;
  tamselddk::TamselIsoPort port(bench.mapping(), kWindowOffset, status);
  EXPECT_EQ(status.code, -700001);
}

TEST(MonitorPort, AnEarlierErrorSetsTheFieldsButReadsNothingAndMakesNoMutex) {
  vqtest::MonitorBench bench;
  host::armFault(host::fault::kMutex, 0, UINT64_MAX);
  bench.startTrace();
  tStatus status;
  status.code = -52005;
  {
    // The port lives in an inner block so that its destructor has also run before the status, the
    // trace and the mutex count are checked.
    tamselddk::TamselIsoPort port(bench.mapping(), kWindowOffset, status);
    EXPECT_EQ(port.getBarMapping(), bench.mapping());
    EXPECT_EQ(port.getWindowBase(), bench.window());
  }
  EXPECT_EQ(status.code, -52005);
  EXPECT_TRUE(bench.accesses().empty());
  EXPECT_EQ(host::faultPointCalls(host::fault::kMutex), 0u);
}

// Fixes the order inside the constructor: the mutex is made first, and when that fails the window
// is left untouched.
TEST(MonitorPort, AFailedMutexIsReportedAndTheMagicWordIsNotRead) {
  vqtest::MonitorBench bench;
  host::FaultScope noMutex(host::fault::kMutex);
  bench.startTrace();
  tStatus status;
  tamselddk::TamselIsoPort port(bench.mapping(), kWindowOffset, status);
  EXPECT_EQ(status.code, -52000);
  EXPECT_TRUE(bench.accesses().empty());
}

TEST(MonitorDirectory, SignatureWait) {
  struct Case {
    const char* name;
    uint32_t signature;
    // Number of reads that return 0 before the signature appears. Zero means "not ready yet" and
    // is retried after a 100 ms sleep, whereas another wrong value ends the wait at once.
    uint64_t zeroReads;
    bool found;
    // One more than the number of sleeps: 5 zero reads give 6 reads and 500 ms. The wait gives up
    // after 20 sleeps, hence 21 reads and 2000 ms.
    uint64_t reads;
    uint64_t elapsedMs;
  } cases[] = {
      {"first valid value", 0x52B7E5A1u, 0, true, 1, 0},
      {"second valid value", 0xC7B7E5A1u, 0, true, 1, 0},
      {"another value fails at once", 0x52B7E5A2u, 0, false, 1, 0},
      {"valid after the fifth sleep", 0x52B7E5A1u, 5, true, 6, 500},
      {"valid after the twentieth sleep", 0xC7B7E5A1u, 20, true, 21, 2000},
      {"zero for ever", 0, 0, false, 21, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vqtest::MonitorBench bench;
    bench.model.setSignature(c.signature, c.zeroReads);
    const uint64_t start = host::nowNs();
    int32_t code = 0;
    uint8_t* head = tamselddk::locateDirectory(bench.window(), code);
    // For locateDirectory a missing signature is no error: it returns nullptr and leaves the code
    // at 0. findRecord reports the same state as -700090.
    EXPECT_EQ(code, 0);
    EXPECT_EQ(vqtest::msSince(start), c.elapsedMs);
    EXPECT_EQ(bench.model.signatureReads(), c.reads);
    EXPECT_EQ(head, c.found ? bench.window() + 0xC000 : nullptr);
    code = 0;
    // The first lookup used up the zero reads, so they are set again to make findRecord go through
    // the same wait.
    bench.model.setSignature(c.signature, c.zeroReads);
    uint8_t* body = tamselddk::findRecord(bench.window(), 1, code);
    EXPECT_EQ(code, c.found ? 0 : -700090);
    EXPECT_EQ(body, c.found ? bench.window() + 0xC004 : nullptr);
  }
}

TEST(MonitorDirectory, NullWindowAndEarlierErrors) {
  int32_t code = 0;
  EXPECT_EQ(tamselddk::locateDirectory(nullptr, code), nullptr);
  EXPECT_EQ(code, -700903);
  code = 0;
  EXPECT_EQ(tamselddk::findRecord(nullptr, 1, code), nullptr);
  EXPECT_EQ(code, -700903);
  vqtest::MonitorBench bench;
  bench.startTrace();
  // With an error already in the code, both lookups must return nullptr, keep that code and leave
  // the window unread, even though the window is valid.
  code = -700098;
  EXPECT_EQ(tamselddk::findRecord(bench.window(), 1, code), nullptr);
  EXPECT_EQ(tamselddk::locateDirectory(bench.window(), code), nullptr);
  EXPECT_EQ(code, -700098);
  EXPECT_TRUE(bench.accesses().empty());
}

// One record header to place in the window: its own offset, its type, and the window offset of the
// next header, where 0 ends the chain.
struct Placed {
  uint32_t offset;
  uint16_t type;
  uint16_t next;
};

// Chains written header by header; the lookup is for type 3 (a mailbox,
// eight body words) unless said otherwise.
TEST(MonitorDirectory, RecordChains) {
  // The trailer starts at 0xFFF0 and a record may end exactly there. A mailbox takes 4 + 32 = 0x24
  // bytes, so 0xFFCC fits (0xFFCC + 0x24 = 0xFFF0) and 0xFFD0 does not. An identity record takes
  // 0x14 bytes, so 0xFFDC fits and 0xFFE0 does not. The head may lie below 0xC000, but a link may
  // not.
  struct Case {
    const char* name;
    uint32_t head;
    std::vector<Placed> records;
    uint32_t type;
    int32_t code;
    uint32_t body;   // window offset of the body found
  } cases[] = {
      {"head of the type below the record area", 0x0100, {{0x0100, 3, 0}}, 3, 0, 0x0104},
      {"second record", 0xC000, {{0xC000, 1, 0xC100}, {0xC100, 3, 0}}, 3, 0, 0xC104},
      {"link of 0xC000 is followed", 0x0200, {{0x0200, 1, 0xC000}, {0xC000, 3, 0}}, 3, 0,
       0xC004},
      {"link of 0xBFFF", 0xC000, {{0xC000, 1, 0xBFFF}}, 3, -700092, 0},
      {"chain ends without the type", 0xC000, {{0xC000, 1, 0xC100}, {0xC100, 2, 0}}, 3,
       -700091, 0},
      {"identity found first", 0xC000, {{0xC000, 1, 0xC100}, {0xC100, 3, 0}}, 1, 0, 0xC004},
      {"mailbox ending at the trailer", 0xC000, {{0xC000, 1, 0xFFCC}, {0xFFCC, 3, 0}}, 3, 0,
       0xFFD0},
      {"mailbox reaching the trailer", 0xC000, {{0xC000, 1, 0xFFD0}, {0xFFD0, 3, 0}}, 3, -700092,
       0},
      {"identity reaching the trailer", 0xFFE0, {{0xFFE0, 1, 0}}, 1, -700092, 0},
      {"identity ending at the trailer", 0xFFDC, {{0xFFDC, 1, 0}}, 1, 0, 0xFFE0},
      {"head in the trailer", 0xFFF4, {}, 3, -700092, 0},
      {"link into the trailer", 0xC000, {{0xC000, 1, 0xFFF0}}, 3, -700092, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vqtest::MonitorBench bench;
    // Removes the bench's default records, so that the case's own chain is all the lookup can
    // find.
    bench.model.clearDirectory();
    for (const Placed& p : c.records) bench.model.placeRecord(p.offset, p.type, p.next);
    bench.model.setHead(0xABCD0000u | c.head);   // the upper half is not read
    bench.startTrace();
    int32_t code = 0;
    uint8_t* body = tamselddk::findRecord(bench.window(), c.type, code);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(body, c.code == 0 ? bench.window() + c.body : nullptr);
    for (const MonitorAccess& a : bench.accesses()) {
      EXPECT_FALSE(a.write) << a;
      // Within the trailer the lookup may read just the words at 0xFFF4 and 0xFFFC. This holds for
      // the failing cases too, so a bad head or link must be refused before a header is read
      // there.
      EXPECT_TRUE(a.offset < 0xFFF0 || a.offset == 0xFFF4 || a.offset == 0xFFFC) << a;
    }
  }
}

// The bound is one head, which may lie outside the record area, plus one header for each of the
// 0x4000 byte offsets from 0xC000 to 0xFFFF. A longer walk must have visited some header twice.
// The loop then ends with -700091, the code for a type that is not in the chain.
TEST(MonitorDirectory, ALoopEndsAfterTheHeadersAnAcyclicChainCanVisit) {
  struct Case {
    const char* name;
    std::vector<Placed> records;
  } cases[] = {
      {"record linking to itself", {{0xC000, 1, 0xC000}}},
      {"two records", {{0xC000, 1, 0xC100}, {0xC100, 2, 0xC000}}},
      {"head outside the loop", {{0x0400, 1, 0xC010}, {0xC010, 2, 0xC020}, {0xC020, 2, 0xC010}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vqtest::MonitorBench bench;
    bench.model.clearDirectory();
    for (const Placed& p : c.records) bench.model.placeRecord(p.offset, p.type, p.next);
    bench.model.setHead(c.records.front().offset);
    bench.startTrace();
    int32_t code = 0;
    EXPECT_EQ(tamselddk::findRecord(bench.window(), 3, code), nullptr);
    EXPECT_EQ(code, -700091);
    size_t headers = 0;
    // Type 3 is absent, so the accesses below the trailer are header reads, and repeated visits to
    // one header count again.
    for (const MonitorAccess& a : bench.accesses()) headers += a.offset < 0xFFF0 ? 1 : 0;
    EXPECT_EQ(headers, 1u + 0x4000u);
  }
}

TEST(MonitorDirectory, TheLongestAcyclicChainIsStillWalked) {
  vqtest::MonitorBench bench;
  bench.model.clearDirectory();
  // Headers every four bytes from 0xC000; the last one is the mailbox.
  const uint32_t last = 0xFFCC;
  // The headers overlay one another's bodies, which is harmless because the walk reads just the
  // header of a record it skips. The chain has (0xFFCC - 0xC000) / 4 + 1 = 4084 headers, well
  // under the loop bound of 0x4001.
  for (uint32_t o = 0xC000; o < last; o += 4) bench.model.placeRecord(o, 2, o + 4);
  bench.model.placeRecord(last, 3, 0);
  bench.model.setHead(0xC000);
  int32_t code = 0;
  EXPECT_EQ(tamselddk::findRecord(bench.window(), 3, code), bench.window() + last + 4);
  EXPECT_EQ(code, 0);
}

}  // namespace
