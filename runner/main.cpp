// Runs the driver on the simulated platform: load it through its entry
// point, then a board session per model on the driver's own primitive set
// (bind, start, download, open, a few requests with their status, close,
// remove), unload, and check that nothing stays allocated. Ends with 1 when
// anything went wrong: a status other than the one expected, a report of
// the stand-ins (kernel rule, lock order, hardware misuse) or a book not
// balanced at unload.
// --trace prints each board's hardware trace, every access with its
// simulated time from the board's bind.
// --double adds a board on the tests' primitive-set double (no engine
// host: engine requests answer -52006, others -52003 for the double's
// primitives).
// VQ_RUNNER_FAULT=<fault point> fails every call of that point (a board
// model's fault switch such as board.bridge.channelNeverStops): a run that
// must end with 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driverDoubles/primitiveSetDouble.h"
#include "host/board.h"
#include "host/busServices.h"
#include "host/debugger.h"
#include "host/dma.h"
#include "host/driverRegistry.h"
#include "host/faults.h"
#include "host/interruptController.h"
#include "host/iomem.h"
#include "host/memory.h"
#include "host/registerTable.h"
#include "host/registration.h"
#include "host/sockets.h"
#include "host/threads.h"
#include "host/time.h"
#include "host/trace.h"
#include "host/userMemory.h"
#include "host/violations.h"
#include "source/ZorvikDevice.h"
#include "vqkora/kix/nVQKIX_time.h"
#include "vqy13k/zorvikIoctl.h"

