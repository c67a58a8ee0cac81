// The one interface through which every register map is reached by id.
#pragma once
#include <stdint.h>

#include "vqkora/status/tStatus.h"

namespace pix {

// Width class of a field as getRegisterFormat reports it.
enum FieldType : uint32_t {
  kFieldTypeBit = 0,      // one bit
  kFieldTypeU8 = 1,       // 2 to 8 bits
  kFieldTypeU16 = 2,      // 9 to 16 bits
  kFieldTypeU32 = 3,      // 17 to 32 bits
  kFieldTypeU64 = 4,      // 33 to 64 bits
};

constexpr FieldType fieldTypeForWidth(uint32_t width) {
  return width <= 1 ? kFieldTypeBit
         : width <= 8 ? kFieldTypeU8
         : width <= 16 ? kFieldTypeU16
         : width <= 32 ? kFieldTypeU32
                       : kFieldTypeU64;
}

// Slot order is part of the contract: user-mode requests and every map rely
// on it. The trailing u32 of the first six operations is an extension word
// that no map reads.
template <class tStatusT>
class DynamicAccessInterfaceBase {
 public:
  virtual void get(uint32_t id, uint64_t& value, tStatusT& status, uint32_t extension) = 0;
  virtual void set(uint32_t id, uint64_t value, tStatusT& status, uint32_t extension) = 0;
  virtual void read(uint32_t id, uint64_t& value, tStatusT& status, uint32_t extension) = 0;
  virtual void write(uint32_t id, uint64_t value, bool force, tStatusT& status,
                     uint32_t extension) = 0;
  virtual void flush(uint32_t id, bool force, tStatusT& status, uint32_t extension) = 0;
  virtual void refresh(uint32_t id, tStatusT& status, uint32_t extension) = 0;
  virtual void getRegisterFormat(uint32_t id, uint32_t& count, FieldType* types,
                                 uint64_t* masks, tStatusT& status) const = 0;
  virtual void flushRegMap(bool force, tStatusT& status) = 0;
  virtual void refreshRegMap(tStatusT& status) = 0;
  virtual void markDirtyRegMap() = 0;
  virtual const char* getVersion() const = 0;
  virtual const char* getOldestCompatibleVersion() const = 0;
  virtual ~DynamicAccessInterfaceBase();
  virtual void reinitialize() = 0;
};

template <class tStatusT>
DynamicAccessInterfaceBase<tStatusT>::~DynamicAccessInterfaceBase() {}

extern template class DynamicAccessInterfaceBase<nVQKORAS100::tStatus>;

}  // namespace pix
