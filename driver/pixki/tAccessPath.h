// How a map's register reads and writes reach the hardware, by accessor
// type: chip accessors with read/write (SPI), write-only command accessors
// (the adjustment DACs), the memory-mapped window (kernel-layer 32-bit
// access at the window's mapped address plus the hardware address, outside
// the board kit's I/O gate) and the instruction accessor (32- or 64-bit
// instructions by register width).
#pragma once
#include <stdint.h>

#include "pixki/RegisterWindow.h"
#include "vqifw/InstructionRegisterAccessor.h"
#include "vqkora/kix/nVQKIX_iomem.h"
#include "vqkora/status/tStatus.h"

namespace pix {

template <class tAccessor>
struct tAccessPath {
  static constexpr bool kCanRead =
      requires(tAccessor* a, nVQKORAS100::tStatus& s) { a->read(uint32_t(0), s); };

  static uint32_t read32(tAccessor* a, uint32_t address, nVQKORAS100::tStatus& status) {
    if constexpr (kCanRead) {
      return static_cast<uint32_t>(a->read(address, status));
    } else {
      // The generator gives maps on such accessors no readable register.
      (void)a;
      (void)address;
      (void)status;
      return 0;
    }
  }
  static void write32(tAccessor* a, uint32_t address, uint32_t value,
                      nVQKORAS100::tStatus& status) {
    a->write(address, value, status);
  }
};

template <>
struct tAccessPath<RegisterWindow> {
  static constexpr bool kCanRead = true;
  static uint32_t read32(RegisterWindow* w, uint32_t address, nVQKORAS100::tStatus&) {
    return nVQKIX100_memoryRead32(
        reinterpret_cast<const volatile void*>(w->mappedAddress + address));
  }
  static void write32(RegisterWindow* w, uint32_t address, uint32_t value,
                      nVQKORAS100::tStatus&) {
    nVQKIX100_memoryWrite32(reinterpret_cast<volatile void*>(w->mappedAddress + address),
                            value);
  }
};

template <>
struct tAccessPath<vqifw::InstructionRegisterAccessor> {
  typedef vqifw::InstructionRegisterAccessor tAccessor;
  static constexpr bool kCanRead = true;
  static uint32_t read32(tAccessor* a, uint32_t address, nVQKORAS100::tStatus& status) {
    return static_cast<uint32_t>(a->read32(address, status));
  }
  static void write32(tAccessor* a, uint32_t address, uint32_t value,
                      nVQKORAS100::tStatus& status) {
    a->write32(address, value, status);
  }
  static uint64_t read64(tAccessor* a, uint32_t address, nVQKORAS100::tStatus& status) {
    return a->read(address, status);
  }
  static void write64(tAccessor* a, uint32_t address, uint64_t value,
                      nVQKORAS100::tStatus& status) {
    a->write(address, value, status);
  }
};

}  // namespace pix
