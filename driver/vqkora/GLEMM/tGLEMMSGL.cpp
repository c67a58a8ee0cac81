/*
 * Builds a chain of fixed-size links in DMA memory for the bridge to walk, with a heap-allocated
 * record per link holding its addresses and fill level. Links are carved from blocks of link
 * memory, and entries go into the last link until it is full and another is appended. The calls
 * have an order: initialize, adding entries, closing the chain with terminate or a linkToStart
 * variant, balanceLinks if wanted, and commit last. Only commit writes the following link's size
 * and address into each header, so a later change to the entries needs another commit.
 */
#include "vqkora/GLEMM/tGLEMMSGL.h"

#include "vqkora/cppNewDelete/newDelete.h"
#include "vqkora/dma/memoryFences.h"
#include "vqkora/kix/nVQKIX_dma.h"
#include "vqkora/kix/nVQKIX_memory.h"
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {
namespace {

using tLink = tGLEMMSGLChunkyLink;
constexpr uint32_t kHeader = tGLEMMSGL::kHeaderSize;

// Works for any non-zero unit, not just powers of two: 513 in units of 512 becomes (513 + 511) /
// 512 * 512 = 1024.
uint64_t roundUp(uint64_t value, uint64_t unit) {
  return (value + unit - 1) / unit * unit;
}
uint32_t minOf(uint32_t a, uint32_t b) { return a < b ? a : b; }

// Copying the bytes puts no alignment or aliasing demand on p.
uint32_t load32(const uint8_t* p) {
  uint32_t v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}
void store32(uint8_t* p, uint32_t v) { __builtin_memcpy(p, &v, sizeof v); }
void store64(uint8_t* p, uint64_t v) { __builtin_memcpy(p, &v, sizeof v); }

// The flags word of a link's header.
uint32_t flagsOf(const tLink* link) { return load32(link->memory + 4); }
// Only adds bits; appendLink and reset are what set the word to zero.
void setFlags(tLink* link, uint32_t flags) { store32(link->memory + 4, flagsOf(link) | flags); }

uint8_t* entriesOf(tLink* link) { return link->memory + kHeader; }
uint32_t entryBytes(const tLink* link) { return link->used - kHeader; }
// The comparison keeps a link filled past its capacity from wrapping to a huge free size.
uint32_t freeBytes(const tLink* link) {
  return link->capacity > link->used ? static_cast<uint32_t>(link->capacity - link->used) : 0;
}
// Word 1 tells the entries apart: non-zero for a register write.
uint32_t entrySizeAt(tLink* link, uint32_t offset) {
  return load32(entriesOf(link) + offset + 4) != 0 ? tGLEMMSGL::kFillEntrySize
                                                   : tGLEMMSGL::kAddressEntrySize;
}

// The entry boundary at or below entry-area offset x.
uint32_t boundaryAtOrBelow(tLink* link, uint32_t x) {
  const uint32_t x8 = x & ~7u;
  if (x8 == 0) return 0;
  // The 8 bytes before x8 either end an entry or are the first half of an address entry, whose
  // word 1 is zero. A non-zero word here therefore proves that x8 is a boundary, with no walk.
  if (load32(entriesOf(link) + x8 - 8 + 4) != 0) return x8;
  // A zero is ambiguous, as it may also be the upper half of a bus address below 4 GiB. Walking
  // from the first entry settles it: if an entry starts at x8 - 8, it is a 16-byte address entry
  // and x8 lies inside it.
  uint32_t e = 0;
  while (e < x8 - 8) e += entrySizeAt(link, e);
  return e == x8 - 8 ? x8 - 8 : x8;
}

// The entry boundary at or above x (x within the entry area).
uint32_t boundaryAtOrAbove(tLink* link, uint32_t x) {
  // With an address entry at 0, x = 8 gives below = 0 and the result 16. When x is already a
  // boundary no entry is read there, so x may be the end of the area.
  const uint32_t below = boundaryAtOrBelow(link, x);
  return below == x ? below : below + entrySizeAt(link, below);
}

// Moves whole entries of `source` from entry-area offset `from` to the end
// of `destination`, at most `limit` bytes; returns the bytes moved. The
// source is not changed.
uint32_t moveEntries(tLink* source, uint32_t from, tLink* destination, uint32_t limit) {
  const uint32_t room = minOf(freeBytes(destination), limit);
  uint32_t amount = entryBytes(source) - from;
  // Cuts the amount back to whole entries: with 8 bytes of room and an address entry next, it
  // becomes 0 and nothing moves. `from` must itself be a boundary.
  if (amount > room) amount = boundaryAtOrBelow(source, from + room) - from;
  nVQKIX180_memCpy(destination->memory + destination->used, entriesOf(source) + from, amount);
  destination->used += amount;
  return amount;
}

}  // namespace

// Link memory

tGLEMMSGL::tLinkMemory::~tLinkMemory() {}

uint64_t tGLEMMSGL::tLinkMemory::consume(uint64_t size) {
  // Rounding keeps the next link's start aligned: a 1000-byte link taken at offset 0 leaves 1024
  // consumed. The result can pass capacity, which appendLink tests before it subtracts.
  consumed = roundUp(consumed + size, kLinkAlignment);
  return consumed;
}

void tGLEMMSGL::tLinkMemory::commit() {}

void tGLEMMSGL::tLinkMemory::reset() {
  consumed = 0;
  next = nullptr;
}

// A failed step returns early with a fatal status and kernelAddress still 0, which tells the
// destructor that there is no kernel mapping to undo.
template <class tMap>
tGLEMMSGL::tDMALinkMemory<tMap>::tDMALinkMemory(tDMAConfiguration* configuration, uint64_t size,
                                                nVQKORAS100::tStatus& status)
    : configuration_(configuration), pageList_{0, 0, 0}, map_(configuration, status) {
  if (status.isFatal()) return;
  configuration_->allocateDMABuffer(pageList_, size, kLinkMemoryFlags, status, kLinkAlignment);
  if (status.isFatal()) return;
  void* address = nVQKIX220_tPageList_mapToKernel(pageList_.kixHandle());
  if (address == nullptr) {
    VQ_SET_CODE(status, kStatusOutOfMemory);
    return;
  }
  kernelAddress = reinterpret_cast<uint64_t>(address);
  map_.map(pageList_, 0, pageList_.size, tDirectDMAMap::kToDevice, status);
  if (status.isFatal()) return;
  map_.resetSGLIterator();
  // Links use only the first contiguous segment, because busAddress plus an offset is valid only
  // within it; the rest of the buffer stays unused.
  const tSegment first = map_.nextSGLSegment();
  busAddress = first.busAddress;
  capacity = first.size;
  consumed = 0;
}

template <class tMap>
tGLEMMSGL::tDMALinkMemory<tMap>::~tDMALinkMemory() {
  // The DMA mapping goes first, then the kernel mapping, and the pages are freed last, once
  // neither mapping refers to them.
  map_.completeDMA(tDirectDMAMap::kAllBytes);
  map_.unmap();
  if (kernelAddress != 0) {
    nVQKIX220_tPageList_unmapFromKernel(pageList_.kixHandle(),
                                        reinterpret_cast<void*>(kernelAddress));
    kernelAddress = 0;
  }
  configuration_->freeDMABuffer(pageList_);
}

template <class tMap>
void tGLEMMSGL::tDMALinkMemory<tMap>::commit() {
  // The CPU's writes to the links must be ordered before the buffer is handed to the device.
  storeFence();
  map_.prepareForDMA();
}

// Matches the extern template declaration in the header, which lets the member bodies stay in this
// source file.
template class tGLEMMSGL::tDMALinkMemory<tDirectDMAMap>;

// The list

tGLEMMSGL::tGLEMMSGL()
    : linkSize_(0),
      firstLink_(nullptr),
      lastLink_(nullptr),
      configuration_(nullptr),
      linkMemory_(nullptr) {}

tGLEMMSGL::~tGLEMMSGL() { destroyAll(); }

tGLEMMSGL::tLinkMemory* tGLEMMSGL::allocateLinkMemory(nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return nullptr;
  // With 4096-byte pages, a link size of 1000 gives a 4096-byte block with room for four links, at
  // offsets 0, 1024, 2048 and 3072.
  const uint64_t size = roundUp(linkSize_, nVQKIX100_getPageSize());
  return new (status, false) tDMALinkMemory<tDirectDMAMap>(configuration_, size, status);
}

void tGLEMMSGL::destroyAll() {
  // Leaves just the first link and the oldest block to free below, and copes with a circular
  // chain.
  reset();
  if (firstLink_ != nullptr) nVQKIX100_free(firstLink_);
  firstLink_ = nullptr;
  lastLink_ = nullptr;
  while (linkMemory_ != nullptr) {
    tLinkMemory* older = linkMemory_->next;
    delete linkMemory_;
    linkMemory_ = older;
  }
}

void tGLEMMSGL::initialize(tDMAConfiguration* configuration, uint32_t linkSize,
                           nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  // Runs before the size check, so a refused call also drops the earlier chain.
  destroyAll();
  configuration_ = nullptr;
  linkSize_ = 0;
  // A link must hold its header and at least one entry of either kind; a
  // refused size leaves the list without a configuration.
  if (linkSize < kHeaderSize + kAddressEntrySize) {
    VQ_SET_CODE(status, kStatusInvalidArgument);
    return;
  }
  configuration_ = configuration;
  linkSize_ = linkSize;
  appendLink(status);
}

tGLEMMSGLChunkyLink* tGLEMMSGL::appendLink(nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return nullptr;
  if (configuration_ == nullptr || linkSize_ == 0) {
    VQ_SET_CODE(status, kStatusSGLNotSetUp);
    return nullptr;
  }
  // The comparison cannot wrap: a block never hands out more than it holds.
  tLinkMemory* block = linkMemory_;
  if (block == nullptr || block->consumed > block->capacity ||
      block->capacity - block->consumed < linkSize_) {
    block = allocateLinkMemory(status);
    // A link is read as one contiguous stretch: a fresh block whose first
    // contiguous segment is shorter than a link cannot carry one.
    if (block != nullptr && status.isNotFatal() && block->capacity < linkSize_) {
      VQ_SET_CODE(status, kStatusOutOfMemory);
    }
    if (status.isFatal()) {
      delete block;
      return nullptr;
    }
    // The block joins the list before the link record is allocated, so if that allocation fails
    // the list still owns the block and the next call can use it.
    block->next = linkMemory_;
    linkMemory_ = block;
  }

  auto* link = static_cast<tLink*>(nVQKIX100_malloc(sizeof(tLink)));
  if (link == nullptr) {
    VQ_SET_CODE(status, kStatusOutOfMemory);
    return nullptr;
  }
  link->used = kHeaderSize;
  link->previous = lastLink_;
  link->next = nullptr;
  link->busAddress = block->busAddress + block->consumed;
  link->capacity = linkSize_;
  link->memory = reinterpret_cast<uint8_t*>(block->kernelAddress + block->consumed);
  // setFlags ORs into this word, so it must start at zero. The other header words are left for
  // commit.
  store32(link->memory + 4, 0);
  if (lastLink_ != nullptr) lastLink_->next = link;
  if (firstLink_ == nullptr) firstLink_ = link;
  block->consume(linkSize_);
  lastLink_ = link;
  return link;
}

tGLEMMSGLChunkyLink* tGLEMMSGL::linkWithRoom(uint32_t bytes, nVQKORAS100::tStatus& status,
                                             bool forceNewLink) {
  if (lastLink_ == nullptr) return appendLink(status);
  // An empty last link already counts as new, so forcing a link never leaves an empty one behind.
  if (forceNewLink && lastLink_->used > kHeaderSize) {
    if (appendLink(status) == nullptr) return nullptr;
  }
  // One append is enough: initialize guarantees that a fresh link has room for an entry of either
  // kind.
  if (freeBytes(lastLink_) < bytes && appendLink(status) == nullptr) return nullptr;
  return lastLink_;
}

tGLEMMSGLChunkyLink* tGLEMMSGL::addAddressEntry(uint64_t busAddress, uint32_t size,
                                                nVQKORAS100::tStatus& status,
                                                bool forceNewLink) {
  if (status.isFatal()) return nullptr;
  if (size == 0) {
    VQ_SET_CODE(status, kStatusInvalidArgument);
    return nullptr;
  }
  tLink* link = linkWithRoom(kAddressEntrySize, status, forceNewLink);
  if (link == nullptr) return nullptr;
  uint8_t* entry = link->memory + link->used;
  store32(entry, size);
  // The zero marks an address entry for entrySizeAt; a register write has bit 31 set here.
  store32(entry + 4, 0);
  store64(entry + 8, busAddress);
  link->used += kAddressEntrySize;
  return link;
}

tGLEMMSGL::tFillResult tGLEMMSGL::refuseFillEntry(nVQKORAS100::tStatus& status) {
  VQ_SET_CODE(status, kStatusInvalidArgument);
  return tFillResult{0, nullptr};
}

tGLEMMSGLChunkyLink* tGLEMMSGL::linkForFillEntry(nVQKORAS100::tStatus& status,
                                                 bool forceNewLink) {
  return linkWithRoom(kFillEntrySize, status, forceNewLink);
}

tGLEMMSGL::tFillSpan tGLEMMSGL::openFillSpan(nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return tFillSpan{nullptr, 0};
  tLink* link = linkWithRoom(kFillEntrySize, status, false);
  if (link == nullptr) return tFillSpan{nullptr, 0};
  // The link's fill level does not move until closeFillSpan, so no other entry may be added in
  // between. A remainder too small for an entry is left out: 20 free bytes give 2 entries.
  return tFillSpan{link->memory + link->used, freeBytes(link) / kFillEntrySize};
}

void tGLEMMSGL::reset() {
  if (firstLink_ != nullptr) {
    tLink* link = firstLink_->next;
    // The test against firstLink_ ends the walk in a circular chain, which has no null.
    while (link != nullptr && link != firstLink_) {
      tLink* next = link->next;
      nVQKIX100_free(link);
      link = next;
    }
    firstLink_->used = kHeaderSize;
    firstLink_->previous = nullptr;
    firstLink_->next = nullptr;
    store32(firstLink_->memory + 4, 0);
    lastLink_ = firstLink_;
  }
  if (linkMemory_ == nullptr) return;
  // New blocks are put at the head of the list, so the one that remains is the oldest, where the
  // first link lives.
  while (linkMemory_->next != nullptr) {
    tLinkMemory* older = linkMemory_->next;
    delete linkMemory_;
    linkMemory_ = older;
  }
  linkMemory_->reset();
  // The first link still occupies the start of the block, so its space is taken again.
  if (firstLink_ != nullptr) linkMemory_->consume(linkSize_);
}

void tGLEMMSGL::terminate() {
  if (lastLink_ == nullptr) return;
  // With no next link, commit writes a zero size and address into the last header.
  lastLink_->next = nullptr;
  setFlags(lastLink_, kFlagEndOfChain);
}

void tGLEMMSGL::linkToStart() {
  if (lastLink_ == nullptr) return;
  // A chain of one link becomes its own successor.
  lastLink_->next = firstLink_;
  firstLink_->previous = lastLink_;
}

void tGLEMMSGL::linkToStartMarked() {
  if (lastLink_ == nullptr) return;
  linkToStart();
  setFlags(lastLink_, kFlagLoopMark);
}

void tGLEMMSGL::balanceLinks() {
  if (firstLink_ == nullptr || firstLink_ == lastLink_) return;
  if (firstLink_->next == lastLink_ && (flagsOf(lastLink_) & kFlagLoopMark) != 0) {
    return;
  }

  // Compaction: every link pulls entries from the links after it.
  tLink* const oldLast = lastLink_;
  tLink* const afterLast = oldLast->next;   // first link or none
  uint32_t nonEmpty = 0;
  for (tLink* link = firstLink_;; link = link->next) {
    for (tLink* source = link->next; source != afterLast && freeBytes(link) > 0;
         source = source->next) {
      const uint32_t moved = moveEntries(source, 0, link, ~0u);
      const uint32_t left = entryBytes(source) - moved;
      nVQKIX180_memMove(entriesOf(source), entriesOf(source) + moved, left);
      source->used = kHeader + left;
      // Going on to a later source would change the order of the entries, so this link stays
      // partly empty.
      if (left != 0) break;   // the next entry does not fit here
    }
    if (link->used == kHeader) {
      // Everything after this link is empty too.
      tLink* newLast = link == firstLink_ ? firstLink_ : link->previous;
      tLink* drop = newLast->next;
      while (drop != afterLast) {
        tLink* next = drop->next;
        const bool wasLast = drop == oldLast;
        nVQKIX100_free(drop);
        if (wasLast) break;
        drop = next;
      }
      newLast->next = afterLast;
      if (afterLast == nullptr) {
        setFlags(newLast, kFlagEndOfChain);
      } else {
        firstLink_->previous = newLast;
      }
      lastLink_ = newLast;   // already counted when it was compacted
      break;
    }
    ++nonEmpty;
    if (link == oldLast) break;
  }
  if (nonEmpty == 0) return;

  // Spreading: fill the last link up to an even share, taking whole entries
  // from the ends of the links before it.
  const uint32_t tail = lastLink_->used;
  const uint32_t size = linkSize_;
  if (tail > size / 2) return;
  // With size 4096, tail 1040 and 4 links, share is (3056 / 16) / 4 = 47 and target is 4096 - 752
  // = 3344. If the entries are 16 bytes and the other links full, the links end up at 3296, 3344,
  // 3344 and 3344.
  const uint32_t share = ((size - tail) / 16) / nonEmpty;
  const uint32_t target = share == 0 ? size - 16 : size - 16 * share;
  if (tail >= target || lastLink_ == firstLink_) return;
  for (tLink* link = lastLink_; link != firstLink_ && link->used < target;
       link = link->previous) {
    tLink* previous = link->previous;
    const uint32_t want = target - link->used;
    const uint32_t have = entryBytes(previous);
    // Rounding the start up takes at most `want` bytes, so the link never passes target and cannot
    // overflow.
    const uint32_t from = want >= have ? 0 : boundaryAtOrAbove(previous, have - want);
    const uint32_t amount = have - from;
    // The borrowed entries come earlier in the chain, so they go in front; the ranges may overlap,
    // hence a move.
    nVQKIX180_memMove(entriesOf(link) + amount, entriesOf(link), entryBytes(link));
    nVQKIX180_memCpy(entriesOf(link), entriesOf(previous) + from, amount);
    link->used += amount;
    previous->used -= amount;
  }
}

void tGLEMMSGL::commit() {
  if (firstLink_ == nullptr) return;
  for (tLink* link = firstLink_;; link = link->next) {
    tLink* next = link->next;
    store32(link->memory, next != nullptr ? next->used : 0);
    store64(link->memory + 8, next != nullptr ? next->busAddress : 0);
    // A circular chain has no null to stop at, and its last link must still get the first one's
    // size and address.
    if (link == lastLink_) break;
  }
  for (tLinkMemory* block = linkMemory_; block != nullptr; block = block->next) block->commit();
}

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
