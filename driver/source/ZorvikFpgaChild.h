// The FPGA's child device: one physical device object of its own, through
// whose FPGA parent interface a child driver reaches the board kit.
#pragma once
#include <stdint.h>

#include "source/teshPrimitives/FpgaParent.h"
#include "vqkora/driver/tChildDevice.h"

namespace vqzorvikkbd {

namespace nVQBUS_1_1 {

class tTeshPdo : public nVQKORA000::tChildDevice {
 public:
  struct tParameterFpga {
    FpgaParent* fpgaParent;   // owned until the child takes it
    uint32_t location;        // bus << 16 | device << 8 | function
    uint32_t vendorId;
    uint32_t deviceId;
    uint32_t auxValue;
    uint32_t reserved[2];
    uint32_t busTag;
    const char* name;
    uint8_t flags[2];
  };

  tTeshPdo(void* pdo, tParameterFpga& parameters);
  ~tTeshPdo() override;
  void start(const nVQKORA000::tEventDescriptor& ed, nVQKORAS100::tStatus& status) override;
  void stop(const nVQKORA000::tEventDescriptor& ed) override;
  void* getInterfaceForChild() override { return parameters_.fpgaParent; }
  void initializeOSAttributes(void* attributes, void* argument,
                              nVQKORAS100::tStatus& status) override;
  virtual void disconnect();

  const char* hardwareId() const { return firstId_; }
  const char* locationId() const { return secondId_; }

 private:
  const char* idList_[2];
  char firstId_[20];
  char secondId_[36];
  tParameterFpga parameters_;
};

}  // namespace nVQBUS_1_1

}  // namespace vqzorvikkbd
