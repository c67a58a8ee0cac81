#include "tamselddk/directory.h"

#include "tamselddk/tamselCodes.h"
#include "vqkora/kix/nVQKIX_iomem.h"
#include "vqkora/kix/nVQKIX_time.h"

namespace tamselddk {
namespace {

constexpr uint32_t kSignatureWaits = 20;
constexpr uint32_t kSignatureWaitUs = 100000;
constexpr uint32_t kHeaderBytes = 4;
// An acyclic chain visits the head and at most one header per possible
// link target (0xC000-0xFFFF); a walk longer than that is a loop.
constexpr uint32_t kMostHeaders = 1 + (kWindowSize - kRecordAreaStart);

uint32_t readWord(uint8_t* windowBase, uint32_t offset) {
  return nVQKIX100_memoryRead32(windowBase + offset);
}

void setIfClear(int32_t& code, int32_t value) {
  if (code >= 0) code = value;
}

uint32_t bodyBytes(uint32_t type) {
  switch (type) {
    case kRecordTypeIdentity:
      return kIdentityWords * 4;
    case kRecordTypeMailbox:
      return kMailboxWords * 4;
    default:
      return 0;
  }
}

// A record must lie below the trailer, so that neither the kit's reads nor a
// mailbox's writes reach the trailer or leave the window.
bool liesBelowTrailer(uint32_t offset, uint32_t bytes) {
  return offset + kHeaderBytes + bytes <= kTrailerOffset;
}

}  // namespace

uint8_t* locateDirectory(uint8_t* windowBase, int32_t& code) {
  if (windowBase == nullptr) {
    setIfClear(code, static_cast<int32_t>(kStatusNoWindow));
    return nullptr;
  }
  if (code < 0) return nullptr;
  uint32_t signature = readWord(windowBase, kSignatureOffset);
  for (uint32_t waits = 0; signature == 0 && waits < kSignatureWaits; ++waits) {
    nVQKIX250_sleepTimeout(kSignatureWaitUs);
    signature = readWord(windowBase, kSignatureOffset);
  }
  if (signature != kSignatureValidA && signature != kSignatureValidB) return nullptr;
  return windowBase + (readWord(windowBase, kDirectoryHeadOffset) & 0xFFFFu);
}

uint8_t* findRecord(uint8_t* windowBase, uint32_t type, int32_t& code) {
  if (code < 0) return nullptr;
  uint8_t* head = locateDirectory(windowBase, code);
  if (head == nullptr) {
    setIfClear(code, static_cast<int32_t>(kStatusNoDirectory));
    return nullptr;
  }
  // The head's own offset may lie below the record area.
  uint32_t offset = static_cast<uint32_t>(head - windowBase);
  for (uint32_t visited = 1;; ++visited) {
    if (!liesBelowTrailer(offset, 0)) {
      setIfClear(code, static_cast<int32_t>(kStatusBadRecordLink));
      return nullptr;
    }
    const uint32_t header = readWord(windowBase, offset);
    if ((header & 0xFFFFu) == type) {
      if (!liesBelowTrailer(offset, bodyBytes(type))) {
        setIfClear(code, static_cast<int32_t>(kStatusBadRecordLink));
        return nullptr;
      }
      return windowBase + offset + kHeaderBytes;
    }
    const uint32_t next = header >> 16;
    if (next == 0 || visited == kMostHeaders) {
      setIfClear(code, static_cast<int32_t>(kStatusRecordNotFound));
      return nullptr;
    }
    if (next < kRecordAreaStart) {
      setIfClear(code, static_cast<int32_t>(kStatusBadRecordLink));
      return nullptr;
    }
    offset = next;
  }
}

}  // namespace tamselddk
