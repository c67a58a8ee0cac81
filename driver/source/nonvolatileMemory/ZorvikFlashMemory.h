// The board's 16 MiB serial NOR flash behind the FPGA's flash controller:
// reads and programs of 1 to 4 bytes, 64 KiB sector erases and the status
// register, each a short fixed sequence of register writes and polls.
// Blocks the calling thread (idle waits up to 1000 ms, busy waits up to
// 5000 ms); one thread at a time.
#pragma once
#include <stdint.h>

#include "source/nonvolatileMemory/S25FlashRegisterSet.h"
#include "vqkora/status/tStatus.h"

namespace vqzorvikkbd {

class ZorvikFlashMemory {
 public:
  static constexpr uint32_t kSize = 0x1000000;
  static constexpr uint32_t kSectorShift = 16;
  static constexpr uint32_t kSectorCount = 256;
  static constexpr uint64_t kIdleTimeoutMs = 1000;
  static constexpr uint64_t kBusyTimeoutMs = 5000;

  enum Command : uint8_t {
    kProgram = 1,
    kSectorErase = 2,
    kRead = 4,
    kWriteEnable = 5,
    kReadStatus = 6,
  };

  struct StatusFlags {
    bool writeInProgress;
    bool writeEnableLatch;
    bool eraseError;
    bool programError;
  };

  // Keeps the register set (not owned); touches no register.
  ZorvikFlashMemory(S25FlashRegisterSet* registers, nVQKORAS100::tStatus& status);
  ~ZorvikFlashMemory() {}

  // Takes the largest transfer and the capability flag from the controller.
  void initialize(nVQKORAS100::tStatus& status);
  uint32_t getSize() const { return kSize; }
  uint16_t getMaxTransferSize() const { return maxTransfer_; }
  bool getCapabilityFlag() const { return capabilityFlag_ != 0; }

  uint32_t sectorToAddress(uint32_t sector, nVQKORAS100::tStatus& status);
  uint32_t addressToSector(uint64_t address, nVQKORAS100::tStatus& status);

  // Bytes in rising address order from bits 7-0 up.
  uint32_t read(uint64_t address, uint32_t length, nVQKORAS100::tStatus& status);
  void program(uint64_t address, uint32_t length, uint32_t data, nVQKORAS100::tStatus& status);
  void eraseSector(uint64_t address, nVQKORAS100::tStatus& status);

  void writeEnable(nVQKORAS100::tStatus& status);
  StatusFlags readStatus(nVQKORAS100::tStatus& status);
  void checkForErrors(nVQKORAS100::tStatus& status);
  void waitWhileBusy(nVQKORAS100::tStatus& status);

 private:
  void checkAddress(uint64_t address, uint32_t length, nVQKORAS100::tStatus& status);
  void waitForIdle(nVQKORAS100::tStatus& status);
  void startCommand(uint16_t count, uint8_t command, nVQKORAS100::tStatus& status);
  void writeRegister(S25FlashRegisterSet::tMap::tPlainRegister* r, uint32_t value,
                     nVQKORAS100::tStatus& status);

  S25FlashRegisterSet* registers_;
  uint16_t maxTransfer_;
  uint8_t capabilityFlag_;
};

}  // namespace vqzorvikkbd
