// A first model of the board's PCI Express bridge: its interrupt control
// registers, the register-mode interrupt queue and the interrupt status
// area it writes into host memory; and the bridge's reading of a chain of
// scatter-gather links.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "host/iomem.h"

namespace host {

class PciFunction;

class BridgeModel : public RegisterWindow {
 public:
  static constexpr uint64_t kControl = 0x5C;
  static constexpr uint64_t kRegisterStatus = 0x60;
  static constexpr uint64_t kRegisterQueue = 0x68;
  static constexpr uint64_t kAreaControl = 0x3B4;
  static constexpr uint64_t kAreaAddress = 0x3B8;
  static constexpr uint64_t kAreaClearWords = 0x3C0;   // eight 64-bit words

  explicit BridgeModel(uint64_t windowSize = 0x10000);

  // The bridge raises an interrupt. With the status area running it writes
  // the queue words (zero-filled to the area's queue length) and the board
  // status word into the area through the bus-address resolver (so into a
  // bounce buffer where there is one) and asserts its output; while its
  // output is off or an event is in service (delivered and not yet re-armed
  // with 0x80000001) the event is held and delivered at the re-arm, one per
  // re-arm, in order. Without the area the words wait in the register
  // queue. Never blocks: usable from a test thread and a model event.
  void raise(const std::vector<uint32_t>& queueWords, uint64_t boardStatus = 0);
  // The output raises this function's interrupt at the interrupt
  // controller; while the function runs on MSI the bridge expects no claim
  // access (a read of the control register is reported).
  void connect(PciFunction& function);
  // Fault: the bridge writes the board status word now, whatever the state
  // of its output (one 64-bit store through the resolver).
  void rewriteBoardWord(uint64_t boardStatus);
  // Fault: an event without a board status word leaves the last non-zero
  // one in place instead of clearing it.
  void setKeepBoardWord(bool keep) { keepBoardWord_ = keep; }
  size_t heldEvents() const { return held_.size(); }
  // The window through which the CPU reaches the model when it is mounted
  // in a larger one (the board's BAR0): the kernel layer orders the
  // driver's earlier memory writes before the model's next action by it.
  void setOrderingWindow(const RegisterWindow* window) { orderingWindow_ = window; }
  bool inService() const { return busy_; }

  // Items of the control register that are enabled, as their set bits
  // (31 output, 29, 27, 11, 9).
  uint32_t enabledItems() const { return enabled_; }
  bool outputEnabled() const { return (enabled_ & 0x80000000u) != 0; }
  bool pending() const { return pending_; }
  uint64_t assertions() const { return assertions_; }
  // Extra bits read back from the control register (bit 0: the bridge has
  // not finished writing the status area).
  void setControlReadBits(uint32_t bits) { controlReadBits_ = bits; }
  // A device that no longer answers reads all ones.
  void setDead(bool dead) { dead_ = dead; }
  // Called after each assertion of the interrupt output.
  void onInterrupt(std::function<void()> handler) { handler_ = std::move(handler); }

  struct StatusArea {
    bool running = false;
    uint64_t busAddress = 0;
    uint32_t queueWords = 0;
    uint32_t statusBytes = 0;
    bool clearedBeforeStart = false;   // the eight words at 0x3C0 were 0
    uint64_t starts = 0;
    uint64_t stops = 0;
  };
  const StatusArea& statusArea() const { return area_; }

  uint64_t read(uint64_t offset, unsigned width) override;
  void write(uint64_t offset, unsigned width, uint64_t value) override;

 private:
  struct Event {
    std::vector<uint32_t> words;
    uint64_t board;
  };
  // Writes the event into the area and asserts (lock held); true when the
  // handler is to be called.
  bool deliverLocked(const Event& event);
  void assertOutput();

  uint32_t enabled_ = 0;
  bool pending_ = false;
  bool busy_ = false;
  std::deque<Event> held_;
  uint64_t lastBoard_ = 0;
  bool keepBoardWord_ = false;
  PciFunction* function_ = nullptr;
  const RegisterWindow* orderingWindow_ = nullptr;
  uint64_t assertions_ = 0;
  uint32_t controlReadBits_ = 0;
  bool dead_ = false;
  std::vector<uint32_t> registerQueue_;
  StatusArea area_;
  std::function<void()> handler_;
};

// One link of a chain as the bridge fetched it.
struct FetchedLink {
  uint64_t busAddress;
  uint32_t nextSize;
  uint32_t flags;
  uint64_t nextBusAddress;
  std::vector<uint8_t> bytes;   // the fetched part, header included
};

// Walks a chain from its first link the way a DMA channel does: fetches
// `size` bytes at the address, then follows the header; stops after a link
// with the end-of-chain flag or no next link, on returning to the first
// link, or after maxLinks links.
std::vector<FetchedLink> fetchLinkChain(uint64_t busAddress, uint32_t size,
                                        size_t maxLinks = 1u << 20);

}  // namespace host
