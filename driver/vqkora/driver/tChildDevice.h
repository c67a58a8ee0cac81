// Base of child devices: the object lives inside its physical device
// object's private record {u64 0, child object, u64 0, u64 0, u64 record
// size, object storage...}.
#pragma once
#include <stdint.h>

#include "vqkora/driver/tDeviceCore.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

class tChildDevice {
 public:
  static constexpr uint64_t kRecordHeaderSize = 48;

  explicit tChildDevice(void* pdo);
  virtual ~tChildDevice();
  virtual void start(const tEventDescriptor& ed, nVQKORAS100::tStatus& status) = 0;
  virtual void stop(const tEventDescriptor& ed) = 0;
  virtual void* getInterfaceForChild() = 0;
  virtual void initializeOSAttributes(void* attributeBlock, void* argument,
                                      nVQKORAS100::tStatus& status);
  virtual void* getOSAttributes(void* argument, nVQKORAS100::tStatus& status);

  void* getPhysicalDeviceObject() const { return pdo_; }

  static uint64_t privateRecordSize(uint64_t objectSize) {
    return kRecordHeaderSize + objectSize;
  }
  static uint64_t* privateRecord(void* pdo);
  // Where the child object is to be constructed.
  static void* objectStorage(void* pdo) { return privateRecord(pdo) + kRecordHeaderSize / 8; }
  static tChildDevice* fromPDO(void* pdo) {
    return reinterpret_cast<tChildDevice*>(privateRecord(pdo)[1]);
  }

 protected:
  void* pdo_;
  void* osAttributes_;
};

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
