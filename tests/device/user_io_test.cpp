// User buffers, notifiers, user memory maps and property lists over the
// kernel layer's copies, sockets and registration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/faults.h"
#include "host/memory.h"
#include "host/registration.h"
#include "host/sockets.h"
#include "host/userMemory.h"
#include "vqkora/dma/tPageList.h"
#include "vqkora/driver/tProperty.h"
#include "vqkora/io_notification/tIONotifier.h"
#include "vqkora/memory/tUserBuffer.h"
#include "vqkora/memory/tUserMemoryMap.h"
#include "vqkora/status/statusCodes.h"

namespace vqtest {
namespace {

using namespace vqzorvikkbd::nVQKORA000;

// Drives the code that carries data between a driver and user space: bounded copies to and from a
// user buffer, fixed-size notifier messages, page mappings and property registration. A test makes
// a call and then looks at the status code and at what the modelled kernel layer recorded. A
// status that already holds an error turns later copies and registrations into no-ops, so it
// matters which status a call is given. Teardown empties the model's stores before it counts
// kernel blocks and socket buffers, so leftovers in them do not pass for leaks.
class UserIO : public ::testing::Test {
 protected:
  UserIO() { baseline_ = host::liveKernelBlocks(); }
  ~UserIO() override {
    host::userFreeAll();
    host::takeSocketMessages();
    host::clearRegistrations();
    EXPECT_EQ(host::liveKernelBlocks(), baseline_);
    EXPECT_EQ(host::liveSocketBuffers(), 0u);
  }
  uint64_t baseline_ = 0;
};

// --- user buffers -------------------------------------------------------------

struct BufferCase {
  uint64_t offset;
  uint64_t length;
  int64_t code;
};

class UserBufferRange : public UserIO, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(UserBufferRange, CopiesOnlyInsideTheBuffer) {
  const BufferCase& c = GetParam();
  const uint64_t address = host::userAlloc(64);
  std::vector<uint8_t> bytes(64);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  host::userWrite(address, bytes.data(), bytes.size());
  nVQKORAS100::tStatus status;
  const tUserBuffer buffer(nullptr, address, 64, status);

  // A refused length can be close to 2^64, so the vector is sized only for lengths under 128; a
  // refused read must not touch it.
  std::vector<uint8_t> got(c.length < 128 ? c.length : 0, 0xEE);
  const uint64_t copiesBefore = host::inboundCopies();
  buffer.read(c.offset, got.data(), c.length, status);
  EXPECT_EQ(status.getCode(), c.code);
  if (c.code == 0) {
    EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + c.offset));
    const std::vector<uint8_t> back(c.length, 0x5A);
    buffer.write(c.offset, back.data(), c.length, status);
    const auto now = host::userRead(address + c.offset, c.length);
    EXPECT_EQ(now, back);
  } else {
    EXPECT_EQ(host::inboundCopies(), copiesBefore) << "nothing reaches the kernel layer";
  }
}

// Offset 64 with length 0 is the last valid range; 60 + 5 = 65 and offset 65 are one too far. In
// the last row 8 + (2^64 - 5) wraps to 3, so a check on the plain sum would let it through.
INSTANTIATE_TEST_SUITE_P(Ranges, UserBufferRange,
                         ::testing::Values(BufferCase{0, 64, 0}, BufferCase{10, 20, 0},
                                           BufferCase{60, 4, 0}, BufferCase{64, 0, 0},
                                           BufferCase{60, 5, kStatusInvalidArgument},
                                           BufferCase{65, 0, kStatusInvalidArgument},
                                           BufferCase{8, UINT64_MAX - 4,
                                                      kStatusInvalidArgument}));

TEST_F(UserIO, UserBufferCopiesNothingOnAnErrorStatus) {
  const uint64_t address = host::userAlloc(16);
  nVQKORAS100::tStatus status;
  const tUserBuffer buffer(nullptr, address, 16, status);
  // Set after the buffer is built, so the constructor still sees status 0 and only the two copies
  // meet the error.
  VQ_SET_CODE(status, -52001);
  uint8_t byte = 0;
  const uint64_t before = host::inboundCopies() + host::outboundCopies();
  buffer.read(0, &byte, 1, status);
  buffer.write(0, &byte, 1, status);
  EXPECT_EQ(host::inboundCopies() + host::outboundCopies(), before);
  EXPECT_EQ(status.getCode(), -52001);
}

