/*
 * Publishes null-terminated lists of property records through the kernel layer and withdraws them
 * again. For each record the type selects the address and byte length of the value, and the handle
 * returned by registration is kept in the record. That handle marks the record as registered, and
 * rollback after a failure shares its helper with full unregistration.
 */
#include "vqkora/driver/tProperty.h"

#include "vqkora/kix/nVQKIX_registration.h"
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {
namespace {

const char kEmptyText[1] = {0};

// Counts the terminating zero too: "abc" gives 4 and an empty text gives 1.
uint32_t textLength(const char* text) {
  uint32_t n = 0;
  while (text[n] != 0) ++n;
  return n + 1;
}

void valueOf(const tProperty& p, const void*& value, uint32_t& length) {
  switch (p.type) {
    case kPropertyI32:
    case kPropertyU32:
      value = &p.value;   // little-endian: the low 32 bits come first
      length = 4;
      return;
    case kPropertyText: {
      const char* text = reinterpret_cast<const char*>(p.value);
      if (text == nullptr || text[0] == 0) text = kEmptyText;
      value = text;
      length = textLength(text);
      return;
    }
    case kPropertyBytes:
      value = p.bytes;
      length = static_cast<uint32_t>(p.value);
      return;
    default:   // 100, 101
      value = &p.value;
      length = 8;
      return;
  }
}

void unregisterFirst(tProperty* const* list, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) {
    // Skipping handle 0 and clearing the others lets the same list be unregistered twice.
    if (list[i]->handle != 0) nVQKIX200_unregisterProperty(list[i]->handle);
    list[i]->handle = 0;
  }
}

}  // namespace

void registerPropertyList(uint32_t scope, uint64_t owner, tProperty* const* list,
                          nVQKORAS100::tStatus& status) {
  if (status.isFatal() || list == nullptr) return;
  for (uint64_t i = 0; list[i] != nullptr; ++i) {
    tProperty& p = *list[i];
    const void* value = nullptr;
    uint32_t length = 0;
    valueOf(p, value, length);
    p.handle = nVQKIX200_registerProperty(scope, owner, p.name, value, length);
    if (p.handle == 0) {
      // Record i already holds handle 0, so a failure at index 2 withdraws only records 0 and 1.
      unregisterFirst(list, i);
      VQ_SET_CODE(status, kStatusInvalidForDevice);
      return;
    }
  }
}

void unregisterPropertyList(tProperty* const* list) {
  if (list == nullptr) return;
  uint64_t count = 0;
  while (list[count] != nullptr) ++count;
  unregisterFirst(list, count);
}

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
