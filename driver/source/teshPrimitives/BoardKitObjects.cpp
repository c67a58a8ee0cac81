// The board kit's objects this driver has so far: board manager, then
// download manager. Interrupt and FIFO management come with their own
// managers; until then there is nothing to deactivate or shut down.
#include "source/teshPrimitives/BoardManager.h"
#include "source/teshPrimitives/iBoardKitObjects.h"
#include "vqkora/cppNewDelete/newDelete.h"

namespace vqzorvikkbd {

namespace {

class BoardKitObjects : public iBoardKitObjects {
 public:
  BoardKitObjects(iBoardDevice* device, nVQKORAS100::tStatus& status) {
    board_ = new (VQ_NEW_ARGS(status)) BoardManager(device, status);
    if (status.isFatal()) return;
    download_ = new (VQ_NEW_ARGS(status))
        DownloadManager(device, board_, DownloadManager::kChannel, DownloadManager::kTimeoutMs,
                        status);
  }
  ~BoardKitObjects() override {
    delete download_;
    delete board_;
  }
  nVQTESHDDK_4_0::nBoard::nBoardManager::iBoardManager* getBoardManager() override {
    return board_;
  }
  DownloadManager* getDownloadManager() override { return download_; }
  void deactivateInterrupts() override {}
  void reactivateInterrupts() override {}
  void shutdownFifos(nVQKORAS100::tStatus&) override {}

 private:
  BoardManager* board_ = nullptr;
  DownloadManager* download_ = nullptr;
};

}  // namespace

iBoardKitObjects* createBoardKitObjects(iBoardDevice* device, nVQKORAS100::tStatus& status) {
  auto* set = new (VQ_NEW_ARGS(status)) BoardKitObjects(device, status);
  if (set != nullptr && status.isFatal()) {
    delete set;
    set = nullptr;
  }
  return set;
}

}  // namespace vqzorvikkbd
