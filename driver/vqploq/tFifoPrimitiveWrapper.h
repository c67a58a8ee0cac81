// The plain iFpgaFifo: forwards to its auto-transitioning primitive.
#pragma once
#include <stdint.h>

#include "vqploq/iFpgaFifo.h"
#include "vqploq/tAutoTransitioningFifoPrimitive.h"

namespace vqzorvikkbd {
namespace nVQPLOQ100 {

// Offers a host-memory FIFO through the iFpgaFifo calls by forwarding to one
// tAutoTransitioningFifoPrimitive, which makes the state changes. A start asks for Armed and a
// stop goes all the way down to Unreserved, so a start after a stop reserves, commits and arms
// anew. The wrapper has no state beyond that member, and destroying it destroys the primitive too.
class tFifoPrimitiveWrapper : public iFpgaFifo {
 public:
  // The auto-transitioning member takes ownership of the primitive.
  explicit tFifoPrimitiveWrapper(iHostMemoryBasedFifoPrimitive* primitive)
      : primitive_(primitive) {}
  ~tFifoPrimitiveWrapper() override {}

  void setBuffer(iPageList* pageList, nVQKORAS100::tStatus& status) override {
    primitive_.SetBuffer(pageList, status);
  }
  // Optional before wait or grant, which climb to Armed themselves.
  void start(nVQKORAS100::tStatus& status) override { primitive_.Arm(status); }
  void stop(nVQKORAS100::tStatus& status) override { primitive_.Unreserve(status); }
  void reset(nVQKORAS100::tStatus& status) override { primitive_.Reset(status); }
  // Leaves the state alone; a stop followed by a start clears the abort.
  void abort(nVQKORAS100::tStatus& status) override { primitive_.Abort(status); }
  void terminate(nVQKORAS100::tStatus& status) override { primitive_.Terminate(status); }
  bool requireContiguous() override { return primitive_.requireContiguous(); }
  bool require32BitAddressable() override { return primitive_.require32BitAddressable(); }
  uint32_t getMinAlignment() override { return primitive_.getMinAlignment(); }
  void calculateBufferDimensions(uint64_t elements, uint64_t& elementsOut, uint64_t& bytesOut,
                                 nVQKORAS100::tStatus& status) override {
    primitive_.calculateBufferDimensions(elements, elementsOut, bytesOut, status);
  }
  uint32_t getStride() override { return primitive_.getStride(); }
  bool isLittleEndian() override { return primitive_.isLittleEndian(); }
  void wait(uint64_t elements, uint32_t timeoutMs, uint64_t& position, uint64_t& acquired,
            uint64_t& available, nVQKORAS100::tStatus& status) override {
    primitive_.Wait(elements, timeoutMs, position, acquired, available, status);
  }
  void grant(uint64_t elements, nVQKORAS100::tStatus& status) override {
    primitive_.Grant(elements, status);
  }
  uint64_t elementsBeforeEndOfBuffer(nVQKORAS100::tStatus& status) override {
    return primitive_.ElementsBeforeEndOfBuffer(status);
  }
  bool prefer32BitAddressable() override { return primitive_.prefer32BitAddressable(); }
  // Not part of iFpgaFifo, so a caller holding only that interface cannot reach it.
  virtual void setContinuousDma(bool enable, nVQKORAS100::tStatus& status) {
    primitive_.setContinuousDma(enable, status);
  }

  uint32_t getState() { return primitive_.GetState(); }
  // The primitive stays owned here. Calling its transitions directly bypasses the walks, and their
  // order is then the caller's to keep.
  iHostMemoryBasedFifoPrimitive* getPrimitive() const { return primitive_.getPrimitive(); }

 private:
  tAutoTransitioningFifoPrimitive primitive_;
};

}  // namespace nVQPLOQ100
}  // namespace vqzorvikkbd
