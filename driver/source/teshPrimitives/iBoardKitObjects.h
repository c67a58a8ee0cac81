// What the board device uses of the board kit's object set: the board and
// download managers, the interrupt manager's deactivate and reactivate, and
// the FIFO manager's shutdown.
#pragma once
#include "source/teshPrimitives/DownloadManager.h"
#include "vqteshddk/board/boardManager/iBoardManager.h"

namespace vqzorvikkbd {

class iBoardKitObjects {
 public:
  virtual ~iBoardKitObjects() {}
  virtual nVQTESHDDK_4_0::nBoard::nBoardManager::iBoardManager* getBoardManager() = 0;
  virtual DownloadManager* getDownloadManager() = 0;
  virtual void deactivateInterrupts() = 0;
  virtual void reactivateInterrupts() = 0;
  virtual void shutdownFifos(nVQKORAS100::tStatus& status) = 0;
};

// Creates the set for a device: each object in order, torn down in reverse;
// null (with the code) when an object could not be made.
iBoardKitObjects* createBoardKitObjects(iBoardDevice* device, nVQKORAS100::tStatus& status);

}  // namespace vqzorvikkbd
