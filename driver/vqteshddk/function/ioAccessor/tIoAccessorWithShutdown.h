// An accessor whose every register access passes the device's gate: once
// the gate is closed with an error, nothing reaches the board.
#pragma once
#include <stdint.h>

#include "vqteshddk/function/ioAccessor/iIoAccessor.h"
#include "vqteshshared/tIOGate.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nFunction {
namespace nIoAccessor {

// Wraps each register access in a gate pass and forwards it to the inner accessor. The pass result
// is not tested here: a gate closed with an error puts that error into the status, and the inner
// accessor must then skip the access by itself, as tIoAccessorMapped does in usable(). An inner
// type that ignored the status would still reach the board.
template <class tInner>
class tIoAccessorWithShutdown : public nVQK9K_1_1::iIoAccessor {
 public:
  // An object built this way needs bind() before its first use, since the accesses dereference
  // both pointers.
  tIoAccessorWithShutdown() : inner_(nullptr), gate_(nullptr) {}
  tIoAccessorWithShutdown(tInner* inner, tIOGate* gate) : inner_(inner), gate_(gate) {}
  // Plain stores without a lock, so binding has to be finished before another thread uses the
  // accessor.
  void bind(tInner* inner, tIOGate* gate) {
    inner_ = inner;
    gate_ = gate;
  }

  void readBlock(uint32_t offset, uint32_t count, void* buffer, uint32_t flags,
                 nVQKORAS100::tStatus& status) override {
    // The pass lasts until the function returns, so a long block transfer counts as one call in
    // flight and waitForIdle() waits for the whole of it.
    tIOGatePass pass(*gate_, status);
    inner_->readBlock(offset, count, buffer, flags, status);
  }
  void writeBlock(uint32_t offset, uint32_t count, const void* buffer, uint32_t flags,
                  nVQKORAS100::tStatus& status) override {
    tIOGatePass pass(*gate_, status);
    inner_->writeBlock(offset, count, buffer, flags, status);
  }
  uint64_t read64(uint32_t offset, nVQKORAS100::tStatus& status) override {
    tIOGatePass pass(*gate_, status);
    // The register is read before the pass is destroyed, so the gate is left only after the
    // access. With the gate closed by an error, the caller gets whatever the inner accessor
    // returns on a failed status.
    return inner_->read64(offset, status);
  }
  uint32_t read32(uint32_t offset, nVQKORAS100::tStatus& status) override {
    tIOGatePass pass(*gate_, status);
    return inner_->read32(offset, status);
  }
  uint16_t read16(uint32_t offset, nVQKORAS100::tStatus& status) override {
    tIOGatePass pass(*gate_, status);
    return inner_->read16(offset, status);
  }
  uint8_t read8(uint32_t offset, nVQKORAS100::tStatus& status) override {
    tIOGatePass pass(*gate_, status);
    return inner_->read8(offset, status);
  }
  void write64(uint32_t offset, uint64_t value, nVQKORAS100::tStatus& status) override {
    tIOGatePass pass(*gate_, status);
    inner_->write64(offset, value, status);
  }
  void write32(uint32_t offset, uint32_t value, nVQKORAS100::tStatus& status) override {
    tIOGatePass pass(*gate_, status);
    inner_->write32(offset, value, status);
  }
  void write16(uint32_t offset, uint16_t value, nVQKORAS100::tStatus& status) override {
    tIOGatePass pass(*gate_, status);
    inner_->write16(offset, value, status);
  }
  void write8(uint32_t offset, uint8_t value, nVQKORAS100::tStatus& status) override {
    tIOGatePass pass(*gate_, status);
    inner_->write8(offset, value, status);
  }
  // This query and the three below take no pass, so they are still forwarded after the gate has
  // closed. Accesses made through the mapped pointer are not counted by the gate either.
  bool isMemoryMappable() override { return inner_->isMemoryMappable(); }
  void* getMappedPointer(nVQKORAS100::tStatus& status) override {
    return inner_->getMappedPointer(status);
  }
  uint64_t getPhysicalAddress(nVQKORAS100::tStatus& status) override {
    return inner_->getPhysicalAddress(status);
  }
  uint64_t getWindowSize(nVQKORAS100::tStatus& status) override {
    return inner_->getWindowSize(status);
  }

 private:
  // Both pointers are borrowed and must outlive this object.
  tInner* inner_;
  tIOGate* gate_;
};

}  // namespace nIoAccessor
}  // namespace nFunction
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
