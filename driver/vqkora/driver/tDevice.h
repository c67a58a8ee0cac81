// The platform's device: the per-device callbacks of the kernel-layer
// driver record and the bus-services FDO removal.
#pragma once
#include <stdint.h>

namespace vqzorvikkbd {
namespace nVQKORA000 {

class tDevice {
 public:
  static int32_t openCallback(void** fileContext);
  static void closeCallback(void* session);
  static int32_t readCallback(void* session, uint64_t userAddress, uint64_t length,
                              void* unused, uint64_t* countOut);
  static int32_t writeCallback(void* session, uint64_t userAddress, uint64_t length,
                               void* unused, uint64_t* countOut);
  static int32_t ioControlCallback(void* session, uint32_t code, uint64_t argument);
  static void removeCallback(void* device);
  static int32_t mapMemoryCallback(void* session, uint64_t requestArgument, void* kernelMap,
                                   uint32_t* mappedOut, void** contextOut);
  static void unmapMemoryCallback(void* map);
  static void releaseCallback(void* device);
  static void removeFDOWaitForChildren(void* fdoRecord);
};

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
