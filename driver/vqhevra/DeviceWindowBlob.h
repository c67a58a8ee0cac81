// A tagged record read and written directly through a device window, with
// no copy in memory: every operation validates what the window holds now,
// and every change goes to the window at once with a fresh CRC-32.
#pragma once
#include <stdint.h>

#include "devicewindow/BoundedDeviceWindow.h"
#include "vqkora/memory/tUserBuffer.h"

namespace vqhevra {

class DeviceWindowBlob {
 public:
  typedef vqzorvikkbd::nVQKORA000::tUserBuffer tUserBuffer;

  // The record lives in [offset, offset + capacity) of the parent window.
  DeviceWindowBlob(devicewindow::iDeviceWindow& parent, uint32_t offset, uint32_t tag,
                   uint32_t capacity, nVQKORAS100::tStatus& status);
  ~DeviceWindowBlob() {}

  bool isCorrupt(nVQKORAS100::tStatus& status);
  bool isCorrupt();
  bool reload(nVQKORAS100::tStatus& status);
  uint32_t getStoredLength(nVQKORAS100::tStatus& status);
  uint32_t getLength(nVQKORAS100::tStatus& status);
  uint32_t read(uint32_t dataOffset, tUserBuffer& destination, nVQKORAS100::tStatus& status);
  void readRaw(uint32_t dataOffset, void* destination, uint64_t count,
               nVQKORAS100::tStatus& status);
  void setData(uint32_t dataOffset, tUserBuffer* source, nVQKORAS100::tStatus& status);
  void write(uint32_t dataOffset, const void* source, uint64_t count,
             nVQKORAS100::tStatus& status);
  void writeAndFlush(uint32_t dataOffset, const void* source, uint64_t count,
                     nVQKORAS100::tStatus& status);
  void flush(nVQKORAS100::tStatus& status);

 private:
  uint32_t computeWindowCrc(uint32_t offset, uint32_t length, nVQKORAS100::tStatus& status);
  void checkDataRange(uint32_t dataOffset, uint64_t count, nVQKORAS100::tStatus& status);
  uint32_t readWord(uint32_t offset, nVQKORAS100::tStatus& status);
  // The bytes, then the CRC word of the whole record, by write or by
  // writeAndFlush.
  void storeAndSeal(uint32_t dataOffset, const void* source, uint64_t count, bool andFlush,
                    nVQKORAS100::tStatus& status);

  devicewindow::BoundedDeviceWindow window_;
  uint32_t tag_;
  uint64_t maxData_;
};

}  // namespace vqhevra
