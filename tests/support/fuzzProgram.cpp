/*
 * Turns a string of bytes into driver operations on a simulated board and aborts the process at
 * the first result that breaks a rule. runProgram() picks the board model from the first byte and
 * lets a Bench, which holds the loaded driver, the board and the open sessions, consume the rest
 * step by step. The bench is kept for the next program unless the model changes, a step leaves
 * lasting damage or a full unload is due. Steps end with a check for violations; an I/O-control
 * step also compares device state, routes, out-record and board writes around the call.
 */
#include "fuzzProgram.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "deviceHarness.h"
#include "driverDoubles/primitiveSetDouble.h"
#include "host/board.h"
#include "host/faults.h"
#include "host/memory.h"
#include "host/time.h"
#include "host/trace.h"
#include "host/userMemory.h"
#include "requestRecordTable.h"
#include "host/violations.h"
#include "source/FpgaImages.h"
#include "source/ZorvikDevice.h"
#include "source/ZorvikSession.h"
#include "vqk9k/tFpgaParent.h"
#include "vqkora/driver/tChildDevice.h"
#include "vqkora/kix/nVQKIX_time.h"
#include "vqkora/status/statusCodes.h"
#include "vqbrig/routing-resources/RoutingResourcesInterface.h"
#include "vqteshddk/board/fpgaDownloadManager/tFpgaDownloadManagerDma.h"
#include "vqy13k/zorvikIoctl.h"
#include "host/busServices.h"
#include "host/interruptController.h"

// The driver's own entry point, with C linkage; bind() passes it to the harness to load.
extern "C" int32_t nVQKORA200_driverEntry(nVQKIX200_tDriverRecord* record);

namespace vqfuzz {

// Both ends of a range count as inside it. A code outside the ranges can still be defined through
// the set: -52007 is found in the platform range, while -50400 lies in none and is found in
// definedCodes().
bool isDefinedCode(int64_t code) {
  // The families' ranges.
  struct Range {
    int64_t low, high;
  };
  static const Range kRanges[] = {
      {-52031, -52000},     // platform
      {-89137, -89124},     // routing library
      {-61077, -61072},     // FIFO primitives
      {-63193, -63082},     // board kit
      {-240046, -240000},   // version and registration tools
      {240000, 240000},     // their warning
      {-700903, -700000},   // device-monitor kit
  };
  for (const Range& r : kRanges) {
    if (code >= r.low && code <= r.high) return true;
  }
  return definedCodes().count(code) != 0;
}

// The set is built on the first call and shared by reference afterwards.
const std::set<int64_t>& definedCodes() {
  static const std::set<int64_t> codes = [] {
    std::set<int64_t> s = {
        // Kernel-layer results.
        -50400, -50405, -51000, -51001, -51009, -51101, -51104, -51106, -51150, -51152,
        -51202, -51256, -51300, -51352, -51353, -51400, -51401, -51405, -51409, -51550,
        // Platform codes.
        -52000, -52001, -52002, -52003, -52005, -52006, -52007, -52008, -52009, -52010,
        -52013, -52016, -52017, -52018, -52019, -52020, -52022, -52023, -52024, -52025,
        -52031,
        // Board kit, device monitor and storage codes.
        -61072, -61073, -61077, -63082, -63150, -63152, -63170, -63171, -63193, -89124,
        -89127, -89128, -89137};
    const uint32_t driver[] = {
        0xbffa40b6, 0xbffa40b7, 0xbffa40b8, 0xbffa40b9, 0xbffa40ba, 0xbffa40bb, 0xbffa40bc,
        0xbffa40bd, 0xbffa8180, 0xbffa8181, 0xbffa8183, 0xbffa8184, 0xbffa8185, 0xbffa8186,
        0xbffa8187, 0xbffa8189, 0xbffa818b, 0xbffa818c, 0xbffa818d, 0xbffa818e, 0xbffa818f,
        0xbffa8190, 0xbffa8235, 0xbffa8236, 0xbffa8237, 0xbffa8238, 0xbffa823a, 0xbffa823c,
        0xbffa823d, 0xbffa823f, 0xbffa828a, 0xbffa828b, 0xbffa82ad, 0xbffa9023, 0xbffa9025,
        0xbffa902c, 0xbffa902d, 0xbffa904e, 0xbffa9063, 0xbffa9095, 0xbffa90e1, 0xbffa90e2,
        0xbffa9116, 0xbffa9145, 0xbffa9174, 0xbffa9177, 0xbffa9178, 0xbffa9179, 0xbffa9189};
    // The cast makes each value the negative number a 32-bit status holds: 0xbffa40b6 goes in as
    // -1074118474. Inserted unsigned it would be 3220848822 and match no status the driver
    // returns.
    for (uint32_t c : driver) s.insert(static_cast<int32_t>(c));
    return s;
  }();
  return codes;
}

// Ends in abort() and so does not come back; callers rely on that and carry no path for going on
// after a failed check.
void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::fflush(stderr);
  // Forked fuzzing jobs drop their output; the reason stays here.
  if (const char* log = std::getenv("VQ_FUZZ_FAILURE_LOG")) {
    if (FILE* f = std::fopen(log, "a")) {
      std::fprintf(f, "%s\n", what.c_str());
      std::fclose(f);
    }
  }
  std::abort();
}

