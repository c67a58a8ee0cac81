// The record CRC-32 over 2 MiB against zlib's crc32 of the same buffer.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <vector>

#include "ratioReporter.h"
#include "vqhevra/crc32.h"

namespace {

constexpr size_t kSize = 2u << 20;

const std::vector<uint8_t>& buffer() {
  // The static local is filled on the first call, which both benchmarks make before their timed
  // loop, so generating the bytes is never timed and both checksums run over the same data.
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> v(kSize);
    uint32_t x = 0x9E3779B9u;
    for (auto& b : v) {
      x = x * 1664525u + 1013904223u;
      // Only the top byte of the state is kept: multiplier and increment are both odd, so the
      // lowest bit of x merely alternates between 0 and 1.
      b = static_cast<uint8_t>(x >> 24);
    }
    return v;
  }();
  return bytes;
}

void BM_ZlibCrc32(benchmark::State& state) {
  const auto& b = buffer();
  for (auto _ : state) {
    benchmark::DoNotOptimize(crc32(0L, b.data(), static_cast<uInt>(b.size())));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_ZlibCrc32);

void BM_RecordCrc32(benchmark::State& state) {
  const auto& b = buffer();
  // A fast but wrong checksum must not yield a ratio, so a mismatch ends the run with an error,
  // and runWithRatios then prints none.
  if (vqhevra::computeCrc32(b.data(), kSize) != crc32(0L, b.data(), static_cast<uInt>(kSize))) {
    state.SkipWithError("CRC-32 differs from zlib's");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(vqhevra::computeCrc32(b.data(), static_cast<uint32_t>(b.size())));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_RecordCrc32);

}  // namespace

// Time ratio record / zlib: at most 1.0 means at least zlib's throughput.
int main(int argc, char** argv) {
  return vqbench::runWithRatios(argc, argv, "BM_ZlibCrc32", {"BM_RecordCrc32"});
}
