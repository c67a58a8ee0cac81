// The driver is built without RTTI, so its polymorphic classes have no type
// information; a test class derived from one needs its base's. This defines
// it in the test program from the base's mangled name (without _ZTI).
#pragma once
#include <cxxabi.h>

#define VQ_DRIVER_TYPEINFO(var, mangledName)                         \
  extern const abi::__class_type_info var asm("_ZTI" mangledName); \
  const abi::__class_type_info var(mangledName)
