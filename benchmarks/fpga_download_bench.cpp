// The DMA download of the largest image on the simulated board: its
// simulated time against the sum of the waits the board imposes
// (un-programming, ReadyToProgram, channel start, the transfer at the
// channel's rate, done, IOPort2), and the link memory it needs against
// the image's size. The real time per download is the table's figure.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "driverDoubles/boardDeviceDouble.h"
#include "host/board.h"
#include "host/time.h"
#include "source/FpgaImages.h"
#include "source/teshPrimitives/BoardManager.h"
#include "source/teshPrimitives/DownloadManager.h"
#include "vqkora/cppNewDelete/newDelete.h"

namespace {

double gTimeRatio = 0;
double gLinkRatio = 0;

void BM_DmaDownloadLargestImage(benchmark::State& state) {
  host::SimulatedTime time;
  host::SimulatedBoard board(0x3A0A);
  board.bridge().setTraceChannelWrites(false);
  vqtest::BoardDeviceDouble device(board);
  nVQKORAS100::tStatus status;
  auto* manager = new (VQ_NEW_ARGS(status)) vqzorvikkbd::BoardManager(&device, status);
  auto* download = new (VQ_NEW_ARGS(status)) vqzorvikkbd::DownloadManager(
      &device, manager, vqzorvikkbd::DownloadManager::kChannel,
      vqzorvikkbd::DownloadManager::kTimeoutMs, status);
  const vqzorvikkbd::tFpgaImage image = vqzorvikkbd::getFpgaImage(0x3A0A, status);
  uint64_t simulated = 0, imposed = 0, links = 0, runs = 0;
  for (auto _ : state) {
    board.bridge().clearImposedWait();
    const uint64_t linksBefore = board.bridge().linksFetched(0);
    const uint64_t start = host::nowNs();
    download->download(image.data, image.size, status);
    simulated += host::nowNs() - start;
    imposed += board.bridge().imposedWaitNs();
    links += board.bridge().linksFetched(0) - linksBefore;
    ++runs;
  }
  if (status.isFatal() || !board.bridge().programmed()) state.SkipWithError("download failed");
  delete download;
  delete manager;
  if (runs == 0) return;
  // A link occupies its page-rounded size of link memory.
  const double linkBytes = static_cast<double>(links) / runs * 4096;
  gTimeRatio = static_cast<double>(simulated) / static_cast<double>(imposed);
  gLinkRatio = linkBytes / static_cast<double>(image.size);
  state.counters["simulated_ms"] = static_cast<double>(simulated) / runs / 1e6;
  state.counters["imposed_ms"] = static_cast<double>(imposed) / runs / 1e6;
  state.counters["link_MiB"] = linkBytes / (1 << 20);
}

BENCHMARK(BM_DmaDownloadLargestImage)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("ratio simulated time / imposed waits: %.2f\n", gTimeRatio);
  std::printf("ratio link memory / image size: %.2f\n", gLinkRatio);
  return 0;
}