TEST_F(UserIO, UserBufferAtABadAddressReportsTheTranslatedKernelResult) {
  nVQKORAS100::tStatus status;
  const tUserBuffer buffer(nullptr, host::badUserAddress(), 16, status);
  uint8_t bytes[16];
  buffer.read(0, bytes, sizeof bytes, status);
  EXPECT_EQ(status.getCode(), translateKixStatus(host::kBadUserAddressResult));
  // The line above only compares with the translation function's own answer, which would also hold
  // if that were 0; this one makes sure the result is an error.
  EXPECT_LT(status.getCode(), 0);
}

// --- notifiers ------------------------------------------------------------------

class Notifier : public UserIO {
 protected:
  void connect() {
    nVQKORAS100::tStatus status;
    notifier_.initialize(tIONotifierParams{0xABCDEF01ull, 9}, status);
    // A failed ASSERT leaves only connect(), not the calling test, which then runs on with an
    // unconnected notifier.
    ASSERT_EQ(status.getCode(), 0);
    ASSERT_TRUE(notifier_.isConnected());
  }
  // Destroyed before the body of ~UserIO runs, so its reserved closing buffer must already be
  // released when the buffers are counted.
  tIONotifier notifier_;
};

struct NotifyCase {
  uint32_t size;
  int64_t code;
  bool sent;
};

class NotifyPayload : public Notifier, public ::testing::WithParamInterface<NotifyCase> {};

// A message is 8 bytes of cookie, 4 of size and the payload from byte 12, padded with zeros to 48.
// A payload of 5 fills bytes 12 to 16 and leaves 17 to 47 zero; the limit of 32 fills up to byte
// 43. At 33 the call is refused and nothing is sent.
TEST_P(NotifyPayload, SendsFortyEightBytesWithZeroFiller) {
  const NotifyCase& c = GetParam();
  connect();
  std::vector<uint8_t> payload(c.size);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(0xA0 + i);
  nVQKORAS100::tStatus status;
  notifier_.notify(payload.data(), c.size, status);
  EXPECT_EQ(status.getCode(), c.code);
  const auto messages = host::socketMessages(9);
  ASSERT_EQ(messages.size(), c.sent ? 1u : 0u);
  if (!c.sent) return;
  const auto& m = messages[0].bytes;
  ASSERT_EQ(m.size(), 48u);
  EXPECT_EQ(messages[0].type, 1u);
  uint64_t cookie;
  uint32_t size;
  std::memcpy(&cookie, m.data(), 8);
  std::memcpy(&size, m.data() + 8, 4);
  EXPECT_EQ(cookie, 0xABCDEF01ull);
  EXPECT_EQ(size, c.size);
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), m.begin() + 12));
  EXPECT_TRUE(std::all_of(m.begin() + 12 + c.size, m.end(), [](uint8_t b) { return b == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Sizes, NotifyPayload,
                         ::testing::Values(NotifyCase{0, 0, true}, NotifyCase{5, 0, true},
                                           NotifyCase{32, 0, true},
                                           NotifyCase{33, kStatusInvalidArgument, false}));

TEST_F(Notifier, CloseSendsTheClosingMessageOnce) {
  connect();
  notifier_.close();
  notifier_.close();
  EXPECT_FALSE(notifier_.isConnected());
  const auto messages = host::socketMessages(9);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].type, 2u);
  EXPECT_EQ(messages[0].bytes[8], 0);
}

TEST_F(Notifier, CloseOfANeverInitialisedNotifierSendsNothing) {
  notifier_.close();
  EXPECT_TRUE(host::takeSocketMessages().empty());
}

