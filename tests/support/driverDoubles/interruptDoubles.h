// Interrupt handlers as the board kit's users write them, recording what
// reached them and on which thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "vqk9k/iBaseInterruptHandler.h"
#include "vqteshddk/board/interruptManager/iDmaInterruptHandler.h"

namespace vqtest {

// A handler on the list: claims while `mine` is set.
class ListHandlerDouble : public vqzorvikkbd::nVQK9K_1_1::iBaseInterruptHandler {
 public:
  bool isItMine() override;
  void handleInterrupt() override;
  ~ListHandlerDouble() override;
  std::atomic<bool> mine{false};
  std::atomic<int> asked{0};
  std::atomic<int> handled{0};
};

// Records every event in one log shared by the handlers of a test:
// "word <channel> <hex>", "service <channel>".
class EventLog {
 public:
  void add(const std::string& entry);
  std::vector<std::string> take();

 private:
  std::mutex lock_;
  std::vector<std::string> entries_;
};

class DmaHandlerDouble
    : public vqzorvikkbd::nVQTESHDDK_4_0::nBoard::nInterruptManager::iDmaInterruptHandler {
 public:
  DmaHandlerDouble(uint32_t channel, EventLog* log) : channel_(channel), log_(log) {}
  bool isItMine() override { return true; }
  void onInterruptClaimed() override {}
  void serviceInterrupt() override;
  ~DmaHandlerDouble() override;
  uint32_t getDmaChannel() override { return channel_; }
  void onInterruptWord(uint32_t word) override;

  std::atomic<int> services{0};
  std::atomic<uint64_t> serviceThread{0};
  // Runs inside serviceInterrupt (on whichever thread runs it).
  std::function<void()> onService;

 private:
  uint32_t channel_;
  EventLog* log_;
};

}  // namespace vqtest
