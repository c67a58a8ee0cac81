/*
 * Builds the managers of one board device and links them by address, so each can use those built
 * before it. Construction runs on one shared status: members first, then the late links, then
 * interrupt attach, handler registration and enable. The destructor undoes the interrupt steps in
 * the opposite order while the members still exist.
 */
#include "source/teshPrimitives/TeshPrimitives.h"

namespace vqzorvikkbd {

TeshPrimitives::TeshPrimitives(iBoardDevice* device,
                               const DeviceSpecificCapabilityAccessor* identity,
                               nVQKORAS100::tStatus& status)
    : boardManager_(device, status),
      downloadManager_(device, &boardManager_, DownloadManager::kChannel,
                       DownloadManager::kTimeoutMs, status),
      interruptManager_(&boardManager_, device, kInterruptMaskA, kInterruptMaskB, kStatusWords,
                        kQueuePairs, status),
      secondaryManager_(&interruptManager_, device, status),
      boardHandler_(device, &interruptManager_),
      fifoManager_(&boardManager_, device != nullptr ? device->getIOGate() : nullptr, status),
      deviceInfo_(identity),
      pciDeviceInfo_(device != nullptr ? device->getPCIDevice() : nullptr, status) {
  downloadManager_.setBridgePastGate(boardManager_.getBridgeAccessorPastGate());
  fifoManager_.setChannelStopAccess(boardManager_.getBridgeAccessorPastGate());
  // The handler is registered between attach and enable, so it is in place before board interrupts
  // can arrive.
  interruptManager_.attach(status);
  secondaryManager_.registerHandler(&boardHandler_, status);
  interruptManager_.enableBoardInterrupts(status);
}

// The board handler's thread is joined before the interrupt goes back.
TeshPrimitives::~TeshPrimitives() {
  // Each teardown step has a fresh status, so a failed disable does not carry into unregistering
  // the handler.
  nVQKORAS100::tStatus disable;
  interruptManager_.disableBoardInterrupts(disable);
  nVQKORAS100::tStatus unregister;
  secondaryManager_.unregisterHandler(&boardHandler_, unregister);
  interruptManager_.detach();
}

}  // namespace vqzorvikkbd
