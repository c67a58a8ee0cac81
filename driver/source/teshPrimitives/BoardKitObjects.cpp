// The board device's view of the board kit's object set: created in
// order, torn down in reverse, by TeshPrimitives itself.
#include "source/teshPrimitives/iBoardKitObjects.h"
#include "vqkora/cppNewDelete/newDelete.h"

namespace vqzorvikkbd {

namespace {

class BoardKitObjects : public iBoardKitObjects {
 public:
  explicit BoardKitObjects(TeshPrimitives* set) : set_(set) {}
  ~BoardKitObjects() override { delete set_; }
  nVQTESHDDK_4_0::nBoard::nBoardManager::iBoardManager* getBoardManager() override {
    return set_->getBoardManager();
  }
  DownloadManager* getDownloadManager() override { return set_->getDownloadManager(); }
  void deactivateInterrupts() override { set_->getInterruptManager()->deactivate(); }
  void reactivateInterrupts() override { set_->getInterruptManager()->reactivate(); }
  void shutdownFifos(nVQKORAS100::tStatus& status) override {
    set_->getFifoManager()->shutdown(status);
  }
  TeshPrimitives* getTeshPrimitives() override { return set_; }

 private:
  TeshPrimitives* set_;
};

}  // namespace

iBoardKitObjects* createBoardKitObjects(iBoardDevice* device,
                                        const DeviceSpecificCapabilityAccessor* identity,
                                        nVQKORAS100::tStatus& status) {
  auto* set = new (VQ_NEW_ARGS(status)) TeshPrimitives(device, identity, status);
  if (set != nullptr && status.isFatal()) {
    delete set;
    return nullptr;
  }
  if (set == nullptr) return nullptr;
  auto* view = new (VQ_NEW_ARGS(status)) BoardKitObjects(set);
  if (view == nullptr) delete set;
  return view;
}

}  // namespace vqzorvikkbd
