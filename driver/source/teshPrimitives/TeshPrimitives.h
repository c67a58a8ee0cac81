// The board kit of one board device: built in a fixed order with this
// board's parameters, the board interrupt attached and enabled, torn down
// in reverse; the managers are handed out by getters.
#pragma once
#include <stdint.h>

#include "source/teshPrimitives/BoardManager.h"
#include "source/teshPrimitives/DownloadManager.h"
#include "source/teshPrimitives/FpgaRegisterInfo.h"
#include "source/teshPrimitives/InterruptHandler.h"
#include "source/teshPrimitives/InterruptManager.h"
#include "source/teshPrimitives/TeshDeviceInfo.h"
#include "source/teshPrimitives/iBoardDevice.h"
#include "vqteshddk/board/deviceInfo/pci/tPciDeviceInfo.h"
#include "vqteshddk/board/fifoManager/tFifoManagerGlemmWithShutdown.h"
#include "vqteshddk/board/interruptManager/tSecondaryInterruptManager.h"

namespace vqzorvikkbd {

// The bridge interrupt sources this board enables.
inline constexpr uint32_t kInterruptMaskA = 0x10000200;
inline constexpr uint32_t kInterruptMaskB = 0x01000000;

class TeshPrimitives {
 public:
  using tFifoManager = nVQTESHDDK_4_0::nBoard::nFifoManager::tFifoManagerGlemmWithShutdown;
  using tSecondaryManager =
      nVQTESHDDK_4_0::nBoard::nInterruptManager::tSecondaryInterruptManager;
  using tPciDeviceInfo = nVQTESHDDK_4_0::nBoard::nDeviceInfo::nPci::tPciDeviceInfo;

  static constexpr uint32_t kStatusWords = 1;
  static constexpr uint32_t kQueuePairs = 8;

  // identity: the device's identity record, or null. The first error of
  // the steps stays in the status; the caller then deletes the set.
  TeshPrimitives(iBoardDevice* device, const DeviceSpecificCapabilityAccessor* identity,
                 nVQKORAS100::tStatus& status);
  virtual ~TeshPrimitives();

  BoardManager* getBoardManager() { return &boardManager_; }
  FpgaRegisterInfo* getFpgaRegisterInfo() { return &fpgaRegisterInfo_; }
  DownloadManager* getDownloadManager() { return &downloadManager_; }
  InterruptManager* getInterruptManager() { return &interruptManager_; }
  tFifoManager* getFifoManager() { return &fifoManager_; }
  TeshDeviceInfo* getDeviceInfo() { return &deviceInfo_; }
  tPciDeviceInfo* getPciDeviceInfo() { return &pciDeviceInfo_; }
  tSecondaryManager* getSecondaryInterruptManager() { return &secondaryManager_; }

 private:
  // Members are built in this order and destroyed in reverse.
  BoardManager boardManager_;
  FpgaRegisterInfo fpgaRegisterInfo_;
  DownloadManager downloadManager_;
  InterruptManager interruptManager_;
  tSecondaryManager secondaryManager_;
  InterruptHandler boardHandler_;
  tFifoManager fifoManager_;
  TeshDeviceInfo deviceInfo_;
  tPciDeviceInfo pciDeviceInfo_;
};

}  // namespace vqzorvikkbd
