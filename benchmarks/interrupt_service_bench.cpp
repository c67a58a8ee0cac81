// The board's service routine for one DMA-channel word under MSI (claim,
// dequeue, an in-routine handler, re-arm, under the primary lock as the
// platform calls it) against reading the same status-area words and
// calling the handler directly.
#include <benchmark/benchmark.h>

#include <memory>

#include "driverDoubles/boardDeviceDouble.h"
#include "driverDoubles/interruptDoubles.h"
#include "host/board.h"
#include "ratioReporter.h"
#include "source/teshPrimitives/BoardManager.h"
#include "source/teshPrimitives/InterruptManager.h"

namespace {

// Bit 31 is set, which marks a queued word for the loop below, and bit 30 is clear, so no further
// word follows. The low digit is the 2 the handler is constructed with.
constexpr uint32_t kWord = 0x90000002;

// The members depend on their order: each is built from those above it. The destructor unregisters
// the handler and detaches the interrupt manager while all of them still exist.
struct Rig {
  host::SimulatedBoard board;
  vqtest::BoardDeviceDouble device{board};
  nVQKORAS100::tStatus status;
  vqzorvikkbd::BoardManager manager{&device, status};
  vqzorvikkbd::InterruptManager interrupts{&manager, &device, 0x10000200, 0x01000000, 1, 8,
                                           status};
  vqtest::DmaHandlerDouble handler{2, nullptr};
  // Set in the constructor after attaching, to 16 words (64 bytes) before the board status word.
  volatile uint32_t* area = nullptr;

  Rig() {
    interrupts.attach(status);
    interrupts.enableInterrupts(status);
    interrupts.registerDmaInterruptHandler(&handler, false, status);
    // The queue lies in front of the board status word.
    area = const_cast<volatile uint32_t*>(
               reinterpret_cast<const volatile uint32_t*>(interrupts.getBoardStatusPointer())) -
           16;
  }
  ~Rig() {
    // A fresh status keeps an error left in the rig's own status out of the clean-up calls.
    nVQKORAS100::tStatus s;
    interrupts.unregisterDmaInterruptHandler(&handler, s);
    interrupts.detach();
  }
};

void BM_ReadAreaAndCallHandler(benchmark::State& state) {
  Rig rig;
  for (auto _ : state) {
    rig.area[0] = kWord;
    for (uint32_t i = 0; i < 16; ++i) {
      const uint32_t word = rig.area[i];
      // The signed comparison stops at words with bit 31 clear and at 0xFFFFFFFF, which is -1.
      // kWord reads as -1879048190 and goes on to the handler.
      if (static_cast<int32_t>(word) >= -1) break;
      rig.handler.onInterruptWord(word);
      rig.handler.serviceInterrupt();
      // Bit 30 announces another word. It is clear in kWord, so the loop handles one word per
      // iteration.
      if ((word & 0x40000000u) == 0) break;
    }
    benchmark::DoNotOptimize(*rig.interrupts.getBoardStatusPointer());
    // Empties the slot again, so each iteration starts by writing the word, as the service
    // routine's benchmark does.
    rig.area[0] = 0;
  }
  if (rig.status.isFatal()) state.SkipWithError("set-up failed");
}
BENCHMARK(BM_ReadAreaAndCallHandler);

void BM_ServiceRoutineOneDmaWord(benchmark::State& state) {
  Rig rig;
  auto* lock = rig.interrupts.getPrimaryLock();
  for (auto _ : state) {
    rig.area[0] = kWord;
    lock->acquire();
    benchmark::DoNotOptimize(rig.interrupts.isr(nullptr));
    lock->release();
  }
  if (rig.status.isFatal() || lock == nullptr) state.SkipWithError("set-up failed");
  // Without this a routine that returned early would show a flattering ratio.
  if (rig.handler.services.load() == 0) state.SkipWithError("the handler was not reached");
}
BENCHMARK(BM_ServiceRoutineOneDmaWord);

}  // namespace

int main(int argc, char** argv) {
  return vqbench::runWithRatios(argc, argv, "BM_ReadAreaAndCallHandler",
                                {"BM_ServiceRoutineOneDmaWord"});
}
