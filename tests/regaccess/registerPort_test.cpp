// The register port against the port model in BAR0: exact register traces
// of instructions, credits, completion waits, error responses, the stored
// failure and recovery, all on simulated time.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/debugger.h"
#include "host/faults.h"
#include "host/time.h"
#include "registerPortRig.h"
#include "vqregport/RegisterPort.h"

namespace {

using nVQKORAS100::tStatus;
using vqifw::ReadInstruction;
using vqifw::WriteInstruction;
using vqregport::RegisterPort;
using vqtest::PortAccess;
using vqtest::R;
using vqtest::W;

// Status codes compare as signed values, so the 32-bit pattern has to be sign-extended: 0xbffa8181
// becomes -1074101887. Widened directly, it would be 3220865409 and match no status.
constexpr int64_t code(uint32_t c) { return static_cast<int32_t>(c); }

// What construction does on a good port.
const std::vector<PortAccess> kConstruction = {R(0x00, 0x78759), R(0x04, 1), R(0x08, 1),
                                               W(0x28, 1), R(0x28, 0)};

// rig is built on space, so space must be declared first. The port uses rig.accessor, and the
// destructor body deletes it before the members are destroyed.
struct RegisterPortTest : testing::Test {
  host::SimulatedTime sim;
  host::RegisterFileSpace space;
  vqtest::RegisterPortRig rig{space};

  // A constructed port whose construction trace has been checked.
  RegisterPort& port() {
    // The port is built on the first call only. Tests that need a different model state during
    // construction build their own port instead. Taking the trace here also keeps the construction
    // accesses out of what a test compares later.
    if (port_ == nullptr) {
      rig.trace();
      tStatus status;
      port_ = new RegisterPort(&rig.accessor, status);
      EXPECT_EQ(status.getCode(), 0);
      EXPECT_EQ(rig.take(), kConstruction);
    }
    return *port_;
  }
  ~RegisterPortTest() override { delete port_; }

