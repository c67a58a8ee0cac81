/*
 * Keeps a shadow value per register address and moves it to and from the device. get and set touch
 * only the shadow, flush and refresh carry one register across through accessWrite and accessRead,
 * and write and read combine the two steps. The specialised maps supply the accessors, over a
 * mapped window or as SPI words. Register operations return early when the status is already
 * fatal, so callers can chain them and check once.
 */
#include "boardRegisterDoubles.h"

#include <thread>

#include "vqkora/kix/nVQKIX_iomem.h"
#include "vqkora/status/statusCodes.h"

namespace vqtest {
namespace {

using nVQKORAS100::tStatus;
constexpr int64_t kInvalid = vqzorvikkbd::nVQKORA000::kStatusInvalidArgument;

// Drops the top eight bits, so 0x80000010 and 0xC0000010 both give address 0x10.
uint32_t addressOf(uint32_t id) { return id & 0xFFFFFFu; }
// Below 0x800 a value is cut to 32 bits: setting 0x123456789 keeps 0x23456789.
uint64_t widthMask(uint32_t address) { return address >= 0x800 ? ~0ull : 0xFFFFFFFFull; }

}  // namespace

// StandInDacMap's accessWrite passes its status on unchecked and relies on the fatal test here.
void StandInDacAccessor::write(uint32_t address, uint32_t value, tStatus& status) {
  if (status.isFatal()) return;
  spi_->spiWrite(chipSelect_, address, value, status);
}

// Under the Itanium C++ ABI these out-of-line destructors are the classes' key functions, so the
// vtables are emitted in this source. Making them inline would move the vtables into the files
// that include the header.
StandInRegMapBase::~StandInRegMapBase() {}
StandInRegMap<pix::RegisterWindow>::~StandInRegMap() {}
StandInRegMap<StandInDacAccessor>::~StandInRegMap() {}
StandInFpga::~StandInFpga() {}
StandInCpld::~StandInCpld() {}

bool StandInRegMapBase::known(uint32_t id, tStatus& status) const {
  const uint32_t a = addressOf(id);
  // Bit 31 must be set and bits 24 to 30 are ignored. 0x80000010 passes; 0x10 lacks the bit and
  // 0x80000012 is not a multiple of 4.
  if ((id & 0x80000000u) != 0 && a < 0x1000 && a % 4 == 0) return true;
  VQ_SET_CODE(status, kInvalid);
  return false;
}

void StandInRegMapBase::get(uint32_t id, uint64_t& value, tStatus& status, uint32_t extension) {
  if (status.isFatal()) return;
  // Recorded before the id is checked, so a refused id still leaves its extension here.
  lastExtension['g'] = extension;
  value = 0;
  // Indexing adds a zero entry for an address not seen before, and flushRegMap will then write
  // that register too.
  if (known(id, status)) value = shadow[addressOf(id)];
}

void StandInRegMapBase::set(uint32_t id, uint64_t value, tStatus& status, uint32_t extension) {
  if (status.isFatal()) return;
  lastExtension['s'] = extension;
  if (known(id, status)) shadow[addressOf(id)] = value & widthMask(addressOf(id));
}

void StandInRegMapBase::read(uint32_t id, uint64_t& value, tStatus& status, uint32_t extension) {
  if (status.isFatal()) return;
  lastExtension['r'] = extension;
  value = 0;
  if (!known(id, status)) return;
  // If the device access fails, the shadow is unchanged and the caller gets the last known value.
  refresh(id, status, extension);
  value = shadow[addressOf(id)];
}

void StandInRegMapBase::write(uint32_t id, uint64_t value, bool force, tStatus& status,
                              uint32_t extension) {
  if (status.isFatal()) return;
  // One counter for all maps, so writes on two different maps also count as overlapping. The later
  // arrival records it in its own map.
  static std::atomic<int> inside{0};
  if (inside.fetch_add(1) != 0) ++overlaps;
  lastExtension['w'] = extension;
  set(id, value, status, extension);
  // Yielding between set and flush gives other threads a chance to enter, so that missing locking
  // in the callers shows up in overlaps.
  for (int i = 0; i < 3; ++i) std::this_thread::yield();
  flush(id, force, status, extension);
  // No return may come between the increment and this line, or every later write would count as an
  // overlap.
  inside.fetch_sub(1);
}

// The force flag is ignored: the shadow value goes out even when it has not changed.
void StandInRegMapBase::flush(uint32_t id, bool, tStatus& status, uint32_t extension) {
  if (status.isFatal()) return;
  lastExtension['f'] = extension;
  if (known(id, status)) accessWrite(addressOf(id), shadow[addressOf(id)], status);
}

void StandInRegMapBase::refresh(uint32_t id, tStatus& status, uint32_t extension) {
  if (status.isFatal()) return;
  lastExtension['e'] = extension;
  if (!known(id, status)) return;
  const uint64_t value = accessRead(addressOf(id), status);
  // A failed access must not replace the last known value.
  if (status.isNotFatal()) shadow[addressOf(id)] = value;
}

// On entry count is the capacity of both arrays, on success the number of fields.
void StandInRegMapBase::getRegisterFormat(uint32_t id, uint32_t& count, pix::FieldType* types,
                                          uint64_t* masks, tStatus& status) const {
  if (status.isFatal()) return;
  if (addressOf(id) != 0x10) {
    count = 0;
    VQ_SET_CODE(status, vqzorvikkbd::nVQKORA000::kStatusNotSupported);
    return;
  }
  // A capacity below 3 fails with count and both arrays untouched.
  if (count < 3) {
    VQ_SET_CODE(status, vqzorvikkbd::nVQKORA000::kStatusBufferTooSmall);
    return;
  }
  const pix::FieldType t[3] = {pix::kFieldTypeU8, pix::kFieldTypeU16, pix::kFieldTypeBit};
  // The masks select bits in place: 0x1ABCD42 splits into 0x42, 0xABCD00 and 0x1000000.
  const uint64_t m[3] = {0xFF, 0xFFFF00, 0x1000000};
  for (int i = 0; i < 3; ++i) {
    types[i] = t[i];
    masks[i] = m[i];
  }
  count = 3;
}

void StandInRegMapBase::flushRegMap(bool force, tStatus& status) {
  if (status.isFatal()) return;
  for (const auto& [address, value] : shadow) {
    // A fresh status for each register lets the rest go out after one fails; merge collects the
    // outcomes.
    tStatus local;
    // Bit 31 is put back because known refuses an id without it. The address is already a key, so
    // flush inserts nothing while the loop iterates.
    flush(0x80000000u | address, force, local, 0);
    status.merge(local);
    (void)value;
  }
}

// Covers only registers already in the shadow, not the whole address range.
void StandInRegMapBase::refreshRegMap(tStatus& status) {
  if (status.isFatal()) return;
  for (const auto& [address, value] : shadow) {
    tStatus local;
    refresh(0x80000000u | address, local, 0);
    status.merge(local);
    (void)value;
  }
}

uint64_t StandInRegMap<pix::RegisterWindow>::accessRead(uint32_t address, tStatus& status) {
  if (status.isFatal()) return 0;
  auto* p = reinterpret_cast<volatile uint8_t*>(window_->mappedAddress + address);
  if (address < 0x800) return nVQKIX100_memoryRead32(p);
  // The high half sits four bytes up: 0x89ABCDEF at p and 1 at p + 4 give 0x189ABCDEF.
  return nVQKIX100_memoryRead32(p) | static_cast<uint64_t>(nVQKIX100_memoryRead32(p + 4)) << 32;
}

void StandInRegMap<pix::RegisterWindow>::accessWrite(uint32_t address, uint64_t value,
                                                    tStatus& status) {
  if (status.isFatal()) return;
  auto* p = reinterpret_cast<volatile uint8_t*>(window_->mappedAddress + address);
  // A 64-bit register takes two 32-bit writes, low half first.
  nVQKIX100_memoryWrite32(p, static_cast<uint32_t>(value));
  if (address >= 0x800) nVQKIX100_memoryWrite32(p + 4, static_cast<uint32_t>(value >> 32));
}

uint64_t StandInRegMap<StandInDacAccessor>::accessRead(uint32_t, tStatus& status) {
  // The adjustment DACs cannot be read.
  VQ_SET_CODE(status, kInvalid);
  return 0;
}

void StandInRegMap<StandInDacAccessor>::accessWrite(uint32_t address, uint64_t value,
                                                   tStatus& status) {
  accessor_->write(address, static_cast<uint32_t>(value), status);
}

uint32_t StandInCpld::spiRead(uint32_t chipSelect, uint32_t address, tStatus& status) {
  if (status.isFatal()) return 0;
  uint32_t value = 0;
  // A refused transfer is reported through the status; the returned value is 0 unless the bus
  // changed it.
  if (!bus_.read(chipSelect, address, value)) {
    VQ_SET_CODE(status, vqzorvikkbd::nVQKORA000::kStatusHardwareNotReady);
  }
  return value;
}

void StandInCpld::spiWrite(uint32_t chipSelect, uint32_t address, uint32_t value,
                           tStatus& status) {
  if (status.isFatal()) return;
  if (!bus_.write(chipSelect, address, value)) {
    VQ_SET_CODE(status, vqzorvikkbd::nVQKORA000::kStatusHardwareNotReady);
  }
}

}  // namespace vqtest

// These definitions match the extern template declarations in the header; without them, code using
// the holders would not link. They must stand outside vqtest, in a namespace enclosing the
// templates.
template class vqzorvikkbd::tFpgaRegisters<vqtest::StandInWindowMap, vqtest::StandInWindowMap,
                                           vqtest::StandInWindowMap, vqtest::StandInWindowMap>;
template class vqzorvikkbd::tCpldRegisters<vqtest::StandInWindowMap, vqtest::StandInWindowMap>;
template class vqzorvikkbd::tAdjustmentDacRegisters<vqtest::StandInDacAccessor,
                                                    vqtest::StandInDacAccessor,
                                                    vqtest::StandInDacMap, vqtest::StandInDacMap>;
