// A stretch [offset, offset + size) of a larger device window: every access
// is checked against the stretch and passed on shifted by its offset.
#pragma once
#include "devicewindow/iDeviceWindow.h"

namespace devicewindow {

class BoundedDeviceWindow : public iDeviceWindow {
 public:
  static constexpr int64_t kStatusOutOfWindow = -240015;

  // Reports -240015 when the stretch does not fit the parent; built anyway.
  BoundedDeviceWindow(iDeviceWindow& parent, uint64_t offset, uint64_t size,
                      nVQKORAS100::tStatus& status);
  void checkRange(uint64_t offset, uint64_t length, nVQKORAS100::tStatus& status);

  void read(uint64_t offset, uint64_t length, void* destination,
            nVQKORAS100::tStatus& status) override;
  void write(const void* source, uint64_t offset, uint64_t length,
             nVQKORAS100::tStatus& status) override;
  void flush(uint64_t offset, uint64_t length, bool flag, nVQKORAS100::tStatus& status) override;
  void rangeOperation(uint64_t offset, uint64_t length, uint64_t argument,
                      nVQKORAS100::tStatus& status) override;
  void writeAndFlush(const void* source, uint64_t offset, uint64_t length, bool flag,
                     nVQKORAS100::tStatus& status) override;
  void reload(uint64_t offset, uint64_t length, nVQKORAS100::tStatus& status) override;
  uint64_t getSize() override { return size_; }

 private:
  bool admits(uint64_t offset, uint64_t length, nVQKORAS100::tStatus& status);

  iDeviceWindow* parent_;
  uint64_t base_;
  uint64_t size_;
};

}  // namespace devicewindow
