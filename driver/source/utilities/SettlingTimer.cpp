/*
 * Keeps one pending deadline as a start time plus a duration on the precise timebase. Adding a
 * settle time replaces the deadline only when the new one is later, and waiting sleeps until it
 * has passed, then disarms the timer.
 */
#include "source/utilities/SettlingTimer.h"

#include "vqkora/kix/nVQKIX_time.h"
#include "vqkora/time/tTimebase.h"

namespace vqzorvikkbd {

using nVQKORA000::convertTime;
using nVQKORA000::kMillisecond;
using nVQKORA000::kNanosecond;
using nVQKORA000::tTimebasePrecise;

SettlingTimer::SettlingTimer()
    : start_(0), accumulated_(0), armed_(0), duration_(0), unit_(kNoUnit) {}

uint64_t SettlingTimer::elapsedNs() const {
  return tTimebasePrecise::getTime() - start_ + accumulated_;
}

void SettlingTimer::addSettlingTime(uint32_t ms) {
  if (armed_ == 0 && ms == 0) return;
  if (armed_ != 0) {
    const uint64_t elapsedMs = convertTime(elapsedNs(), kNanosecond, kMillisecond);
    const uint64_t durationMs =
        convertTime(duration_, static_cast<nVQKORA000::tTimeUnit>(unit_), kMillisecond);
    // With 10 ms armed and 4 ms elapsed, about 6 ms remain: a request for 5 is dropped, one for 8
    // restarts from now.
    const uint64_t remaining = durationMs > elapsedMs ? durationMs - elapsedMs : 0;
    if (ms <= remaining) return;
  }
  start_ = 0;
  accumulated_ = 0;
  armed_ = 0;
  const uint64_t ns = convertTime(ms, kMillisecond, kNanosecond);
  const uint64_t tick = tTimebasePrecise::getTick();
  // One tick is added unless the sum would wrap.
  duration_ = ns > UINT64_MAX - tick ? ns : ns + tick;
  unit_ = tTimebasePrecise::kUnit;
  start_ = tTimebasePrecise::getTime();
  armed_ = 1;
}

void SettlingTimer::waitUntilSettled() {
  if (armed_ == 0) return;
  for (;;) {
    const uint64_t elapsed = elapsedNs();
    if (duration_ <= elapsed) break;
    const uint64_t ms = convertTime(duration_ - elapsed, kNanosecond, kMillisecond);
    // The cap of 4294967 keeps the product within 32 bits; longer waits take several passes.
    nVQKIX250_sleepTimeout(static_cast<uint32_t>(ms > 0xFFFFFFFFull / 1000 ? 0xFFFFFFFFull / 1000 : ms) * 1000u);
  }
  start_ = 0;
  accumulated_ = 0;
  armed_ = 0;
}

}  // namespace vqzorvikkbd
