// A user creating and destroying the session's I/O notifier through the
// notifier codes while a suspend demotes the session, which tells the user
// through that notifier.
#include <cstring>

#include "boardDeviceFixture.h"
#include "host/sockets.h"
#include "kernel_thread.h"

namespace vqtest {
namespace {

using vqzorvikkbd::nVQKORA000::tDeviceCore;
using vqzorvikkbd::nVQKORA000::tEventDescriptor;

constexpr uint32_t kNotifierType = 0x80000000u;
constexpr uint32_t kPort = 4711;
constexpr uint64_t kFirstCookie = 0xC0C0000;
constexpr int kRounds = 16;
// Message types and the 48-byte layout: cookie at 0, payload size at 8.
constexpr uint32_t kData = 1;
constexpr uint32_t kClosed = 2;

uint64_t cookieOf(const host::SocketMessage& m) {
  uint64_t cookie = 0;
  std::memcpy(&cookie, m.bytes.data(), sizeof cookie);
  return cookie;
}

uint32_t payloadSizeOf(const host::SocketMessage& m) {
  uint32_t size = 0xFFFFFFFFu;
  std::memcpy(&size, m.bytes.data() + 8, sizeof size);
  return size;
}

class NotifierConcurrency : public BoundBoardTest {};

TEST_F(NotifierConcurrency, ANotifierComesAndGoesWhileASuspendDemotesTheSession) {
  void* a = openSession();
  host::takeSocketMessages();
  KernelThread user([&] {
    for (int i = 0; i < kRounds; ++i) {
      EXPECT_EQ(createNotifier(a, kFirstCookie + i, kPort, kNotifierType), 0);
      EXPECT_EQ(destroyNotifier(a, kNotifierType), 0);
    }
  });
  KernelThread pnp([&] {
    nVQKORAS100::tStatus status;
    EXPECT_TRUE(board()->changePnPState(tEventDescriptor(), tDeviceCore::kPnPStateIOSuspended, 2,
                                        false, status));
  });
  user.join();
  pnp.join();

  // Every notifier closed with its own cookie, in order; the demotion, when
  // it found one connected, sent one empty data message to that notifier
  // before its close.
  const std::vector<host::SocketMessage> messages = host::takeSocketMessages();
  int closed = 0;
  int data = 0;
  for (size_t i = 0; i < messages.size(); ++i) {
    const host::SocketMessage& m = messages[i];
    EXPECT_EQ(m.port, kPort);
    ASSERT_EQ(m.bytes.size(), 48u);
    EXPECT_EQ(payloadSizeOf(m), 0u);
    if (m.type == kClosed) {
      EXPECT_EQ(cookieOf(m), kFirstCookie + closed) << "close " << closed;
      ++closed;
    } else {
      EXPECT_EQ(m.type, kData);
      ++data;
      ASSERT_LT(i + 1, messages.size()) << "a demotion after the last close";
      EXPECT_EQ(messages[i + 1].type, kClosed);
      EXPECT_EQ(cookieOf(m), cookieOf(messages[i + 1])) << "demotion to another notifier";
    }
  }
  EXPECT_EQ(closed, kRounds);
  EXPECT_LE(data, 1);
  nVQKORAS100::tStatus status;
  EXPECT_TRUE(board()->changePnPState(tEventDescriptor(), tDeviceCore::kPnPStateReady, 2, false,
                                      status));
  close(a);
}

}  // namespace
}  // namespace vqtest
