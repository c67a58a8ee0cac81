// Owns a FIFO primitive and walks it up or down through its states before
// each operation, so that its user never reserves, commits or arms.
#pragma once
#include <stdint.h>

#include "vqploq/tFifoPrimitiveWithState.h"

namespace vqzorvikkbd {
namespace nVQPLOQ100 {

class tAutoTransitioningFifoPrimitive : public iHostMemoryBasedFifoPrimitive {
 public:
  // Takes ownership of the primitive.
  explicit tAutoTransitioningFifoPrimitive(iHostMemoryBasedFifoPrimitive* primitive);
  ~tAutoTransitioningFifoPrimitive() override;
  tAutoTransitioningFifoPrimitive(const tAutoTransitioningFifoPrimitive&) = delete;
  tAutoTransitioningFifoPrimitive& operator=(const tAutoTransitioningFifoPrimitive&) = delete;

  void Reserve(nVQKORAS100::tStatus& status) override;
  void Commit(nVQKORAS100::tStatus& status) override;
  void Arm(nVQKORAS100::tStatus& status) override;
  void Disarm(nVQKORAS100::tStatus& status) override;
  void Uncommit(nVQKORAS100::tStatus& status) override;
  void Unreserve(nVQKORAS100::tStatus& status) override;
  void Terminate(nVQKORAS100::tStatus& status) override;
  void Abort(nVQKORAS100::tStatus& status) override;
  void Reset(nVQKORAS100::tStatus& status) override;
  uint32_t GetState() override;
  uint32_t getStride() override;
  bool isLittleEndian() override;
  bool requireContiguous() override;
  bool require32BitAddressable() override;
  uint32_t getMinAlignment() override;
  void setMaximumTransferSize(uint64_t bytes) override;
  void calculateBufferDimensions(uint64_t elements, uint64_t& elementsOut, uint64_t& bytesOut,
                                 nVQKORAS100::tStatus& status) override;
  void SetBuffer(iPageList* pageList, nVQKORAS100::tStatus& status) override;
  void Wait(uint64_t elements, uint32_t timeoutMs, uint64_t& position, uint64_t& acquired,
            uint64_t& available, nVQKORAS100::tStatus& status) override;
  void Grant(uint64_t elements, nVQKORAS100::tStatus& status) override;
  uint64_t ElementsBeforeEndOfBuffer(nVQKORAS100::tStatus& status) override;
  bool prefer32BitAddressable() override;
  void setContinuousDma(bool enable, nVQKORAS100::tStatus& status) override;

  iHostMemoryBasedFifoPrimitive* getPrimitive() const { return hostMemory_; }

 private:
  // Every step down runs on its own scratch status, merged.
  void walkDown(uint32_t target, nVQKORAS100::tStatus& status);
  // Stops at the first error.
  void walkUp(uint32_t target, nVQKORAS100::tStatus& status);
  void refresh(nVQKORAS100::tStatus& status);

  iHostMemoryBasedFifoPrimitive* owned_;
  iHostMemoryBasedFifoPrimitive* hostMemory_;
  uint8_t configurationChanged_;
};

}  // namespace nVQPLOQ100
}  // namespace vqzorvikkbd
