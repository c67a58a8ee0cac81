// Bring-up of the clock tree, converter, link and front end on the
// simulated board: its simulated time against the sum of the waits the
// bring-up must spend (each first commit's settle time, the transceiver
// bring-up's sleeps, one alarm wait, the front end's mute sleeps), and six
// boards brought up at once, one thread each, against one. The real time
// per bring-up is the table's figure.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "clockRig.h"
#include "kernel_thread.h"

namespace {

using clocktest::kMs;

// Clocking's and the main DAC's first settle (1000 ms each), the
// transceiver bring-up's sleeps (100, 1 and 50 ms), the receiver's one
// alarm poll (10 ms), per front-end channel the mute sleep before the
// register write and its 60 ms after it.
constexpr uint64_t kRequiredNs = (1000 + 1000 + 100 + 1 + 50 + 10 + 2 * (1 + 60)) * kMs;

double gTimeRatio = 0;
double gSixRatio = 0;
uint64_t gOneNs = 0;

bool bringUpOne() {
  clocktest::ClockHardware hw;
  clocktest::ClockDriver d(hw);
  nVQKORAS100::tStatus s;
  d.bringUp(s);
  return s.getCode() == 0 && hw.link.synced();
}

void BM_ClockTreeBringUp(benchmark::State& state) {
  host::SimulatedTime time;
  uint64_t simulated = 0, runs = 0;
  bool ok = true;
  for (auto _ : state) {
    const uint64_t start = host::nowNs();
    ok = bringUpOne() && ok;
    simulated += host::nowNs() - start;
    ++runs;
  }
  if (!ok) state.SkipWithError("bring-up failed");
  if (runs == 0) return;
  gOneNs = simulated / runs;
  gTimeRatio = static_cast<double>(gOneNs) / static_cast<double>(kRequiredNs);
  state.counters["simulated_ms"] = static_cast<double>(gOneNs) / 1e6;
  state.counters["required_ms"] = static_cast<double>(kRequiredNs) / 1e6;
}

void BM_SixBoardsAtOnce(benchmark::State& state) {
  host::SimulatedTime time;
  uint64_t simulated = 0, runs = 0;
  bool ok = true;
  for (auto _ : state) {
    const uint64_t start = host::nowNs();
    std::vector<char> results(6, 0);
    {
      std::vector<std::unique_ptr<vqtest::KernelThread>> threads;
      for (int i = 0; i < 6; ++i) {
        threads.emplace_back(new vqtest::KernelThread([&results, i] { results[i] = bringUpOne(); }));
      }
    }
    for (char r : results) ok = ok && r != 0;
    simulated += host::nowNs() - start;
    ++runs;
  }
  if (!ok) state.SkipWithError("bring-up failed");
  if (runs == 0 || gOneNs == 0) return;
  gSixRatio = static_cast<double>(simulated / runs) / static_cast<double>(gOneNs);
  state.counters["simulated_ms"] = static_cast<double>(simulated / runs) / 1e6;
}

BENCHMARK(BM_ClockTreeBringUp)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SixBoardsAtOnce)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("ratio bring-up simulated time / required waits: %.3f\n", gTimeRatio);
  std::printf("ratio six boards at once / one, simulated: %.3f\n", gSixRatio);
  return 0;
}
