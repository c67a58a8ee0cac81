// The FPGA parent of this board: hands the board kit's objects to the
// FPGA's child driver by interface identifier.
#pragma once
#include <stdint.h>

#include "source/teshPrimitives/TeshPrimitives.h"
#include "vqk9k/tFpgaParent.h"

namespace vqzorvikkbd {

class FpgaParent : public nVQK9K_1_1::tFpgaParent, public nVQK9K_1_1::iInterfaceProvider {
 public:
  FpgaParent(uint32_t interfaceNumber, TeshPrimitives* teshPrimitives)
      : tFpgaParent(interfaceNumber, this), teshPrimitives_(teshPrimitives) {}
  ~FpgaParent() override {}
  // Null and -63193 for an identifier not in the table.
  void* getInterface(const void* id, nVQKORAS100::tStatus& status) override;
  void releaseInterface(const void*, void*) override {}

 private:
  TeshPrimitives* teshPrimitives_;
};

}  // namespace vqzorvikkbd
