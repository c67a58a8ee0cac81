// Ordering of host-memory accesses against the device's DMA.
#pragma once

namespace vqzorvikkbd {
namespace nVQKORA000 {

// Stores before it reach memory before the device is told to read.
inline void storeFence() {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("sfence" ::: "memory");
#else
  __atomic_thread_fence(__ATOMIC_RELEASE);
#endif
}

// Loads after it see what the device wrote before the interrupt.
inline void loadFence() {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("lfence" ::: "memory");
#else
  __atomic_thread_fence(__ATOMIC_ACQUIRE);
#endif
}

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
