// What the driver registered with the kernel layer: device interfaces,
// properties (with their values) and user-space add events.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct RegisteredInterface {
  uint64_t handle;
  void* driverHandle;
  uint64_t contextWord;
  std::string name;
  uint32_t index;
  void* interface;   // what a file opened on it starts with
};

struct RegisteredProperty {
  uint64_t handle;
  uint32_t scope;    // 0 device, 1 PCI, 2 interface
  uint64_t owner;
  std::string name;
  std::vector<uint8_t> value;   // the registered bytes, length as given

  uint32_t asU32() const;
  int32_t asI32() const;
  std::string asText() const;   // up to the first NUL
};

std::vector<RegisteredInterface> registeredInterfaces();
// In registration order; scope/owner filter when given.
std::vector<RegisteredProperty> registeredProperties();
std::vector<RegisteredProperty> registeredProperties(uint32_t scope, uint64_t owner);
std::optional<RegisteredProperty> findProperty(uint64_t owner, const std::string& name);
// Interface handles, in the order the events were sent.
std::vector<uint64_t> userspaceAddEvents();
void clearRegistrations();

namespace fault {
inline constexpr const char* kRegisterInterface = "kix.registerDeviceInterface";
inline constexpr const char* kRegisterProperty = "kix.registerProperty";
inline constexpr const char* kAddEvent = "kix.notifyUserspaceAddEvent";
}  // namespace fault

}  // namespace host
