#include "source/teshPrimitives/InterruptHandler.h"

namespace vqzorvikkbd {

bool InterruptHandler::isItMine() {
  if (interruptManager_->isBoardInterruptClaimed()) return false;
  const volatile uint64_t* word = interruptManager_->getBoardStatusPointer();
  return word != nullptr && *word != 0;
}

void InterruptHandler::onInterruptClaimed() { interruptManager_->claimBoardInterrupt(); }

// One 64-bit load: a word the bridge rewrites meanwhile arrives whole, old
// or new, never half of each.
void InterruptHandler::serviceInterrupt() {
  const volatile uint64_t* word = interruptManager_->getBoardStatusPointer();
  device_->shutDownOnBoardError(word != nullptr ? *word : 0);
  interruptManager_->acknowledgeBoardInterrupt();
}

}  // namespace vqzorvikkbd
