// Building the bridge's write list for an FPGA image (one register-write
// entry per 32-bit word), against a memcpy of the same image.
#include <benchmark/benchmark.h>

#include "ratioReporter.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "vqkora/GLEMM/tGLEMMSGL.h"
#include "vqkora/dma/tDMAConfiguration.h"
#include "vqteshddk/board/fpgaDownloadManager/tFpgaDownloadManagerWithBitfileDma.h"

using namespace vqzorvikkbd::nVQKORA000;

namespace {

constexpr size_t kImageSize = 9716716;   // the largest image
constexpr uint32_t kLinkSize = 4096;
constexpr uint32_t kProgrammingData = 0x460;

// Built once, on the first call, which each benchmark makes ahead of its timed loop; later calls
// return the same bytes.
const std::vector<uint8_t>& image() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> v(kImageSize);
    uint32_t x = 0x12345678;
    for (auto& b : v) {
      // The product wraps modulo 2^32 and the top byte is taken, since the low bits of such a
      // generator repeat after short cycles. The fixed start gives every run the same image.
      x = x * 1664525u + 1013904223u;
      b = static_cast<uint8_t>(x >> 24);
    }
    return v;
  }();
  return bytes;
}

void BM_MemcpyImage(benchmark::State& state) {
  const auto& src = image();
  std::vector<uint8_t> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    // With the line above, makes the compiler treat the copied bytes as read, so that it can't
    // drop the memcpy.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}

// A list over 64-bit DMA with the download's link size.
struct ListUnderTest {
  ListUnderTest() {
    configuration.setConfiguration(tDMAConfiguration::kDMAType64Bit, nullptr);
    sgl.initialize(&configuration, kLinkSize, status);
  }
  // Declared ahead of sgl, which is initialized with its address, so that it is destroyed after
  // the list.
  tDMAConfiguration configuration;
  tGLEMMSGL sgl;
  nVQKORAS100::tStatus status;
};

void BM_BuildFillList(benchmark::State& state) {
  const auto& src = image();
  ListUnderTest list;
  tGLEMMSGL& sgl = list.sgl;
  nVQKORAS100::tStatus& status = list.status;
  for (auto _ : state) {
    // The list is set up once, outside the timing, and started over here, so that an iteration
    // doesn't add to the entries of the one before.
    sgl.reset();
    const size_t words = src.size() / 4;
    for (size_t i = 0; i < words; ++i) {
      uint32_t word;
      std::memcpy(&word, &src[4 * i], 4);
      sgl.addFillEntry(kProgrammingData, word, 4, status);
    }
    // Leftover bytes go in as one-byte entries; 9716716 is 4 * 2429179, so for this image the loop
    // body never runs.
    for (size_t i = words * 4; i < src.size(); ++i) {
      sgl.addFillEntry(kProgrammingData, src[i], 1, status);
    }
    sgl.terminate();
    sgl.commit();
    benchmark::DoNotOptimize(sgl.getFirstLinkAddress());
  }
  // Looked at once after the loop, to keep the check out of the timing.
  if (status.isFatal()) state.SkipWithError("building the list failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}

// The download's own build: bit-reversed words appended in place, a
// link's worth at a time.
void BM_BuildProgrammingList(benchmark::State& state) {
  const auto& src = image();
  ListUnderTest list;
  tGLEMMSGL& sgl = list.sgl;
  nVQKORAS100::tStatus& status = list.status;
  for (auto _ : state) {
    sgl.reset();
    vqzorvikkbd::nVQTESHDDK_4_0::nBoard::nFpgaDownloadManager::buildProgrammingList(
        sgl, src.data(), src.size(), status);
    benchmark::DoNotOptimize(sgl.getFirstLinkAddress());
  }
  if (status.isFatal()) state.SkipWithError("building the list failed");
  // Counts image bytes, as the memcpy does, not the size of the list, so the rates compare
  // directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}

BENCHMARK(BM_MemcpyImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildFillList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildProgrammingList)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // These strings repeat the registered function names, so renaming a benchmark means changing
  // them too.
  return vqbench::runWithRatios(argc, argv, "BM_MemcpyImage", {"BM_BuildFillList", "BM_BuildProgrammingList"});
}
