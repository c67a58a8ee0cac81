// Property records published through the kernel layer, and the
// registration of null-terminated lists of them.
#pragma once
#include <stdint.h>

#include "vqkora/status/tStatus.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

enum tPropertyType : uint64_t {
  kPropertyI32 = 50,
  kPropertyU32 = 51,
  kPropertyText = 85,
  kPropertyI64 = 100,
  kPropertyU64 = 101,
  kPropertyBytes = 187,
};

enum tPropertyScope : uint32_t {
  kPropertyScopeDevice = 0,
  kPropertyScopePCI = 1,
  kPropertyScopeInterface = 2,
};

struct tProperty {
  const char* name;
  uint64_t type;
  uint64_t handle;   // registration handle; 0 while not registered
  // 50/51: low 32 bits; 100/101: all 64; 85: pointer to the text;
  // 187: low 32 bits hold the length of `bytes`.
  uint64_t value;
  const void* bytes;

  void setU32(uint32_t v) { value = v; }
  void setI32(int32_t v) { value = static_cast<uint32_t>(v); }
  void setText(const char* text) { value = reinterpret_cast<uint64_t>(text); }
};

// Registers every record in order; when one fails, the records of this list
// registered so far are unregistered again and -52003 is stored.
void registerPropertyList(uint32_t scope, uint64_t owner, tProperty* const* list,
                          nVQKORAS100::tStatus& status);
// Unregisters the registered records of a list.
void unregisterPropertyList(tProperty* const* list);

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
