// Prints, after the usual table, each benchmark's time as a multiple of a
// baseline benchmark measured in the same run.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vqbench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter(std::string baseline, std::vector<std::string> compared) {
    for (std::string& name : compared) pairs_.push_back({std::move(name), baseline});
  }
  // Each {compared, baseline} pair against its own baseline.
  explicit RatioReporter(std::vector<std::pair<std::string, std::string>> pairs)
      : pairs_(std::move(pairs)) {}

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
    for (const auto& [name, baseline] : pairs_) {
      auto base = times_.find(baseline);
      auto it = times_.find(name);
      if (base == times_.end() || base->second <= 0 || it == times_.end()) continue;
      std::printf("ratio %s / %s: %.1f\n", name.c_str(), baseline.c_str(),
                  it->second / base->second);
    }
  }

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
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

// The same with pairs, each {compared, baseline}.
inline int runWithRatioPairs(int argc, char** argv,
                             std::vector<std::pair<std::string, std::string>> pairs) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter(std::move(pairs));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace vqbench
