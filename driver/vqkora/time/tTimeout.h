// Deadlines on a timebase and the ways of passing time until them.
#pragma once
#include <stdint.h>

#include "vqkora/kix/nVQKIX_thread.h"
#include "vqkora/kix/nVQKIX_time.h"
#include "vqkora/time/tTimebase.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

// Kernel sleeps of the whole milliseconds left, then sleeps of length 0.
class tTimeWasterSleep {
 public:
  static void waste(uint64_t millisecondsLeft) {
    constexpr uint64_t kLongestMs = 0xFFFFFFFFull / 1000;   // one sleep's microseconds fit u32
    const uint64_t ms = millisecondsLeft < kLongestMs ? millisecondsLeft : kLongestMs;
    nVQKIX250_sleepTimeout(static_cast<uint32_t>(ms * 1000));
  }
};

// Gives the processor away between polls.
class tTimeWasterYield {
 public:
  static void waste(uint64_t) { nVQKIX200_yield(); }
};

// Busy wait: re-reads the timebase without sleeping.
class tTimeWasterSpin {
 public:
  static void waste(uint64_t) {}
};

template <class Waster, class Timebase>
class tTimeout {
 public:
  typedef Waster tWaster;
  typedef Timebase tTimebase;

  // The duration gains one tick of the timebase, so the deadline never ends
  // before the requested time has fully passed.
  tTimeout(uint64_t value, tTimeUnit unit) : duration_(0), start_(0) {
    const uint64_t converted = convertTime(value, unit, Timebase::kUnit);
    const uint64_t tick = Timebase::getTick();
    duration_ = converted > UINT64_MAX - tick ? converted : converted + tick;
    start_ = Timebase::getTime();
  }

  uint64_t getDuration() const { return duration_; }
  uint64_t getStart() const { return start_; }
  uint64_t getElapsed() const { return Timebase::getTime() - start_; }
  uint64_t getElapsed(tTimeUnit unit) const {
    return convertTime(getElapsed(), Timebase::kUnit, unit);
  }
  // Time left in the timebase's unit; 0 once the deadline has passed.
  uint64_t getRemaining() const {
    const uint64_t elapsed = getElapsed();
    return elapsed >= duration_ ? 0 : duration_ - elapsed;
  }
  uint64_t getRemaining(tTimeUnit unit) const {
    return convertTime(getRemaining(), Timebase::kUnit, unit);
  }
  bool isExpired() const { return getRemaining() == 0; }

  // Passes time with the waster until the deadline.
  void wait() const {
    for (uint64_t left = getRemaining(); left != 0; left = getRemaining()) {
      Waster::waste(convertTime(left, Timebase::kUnit, kMillisecond));
    }
  }

 private:
  uint64_t duration_;
  uint64_t start_;
};

// A spinning wait of the given time on a timebase.
template <class Timebase>
inline void busyWait(uint64_t value, tTimeUnit unit) {
  tTimeout<tTimeWasterSpin, Timebase>(value, unit).wait();
}

// A sleeping wait of the given time on a timebase.
template <class Timebase>
inline void sleepFor(uint64_t value, tTimeUnit unit) {
  tTimeout<tTimeWasterSleep, Timebase>(value, unit).wait();
}

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
