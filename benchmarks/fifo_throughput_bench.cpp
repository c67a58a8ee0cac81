// Host-to-device FIFO throughput through wait, a copy into the region and
// grant (regions of 4 to 64 KiB over a 1 MiB buffer, the board draining
// granted bytes at once), against memcpy of the same bytes in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "driverDoubles/boardDeviceDouble.h"
#include "driverDoubles/testPageLists.h"
#include "host/board.h"
#include "host/fifoBlock.h"
#include "source/teshPrimitives/BoardManager.h"
#include "vqkora/cppNewDelete/newDelete.h"
#include "vqteshddk/board/fifoManager/tFifoManagerGlemmWithShutdown.h"

namespace {

constexpr uint64_t kBuffer = 1 << 20;
constexpr uint32_t kBase = 0x2000, kChannel = 1;

std::vector<uint8_t> data(uint64_t n) {
  std::vector<uint8_t> v(n);
  for (uint64_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 13 + 1);
  return v;
}

void BM_Memcpy(benchmark::State& state) {
  const uint64_t region = static_cast<uint64_t>(state.range(0));
  std::vector<uint8_t> target(kBuffer);
  const std::vector<uint8_t> source = data(region);
  uint64_t position = 0;
  for (auto _ : state) {
    std::memcpy(target.data() + position, source.data(), region);
    // Makes the compiler assume the copied bytes are read, so it cannot drop the memcpy whose
    // result nothing uses.
    benchmark::ClobberMemory();
    // Each region size divides the buffer, so the offset wraps to exactly 0, after 256 copies of
    // 4096 bytes or 16 of 65536, and no copy runs past the end of target.
    position = (position + region) % kBuffer;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * region));
}

void BM_FifoWaitCopyGrant(benchmark::State& state) {
  const uint64_t region = static_cast<uint64_t>(state.range(0));
  host::SimulatedBoard board;
  board.bridge().setProgrammed(true);
  board.bridge().setIOPort2Enabled(true);
  board.bridge().latencies().dataBytesPerSecond = 0;
  vqtest::BoardDeviceDouble device(board);
  nVQKORAS100::tStatus status;
  auto* manager = new (VQ_NEW_ARGS(status)) vqzorvikkbd::BoardManager(&device, status);
  auto* fifos = new (VQ_NEW_ARGS(status))
      vqzorvikkbd::nVQTESHDDK_4_0::nBoard::nFifoManager::tFifoManagerGlemmWithShutdown(
          manager, &device.gate, status);
  {
    // The enclosing block ends the lives of the sink and the page list before the FIFO manager and
    // board manager are deleted below.
    host::FifoBlock sink(board, {kBase, kChannel, true});
    sink.setKeepSink(false);
    vqtest::BufferPageList pages(kBuffer, false);
    const std::vector<uint8_t> source = data(region);
    auto* fifo = fifos->createFifo(kChannel, 0, 2, kBase, 0, 3, 0, status);
    fifo->setBuffer(&pages, status);
    fifo->start(status);
    for (auto _ : state) {
      uint64_t position = 0, acquired = 0, available = 0;
      // The FIFO counts in 4-byte elements: a 4096-byte region is a request for 1024 elements, and
      // acquired is multiplied by 4 again for the copy.
      fifo->wait(region / 4, 1000, position, acquired, available, status);
      // Position is used as a byte offset into the buffer. The source holds one region, so the
      // copy relies on acquired being at most the region / 4 asked for; with acquired at 0 it
      // copies nothing.
      std::memcpy(pages.memory() + position, source.data(), acquired * 4);
      // Granting passes the elements to the board, which may drain them at once, so it has to
      // follow the copy.
      fifo->grant(acquired, status);
    }
    if (status.isFatal()) state.SkipWithError("FIFO failed");
    // Stopped and destroyed while the page list still exists, because the FIFO was given a pointer
    // to it.
    fifo->stop(status);
    fifos->destroyFifo(fifo, status);
  }
  // The FIFO manager was built with a pointer to the board manager, so it is deleted first.
  delete fifos;
  delete manager;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * region));
}

BENCHMARK(BM_Memcpy)->RangeMultiplier(2)->Range(4096, 65536);
// Both benchmarks need the same range, here 4096, 8192, 16384, 32768 and 65536, because the
// reporter pairs their times by argument.
BENCHMARK(BM_FifoWaitCopyGrant)->RangeMultiplier(2)->Range(4096, 65536);

// The ratio of each region size, FIFO time over memcpy time.
class RegionRatios : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Aggregates and failed runs are left out. Whatever is not BM_Memcpy is filed as a FIFO
      // time, so a further benchmark in this program would overwrite those entries. With
      // repetitions the last run of a size wins.
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      (run.run_name.function_name == "BM_Memcpy" ? memcpy_ : fifo_)[run.run_name.args] =
          run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // The keys are strings, so the ratios come out in text order, with 16384 before 4096. A size
    // without a positive memcpy time is passed over.
    for (const auto& [args, fifoTime] : fifo_) {
      auto base = memcpy_.find(args);
      if (base == memcpy_.end() || base->second <= 0) continue;
      std::printf("ratio BM_FifoWaitCopyGrant/%s / BM_Memcpy/%s: %.1f\n", args.c_str(),
                  args.c_str(), fifoTime / base->second);
    }
  }

 private:
  std::map<std::string, double> memcpy_, fifo_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RegionRatios reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
