// The FPGA's child device: one physical device object of its own, through
// whose FPGA parent interface a child driver reaches the board kit, and the
// parent's default operations.
#pragma once
#include <stdint.h>

#include "source/teshPrimitives/iBoardKitObjects.h"
#include "vqk9k/tFpgaParent.h"
#include "vqkora/driver/tChildDevice.h"

namespace vqzorvikkbd {

// This board's parent on the board kit's objects. The interfaces it hands
// out come with the board kit's object set; until then every id is unknown.
class BoardKitFpgaParent : public nVQK9K_1_1::tFpgaParent,
                           public nVQK9K_1_1::iInterfaceProvider {
 public:
  BoardKitFpgaParent(uint32_t interfaceNumber, iBoardKitObjects* boardKit)
      : tFpgaParent(interfaceNumber, this), boardKit_(boardKit) {}
  void* getInterface(const void* id, nVQKORAS100::tStatus& status) override;
  void releaseInterface(const void*, void*) override {}

 private:
  iBoardKitObjects* boardKit_;
};

namespace nVQBUS_1_1 {

class tTeshPdo : public nVQKORA000::tChildDevice {
 public:
  struct tParameterFpga {
    BoardKitFpgaParent* fpgaParent;   // owned until the child takes it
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
