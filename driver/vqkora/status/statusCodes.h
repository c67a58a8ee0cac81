// Platform status codes (-52000 to -52031) and the translations between
// them and the kernel layer's results.
#pragma once
#include <stdint.h>

#include "vqkora/status/tStatus.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

enum : int64_t {
  kStatusOutOfMemory = -52000,
  kStatusKernelFailure = -52001,
  kStatusNotSupported = -52002,
  kStatusInvalidForDevice = -52003,
  kStatusInvalidArgument = -52005,
  kStatusNotFound = -52006,
  kStatusTimedOut = -52007,
  kStatusOSFailure = -52008,
  kStatusSessionClosing = -52009,
  kStatusWrongState = -52010,
  kStatusKernelFailure51000 = -52013,
  kStatusThreadRunning = -52016,
  kStatusSGLNotSetUp = -52017,
  kStatusHardwareNotReady = -52018,
  kStatusBufferTooSmall = -52019,
  kStatusResourceNotAvailable = -52020,
  kStatusDeviceIODisabled = -52022,
  kStatusKernelFailure51405 = -52023,
  kStatusCorruptData = -52024,
  kStatusWaitInterrupted = -52025,
  kStatusKernelFailure51106 = -52031,
};

// Driver-specific codes are 32-bit 0xbffaXXXX values stored sign-extended.
constexpr int64_t driverCode(uint32_t code) { return static_cast<int32_t>(code); }

// Kernel-layer result to platform code (0 stays 0; unpaired results -52008).
int64_t translateKixStatus(int32_t kixResult);
// Platform code to kernel-layer result (unpaired codes -51001).
int32_t toKixStatus(int64_t code);
// Stores the translated kernel-layer result; a success leaves the record alone.
bool setKixStatus(int32_t kixResult, nVQKORAS100::tStatus& status, const char* file,
                  uint64_t line);

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd

#define VQ_SET_KIX_STATUS(kixResult, status) \
  ::vqzorvikkbd::nVQKORA000::setKixStatus((kixResult), (status), __FILE__, __LINE__)