namespace {

bool gTrace = false;
// Everything that went wrong so far.
int gProblems = 0;

const nVQKIX200_tDriverRecord& record() { return host::kernelDriverRecord(); }

// A figure that should be as it is: counted when not.
bool expect(bool good) {
  if (!good) ++gProblems;
  return good;
}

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

void showStatus(const char* name, int32_t status, int32_t expected) {
  if (expect(status == expected)) {
    std::printf("    %-28s status %d\n", name, status);
  } else {
    std::printf("    %-28s status %d, expected %d\n", name, status, expected);
  }
}

#define VQ_RUN_REQUEST(file, name, in, expected)                                           \
  showStatus(#name,                                                                        \
             request(file, VQY13K_IOCTL_##name, &(in), sizeof(vqy13k_##name##_in),         \
                     sizeof(vqy13k_##name##_out), offsetof(vqy13k_##name##_out, status)),  \
             expected)

// Bring-up as the board saw it: the programmer's first command and the
// status read that shows it done, and the first read of the transceiver
// control that shows the link up.
constexpr uint64_t kProgramCommand = 0x440, kProgramStatus = 0x448, kProgramDone = 1u << 5;
constexpr uint64_t kTransmitterControl = host::kJesdControlOffset + 0x60, kLinkUp = 1u << 10;

struct BringUp {
  uint64_t downloadFrom = 0, downloadTo = 0, linkUp = 0;   // absolute ns; 0: not seen
};

void noteBringUp(const host::TraceEvent& e, BringUp& b) {
  if (e.space != "bar0" || e.origin != host::TraceEvent::Origin::kCpu) return;
  const bool read = e.kind == host::TraceEvent::Kind::kRead;
  if (e.address == kProgramCommand && !read && b.downloadFrom == 0) b.downloadFrom = e.timeNs;
  if (e.address == kProgramStatus && read && (e.value & kProgramDone) != 0 && b.downloadTo == 0) {
    b.downloadTo = e.timeNs;
  }
  if (e.address == kTransmitterControl && read && (e.value & kLinkUp) != 0 && b.linkUp == 0) {
    b.linkUp = e.timeNs;
  }
}

// Simulated milliseconds from the bind, or "-" for a point not seen.
std::string since(uint64_t bindNs, uint64_t ns) {
  if (ns == 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(ns - bindNs) / 1e6);
  return text;
}

void printTrace(const std::vector<host::TraceEvent>& events, uint64_t bindNs) {
  for (const host::TraceEvent& e : events) {
    if (e.space == "memory") continue;
    std::printf("    %12.6f ms %s %-4s %s 0x%06llx = 0x%08llx\n",
                static_cast<double>(e.timeNs - bindNs) / 1e6,
                e.origin == host::TraceEvent::Origin::kCpu ? "cpu" : "dev", e.space.c_str(),
                e.kind == host::TraceEvent::Kind::kRead ? "read " : "write",
                static_cast<unsigned long long>(e.address),
                static_cast<unsigned long long>(e.value));
  }
}

// The requests of a session with the status each should answer.
void runRequests(void* file, bool onDouble) {
  vqy13k_deployCommonSettings_in common{};
  common.settings[4] = 1;
  vqy13k_unreserveClock_in plain{};
  vqy13k_reset_in reset{};
  vqy13k_readMainDacSettings_in dac{};
  vqy13k_reserveFpgaDownload_in download{};
  vqy13k_initiateNco_in nco{};   // channel 0
  vqy13k_abortNco_in ncoStop{};
  // The double: no engine host (not found), its primitives invalid for
  // the device.
  const int32_t noEngines = onDouble ? -52006 : 0;
  const int32_t noPrimitive = onDouble ? -52003 : 0;
  VQ_RUN_REQUEST(file, deployCommonSettings, common, 0);
  VQ_RUN_REQUEST(file, unreserveCommonResources, plain, 0);
  VQ_RUN_REQUEST(file, reserveFpgaDownload, download, noEngines);
  VQ_RUN_REQUEST(file, reset, reset, noPrimitive);
  VQ_RUN_REQUEST(file, readMainDacSettings, dac, noPrimitive);
  // Generation waits out the reset's settle times.
  VQ_RUN_REQUEST(file, initiateNco, nco, noEngines);
  VQ_RUN_REQUEST(file, abortNco, ncoStop, noEngines);
}

// What the stand-ins reported since the last call.
void showReports(const char* during) {
  const std::vector<std::string> reports = host::takeViolations();
  gProblems += static_cast<int>(reports.size());
  for (const std::string& r : reports) std::printf("  reported %s: %s\n", during, r.c_str());
}

void runBoard(uint16_t model, bool onDouble) {
  std::printf("board 0x%04X (%s)\n", model,
              onDouble ? "the tests' primitive-set double" : "the driver's own primitive set");
  if (onDouble) {
    vqtest::installPrimitiveSetDouble();
  } else {
    vqtest::uninstallPrimitiveSetDouble();
  }
  {
    host::SimulatedBoard board(model);
    board.bridge().setTraceChannelWrites(false);
    // Without --trace only the accesses that mark bring-up are kept.
    host::takeTrace();
    if (!gTrace) {
      host::setTraceFilters({{"bar0", kProgramCommand, kProgramCommand + 4},
                             {"bar0", kProgramStatus, kProgramStatus + 4},
                             {"bar0", kTransmitterControl, kTransmitterControl + 4}});
    }
    host::startTrace();
    const uint64_t bindNs = host::nowNs();
    void* slot = reinterpret_cast<void*>(0xC0DE0001);
    const int32_t bound = record().addDevice(&board.function().kernelRecord(), nullptr, &slot);
    std::printf("  bind: %d%s\n", bound, expect(bound == 0) ? "" : ", expected 0");
    if (bound == 0) {
      auto* device = static_cast<vqzorvikkbd::ZorvikDevice*>(
          static_cast<vqzorvikkbd::nVQKORA000::tDevice*>(slot));
      void* file = nullptr;
      for (const host::RegisteredInterface& i : host::registeredInterfaces()) {
        if (i.name == vqzorvikkbd::ZorvikDevice::kInterfaceName) file = i.interface;
      }
      // Opening waits until the device is ready: that moment is its figure.
      const int32_t opened = file != nullptr ? record().open(&file) : -1;
      while (!device->isFpgaReady()) nVQKIX250_sleepTimeout(1000);
      const uint64_t readyNs = host::nowNs();
      // The start-up thread asks for the children after it signals ready.
      void* pdo = device->getPhysicalDeviceObject();
      host::settleBusServices();
      for (int ms = 0; ms < 100 && host::childPDOs(pdo).empty(); ++ms) {
        nVQKIX250_sleepTimeout(1000);
        host::settleBusServices();
      }
      BringUp b;
      const std::vector<host::TraceEvent> bringUp = host::takeTrace();
      for (const host::TraceEvent& e : bringUp) noteBringUp(e, b);
      const long long sticky = static_cast<long long>(device->getStickyCode());
      const size_t children = host::childPDOs(pdo).size();
      const bool programmed = board.bridge().programmed();
      const bool started = expect(sticky == 0 && programmed && children == 1);
      std::printf("  start: sticky status %lld, FPGA %s, child devices %zu%s; simulated ms from "
                  "bind: download %zu bytes %s to %s, clock tree and link up %s, ready %s\n",
                  sticky, programmed ? "programmed" : "not programmed", children,
                  started ? "" : " (expected 0, programmed, 1)", board.bridge().received().size(),
                  since(bindNs, b.downloadFrom).c_str(), since(bindNs, b.downloadTo).c_str(),
                  since(bindNs, b.linkUp).c_str(), since(bindNs, readyNs).c_str());
      std::printf("  open: %d%s\n", opened, expect(opened == 0) ? "" : ", expected 0");
      if (opened == 0) {
        runRequests(file, onDouble);
        record().close(file);
        std::printf("  close\n");
      }
      record().remove(slot);
      record().release(slot);
      host::settleBusServices();
      std::printf("  removed\n");
      if (gTrace) {
        printTrace(bringUp, bindNs);
        printTrace(host::takeTrace(), bindNs);
      }
    }
    host::stopTrace();
    host::setTraceFilters({});
  }
  showReports("on this board");
}

// The books the driver must leave balanced at unload, with what is left.
void checkBooks() {
  host::settleBusServices();
  host::settleInterrupts();
  struct Book {
    const char* name;
    uint64_t left;
  };
  const Book books[] = {
      {"kernel blocks", host::allocationStats().liveBlocks},
      {"socket buffers", host::liveSocketBuffers()},
      {"I/O mappings", host::liveIoMappings()},
      {"page lists", host::dma::livePageLists()},
      {"page list mappings", host::dma::livePageListMappings()},
      {"scatter-gather lists", host::dma::liveSgls()},
      {"interrupt reservations", host::liveInterruptReservations()},
      {"queued DPCs", host::queuedDpcs()},
      {"kernel threads", host::liveKernelThreadNames().size()},
      {"interrupt thread", host::interruptThreadAlive() ? 1u : 0u},
      {"device objects", host::livePDOs().size()},
      {"worker threads", host::liveWorkerThreads()},
      {"interfaces", host::registeredInterfaces().size()},
      {"properties", host::registeredProperties().size()},
      {"driver registration", host::kernelDriverRegistered() ? 1u : 0u},
  };
  std::string left;
  for (const Book& book : books) {
    if (book.left == 0) continue;
    left += (left.empty() ? "" : ", ") + std::to_string(book.left) + " " + book.name;
  }
  std::printf("unloaded: %s\n", left.empty() ? "every book balanced, nothing left"
                                              : ("left: " + left).c_str());
  expect(left.empty());
}

}  // namespace

int main(int argc, char** argv) {
  bool withDouble = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--trace") == 0) {
      gTrace = true;
    } else if (std::strcmp(argv[i], "--double") == 0) {
      withDouble = true;
    } else {
      std::fprintf(stderr, "usage: %s [--trace] [--double]\n", argv[0]);
      return 2;
    }
  }
  if (const char* point = std::getenv("VQ_RUNNER_FAULT"); point != nullptr && *point != 0) {
    host::armFault(point, 0, UINT64_MAX);
  }
  {
    host::SimulatedTime time;
    const int32_t result = host::loadDriver();
    std::printf("driver entry: %d\n", result);
    if (result < 0) return 1;
    std::printf("kernel layer: driver \"%s\" registered: %s\n", record().name,
                host::kernelDriverRegistered() ? "yes" : "no");
    for (uint16_t model : {0x3A05, 0x3A06, 0x3A07, 0x3A08, 0x3A09, 0x3A0A}) runBoard(model, false);
    if (withDouble) runBoard(0x3A05, true);
    vqtest::uninstallPrimitiveSetDouble();
    host::unloadDriver();
    checkBooks();
  }
  host::disarmAllFaults();
  showReports("at the end");
  if (gProblems != 0) std::printf("failed: %d unexpected figures or reports, see above\n", gProblems);
  return gProblems == 0 ? 0 : 1;
}
