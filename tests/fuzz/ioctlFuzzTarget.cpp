// The I/O-control fuzz target: each input is a program of steps on one
// simulated board of the model the input chooses, run by the real driver
// with its own primitive set on simulated time. After every step: no
// kernel-rule, lock-order or hardware-misuse report, every result a code
// the driver defines, and a refused request changed nothing that a
// read-back sees. After the last step everything is closed, removed and
// unloaded, and every book balances. Any failure aborts (a crash the
// fuzzer keeps).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "fuzzProgram.h"

namespace {

// Any gtest failure of the harness (books, start-up) is a crash.
class AbortOnFailure : public testing::EmptyTestEventListener {
  void OnTestPartResult(const testing::TestPartResult& result) override {
    if (!result.failed()) return;
    vqfuzz::fail(std::string(result.file_name() ? result.file_name() : "?") + ":" +
                 std::to_string(result.line_number()) + ": " + result.message());
  }
};

// VQ_FUZZ_FRESH=1: a fresh board and driver for every input (the same
// input gives the same run; for reproducing a crash).
bool gFresh = false;

// The last board is removed and the driver unloaded, books checked, when
// the main thread's thread-local objects are destroyed at exit. Those go
// before any exit handler or static destructor, in the reverse order of
// their construction: this one, made after the stand-ins' own, goes first,
// while every book and per-thread record of theirs still exists. From an
// exit handler the unload met them already destroyed.
void finishBeforeThreadLocalsGo() {
  struct Finisher {
    ~Finisher() { vqfuzz::finish(); }
  };
  static thread_local Finisher finisher;
  (void)finisher;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  testing::UnitTest::GetInstance()->listeners().Append(new AbortOnFailure);
  const char* fresh = std::getenv("VQ_FUZZ_FRESH");
  gFresh = fresh != nullptr && fresh[0] == '1';
  // One empty program first, so every book and thread-local record the
  // stand-ins keep exists before the finisher and goes only after it.
  vqfuzz::runProgram(nullptr, 0, true);
  finishBeforeThreadLocalsGo();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vqfuzz::runProgram(data, size, gFresh);
  return 0;
}
