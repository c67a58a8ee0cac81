// A simulated board with the board kit over it: the device double, the
// board manager and the download manager, and books that must balance.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "driverDoubles/boardDeviceDouble.h"
#include "host/board.h"
#include "host/debugger.h"
#include "host/dma.h"
#include "host/interruptController.h"
#include "host/iomem.h"
#include "host/memory.h"
#include "host/threads.h"
#include "host/time.h"
#include "host/trace.h"
#include "host/violations.h"
#include "source/teshPrimitives/BoardManager.h"
#include "source/teshPrimitives/DownloadManager.h"
#include "vqkora/cppNewDelete/newDelete.h"
#include "vqkora/kix/nVQKIX_time.h"

namespace vqtest {

class BoardKitTest : public ::testing::Test {
 protected:
  using tStatus = nVQKORAS100::tStatus;

  void SetUp() override {
    host::dma::resetSimulation();
    blocks_ = host::liveKernelBlocks();
    lists_ = host::dma::livePageLists();
    host::clearDebuggerOutput();
  }
  void TearDown() override {
    delete download_;
    delete manager_;
    device_.reset();
    board_.reset();
    EXPECT_EQ(host::liveKernelBlocks(), blocks_) << "kernel blocks leaked";
    EXPECT_EQ(host::dma::livePageLists(), lists_) << "page lists leaked";
    EXPECT_EQ(host::liveIoMappings(), 0u) << "BAR mappings left";
    EXPECT_EQ(host::liveInterruptReservations(), 0u) << "an interrupt still reserved";
    EXPECT_TRUE(host::liveKernelThreadNames().empty()) << "a kernel thread still runs";
    host::stopTrace();
    host::takeTrace();
  }

  host::SimulatedBoard& makeBoard(uint16_t subsystemId = 0x3A05) {
    board_ = std::make_unique<host::SimulatedBoard>(subsystemId);
    device_ = std::make_unique<BoardDeviceDouble>(*board_);
    return *board_;
  }
  // Null when the allocation failed.
  vqzorvikkbd::BoardManager* makeManager(tStatus& status) {
    if (!board_) makeBoard();
    manager_ = new (VQ_NEW_ARGS(status)) vqzorvikkbd::BoardManager(device_.get(), status);
    return manager_;
  }
  vqzorvikkbd::DownloadManager* makeDownload(tStatus& status) {
    if (manager_ == nullptr) makeManager(status);
    download_ = new (VQ_NEW_ARGS(status))
        vqzorvikkbd::DownloadManager(device_.get(), manager_, vqzorvikkbd::DownloadManager::kChannel,
                                     vqzorvikkbd::DownloadManager::kTimeoutMs, status);
    // Wired as the board kit's object set wires it.
    if (download_ != nullptr) download_->setBridgePastGate(manager_->getBridgeAccessorPastGate());
    return download_;
  }
  host::BridgeBlock& bridge() { return board_->bridge(); }

  // The CPU's accesses of BAR0 in a trace, as "r 0x448" / "w 0x440=0x1".
  static std::vector<std::string> cpuAccesses(const std::vector<host::TraceEvent>& trace) {
    std::vector<std::string> out;
    char text[64];
    for (const host::TraceEvent& e : trace) {
      if (e.origin != host::TraceEvent::Origin::kCpu || e.space != "bar0") continue;
      if (e.kind == host::TraceEvent::Kind::kRead) {
        std::snprintf(text, sizeof text, "r 0x%llx", static_cast<unsigned long long>(e.address));
      } else {
        std::snprintf(text, sizeof text, "w 0x%llx=0x%llx",
                      static_cast<unsigned long long>(e.address),
                      static_cast<unsigned long long>(e.value));
      }
      out.push_back(text);
    }
    return out;
  }
  // The accesses with consecutive repeats of one access folded into one.
  static std::vector<std::string> folded(const std::vector<std::string>& accesses) {
    std::vector<std::string> out;
    for (const std::string& a : accesses) {
      if (out.empty() || out.back() != a) out.push_back(a);
    }
    return out;
  }
  // The values written to the bridge's interrupt control register in a
  // trace taken now, in hex ("0xa4000500").
  std::vector<std::string> controlWrites() {
    std::vector<std::string> out;
    for (const std::string& a : cpuAccesses(host::takeTrace())) {
      if (a.rfind("w 0x5c=", 0) == 0) out.push_back(a.substr(7));
    }
    return out;
  }
  // Every service routine and every thread it woke has run, and what they
  // wait for in simulated time has come.
  static void quiesce() {
    for (int i = 0; i < 2; ++i) {
      host::settleInterrupts();
      host::settle();
      nVQKIX250_sleepTimeout(100000);
    }
    host::settleInterrupts();
    host::settle();
  }
  static size_t countOf(const std::vector<std::string>& accesses, const std::string& a) {
    size_t n = 0;
    for (const std::string& x : accesses) n += x == a;
    return n;
  }
  static std::vector<std::string> linesContaining(const std::string& text) {
    std::vector<std::string> out;
    for (const std::string& line : host::debuggerOutput()) {
      if (line.find(text) != std::string::npos) out.push_back(line);
    }
    return out;
  }

  host::SimulatedTime time_;
  std::unique_ptr<host::SimulatedBoard> board_;
  std::unique_ptr<BoardDeviceDouble> device_;
  vqzorvikkbd::BoardManager* manager_ = nullptr;
  vqzorvikkbd::DownloadManager* download_ = nullptr;
  uint64_t blocks_ = 0;
  uint64_t lists_ = 0;
};

}  // namespace vqtest
