// Kernel socket buffers and messages.
#include <mutex>
#include <set>

#include "host/faults.h"
#include "host/sockets.h"
#include "host/violations.h"
#include "vqkora/kix/nVQKIX_memory.h"
#include "vqkora/kix/nVQKIX_socket.h"

namespace {

// Models kernel sockets without delivering anything: a send records its message for later
// inspection. Creating a buffer reserves it, and it stays in the set until a successful send or a
// release takes it out and frees it. One mutex guards both the set and the recorded messages.
struct Sockets {
  std::mutex mutex;
  std::set<void*> buffers;
  std::vector<host::SocketMessage> messages;
};

Sockets& sockets() {
  static Sockets s;
  return s;
}

}  // namespace

namespace host {

std::vector<SocketMessage> socketMessages(uint32_t port) {
  std::lock_guard<std::mutex> lock(sockets().mutex);
  std::vector<SocketMessage> out;
  for (const SocketMessage& m : sockets().messages) {
    if (m.port == port) out.push_back(m);
  }
  return out;
}

// The swap leaves the record empty, so a second call returns only messages sent in between.
std::vector<SocketMessage> takeSocketMessages() {
  std::lock_guard<std::mutex> lock(sockets().mutex);
  std::vector<SocketMessage> out;
  out.swap(sockets().messages);
  return out;
}

uint64_t liveSocketBuffers() {
  std::lock_guard<std::mutex> lock(sockets().mutex);
  return sockets().buffers.size();
}

}  // namespace host

extern "C" {

void* nVQKIX250_createKernelSocketBuffer(uint32_t size) {
  if (host::shouldFail(host::fault::kSocketBuffer)) return nullptr;
  // Kernel memory, so a buffer the driver forgets shows in the books.
  void* buffer = nVQKIX100_malloc(size);
  // A failed allocation, also one forced by the allocator's own fault check, does not enter the
  // set.
  if (buffer == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(sockets().mutex);
  sockets().buffers.insert(buffer);
  return buffer;
}

int32_t nVQKIX250_kernelSocketSend(void* buffer, uint32_t port, uint32_t type,
                                   const void* message, uint32_t size) {
  {
    std::lock_guard<std::mutex> lock(sockets().mutex);
    if (sockets().buffers.count(buffer) == 0) {
      host::reportViolation("nVQKIX250_kernelSocketSend with a buffer not reserved");
      return -51009;
    }
  }
  // A send that fails here leaves the buffer reserved, so the caller still has to release it; a
  // successful send consumes it.
  if (host::shouldFail(host::fault::kSocketSend)) return -51202;
  const auto* bytes = static_cast<const uint8_t*>(message);
  std::lock_guard<std::mutex> lock(sockets().mutex);
  // The payload is copied from message, not from the buffer, which is freed without being read.
  sockets().messages.push_back(
      host::SocketMessage{port, type, std::vector<uint8_t>(bytes, bytes + size)});
  sockets().buffers.erase(buffer);
  nVQKIX100_free(buffer);
  return 0;
}

void nVQKIX250_releaseKernelSocketBuffer(void* buffer) {
  std::lock_guard<std::mutex> lock(sockets().mutex);
  if (sockets().buffers.erase(buffer) == 0) {
    host::reportViolation("nVQKIX250_releaseKernelSocketBuffer of a buffer not reserved");
    return;
  }
  nVQKIX100_free(buffer);
}

}  // extern "C"
