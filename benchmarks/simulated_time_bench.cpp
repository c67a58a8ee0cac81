// What simulated time costs in real time: a timed-out 5000 ms poll by a lone
// thread on the timebase, on a register plus the timebase, and a poll that a
// model event ends at 4999 ms, each against a plain 5000 ms sleep; and a
// register-path image download (2.4 million writes to one register) with the
// trace off, bounded, and narrowed away from the data register.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "host/iomem.h"
#include "host/modelEvents.h"
#include "host/time.h"
#include "host/trace.h"
#include "ratioReporter.h"
#include "vqkora/kix/nVQKIX_iomem.h"
#include "vqkora/kix/nVQKIX_time.h"

namespace {

constexpr uint64_t kPollNs = 5000ull * 1000 * 1000;
constexpr uint64_t kDownloadWrites = 2400000;

// Real milliseconds per simulated second, as a counter next to the table.
class PerSimulatedSecond {
 public:
  explicit PerSimulatedSecond(benchmark::State& state) : state_(state) {}
  void add(uint64_t simulatedNs) { simulated_ += simulatedNs; }
  ~PerSimulatedSecond() {
    const double realMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_)
            .count();
    if (simulated_ != 0) {
      state_.counters["real_ms_per_sim_s"] = realMs / (static_cast<double>(simulated_) / 1e9);
    }
  }

 private:
  benchmark::State& state_;
  uint64_t simulated_ = 0;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

void BM_SleepFiveSeconds(benchmark::State& state) {
  host::SimulatedTime sim;
  PerSimulatedSecond rate(state);
  for (auto _ : state) {
    const uint64_t t0 = host::nowNs();
    nVQKIX250_sleepTimeout(kPollNs / 1000);
    rate.add(host::nowNs() - t0);
  }
}
BENCHMARK(BM_SleepFiveSeconds);

// Each poll follows a register write (the command it waits for), so each
// begins a fresh spin with quantum-sized steps. It reads the status register
// too when asked, and a model event sets the status bit 1 ms before the
// deadline when asked.
void poll(benchmark::State& state, bool readRegister, bool modelEvent) {
  host::SimulatedTime sim;
  host::RegisterWindow window("status", 0x10);
  PerSimulatedSecond rate(state);
  for (auto _ : state) {
    window.store32(0, 0);
    nVQKIX100_memoryWrite32(window.memory() + 4, 1);
    const uint64_t t0 = nVQKIX1_getMonotonicCounter();
    if (modelEvent) {
      host::scheduleModelEvent(t0 + kPollNs - 1000000, [&] { window.store32(0, 1); });
    }
    while (!(readRegister && (nVQKIX100_memoryRead32(window.memory()) & 1) != 0) &&
           nVQKIX1_getMonotonicCounter() - t0 < kPollNs) {
    }
    rate.add(host::nowNs() - t0);
  }
}

void BM_TimebasePollTimesOut(benchmark::State& state) { poll(state, false, false); }
void BM_RegisterPollTimesOut(benchmark::State& state) { poll(state, true, false); }
void BM_PollEndedByAModelEvent(benchmark::State& state) { poll(state, true, true); }
BENCHMARK(BM_TimebasePollTimesOut);
BENCHMARK(BM_RegisterPollTimesOut);
BENCHMARK(BM_PollEndedByAModelEvent);

void download(benchmark::State& state, bool trace, size_t capacity, bool narrowed) {
  host::SimulatedTime sim;
  host::RegisterWindow window("bar0", 0x1000);
  volatile uint8_t* data = window.memory() + 0x100;
  for (auto _ : state) {
    if (trace) {
      host::startTrace();
      host::setTraceCapacity(capacity);
      if (narrowed) host::setTraceFilters({{"bar0", 0, 0x100}});
    }
    for (uint64_t i = 0; i < kDownloadWrites; ++i) {
      nVQKIX100_memoryWrite32(data, static_cast<uint32_t>(i));
    }
    host::stopTrace();
    benchmark::DoNotOptimize(host::takeTrace());
    host::setTraceFilters({});
    host::setTraceCapacity(0);
  }
}

void BM_DownloadUntraced(benchmark::State& state) { download(state, false, 0, false); }
void BM_DownloadTraceBounded(benchmark::State& state) { download(state, true, 4096, false); }
void BM_DownloadTraceNarrowed(benchmark::State& state) { download(state, true, 0, true); }
void BM_DownloadTraceFull(benchmark::State& state) { download(state, true, 0, false); }
BENCHMARK(BM_DownloadUntraced)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadTraceBounded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadTraceNarrowed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadTraceFull)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return vqbench::runWithRatios(argc, argv, "BM_SleepFiveSeconds",
                                {"BM_TimebasePollTimesOut", "BM_RegisterPollTimesOut",
                                 "BM_PollEndedByAModelEvent"});
}
