// What the monitor model reports when a driver misuses the window or the
// mailbox, and how its switches shape the answers.
#include <gtest/gtest.h>

#include <functional>

#include "kernel_thread.h"
#include "monitorBench.h"
#include "vqkora/kix/nVQKIX_iomem.h"
#include "vqkora/kix/nVQKIX_time.h"

namespace {

// Drives the mailbox registers directly and checks nothing itself, so that a test can break the
// protocol on purpose. Words are 32 bits wide: word 4 lies 16 bytes into the mailbox.
class RawMailbox {
 public:
  explicit RawMailbox(vqtest::MonitorBench& bench)
      : window_(bench.window()), mb_(bench.mailbox()) {}
  void write(uint32_t word, uint32_t value) {
    nVQKIX100_memoryWrite32(window_ + mb_ + 4 * word, value);
  }
  uint32_t read(uint32_t word) { return nVQKIX100_memoryRead32(window_ + mb_ + 4 * word); }
  // A well-formed request: clear, words 1-3, command word.
  void send(uint32_t command, uint16_t sequence, uint32_t w1, uint32_t w2 = 0, uint32_t w3 = 0) {
    write(0, 0);
    write(1, w1);
    write(2, w2);
    write(3, w3);
    // The command goes in the upper half and the sequence in the lower: 523 with 0x11 gives
    // 0x020B0011. It is written last because it hands over the request, and words 1-3 must be in
    // place by then.
    write(0, command << 16 | sequence);
  }
  // Waits for the answer and reads it in order.
  std::array<uint32_t, 3> answer(uint32_t commandWord) {
    // The polling is bounded, so a request that gets no answer ends in wrong response words
    // instead of a hang.
    for (int i = 0; i < 5000 && read(4) != commandWord; ++i) nVQKIX250_sleepTimeout(1000);
    // A braced initialiser list is evaluated from left to right, so words 5, 6 and 7 are read in
    // that order.
    std::array<uint32_t, 3> r{read(5), read(6), read(7)};
    read(4);
    return r;
  }
  uint8_t* window_;
  uint32_t mb_;
};

// Word 1 carries the sensor in its low byte and the item in the next, so 0x0302 is item 3 of
// sensor 2. Command 523 changes the value but leaves it uncommitted until 525 names the same item.
// The sequence continues from the 0x10 in the command word.
TEST(MonitorModel, AWellFormedTransactionIsAnsweredAndLoggedWithoutReports) {
  vqtest::MonitorBench bench;
  bench.model.setCommandWord(0x00000010u);
  bench.model.setLatencyMs(5);
  RawMailbox mailbox(bench);
  mailbox.send(523, 0x11, 0x0302, 0x00000777);
  const uint64_t start = host::nowNs();
  EXPECT_EQ(mailbox.answer(523u << 16 | 0x11), (std::array<uint32_t, 3>{0, 0, 0}));
  EXPECT_EQ(vqtest::msSince(start), 5u);
  EXPECT_EQ(bench.model.item(2, 3), 0x777u);
  EXPECT_FALSE(bench.model.committed(2, 3));
  mailbox.send(525, 0x12, 0x0302);
  mailbox.answer(525u << 16 | 0x12);
  EXPECT_TRUE(bench.model.committed(2, 3));
  const auto log = bench.model.log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].command, 523u);
  EXPECT_EQ(log[0].sequence, 0x11u);
  EXPECT_EQ(log[0].sensor, 2u);
  EXPECT_EQ(log[0].item, 3u);
  EXPECT_EQ(log[0].value, 0x777u);
  EXPECT_EQ(log[0].status, 0);
  EXPECT_EQ(log[0].answeredNs - log[0].timeNs, 5000000u);
  EXPECT_TRUE(host::takeViolations().empty());
}

// Here the latency counts polls instead of time: with 3, two reads of word 4 still miss and the
// third one matches. Command 524 returns the item's value in word 6.
TEST(MonitorModel, LatencyInReadsOfWord4) {
  vqtest::MonitorBench bench;
  bench.model.setLatencyReads(3);
  RawMailbox mailbox(bench);
  mailbox.send(524, 1, 0x0000);
  EXPECT_NE(mailbox.read(4), 524u << 16 | 1);
  EXPECT_NE(mailbox.read(4), 524u << 16 | 1);
  EXPECT_EQ(mailbox.read(4), 524u << 16 | 1);
  EXPECT_EQ(mailbox.read(6), bench.model.item(0, 0));
}

