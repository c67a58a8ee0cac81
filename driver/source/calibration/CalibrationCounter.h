// Counts successful self- and external-calibration data writes of a device
// (not stored in flash). Incremented atomically, read without a lock.
#pragma once
#include <stdint.h>

namespace vqzorvikkbd {

class CalibrationCounter {
 public:
  static constexpr uint32_t kRefused = 0xFFFFFFFFu;   // what a refused request reads
  void increment() { __atomic_add_fetch(&value_, 1u, __ATOMIC_ACQ_REL); }
  uint32_t get() const { return __atomic_load_n(&value_, __ATOMIC_ACQUIRE); }

 private:
  uint32_t value_ = 0;
};

}  // namespace vqzorvikkbd
