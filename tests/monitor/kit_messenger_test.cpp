// Mailbox transactions and the monitor commands of the kit, on the
// simulated monitor.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>

#include "host/faults.h"
#include "kernel_thread.h"
#include "monitorBench.h"
#include "tamselddk/Tamsel.h"
#include "tamselddk/TamselIsoPort.h"

using nVQKORAS100::tStatus;
using vqtest::MonitorAccess;

namespace {

class MonitorMessenger : public testing::Test {
 protected:
  // The port takes the bench's mapping and status_, so both must be declared before port_: members
  // are built in the order of their declaration.
  MonitorMessenger() : port_(bench_.mapping(), 0x40000, status_) {}

  tamselddk::SensorMessenger& messenger() { return port_.getMessenger(); }
  uint32_t mb() { return bench_.mailbox(); }

  vqtest::MonitorBench bench_;
  tStatus status_;
  tamselddk::TamselIsoPort port_;
};

TEST_F(MonitorMessenger, ATransactionWritesAndReadsTheMailboxInOrder) {
  // Only the low half of word 0 seeds the sequence: 0x0041 leads to 0x0042 for the first command,
  // and the 0x1234 above it is ignored.
  bench_.model.setCommandWord(0x12340041u);
  bench_.model.setSensorValue(7, 0x00ABCDEFu);
  bench_.model.setSensorFlags(7, 1, 2, 3);
  bench_.startTrace();
  const uint64_t start = host::nowNs();
  uint32_t value = 0;
  uint8_t f0 = 9, f1 = 9, f2 = 9;
  tamselddk::readSensor(messenger(), 7, 0, value, f0, f1, f2, status_);
  EXPECT_EQ(status_.code, 0);
  EXPECT_EQ(vqtest::msSince(start), 1u);   // matched at the first poll
  EXPECT_EQ(value, 0x00ABCDEFu);
  EXPECT_EQ(f0, 1);
  EXPECT_EQ(f1, 2);
  EXPECT_EQ(f2, 3);
  // The command number fills the upper 16 bits and the sequence the lower 16, here 0x02080042. The
  // monitor repeats this word as its completion.
  const uint32_t word = (520u << 16) | 0x42;
  auto seen = bench_.accesses();
  // Five reads locate the mailbox and ten accesses make up the transaction. The ASSERT also keeps
  // the indexing below inside the vector.
  ASSERT_GE(seen.size(), 15u);
  // Location: signature, head, identity header, mailbox header, word 0.
  EXPECT_EQ(seen[0], (MonitorAccess{false, 0xFFFC, 0x52B7E5A1u}));
  EXPECT_EQ(seen[1], (MonitorAccess{false, 0xFFF4, 0xC000}));
  // A record header holds the offset of the next record in its upper half and its type in the
  // lower: 0xC1000001 is type 1, followed by a record at 0xC100. A next of 0 ends the chain.
  EXPECT_EQ(seen[2], (MonitorAccess{false, 0xC000, 0xC1000001u}));
  EXPECT_EQ(seen[3], (MonitorAccess{false, 0xC100, 0x00000003u}));
  EXPECT_EQ(seen[4], (MonitorAccess{false, mb(), 0x12340041u}));
  // Word 0 is cleared first and receives the command last, once the three request words are in
  // place. The completion in word 4 is read both before and after the response, so a change in
  // between is noticed. In the request the low byte is the sensor, and the three flags come back
  // in the low bytes of the last response word.
  const std::vector<MonitorAccess> transaction = {
      {true, mb(), 0},           {true, mb() + 4, 0x0007},  {true, mb() + 8, 0},
      {true, mb() + 12, 0},      {true, mb(), word},        {false, mb() + 16, word},
      {false, mb() + 20, 0},     {false, mb() + 24, 0x00ABCDEFu},
      {false, mb() + 28, 0x030201}, {false, mb() + 16, word},
  };
  EXPECT_EQ(std::vector<MonitorAccess>(seen.begin() + 5, seen.end()), transaction);
}

TEST_F(MonitorMessenger, TheSequenceRisesByOneFromTheSeedAndWraps) {
  bench_.model.setCommandWord(0x0000FFFEu);
  // Covers the last value before the wrap, the wrap itself and the step after it. Only the first
  // command can take its sequence from the seed 0xFFFE; the later ones continue the count.
  for (uint16_t expected : {0xFFFFu, 0x0000u, 0x0001u}) {
    tamselddk::resumeItem(messenger(), 0, 0, status_);
    EXPECT_EQ(status_.code, 0);
    EXPECT_EQ(messenger().getSequence(), expected);
    ASSERT_FALSE(bench_.model.log().empty());
    EXPECT_EQ(bench_.model.log().back().sequence, expected);
  }
}

TEST_F(MonitorMessenger, ASeedOf0xFFFFGivesSequence0) {
  bench_.model.setCommandWord(0xFFFFu);
  tamselddk::suspendItem(messenger(), 2, 5, status_);
  // at() throws on an empty log, so the test fails cleanly if no command arrived.
  EXPECT_EQ(bench_.model.log().at(0).sequence, 0u);
}

TEST(MonitorMessengerAlone, ACompletionThatNeverMatchesTimesOutAfterMoreThanOneSecond) {
  struct Case {
    const char* name;
    void (*arrange)(host::MonitorModel&);
  } cases[] = {
      {"no answer", [](host::MonitorModel& m) { m.stopAnsweringFrom(2); }},
      {"wrong sequence",
       [](host::MonitorModel& m) {
         m.setCompletion(host::MonitorModel::Completion::kWrongSequence);
       }},
      {"wrong command",
       [](host::MonitorModel& m) {
         m.setCompletion(host::MonitorModel::Completion::kWrongCommand);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vqtest::MonitorBench bench;
    tStatus status;
    tamselddk::TamselIsoPort port(bench.mapping(), 0x40000, status);
    tamselddk::resumeItem(port.getMessenger(), 0, 0, status);   // the mailbox is found
    ASSERT_EQ(status.code, 0);
    // This word still matches the earlier command. It must not be taken for the new answer, which
    // differs in command and sequence.
    const uint32_t before = bench.model.peekWord(bench.mailbox() + 16);
    c.arrange(bench.model);
    const uint64_t start = host::nowNs();
    // The pattern makes a stray write to the response visible: a timed-out transaction has to
    // leave all eight bytes alone.
    uint8_t response[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    const uint8_t request[2] = {1, 2};
    port.getMessenger().transact(524, request, 2, response, 8, 1000, status);
    EXPECT_EQ(status.code, -700098);
    const uint64_t elapsed = vqtest::msSince(start);
    // The limit of 1000 ms has to be exceeded, not just reached, and with polls 1 ms apart the
    // wait ends shortly after.
    EXPECT_GT(elapsed, 1000u);
    EXPECT_LE(elapsed, 1002u);
    for (uint8_t b : response) EXPECT_EQ(b, 0xEE);
    if (std::string(c.name) == "no answer") {
      // The earlier completion stayed in word 4 and never completed this one.
      EXPECT_EQ(bench.model.peekWord(bench.mailbox() + 16), before);
    }
    // The messenger stays usable.
    bench.model.setCompletion(host::MonitorModel::Completion::kCorrect);
    bench.model.stopAnsweringFrom(0);
    // A fresh status is needed here, since the old one holds -700098 and a command given an error
    // on entry does nothing.
    tStatus next;
    tamselddk::resumeItem(port.getMessenger(), 0, 0, next);
    EXPECT_EQ(next.code, 0);
  }
}

TEST_F(MonitorMessenger, ATimedOutCommandsLateAnswerDoesNotCompleteTheNext) {
  tamselddk::resumeItem(messenger(), 0, 0, status_);
  // The answer comes 1500 ms after the command, but the caller gives up after about 1001 ms. It
  // therefore lands some 500 ms into the next transaction, within that one's own limit.
  bench_.model.setTransactionLatencyMs(2, 1500);
  tStatus first;
  EXPECT_EQ(tamselddk::getThresholdItem(messenger(), 3, 1, first), 0u);
  EXPECT_EQ(first.code, -700098);
  bench_.model.setItem(3, 2, 0x5555);
  tStatus second;
  // The late completion carries the previous sequence, so the poll passes over it and goes on
  // until its own answer appears.
  EXPECT_EQ(tamselddk::getThresholdItem(messenger(), 3, 2, second), 0x5555u);
  EXPECT_EQ(second.code, 0);
  const auto log = bench_.model.log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[2].sequence, static_cast<uint16_t>(log[1].sequence + 1));
  EXPECT_GE(log[2].answeredNs, log[1].answeredNs);
  EXPECT_GT(log[1].answeredNs, log[2].timeNs);   // answered late, during the second
}

TEST_F(MonitorMessenger, ACompletionChangingDuringTheResponseFailsWithTheResponseCopied) {
  bench_.model.setCompletionChangesAfterResponse(true);
  bench_.model.setItem(4, 4, 0x01020304u);
  uint8_t response[8] = {};
  const uint8_t request[2] = {4, 4};
  // The response is copied before the completion is checked again, so the caller's buffer is
  // filled although the call fails. Its first four bytes are the monitor's status, 0, and the next
  // four the item's value with the low byte first.
  messenger().transact(524, request, 2, response, 8, 1000, status_);
  EXPECT_EQ(status_.code, -700099);
  const uint8_t expected[8] = {0, 0, 0, 0, 4, 3, 2, 1};
  EXPECT_EQ(0, memcmp(response, expected, 8));
  // The command layer leaves its outputs untouched then.
  tStatus status;
  EXPECT_EQ(tamselddk::getThresholdItem(messenger(), 4, 4, status), 0u);
  EXPECT_EQ(status.code, -700099);
}

TEST(MonitorMessengerAlone, CommandsAndTheirRequests) {
  struct Case {
    const char* name;
    void (*send)(tamselddk::SensorMessenger&, tStatus&);
    uint32_t command;
    // Words 1 to 3 of the mailbox. The first packs the item above the sensor: item 5 of sensor 10
    // is 0x050A. Unused words are expected to be written as 0, not skipped.
    std::array<uint32_t, 3> requestWords;
  } cases[] = {
      {"520",
       [](tamselddk::SensorMessenger& m, tStatus& s) {
         uint32_t v = 0;
         uint8_t a, b, c;
         tamselddk::readSensor(m, 11, 0, v, a, b, c, s);
       },
       520, {0x000B, 0, 0}},
      {"523",
       [](tamselddk::SensorMessenger& m, tStatus& s) {
         tamselddk::setThresholdItem(m, 10, 5, 0xA1B2C3D4u, s);
       },
       523, {0x050A, 0xA1B2C3D4u, 0}},
      {"524", [](tamselddk::SensorMessenger& m,
                 tStatus& s) { tamselddk::getThresholdItem(m, 9, 4, s); },
       524, {0x0409, 0, 0}},
      {"525", [](tamselddk::SensorMessenger& m,
                 tStatus& s) { tamselddk::commitThresholdItem(m, 8, 3, s); },
       525, {0x0308, 0, 0}},
      {"527", [](tamselddk::SensorMessenger& m,
                 tStatus& s) { tamselddk::resumeItem(m, 6, 1, s); },
       527, {0x0106, 0, 0}},
      {"528", [](tamselddk::SensorMessenger& m,
                 tStatus& s) { tamselddk::suspendItem(m, 5, 0, s); },
       528, {0x0005, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vqtest::MonitorBench bench;
    tStatus status;
    tamselddk::TamselIsoPort port(bench.mapping(), 0x40000, status);
    bench.startTrace();
    c.send(port.getMessenger(), status);
    EXPECT_EQ(status.code, 0);
    std::vector<uint32_t> requestWords;
    for (const MonitorAccess& a : bench.accesses()) {
      const uint32_t mb = bench.mailbox();
      // The strict lower bound leaves out word 0, which is written twice per transaction, and the
      // upper bound stops before the completion word.
      if (a.write && a.offset > mb && a.offset < mb + 16) requestWords.push_back(a.value);
    }
    EXPECT_EQ(requestWords, (std::vector<uint32_t>(c.requestWords.begin(), c.requestWords.end())));
    ASSERT_EQ(bench.model.log().size(), 1u);
    EXPECT_EQ(bench.model.log()[0].command, c.command);
  }
}

TEST_F(MonitorMessenger, AMonitorStatusGoesIntoTheRecordAndValuesStillArrive) {
  // A status from the monitor is no transport failure: the transaction itself completes, so the
  // value that came with it is still delivered.
  bench_.model.setCommandStatus(520, -17);
  bench_.model.setItemStatus(524, 2, 3, 5);
  bench_.model.setSensorValue(1, 4321);
  bench_.model.setItem(2, 3, 77);
  uint32_t value = 0;
  uint8_t f0 = 0, f1 = 0, f2 = 0;
  tamselddk::readSensor(messenger(), 1, 0, value, f0, f1, f2, status_);
  EXPECT_EQ(status_.code, -17);
  EXPECT_EQ(value, 4321u);
  tStatus warning;
  EXPECT_EQ(tamselddk::getThresholdItem(messenger(), 2, 3, warning), 77u);
  EXPECT_EQ(warning.code, 5);   // the monitor's positive code, a warning
  // The first error stays.
  tStatus earlier;
  earlier.code = 3;
  // The commit succeeds, but its 0 doesn't overwrite the 3 that was already there.
  tamselddk::commitThresholdItem(messenger(), 0, 0, earlier);
  EXPECT_EQ(earlier.code, 3);
}

TEST_F(MonitorMessenger, AnErrorOnEntryDoesNothingAndLeavesTheOutputs) {
  bench_.startTrace();
  tStatus status;
  status.code = -52005;
  uint32_t value = 99;
  uint8_t f0 = 1, f1 = 2, f2 = 3;
  tamselddk::readSensor(messenger(), 0, 0, value, f0, f1, f2, status);
  // With an error on entry the function has no value to return and gives 0, while the output
  // parameters of the other calls keep their contents.
  EXPECT_EQ(tamselddk::getThresholdItem(messenger(), 0, 0, status), 0u);
  tamselddk::setThresholdItem(messenger(), 0, 0, 1, status);
  uint32_t w0 = 7, w1 = 7, w2 = 7, w3 = 7;
  port_.readIdentityRecord(w0, w1, w2, w3, status);
  EXPECT_EQ(status.code, -52005);
  EXPECT_EQ(value, 99u);
  EXPECT_EQ(f0 + f1 + f2, 6);
  EXPECT_EQ(w0 + w1 + w2 + w3, 28u);
  // The trace is empty, so not even the search for the mailbox was started.
  EXPECT_TRUE(bench_.accesses().empty());
}

TEST_F(MonitorMessenger, AMailboxNotFoundIsSearchedAgainByTheNextTransaction) {
  bench_.model.buildChain({{0xC000, 1}});
  tamselddk::resumeItem(messenger(), 0, 0, status_);
  EXPECT_EQ(status_.code, -700091);
  // A failed search leaves the pointer null, and this is what makes the next transaction search
  // again, without building a new messenger.
  EXPECT_EQ(messenger().getMailbox(), nullptr);
  bench_.model.buildChain({{0xC000, 1}, {0xC200, 3}});
  bench_.model.setCommandWord(0x10);
  tStatus again;
  tamselddk::resumeItem(messenger(), 0, 0, again);
  EXPECT_EQ(again.code, 0);
  // The mailbox starts behind its record's 4-byte header: record 0xC200, mailbox 0xC204.
  EXPECT_EQ(messenger().getMailbox(), bench_.window() + 0xC204);
  EXPECT_EQ(bench_.model.log().at(0).sequence, 0x11u);
}

TEST(MonitorMessengerAlone, AMessengerWithoutMutexReportsOutOfMemoryAndTouchesNothing) {
  vqtest::MonitorBench bench;
  tStatus status;
  // An optional lets the port be built while the mutex fault is active and still be used after the
  // fault has ended.
  std::optional<tamselddk::TamselIsoPort> port;
  {
    host::FaultScope noMutex(host::fault::kMutex);
    port.emplace(bench.mapping(), 0x40000, status);
  }
  EXPECT_EQ(status.code, -52000);
  bench.startTrace();
  // The new status carries no error, so the -52000 below must come from the messenger, which stays
  // unusable even though mutexes can be made again.
  tStatus fresh;
  tamselddk::suspendItem(port->getMessenger(), 0, 0, fresh);
  EXPECT_EQ(fresh.code, -52000);
  EXPECT_TRUE(bench.accesses().empty());
  EXPECT_TRUE(bench.model.log().empty());
}

TEST_F(MonitorMessenger, IdentityRecord) {
  bench_.model.setIdentity({1, 2, 3, 4});
  bench_.startTrace();
  uint32_t w[4] = {};
  port_.readIdentityRecord(w[0], w[1], w[2], w[3], status_);
  EXPECT_EQ(status_.code, 0);
  EXPECT_EQ(std::vector<uint32_t>(w, w + 4), (std::vector<uint32_t>{1, 2, 3, 4}));
  for (const MonitorAccess& a : bench_.accesses()) EXPECT_FALSE(a.write);
  // With only a mailbox record the lookup fails and the four outputs keep their 5s, which add up
  // to 20.
  bench_.model.buildChain({{0xC100, 3}});
  uint32_t u[4] = {5, 5, 5, 5};
  tStatus missing;
  port_.readIdentityRecord(u[0], u[1], u[2], u[3], missing);
  EXPECT_EQ(missing.code, -700091);
  EXPECT_EQ(u[0] + u[1] + u[2] + u[3], 20u);
}

TEST_F(MonitorMessenger, ControlFlagAndSendBuffer) {
  bench_.model.pokeWord(0x10, 0xF0F0F0FFu);
  port_.setControlFlag(0);
  // Only bit 2 changes, 0xFF to 0xFB in the low byte. The other 31 bits belong to other settings
  // of the word and have to keep their values.
  EXPECT_EQ(bench_.model.peekWord(0x10), 0xF0F0F0FBu);
  port_.setControlFlag(1);
  EXPECT_EQ(bench_.model.peekWord(0x10), 0xF0F0F0FFu);
  bench_.startTrace();
  uint8_t buffer[4] = {};
  port_.sendBuffer(buffer, sizeof buffer, status_);
  EXPECT_EQ(status_.code, -700000);
  EXPECT_TRUE(bench_.accesses().empty());
}

TEST(MonitorMessengerCopy, CopiesWholeWordsOnly) {
  const uint32_t source[3] = {1, 2, 3};
  uint32_t destination[3] = {9, 9, 9};
  // The size is in bytes and is rounded down to whole words: 3 bytes copy nothing, 11 bytes copy
  // two words and leave the third at 9.
  tamselddk::SensorMessenger::copyWords(destination, source, 3);
  EXPECT_EQ(destination[0], 9u);
  tamselddk::SensorMessenger::copyWords(destination, source, 11);
  EXPECT_EQ(std::vector<uint32_t>(destination, destination + 3),
            (std::vector<uint32_t>{1, 2, 9}));
}

}  // namespace

namespace {

// Gives the next offset explicitly, so a test can build a chain that points back to itself or to
// an unusual place.
struct Placed {
  uint32_t offset;
  uint16_t type;
  uint16_t next;
};

// A directory that loops or places the mailbox across the trailer fails the
// transaction, touches nothing outside the records, and releases the lock:
// another thread transacts next.
TEST(MonitorMessengerAlone, ABrokenDirectoryFailsTheTransactionAndReleasesTheLock) {
  struct Case {
    const char* name;
    std::vector<Placed> records;
    int64_t code;
  } cases[] = {
      {"loop", {{0xC000, 1, 0xC100}, {0xC100, 2, 0xC000}}, -700091},
      {"mailbox across the trailer", {{0xC000, 1, 0xFFE8}, {0xFFE8, 3, 0}}, -700092},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vqtest::MonitorBench bench;
    tStatus status;
    tamselddk::TamselIsoPort port(bench.mapping(), 0x40000, status);
    bench.model.clearDirectory();
    for (const Placed& p : c.records) bench.model.placeRecord(p.offset, p.type, p.next);
    bench.model.setHead(c.records.front().offset);
    bench.startTrace();
    tamselddk::resumeItem(port.getMessenger(), 0, 0, status);
    EXPECT_EQ(status.code, c.code);
    for (const MonitorAccess& a : bench.accesses()) {
      EXPECT_FALSE(a.write) << a;
      // Reads must stay below 0x10000 even when a record lies close to that end.
      EXPECT_LT(a.offset, 0x10000u) << a;
    }
    EXPECT_EQ(bench.model.commandsReceived(), 0u);
    // Repairs the directory so that the same port can be tried again; its earlier failure must not
    // have left the lock held.
    bench.model.buildChain({{0xC000, 1}, {0xC100, 3}});
    tStatus other;
    // Runs on another thread because a lock still held by this one would show there. The check
    // that follows relies on the temporary thread having finished by the end of this statement.
    vqtest::KernelThread([&] { tamselddk::resumeItem(port.getMessenger(), 0, 0, other); });
    EXPECT_EQ(other.code, 0);
    EXPECT_EQ(bench.model.commandsReceived(), 1u);
  }
}

}  // namespace
