// The board kit's own status codes.
#pragma once
#include <stdint.h>

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {

enum : int64_t {
  kStatusChannelReserved = -63082,
  kStatusHardwareFault = -63150,
  kStatusNoSuchChannel = -63152,
  kStatusNotRegistered = -63152,
  kStatusFatalBoardStatus = -63170,
  kStatusBoardShutDown = -63171,
  kStatusNotOnThisBoard = -63193,
};

}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
