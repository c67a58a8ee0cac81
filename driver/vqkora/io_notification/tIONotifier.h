// Fixed-size event messages to a user-space listener over a kernel socket.
#pragma once
#include <stdint.h>

#include "vqkora/status/tStatus.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

// The first 12 bytes of the create-notifier parameter block.
struct tIONotifierParams {
  uint64_t cookie;
  uint32_t port;
};

class tIONotifier {
 public:
  static constexpr uint32_t kMessageSize = 48;
  static constexpr uint32_t kMaxPayload = 32;
  static constexpr uint32_t kTypeData = 1;
  static constexpr uint32_t kTypeClosed = 2;

  tIONotifier() : cookie_(0), closeBuffer_(nullptr), port_(0) {}

  virtual void initialize(const tIONotifierParams& params, nVQKORAS100::tStatus& status);
  // Sends the closing message in the buffer reserved at initialisation.
  virtual void close();
  virtual ~tIONotifier();
  virtual void notify(const void* payload, uint32_t size, nVQKORAS100::tStatus& status);

  bool isConnected() const { return closeBuffer_ != nullptr; }
  uint64_t getCookie() const { return cookie_; }
  uint32_t getPort() const { return port_; }

 private:
  void buildMessage(uint8_t (&message)[kMessageSize], const void* payload,
                    uint32_t size) const;

  uint64_t cookie_;
  void* closeBuffer_;
  uint32_t port_;
};

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
