/*
 * Models the interrupt side of a bus bridge and the host-memory status area it writes by DMA.
 * raise() takes an event: while the area runs, the event is written to host memory and the output
 * is asserted, or it is held if an earlier one is still in service; otherwise its words go to a
 * queue read through a register. The driver's control writes enable the output, end the current
 * event and release the next held one. The model's recursive lock guards this state. A separate
 * helper walks a chain of DMA links as the device would.
 */
#include "host/bridge.h"

#include <cstring>
#include <mutex>

#include "../core/quiet.h"
#include "host/dma.h"
#include "host/interruptController.h"
#include "host/pci.h"
#include "host/violations.h"

namespace host {
namespace {

// Set/clear bit pairs of the control register.
constexpr uint32_t kPairs[][2] = {
    {0x80000000u, 0x40000000u}, {0x20000000u, 0x10000000u}, {0x08000000u, 0x04000000u},
    {0x00000800u, 0x00000400u}, {0x00000200u, 0x00000100u}};

}  // namespace

BridgeModel::BridgeModel(uint64_t windowSize) : RegisterWindow("bridge", windowSize) {}

uint64_t BridgeModel::read(uint64_t offset, unsigned width) {
  // A dead device answers all ones at each offset and width, as a failed PCI read does.
  if (dead_) return ~0ull;
  std::lock_guard<std::recursive_mutex> guard(lock());
  if (width == 4) {
    switch (offset) {
      case kControl:
        if (function_ != nullptr && function_->msiEnabled && area_.running) {
          reportViolation("bridge: interrupt control read (a claim) under MSI");
        }
        // Bit 31 reads back as the pending interrupt, although writing it sets the output enable.
        // The mask therefore leaves that enable out.
        return (pending_ ? 0x80000000u : 0) | controlReadBits_ | (enabled_ & 0x2A000A00u);
      case kRegisterStatus:
        return pending_ ? 0x80000000u : 0;
      case kRegisterQueue: {
        // Each read removes one word, and all ones marks an empty queue.
        if (registerQueue_.empty()) return 0xFFFFFFFFu;
        const uint32_t word = registerQueue_.front();
        registerQueue_.erase(registerQueue_.begin());
        return word;
      }
      default:
        break;
    }
  }
  return RegisterWindow::read(offset, width);
}

void BridgeModel::write(uint64_t offset, unsigned width, uint64_t value) {
  std::lock_guard<std::recursive_mutex> guard(lock());
  // Stored first, because the area start below reads the address and clear words back from the
  // window. The driver must write those registers before the area control register.
  RegisterWindow::write(offset, width, value);
  if (width != 4) return;
  const auto v = static_cast<uint32_t>(value);
  if (offset == kControl) {
    if (function_ != nullptr && serviceRoutineHoldsALock(*function_) && !onInterruptThread()) {
      reportViolation("bridge: interrupt control written from another thread while the "
                      "service routine runs (outside the primary lock)");
    }
    // A bit in neither half of a pair changes nothing, and set wins if both are given. Writing
    // 0x80000400 turns on 0x80000000, turns off 0x00000800 and leaves the other three enables
    // alone.
    for (const auto& pair : kPairs) {
      if ((v & pair[0]) != 0) {
        enabled_ |= pair[0];
      } else if ((v & pair[1]) != 0) {
        enabled_ &= ~pair[0];
      }
    }
    if (!area_.running) {
      // Turning the output on again ends the interrupt being serviced.
      if ((v & 0x80000000u) != 0) pending_ = false;
      return;
    }
    // The status-area re-arm ends the event in service; a held one follows.
    if ((v & 0x80000001u) == 0x80000001u) {
      busy_ = false;
      pending_ = false;
    }
    // At most one held event leaves per control write, oldest first, since delivering it makes the
    // area busy again.
    if (!busy_ && outputEnabled() && !held_.empty()) {
      const Event next = held_.front();
      held_.pop_front();
      if (deliverLocked(next)) assertOutput();
    }
  } else if (offset == kAreaControl) {
    if (v == 0) {
      if (area_.running) ++area_.stops;
      area_.running = false;
      return;
    }
    // Bit 16 starts the area, bits 10-15 give the queue length in words and bits 0-9 the status
    // size in bytes. 0x12020 starts an area of 8 queue words and 32 status bytes, 64 bytes in all.
    area_.running = (v & 0x10000u) != 0;
    busy_ = false;
    pending_ = false;
    area_.busAddress = load64(kAreaAddress);
    area_.queueWords = (v >> 10) & 0x3F;
    area_.statusBytes = v & 0x3FF;
    area_.clearedBeforeStart = true;
    for (uint64_t i = 0; i < 8; ++i) {
      if (load64(kAreaClearWords + 8 * i) != 0) area_.clearedBeforeStart = false;
    }
    ++area_.starts;
  }
}

void BridgeModel::connect(PciFunction& function) {
  function_ = &function;
  // The handler keeps a plain pointer, so the function must outlive its use here.
  handler_ = [f = &function] { raiseInterrupt(*f); };
}

// Call with the lock held; the caller asserts the output afterwards. The image is the queue words,
// padded with zeros to the configured length, then the board word if the status part has room for
// its 8 bytes.
bool BridgeModel::deliverLocked(const Event& event) {
  uint64_t board = event.board;
  // With keepBoardWord_ set, an event without a board status repeats the last nonzero one.
  if (board == 0 && keepBoardWord_) board = lastBoard_;
  if (board != 0) lastBoard_ = board;
  std::vector<uint8_t> image(4ull * area_.queueWords + area_.statusBytes, 0);
  for (size_t i = 0; i < event.words.size() && i < area_.queueWords; ++i) {
    std::memcpy(image.data() + 4 * i, &event.words[i], 4);
  }
  if (area_.statusBytes >= 8) std::memcpy(image.data() + 4ull * area_.queueWords, &board, 8);
  dma::deviceWrite(area_.busAddress, image.data(), image.size());
  busy_ = true;
  pending_ = true;
  ++assertions_;
  return true;
}

void BridgeModel::assertOutput() {
  if (handler_) handler_();
}

void BridgeModel::rewriteBoardWord(uint64_t boardStatus) {
  std::lock_guard<std::recursive_mutex> guard(lock());
  if (!area_.running || area_.statusBytes < 8) return;
  uint8_t* at = dma::hostAddress(area_.busAddress + 4ull * area_.queueWords, 8);
  if (at == nullptr) return;
  // Atomic because host threads may read the status word at the same moment.
  __atomic_store_n(reinterpret_cast<uint64_t*>(at), boardStatus, __ATOMIC_RELAXED);
  if (boardStatus != 0) lastBoard_ = boardStatus;
}

void BridgeModel::raise(const std::vector<uint32_t>& queueWords, uint64_t boardStatus) {
  // The bridge acts after the register writes it has seen, and so after the
  // host memory writes that came before them (the status area rewound).
  detail::syncAcquire(orderingWindow_ != nullptr ? orderingWindow_
                                                : static_cast<const RegisterWindow*>(this));
  bool assert = false;
  {
    std::lock_guard<std::recursive_mutex> guard(lock());
    if (area_.running) {
      if (busy_ || !outputEnabled()) {
        held_.push_back(Event{queueWords, boardStatus});
      } else {
        assert = deliverLocked(Event{queueWords, boardStatus});
      }
    } else {
      registerQueue_.insert(registerQueue_.end(), queueWords.begin(), queueWords.end());
      pending_ = true;
      if (outputEnabled()) {
        ++assertions_;
        assert = true;
      }
    }
  }
  // Asserted after the block above has released the lock, so the handler does not run under the
  // hold taken here.
  if (assert) assertOutput();
}

// Each link starts with a 16-byte header: next size, flags, then the next bus address. The walk
// ends at flag bit 31, a zero size or address, or a return to the first link; maxLinks bounds
// chains that loop elsewhere. A failed read returns the links fetched so far.
std::vector<FetchedLink> fetchLinkChain(uint64_t busAddress, uint32_t size, size_t maxLinks) {
  std::vector<FetchedLink> chain;
  uint64_t at = busAddress;
  uint32_t length = size;
  while (chain.size() < maxLinks) {
    if (length < 16) {
      reportViolation("bridge fetched a link shorter than its header");
      break;
    }
    FetchedLink link{at, 0, 0, 0, std::vector<uint8_t>(length)};
    if (!dma::deviceRead(at, link.bytes.data(), length)) break;
    std::memcpy(&link.nextSize, link.bytes.data(), 4);
    std::memcpy(&link.flags, link.bytes.data() + 4, 4);
    std::memcpy(&link.nextBusAddress, link.bytes.data() + 8, 8);
    chain.push_back(link);
    if ((link.flags & 0x80000000u) != 0 || link.nextSize == 0 || link.nextBusAddress == 0 ||
        link.nextBusAddress == busAddress) {
      break;
    }
    at = link.nextBusAddress;
    length = link.nextSize;
  }
  return chain;
}

}  // namespace host
