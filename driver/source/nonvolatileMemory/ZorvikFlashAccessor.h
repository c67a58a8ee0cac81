// A record's window on the flash: window offset 0 is flash address `base`.
// A store erases every 64 KiB sector its bytes touch, then programs them.
#pragma once
#include <stdint.h>

#include "source/nonvolatileMemory/ZorvikFlashMemory.h"
#include "vqhevra/iStorageAccessor.h"

namespace vqzorvikkbd {

class ZorvikFlashAccessor : public vqhevra::iStorageAccessor {
 public:
  // A base at or beyond the flash's end reports -52003; the window is
  // built all the same and its transfers fail in the flash driver.
  ZorvikFlashAccessor(ZorvikFlashMemory* flash, uint32_t base, nVQKORAS100::tStatus& status);
  ~ZorvikFlashAccessor() override {}

  void read(void* destination, uint32_t length, nVQKORAS100::tStatus& status) override;
  void write(const void* source, uint32_t length, nVQKORAS100::tStatus& status) override;
  void writeAt(uint32_t offset, const void* source, uint32_t length,
               nVQKORAS100::tStatus& status) override;
  uint32_t getBase() const { return base_; }

 private:
  uint32_t base_;
  ZorvikFlashMemory* flash_;
};

}  // namespace vqzorvikkbd
