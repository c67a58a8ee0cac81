// Chains of scatter-gather links as the bridge's DMA channels walk them.
//
// A link is {u32 next link's used size, u32 flags, u64 next link's bus
// address} followed by packed entries: address entries {u32 size, u32 0,
// u64 bus address} and register-write entries {u32 value, u32 offset |
// 0x80000000 | width bits}.
#pragma once
#include <stdint.h>

#include "vqkora/dma/tDMAConfiguration.h"
#include "vqkora/dma/tDirectDMAMap.h"
#include "vqkora/dma/tPageList.h"
#include "vqkora/status/tStatus.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

// One link's bookkeeping; allocated from the kernel allocator.
struct tGLEMMSGLChunkyLink {
  uint32_t used;   // header plus entries
  tGLEMMSGLChunkyLink* previous;
  tGLEMMSGLChunkyLink* next;   // the first link when the chain is circular
  uint64_t busAddress;
  uint64_t capacity;
  uint8_t* memory;
};

class tGLEMMSGL {
 public:
  static constexpr uint32_t kHeaderSize = 16;
  static constexpr uint32_t kAddressEntrySize = 16;
  static constexpr uint32_t kFillEntrySize = 8;
  static constexpr uint32_t kLinkAlignment = 512;
  static constexpr uint32_t kFlagEndOfChain = 0x80000000u;
  static constexpr uint32_t kFlagLoopMark = 0x40000000u;
  static constexpr uint32_t kRegisterWrite = 0x80000000u;
  // Bits of a register-write entry's second word that are not the offset.
  static constexpr uint32_t kFillFlagBits = 0xF8000000u;
  // Page-list flags of link memory.
  static constexpr uint32_t kLinkMemoryFlags = 5;

  class tLinkMemory {
   public:
    tLinkMemory() : consumed(0), busAddress(0), capacity(0), kernelAddress(0), next(nullptr) {}
    virtual ~tLinkMemory();
    virtual uint64_t consume(uint64_t size);
    virtual void commit();
    virtual void reset();

    uint64_t consumed;     // multiple of 512
    uint64_t busAddress;   // of the first physically contiguous segment
    uint64_t capacity;     // that segment's size
    uint64_t kernelAddress;
    tLinkMemory* next;     // next older block
  };

  template <class tMap>
  class tDMALinkMemory : public tLinkMemory {
   public:
    tDMALinkMemory(tDMAConfiguration* configuration, uint64_t size,
                   nVQKORAS100::tStatus& status);
    ~tDMALinkMemory() override;
    void commit() override;

   private:
    tDMAConfiguration* configuration_;
    tPageList pageList_;
    tMap map_;
  };

  // Width bits of a register-write entry's second word, by width code.
  static constexpr uint32_t kFillWidth8 = 0;
  static constexpr uint32_t kFillWidth16 = 0x08000000u;
  static constexpr uint32_t kFillWidth32 = 0x10000000u;

  // Free room for register-write entries at the end of the last link, for
  // a caller that writes many entries in place; null on error.
  struct tFillSpan {
    uint8_t* at;
    uint32_t entries;
  };

  struct tFillResult {
    uint32_t offset;   // of the entry within its link, header included
    tGLEMMSGLChunkyLink* link;
  };

  tGLEMMSGL();
  virtual ~tGLEMMSGL();
  virtual tLinkMemory* allocateLinkMemory(nVQKORAS100::tStatus& status);

  void initialize(tDMAConfiguration* configuration, uint32_t linkSize,
                  nVQKORAS100::tStatus& status);
  tGLEMMSGLChunkyLink* addAddressEntry(uint64_t busAddress, uint32_t size,
                                       nVQKORAS100::tStatus& status, bool forceNewLink = false);
  // Inline: an image download appends millions of these, and the common
  // case (room in the last link) takes no call.
  tFillResult addFillEntry(uint32_t registerOffset, uint32_t value, uint32_t widthCode,
                           nVQKORAS100::tStatus& status, bool forceNewLink = false) {
    if (status.isFatal()) return tFillResult{0, nullptr};
    uint32_t word0 = value;
    uint32_t widthBits = 0;
    switch (widthCode) {
      case 0:
      case 3:
        widthBits = 0x18000000u;
        break;
      case 1:
        word0 = value & 0xFF;
        word0 |= word0 << 8 | word0 << 16 | word0 << 24;
        widthBits = 0;
        break;
      case 2:
        word0 = value & 0xFFFF;
        word0 |= word0 << 16;
        widthBits = 0x08000000u;
        break;
      case 4:
        widthBits = 0x10000000u;
        break;
      default:
        return refuseFillEntry(status);
    }
    // The offset must not reach the entry kind and width bits.
    if ((registerOffset & kFillFlagBits) != 0) return refuseFillEntry(status);
    tGLEMMSGLChunkyLink* link = lastLink_;
    if (link == nullptr || forceNewLink || link->capacity < link->used + uint64_t{kFillEntrySize}) {
      link = linkForFillEntry(status, forceNewLink);
      if (link == nullptr) return tFillResult{0, nullptr};
    }
    const uint32_t offset = link->used;
    const uint32_t words[2] = {word0, registerOffset | kRegisterWrite | widthBits};
    __builtin_memcpy(link->memory + offset, words, sizeof words);
    link->used += kFillEntrySize;
    return tFillResult{offset, link};
  }
  // Opens a new link when the last one has no room for an entry.
  tFillSpan openFillSpan(nVQKORAS100::tStatus& status);
  // Counts `entries` written at the span's start as part of the link.
  void closeFillSpan(uint32_t entries) { lastLink_->used += entries * kFillEntrySize; }
  void reset();
  void terminate();
  void linkToStart();
  void linkToStartMarked();
  void balanceLinks();
  void commit();
  // 0 before the list has a link.
  uint64_t getFirstLinkAddress() const {
    return firstLink_ != nullptr ? firstLink_->busAddress : 0;
  }
  uint32_t getFirstLinkSize() const { return firstLink_ != nullptr ? firstLink_->used : 0; }

  tGLEMMSGLChunkyLink* getFirstLink() const { return firstLink_; }
  tGLEMMSGLChunkyLink* getLastLink() const { return lastLink_; }
  uint32_t getLinkSize() const { return linkSize_; }

 private:
  // Room for an entry of `bytes` in the last link, opening a link when
  // needed; null on error.
  tGLEMMSGLChunkyLink* linkWithRoom(uint32_t bytes, nVQKORAS100::tStatus& status,
                                    bool forceNewLink);
  tGLEMMSGLChunkyLink* appendLink(nVQKORAS100::tStatus& status);
  // The out-of-line parts of addFillEntry.
  static tFillResult refuseFillEntry(nVQKORAS100::tStatus& status);
  tGLEMMSGLChunkyLink* linkForFillEntry(nVQKORAS100::tStatus& status, bool forceNewLink);
  void destroyAll();

  uint32_t linkSize_;
  tGLEMMSGLChunkyLink* firstLink_;
  tGLEMMSGLChunkyLink* lastLink_;
  tDMAConfiguration* configuration_;
  tLinkMemory* linkMemory_;   // newest
};

extern template class tGLEMMSGL::tDMALinkMemory<tDirectDMAMap>;

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
