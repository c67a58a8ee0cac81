// A FIFO buffer's page list as one circular chain of bridge links.
#pragma once
#include <stdint.h>

#include "vqkora/GLEMM/tGLEMMSGL.h"
#include "vqkora/dma/tDMAConfiguration.h"
#include "vqteshddk/function/fifo/iPageList.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nFunction {
namespace nFifo {

class tGlemmDMALinkChain {
 public:
  tGlemmDMALinkChain();
  ~tGlemmDMALinkChain();
  tGlemmDMALinkChain(const tGlemmDMALinkChain&) = delete;
  tGlemmDMALinkChain& operator=(const tGlemmDMALinkChain&) = delete;

  void initialize(uint32_t linkSize, nVQKORAS100::tStatus& status);
  // Any error leaves the chain uncommitted.
  void build(iPageList* pageList, nVQKORAS100::tStatus& status);
  uint64_t getFirstLinkAddress(nVQKORAS100::tStatus& status);
  uint64_t getFirstLinkSize(nVQKORAS100::tStatus& status);
  void setMaximumTransferSize(uint64_t bytes) { maximumTransferSize_ = bytes; }
  bool isCommitted() const { return committed_ != 0; }
  const nVQKORA000::tGLEMMSGL& getSGL() const { return sgl_; }

 private:
  // Adds the whole buffer once; counts link changes.
  void describe(iPageList* pageList, uint64_t total, bool forceNewLink, uint32_t& changes,
                nVQKORAS100::tStatus& status);

  uint32_t linkSize_;
  // The configuration outlives the list, which frees its link memory
  // through it.
  nVQKORA000::tDMAConfiguration configuration_;
  nVQKORA000::tGLEMMSGL sgl_;
  uint64_t maximumTransferSize_;
  uint8_t committed_;
};

}  // namespace nFifo
}  // namespace nFunction
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
