// An abstract window of bytes on a device. A read returns the bytes most
// recently stored at those offsets.
#pragma once
#include <stdint.h>

#include "vqkora/status/tStatus.h"

namespace devicewindow {

class iDeviceWindow {
 public:
  virtual ~iDeviceWindow() {}
  virtual void read(uint64_t offset, uint64_t length, void* destination,
                    nVQKORAS100::tStatus& status) = 0;
  virtual void write(const void* source, uint64_t offset, uint64_t length,
                     nVQKORAS100::tStatus& status) = 0;
  // Makes the stores into the range reach the device.
  virtual void flush(uint64_t offset, uint64_t length, bool flag, nVQKORAS100::tStatus& status) = 0;
  virtual void rangeOperation(uint64_t offset, uint64_t length, uint64_t argument,
                              nVQKORAS100::tStatus& status) = 0;
  virtual void writeAndFlush(const void* source, uint64_t offset, uint64_t length, bool flag,
                             nVQKORAS100::tStatus& status) = 0;
  // Later reads of the range return what the device holds now.
  virtual void reload(uint64_t offset, uint64_t length, nVQKORAS100::tStatus& status) = 0;
  virtual uint64_t getSize() = 0;
};

}  // namespace devicewindow
