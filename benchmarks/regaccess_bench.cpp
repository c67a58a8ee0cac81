// An acknowledged 32-bit instruction write and an instruction read through
// the instruction accessor, the register port and its BAR0 model, against
// one direct 32-bit write of the port model's block.
#include <benchmark/benchmark.h>

#include "host/registerPort.h"
#include "ratioReporter.h"
#include "registerPortRig.h"
#include "vqifw/Context.h"
#include "vqifw/InstructionRegisterAccessor.h"
#include "vqkora/kix/nVQKIX_iomem.h"
#include "vqregport/RegisterPort.h"

namespace {

// Each member is built on those above it: the register space, the port model over it, the register
// port, then the accessor that issues instructions through that port. Reordering them would hand a
// constructor an object not yet built.
struct Rig {
  host::RegisterFileSpace space;
  vqtest::RegisterPortRig port{space};
  nVQKORAS100::tStatus status;
  vqregport::RegisterPort registerPort{&port.accessor, status};
  vqifw::Context context;
  vqifw::InstructionRegisterAccessor accessor{&registerPort, &context, true};
  // The accessor already holds the context's address, so filling the context here is enough,
  // provided it happens before the first access.
  Rig() { context.assign(2, 0x40, 2201, 0, 1, 1); }
};

void BM_DirectBlockWrite32(benchmark::State& state) {
  Rig rig;
  // The model's block lies inside the BAR0 memory, so this address reaches it without the port or
  // the accessor.
  volatile uint8_t* general = rig.port.bar0.memory() + host::RegisterPortModel::kBar0Offset + 0x0C;
  uint32_t value = 0;
  for (auto _ : state) nVQKIX100_memoryWrite32(general, ++value);
}
BENCHMARK(BM_DirectBlockWrite32);

void BM_AcknowledgedInstructionWrite32(benchmark::State& state) {
  Rig rig;
  uint32_t value = 0;
  for (auto _ : state) rig.accessor.write32(0x8, ++value, rig.status);
  if (rig.status.isFatal()) state.SkipWithError("write failed");
}
BENCHMARK(BM_AcknowledgedInstructionWrite32);

void BM_InstructionRead32(benchmark::State& state) {
  Rig rig;
  // Keeps the value read in use, so the read cannot be discarded.
  for (auto _ : state) benchmark::DoNotOptimize(rig.accessor.read32(0x8, rig.status));
  if (rig.status.isFatal()) state.SkipWithError("read failed");
}
BENCHMARK(BM_InstructionRead32);

}  // namespace

// The first name is the baseline; each name in the list gets its own ratio to it.
int main(int argc, char** argv) {
  return vqbench::runWithRatios(argc, argv, "BM_DirectBlockWrite32",
                                {"BM_AcknowledgedInstructionWrite32", "BM_InstructionRead32"});
}
