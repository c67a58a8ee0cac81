// How far one device reaches into host memory, and its DMA buffers.
#pragma once
#include <stdint.h>

#include "vqkora/dma/tPageList.h"
#include "vqkora/status/tStatus.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

// What DMA needs of the device's PCI information block: the kernel layer's
// PCI device handle and the NUMA node (all ones: none).
struct tPCIInformationDMAView {
  void* pciHandle;
  uint32_t numaNode;
};

constexpr uint32_t kNoNumaNode = 0xFFFFFFFFu;

class tDMAConfiguration {
 public:
  enum tDMAType : uint32_t {
    kDMATypeNone = 0,
    kDMAType32Bit = 1,
    kDMAType64Bit = 2,
  };

  // Page-list flags passed through to the kernel layer.
  static constexpr uint32_t kFlagBelow4G = 2;

  tDMAConfiguration();
  virtual ~tDMAConfiguration();
  virtual void allocateDMABuffer(tPageList& pageList, uint64_t size, uint32_t flags,
                                 nVQKORAS100::tStatus& status, uint64_t alignment);
  virtual void freeDMABuffer(tPageList& pageList);

  // Set once by the PCI device when it configures DMA.
  void setConfiguration(tDMAType type, const tPCIInformationDMAView* pciInformation) {
    type_ = type;
    pciInformation_ = pciInformation;
  }
  tDMAType getType() const { return type_; }
  const tPCIInformationDMAView* getPCIInformation() const { return pciInformation_; }
  uint32_t getNumaNode() const {
    return pciInformation_ != nullptr ? pciInformation_->numaNode : kNoNumaNode;
  }
  void* getPCIHandle() const {
    return pciInformation_ != nullptr ? pciInformation_->pciHandle : nullptr;
  }

 private:
  tDMAType type_;
  const tPCIInformationDMAView* pciInformation_;
};

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
