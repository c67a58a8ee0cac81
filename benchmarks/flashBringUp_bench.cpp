// The calibration store's bring-up read of full default-size records on the
// simulated flash (typical chip and controller times): simulated time
// against the waits the model mandates, and register accesses per byte.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "host/bar0.h"
#include "host/s25Flash.h"
#include "host/time.h"
#include "source/nonvolatileMemory/ZorvikNonvolatileMemory.h"
#include "vqhevra/crc32.h"
#include "vqkora/cppRuntime/cppRunTime.h"

namespace {

using nVQKORAS100::tStatus;

// Least significant byte first: 0x1111 is appended as 11 11 00 00.
void putLe32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A record of `dataBytes` patterned data bytes.
std::vector<uint8_t> record(uint32_t tag, size_t dataBytes) {
  // The layout is tag, data length, data, then a CRC over all that precedes it, which makes a
  // record 12 bytes longer than its data. The CRC is computed before its own bytes are appended.
  std::vector<uint8_t> r;
  putLe32(r, tag);
  putLe32(r, static_cast<uint32_t>(dataBytes));
  for (size_t i = 0; i < dataBytes; ++i) r.push_back(static_cast<uint8_t>(i * 31 + 7));
  putLe32(r, vqhevra::computeCrc32(r.data(), static_cast<uint32_t>(r.size())));
  return r;
}

void lay(host::S25FlashModel& flash, uint32_t address, const std::vector<uint8_t>& r) {
  flash.load(address, r.data(), static_cast<uint32_t>(r.size()));
}

void BM_BringUpReadOfFullRecords(benchmark::State& state) {
  vqzorvikkbd::nVQKORA000::initializeCPPRunTime();
  host::Bar0Window bar0;
  host::S25FlashModel flash;
  flash.mountIn(bar0);
  flash.setTiming(host::S25FlashModel::kTypicalTiming);
  std::vector<uint8_t> directory;
  putLe32(directory, 0x1111);
  // The length counts the eight words that follow, 8 * 4 = 32 bytes.
  putLe32(directory, 32);
  // The last two pairs start with 0x600000 and 0x400000, the addresses at which the two records
  // are laid below, so the table and those calls must change together.
  for (uint32_t w : {0x01000000u, 0x01000000u, 0x200000u, 0x200000u, 0x600000u, 0x200000u,
                     0x400000u, 0x200000u}) {
    putLe32(directory, w);
  }
  // The 40 bytes covered are tag, length and the 32 data bytes; with the CRC the directory takes
  // 44.
  putLe32(directory, vqhevra::computeCrc32(directory.data(), 40));
  lay(flash, 0, directory);
  // The largest records the default regions hold.
  const size_t externalData = 0x200000 - 12;
  // The 12 bytes taken off are the record's tag, length and CRC, so 983028 data bytes fill exactly
  // 0xF0000 = 983040.
  const size_t copyData = 0xF0000 - 12;
  lay(flash, 0x400000, record(0x3333, externalData));
  lay(flash, 0x600000, record(0x4444, copyData));
  std::vector<uint8_t> selector;   // naming the first copy
  putLe32(selector, 0x4444);
  putLe32(selector, 1);
  selector.push_back(1);
  // Nine bytes are covered: tag, length and the single data byte. With the CRC the selector takes
  // 13.
  putLe32(selector, vqhevra::computeCrc32(selector.data(), 9));
  lay(flash, 0x7E0000, selector);
  // Data of both records, 12 bytes of framing for each, the directory and the selector: 3080249
  // bytes, the divisor for accesses per byte.
  const double bytes = double(externalData + copyData + 12 + 12 + 44 + 13);

  pix::RegisterWindow window{reinterpret_cast<uint64_t>(bar0.memory()) + flash.kOffsetInBar0,
                             flash.kBlockSize};
  zorvikRegMaps::tS25FlashRegMap map(&window, 0, 0, 0xFFFFFFFFu);
  auto registers = vqzorvikkbd::makeS25FlashRegisterSet(map);
  double simulatedNs = 0, mandatedNs = 0, accesses = 0;
  for (auto _ : state) {
    host::SimulatedTime simulated;
    // The flash model's counters run on from the set-up, so they are sampled here and subtracted
    // afterwards. Sampling before the store is constructed counts its constructor as part of the
    // bring-up.
    const uint64_t t0 = host::nowNs();
    const uint64_t w0 = flash.mandatedWaitNs();
    const uint64_t a0 = flash.accessCount();
    tStatus s;
    vqzorvikkbd::ZorvikNonvolatileMemory store(&registers, s);
    store.initialize(s);
    // A corrupt record fails the run too, since a read cut short by it would not cover the bytes
    // the figures assume. After the break the three figures are still 0.
    if (s.isFatal() || store.isSelfCalCorrupt() || store.isExternalCalCorrupt()) {
      state.SkipWithError("bring-up failed");
      break;
    }
    // Assigned, not summed, which suits the single iteration registered below; with more
    // iterations the last one would be reported.
    simulatedNs = double(host::nowNs() - t0);
    mandatedNs = double(flash.mandatedWaitNs() - w0);
    accesses = double(flash.accessCount() - a0);
  }
  state.counters["simulated_ms"] = simulatedNs / 1e6;
  state.counters["mandated_ms"] = mandatedNs / 1e6;
  state.counters["ratio"] = mandatedNs > 0 ? simulatedNs / mandatedNs : 0;
  state.counters["accesses_per_byte"] = accesses / bytes;
  std::printf("bring-up read of %.0f bytes: simulated %.1f ms, mandated waits %.1f ms, ratio %.2f, "
              "%.2f register accesses per byte\n",
              bytes, simulatedNs / 1e6, mandatedNs / 1e6,
              mandatedNs > 0 ? simulatedNs / mandatedNs : 0.0, accesses / bytes);
  std::printf("ratio simulated time / mandated waits: %.2f\n",
              mandatedNs > 0 ? simulatedNs / mandatedNs : 0.0);
  // The flash is declared after the window and so destroyed before it; it has to leave the window
  // while both exist.
  bar0.unmount(flash);
  vqzorvikkbd::nVQKORA000::finalizeCPPRunTime();
}
BENCHMARK(BM_BringUpReadOfFullRecords)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
