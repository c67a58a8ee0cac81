// Runs the driver on the simulated platform: load it through its entry
// point, then a board session per model (bind, start, download, open, a few
// requests with their status, close, remove), unload, and check that
// nothing stays allocated. Every board builds the driver's own primitive
// set on the simulated board; one more board shows the same requests on the
// tests' primitive-set double.
// --trace prints each board's hardware trace.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driverDoubles/primitiveSetDouble.h"
#include "host/board.h"
#include "host/busServices.h"
#include "host/debugger.h"
#include "host/driverRegistry.h"
#include "host/memory.h"
#include "host/registration.h"
#include "host/time.h"
#include "host/trace.h"
#include "host/userMemory.h"
#include "source/ZorvikDevice.h"
#include "vqkora/kix/nVQKIX_time.h"
#include "vqy13k/zorvikIoctl.h"

namespace {

bool gTrace = false;

const nVQKIX200_tDriverRecord& record() { return host::kernelDriverRecord(); }

// One request with its records in user memory; the out-record's status.
int32_t request(void* file, uint32_t code, const void* in, uint32_t inSize, uint32_t outSize,
                uint32_t outStatus) {
  const uint64_t inAddress = host::userAlloc(inSize);
  host::userWrite(inAddress, in, inSize);
  const uint64_t outAddress = host::userAlloc(outSize);
  struct {
    uint64_t inAddress, outAddress;
    uint32_t inSize, outSize, bytesReturned, reserved;
  } header = {inAddress, outAddress, inSize, outSize, 0, 0};
  const uint64_t headerAddress = host::userAlloc(sizeof header);
  host::userWrite(headerAddress, &header, sizeof header);
  const int32_t result = record().ioControl(file, code, headerAddress);
  const std::vector<uint8_t> out = host::userRead(outAddress, outSize);
  int32_t status = 0;
  std::memcpy(&status, out.data() + outStatus, 4);
  host::userFree(headerAddress);
  host::userFree(outAddress);
  host::userFree(inAddress);
  return result != 0 ? result : status;
}

#define VQ_RUN_REQUEST(file, name, in)                                                     \
  std::printf("    %-28s status %d\n", #name,                                             \
              request(file, VQY13K_IOCTL_##name, &(in), sizeof(vqy13k_##name##_in),        \
                      sizeof(vqy13k_##name##_out), offsetof(vqy13k_##name##_out, status)))

void printTrace() {
  for (const host::TraceEvent& e : host::takeTrace()) {
    if (e.space == "memory") continue;
    std::printf("    %s %-4s %s 0x%06llx = 0x%08llx\n",
                e.origin == host::TraceEvent::Origin::kCpu ? "cpu" : "dev", e.space.c_str(),
                e.kind == host::TraceEvent::Kind::kRead ? "read " : "write",
                static_cast<unsigned long long>(e.address),
                static_cast<unsigned long long>(e.value));
  }
}

bool runBoard(uint16_t model, bool withDouble) {
  std::printf("board 0x%04X (%s)\n", model,
              withDouble ? "the tests' primitive-set double" : "the driver's own path");
  if (withDouble) {
    vqtest::installPrimitiveSetDouble();
  } else {
    vqtest::uninstallPrimitiveSetDouble();
  }
  host::SimulatedBoard board(model);
  board.bridge().setTraceChannelWrites(false);
  if (gTrace) {
    host::takeTrace();
    host::startTrace();
  }
  void* slot = reinterpret_cast<void*>(0xC0DE0001);
  const int32_t bound = record().addDevice(&board.function().kernelRecord(), nullptr, &slot);
  std::printf("  bind: %d\n", bound);
  if (bound != 0) return false;
  auto* device = static_cast<vqzorvikkbd::ZorvikDevice*>(
      static_cast<vqzorvikkbd::nVQKORA000::tDevice*>(slot));
  while (!device->isFpgaReady()) nVQKIX250_sleepTimeout(1000);
  host::settleBusServices();
  std::printf("  start: sticky status %lld, download %zu bytes, FPGA %s, child devices %zu\n",
              static_cast<long long>(device->getStickyCode()), board.bridge().received().size(),
              board.bridge().programmed() ? "programmed" : "not programmed",
              host::childPDOs(device->getPhysicalDeviceObject()).size());
  void* file = nullptr;
  for (const host::RegisteredInterface& i : host::registeredInterfaces()) {
    if (i.name == vqzorvikkbd::ZorvikDevice::kInterfaceName) file = i.interface;
  }
  const int32_t opened = file != nullptr ? record().open(&file) : -1;
  std::printf("  open: %d\n", opened);
  if (opened == 0) {
    vqy13k_deployCommonSettings_in common{};
    common.settings[4] = 1;
    vqy13k_unreserveClock_in plain{};
    vqy13k_reset_in reset{};
    vqy13k_readMainDacSettings_in dac{};
    vqy13k_reserveFpgaDownload_in download{};
    vqy13k_initiateNco_in nco{};   // channel 0
    vqy13k_abortNco_in ncoStop{};
    VQ_RUN_REQUEST(file, deployCommonSettings, common);
    VQ_RUN_REQUEST(file, unreserveCommonResources, plain);
    VQ_RUN_REQUEST(file, reserveFpgaDownload, download);
    VQ_RUN_REQUEST(file, reset, reset);
    VQ_RUN_REQUEST(file, readMainDacSettings, dac);
    // Generation waits out the reset's settle times.
    VQ_RUN_REQUEST(file, initiateNco, nco);
    VQ_RUN_REQUEST(file, abortNco, ncoStop);
    record().close(file);
    std::printf("  close\n");
  }
  record().remove(slot);
  record().release(slot);
  host::settleBusServices();
  std::printf("  removed\n");
  if (gTrace) {
    host::stopTrace();
    printTrace();
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) gTrace |= std::strcmp(argv[i], "--trace") == 0;
  host::SimulatedTime time;
  const int32_t result = host::loadDriver();
  std::printf("driver entry: %d\n", result);
  if (result < 0) return 1;
  std::printf("kernel layer: driver \"%s\" registered: %s\n", record().name,
              host::kernelDriverRegistered() ? "yes" : "no");
  bool ok = true;
  for (uint16_t model : {0x3A05, 0x3A06, 0x3A07, 0x3A08, 0x3A09, 0x3A0A}) {
    ok &= runBoard(model, false);
  }
  ok &= runBoard(0x3A05, true);
  vqtest::uninstallPrimitiveSetDouble();
  host::unloadDriver();
  const host::AllocationStats stats = host::allocationStats();
  std::printf("unloaded: registered %s, %llu kernel blocks still allocated\n",
              host::kernelDriverRegistered() ? "yes" : "no",
              static_cast<unsigned long long>(stats.liveBlocks));
  return ok && stats.liveBlocks == 0 && !host::kernelDriverRegistered() ? 0 : 1;
}
