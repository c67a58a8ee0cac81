/*
 * Turns a page list into a ring of links that the channel can walk without end. initialize sets
 * the link size and has to come before build, which empties the list, adds the buffer piece by
 * piece, closes the ring and commits it. committed_ is set as the last step, so it is true only
 * for a ring that was finished.
 */
#include "vqteshddk/function/fifo/tGlemmDMALinkChain.h"

#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nFunction {
namespace nFifo {

tGlemmDMALinkChain::tGlemmDMALinkChain()
    : linkSize_(0), maximumTransferSize_(~0ull), committed_(0) {
  configuration_.setConfiguration(nVQKORA000::tDMAConfiguration::kDMAType64Bit, nullptr);
}

tGlemmDMALinkChain::~tGlemmDMALinkChain() {}

void tGlemmDMALinkChain::initialize(uint32_t linkSize, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  linkSize_ = linkSize;
  committed_ = 0;
  sgl_.initialize(&configuration_, linkSize, status);
}

void tGlemmDMALinkChain::describe(iPageList* pageList, uint64_t total, bool forceNewLink,
                                  uint32_t& changes, nVQKORAS100::tStatus& status) {
  const nVQKORA000::tGLEMMSGLChunkyLink* previous = nullptr;
  for (uint64_t offset = 0; offset < total && status.isNotFatal();) {
    uint64_t length = 0;
    const uint64_t address = pageList->getSegment(offset, length);
    if (length > total - offset) length = total - offset;
    // A longer segment is split, as the next round asks for the rest at the new offset: with a
    // maximum of 4096, a segment of 10000 bytes is added as 4096, 4096 and 1808.
    if (length > maximumTransferSize_) length = maximumTransferSize_;
    // A segment of no bytes would never end the walk.
    if (length == 0 || length > 0xFFFFFFFFull) {
      VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
      return;
    }
    const nVQKORA000::tGLEMMSGLChunkyLink* link =
        sgl_.addAddressEntry(address, static_cast<uint32_t>(length), status, forceNewLink);
    if (link == nullptr) return;
    // Only the first piece of a pass is forced onto a new link; later ones fill links as usual.
    forceNewLink = false;
    // The first piece counts as a change because previous starts out null, so pieces landing in
    // links A, A, B give 2.
    if (link != previous) ++changes;
    previous = link;
    offset += length;
  }
}

void tGlemmDMALinkChain::build(iPageList* pageList, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  committed_ = 0;
  if (pageList == nullptr) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
    return;
  }
  if (linkSize_ == 0 || sgl_.getFirstLink() == nullptr) {
    VQ_SET_CODE(status, nVQKORA000::kStatusSGLNotSetUp);
    return;
  }
  const uint64_t total = pageList->getSize();
  sgl_.reset();
  // An empty buffer still gets a closed and committed ring, just without any address entries.
  if (total == 0) {
    sgl_.linkToStart();
    sgl_.balanceLinks();
    sgl_.commit();
    committed_ = 1;
    return;
  }
  uint32_t changes = 0;
  describe(pageList, total, false, changes, status);
  if (status.isFatal()) return;
  // One change means the whole buffer fitted into a single link. It is then described a second
  // time, starting on a new link, so the ring has more than one link and one trip round it covers
  // the buffer twice.
  const bool doubled = changes == 1;
  if (doubled) {
    uint32_t more = 0;
    describe(pageList, total, true, more, status);
    if (status.isFatal()) return;
    sgl_.linkToStartMarked();
  } else {
    sgl_.linkToStart();
    sgl_.balanceLinks();
  }
  sgl_.commit();
  committed_ = 1;
}

uint64_t tGlemmDMALinkChain::getFirstLinkAddress(nVQKORAS100::tStatus& status) {
  // Zero here means the status was already fatal, not an address to hand to a channel.
  if (status.isFatal()) return 0;
  return sgl_.getFirstLinkAddress();
}

uint64_t tGlemmDMALinkChain::getFirstLinkSize(nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return 0;
  return sgl_.getFirstLinkSize();
}

}  // namespace nFifo
}  // namespace nFunction
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
