// Two boards serviced on their own threads at once: the stand-in's
// physical memory, register windows and trace are shared between them.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "host/bridge.h"
#include "host/dma.h"
#include "host/memory.h"
#include "vqkora/GLEMM/tGLEMMInterruptManager.h"
#include "vqkora/GLEMM/tGLEMMSGL.h"

using nVQKORAS100::tStatus;
using namespace vqzorvikkbd::nVQKORA000;

namespace {

// Plays one board's whole session on the calling thread, with its own bridge, configuration and
// status. The caller presets code to 1, so a session that never reached its end differs from
// success; -1 marks a link chain that came out empty.
void serviceBoard(int rounds, std::vector<uint32_t>& seen, int64_t& code) {
  host::BridgeModel bridge;
  const tGLEMMRegisterWindow bar0{reinterpret_cast<uint64_t>(bridge.memory()), bridge.size()};
  tDMAConfiguration configuration;
  configuration.setConfiguration(tDMAConfiguration::kDMAType64Bit, nullptr);
  tStatus status;
  {
    tGLEMMInterruptManagerISP manager(&bar0, &configuration, 1, 8, false, status);
    manager.configureInterrupt(0x200);
    tGLEMMSGL sgl;
    sgl.initialize(&configuration, 512, status);
    for (int i = 0; i < rounds; ++i) {
      // The top bit keeps each word nonzero. Round 0 would otherwise raise 0, the value that ends
      // the dequeue loop below.
      bridge.raise({0x80000000u | static_cast<uint32_t>(i)});
      if (manager.claimInterrupt()) {
        for (uint32_t w = manager.dequeueInterrupt(); w != 0; w = manager.dequeueInterrupt()) {
          seen.push_back(w);
        }
        manager.reenableInterrupt();
      }
      sgl.addAddressEntry(0x1000ull * i, 64, status);
    }
    sgl.terminate();
    sgl.commit();
    if (host::fetchLinkChain(sgl.getFirstLinkAddress(), sgl.getFirstLinkSize()).empty()) {
      code = -1;
      return;
    }
  }
  code = status.code;
}

TEST(BridgeConcurrency, TwoBoardsAtOnce) {
  // Both counts are taken before the threads start and compared after both have joined, so neither
  // board is still allocating when they are read.
  const uint64_t blocks = host::liveKernelBlocks();
  const uint64_t lists = host::dma::livePageLists();
  constexpr int kRounds = 200;
  std::vector<uint32_t> seen[2];
  int64_t codes[2] = {1, 1};
  std::thread a(serviceBoard, kRounds, std::ref(seen[0]), std::ref(codes[0]));
  std::thread b(serviceBoard, kRounds, std::ref(seen[1]), std::ref(codes[1]));
  a.join();
  b.join();
  for (int board = 0; board < 2; ++board) {
    EXPECT_EQ(codes[board], 0);
    // Both boards raise the same words, so one delivered to the wrong board shows up as a wrong
    // count or a break in the sequence.
    ASSERT_EQ(seen[board].size(), static_cast<size_t>(kRounds));
    for (int i = 0; i < kRounds; ++i) EXPECT_EQ(seen[board][i], 0x80000000u | i);
  }
  EXPECT_EQ(host::liveKernelBlocks(), blocks);
  EXPECT_EQ(host::dma::livePageLists(), lists);
}

}  // namespace