TEST_F(Notifier, CloseNeedsNoMemory) {
  connect();
  // Armed only after connect(), which reserves the buffer for the closing message. close() sends
  // that one, so it works although new buffers and memory both fail.
  host::FaultScope noBuffers(host::fault::kSocketBuffer);
  host::FaultScope noMemory(host::fault::kMalloc);
  notifier_.close();
  EXPECT_EQ(host::socketMessages(9).size(), 1u);
}

TEST_F(Notifier, RefusedSendReleasesTheBuffer) {
  connect();
  host::FaultScope refuse(host::fault::kSocketSend);
  nVQKORAS100::tStatus status;
  notifier_.notify("x", 1, status);
  EXPECT_EQ(status.getCode(), kStatusOSFailure);
  EXPECT_EQ(host::liveSocketBuffers(), 1u) << "only the reserved closing buffer";
}

TEST_F(Notifier, NoSocketBufferReportsOutOfMemory) {
  host::FaultScope noBuffers(host::fault::kSocketBuffer);
  nVQKORAS100::tStatus status;
  // The closing buffer is reserved here, so its failure shows at once and the notifier does not
  // count as connected.
  notifier_.initialize(tIONotifierParams{1, 2}, status);
  EXPECT_EQ(status.getCode(), kStatusOutOfMemory);
  EXPECT_FALSE(notifier_.isConnected());
}

TEST_F(Notifier, ReinitialisingKeepsOneReservedBuffer) {
  connect();
  // The first reserved buffer has to be reused or released, otherwise two would be live.
  connect();
  EXPECT_EQ(host::liveSocketBuffers(), 1u);
}

// --- user memory maps -------------------------------------------------------------

TEST_F(UserIO, MemoryMapReadsTheRequestAndMapsWholePages) {
  host::UserMemMap request;
  request.size = 3 * 4096;
  request.accessMode = 2;
  request.virtualAddress = 0x7000000ull;
  // Only the low 16 bits of the word are kept: 0x12345 becomes 0x2345.
  tUserMemoryMap map(nullptr, &request, 0x12345);
  EXPECT_EQ(map.getSize(), 3u * 4096);
  EXPECT_EQ(map.getRequestWord(), 0x2345u);
  EXPECT_EQ(map.getAccess(), tUserMemoryMap::kAccessWrite);
  EXPECT_EQ(map.getVirtualAddress(), 0x7000000ull);

  tPageList pages = {8 * 4096, 0, 0x77};
  nVQKORAS100::tStatus status;
  // The offset must be a whole number of pages and gives firstPage, 8192 / 4096 = 2. The length is
  // rounded up, so 4097 bytes take 2 pages.
  map.mapPageList(pages, 2 * 4096, 4097, status);
  EXPECT_EQ(status.getCode(), 0);
  ASSERT_EQ(request.pageLists.size(), 1u);
  EXPECT_EQ(request.pageLists[0].pageListHandle, 0x77u);
  EXPECT_EQ(request.pageLists[0].firstPage, 2u);
  EXPECT_EQ(request.pageLists[0].pageCount, 2u);

  map.mapPageList(pages, 100, 4096, status);
  EXPECT_EQ(status.getCode(), kStatusInvalidArgument);
  EXPECT_EQ(request.pageLists.size(), 1u);

  // status holds the refusal by now, so the physical mappings get one of their own.
  nVQKORAS100::tStatus physical;
  map.mapPhysicalAddress(0xF0001000ull, 8192, 1, physical);
  EXPECT_EQ(physical.getCode(), 0);
  ASSERT_EQ(request.physical.size(), 1u);
  EXPECT_EQ(request.physical[0].pageCount, 2u);
  EXPECT_EQ(request.physical[0].cached, 1u);
  map.mapPhysicalAddress(0xF0001001ull, 8192, 0, physical);
  EXPECT_EQ(physical.getCode(), kStatusInvalidArgument);
}

TEST_F(UserIO, ReadOnlyMapRequest) {
  host::UserMemMap request;
  request.accessMode = 1;
  EXPECT_EQ(tUserMemoryMap(nullptr, &request, 0).getAccess(), tUserMemoryMap::kAccessRead);
}

// --- property lists --------------------------------------------------------------------

