// Kernel socket messages the driver sent, captured per port.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace host {

struct SocketMessage {
  uint32_t port;
  uint32_t type;
  std::vector<uint8_t> bytes;   // as sent (48 for notifier messages)
};

std::vector<SocketMessage> socketMessages(uint32_t port);
std::vector<SocketMessage> takeSocketMessages();
uint64_t liveSocketBuffers();

namespace fault {
inline constexpr const char* kSocketBuffer = "kix.createKernelSocketBuffer";
inline constexpr const char* kSocketSend = "kix.kernelSocketSend";
}  // namespace fault

}  // namespace host
