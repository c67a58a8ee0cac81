// The SPI master's poll of the CPLD's SPI control register: a refresh of the
// register object and a read of its done field, against one direct
// kernel-layer read of the same register, measured in one run; the ratio is
// printed after the table.
#include <benchmark/benchmark.h>

#include "ratioReporter.h"

#include "host/bar0.h"
#include "host/registerTable.h"
#include "pixki/RegisterWindow.h"
#include "vqkora/kix/nVQKIX_iomem.h"
#include "zorvikRegMaps/ZorvikAfeCpldRegMap.h"

namespace {

struct Rig {
  host::Bar0Window bar0;
  host::FpgaAndCpldBlocks blocks;
  pix::RegisterWindow window;
  zorvikRegMaps::tZorvikAfeCpldRegMap map{&window, 0, 0, 0xFFFFFFFF};
  Rig() {
    blocks.mountIn(bar0);
    window = {reinterpret_cast<uint64_t>(bar0.memory()) + host::kCpldWindowOffset, 0x1000};
    blocks.cpld.setHardware(0x20C, 0x10000);   // transaction done
  }
  ~Rig() { blocks.unmountFrom(bar0); }
};

void BM_DirectKernelRead(benchmark::State& state) {
  Rig rig;
  const volatile void* address =
      reinterpret_cast<const volatile void*>(rig.window.mappedAddress + 0x20C);
  for (auto _ : state) {
    uint32_t value = nVQKIX100_memoryRead32(address);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_DirectKernelRead);

void BM_SpiControlRefreshAndDoneField(benchmark::State& state) {
  Rig rig;
  nVQKORAS100::tStatus status;
  auto& reg = rig.map.spiControlStatus;
  for (auto _ : state) {
    reg.refresh(status);
    uint32_t done = (reg.shadow >> 16) & 1;
    benchmark::DoNotOptimize(done);
  }
  if (status.isFatal()) state.SkipWithError("refresh failed");
}
BENCHMARK(BM_SpiControlRefreshAndDoneField);

}  // namespace

int main(int argc, char** argv) {
  return vqbench::runWithRatios(argc, argv, "BM_DirectKernelRead",
                                {"BM_SpiControlRefreshAndDoneField"});
}