TEST_F(UserIO, PropertyValuesByType) {
  static const uint8_t blob[3] = {9, 8, 7};
  tProperty i32{"i32", kPropertyI32, 0, 0, nullptr};
  i32.setI32(-5);
  tProperty text{"text", kPropertyText, 0, 0, nullptr};
  text.setText("abc");
  tProperty empty{"empty", kPropertyText, 0, 0, nullptr};
  empty.setText("");
  // No text was ever set, yet it registers like the empty string, as a single zero byte; "abc"
  // takes 4 bytes with its terminator.
  tProperty none{"none", kPropertyText, 0, 0, nullptr};
  tProperty u64{"u64", kPropertyU64, 0, 0x1122334455667788ull, nullptr};
  tProperty bytes{"bytes", kPropertyBytes, 0, 3, blob};
  tProperty* list[] = {&i32, &text, &empty, &none, &u64, &bytes, nullptr};
  nVQKORAS100::tStatus status;
  registerPropertyList(kPropertyScopeDevice, 42, list, status);
  ASSERT_EQ(status.getCode(), 0);
  const auto p = host::registeredProperties(0, 42);
  ASSERT_EQ(p.size(), 6u);
  EXPECT_EQ(p[0].asI32(), -5);
  EXPECT_EQ(p[0].value.size(), 4u);
  EXPECT_EQ(p[1].value, (std::vector<uint8_t>{'a', 'b', 'c', 0}));
  EXPECT_EQ(p[2].value, std::vector<uint8_t>{0});
  EXPECT_EQ(p[3].value, std::vector<uint8_t>{0});
  EXPECT_EQ(p[4].value.size(), 8u);
  EXPECT_EQ(p[5].value, (std::vector<uint8_t>{9, 8, 7}));
  // A handle of 0 means not registered, which is why unregisterPropertyList can be called twice.
  for (tProperty* const* q = list; *q != nullptr; ++q) EXPECT_NE((*q)->handle, 0u);
  unregisterPropertyList(list);
  EXPECT_TRUE(host::registeredProperties().empty());
  unregisterPropertyList(list);   // nothing registered: nothing to give back
}

TEST_F(UserIO, ThirdPropertyFailingRollsBackTheList) {
  tProperty a{"a", kPropertyU32, 0, 1, nullptr};
  tProperty b{"b", kPropertyU32, 0, 2, nullptr};
  tProperty c{"c", kPropertyU32, 0, 3, nullptr};
  tProperty d{"d", kPropertyU32, 0, 4, nullptr};
  tProperty* list[] = {&a, &b, &c, &d, nullptr};
  // Lets two calls pass and fails one. The fourth would succeed again, so the count of 3 calls
  // proves that the loop stopped and did not just skip c.
  host::armFault(host::fault::kRegisterProperty, 2, 1);
  nVQKORAS100::tStatus status;
  registerPropertyList(kPropertyScopePCI, 7, list, status);
  EXPECT_EQ(status.getCode(), kStatusInvalidForDevice);
  EXPECT_TRUE(host::registeredProperties().empty());
  EXPECT_EQ(host::faultPointCalls(host::fault::kRegisterProperty), 3u) << "stops at the failure";
  // The rollback has to clear the handles as well: unregisterPropertyList below would otherwise
  // give a and b back a second time.
  EXPECT_EQ(a.handle, 0u);
  EXPECT_EQ(b.handle, 0u);
  unregisterPropertyList(list);   // after a rollback: no double unregistration
}

TEST_F(UserIO, NothingIsRegisteredOnAnErrorStatusOrANullList) {
  tProperty a{"a", kPropertyU32, 0, 1, nullptr};
  tProperty* list[] = {&a, nullptr};
  nVQKORAS100::tStatus status;
  // First a null list with a good status, then a valid list with an error status, so each
  // condition has to stop the registration on its own.
  registerPropertyList(0, 1, nullptr, status);
  VQ_SET_CODE(status, -52001);
  registerPropertyList(0, 1, list, status);
  EXPECT_TRUE(host::registeredProperties().empty());
}

}  // namespace
}  // namespace vqtest
