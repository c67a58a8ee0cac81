// The FPGA's child device: one physical device object of its own, through
// whose FPGA parent interface a child driver reaches the board kit, and the
// parent's default operations.
#pragma once
#include <stdint.h>

#include "source/teshPrimitives/iBoardKitObjects.h"
#include "vqkora/driver/tChildDevice.h"

namespace vqzorvikkbd {

namespace nVQK9K_1_1 {

class tFpgaParent {
 public:
  static constexpr uint32_t kControlLookupInterface = 0x87D;
  static constexpr uint32_t kControlSecond = 0x87E;

  explicit tFpgaParent(uint32_t interfaceNumber) : interfaceNumber_(interfaceNumber) {}
  virtual ~tFpgaParent() {}
  virtual uint32_t getDeviceID() { return interfaceNumber_; }
  virtual uint64_t control(uint32_t code, const void* in, uint64_t inSize, void* out,
                           uint64_t outSize, nVQKORAS100::tStatus& status);
  virtual void start(nVQKORAS100::tStatus&) {}
  virtual void stop() {}
  virtual void disconnect() {}

 protected:
  // The interface of a 16-byte id (-63193 for an unknown one).
  virtual uint64_t lookupInterface(const uint8_t id[16], nVQKORAS100::tStatus& status) = 0;
  virtual void secondOperation(const void*, uint64_t) {}

 private:
  uint32_t interfaceNumber_;
};

}  // namespace nVQK9K_1_1

// This board's parent on the board kit's objects. The interfaces it hands
// out come with the board kit's object set; until then every id is unknown.
class FpgaParent : public nVQK9K_1_1::tFpgaParent {
 public:
  FpgaParent(uint32_t interfaceNumber, iBoardKitObjects* boardKit)
      : tFpgaParent(interfaceNumber), boardKit_(boardKit) {}

 protected:
  uint64_t lookupInterface(const uint8_t id[16], nVQKORAS100::tStatus& status) override;

 private:
  iBoardKitObjects* boardKit_;
};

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
