// A kernel thread of the stand-in layer running a std::function, for tests.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "vqkora/kix/nVQKIX_thread.h"

namespace vqtest {

class KernelThread {
 public:
  explicit KernelThread(std::function<void()> body, const char* name = "test thread")
      : body_(std::move(body)) {
    record_.entry = [](void* self) { static_cast<KernelThread*>(self)->body_(); };
    record_.argument = this;
    EXPECT_EQ(nVQKIX250_createNamedThread(&record_, name, 0), 0);
  }
  ~KernelThread() { join(); }
  KernelThread(const KernelThread&) = delete;
  KernelThread& operator=(const KernelThread&) = delete;

  void join() {
    if (!joined_) {
      EXPECT_EQ(nVQKIX200_joinThread(&record_), 0);
    }
    joined_ = true;
  }
  // What nVQKIX100_getThreadHandle returns on the thread.
  uint64_t handle() const { return record_.threadId; }

 private:
  std::function<void()> body_;
  nVQKIX250_tThreadRecord record_{};
  bool joined_ = false;
};

}  // namespace vqtest
