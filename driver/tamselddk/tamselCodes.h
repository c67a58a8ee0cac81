// The monitor kit's own status codes and the window's fixed layout.
#pragma once
#include <stdint.h>

namespace tamselddk {

enum : int64_t {
  kStatusSendBufferUnsupported = -700000,
  kStatusBadMagic = -700001,
  kStatusNoDirectory = -700090,
  kStatusRecordNotFound = -700091,
  kStatusBadRecordLink = -700092,
  kStatusTransactionTimedOut = -700098,
  kStatusCompletionChanged = -700099,
  kStatusNoWindow = -700903,
};

constexpr uint32_t kMagicWord = 0x7E5A1500u;
constexpr uint32_t kMagicOffset = 0x0000;
constexpr uint32_t kControlWordOffset = 0x0010;
constexpr uint32_t kControlFlagBit = 2;
// The window shows the monitor's device addresses from here on.
constexpr uint64_t kDeviceAddressOfWindow = 0x1F0000;

constexpr uint32_t kWindowSize = 0x10000;
constexpr uint32_t kTrailerOffset = 0xFFF0;
constexpr uint32_t kDirectoryHeadOffset = 0xFFF4;
constexpr uint32_t kSignatureOffset = 0xFFFC;
constexpr uint32_t kSignatureValidA = 0x52B7E5A1u;
constexpr uint32_t kSignatureValidB = 0xC7B7E5A1u;
// Every record reached through a next-link lies here or above.
constexpr uint32_t kRecordAreaStart = 0xC000;

constexpr uint16_t kRecordTypeIdentity = 1;
constexpr uint16_t kRecordTypeMailbox = 3;
constexpr uint32_t kIdentityWords = 4;
constexpr uint32_t kMailboxWords = 8;

// Mailbox words (32-bit, from the mailbox record's body).
constexpr uint32_t kMailboxCommandWord = 0;
constexpr uint32_t kMailboxRequestWord = 1;     // words 1-3
constexpr uint32_t kMailboxCompletionWord = 4;
constexpr uint32_t kMailboxResponseWord = 5;    // words 5-7
constexpr uint32_t kMailboxPayloadBytes = 12;

constexpr uint32_t kCommandTimeoutMs = 1000;

}  // namespace tamselddk
