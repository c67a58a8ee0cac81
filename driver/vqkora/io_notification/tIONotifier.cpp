/*
 * Sends 48-byte messages to a listener's port, each with the cookie, the payload length and up to
 * 32 payload bytes. Initialisation stores cookie and port and reserves one socket buffer, whose
 * presence marks the notifier as connected. Each notify allocates its own buffer, while close uses
 * up the reserved one.
 */
#include "vqkora/io_notification/tIONotifier.h"

#include "vqkora/kix/nVQKIX_socket.h"
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

void tIONotifier::initialize(const tIONotifierParams& params, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  // Reserved now so that closing never needs memory.
  void* buffer = nVQKIX250_createKernelSocketBuffer(kMessageSize);
  if (buffer == nullptr) {
    VQ_SET_CODE(status, kStatusOutOfMemory);
    return;
  }
  // The old reserve is released only once its replacement exists, so a failed allocation leaves an
  // earlier connection unchanged.
  if (closeBuffer_ != nullptr) nVQKIX250_releaseKernelSocketBuffer(closeBuffer_);
  closeBuffer_ = buffer;
  cookie_ = params.cookie;
  port_ = params.port;
}

void tIONotifier::buildMessage(uint8_t (&message)[kMessageSize], const void* payload,
                               uint32_t size) const {
  // Clearing everything first keeps stale stack bytes from the listener: a 5-byte payload fills
  // bytes 12 to 16, and 17 to 47 stay zero.
  __builtin_memset(message, 0, kMessageSize);
  __builtin_memcpy(message, &cookie_, sizeof cookie_);
  __builtin_memcpy(message + 8, &size, sizeof size);
  if (size != 0) __builtin_memcpy(message + 12, payload, size);
}

void tIONotifier::notify(const void* payload, uint32_t size, nVQKORAS100::tStatus& status) {
  if (size > kMaxPayload) VQ_SET_CODE(status, kStatusInvalidArgument);
  if (status.isFatal()) return;
  void* buffer = nVQKIX250_createKernelSocketBuffer(kMessageSize);
  if (buffer == nullptr) {
    VQ_SET_CODE(status, kStatusOutOfMemory);
    return;
  }
  uint8_t message[kMessageSize];
  buildMessage(message, payload, size);
  const int32_t result = nVQKIX250_kernelSocketSend(buffer, port_, kTypeData, message,
                                                    kMessageSize);
  VQ_SET_KIX_STATUS(result, status);
  // On success the kernel layer owns the buffer.
  if (result != 0) nVQKIX250_releaseKernelSocketBuffer(buffer);
}

void tIONotifier::close() {
  if (closeBuffer_ == nullptr) return;
  uint8_t message[kMessageSize];
  buildMessage(message, nullptr, 0);
  if (nVQKIX250_kernelSocketSend(closeBuffer_, port_, kTypeClosed, message, kMessageSize) !=
      0) {
    nVQKIX250_releaseKernelSocketBuffer(closeBuffer_);
  }
  // Cleared whether or not the send worked, since the buffer is given up both ways; a second close
  // or the destructor then finds nothing to release.
  closeBuffer_ = nullptr;
  port_ = 0;
}

tIONotifier::~tIONotifier() {
  // A notifier destroyed while connected gives its reserved buffer back.
  if (closeBuffer_ != nullptr) nVQKIX250_releaseKernelSocketBuffer(closeBuffer_);
}

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
