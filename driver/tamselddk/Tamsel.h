// The monitor kit's command layer: the identity read, the control flag and
// one operation per mailbox command.
#pragma once
#include <stdint.h>

#include "tamselddk/SensorMessenger.h"
#include "vqkora/status/tStatus.h"

namespace tamselddk {

class Tamsel {
 public:
  Tamsel(uint8_t* windowBase, uintptr_t deviceBase, nVQKORAS100::tStatus& status);
  ~Tamsel() = default;
  Tamsel(const Tamsel&) = delete;
  Tamsel& operator=(const Tamsel&) = delete;

  // The identity record's four words, untouched when it cannot be found.
  void readIdentityRecord(uint32_t& word0, uint32_t& word1, uint32_t& word2, uint32_t& word3,
                          nVQKORAS100::tStatus& status);
  // Replaces bit 2 of the control word, keeping the others.
  void setControlFlag(uint8_t flag);
  // Bulk transfers are not offered by the monitor: always -700000.
  void sendBuffer(const void* buffer, uint32_t size, nVQKORAS100::tStatus& status);

  SensorMessenger& getMessenger() { return messenger_; }
  uint8_t* getWindowBase() const { return windowBase_; }

 protected:
  uintptr_t getDeviceBase() const { return deviceBase_; }

 private:
  struct RegisterView {
    uintptr_t deviceBase;
    uint8_t* windowBase;
  };

  uint8_t* windowBase_;
  SensorMessenger messenger_;
  RegisterView registerView_;
  // Window base minus the window's first device address.
  uintptr_t deviceBase_;
};

// Mailbox commands; each waits up to 1000 ms and then moves the monitor's
// status into the caller's record. Outputs stay untouched when the
// transaction fails; a completed one delivers them even with a monitor error.
enum : uint32_t {
  kCommandReadSensor = 520,
  kCommandSetThresholdItem = 523,
  kCommandGetThresholdItem = 524,
  kCommandCommitThresholdItem = 525,
  kCommandItem526 = 526,
  kCommandResumeItem = 527,
  kCommandSuspendItem = 528,
};

void readSensor(SensorMessenger& messenger, uint8_t sensor, uint8_t selector, uint32_t& value,
                uint8_t& flag0, uint8_t& flag1, uint8_t& flag2, nVQKORAS100::tStatus& status);
void setThresholdItem(SensorMessenger& messenger, uint8_t sensor, uint8_t item, uint32_t value,
                      nVQKORAS100::tStatus& status);
// 0 when the transaction fails or is skipped.
uint32_t getThresholdItem(SensorMessenger& messenger, uint8_t sensor, uint8_t item,
                          nVQKORAS100::tStatus& status);
void commitThresholdItem(SensorMessenger& messenger, uint8_t sensor, uint8_t item,
                         nVQKORAS100::tStatus& status);
void itemCommand526(SensorMessenger& messenger, uint8_t sensor, uint8_t item,
                    nVQKORAS100::tStatus& status);
void resumeItem(SensorMessenger& messenger, uint8_t sensor, uint8_t item,
                nVQKORAS100::tStatus& status);
void suspendItem(SensorMessenger& messenger, uint8_t sensor, uint8_t item,
                 nVQKORAS100::tStatus& status);

}  // namespace tamselddk
