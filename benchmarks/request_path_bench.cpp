// One unreserveClock request from the kernel layer's I/O-control callback
// to the out-record in user memory, on a started board with an open
// session, against a null system call; and the kernel allocations each
// request makes.
#include <benchmark/benchmark.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "driverDoubles/primitiveSetDouble.h"
#include "host/board.h"
#include "host/busServices.h"
#include "host/driverRegistry.h"
#include "host/memory.h"
#include "host/registration.h"
#include "host/time.h"
#include "host/userMemory.h"
#include "ratioReporter.h"
#include "source/ZorvikDevice.h"
#include "vqkora/kix/nVQKIX_time.h"
#include "vqy13k/zorvikIoctl.h"

namespace {

// The constructor loads the driver, adds a board, opens a session and lays one request out in user
// memory, which the benchmark then sends again and again. Each failing step returns early and
// leaves ok false; the destructor still runs, so it has to cope with a rig that is only partly
// built.
struct Rig {
  host::SimulatedTime time;
  std::unique_ptr<host::SimulatedBoard> board;
  // A marker that stands until addDevice stores a device here; the destructor compares against it
  // to tell whether there is one to remove.
  void* slot = reinterpret_cast<void*>(0xC0DE0001);
  void* file = nullptr;
  uint64_t header = 0;
  uint64_t out = 0;
  bool ok = false;

  Rig() {
    vqtest::installPrimitiveSetDouble();
    if (host::loadDriver() != 0) return;
    board = std::make_unique<host::SimulatedBoard>(0x3A05);
    board->bridge().setTraceChannelWrites(false);
    const nVQKIX200_tDriverRecord& r = host::kernelDriverRecord();
    if (r.addDevice(&board->function().kernelRecord(), nullptr, &slot) != 0) return;
    // The slot is a bare pointer, so it is first turned back into the base class tDevice and only
    // then into the derived class; a direct cast would skip any address adjustment between the
    // two.
    auto* device = static_cast<vqzorvikkbd::ZorvikDevice*>(
        static_cast<vqzorvikkbd::nVQKORA000::tDevice*>(slot));
    while (!device->isFpgaReady()) nVQKIX250_sleepTimeout(1000);
    host::settleBusServices();
    // Takes the last interface listed; with none registered file stays null.
    for (const host::RegisteredInterface& i : host::registeredInterfaces()) file = i.interface;
    if (r.open(&file) != 0) return;
    const vqy13k_unreserveClock_in in{};
    const uint64_t inAddress = host::userAlloc(sizeof in);
    host::userWrite(inAddress, &in, sizeof in);
    out = host::userAlloc(sizeof(vqy13k_unreserveClock_out));
    // Two 64-bit addresses and four 32-bit words make 32 bytes without padding. The addresses
    // refer to the simulated user memory, as does the header's own.
    struct {
      uint64_t inAddress, outAddress;
      uint32_t inSize, outSize, bytesReturned, reserved;
    } h = {inAddress, out, sizeof in, sizeof(vqy13k_unreserveClock_out), 0, 0};
    header = host::userAlloc(sizeof h);
    host::userWrite(header, &h, sizeof h);
    ok = true;
  }
  ~Rig() {
    const nVQKIX200_tDriverRecord& r = host::kernelDriverRecord();
    // Clean-up runs from the session to the device and then the driver, the reverse of the set-up.
    if (file != nullptr) r.close(file);
    if (slot != reinterpret_cast<void*>(0xC0DE0001) && slot != nullptr) {
      r.remove(slot);
      r.release(slot);
    }
    host::settleBusServices();
    host::unloadDriver();
    host::userFreeAll();
    vqtest::uninstallPrimitiveSetDouble();
  }
};

void BM_NullSystemCall(benchmark::State& state) {
  // Calling syscall directly enters the kernel on each iteration, with hardly any work done there.
  for (auto _ : state) benchmark::DoNotOptimize(syscall(SYS_getppid));
}
BENCHMARK(BM_NullSystemCall);

void BM_UnreserveClockRequest(benchmark::State& state) {
  Rig rig;
  if (!rig.ok) {
    state.SkipWithError("board did not start");
    return;
  }
  const nVQKIX200_tDriverRecord& r = host::kernelDriverRecord();
  // Sampled after the set-up, so allocations made while the board started do not count: 2000 more
  // after 1000 requests would give 2.0 per request.
  const uint64_t allocations = host::allocationStats().totalAllocations;
  int32_t failed = 0;
  for (auto _ : state) {
    // OR-ing the results keeps a failure of any request visible after the loop without a branch
    // inside it.
    failed |= r.ioControl(rig.file, VQY13K_IOCTL_unreserveClock, rig.header);
  }
  state.counters["allocations per request"] =
      static_cast<double>(host::allocationStats().totalAllocations - allocations) /
      static_cast<double>(state.iterations());
  // The out-record is overwritten by each request, so its leading 32-bit value, which must be 0,
  // speaks for the last one; the earlier ones are covered by failed.
  if (failed != 0 || host::userReadAs<int32_t>(rig.out) != 0) state.SkipWithError("request failed");
}
BENCHMARK(BM_UnreserveClockRequest);

}  // namespace

int main(int argc, char** argv) {
  return vqbench::runWithRatios(argc, argv, "BM_NullSystemCall", {"BM_UnreserveClockRequest"});
}
