// By-id get and set on the clock chip's map against a plain array read of
// the same number of registers, measured in one run; the ratios are printed
// after the table.
#include <benchmark/benchmark.h>

#include "ratioReporter.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "host/spiChip.h"
#include "source/registers/spi/SpiRegisterAccessor.h"
#include "spiBusStandIn.h"
#include "zorvikRegMaps/Lmk04828RegMap.h"

namespace {

using zorvikRegMaps::tLmk04828RegMap;

// Every element id the map answers, in a fixed shuffled order, with the
// register index each one lands on (the baseline reads that index).
struct Workload {
  std::vector<uint32_t> ids;
  std::vector<uint32_t> indices;
  // Walks the map's own tables, so the workload follows the map when registers or fields change.
  // Ids and indices grow together: position i in both belongs to the same element.
  Workload() {
    const pix::tMapTable& t = tLmk04828RegMap::kTable;
    for (uint32_t slot = 0; slot < tLmk04828RegMap::kSlotCount; ++slot) {
      const uint32_t address = slot << tLmk04828RegMap::kSlotShift;
      for (uint32_t kind = 0; kind < 4; ++kind) {   // id bits 31-30
        // A slot's four groups lie side by side, one for each kind. If slotGroups gives 12 for a
        // slot, kind 3 uses group 15.
        const pix::tIdGroup& g = t.groups[t.slotGroups[slot] + kind];
        for (uint32_t lsb = 0; lsb < 64; ++lsb) {
          // The mask has one bit for each accepted start bit: 0x11 would accept 0 and 4 and add
          // two entries.
          if (!((g.acceptedLsbs[pix::kElementSet] >> lsb) & 1)) continue;
          // Kinds 0 and 1 become field ids, which carry the start bit; kinds 2 and 3 become whole
          // ids, which do not. The odd kind of each pair sets the last argument.
          ids.push_back(kind >= 2 ? pix::makeWholeId(address, kind == 3)
                                  : pix::makeFieldId(address, lsb, kind == 1));
          indices.push_back(g.reg);
        }
      }
    }
    // A permutation is shuffled instead of the ids, so that it can be applied to both vectors and
    // keep them paired. The constant seed repeats the order from run to run.
    std::vector<size_t> order(ids.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(12345));
    std::vector<uint32_t> a, b;
    for (size_t i : order) {
      a.push_back(ids[i]);
      b.push_back(indices[i]);
    }
    ids.swap(a);
    indices.swap(b);
  }
};

const Workload& workload() {
  // Built on the first call, before a timed loop starts, and shared by the three benchmarks.
  static const Workload w;
  return w;
}

// Every layer takes the address of the one above it, from the simulated bus up to the map, so the
// declaration order matters.
struct Rig {
  host::SimulatedSpiBus bus;
  vqtest::SpiBusStandIn spi{bus};
  vqzorvikkbd::SpiRegisterAccessor accessor{&spi, 1, 2};
  tLmk04828RegMap map{&accessor, 0, 0, 0xFFFFFFFF};
};

void BM_PlainArrayRead(benchmark::State& state) {
  const Workload& w = workload();
  std::vector<uint32_t> shadows(tLmk04828RegMap::kRegisterCount, 0x55);
  size_t i = 0;
  for (auto _ : state) {
    uint64_t value = shadows[w.indices[i]];
    benchmark::DoNotOptimize(value);
    // Wrapping by comparison avoids a division in the loop. The other two loops wrap the same way,
    // so this cost is in the baseline as well.
    if (++i == w.indices.size()) i = 0;
  }
}
BENCHMARK(BM_PlainArrayRead);

void BM_LmkGetById(benchmark::State& state) {
  const Workload& w = workload();
  Rig rig;
  nVQKORAS100::tStatus status;
  size_t i = 0;
  for (auto _ : state) {
    uint64_t value = 0;
    rig.map.get(w.ids[i], value, status, 0);
    benchmark::DoNotOptimize(value);
    if (++i == w.ids.size()) i = 0;
  }
  if (status.isFatal()) state.SkipWithError("get failed");
}
BENCHMARK(BM_LmkGetById);

void BM_LmkSetById(benchmark::State& state) {
  const Workload& w = workload();
  Rig rig;
  nVQKORAS100::tStatus status;
  size_t i = 0;
  uint64_t value = 0;
  for (auto _ : state) {
    rig.map.set(w.ids[i], value, status, 0);
    // Consecutive sets carry different values. The value is not held to a field's width: after 100
    // sets it is 300, more than 8 bits hold.
    value += 3;
    if (++i == w.ids.size()) i = 0;
  }
  // Makes the map's final state count as used, so the sets cannot be optimised away.
  benchmark::DoNotOptimize(rig.map);
  if (status.isFatal()) state.SkipWithError("set failed");
}
BENCHMARK(BM_LmkSetById);

}  // namespace

int main(int argc, char** argv) {
  return vqbench::runWithRatios(argc, argv, "BM_PlainArrayRead", {"BM_LmkGetById", "BM_LmkSetById"});
}
