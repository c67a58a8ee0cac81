// Stand-ins for the primitives' neighbours while the board's own objects
// are not in this build: one adjustment-DAC output that sends its AD5686
// write-and-update word over the SPI bus, and the FPGA's transceiver side
// of the JESD204 link played on the link model. Built without RTTI.
#pragma once
#include <cstdint>

#include "host/clockTree.h"
#include "source/registers/spi/iSpiBus.h"
#include "source/zorvikPrimitives/AdjustmentDac.h"
#include "source/zorvikPrimitives/iMgtLink.h"

namespace vqtest {

class AdjustmentDacStandIn : public vqzorvikkbd::AdjustmentDac {
 public:
  // index 0 to 3: DAC A to D.
  AdjustmentDacStandIn(vqzorvikkbd::iSpiBus& bus, uint32_t index) : bus_(bus), index_(index) {}
  ~AdjustmentDacStandIn() override;
  bool writeDac(uint16_t code, nVQKORAS100::tStatus& status) override;

 private:
  vqzorvikkbd::iSpiBus& bus_;
  uint32_t index_;
};

class MgtLinkStandIn : public vqzorvikkbd::iMgtLink {
 public:
  explicit MgtLinkStandIn(host::JesdLink& link) : link_(link) {}
  ~MgtLinkStandIn() override;
  void initializeMgt(nVQKORAS100::tStatus& status) override;
  void checkMgtStatus(bool linkExpected, nVQKORAS100::tStatus& status) override;

  uint32_t bringUps = 0;
  uint32_t checks = 0;
  bool failBringUp = false;

 private:
  host::JesdLink& link_;
};

}  // namespace vqtest
