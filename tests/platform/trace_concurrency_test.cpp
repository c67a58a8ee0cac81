/*
 * Runs four threads that each write 100 lines through one shared trace with its mutex on, then
 * checks what reached the recorder. Lines of different threads may mix in any order, so the check
 * keeps a counter per thread name and expects each line whole and each thread's numbers to rise
 * from 0. The mutex is created before the first thread starts and destroyed after the joins and
 * the check.
 */
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driverTypeInfo.h"
#include "vqkora/status/tStatus.h"
#include "vqkora/trace/tTrace.h"

using namespace vqzorvikkbd::nVQKORA000;

VQ_DRIVER_TYPEINFO(gTraceDestinationTypeInfo, "N11vqzorvikkbd10nVQKORA00017tTraceDestinationE");

namespace {

class LockedRecorder : public tTraceDestination {
 public:
  void writeLine(const char* text) override {
    // This lock guards just the vector; it can't stop two threads from mixing their pieces into
    // one line, which is left to the trace's own mutex.
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(text);
  }
  void write(const char* text, uint64_t length) override { writeLine(std::string(text, length).c_str()); }
  void describe(char*, uint64_t, uint64_t*) override {}
  bool activate() override { return true; }
  void deactivate() override {}
  const char* name() const override { return "locked"; }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST(TraceConcurrency, TheMutexKeepsEachLineWhole) {
  LockedRecorder recorder;
  tTrace trace(&recorder);
  trace.setHeaderNumber(false);
  trace.setHeaderFile(false);
  trace.setLimitHeaderWidth(false);
  nVQKORAS100::tStatus status;
  trace.createMutex(status);
  ASSERT_EQ(status.getCode(), 0);

  constexpr int kThreads = 4;
  constexpr int kLines = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&trace, t] {
      const std::string name = std::string("t").append(std::to_string(t));
      for (int i = 0; i < kLines; ++i) {
        trace.beginLine(name.c_str(), 0, 0, nullptr, 0, tTrace::kModeLine);
        trace.write(name.c_str()).write(':').writeUnsigned(static_cast<uint64_t>(i));
        for (int k = 0; k < 5; ++k) trace.write(" part");
        trace.endLine();
      }
    });
  }
  for (std::thread& th : threads) th.join();

  std::map<std::string, int> next;
  const std::vector<std::string> lines = recorder.lines();
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  for (const std::string& line : lines) {
    // The name follows the opening bracket: "[t2] t2:0" gives "t2". Two characters are enough
    // while kThreads is 10 or less.
    const std::string name = line.substr(1, 2);
    const std::string expected = "[" + name + "] " + name + ":" + std::to_string(next[name]++) +
                                 " part part part part part\n";
    ASSERT_EQ(line, expected);
  }
  trace.destroyMutex();
}

}  // namespace
