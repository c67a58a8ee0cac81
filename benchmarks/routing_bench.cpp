// Route calculation from one seed with every drivable terminal a target,
// against Boost Graph Library's dijkstra_shortest_paths from that seed on
// the same graph (built from the driver's tables with the search's skip
// rules). Costs are compared once, outside the timed loops. Both loops time
// just the search with the same clock, so the driver's routes are copied out
// and destroyed untimed, without pausing the timer (which costs more than
// Boost's whole search). `tools/callgrind_ratio.sh --calls` counts the two
// calls' instructions under callgrind where times are noisy.
#include <benchmark/benchmark.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "driverDoubles/routingDoubles.h"
#include "ratioReporter.h"
#include "vqbrig/routing-resources/ZorvikRoutingResources.h"

namespace {

using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                    boost::property<boost::edge_weight_t, uint32_t>>;

constexpr uint32_t kSeed = 179;
const vqbrig::TopInfo& top = zorvikTriggerRouting::topInfo;

std::vector<uint32_t> targetIds() {
  std::vector<uint32_t> ids;
  for (uint32_t i = 0; i < top.terminalCount; ++i) {
    if (top.terminals[i].inEdgeCount != 0) ids.push_back(top.terminals[i].id);
  }
  return ids;
}

// Every edge the search may take with these seeds and targets: a restricted
// terminal is entered only as a target and left only as the seed.
Graph buildGraph(const std::vector<uint32_t>& targets) {
  std::vector<bool> isTarget(top.terminalCount, false);
  for (uint32_t id : targets) isTarget[id - 1] = true;
  Graph g(top.terminalCount);
  for (uint32_t i = 0; i < top.terminalCount; ++i) {
    const vqbrig::Terminal& t = top.terminals[i];
    if ((t.flags & vqbrig::kTerminalRestricted) != 0 && t.id != kSeed) continue;
    for (uint32_t k = 0; k < t.outEdgeCount; ++k) {
      const vqbrig::Edge& e = top.edges[t.firstOutEdge + k];
      const vqbrig::Terminal& d = top.terminals[e.destination];
      if ((d.flags & vqbrig::kTerminalRestricted) != 0 && !isTarget[e.destination]) continue;
      boost::add_edge(i, e.destination, e.cost, g);
    }
  }
  return g;
}

struct Calculation {
  std::vector<vqbrig::RoutePossibilityBase> records;
};

class Fixture {
 public:
  Fixture() {
    nVQKORAS100::tStatus status;
    resources = zorvikTriggerRouting::RoutingResources::create(&programmer, status);
    if (status.getCode() != 0) std::abort();
  }
  ~Fixture() { routingtest::destroyResources(resources); }

  // Out of line, so that callgrind sees one call per calculation.
  [[gnu::noinline]] uint32_t calculateOnce() {
    nVQKORAS100::tStatus status;
    uint32_t count = capacity;
    resources->calculateRoute(1, &seed, 1, targets.data(), static_cast<uint32_t>(targets.size()),
                              0, buffer, count, status);
    if (status.getCode() != 0) std::abort();
    return count;
  }
  void calculate(std::vector<vqbrig::RoutePossibilityBase>& out) {
    const uint32_t count = calculateOnce();
    out.assign(buffer, buffer + count);
  }
  // Last route first, as the resources' own teardown does: no entry moves.
  void destroy(const std::vector<vqbrig::RoutePossibilityBase>& records) {
    for (auto r = records.rbegin(); r != records.rend(); ++r) resources->destroyRoute(r->routeId);
  }

  routingtest::RecordingRouteProgrammer programmer;
  zorvikTriggerRouting::RoutingResources* resources = nullptr;
  vqbrig::RouteCalculationSeedBase seed{kSeed, 0, 0, {0, 0, 0}};
  std::vector<uint32_t> targets = targetIds();
  // Room for every record, so the timed calls never grow it.
  uint32_t capacity = 2 * 128;
  vqbrig::RoutePossibilityBase* buffer = static_cast<vqbrig::RoutePossibilityBase*>(
      std::malloc(sizeof(vqbrig::RoutePossibilityBase) * 2 * 128));
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void checkEqualCosts() {
  Fixture& f = fixture();
  std::vector<vqbrig::RoutePossibilityBase> records;
  f.calculate(records);
  Graph g = buildGraph(f.targets);
  std::vector<uint32_t> distance(top.terminalCount);
  boost::dijkstra_shortest_paths(g, kSeed - 1, boost::distance_map(distance.data()));
  uint32_t reachable = 0;
  for (uint32_t id : f.targets) {
    if (distance[id - 1] != std::numeric_limits<uint32_t>::max()) ++reachable;
  }
  if (records.size() != reachable) {
    std::fprintf(stderr, "records %zu, reachable %u\n", records.size(), reachable);
    std::abort();
  }
  for (const auto& r : records) {
    if (r.cost != distance[r.endTerminalId - 1]) {
      std::fprintf(stderr, "terminal %u: cost %u, boost %u\n", r.endTerminalId, r.cost,
                   distance[r.endTerminalId - 1]);
      std::abort();
    }
  }
  f.destroy(records);
  std::printf("costs equal for %zu targets\n", records.size());
}

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point begin) {
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

void BM_calculateRoute(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<vqbrig::RoutePossibilityBase> records;
  records.reserve(256);
  for (auto _ : state) {
    const Clock::time_point begin = Clock::now();
    const uint32_t count = f.calculateOnce();
    state.SetIterationTime(secondsSince(begin));
    records.assign(f.buffer, f.buffer + count);
    f.destroy(records);
  }
}
BENCHMARK(BM_calculateRoute)->UseManualTime();

[[gnu::noinline]] void dijkstraOnce(const Graph& g, std::vector<uint32_t>& distance) {
  boost::dijkstra_shortest_paths(g, kSeed - 1, boost::distance_map(distance.data()));
  benchmark::DoNotOptimize(distance.data());
}

void BM_boostDijkstra(benchmark::State& state) {
  Graph g = buildGraph(fixture().targets);
  std::vector<uint32_t> distance(top.terminalCount);
  for (auto _ : state) {
    const Clock::time_point begin = Clock::now();
    dijkstraOnce(g, distance);
    state.SetIterationTime(secondsSince(begin));
  }
}
BENCHMARK(BM_boostDijkstra)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  checkEqualCosts();
  return vqbench::runWithRatios(argc, argv, "BM_boostDijkstra", {"BM_calculateRoute"});
}
