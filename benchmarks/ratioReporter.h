// Prints, after the usual table, each benchmark's time as a multiple of a
// baseline benchmark measured in the same run.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace vqbench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter(std::string baseline, std::vector<std::string> compared)
      : baseline_(std::move(baseline)), compared_(std::move(compared)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        times_[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    auto base = times_.find(baseline_);
    if (base == times_.end() || base->second <= 0) return;
    for (const std::string& name : compared_) {
      auto it = times_.find(name);
      if (it == times_.end()) continue;
      std::printf("ratio %s / %s: %.1f\n", name.c_str(), baseline_.c_str(),
                  it->second / base->second);
    }
  }

 private:
  std::string baseline_;
  std::vector<std::string> compared_;
  std::map<std::string, double> times_;
};

// The whole main of a benchmark program that reports ratios.
inline int runWithRatios(int argc, char** argv, std::string baseline,
                         std::vector<std::string> compared) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter(std::move(baseline), std::move(compared));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace vqbench