  RegisterPort* port_ = nullptr;
};

TEST_F(RegisterPortTest, ConstructionChecksSignatureAndVersionsThenResets) {
  RegisterPort& p = port();
  EXPECT_TRUE(p.isInitialized());
  // Construction does not read the credit register 0x30, so the port starts with no credits and
  // its first instruction has to fetch them.
  EXPECT_EQ(p.getCredits(), 0u);
  EXPECT_EQ(p.getStickyCode(), 0);
  EXPECT_EQ(rig.model.resets(), 1u);
}

TEST_F(RegisterPortTest, ConstructionFailuresAndWhichVersionCodeWins) {
  struct Case {
    const char* what;
    uint32_t signature, version, oldestDriver;
    int64_t expected;
  };
  // An oldest driver of 1 is accepted and 2 is not. With versions {2, 2} only that condition
  // fails, giving 0xbffa818c; with {1, 2} the port's version is also below its own oldest, and
  // -52018 replaces the earlier code.
  const Case cases[] = {
      {"signature 0", 0, 1, 1, -52006},
      {"port version below ours oldest", 0x78759, 0, 0, code(0xbffa818b)},
      {"driver below the port's oldest", 0x78759, 2, 2, code(0xbffa818c)},
      // Both of these also hold the earlier conditions: the last one wins.
      {"port below its own oldest", 0x78759, 1, 2, -52018},
      {"all three", 0x78759, 0, 2, -52018},
      {"newer port, still compatible", 0x78759, 7, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The model has to be set up before the port is built, because the constructor reads the
    // signature and both versions.
    rig.model.setSignature(c.signature);
    rig.model.setVersions(c.version, c.oldestDriver);
    tStatus status;
    RegisterPort p(&rig.accessor, status);
    EXPECT_EQ(status.getCode(), c.expected);
    EXPECT_EQ(p.isInitialized(), c.expected == 0);
    EXPECT_EQ(p.getStickyCode(), c.expected);
    if (c.expected == 0) continue;
    // A port that never initialised only reports its failure again.
    rig.trace();
    // This status starts clean, so the expected code can only come from the one the port has
    // stored. The same holds for later below.
    tStatus recovered;
    p.recover(recovered);
    EXPECT_EQ(recovered.getCode(), c.expected);
    // 5 is a marker: a refused read must leave the caller's result as it was, and neither refused
    // call may touch a register.
    uint64_t result = 5;
    const ReadInstruction in{1, 0};
    tStatus later;
    p.read(&in, &result, later, 1000);
    EXPECT_EQ(later.getCode(), c.expected);
    EXPECT_EQ(result, 5u);
    EXPECT_TRUE(rig.take().empty());
  }
}

// Register 0x1C alone carries a subsystem below 0x10, an address below 0x100 and data below
// 0x10000, and writing it issues the instruction. Higher parts go to 0x10, 0x14 and 0x18 first,
// and a part that is zero is not written, since the port counts unwritten parts as zero after each
// issue.
TEST_F(RegisterPortTest, SmallInstructionsCostOneRegisterWrite) {
  RegisterPort& p = port();
  struct Case {
    const char* what;
    bool read;
    uint8_t subsystem;
    uint64_t address, data;
    bool ack;
    std::vector<PortAccess> writes;   // the writes of 0x10 to 0x1C
    host::Instruction seen;
  };
  // In the "every piece" case, 0x1C holds subsystem nibble 5, address byte 0x11, data 0x2211 and
  // the acknowledge bit 0x20000000, giving 0x22211115. Register 0x18 holds nibble A, byte 0x22 and
  // data 0x4433; 0x14 holds byte 0x33 and data 0x6655; 0x10 holds byte 0x44 and data 0x8877. A
  // read sets 0x10000000 instead.
  const Case cases[] = {
      {"write, no ack", false, 0xF, 0xFF, 0xFFFF, false, {W(0x1C, 0x0FFFFFFF)},
       {0xF, 0xFF, 0xFFFF, false, false}},
      {"write with ack", false, 2, 0x34, 0x5678, true, {W(0x1C, 0x25678342)},
       {2, 0x34, 0x5678, false, true}},
      {"read", true, 3, 0x10, 0, false, {W(0x1C, 0x10000103)}, {3, 0x10, 0, true, false}},
      {"subsystem 0x12", false, 0x12, 0, 1, false, {W(0x18, 0x1), W(0x1C, 0x1002)},
       {0x12, 0, 1, false, false}},
      {"address bits 8-15 only", true, 0, 0x100, 0, false, {W(0x18, 0x10), W(0x1C, 0x10000000)},
       {0, 0x100, 0, true, false}},
      {"every piece", false, 0xA5, 0x44332211, 0x8877665544332211ull, true,
       {W(0x10, 0x8877440), W(0x14, 0x6655330), W(0x18, 0x443322A), W(0x1C, 0x22211115)},
       {0xA5, 0x44332211, 0x8877665544332211ull, false, true}},
      {"data bits 32-47 only", false, 1, 0, 0x0000123400000000ull, false,
       {W(0x14, 0x1234000), W(0x1C, 0x1)}, {1, 0, 0x0000123400000000ull, false, false}},
      // The port carries the address's low 32 bits.
      {"address above 32 bits", false, 1, 0x700000005ull, 0, false, {W(0x1C, 0x51)},
       {1, 5, 0, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rig.trace();
    tStatus status;
    uint64_t result = 0;
    if (c.read) {
      const ReadInstruction in{c.subsystem, c.address};
      p.read(&in, &result, status, 1000);
    } else {
      const WriteInstruction in{c.subsystem, c.address, c.data};
      p.write(&in, c.ack, status, 1000);
    }
    EXPECT_EQ(status.getCode(), 0);
    std::vector<PortAccess> writes;
    for (const PortAccess& a : rig.take()) {
      // Only writes are compared, because the reads differ between cases: credits are fetched only
      // when none are left, and the status is polled only for reads and acknowledged writes.
      if (a.write) writes.push_back(a);
    }
    EXPECT_EQ(writes, c.writes);
    // This is an ASSERT because calling back() on an empty log would be undefined.
    ASSERT_FALSE(rig.model.log().empty());
    EXPECT_EQ(rig.model.log().back(), c.seen);
  }
}

TEST_F(RegisterPortTest, ReadOfAddress0x100InSubsystem3) {
  struct Case {
    bool wide;
    uint64_t value;
    std::vector<PortAccess> tail;
  };
  // Status bit 0x4 marks a 64-bit result. Only then is the upper word read from 0x20, before the
  // lower word from 0x24; a 32-bit result costs one read less.
  const Case cases[] = {
      {false, 0x89ABCDEF, {R(0x2C, 0x1), R(0x24, 0x89ABCDEF)}},
      {true, 0x0123456789ABCDEFull, {R(0x2C, 0x5), R(0x20, 0x01234567), R(0x24, 0x89ABCDEF)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wide);
    // Each case needs a new port, since the expected trace starts with the credit read that only a
    // port without credits makes.
    host::RegisterFileSpace fresh;
    fresh.preset(3, 0x100, c.value, c.wide);
    vqtest::RegisterPortRig r{fresh};
    tStatus status;
    RegisterPort p(&r.accessor, status);
    r.trace();
    const ReadInstruction in{3, 0x100};
    uint64_t result = 0;
    p.read(&in, &result, status, 1000);
    EXPECT_EQ(status.getCode(), 0);
    EXPECT_EQ(result, c.value);
    // Address 0x100 has only bit 8 set, so its second byte 0x01 lands in bits 4-11 of 0x18 as
    // 0x10. That leaves the read flag and subsystem 3 for 0x1C.
    std::vector<PortAccess> expected = {R(0x30, 16), W(0x18, 0x10), W(0x1C, 0x10000003)};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(r.take(), expected);
  }
}

TEST_F(RegisterPortTest, WaitPollsTheStatusUntilCompletion) {
  RegisterPort& p = port();
  // The first argument is the number of status polls needed, the second the simulated time in
  // nanoseconds. The third poll is therefore the first to see completion.
  rig.model.setCompletion(3, 0);
  rig.trace();
  const WriteInstruction in{1, 4, 9};
  tStatus status;
  p.write(&in, true, status, 1000);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(rig.take(), (std::vector<PortAccess>{R(0x30, 16), W(0x1C, 0x20009041), R(0x2C, 0),
                                                 R(0x2C, 0), R(0x2C, 0x1)}));
}

TEST_F(RegisterPortTest, CreditsAreReadAgainOnlyWhenUsedUp) {
  RegisterPort& p = port();
  rig.model.setCreditPool(3);
  rig.trace();
  const WriteInstruction in{1, 2, 3};
  tStatus status;
  // These writes ask for no acknowledgement, so no status read appears between them. Three use up
  // the first grant, and the fourth has to read 0x30 again.
  for (int i = 0; i < 4; ++i) p.write(&in, false, status, 1000);
  EXPECT_EQ(status.getCode(), 0);
  const PortAccess issue = W(0x1C, 0x3021);
  EXPECT_EQ(rig.take(),
            (std::vector<PortAccess>{R(0x30, 3), issue, issue, issue, R(0x30, 3), issue}));
  // The second read granted 3 and the fourth write used one of them.
  EXPECT_EQ(p.getCredits(), 2u);
}

TEST_F(RegisterPortTest, WriteMultipleWaitsOnItsLastOnly) {
  RegisterPort& p = port();
  // Posted writes stay outstanding until the status is polled.
  rig.model.setCompletion(1, 0);
  const WriteInstruction ins[3] = {{1, 0, 10}, {1, 4, 11}, {1, 8, 12}};
  struct Case {
    uint64_t count;
    bool ack;
    std::vector<PortAccess> expected;
  };
  // Only the last write of a batch carries the acknowledge bit, as in 0x2000C081. With three
  // writes outstanding and one completing per poll, the wait takes three polls. An empty batch
  // neither issues nor waits, even when an acknowledgement is asked for.
  const Case cases[] = {
      {1, true, {W(0x1C, 0x2000A001), R(0x2C, 0x1)}},
      // Each poll lets the oldest outstanding write complete.
      {3, true, {W(0x1C, 0xA001), W(0x1C, 0xB041), W(0x1C, 0x2000C081), R(0x2C, 0), R(0x2C, 0),
                 R(0x2C, 0x1)}},
      {3, false, {W(0x1C, 0xA001), W(0x1C, 0xB041), W(0x1C, 0xC081)}},
      {0, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    tStatus status;
    // Completion without polls lets the priming read finish at once. The setting goes back to one
    // poll before the batch under test.
    rig.model.setCompletion(0, 0);
    rig.trace();
    // Start each case with credits in hand, so only the instructions show.
    const ReadInstruction prime{1, 0};
    uint64_t ignored = 0;
    p.read(&prime, &ignored, status, 1000);
    rig.model.setCompletion(1, 0);
    rig.take();
    rig.trace();
    p.writeMultiple(ins, c.count, c.ack, status, 1000);
    EXPECT_EQ(status.getCode(), 0);
    EXPECT_EQ(rig.take(), c.expected);
  }
  for (uint64_t i = 0; i < 3; ++i) EXPECT_EQ(space.value(1, static_cast<uint32_t>(4 * i)), 10 + i);
}

TEST_F(RegisterPortTest, ErrorResponses) {
  struct Case {
    const char* what;
    uint64_t result;
    bool wide;
    bool fault;
    int64_t expected;
    std::vector<PortAccess> tail;   // after the issue
  };
  // The low 32 bits of the result choose the code: 1 gives 0xbffa8189, the values that are
  // negative as signed 32-bit numbers come through unchanged, and 7 and 0 give 0xbffa818e. For
  // 0x500000001 the upper word is read too but does not count. A port fault, status 0x9, ends the
  // read without fetching a result.
  const Case cases[] = {
      {"result 1", 1, false, false, code(0xbffa8189), {R(0x2C, 0x2), R(0x24, 1)}},
      {"64-bit result with low word 1", 0x500000001ull, true, false, code(0xbffa8189),
       {R(0x2C, 0x6), R(0x20, 5), R(0x24, 1)}},
      {"negative code", static_cast<uint32_t>(-63150), false, false, -63150,
       {R(0x2C, 0x2), R(0x24, static_cast<uint32_t>(-63150))}},
      {"driver code as result", 0xbffa40b6u, false, false, code(0xbffa40b6),
       {R(0x2C, 0x2), R(0x24, 0xbffa40b6u)}},
      {"another value", 7, false, false, code(0xbffa818e), {R(0x2C, 0x2), R(0x24, 7)}},
      {"zero", 0, false, false, code(0xbffa818e), {R(0x2C, 0x2), R(0x24, 0)}},
      {"port fault", 0, false, true, code(0xbffa818d), {R(0x2C, 0x9)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host::RegisterFileSpace fresh;
    vqtest::RegisterPortRig r{fresh};
    tStatus status;
    // A failure is stored in the port, so each case gets its own; otherwise the first code would
    // answer for the rest.
    RegisterPort p(&r.accessor, status);
    if (c.fault) {
      r.model.setFault(true);
    } else {
      r.model.failInstruction(1, c.result, c.wide);
    }
    r.trace();
    const ReadInstruction in{2, 0x20};
    uint64_t result = 99;
    p.read(&in, &result, status, 1000);
    EXPECT_EQ(status.getCode(), c.expected);
    // The error value is not handed out as data: the caller's 99 survives even when the port
    // returned a result word.
    EXPECT_EQ(result, 99u);
    EXPECT_EQ(p.getStickyCode(), c.expected);
    std::vector<PortAccess> expected = {R(0x30, 16), W(0x1C, 0x10000202)};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(r.take(), expected);
  }
}

TEST_F(RegisterPortTest, FailureStaysUntilRecover) {
  RegisterPort& p = port();
  rig.model.neverComplete(1);
  const WriteInstruction in{4, 0x1234567890ull, 0xDEADBEEFCAFEull};
  tStatus status;
  const uint64_t start = host::nowNs();
  p.write(&in, true, status, 1000);
  EXPECT_EQ(status.getCode(), code(0xbffa8181));
  // The time-out argument is in milliseconds, so 1000 means at least 1000000000 ns of simulated
  // time.
  EXPECT_GE(host::nowNs() - start, 1000000000ull);
  // The message shows the address as the caller gave it, 0x1234567890, although the port carries
  // only its low 32 bits.
  EXPECT_EQ(host::takeDebuggerOutput(),
            std::vector<std::string>{"RegisterPort failure while issuing write instruction: { "
                                     "subsystem: 0x4, address: 0x1234567890, data: "
                                     "0xdeadbeefcafe }\n"});

  rig.trace();
  const ReadInstruction next{1, 0};
  uint64_t result = 3;
  tStatus again;
  // The status passed in is clean, so the code comes from the stored failure. The empty trace
  // shows that the read was turned away before any register access.
  p.read(&next, &result, again, 1000);
  EXPECT_EQ(again.getCode(), code(0xbffa8181));
  EXPECT_EQ(result, 3u);
  EXPECT_TRUE(rig.take().empty());

  rig.trace();
  tStatus recovered;
  p.recover(recovered);
  EXPECT_EQ(recovered.getCode(), 0);
  EXPECT_EQ(p.getStickyCode(), 0);
  // Recovery repeats only the reset. The signature and version reads seen at construction do not
  // come back.
  EXPECT_EQ(rig.take(), (std::vector<PortAccess>{W(0x28, 1), R(0x28, 0)}));
  space.preset(1, 0, 42);
  tStatus works;
  p.read(&next, &result, works, 1000);
  EXPECT_EQ(works.getCode(), 0);
  EXPECT_EQ(result, 42u);
}

TEST_F(RegisterPortTest, EachWaitFailsOnceWithItsCode) {
  {
    SCOPED_TRACE("no credits");
    RegisterPort& p = port();
    // The new port holds no credits, so its first write has to wait on 0x30. When that wait runs
    // out nothing has been issued, which the issued count of 0 confirms.
    rig.model.setCreditsStuckAtZero(true);
    const WriteInstruction in{1, 0, 0};
    tStatus status;
    const uint64_t start = host::nowNs();
    p.write(&in, false, status, 1000);
    EXPECT_EQ(status.getCode(), code(0xbffa8190));
    EXPECT_GE(host::nowNs() - start, 1000000000ull);
    EXPECT_EQ(rig.model.issuedCount(), 0u);
    EXPECT_EQ(p.getStickyCode(), code(0xbffa8190));
  }
  {
    SCOPED_TRACE("read never completes");
    host::RegisterFileSpace fresh;
    vqtest::RegisterPortRig r{fresh};
    tStatus status;
    RegisterPort p(&r.accessor, status);
    r.model.neverComplete(1);
    const ReadInstruction in{0x21, 0xABCDEF012ull};
    uint64_t result = 8;
    p.read(&in, &result, status, 1000);
    // A read that never completes has its own code, 0xbffa8180, where an acknowledged write gives
    // 0xbffa8181.
    EXPECT_EQ(status.getCode(), code(0xbffa8180));
    EXPECT_EQ(result, 8u);
    EXPECT_EQ(host::takeDebuggerOutput(),
              std::vector<std::string>{"RegisterPort failure while issuing read instruction: { "
                                       "subsystem: 0x21, address: 0xabcdef012 }\n"});
  }
  {
    SCOPED_TRACE("reset never ends");
    host::RegisterFileSpace fresh;
    vqtest::RegisterPortRig r{fresh};
    // This has to be set before the port is built, because the constructor itself performs the
    // reset. The constructor takes no time-out argument, yet it gives up only after at least one
    // second.
    r.model.setResetNeverEnds(true);
    tStatus status;
    const uint64_t start = host::nowNs();
    RegisterPort p(&r.accessor, status);
    EXPECT_EQ(status.getCode(), code(0xbffa818f));
    EXPECT_GE(host::nowNs() - start, 1000000000ull);
    EXPECT_FALSE(p.isInitialized());
  }
}

// The model's fault points, each failing its next call: a posted write asks
// for no answer, so only the credits point sees it; the acknowledged read
// after it ends with the point's code, which stays until a recover, whose
// reset clears what the point left in the port.
TEST_F(RegisterPortTest, EachFaultPointFailsItsCallWithItsCode) {
  struct Case {
    const char* point;
    int64_t postedWrite;   // the posted write's code
    int64_t read;          // the acknowledged read's code
  };
  // With the credits point the posted write already fails and its code is stored, so the read
  // returns that same code. With the others the posted write succeeds, and the read is the first
  // to see an answer.
  const Case cases[] = {
      {host::modelPoint::kPortCreditsNeverReturn, code(0xbffa8190), code(0xbffa8190)},
      {host::modelPoint::kPortNeverCompletes, 0, code(0xbffa8180)},
      {host::modelPoint::kPortErrorOne, 0, code(0xbffa8189)},
      {host::modelPoint::kPortErrorCode, 0, code(host::kPortFailureResult)},
      {host::modelPoint::kPortErrorOther, 0, code(0xbffa818e)},
      {host::modelPoint::kPortFault, 0, code(0xbffa818d)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.point);
    host::RegisterFileSpace fresh;
    fresh.preset(1, 4, 0x55);
    vqtest::RegisterPortRig r{fresh};
    tStatus built;
    RegisterPort p(&r.accessor, built);
    ASSERT_EQ(built.getCode(), 0);
    // The point is armed after construction has succeeded, so that the constructor's own accesses
    // cannot use up the single failure.
    host::armFault(c.point, 0, 1);
    const WriteInstruction posted{1, 8, 3};
    tStatus status;
    p.write(&posted, false, status, 1000);
    EXPECT_EQ(status.getCode(), c.postedWrite);
    const ReadInstruction in{1, 4};
    uint64_t result = 0;
    tStatus read;
    p.read(&in, &result, read, 1000);
    EXPECT_EQ(read.getCode(), c.read);
    EXPECT_EQ(host::faultPointCalls(c.point), 1u) << "one call, the first that could fail";
    host::disarmFault(c.point);
    // Messages printed by the failed calls are dropped here, so that they cannot turn up in a
    // later check of the debugger output.
    host::takeDebuggerOutput();
    tStatus recovered;
    p.recover(recovered);
    EXPECT_EQ(recovered.getCode(), 0);
    tStatus again;
    // The same read now returns the preset 0x55, which shows that both the stored code and the
    // fault's effect on the model are gone.
    p.read(&in, &result, again, 1000);
    EXPECT_EQ(again.getCode(), 0);
    EXPECT_EQ(result, 0x55u);
  }
  {
    SCOPED_TRACE(host::modelPoint::kPortResetNeverEnds);
    host::RegisterFileSpace fresh;
    vqtest::RegisterPortRig r{fresh};
    host::FaultScope once(host::modelPoint::kPortResetNeverEnds, 0, 1);
    tStatus status;
    RegisterPort p(&r.accessor, status);
    EXPECT_EQ(status.getCode(), code(0xbffa818f));
    EXPECT_FALSE(p.isInitialized());
    // The next reset ends again.
    tStatus second;
    // The second port shares the accessor with the failed one. It succeeds because the failure is
    // stored in the first port object and not in what they share.
    RegisterPort q(&r.accessor, second);
    EXPECT_EQ(second.getCode(), 0);
  }
}

TEST_F(RegisterPortTest, ResetWaitsWhileBusyAndRecoverKeepsTheCredits) {
  RegisterPort& p = port();
  const WriteInstruction in{1, 0, 0};
  tStatus status;
  p.write(&in, false, status, 1000);
  // The first write fetched 16 credits and used one.
  EXPECT_EQ(p.getCredits(), 15u);
  rig.model.setResetBusy(3, 0);
  rig.trace();
  p.recover(status);
  EXPECT_EQ(status.getCode(), 0);
  // The reset register reads 2 while the reset is running. With three polls configured, the third
  // read returns 0 and ends the wait. Register 0x30 is not read, so the count of 15 below is the
  // one held before the recovery.
  EXPECT_EQ(rig.take(),
            (std::vector<PortAccess>{W(0x28, 1), R(0x28, 2), R(0x28, 2), R(0x28, 0)}));
  EXPECT_EQ(p.getCredits(), 15u);
  rig.model.setResetNeverEnds(true);
  tStatus failed;
  p.recover(failed);
  EXPECT_EQ(failed.getCode(), code(0xbffa818f));
  // A recovery that fails leaves its own code behind, so the port goes on refusing instructions
  // until a later recovery succeeds.
  EXPECT_EQ(p.getStickyCode(), code(0xbffa818f));
}

TEST_F(RegisterPortTest, NegativeTimeoutWaitsWithoutLimit) {
  RegisterPort& p = port();
  rig.model.setCompletion(0, 1500000000ull);   // longer than the accessors' time-out
  space.preset(1, 8, 0x77);
  const ReadInstruction in{1, 8};
  uint64_t result = 0;
  tStatus status;
  // Completion takes 1.5 simulated seconds. With the 1000 ms used in the other tests this read
  // would end with 0xbffa8180.
  p.read(&in, &result, status, -1);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(result, 0x77u);
}

TEST_F(RegisterPortTest, OnlyErrorsBecomeSticky) {
  RegisterPort& p = port();
  const WriteInstruction in{1, 0, 5};
  tStatus warned;
  // A positive code is a warning and a negative one an error. The warning comes back unchanged,
  // since a successful write does not overwrite it, and the port does not store it.
  warned.code = 240000;
  p.write(&in, true, warned, 1000);
  EXPECT_EQ(warned.getCode(), 240000);
  EXPECT_EQ(p.getStickyCode(), 0);
  tStatus next;
  p.write(&in, true, next, 1000);
  EXPECT_EQ(next.getCode(), 0);
}

TEST_F(RegisterPortTest, ArgumentsAndAnEarlierError) {
  RegisterPort& p = port();
  rig.trace();
  tStatus status;
  uint64_t results[2];
  // With a count of 0 the null pointers are accepted and nothing is issued.
  p.readMultiple(nullptr, 0, nullptr, status, 1000);
  p.writeMultiple(nullptr, 0, true, status, 1000);
  EXPECT_EQ(status.getCode(), 0);
  tStatus failed;
  // A status that already holds an error makes both the read and the recovery return without any
  // register access.
  failed.code = -52005;
  const ReadInstruction in{1, 0};
  p.read(&in, results, failed, 1000);
  p.recover(failed);
  EXPECT_TRUE(rig.take().empty());
  // An error brought in is the caller's, not the port's.
  EXPECT_EQ(p.getStickyCode(), 0);

  // Missing instructions or results: -52005 without an instruction issued.
  struct Case {
    const char* name;
    std::function<void(tStatus&)> call;
  };
  const Case cases[] = {
      {"readMultiple without instructions",
       [&](tStatus& t) { p.readMultiple(nullptr, 1, results, t, 1000); }},
      {"readMultiple without results", [&](tStatus& t) { p.readMultiple(&in, 1, nullptr, t, 1000); }},
      {"writeMultiple without instructions",
       [&](tStatus& t) { p.writeMultiple(nullptr, 2, true, t, 1000); }},
      {"read without an instruction", [&](tStatus& t) { p.read(nullptr, results, t, 1000); }},
      {"read without a result", [&](tStatus& t) { p.read(&in, nullptr, t, 1000); }},
      {"write without an instruction", [&](tStatus& t) { p.write(nullptr, true, t, 1000); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tStatus s;
    c.call(s);
    EXPECT_EQ(s.getCode(), -52005);
    EXPECT_TRUE(rig.take().empty());
    // Every case expects the same -52005, so a code left in the port by one case could satisfy the
    // next; recovering in between rules that out. The status is cleared in the same expression
    // because recover does nothing when handed an error.
    p.recover(s = tStatus());
    rig.take();   // the recovery's reset
  }
  // readMultiple: results in order.
  space.preset(2, 0, 10);
  space.preset(2, 1, 11);
  const ReadInstruction two[2] = {{2, 0}, {2, 1}};
  tStatus s;
  // The result of two[i] goes to results[i]. The two addresses hold different values, so swapped
  // results would be noticed.
  p.readMultiple(two, 2, results, s, 1000);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_EQ(results[0], 10u);
  EXPECT_EQ(results[1], 11u);
}

}  // namespace
