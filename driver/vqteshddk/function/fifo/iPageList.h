// A FIFO's host buffer as its user describes it: total size and the
// physically contiguous piece at an offset.
#pragma once
#include <stdint.h>

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nFunction {
namespace nFifo {

class iPageList {
 public:
  virtual ~iPageList() {}
  virtual uint64_t getSize() = 0;
  // Bus address of the byte at offset; length receives the contiguous
  // bytes from there.
  virtual uint64_t getSegment(uint64_t offset, uint64_t& length) = 0;
};

}  // namespace nFifo
}  // namespace nFunction
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
