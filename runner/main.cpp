// Runs the driver's main job on the simulated platform: load the driver
// object through its entry point, show what it registered, unload.
#include <cstdio>

#include "host/debugger.h"
#include "host/driverRegistry.h"
#include "host/memory.h"

int main() {
  host::setDebuggerEcho(true);
  const int32_t result = host::loadDriver();
  std::printf("driver entry: %d\n", result);
  if (result < 0) return 1;
  const nVQKIX200_tDriverRecord& record = host::kernelDriverRecord();
  std::printf("kernel layer: driver \"%s\" registered: %s\n", record.name,
              host::kernelDriverRegistered() ? "yes" : "no");
  if (const nDVX_tDriverRecord* bus = host::busDriverRecord()) {
    std::printf("bus services: driver \"%s\", device IDs:\n", bus->name);
    for (const char* const* id = bus->deviceIds; *id != nullptr; ++id) {
      std::printf("    %s\n", *id);
    }
  }
  host::unloadDriver();
  const host::AllocationStats stats = host::allocationStats();
  std::printf("unloaded: registered %s, %llu kernel blocks still allocated\n",
              host::kernelDriverRegistered() ? "yes" : "no",
              static_cast<unsigned long long>(stats.liveBlocks));
  return stats.liveBlocks == 0 && !host::kernelDriverRegistered() ? 0 : 1;
}
