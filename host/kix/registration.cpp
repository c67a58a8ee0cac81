// Device interfaces, properties and add events.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "host/faults.h"
#include "host/registration.h"
#include "host/violations.h"
#include "vqkora/kix/nVQKIX_registration.h"

namespace {

// Records in memory what is registered through the kernel interface: device interfaces, properties
// and userspace add events. The extern "C" functions append to or erase from one process-wide
// record, while the functions in namespace host hand out copies of it or empty it. A single mutex
// guards the record, and one counter supplies the handles of interfaces and properties alike, so a
// handle never names one of each.
struct Books {
  std::mutex mutex;
  uint64_t nextHandle = 0x1000;
  std::vector<host::RegisteredInterface> interfaces;
  std::vector<host::RegisteredProperty> properties;
  std::vector<uint64_t> addEvents;
};

Books& books() {
  static Books b;
  return b;
}

}  // namespace

namespace host {

// Copies at most four bytes and leaves the rest zero, so a short value is not read past its end.
// On a little-endian host the bytes 34 12 give 0x1234, and an empty value gives 0.
uint32_t RegisteredProperty::asU32() const {
  uint32_t v = 0;
  std::memcpy(&v, value.data(), std::min<size_t>(4, value.size()));
  return v;
}

int32_t RegisteredProperty::asI32() const { return static_cast<int32_t>(asU32()); }

// Stops at the first zero byte; a value without one is taken whole, so no terminator is required.
std::string RegisteredProperty::asText() const {
  const auto end = std::find(value.begin(), value.end(), 0);
  return std::string(value.begin(), end);
}

std::vector<RegisteredInterface> registeredInterfaces() {
  std::lock_guard<std::mutex> lock(books().mutex);
  return books().interfaces;
}

std::vector<RegisteredProperty> registeredProperties() {
  std::lock_guard<std::mutex> lock(books().mutex);
  return books().properties;
}

// Filters the copy made by the overload above, which has already let go of the mutex. Holding the
// lock around that call would deadlock, as std::mutex is not recursive.
std::vector<RegisteredProperty> registeredProperties(uint32_t scope, uint64_t owner) {
  std::vector<RegisteredProperty> out;
  for (const RegisteredProperty& p : registeredProperties()) {
    if (p.scope == scope && p.owner == owner) out.push_back(p);
  }
  return out;
}

// Scope is not compared: if an owner has the same name in two scopes, the property registered
// first is returned.
std::optional<RegisteredProperty> findProperty(uint64_t owner, const std::string& name) {
  for (const RegisteredProperty& p : registeredProperties()) {
    if (p.owner == owner && p.name == name) return p;
  }
  return std::nullopt;
}

std::vector<uint64_t> userspaceAddEvents() {
  std::lock_guard<std::mutex> lock(books().mutex);
  return books().addEvents;
}

// nextHandle keeps counting, so a handle from before the clearing does not match a later
// registration, and unregistering it is reported as unknown.
void clearRegistrations() {
  std::lock_guard<std::mutex> lock(books().mutex);
  books().interfaces.clear();
  books().properties.clear();
  books().addEvents.clear();
}

}  // namespace host

extern "C" {

uint64_t nVQKIX240_registerDeviceInterface(void* driverHandle, uint64_t contextWord,
                                           const char* name, uint32_t index,
                                           void* interface) {
  if (host::shouldFail(host::fault::kRegisterInterface)) return 0;
  Books& b = books();
  std::lock_guard<std::mutex> lock(b.mutex);
  // Handles start at 0x1000, which leaves 0 free to mean failure.
  const uint64_t handle = b.nextHandle++;
  b.interfaces.push_back(host::RegisteredInterface{handle, driverHandle, contextWord,
                                                   name != nullptr ? name : "", index,
                                                   interface});
  return handle;
}

void nVQKIX200_unregisterDeviceInterface(uint64_t interfaceHandle) {
  Books& b = books();
  std::lock_guard<std::mutex> lock(b.mutex);
  const auto it = std::find_if(b.interfaces.begin(), b.interfaces.end(),
                               [&](const auto& i) { return i.handle == interfaceHandle; });
  if (it == b.interfaces.end()) {
    host::reportViolation("nVQKIX200_unregisterDeviceInterface of an unknown handle");
    return;
  }
  b.interfaces.erase(it);
}

uint64_t nVQKIX200_registerProperty(uint32_t scope, uint64_t owner, const char* name,
                                    const void* value, uint32_t length) {
  if (host::shouldFail(host::fault::kRegisterProperty)) return 0;
  if (name == nullptr || (value == nullptr && length != 0)) return 0;
  host::RegisteredProperty p{0, scope, owner, name, {}};
  const auto* bytes = static_cast<const uint8_t*>(value);
  // The bytes are copied, so the caller may reuse its buffer afterwards. A null value gets here
  // only with length 0 and gives an empty property.
  p.value.assign(bytes, bytes + length);
  Books& b = books();
  std::lock_guard<std::mutex> lock(b.mutex);
  p.handle = b.nextHandle++;
  b.properties.push_back(std::move(p));
  return b.properties.back().handle;
}

void nVQKIX200_unregisterProperty(uint64_t handle) {
  Books& b = books();
  std::lock_guard<std::mutex> lock(b.mutex);
  const auto it = std::find_if(b.properties.begin(), b.properties.end(),
                               [&](const auto& p) { return p.handle == handle; });
  if (it == b.properties.end()) {
    host::reportViolation("nVQKIX200_unregisterProperty of an unknown handle");
    return;
  }
  b.properties.erase(it);
}

int32_t nVQKIX240_notifyUserspaceAddEvent(uint64_t interfaceHandle) {
  if (host::shouldFail(host::fault::kAddEvent)) return -51202;
  Books& b = books();
  std::lock_guard<std::mutex> lock(b.mutex);
  // The handle is recorded as given, without a lookup among the interfaces; repeated calls add
  // repeated entries in call order.
  b.addEvents.push_back(interfaceHandle);
  return 0;
}

}  // extern "C"
