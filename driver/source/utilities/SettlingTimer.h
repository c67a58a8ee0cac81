// The deadline after which analog parts have settled: commits add settle
// times, generation starts wait for it. Destroying an armed timer does not
// wait.
#pragma once
#include <stdint.h>

namespace vqzorvikkbd {

class SettlingTimer {
 public:
  static constexpr uint32_t kNoUnit = 0xEFFFFFFFu;

  SettlingTimer();
  ~SettlingTimer() {}

  // Arms the timer, or moves its deadline later when `ms` reaches past it.
  void addSettlingTime(uint32_t ms);
  void waitUntilSettled();
  bool isArmed() const { return armed_ != 0; }
  // The pending deadline on the precise timebase, in nanoseconds; 0 when
  // none is pending.
  uint64_t getDeadlineNs() const { return armed_ != 0 ? start_ + duration_ - accumulated_ : 0; }

 private:
  uint64_t elapsedNs() const;

  uint64_t start_;
  uint64_t accumulated_;
  uint8_t armed_;
  uint64_t duration_;
  uint32_t unit_;
};

}  // namespace vqzorvikkbd
