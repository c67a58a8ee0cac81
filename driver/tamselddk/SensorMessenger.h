// One command/response transaction at a time through the monitor's mailbox.
#pragma once
#include <stdint.h>

#include "vqkora/status/tStatus.h"
#include "vqkora/synchronization/tMutex.h"

namespace tamselddk {

class SensorMessenger {
 public:
  SensorMessenger(uint8_t* windowBase, nVQKORAS100::tStatus& status);
  ~SensorMessenger();
  SensorMessenger(const SensorMessenger&) = delete;
  SensorMessenger& operator=(const SensorMessenger&) = delete;

  // Request and response are at most 12 bytes each. Held under the lock for
  // the whole transaction; the owner may enter again.
  void transact(uint32_t command, const void* request, uint64_t requestLength, void* response,
                uint64_t responseLength, uint32_t timeoutMs, nVQKORAS100::tStatus& status);

  void locateMailbox(nVQKORAS100::tStatus& status);
  void ensureMailbox(nVQKORAS100::tStatus& status);
  static void copyWords(uint32_t* destination, const uint32_t* source, uint64_t byteCount);

  uint8_t* getMailbox() const { return mailbox_; }
  uint16_t getSequence() const { return sequence_; }

 private:
  void exchange(uint32_t command, const void* request, uint64_t requestLength, void* response,
                uint64_t responseLength, uint32_t timeoutMs, nVQKORAS100::tStatus& status);
  uint32_t readWord(uint32_t word) const;
  void writeWord(uint32_t word, uint32_t value) const;

  // Kernel mutex, owner thread (atomic: read by waiting threads) and depth.
  vqzorvikkbd::nVQKORA000::tRecursiveMutex lock_;
  uint8_t* windowBase_;
  uint8_t* mailbox_;
  uint16_t sequence_;
};

}  // namespace tamselddk
