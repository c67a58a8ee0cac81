// The FPGA parent of this board: hands the board kit's objects to the
// FPGA's child driver by interface identifier, while it is attached to an
// object set. The child outlives a device stop, the set does not: the
// device detaches the parent before the set goes and attaches it to the
// next one.
#pragma once
#include <stdint.h>

#include "source/teshPrimitives/TeshPrimitives.h"
#include "vqk9k/tFpgaParent.h"
#include "vqkora/synchronization/tMutex.h"

namespace vqzorvikkbd {

class FpgaParent : public nVQK9K_1_1::tFpgaParent, public nVQK9K_1_1::iInterfaceProvider {
 public:
  // Makes the lock the lookup takes (-52000 when it cannot be made; the
  // parent then hands out nothing).
  FpgaParent(uint32_t interfaceNumber, TeshPrimitives* teshPrimitives,
             nVQKORAS100::tStatus& status);
  ~FpgaParent() override;
  // Null and -63193 for an identifier not in the table, and for every
  // identifier while no object set is attached.
  void* getInterface(const void* id, nVQKORAS100::tStatus& status) override;
  void releaseInterface(const void*, void*) override {}
  // A lookup running meanwhile finishes before these return.
  void attach(TeshPrimitives* teshPrimitives);
  void detach() { attach(nullptr); }

 private:
  nVQKORA000::tMutex lock_;
  TeshPrimitives* teshPrimitives_;
};

}  // namespace vqzorvikkbd
