// Polling a value until it matches, sleeping between polls with a delay
// that doubles up to a maximum.
#pragma once
#include <stdint.h>

#include <type_traits>

#include "vqkora/status/statusCodes.h"
#include "vqkora/status/tStatus.h"
#include "vqkora/time/tTimeout.h"

namespace wyn {

// Called instead of storing the poller's own code when a poll times out.
class PollTimeoutHandler {
 public:
  virtual ~PollTimeoutHandler();
  virtual void handleTimeout(nVQKORAS100::tStatus& status) = 0;
};

// What a deadline poll waits for.
enum PollCondition : uint32_t {
  kPollBitSet = 0,        // value AND mask has bit 0 set
  kPollAllMaskBits = 1,   // every mask bit set
  kPollBitClear = 2,      // value AND mask has bit 0 clear
  kPollEquals = 3,        // value AND mask equals the expected value
};

template <class Timeout, class Value>
class Poller {
 public:
  Poller(uint64_t initialDelayUs, uint64_t maximumDelayUs, int32_t code,
         PollTimeoutHandler* timeoutHandler = nullptr)
      : initialDelay(initialDelayUs),
        maximumDelay(maximumDelayUs),
        timeoutCode(code),
        handler(timeoutHandler) {}

  // Polls (object.*getter)() until (value AND mask) equals `value`; no
  // overall deadline, so it never reports the time-out code.
  template <class Object, class Getter>
  void waitForValueNoStatus(Object& object, Getter getter, Value value, Value mask,
                            nVQKORAS100::tStatus& status) const {
    if (status.isFatal()) return;
    uint64_t delay = initialDelay;
    while (static_cast<Value>(read(object, getter) & mask) != value) {
      if (maximumDelay == 0) continue;
      pause(delay);
      delay = next(delay);
    }
  }

  // Polls (object.*getter)(status) until the condition holds or the
  // deadline (microseconds, when useTimeout) has passed, sleeping between
  // reads. The time left is taken before each read, so one read follows the
  // deadline and the time-out is reported right after it. True when the
  // condition held.
  template <class Object, class Getter>
  bool poll(Object& object, Getter getter, Value expected, Value mask, uint64_t timeoutUs,
            bool useTimeout, uint32_t condition, nVQKORAS100::tStatus& status) const {
    if (status.isFatal()) return false;
    if (condition > kPollEquals) {
      VQ_SET_CODE(status, ::vqzorvikkbd::nVQKORA000::kStatusInvalidArgument);
      return false;
    }
    const Timeout deadline(useTimeout ? timeoutUs : 0, ::vqzorvikkbd::nVQKORA000::kMicrosecond);
    uint64_t delay = initialDelay;
    for (;;) {
      const bool timeLeft = !useTimeout || !deadline.isExpired();
      const Value value = read(object, getter, status);
      if (status.isFatal()) return false;
      if (holds(value, expected, mask, condition)) return true;
      // The read after the deadline is the last: no sleep after it.
      if (!timeLeft) break;
      if (maximumDelay != 0) {
        pause(delay);
        delay = next(delay);
      }
    }
    if (handler != nullptr) {
      handler->handleTimeout(status);
    } else {
      VQ_SET_CODE(status, timeoutCode);
    }
    return false;
  }

  static bool holds(Value value, Value expected, Value mask, uint32_t condition) {
    const Value masked = static_cast<Value>(value & mask);
    switch (condition) {
      case kPollBitSet:
        return (masked & 1) != 0;
      case kPollAllMaskBits:
        return masked == mask;
      case kPollBitClear:
        return (masked & 1) == 0;
      default:
        return masked == expected;
    }
  }

  uint64_t initialDelay;   // microseconds
  uint64_t maximumDelay;   // microseconds; 0 polls without sleeping
  int32_t timeoutCode;
  PollTimeoutHandler* handler;

 private:
  template <class Object, class Getter, class... Args>
  static Value read(Object& object, Getter getter, Args&... args) {
    if constexpr (std::is_member_function_pointer_v<Getter>) {
      return static_cast<Value>((object.*getter)(args...));
    } else {
      return static_cast<Value>(getter(object, args...));
    }
  }

  static void pause(uint64_t delayUs) {
    Timeout(delayUs, ::vqzorvikkbd::nVQKORA000::kMicrosecond).wait();
  }

  // Twice the delay, capped at the maximum (and safe from overflow).
  uint64_t next(uint64_t delay) const {
    if (delay > maximumDelay / 2) return maximumDelay;
    return delay * 2;
  }
};

}  // namespace wyn
