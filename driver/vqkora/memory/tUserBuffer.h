// A user-space buffer {address, size}; data moves through the kernel
// layer's I/O-control copies, never by dereferencing the address.
#pragma once
#include <stdint.h>

#include "vqkora/status/tStatus.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

class tEventDescriptor;

class tUserBuffer {
 public:
  tUserBuffer(const tEventDescriptor* ed, uint64_t address, uint64_t size,
              nVQKORAS100::tStatus& status);
  ~tUserBuffer() {}

  // A range reaching past `size` (or longer than one copy can carry) is
  // refused with -52005 and nothing is copied.
  void read(uint64_t offset, void* destination, uint64_t length,
            nVQKORAS100::tStatus& status) const;
  void write(uint64_t offset, const void* source, uint64_t length,
             nVQKORAS100::tStatus& status) const;

  uint64_t getAddress() const { return address_; }
  uint64_t getSize() const { return size_; }

 private:
  bool checkRange(uint64_t offset, uint64_t length, nVQKORAS100::tStatus& status) const;

  uint64_t address_;
  uint64_t size_;
};

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