namespace {

// VQ_FUZZ_VERBOSE=1: every step and its result on stderr.
bool verbose() {
  // The environment is read once, on the first call. Just the first character is compared, so a
  // value of 10 switches the output on as well.
  static const bool on = [] {
    const char* v = std::getenv("VQ_FUZZ_VERBOSE");
    return v != nullptr && v[0] == '1';
  }();
  return on;
}


// Reports a stuck piece of hardware makes whatever the driver does.
std::vector<std::string> gExpectedReports;

// Takes the reports gathered so far, drops the expected ones and fails with the rest in one
// message. The argument names the step that has just ended, which is all that ties a report to its
// cause.
void expectNoViolations(const char* after) {
  std::vector<std::string> v = host::takeViolations();
  // Matching is by substring, so one expected text removes every report that contains it, however
  // many there are.
  for (const std::string& expected : gExpectedReports) {
    v.erase(std::remove_if(v.begin(), v.end(),
                           [&](const std::string& s) { return s.find(expected) != std::string::npos; }),
            v.end());
  }
  if (v.empty()) return;
  std::string text = std::string("violation after ") + after + ":";
  for (const std::string& s : v) text += "\n  " + s;
  fail(text);
}

// The program's bytes, read from the front; zeros once they run out.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  // The first byte read is the lowest: 01 02 00 00 gives 0x201, or 513. If the input ends inside
  // the word, the remaining upper bytes are zero.
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{byte()} << (8 * i);
    return v;
  }
  // Uses one byte modulo the number of entries, so the list must not be empty. With the twelve
  // entries of kSeeds, a byte of 20 picks index 8, which is -52007.
  template <class T>
  const T& pick(const std::vector<T>& from) { return from[byte() % from.size()]; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

using Request = vqtest::RequestRecord;

const std::vector<Request>& requests() { return vqtest::requestRecords(); }

// Values at the edges of counts, indices and sizes.
const std::vector<uint32_t> kEdges = {0,   1,   2,    3,    4,     5,     7,     8,     11,
                                      12,  15,  16,   17,   23,    24,    31,    32,    63,
                                      64,  127, 128,  255,  256,   1023,  1024,  4095,  4096,
                                      4097, 16383, 16384, 65535, 65536, 0x7FFFFFFF, 0x80000000,
                                      0xFFFFFFFE, 0xFFFFFFFF};
const std::vector<uint64_t> kBufferSizes = {0, 1, 2, 4, 8, 12, 16, 24, 32, 48, 64, 100,
                                            256, 1024, 4096, 65536};
// Eight of the twelve entries are 0, so about two requests in three start with no status set. A
// negative seed must come back unchanged with nothing done; the positive ones are warnings, which
// still let the request run.
const std::vector<int32_t> kSeeds = {0, 0, 0, 0, 0, 0, 0, 0, -52007, 5, -52005, 1};
const std::vector<uint64_t> kFatalWords = {
    0x0000000100000000ull, 0x0000002000000000ull, 0x0000100000000000ull,
    0x00000000FFFFFFFFull, 0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull};

// Fills the out-record before a call, so that a byte the driver should have left alone shows up as
// different.
constexpr uint64_t kPattern = 0xA5;

// What a refused request must leave as it was.
struct Snapshot {
  // The defaulted comparison covers every field, so a field added here and filled in snapshot() is
  // checked for refused requests without further changes.
  uint64_t clock, pfi, auxIo;
  bool calibration, download, waveformWrite;
  uint64_t freeChannels;
  uint32_t resets;
  int64_t sticky;
  bool gateOpen;
  bool operator==(const Snapshot&) const = default;
};

// Owns one loaded driver with its board and sessions, using the harness outside a test run. bind()
// must come first and unbind() last, with any number of run() calls between them; the destructor
// does not unload the driver.
class Bench : public vqtest::DeviceHarness {
 public:
  void TestBody() override {}

  bool bound() const { return device() != nullptr; }
  vqzorvikkbd::ZorvikDevice* board() {
    return static_cast<vqzorvikkbd::ZorvikDevice*>(
        static_cast<vqzorvikkbd::nVQKORA000::tDevice*>(device()));
  }

  // Loads the driver before the board is offered to it, then waits until start-up has finished, so
  // that the first step does not race the start-up thread.
  void bind(uint16_t model) {
    vqtest::uninstallPrimitiveSetDouble();
    if (load(nVQKORA200_driverEntry) != 0) fail("driver load");
    board_ = std::make_unique<host::SimulatedBoard>(model);
    board_->bridge().setTraceChannelWrites(false);
    model_ = model;
    if (offer(board_->function(), kContextWord, false) != 0) fail("add device");
    // Polled in long steps: every poll is a hand-over between this thread
    // and the start-up thread.
    for (int i = 0; i < 1000 && !board()->isFpgaReady(); ++i) nVQKIX250_sleepTimeout(100000);
    // The wait above also ends after 1000 sleeps, so readiness has to be tested once more here.
    if (!board()->isFpgaReady()) fail("start-up thread never finished");
    expectNoViolations("bind");
    // ioctl() fails a refused request for any CPU write found in the trace, so these filters
    // decide which writes it can see.
    host::setTraceFilters({{"bar0", host::SimulatedBoard::kFpgaWindow,
                            host::SimulatedBoard::kFpgaWindow + host::SimulatedBoard::kFpgaWindowSize},
                           {"spi0"}, {"spi1"}, {"spi2"}});
    host::setTraceCapacity(1024);
    host::settleBusServices();
    // A board that already holds a sticky code after start-up counts as damaged and serves one
    // program only.
    damaged_ = board()->getStickyCode() != 0;
  }

  // Everything closed, removed and unloaded; every book balanced. The
  // hardware's faults end first (a channel that never stops stays running
  // whatever the driver does).
  void unbind() {
    clearFaultSwitches();
    closeAll();
    if (asleep_) wake();
    DeviceHarness::TearDown();
    expectNoViolations("unload");
    // The board outlives the driver's unload, because the driver still reaches the hardware while
    // it shuts down. Reports made by the board's own destruction are then checked separately.
    board_.reset();
    expectNoViolations("board destruction");
    host::disarmAllFaults();
    // Cleared only after the board is gone, since a channel that was told never to stop is
    // reported at that point.
    gExpectedReports.clear();
    damaged_ = false;
  }

  void run(Reader& in) {
    // A program has at most 64 steps; input left over after that is ignored.
    for (int steps = 0; steps < 64 && !in.empty(); ++steps) {
      step(in);
    }
    closeAll();
    if (asleep_) wake();
    host::settleBusServices();
    expectNoViolations("closing the sessions");
    // Blocks are counted at unload, not here: the engines keep their
    // instruction batches for reuse once a request has grown them.
    const Snapshot s = snapshot();
    // With the sessions closed, every count must be back at zero and every channel free. The check
    // is skipped on a damaged board, where a reset, a sleep or a fault may have upset the books.
    if (!damaged_ && (s.clock != 0 || s.pfi != 0 || s.auxIo != 0 || s.calibration || s.download ||
                      s.waveformWrite || s.freeChannels != board()->channelNodes().count)) {
      fail("a reservation outlived every session");
    }
    host::userFreeAll();
  }

  // Looks at the sticky code as well as the flag, because an ordinary request can leave the board
  // with an error that no step has marked.
  bool damaged() { return damaged_ || board()->getStickyCode() != 0; }
  uint16_t model() const { return model_; }

 private:
  void step(Reader& in) {
    const uint8_t op = in.byte();
    // A request to a sleeping device waits for the wake; with one calling
    // thread the wake comes first.
    // Steps that leave lasting damage (a fresh board follows) are rarer.
    if (asleep_ && op % 32 != 28) wake();
    // The values 0 to 23 fall to the default, so three bytes in four become I/O-control calls. A
    // byte of 60 gives 28 and puts the device to sleep or wakes it.
    switch (op % 32) {
      default: ioctl(in); break;
      case 24: case 25: openOne(); break;
      case 26: closeOne(in); break;
      case 27: reset(in); break;
      case 28: sleepOrWake(); break;
      case 29: fatal(in); break;
      case 30: reload(); break;
      case 31: faultSwitch(in); break;
    }
    if (verbose() && op % 32 >= 24) std::fprintf(stderr, "  %s\n", stepName_);
    expectNoViolations(stepName_);
  }

  void openOne() {
    stepName_ = "open";
    // Four sessions are the limit; a further open step does nothing. A refused open is accepted as
    // long as its code is a defined one.
    if (files_.size() >= 4) return;
    void* file = nullptr;
    const int32_t result = open(file);
    if (result == 0) {
      files_.push_back(file);
    } else if (!isDefinedCode(result)) {
      fail("open answered " + std::to_string(result));
    }
  }
  void closeOne(Reader& in) {
    stepName_ = "close";
    if (files_.empty()) return;
    const size_t i = in.byte() % files_.size();
    close(files_[i]);
    files_.erase(files_.begin() + static_cast<long>(i));
  }
  void closeAll() {
    while (!files_.empty()) {
      close(files_.back());
      files_.pop_back();
    }
  }
  // Opens a session if there is none. The answer is null when that open was refused, and callers
  // then give up their step; the byte that picks a session is read only when there is one to pick.
  void* session(Reader& in) {
    if (files_.empty()) openOne();
    if (files_.empty()) return nullptr;
    return files_[in.byte() % files_.size()];
  }

  void sleepOrWake() {
    stepName_ = asleep_ ? "wake" : "sleep";
    if (asleep_) {
      wake();
      return;
    }
    nVQKORAS100::tStatus status;
    using vqzorvikkbd::nVQKORA000::tDeviceCore;
    board()->changePnPState(vqzorvikkbd::nVQKORA000::tEventDescriptor(),
                            tDeviceCore::kPnPStateSleep, 2, false, status);
    asleep_ = true;
    // Sleeping counts as damage, so the bench is unbound once the program ends, even if a later
    // step wakes the device.
    damaged_ = true;
  }
  void wake() {
    nVQKORAS100::tStatus status;
    using vqzorvikkbd::nVQKORA000::tDeviceCore;
    board()->changePnPState(vqzorvikkbd::nVQKORA000::tEventDescriptor(),
                            tDeviceCore::kPnPStateReady, 2, false, status);
    asleep_ = false;
    // A board status held while asleep arrives now.
    settleBoardStatus();
    // Checked after the board status has settled, so an event held back during sleep has been
    // handled by the time the answer is judged.
    if (status.getCode() != 0 && !isDefinedCode(status.getCode())) {
      fail("wake answered " + std::to_string(status.getCode()));
    }
  }

  // Raises one of the listed status words at the bridge, then waits for the driver's reaction. The
  // board is replaced after this program.
  void fatal(Reader& in) {
    stepName_ = "fatal board status";
    const uint64_t word = in.pick(kFatalWords);
    board_->bridge().interrupts().raise({}, word);
    settleBoardStatus();
    damaged_ = true;
  }
  // The driver's interrupt thread handles a board status after the service
  // routine, waiting on the hardware meanwhile: the step ends once it has
  // re-armed the bridge (or the bridge holds the event while its output is
  // off), so that the next step does not race the shutdown.
  void settleBoardStatus() {
    host::settle();
    host::settleInterrupts();
    host::BridgeModel& bridge = board_->bridge().interrupts();
    for (int i = 0; i < 1000 && bridge.outputEnabled() && (bridge.inService() || bridge.heldEvents() != 0);
         ++i) {
      nVQKIX250_sleepTimeout(1000);
    }
    host::settle();
    host::settleInterrupts();
  }

  void reload() {
    stepName_ = "reload through the child";
    // Set before the attempt, so a reload that fails part way also leads to a fresh board.
    damaged_ = true;
    const int64_t code = reloadThroughChild(board(), model_);
    if (code != 0 && !isDefinedCode(code)) fail("reload answered " + std::to_string(code));
  }

  void faultSwitch(Reader& in) {
    stepName_ = "fault switch";
    // An even byte turns the switch on. The bytes 02 and 15 hex turn on switch 5, since 21 modulo
    // 16 is 5; input that has run out reads as zeros and turns on switch 0.
    const bool on = (in.byte() & 1) == 0;
    const uint8_t which = in.byte() % kFaultSwitches;
    if (verbose()) std::fprintf(stderr, "  switch %u %s\n", which, on ? "on" : "off");
    setFaultSwitch(which, on);
    damaged_ = true;
  }
  void clearFaultSwitches() {
    if (!board_) return;
    for (uint8_t i = 0; i < kFaultSwitches; ++i) setFaultSwitch(i, false);
  }
  // Must equal the number of cases in setFaultSwitch(): clearFaultSwitches() walks up to this
  // count, and a case beyond it would be neither chosen nor cleared.
  static constexpr uint8_t kFaultSwitches = 16;
  void setFaultSwitch(uint8_t which, bool on) {
    host::BoardHardware& hw = board_->hardware();
    host::BridgeBlock::Faults& bridge = board_->bridge().faults();
    switch (which) {
      case 0: bridge.channelNeverStarts = on; break;
      case 1:
        // The expected text is added when the fault goes on and stays when it goes off again;
        // unbind() clears the list. A second copy does no harm, as the first has already removed
        // the matching reports.
        bridge.channelNeverStops = on;
        // A channel that never stops is still running when the board goes.
        if (on) gExpectedReports.push_back("still running at the end");
        break;
      case 2: bridge.channelFault = on; break;
      case 3: bridge.statusBit26 = on; break;
      case 4: bridge.programmingFails = on; break;
      case 5: bridge.noDone = on; break;
      case 6: hw.blocks.main.setClockNeverStable(on); break;
      case 7: hw.blocks.main.setPxiBit12Stuck(on); break;
      case 8: hw.blocks.main.setAdcNeverReady(on); break;
      case 9: hw.blocks.main.setAdcHighBits(on); break;
      case 10: hw.blocks.jesdControl.setNoLock(on); break;
      case 11: hw.link.setNoSync(on); break;
      case 12: hw.dac.setAlarmWaitStuck(on); break;
      case 13: hw.cpld.setLockLostStuck(on); break;
      case 14: hw.port.setCreditsStuckAtZero(on); break;
      case 15: hw.port.setFault(on); break;
    }
  }

  void reset(Reader& in) {
    stepName_ = "reset";
    void* file = session(in);
    if (file == nullptr) return;
    // The record is one status word, zero on the way in so that the reset is not held up by an
    // earlier error.
    std::vector<uint8_t> record(4, 0);
    const vqtest::IoctlResult r = request(file, VQY13K_IOCTL_reset, record, 4);
    checkCode(r.result, "reset call");
    // Two codes are checked: the result of the call itself and the status the driver wrote into
    // the record. Only a status of 0 marks the board as damaged.
    int32_t status;
    std::memcpy(&status, r.out.data(), 4);
    checkCode(status, "reset");
    if (status == 0) damaged_ = true;
  }

  Snapshot snapshot() {
    vqzorvikkbd::ZorvikDevice* d = board();
    uint64_t freeChannels = 0;
    for (uint64_t i = 0; i < d->channelNodes().count; ++i) {
      // isFree() adds 1 for a free channel and 0 for a reserved one, so the sum equals the channel
      // count when nothing is held.
      freeChannels += d->channelNodes().nodes[i]->isFree();
    }
    return Snapshot{d->deviceClockCount(),          d->devicePfiCount(),
                    d->deviceAuxIoCount(),          d->calibrationNode().isReserved(),
                    !d->fpgaDownloadItem().isFree(), !d->waveformWriteItem().isFree(),
                    freeChannels,                   d->getResetCounter(),
                    d->getStickyCode(),             d->getIOGate()->isOpen()};
  }

  // The routing database as the sessions read it back: each session's
  // routes in order, each with its state and its terminal path (through the
  // request, as a program would ask).
  std::vector<int64_t> routingReadBack() {
    // The answers go into one flat list, with route counts and path lengths included, so two lists
    // are equal only if sessions, routes, states and paths agree in the same order.
    std::vector<int64_t> seen;
    vqbrig::RoutingResourcesInterface* resources = board()->routingManager().resources();
    constexpr uint32_t kPathCapacity = 64;
    const uint64_t pathAddress = host::userAlloc(4 * kPathCapacity);
    for (void* file : files_) {
      const vqbrig::RoutingSession& routing =
          static_cast<vqzorvikkbd::ZorvikSession*>(
              static_cast<vqzorvikkbd::nVQKORA000::tSession*>(file))
              ->routing;
      seen.push_back(static_cast<int64_t>(routing.ownedRouteCount()));
      for (uint64_t i = 0; i < routing.ownedRouteCount(); ++i) {
        const uint32_t id = routing.ownedRoute(i);
        seen.push_back(id);
        // Here -1 stands for a board without routing resources, so the list keeps its shape.
        seen.push_back(resources != nullptr ? resources->getRouteState(id) : -1);
        vqy13k_routing_getRouteTerminalPath_in in{};
        in.routeId = id;
        in.pathAddress = pathAddress;
        in.pathCapacity = kPathCapacity;
        std::vector<uint8_t> record(sizeof in);
        std::memcpy(record.data(), &in, sizeof in);
        const vqtest::IoctlResult r = request(file, VQY13K_IOCTL_routing_getRouteTerminalPath,
                                              record, sizeof(vqy13k_routing_getRouteTerminalPath_out));
        vqy13k_routing_getRouteTerminalPath_out out{};
        if (r.out.size() == sizeof out) std::memcpy(&out, r.out.data(), sizeof out);
        seen.push_back(r.result);
        seen.push_back(out.status);
        seen.push_back(out.pathLength);
        // The length answered may exceed the buffer, so the read is cut to its size: a length of
        // 70 is recorded as 70, but 64 words are read.
        const uint32_t words = std::min(out.pathLength, kPathCapacity);
        if (r.result == 0 && out.status == 0 && words != 0) {
          const std::vector<uint8_t> path = host::userRead(pathAddress, 4 * words);
          for (uint32_t w = 0; w < words; ++w) {
            uint32_t terminal;
            std::memcpy(&terminal, path.data() + 4 * w, 4);
            seen.push_back(terminal);
          }
        }
      }
    }
    host::userFree(pathAddress);
    return seen;
  }

  static bool isRoutingRequest(uint32_t code) {
    // Works only while the routing requests are numbered in one unbroken run between these two
    // codes; a routing request added outside it would escape the route comparison.
    return code >= VQY13K_IOCTL_routing_queryVersion &&
           code <= VQY13K_IOCTL_routing_calculateResetTerminal;
  }

  // Accepts 0 and the defined codes, and names both the place and the current step when it fails.
  void checkCode(int64_t code, const char* what) {
    if (code == 0 || isDefinedCode(code)) return;
    fail(std::string(what) + " answered " + std::to_string(code) + " (" + stepName_ + ")");
  }

  uint32_t recordSize(Reader& in, uint32_t exact) {
    // Six of the ten modes keep the exact size, and so does input that has run out. For an exact
    // size of 24, mode 136 gives 27 (remainder 6, 136 / 64 = 2) and mode 197 gives 20 (remainder
    // 7, 197 / 64 = 3). Sizes of 4 or less shrink to 0.
    const uint8_t mode = in.byte();
    switch (mode % 10) {
      default: return exact;
      case 6: return exact + 1 + mode / 64;
      case 7: return exact > 4 ? exact - 1 - mode / 64 : 0;
      case 8: return in.u32();
      case 9: return 0;
    }
  }

  // One I/O-control call from the input.
  void ioctl(Reader& in) {
    stepName_ = "I/O control";
    void* file = session(in);
    if (file == nullptr) return;
    const std::vector<Request>& table = requests();
    // Below 248 the code comes from the table, up to 251 it is a table code with its top bits
    // changed, and above that it is a raw word. The changed bits are never zero: a byte of 4 gives
    // 4 % 3 + 1 = 2 and flips bit 31.
    const uint8_t which = in.byte();
    const Request* known = nullptr;
    uint32_t code;
    if (which < 248) {
      known = &table[in.byte() % table.size()];
      code = known->code;
      stepName_ = known->name;
    } else if (which < 252) {
      code = table[in.byte() % table.size()].code ^ (static_cast<uint32_t>(in.byte() % 3 + 1) << 30);
    } else {
      code = in.u32();
    }
    // A raw or altered code may still match a table entry. It is then judged by that entry's sizes
    // and status offsets, like a request picked on purpose.
    for (const Request& r : table) {
      if (r.code == code) known = &r;
    }
    // A code not in the table has no exact size, so a multiple of four from 0 to 28 stands in.
    const uint32_t exactIn = known ? known->inSize : 4 * (in.byte() % 8);
    const uint32_t exactOut = known ? known->outSize : 4 * (in.byte() % 8);
    const uint32_t inSize = recordSize(in, exactIn);
    const uint32_t outSize = recordSize(in, exactOut);
    const uint8_t addressMode = in.byte();
    const bool badIn = addressMode == 0xFE;
    const bool badOut = addressMode == 0xFF;

    // The in-record: each word raw, an edge value, zero, a user buffer's
    // address or a bad one.
    const uint32_t filled = std::min<uint32_t>(inSize, 256);
    // At most 256 bytes are filled, while the header keeps the size as drawn: a size of 65536 has
    // 264 bytes behind its address. The eight extra bytes also keep the allocation from being
    // empty.
    std::vector<uint8_t> record(filled + 8, 0);
    int32_t seed = 0;
    for (uint32_t at = 0; at + 4 <= filled; at += 4) {
      uint32_t word = 0;
      const uint8_t mode = in.byte();
      switch (mode % 8) {
        case 0: case 1: word = in.u32(); break;
        case 2: case 3: word = in.pick(kEdges); break;
        case 4: word = 0; break;
        case 5:
        case 6:
          // An address needs two words, aligned to eight bytes and inside the record; elsewhere an
          // edge value is used. The extra step of 4 skips the second word, so an address at 8 is
          // followed by the word at 16.
          if (at % 8 == 0 && at + 8 <= filled) {
            const uint64_t address = mode % 8 == 5 ? userBuffer(in) : host::badUserAddress();
            std::memcpy(record.data() + at, &address, 8);
            at += 4;
            continue;
          }
          word = in.pick(kEdges);
          break;
        case 7: word = uint32_t{in.byte()}; break;
      }
      std::memcpy(record.data() + at, &word, 4);
    }
    // The seed is written after the loop, over whatever the loop put there. In a record too short
    // for the status word, seed stays 0.
    if (known != nullptr && known->inStatus + 4 <= filled) {
      seed = in.pick(kSeeds);
      std::memcpy(record.data() + known->inStatus, &seed, 4);
    }
    clampTimeout(code, record, filled);

    const uint64_t inAddress = badIn ? host::badUserAddress() : host::userAlloc(filled + 8);
    if (!badIn) host::userWrite(inAddress, record.data(), record.size());
    // The out buffer is capped at 4096 bytes and has eight bytes more than the record, which must
    // still hold the pattern afterwards.
    const uint64_t outSpan = std::min<uint64_t>(outSize, 4096) + 8;
    const uint64_t outAddress = badOut ? host::badUserAddress() : host::userAlloc(outSpan);
    const std::vector<uint8_t> pattern(outSpan, kPattern);
    if (!badOut) host::userWrite(outAddress, pattern.data(), pattern.size());
    struct {
      uint64_t inAddress, outAddress;
      uint32_t inSize, outSize, bytesReturned, reserved;
    } header = {inAddress, outAddress, inSize, outSize, 0u, 0u};
    const uint64_t headerAddress = host::userAlloc(sizeof header);
    host::userWrite(headerAddress, &header, sizeof header);

    const Snapshot before = snapshot();
    const bool routing = isRoutingRequest(code);
    std::vector<int64_t> routesBefore;
    // The read-back issues requests of its own, so it has to finish before tracing starts; the
    // second one, below, comes after the trace has stopped.
    if (routing) routesBefore = routingReadBack();
    const bool exact = known != nullptr && inSize == known->inSize && outSize == known->outSize;
    // Only a request that must do nothing is traced: the board sees no write.
    // The operation runs only behind exact sizes and a readable in-record;
    // an unwritable out-record fails the call after it ran.
    const bool runs = exact && !badIn;
    // A negative seed joins the refused requests here: the call is well formed, but the error it
    // carries must keep the operation from touching the board.
    const bool mustDoNothing = !runs || seed < 0;
    if (mustDoNothing) {
      host::startTrace();
      // Throws away earlier events, so that those found afterwards belong to this call.
      host::takeTrace();
    }
    const int32_t result = ioControl(file, code, headerAddress);
    if (mustDoNothing) host::stopTrace();
    checkCode(result, "the call");
    const bool refused = !runs;
    std::vector<uint8_t> out;
    if (!badOut) out = host::userRead(outAddress, outSpan);
    // The out-record's status as the caller reads it (0 when unreadable).
    int32_t outStatus = 0;
    if (!badOut && known != nullptr && known->outStatus + 4 <= out.size()) {
      std::memcpy(&outStatus, out.data() + known->outStatus, 4);
    }
    if (verbose()) {
      std::fprintf(stderr, "  %s 0x%08X in %u out %u: call %d status %d\n", stepName_, code,
                   inSize, outSize, result, outStatus);
    }
    if (refused || badOut) {
      // This also covers a request that ran but could not deliver its out-record: the call must
      // report the failure. Only a readable out-record can be compared with the pattern.
      if (result == 0) fail(std::string("a refused request succeeded: ") + stepName_);
      if (!badOut && out != pattern) fail(std::string("a refused request wrote its out-record: ") + stepName_);
    } else if (result != 0) {
      // With exact sizes and good addresses the call itself must return 0; an error of the
      // operation belongs in the record's status.
      fail(std::string("the call failed: ") + std::to_string(result) + " " + stepName_);
    } else {
      if (seed < 0) {
        if (outStatus != seed) {
          fail(std::string("a seeded error came back as ") + std::to_string(outStatus) + ": " +
               stepName_);
        }
      } else if (outStatus != seed) {
        // Reached when a seed of 0 or a warning was replaced by another status. The warnings 5 and
        // 1 are not defined codes, so one that comes back unchanged must not get here.
        checkCode(outStatus, "the request");
      }
      // For a record of 16 bytes the span is 24, and the bytes 16 to 23 must be untouched. The
      // table entry is present here, because only a request with exact sizes gets this far.
      for (uint64_t i = known->outSize; i < outSpan; ++i) {
        if (out[i] != kPattern) fail(std::string("written past the out-record: ") + stepName_);
      }
    }
    if (refused || seed < 0) {
      // A request that failed only on its out-record is left out, unless its seed was negative,
      // since its operation may rightly have changed the device.
      if (!(snapshot() == before)) fail(std::string("a refused request changed the device: ") + stepName_);
    }
    // A routing request that was refused or answered an error left the
    // routes as they were. One that ran into an unwritable out-record did
    // its work before the copy failed, as every request does.
    if (routing) {
      if ((refused || outStatus < 0) && routingReadBack() != routesBefore) {
        fail(std::string("a refused routing request changed the routes: ") + stepName_);
      }
    }
    if (mustDoNothing) {
      for (const host::TraceEvent& e : host::takeTrace()) {
        // Reads, and writes that do not come from the CPU, are allowed.
        if (e.kind == host::TraceEvent::Kind::kWrite && e.origin == host::TraceEvent::Origin::kCpu) {
          fail(std::string("a refused request wrote the board: ") + stepName_);
        }
      }
    }
    host::userFree(headerAddress);
    if (!badOut) host::userFree(outAddress);
    if (!badIn) host::userFree(inAddress);
    // The buffers stay allocated until the call is over, because the request may follow the
    // addresses placed in its in-record.
    for (uint64_t b : buffers_) host::userFree(b);
    buffers_.clear();
  }

  // A time-out in milliseconds waits by reading the hardware back to back,
  // each read a register-port transaction that simulated time cannot skip:
  // weeks of it never end. Up to 100 ms covers every path.
  static void clampTimeout(uint32_t code, std::vector<uint8_t>& record, uint32_t filled) {
    uint32_t at;
    if (code == VQY13K_IOCTL_brevsync_fetchSyncMeasurement) {
      at = offsetof(vqy13k_brevsync_fetchSyncMeasurement_in, timeout);
    } else if (code == VQY13K_IOCTL_brevsync_writeBrevTimebasePeriodAdjustment) {
      at = offsetof(vqy13k_brevsync_writeBrevTimebasePeriodAdjustment_in, timeout);
    } else {
      return;
    }
    // A record cut short before the end of the field holds no whole time-out to limit.
    if (at + 4 > filled) return;
    int32_t ms;
    std::memcpy(&ms, record.data() + at, 4);
    // 5000 becomes 5000 % 101 = 51, and 100 stays as it is. Zero and negative values pass through,
    // so the driver still sees them.
    if (ms > 100) ms %= 101;
    std::memcpy(record.data() + at, &ms, 4);
  }

  // A user buffer of an edge size, its bytes from the input.
  uint64_t userBuffer(Reader& in) {
    const uint64_t size = in.pick(kBufferSizes);
    // A size of 0 still gets one byte, so the request receives a usable address. Only the first 64
    // bytes are taken from the input, which keeps a large buffer from using up the program.
    const uint64_t address = host::userAlloc(size == 0 ? 1 : size);
    std::vector<uint8_t> bytes(std::min<uint64_t>(size, 64));
    for (uint8_t& b : bytes) b = in.byte();
    if (!bytes.empty()) host::userWrite(address, bytes.data(), bytes.size());
    buffers_.push_back(address);
    return address;
  }

  std::unique_ptr<host::SimulatedBoard> board_;
  std::vector<void*> files_;
  std::vector<uint64_t> buffers_;
  uint16_t model_ = 0;
  // True from the sleep step until wake(). Other steps, the end of a program and unbind() wake the
  // device first.
  bool asleep_ = false;
  // Once set, run() skips its check for leftover reservations and runProgram() unbinds the bench
  // after the program.
  bool damaged_ = false;
  // Points to a literal or to a name in the request table and owns nothing; failure messages use
  // it to say which step was running.
  const char* stepName_ = "";
};

// runProgram() picks with a fixed modulus of 6, which has to follow the length of this list.
const uint16_t kModels[] = {0x3A05, 0x3A06, 0x3A07, 0x3A08, 0x3A09, 0x3A0A};

// Never destroyed by the exit: finish() ends it (the fuzz target calls it
// at exit) while the driver's threads can still be joined.
Bench*& bench() {
  static Bench* b = nullptr;
  return b;
}

}  // namespace

