// Transactions from several threads on one messenger are strictly
// serialised, and the owner of the lock may enter again.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kernel_thread.h"
#include "monitorBench.h"
#include "tamselddk/Tamsel.h"
#include "tamselddk/TamselIsoPort.h"

using nVQKORAS100::tStatus;

namespace {

// The command word starts at 0xFFF0, so the 40 transactions run through the 16-bit wrap: entry 14
// has sequence 0xFFFF, entry 15 has 0 and entry 39 has 0x18.
TEST(MonitorMessengerConcurrency, ThreadsTakeTurnsAndTheSequenceRisesByOne) {
  vqtest::MonitorBench bench;
  bench.model.setCommandWord(0xFFF0);
  bench.model.setLatencyMs(2);
  tStatus status;
  tamselddk::TamselIsoPort port(bench.mapping(), 0x40000, status);
  ASSERT_EQ(status.code, 0);
  constexpr int kThreads = 4;
  constexpr int kEach = 10;
  // Filled with 1 so that a call that stored no result fails the check. Every thread writes its
  // own ten slots, so the vector needs no lock.
  std::vector<int64_t> codes(kThreads * kEach, 1);
  {
    // The vector of threads is destroyed at the end of this block, and the checks below rely on
    // the threads having finished by then.
    std::vector<std::unique_ptr<vqtest::KernelThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.push_back(std::make_unique<vqtest::KernelThread>([&, t] {
        for (int k = 0; k < kEach; ++k) {
          tStatus s;
          tamselddk::setThresholdItem(port.getMessenger(), static_cast<uint8_t>(t),
                                      static_cast<uint8_t>(k % 6), 100 * t + k, s);
          codes[t * kEach + k] = s.code;
        }
      }));
    }
  }
  for (int64_t code : codes) EXPECT_EQ(code, 0);
  const auto log = bench.model.log();
  ASSERT_EQ(log.size(), static_cast<size_t>(kThreads * kEach));
  for (size_t k = 0; k < log.size(); ++k) {
    EXPECT_EQ(log[k].sequence, static_cast<uint16_t>(0xFFF1 + k));
    // Each command was answered before the next one was written.
    if (k > 0) {
      EXPECT_LE(log[k - 1].answeredNs, log[k].timeNs);
    }
  }
  EXPECT_TRUE(host::takeViolations().empty());
}

// The callback runs on the thread that already holds the lock, so a lock without re-entry would
// block here. The inner resume (527) completes with 0x21 and the outer suspend (528) follows with
// 0x22, which shows that the outer call takes its sequence after it has located the mailbox.
TEST(MonitorMessengerConcurrency, TheOwnerEntersAgainWhileItLocatesTheMailbox) {
  vqtest::MonitorBench bench;
  bench.model.setCommandWord(0x20);
  tStatus status;
  tamselddk::TamselIsoPort port(bench.mapping(), 0x40000, status);
  tStatus inner;
  bench.model.callOnNextSignatureRead(
      [&] { tamselddk::resumeItem(port.getMessenger(), 1, 1, inner); });
  tamselddk::suspendItem(port.getMessenger(), 2, 2, status);
  EXPECT_EQ(inner.code, 0);
  EXPECT_EQ(status.code, 0);
  const auto log = bench.model.log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].command, 527u);
  EXPECT_EQ(log[0].sequence, 0x21u);
  EXPECT_EQ(log[1].command, 528u);
  EXPECT_EQ(log[1].sequence, 0x22u);
}

}  // namespace