// Request bytes are numbered from word 1 upwards, lowest byte first. So 0x00010000 in word 1 sets
// byte 2, 0x01000000 sets byte 3, and 0x100 in word 3 sets byte 9.
TEST(MonitorModel, ReportsMisuse) {
  struct Case {
    const char* name;
    std::function<void(vqtest::MonitorBench&, RawMailbox&)> act;
    // Text expected within the model's report. Every case gets a fresh bench, whose first due
    // sequence is 1.
    const char* report;
  } cases[] = {
      {"word 0 not cleared",
       [](vqtest::MonitorBench&, RawMailbox& m) {
         m.write(1, 0);
         m.write(2, 0);
         m.write(3, 0);
         m.write(0, 527u << 16 | 1);
       },
       "without clearing word 0"},
      {"words out of order",
       [](vqtest::MonitorBench&, RawMailbox& m) {
         m.write(0, 0);
         m.write(2, 0);
         m.write(1, 0);
         m.write(3, 0);
         m.write(0, 527u << 16 | 1);
       },
       "out of order"},
      {"a request word left out",
       [](vqtest::MonitorBench&, RawMailbox& m) {
         m.write(0, 0);
         m.write(1, 0);
         m.write(2, 0);
         m.write(0, 527u << 16 | 1);
       },
       "before request words 1-3"},
      {"byte past a 2-byte request",
       [](vqtest::MonitorBench&, RawMailbox& m) { m.send(527, 1, 0x00010000); },
       "request byte 2 of command 527"},
      {"523 padding",
       [](vqtest::MonitorBench&, RawMailbox& m) { m.send(523, 1, 0x01000000, 5); },
       "request byte 3 of command 523"},
      {"byte past the 523 request",
       [](vqtest::MonitorBench&, RawMailbox& m) { m.send(523, 1, 0, 5, 0x100); },
       "request byte 9 of command 523"},
      {"sequence skipped",
       [](vqtest::MonitorBench&, RawMailbox& m) { m.send(527, 2, 0); },
       "sequence 0x2 where 0x1 was due"},
      {"response before the completion",
       [](vqtest::MonitorBench&, RawMailbox& m) {
         // Reading word 5 straight after the request is the misuse: the driver must first have
         // seen the command word come back in word 4.
         m.send(527, 1, 0);
         m.read(5);
       },
       "response word 5 read before word 4 matched"},
      {"write to word 4",
       [](vqtest::MonitorBench&, RawMailbox& m) { m.write(4, 1); },
       "outside mailbox words 0-3"},
      {"write to the trailer",
       [](vqtest::MonitorBench& b, RawMailbox&) {
         nVQKIX100_memoryWrite32(b.window() + 0xFFF4, 0xC000);
       },
       "outside mailbox words 0-3"},
      {"16-bit read",
       [](vqtest::MonitorBench& b, RawMailbox&) { nVQKIX100_memoryRead16(b.window() + 0xFFFC); },
       "16-bit read"},
      {"8-bit write",
       [](vqtest::MonitorBench& b, RawMailbox& m) {
         nVQKIX100_memoryWrite8(b.window() + m.mb_ + 4, 1);
       },
       "8-bit write"},
      {"command 526", [](vqtest::MonitorBench&, RawMailbox& m) { m.send(526, 1, 0); },
       "command 526"},
      {"threshold write to a suspended item",
       [](vqtest::MonitorBench& b, RawMailbox& m) {
         // sleep() suspends the items, so the write that follows hits item 2 of sensor 1 while it
         // is suspended.
         b.model.sleep();
         m.send(523, 1, 0x0201, 9);
       },
       "suspended item 2 of sensor 1"},
      {"two threads",
       [](vqtest::MonitorBench&, RawMailbox& m) {
         // Clearing word 0 opens the transaction on this thread, and the write from the other
         // thread then falls inside it.
         m.write(0, 0);
         vqtest::KernelThread other([&] { m.write(1, 0); });
       },
       "two threads in one transaction"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vqtest::MonitorBench bench;
    RawMailbox mailbox(bench);
    c.act(bench, mailbox);
    EXPECT_TRUE(vqtest::sawViolation(c.report));
  }
}

// The item is first given a value unlike the monitor's own, so reading 0x4242 afterwards shows
// that sleep() replaced it. The loops cover 12 sensors with 6 items each.
TEST(MonitorModel, SleepRestoresTheMonitorsOwnValuesSuspended) {
  vqtest::MonitorBench bench;
  bench.model.setItem(4, 2, 1);
  bench.model.setOwnItem(4, 2, 0x4242);
  bench.model.sleep();
  EXPECT_EQ(bench.model.item(4, 2), 0x4242u);
  EXPECT_EQ(bench.model.item(0, 0), bench.model.ownItem(0, 0));
  for (uint8_t s = 0; s < 12; ++s) {
    for (uint8_t i = 0; i < 6; ++i) EXPECT_TRUE(bench.model.suspended(s, i));
  }
}

// A rule for one transaction beats one for an item, which beats one for a sensor, which beats one
// for a command. The third and fourth steps send the same request: the third gets the item's -34,
// the fourth gets -4 because it is transaction number 4. The fifth falls back to the command's
// -1000.
TEST(MonitorModel, StatusRulesFromTheMostSpecific) {
  vqtest::MonitorBench bench;
  bench.model.setCommandStatus(527, -1000);
  bench.model.setSensorStatus(3, -300);
  bench.model.setItemStatus(527, 3, 4, -34);
  bench.model.setTransactionStatus(4, -4);
  RawMailbox mailbox(bench);
  struct Step {
    uint32_t request;
    int32_t status;
  } steps[] = {{0x0000, -1000}, {0x0003, -300}, {0x0403, -34}, {0x0403, -4}, {0x0000, -1000}};
  uint16_t sequence = 0;
  for (const Step& s : steps) {
    ++sequence;
    mailbox.send(527, sequence, s.request);
    EXPECT_EQ(static_cast<int32_t>(mailbox.answer(527u << 16 | sequence)[0]), s.status);
  }
  // A refused resume leaves the item as it was.
  EXPECT_FALSE(bench.model.suspended(3, 4));
  bench.model.sleep();
  // The item was not suspended before sleep(), so the earlier check could not tell a refused
  // resume from a granted one. This request is refused by the item rule, and the item has to stay
  // suspended.
  mailbox.send(527, ++sequence, 0x0403);
  mailbox.answer(527u << 16 | sequence);
  EXPECT_TRUE(bench.model.suspended(3, 4));
}

}  // namespace