void runProgram(const uint8_t* data, size_t size, bool fresh) {
  Reader in(data, size);
  const uint16_t model = kModels[in.byte() % 6];
  Bench*& b = bench();
  // Now and then a full unload, so its books are checked in long runs too.
  static uint64_t programs = 0;
  // The counter moves only when the earlier conditions are false, so it counts programs that could
  // reuse the bench; every 64th of them gets a new one.
  if (b && (fresh || b->model() != model || ++programs % 64 == 0)) finish();
  if (!b) {
    // Drops reports left from before, so that the check in bind() covers the new bench alone.
    host::takeViolations();
    b = new Bench;
    b->bind(model);
  }
  b->run(in);
  // A damaged bench is unbound now, not at the next program, so a violation during unload is
  // blamed on the input that caused it.
  if (fresh || b->damaged()) finish();
}

// Takes the way a client of the child device would: finds the first child, asks its parent
// interface for the download object and loads the model's image through it. Without a child it
// answers kStatusNotFound.
int64_t reloadThroughChild(vqzorvikkbd::ZorvikDevice* device, uint16_t model) {
  host::settleBusServices();
  const std::vector<void*> pdos = host::childPDOs(device->getPhysicalDeviceObject());
  if (pdos.empty()) return vqzorvikkbd::nVQKORA000::kStatusNotFound;
  auto* parent = static_cast<vqzorvikkbd::nVQK9K_1_1::tFpgaParent*>(
      vqzorvikkbd::nVQKORA000::tChildDevice::fromPDO(pdos[0])->getInterfaceForChild());
  static const uint8_t kLegacyDownload[16] = {0xd9, 0xa4, 0x7b, 0x40, 0x3d, 0xd1, 0x60, 0x45,
                                              0x9e, 0xf7, 0x4f, 0xcf, 0xe0, 0x28, 0x61, 0xfb};
  // Starts at 0, so a control call that fills in nothing is recognised below and no download is
  // tried.
  uint64_t address = 0;
  nVQKORAS100::tStatus status;
  parent->control(vqzorvikkbd::nVQK9K_1_1::tFpgaParent::kControlGetInterface, kLegacyDownload,
                  16, &address, 8, status);
  if (status.isFatal() || address == 0) return status.getCode();
  using Legacy = vqzorvikkbd::nVQTESHDDK_4_0::nBoard::nFpgaDownloadManager::
      tFpgaDownloadManagerLegacySupport<vqzorvikkbd::nVQTESHDDK_4_0::nBoard::
                                            nFpgaDownloadManager::nGlemm::nPci::nQrt5::
                                                tFpgaDownloadManagerDma>;
  const vqzorvikkbd::tFpgaImage image = vqzorvikkbd::getFpgaImage(model, status);
  // The interface arrives as a plain number, so this cast holds only while the driver's object has
  // exactly the type named by Legacy.
  reinterpret_cast<Legacy*>(address)->download("fpga/bitfile", image.data, image.size, status);
  return status.getCode();
}

// Does nothing without a bench, so it may be called again at exit after a program has already
// ended the bench.
void finish() {
  Bench*& b = bench();
  if (b == nullptr) return;
  b->unbind();
  delete b;
  b = nullptr;
  // Deleting the bench also ends the harness's simulated time, so reports made at that point need
  // this last check.
  expectNoViolations("the end of simulated time");
}

}  // namespace vqfuzz
