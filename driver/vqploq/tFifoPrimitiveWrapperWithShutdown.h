// The iFpgaFifo handed out: every call that touches hardware passes the
// board kit's gate, so that after a fatal board status no FIFO call
// reaches the board.
#pragma once
#include <stdint.h>

#include "vqploq/iFpgaFifo.h"
#include "vqteshshared/tIOGate.h"

namespace vqzorvikkbd {
namespace nVQPLOQ100 {

template <class tInterface>
class tFifoPrimitiveWrapperWithShutdown : public tInterface {
 public:
  // Neither the inner FIFO nor the gate is owned.
  tFifoPrimitiveWrapperWithShutdown(tInterface* inner, nVQTESHDDK_4_0::tIOGate* gate)
      : inner_(inner), gate_(gate) {}
  ~tFifoPrimitiveWrapperWithShutdown() override {}

  void setBuffer(iPageList* pageList, nVQKORAS100::tStatus& status) override {
    if (tPass pass{*this, status, false}; pass.runs) inner_->setBuffer(pageList, pass.status());
  }
  void start(nVQKORAS100::tStatus& status) override {
    if (tPass pass{*this, status, false}; pass.runs) inner_->start(pass.status());
  }
  void stop(nVQKORAS100::tStatus& status) override {
    if (tPass pass{*this, status, true}; pass.runs) inner_->stop(pass.status());
  }
  void reset(nVQKORAS100::tStatus& status) override {
    if (tPass pass{*this, status, false}; pass.runs) inner_->reset(pass.status());
  }
  void abort(nVQKORAS100::tStatus& status) override {
    if (tPass pass{*this, status, true}; pass.runs) inner_->abort(pass.status());
  }
  void terminate(nVQKORAS100::tStatus& status) override {
    if (tPass pass{*this, status, true}; pass.runs) inner_->terminate(pass.status());
  }
  bool requireContiguous() override { return inner_->requireContiguous(); }
  bool require32BitAddressable() override { return inner_->require32BitAddressable(); }
  uint32_t getMinAlignment() override { return inner_->getMinAlignment(); }
  void calculateBufferDimensions(uint64_t elements, uint64_t& elementsOut, uint64_t& bytesOut,
                                 nVQKORAS100::tStatus& status) override {
    inner_->calculateBufferDimensions(elements, elementsOut, bytesOut, status);
  }
  uint32_t getStride() override { return inner_->getStride(); }
  bool isLittleEndian() override { return inner_->isLittleEndian(); }
  void wait(uint64_t elements, uint32_t timeoutMs, uint64_t& position, uint64_t& acquired,
            uint64_t& available, nVQKORAS100::tStatus& status) override {
    if (tPass pass{*this, status, false}; pass.runs) {
      inner_->wait(elements, timeoutMs, position, acquired, available, pass.status());
    }
  }
  void grant(uint64_t elements, nVQKORAS100::tStatus& status) override {
    if (tPass pass{*this, status, false}; pass.runs) inner_->grant(elements, pass.status());
  }
  uint64_t elementsBeforeEndOfBuffer(nVQKORAS100::tStatus& status) override {
    if (tPass pass{*this, status, false}; pass.runs) {
      return inner_->elementsBeforeEndOfBuffer(pass.status());
    }
    return 0;
  }
  bool prefer32BitAddressable() override { return inner_->prefer32BitAddressable(); }

  tInterface* getInner() const { return inner_; }

 private:
  // One pass of the gate. Inside an open gate the call runs on the
  // caller's status and is counted; past a closed gate the close status
  // goes into the caller's status (or, for the clean-up calls, into a
  // scratch one) and the call runs only when that holds no error.
  struct tPass {
    tPass(tFifoPrimitiveWrapperWithShutdown& wrapper, nVQKORAS100::tStatus& caller,
          bool cleanUp)
        : gate(*wrapper.gate_), target(caller), entered(false), runs(false) {
      if (caller.isFatal()) return;
      nVQKORAS100::tStatus& into = cleanUp ? scratch : caller;
      entered = gate.enter(into);
      runs = entered || into.isNotFatal();
    }
    ~tPass() {
      if (entered) gate.leave();
    }
    tPass(const tPass&) = delete;
    tPass& operator=(const tPass&) = delete;
    nVQKORAS100::tStatus& status() { return target; }

    nVQTESHDDK_4_0::tIOGate& gate;
    nVQKORAS100::tStatus& target;
    nVQKORAS100::tStatus scratch;
    bool entered;
    bool runs;
  };

  tInterface* inner_;
  nVQTESHDDK_4_0::tIOGate* gate_;
};

}  // namespace nVQPLOQ100
}  // namespace vqzorvikkbd
