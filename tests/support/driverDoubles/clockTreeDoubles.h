// One adjustment-DAC output that sends its AD5686 write-and-update word
// straight over the SPI bus, with failures on demand: the primitives' tests
// fail a chosen DAC without counting SPI transfers. Built without RTTI.
#pragma once
#include <cstdint>

#include "source/registers/spi/iSpiBus.h"
#include "source/zorvikPrimitives/AdjustmentDac.h"

namespace vqtest {

class AdjustmentDacStandIn : public vqzorvikkbd::AdjustmentDac {
 public:
  // index 0 to 3: DAC A to D.
  AdjustmentDacStandIn(vqzorvikkbd::iSpiBus& bus, uint32_t index) : bus_(bus), index_(index) {}
  ~AdjustmentDacStandIn() override;
  bool writeDac(uint16_t code, nVQKORAS100::tStatus& status) override;

  // The next `count` writes fail with the SPI master's time-out.
  uint32_t failNext = 0;
  uint32_t writes = 0;

 private:
  vqzorvikkbd::iSpiBus& bus_;
  uint32_t index_;
};

}  // namespace vqtest
