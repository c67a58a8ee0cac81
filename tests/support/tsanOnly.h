// Tests that only mean something in the ThreadSanitizer build (what it
// reports, and what it must not): skipped elsewhere, and run as death tests
// that fork safely from a process with threads.
#pragma once
#include <gtest/gtest.h>

#if defined(__SANITIZE_THREAD__)
#define VQ_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VQ_TEST_TSAN 1
#endif
#endif

namespace vqtest {

class TsanOnlyTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef VQ_TEST_TSAN
    GTEST_SKIP() << "needs the ThreadSanitizer build";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

// ThreadSanitizer's exit code when it reported something.
inline constexpr int kTsanExitCode = 66;

}  // namespace vqtest
