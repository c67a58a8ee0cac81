// The whole board under single faults: the driver loaded through its entry
// point, a board of each model bound on the driver's own primitive set, then
// one scenario per request family, each run again with one call of one
// fault point failing (every allocation, creation and kernel-layer service
// of the path, every hardware wait and hardware status of the models; the
// calls counted in a first clean run). A run goes step by step as the clean
// run went until a step answers otherwise: that answer must be the code the
// point's failure gives (or the board's sticky status, which every request
// then answers), and the run ends there. Every run closes its sessions,
// removes the board and unloads the driver with every book balanced and no
// kernel-rule violation; a hang stops at the simulated-time watchdog.
//
// A family is one row of kFamilies. The census test prints the table of
// fault points per model and family.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <type_traits>
#include <utility>
#include <string>
#include <vector>

#include "../boarddevice/boardDeviceFixture.h"
#include "driverDoubles/testPageLists.h"
#include "host/boardBridge.h"
#include "host/busServices.h"
#include "host/faults.h"
#include "host/engineBlocks.h"
#include "host/fifoBlock.h"
#include "host/instructionDirectory.h"
#include "host/memory.h"
#include "host/monitor.h"
#include "host/pci.h"
#include "host/registerPort.h"
#include "host/registration.h"
#include "host/s25FlashModel.h"
#include "host/sockets.h"
#include "host/spiChip.h"
#include "host/violations.h"
#include "source/FpgaImages.h"
#include "source/teshPrimitives/DownloadManager.h"
#include "vqk9k/tFpgaParent.h"
#include "vqkora/driver/tChildDevice.h"
#include "vqteshddk/board/fifoManager/tFifoManagerGlemmWithShutdown.h"
#include "vqteshddk/board/fpgaDownloadManager/tFpgaDownloadManagerLegacySupport.h"

namespace vqtest {
namespace {

using vqzorvikkbd::nVQKORA000::toKixStatus;

// What one failing call of a point may end a run with, by what that
// point's failure means to the driver: allocations and the creation of
// locks, events, page lists and mappings are out of memory
// (-52000); a thread or worker that cannot start, configuration space, the
// DMA mask and the interrupt reservation are operating-system failures
// (-52008); a refused property -52003. A refused MSI keeps the line interrupt
// and a failed add-event message changes nothing (tolerated: the run must
// go as the clean one did). A refused copy of the request header returns
// the kernel's result, of an in-record -52008 (the kernel's result
// translated), of an out-record -52005. Hardware waits that never end and
// a failed hardware status report -63150 in the board kit (-52007 for
// IOPort2 that never switches, -52018 for a POSC state that is not
// finished, a FIFO block's reset or stop not confirmed and a FIFO wait on a
// faulted channel; a faulted channel under a download stops it, which
// times out with -63150); the SPI master -52018 or -52006; the flash's
// program or erase error and a write that never ends -52018; a device
// monitor's command never answered -700098 in the monitor's kit, which the
// board's translation turns into -52003. Behind the register port: an
// instruction never acknowledged times out with 0xbffa8180 (a read) or
// 0xbffa8181 (an acknowledged write), credits that never come back
// 0xbffa8190, the port's fault bit 0xbffa818d, an instruction completed with
// error 0xbffa8189 for result 1, the result itself when it is negative and
// 0xbffa818e for any other; the port keeps the code, so every later
// instruction fails with it. A calculation, a measurement or a coarse
// adjustment that never ends -52007. The engine host does not report a
// failed discovery or engine set-up: the board comes up without those
// engines, as it does without a port whose reset never ends (a failure at
// start-up must not show; the lookups of the missing engines, 0xbffa40bc,
// and the routing requests without routing resources, -52020, come only
// in later requests, which those rows do not send).
constexpr int32_t driverCode(uint32_t code) { return static_cast<int32_t>(code); }
struct PointCodes {
  const char* point;
  std::vector<int32_t> codes;   // empty: the failure must not show
};

const std::vector<PointCodes>& pointCodes() {
  static const std::vector<PointCodes> table = {
      {host::fault::kMalloc, {-52000}},
      {host::fault::kSpinLock, {-52000}},
      {host::fault::kMutex, {-52000}},
      {host::fault::kEvent, {-52000}},
      {host::fault::kThread, {-52008}},
      {host::fault::kRegisterDriver, {-52000}},
      {host::fault::kAddWorkerThread, {-52008}},
      {host::fault::kCreatePDO, {-52000}},
      {host::fault::kRegisterInterface, {-52000}},
      {host::fault::kRegisterProperty, {-52003}},
      {host::fault::kAddEvent, {}},
      {host::fault::kConfigRead, {-52008}},
      {host::fault::kConfigWrite, {-52008}},
      {host::fault::kRequestMSI, {}},
      {host::fault::kSetDMAMask, {-52008}},
      {host::fault::kReserveInterrupt, {-52008}},
      {"kix.mapPhysicalToKernel", {-52000}},
      {"kix.tPageList_create", {-52000}},
      {"kix.tPageList_mapToKernel", {-52000}},
      {"kix.tPageList_mapOnePageToKernel", {-52000}},
      {"kix.tSGL_create", {-52000}},
      {"kix.tSGL_map", {-52000}},
      {host::fault::kSocketBuffer, {-52000}},
      {host::fault::kSocketSend, {-52008}},
      {host::fault::kCopyIn, {-52008, host::kBadUserAddressResult}},
      {host::fault::kCopyOut, {-52005, -52008}},
      {host::fault::kUserMap, {-52000}},
      {host::SimulatedSpiBus::kFaultPoint, {-52018, -52006}},
      {host::modelPoint::kPosc, {-52018}},
      {host::modelPoint::kQrt5Done, {-63150}},
      {host::modelPoint::kIoPort2, {-52007, -63150}},
      {host::modelPoint::kReadyToProgram, {-63150}},
      {host::modelPoint::kProgrammingDone, {-63150}},
      {host::modelPoint::kProgrammingFailed, {-63150}},
      {host::modelPoint::kUnprogrammed, {-63150}},
      {host::modelPoint::kChannelStarts, {-63150}},
      {host::modelPoint::kChannelStops, {-63150}},
      {host::modelPoint::kChannelFault, {-63150, -52018}},
      {host::modelPoint::kFifoResetDone, {-52018}},
      {host::modelPoint::kFifoStopped, {-52018}},
      {host::modelPoint::kFlashOperationFails, {-52018}},
      {host::modelPoint::kFlashNeverDone, {-52018}},
      {host::modelPoint::kMonitorNoAnswer, {-52003}},
      {host::modelPoint::kPortCreditsNeverReturn, {driverCode(0xbffa8190u)}},
      {host::modelPoint::kPortNeverCompletes, {driverCode(0xbffa8180u), driverCode(0xbffa8181u)}},
      {host::modelPoint::kPortErrorOne, {driverCode(0xbffa8189u)}},
      {host::modelPoint::kPortErrorCode, {driverCode(host::kPortFailureResult)}},
      {host::modelPoint::kPortErrorOther, {driverCode(0xbffa818eu)}},
      {host::modelPoint::kPortFault, {driverCode(0xbffa818du)}},
      {host::modelPoint::kPortResetNeverEnds, {}},
      {host::modelPoint::kDirectoryNeverReady, {}},
      {host::modelPoint::kCalculationNeverDone, {-52007}},
      {host::modelPoint::kMeasurementNeverDone, {-52007}},
      {host::modelPoint::kBrevAdjustNeverDone, {-52007}},
  };
  return table;
}

const PointCodes* codesOf(const std::string& point) {
  for (const PointCodes& p : pointCodes()) {
    if (point == p.point) return &p;
  }
  return nullptr;
}

// The calls of a point one sweep fails in turn: every call up to a bound,
// then an even spread with the last call. Sanitizer builds keep one pick in
// VQ_SWEEP_STRIDE of those, shifted by a salt from the row and the point,
// so that the rows together still reach every kind of call.
#define VQ_STRINGIFY2(x) #x
#define VQ_STRINGIFY(x) VQ_STRINGIFY2(x)
#ifndef VQ_SWEEP_STRIDE
#define VQ_SWEEP_STRIDE 1
#endif
constexpr uint64_t kDense = 16;
constexpr uint64_t kSpread = 16;
std::vector<uint64_t> callsToFail(uint64_t calls, uint64_t salt) {
  std::vector<uint64_t> picks;
  for (uint64_t k = 0; k < calls; ++k) {
    if (k < kDense || calls <= kDense + kSpread || (k - kDense) % ((calls - kDense) / kSpread) == 0 ||
        k + 1 == calls) {
      picks.push_back(k);
    }
  }
  if (VQ_SWEEP_STRIDE == 1) return picks;
  std::vector<uint64_t> kept;
  for (size_t i = 0; i < picks.size(); ++i) {
    if ((i + salt) % VQ_SWEEP_STRIDE == 0) kept.push_back(picks[i]);
  }
  return kept;
}
uint64_t saltOf(const std::string& row, const std::string& point) {
  uint64_t h = 14695981039346656037ull;
  for (char c : row + "/" + point) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
  return h;
}

class BoardSweep;

// One run's steps: the clean run records what each step answered; a later
// run compares, and its first different answer ends it.
class SweepRun {
 public:
  SweepRun(BoardSweep& fixture, const std::vector<int32_t>* clean, const PointCodes* point)
      : fixture_(fixture), clean_(clean), point_(point) {}

  // A kernel-layer result of the platform's own calls (load, add device,
  // open). False: the run has ended.
  bool result(const char* what, int32_t kixResult) { return answer(what, kixResult, true); }
  // An out-record's status (or a board-kit call's status code).
  bool status(const char* what, int64_t code) {
    return answer(what, static_cast<int32_t>(code), false);
  }
  bool ended() const { return ended_; }
  bool clean() const { return clean_ == nullptr; }
  const std::vector<int32_t>& answers() const { return answers_; }

 private:
  bool answer(const char* what, int32_t value, bool kix);

  BoardSweep& fixture_;
  const std::vector<int32_t>* clean_;
  const PointCodes* point_;
  std::vector<int32_t> answers_;
  bool ended_ = false;
};

struct Family {
  const char* name;
  void (*scenario)(BoardSweep&, SweepRun&);
  // What the board holds before it is bound (null: as built).
  void (*prepare)(host::SimulatedBoard&) = nullptr;
};

class BoardSweep : public DeviceHarness {
 public:
  using DeviceHarness::createNotifier;
  using DeviceHarness::destroyNotifier;
  void SetUp() override { uninstallPrimitiveSetDouble(); }
  void TearDown() override {
    cleanUp();
    DeviceHarness::TearDown();
  }

  int64_t sticky() { return board() == nullptr ? 0 : board()->getStickyCode(); }
  vqzorvikkbd::ZorvikDevice* board() {
    return static_cast<vqzorvikkbd::ZorvikDevice*>(
        static_cast<vqzorvikkbd::nVQKORA000::tDevice*>(device()));
  }
  host::SimulatedBoard& hardware() { return *board_; }

  // Load, bind a board of the model, wait for its start-up thread; false
  // when the run ended on the way.
  bool bringUp(SweepRun& run, uint16_t model, const Family* family) {
    if (!run.result("load", load(nVQKORA200_driverEntry))) return false;
    loaded_ = true;
    board_ = std::make_unique<host::SimulatedBoard>(model);
    board_->bridge().setTraceChannelWrites(false);
    // A line of its own for a refused MSI: the harness's spare function
    // sits on the default one.
    board_->function().lineInterrupt = 19;
    if (family != nullptr && family->prepare != nullptr) family->prepare(*board_);
    const int32_t bound = offer(board_->function(), kContextWord, false);
    if (bound == 0) bound_ = true;
    if (!run.result("add device", bound)) return false;
    for (int i = 0; i < 100000 && !board()->isFpgaReady(); ++i) nVQKIX250_sleepTimeout(1000);
    EXPECT_TRUE(board()->isFpgaReady()) << "the start-up thread never finished";
    host::settleBusServices();
    if (run.clean()) atBringUp_ = host::faultCensus();
    return run.status("start-up (sticky status)", sticky());
  }

  void* open(SweepRun& run) {
    void* file = nullptr;
    if (!run.result("open", DeviceHarness::open(file))) return nullptr;
    files_.push_back(file);
    return file;
  }
  void close(void* file) {
    std::erase(files_, file);
    DeviceHarness::close(file);
  }

  // A request by its records; the out-record's status is the answer.
  template <class In, class Out>
  bool request(SweepRun& run, const char* what, void* file, uint32_t code, const In& in, Out* out = nullptr) {
    std::vector<uint8_t> bytes(sizeof(In));
    std::memcpy(bytes.data(), &in, sizeof(In));
    const IoctlResult r = DeviceHarness::request(file, code, bytes, sizeof(Out));
    if (!run.result(what, r.result)) return false;
    Out record{};
    std::memcpy(&record, r.out.data(), std::min(sizeof(Out), r.out.size()));
    if (out != nullptr) *out = record;
    int32_t status = 0;
    std::memcpy(&status, reinterpret_cast<const uint8_t*>(&record) + statusOffset<Out>(), 4);
    return run.status(what, status);
  }
  template <class Out>
  static size_t statusOffset() {
    return offsetof(Out, status);
  }

  uint64_t user(const void* bytes, size_t size) {
    const uint64_t address = host::userAlloc(size);
    if (bytes != nullptr) host::userWrite(address, bytes, size);
    return address;
  }

  // The FPGA's child driver's view: an interface of the board kit by its
  // identifier through the parent's control entry.
  void* childInterface(SweepRun& run, const uint8_t id[16]) {
    const auto pdos = host::childPDOs(board()->getPhysicalDeviceObject());
    if (pdos.size() != 1) {
      ADD_FAILURE() << "no FPGA child";
      return nullptr;
    }
    auto* parent = static_cast<vqzorvikkbd::nVQK9K_1_1::tFpgaParent*>(
        vqzorvikkbd::nVQKORA000::tChildDevice::fromPDO(pdos[0])->getInterfaceForChild());
    uint64_t address = 0;
    nVQKORAS100::tStatus status;
    parent->control(vqzorvikkbd::nVQK9K_1_1::tFpgaParent::kControlGetInterface, id, 16, &address,
                    8, status);
    if (!run.status("interface lookup", status.getCode())) return nullptr;
    return reinterpret_cast<void*>(address);
  }

  // Everything a run leaves: sessions, board, driver. The books are
  // checked after it.
  void cleanUp() {
    while (!files_.empty()) close(files_.back());
    {
      host::HostWork own;
      fifo_.reset();
      pages_.reset();
    }
    if (bound_) {
      remove();
      release();
      bound_ = false;
    }
    if (loaded_) {
      unload();
      loaded_ = false;
    }
    board_.reset();
  }

  // One pass of bring-up and the family's scenario.
  std::vector<int32_t> runOnce(uint16_t model, const Family* family,
                               const std::vector<int32_t>* clean, const PointCodes* point) {
    SweepRun run(*this, clean, point);
    if (bringUp(run, model, family) && family != nullptr) family->scenario(*this, run);
    // A start that failed sticky must answer every open with its code.
    if (bound_ && sticky() < 0) {
      void* file = nullptr;
      EXPECT_EQ(DeviceHarness::open(file), toKixStatus(sticky())) << "open after a sticky error";
    }
    cleanUp();
    expectBooksBalanced();
    resetBooks();
    for (const std::string& v : host::takeViolations()) ADD_FAILURE() << "violation: " << v;
    return run.answers();
  }

  std::unique_ptr<host::FifoBlock> fifo_;
  std::unique_ptr<BufferPageList> pages_;
  // The census when the clean run's bring-up was done: a family's sweep
  // fails the calls after it (the bring-up rows fail those before).
  std::map<std::string, uint64_t> atBringUp_;

 private:
  std::unique_ptr<host::SimulatedBoard> board_;
  std::vector<void*> files_;
  bool loaded_ = false;
  bool bound_ = false;

  friend class SweepRun;
};

bool SweepRun::answer(const char* what, int32_t value, bool kix) {
  if (ended_) return false;
  const size_t index = answers_.size();
  answers_.push_back(value);
  if (clean_ == nullptr) {
    // The clean run: every step must succeed as the scenario expects; a
    // non-zero answer is the scenario's own (it checks it).
    return true;
  }
  if (index < clean_->size() && (*clean_)[index] == value) return true;
  ended_ = true;
  const int64_t sticky = fixture_.sticky();
  bool expected = false;
  for (int32_t code : point_->codes) {
    if (kix ? value == toKixStatus(code) || value == code : value == code) expected = true;
  }
  // Every request after a sticky error answers it (the sticky code must
  // itself be one of the point's: the start-up step checked it).
  if (sticky < 0 && value == (kix ? toKixStatus(sticky) : static_cast<int32_t>(sticky))) {
    expected = true;
  }
  EXPECT_TRUE(expected) << what << " answered " << value << " (clean run: "
                        << (index < clean_->size() ? (*clean_)[index] : 0) << ")";
  return false;
}

// --- the families -------------------------------------------------------------

constexpr int32_t kCalibrationHeldElsewhere = static_cast<int32_t>(0xbffa40b6u);

// Sessions, reservations, notifiers and the reset request.
void deviceFamily(BoardSweep& f, SweepRun& run) {
  void* a = f.open(run);
  if (a == nullptr) return;
  void* b = f.open(run);
  if (b == nullptr) return;
  vqy13k_reserveCalibration_in plain{};
  vqy13k_reserveCalibration_out out{};
  if (!f.request(run, "reserveCalibration", a, VQY13K_IOCTL_reserveCalibration, plain, &out)) return;
  vqy13k_reserveCalibration_out other{};
  if (!f.request(run, "reserveCalibration elsewhere", b, VQY13K_IOCTL_reserveCalibration, plain,
                 &other)) {
    return;
  }
  EXPECT_EQ(other.status, kCalibrationHeldElsewhere);
  if (!run.result("create notifier", f.createNotifier(a, 7, 41, 0x80000000u))) return;
  if (!run.result("destroy notifier", f.destroyNotifier(a, 0x80000000u))) return;
  vqy13k_reset_out reset{};
  if (!f.request(run, "reset", a, VQY13K_IOCTL_reset, vqy13k_reset_in{}, &reset)) return;
  EXPECT_EQ(reset.status, -52003) << "reset without the FPGA-download reservation";
  vqy13k_unreserveCommonResources_out common{};
  if (!f.request(run, "unreserveCommonResources", a, VQY13K_IOCTL_unreserveCommonResources,
                 vqy13k_unreserveCommonResources_in{}, &common)) {
    return;
  }
  vqy13k_unreserveCalibration_out released{};
  if (!f.request(run, "unreserveCalibration", a, VQY13K_IOCTL_unreserveCalibration,
                 vqy13k_unreserveCalibration_in{}, &released)) {
    return;
  }
  f.close(b);
  f.close(a);
}

// A request record naming a field of the FPGA's main map.
constexpr char kMainMap[] = "ZorvikRegMap_Ver1.0.0f18102410";
template <class In>
In onMainMap(BoardSweep& f, uint32_t fieldId) {
  In in{};
  in.mapNameAddress = f.user(kMainMap, sizeof kMainMap - 1);
  in.mapNameLength = sizeof kMainMap - 1;
  if constexpr (requires { in.fieldId; }) in.fieldId = fieldId;
  return in;
}

// The registry: counts, sizes, the list, a register's format.
void registerMapFamily(BoardSweep& f, SweepRun& run) {
  void* file = f.open(run);
  if (file == nullptr) return;
  vqy13k_pix_getNumberOfRegistrations_out count{};
  if (!f.request(run, "pix_getNumberOfRegistrations", file, VQY13K_IOCTL_pix_getNumberOfRegistrations,
                 vqy13k_pix_getNumberOfRegistrations_in{}, &count)) {
    return;
  }
  EXPECT_GT(count.count, 0u);
  vqy13k_pix_getSizeOfRegistrationList_out size{};
  if (!f.request(run, "pix_getSizeOfRegistrationList", file,
                 VQY13K_IOCTL_pix_getSizeOfRegistrationList,
                 vqy13k_pix_getSizeOfRegistrationList_in{}, &size)) {
    return;
  }
  vqy13k_pix_getRegistrationList_in list{};
  list.listAddress = f.user(nullptr, size.size + 8);
  vqy13k_pix_getRegistrationList_out listed{};
  if (!f.request(run, "pix_getRegistrationList", file, VQY13K_IOCTL_pix_getRegistrationList, list,
                 &listed)) {
    return;
  }
  vqy13k_pix_getRegistrationNames_in names{};
  names.namesAddress = f.user(nullptr, size.size + 8);
  vqy13k_pix_getRegistrationNames_out named{};
  if (!f.request(run, "pix_getRegistrationNames", file, VQY13K_IOCTL_pix_getRegistrationNames,
                 names, &named)) {
    return;
  }
  auto format = onMainMap<vqy13k_pix_getRegisterFormat_in>(f, 0xC0000004);   // the revision
  format.capacity = 8;
  format.fieldTypesAddress = f.user(nullptr, 32);
  format.fieldMasksAddress = f.user(nullptr, 64);
  vqy13k_pix_getRegisterFormat_out fields{};
  if (!f.request(run, "pix_getRegisterFormat", file, VQY13K_IOCTL_pix_getRegisterFormat, format,
                 &fields)) {
    return;
  }
  EXPECT_EQ(fields.fieldCount, 4u);
  f.close(file);
}

// Register access by name, each operation once, plain and extended: the
// scratch register written and read back, staged and flushed, the
// signature read and refreshed, the whole map flushed.
void registerAccessFamily(BoardSweep& f, SweepRun& run) {
  void* file = f.open(run);
  if (file == nullptr) return;
  constexpr uint32_t kScratch = 0x8000000C, kSignature = 0xC0000000;
  auto write = onMainMap<vqy13k_pix_write_in>(f, kScratch);
  write.value = 0x5A5AC3C3;
  vqy13k_pix_write_out written{};
  if (!f.request(run, "pix_write", file, VQY13K_IOCTL_pix_write, write, &written)) return;
  vqy13k_pix_read_out back{};
  if (!f.request(run, "pix_read", file, VQY13K_IOCTL_pix_read,
                 onMainMap<vqy13k_pix_read_in>(f, kScratch), &back)) {
    return;
  }
  EXPECT_EQ(back.value, 0x5A5AC3C3u);
  if (!f.request(run, "pix_read signature", file, VQY13K_IOCTL_pix_read,
                 onMainMap<vqy13k_pix_read_in>(f, kSignature), &back)) {
    return;
  }
  EXPECT_EQ(back.value, 0xAFFEC7EDu);
  auto set = onMainMap<vqy13k_pix_set_in>(f, kScratch);
  set.value = 0x1234;
  vqy13k_pix_set_out staged{};
  if (!f.request(run, "pix_set", file, VQY13K_IOCTL_pix_set, set, &staged)) return;
  vqy13k_pix_get_out got{};
  if (!f.request(run, "pix_get", file, VQY13K_IOCTL_pix_get,
                 onMainMap<vqy13k_pix_get_in>(f, kScratch), &got)) {
    return;
  }
  EXPECT_EQ(got.value, 0x1234u);
  vqy13k_pix_flushRegister_out flushed{};
  if (!f.request(run, "pix_flushRegister", file, VQY13K_IOCTL_pix_flushRegister,
                 onMainMap<vqy13k_pix_flushRegister_in>(f, kScratch), &flushed)) {
    return;
  }
  vqy13k_pix_refreshRegister_out refreshed{};
  if (!f.request(run, "pix_refreshRegister", file, VQY13K_IOCTL_pix_refreshRegister,
                 onMainMap<vqy13k_pix_refreshRegister_in>(f, kSignature), &refreshed)) {
    return;
  }
  auto writeEx = onMainMap<vqy13k_pix_writeEx_in>(f, kScratch);
  writeEx.value = 0xC3C3;
  vqy13k_pix_writeEx_out writtenEx{};
  if (!f.request(run, "pix_writeEx", file, VQY13K_IOCTL_pix_writeEx, writeEx, &writtenEx)) return;
  vqy13k_pix_readEx_out backEx{};
  if (!f.request(run, "pix_readEx", file, VQY13K_IOCTL_pix_readEx,
                 onMainMap<vqy13k_pix_readEx_in>(f, kScratch), &backEx)) {
    return;
  }
  EXPECT_EQ(backEx.value, 0xC3C3u);
  auto setEx = onMainMap<vqy13k_pix_setEx_in>(f, kScratch);
  setEx.value = 0x77;
  vqy13k_pix_setEx_out stagedEx{};
  if (!f.request(run, "pix_setEx", file, VQY13K_IOCTL_pix_setEx, setEx, &stagedEx)) return;
  vqy13k_pix_getEx_out gotEx{};
  if (!f.request(run, "pix_getEx", file, VQY13K_IOCTL_pix_getEx,
                 onMainMap<vqy13k_pix_getEx_in>(f, kScratch), &gotEx)) {
    return;
  }
  EXPECT_EQ(gotEx.value, 0x77u);
  vqy13k_pix_flushRegisterEx_out flushedEx{};
  if (!f.request(run, "pix_flushRegisterEx", file, VQY13K_IOCTL_pix_flushRegisterEx,
                 onMainMap<vqy13k_pix_flushRegisterEx_in>(f, kScratch), &flushedEx)) {
    return;
  }
  vqy13k_pix_refreshRegisterEx_out refreshedEx{};
  if (!f.request(run, "pix_refreshRegisterEx", file, VQY13K_IOCTL_pix_refreshRegisterEx,
                 onMainMap<vqy13k_pix_refreshRegisterEx_in>(f, kSignature), &refreshedEx)) {
    return;
  }
  vqy13k_pix_flushRegMap_out map{};
  if (!f.request(run, "pix_flushRegMap", file, VQY13K_IOCTL_pix_flushRegMap,
                 onMainMap<vqy13k_pix_flushRegMap_in>(f, 0), &map)) {
    return;
  }
  f.close(file);
}

// The device monitor's sensors and thresholds, the identity's revisions.
void sensorFamily(BoardSweep& f, SweepRun& run) {
  void* file = f.open(run);
  if (file == nullptr) return;
  vqy13k_readDeviceTemperature_in temperature{};
  vqy13k_readDeviceTemperature_out degrees{};
  if (!f.request(run, "readDeviceTemperature", file, VQY13K_IOCTL_readDeviceTemperature,
                 temperature, &degrees)) {
    return;
  }
  vqy13k_readSensorInMilliunits_in sensor{};
  sensor.sensor = 10;
  vqy13k_readSensorInMilliunits_out value{};
  if (!f.request(run, "readSensorInMilliunits", file, VQY13K_IOCTL_readSensorInMilliunits, sensor,
                 &value)) {
    return;
  }
  vqy13k_readSensorThresholds_in thresholds{};
  thresholds.sensor = 1;
  vqy13k_readSensorThresholds_out limits{};
  if (!f.request(run, "readSensorThresholds", file, VQY13K_IOCTL_readSensorThresholds, thresholds,
                 &limits)) {
    return;
  }
  vqy13k_writeSensorThresholds_in change{};
  change.sensor = 1;
  std::memcpy(change.thresholds, limits.thresholds, sizeof change.thresholds);
  vqy13k_writeSensorThresholds_out changed{};
  if (!f.request(run, "writeSensorThresholds", file, VQY13K_IOCTL_writeSensorThresholds, change,
                 &changed)) {
    return;
  }
  vqy13k_getDeviceRevisions_out revisions{};
  if (!f.request(run, "getDeviceRevisions", file, VQY13K_IOCTL_getDeviceRevisions,
                 vqy13k_getDeviceRevisions_in{}, &revisions)) {
    return;
  }
  f.close(file);
}

// The board's flash chip with a directory of the three regions (user data
// at 2 MiB, self-calibration at 6 MiB, external calibration at 4 MiB, 2 MiB
// each), as a record {tag 0x1111, length, data, CRC-32}; the regions blank.
uint32_t crc32Of(const std::vector<uint8_t>& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : bytes) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}
void layCalibrationDirectory(host::SimulatedBoard& board) {
  std::vector<uint8_t> record;
  const auto put = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) record.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put(0x1111);
  put(32);
  for (uint32_t w : {0x01000000u, 0x01000000u, 0x200000u, 0x200000u, 0x600000u, 0x200000u,
                     0x400000u, 0x200000u}) {
    put(w);
  }
  put(crc32Of(record));
  host::S25FlashModel& flash = board.hardware().blocks.flash;
  flash.attachChip();
  flash.load(0, record.data(), static_cast<uint32_t>(record.size()));
}

// The calibration store on the board's flash: sizes, counter, a user-data
// write under the calibration reservation and its read-back.
void calibrationFamily(BoardSweep& f, SweepRun& run) {
  void* file = f.open(run);
  if (file == nullptr) return;
  vqy13k_getCalibrationCounter_out counter{};
  if (!f.request(run, "getCalibrationCounter", file, VQY13K_IOCTL_getCalibrationCounter,
                 vqy13k_getCalibrationCounter_in{}, &counter)) {
    return;
  }
  vqy13k_reserveCalibration_out reserved{};
  if (!f.request(run, "reserveCalibration", file, VQY13K_IOCTL_reserveCalibration,
                 vqy13k_reserveCalibration_in{}, &reserved)) {
    return;
  }
  const uint8_t data[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  vqy13k_writeUserData_in write{};
  write.bufferAddress = f.user(data, sizeof data);
  write.bufferSize = sizeof data;
  vqy13k_writeUserData_out written{};
  if (!f.request(run, "writeUserData", file, VQY13K_IOCTL_writeUserData, write, &written)) return;
  vqy13k_getUserDataSize_out size{};
  if (!f.request(run, "getUserDataSize", file, VQY13K_IOCTL_getUserDataSize,
                 vqy13k_getUserDataSize_in{}, &size)) {
    return;
  }
  vqy13k_getUserData_in read{};
  read.bufferAddress = f.user(nullptr, 64);
  read.bufferSize = 64;
  vqy13k_getUserData_out got{};
  if (!f.request(run, "getUserData", file, VQY13K_IOCTL_getUserData, read, &got)) return;
  EXPECT_EQ(got.bytesRead, sizeof data);
  EXPECT_EQ(host::userRead(read.bufferAddress, sizeof data),
            std::vector<uint8_t>(data, data + sizeof data));
  vqy13k_isUserDataCorrupt_out corrupt{};
  if (!f.request(run, "isUserDataCorrupt", file, VQY13K_IOCTL_isUserDataCorrupt,
                 vqy13k_isUserDataCorrupt_in{}, &corrupt)) {
    return;
  }
  vqy13k_unreserveCalibration_out released{};
  if (!f.request(run, "unreserveCalibration", file, VQY13K_IOCTL_unreserveCalibration,
                 vqy13k_unreserveCalibration_in{}, &released)) {
    return;
  }
  f.close(file);
}

// A step whose clean answer is this status (the scenario's own check);
// false: the run has ended.
template <class In, class Out>
bool expectStep(BoardSweep& f, SweepRun& run, const char* what, void* file, uint32_t code,
                const In& in, Out* out, int32_t expected = 0) {
  Out record{};
  if (!f.request(run, what, file, code, in, &record)) return false;
  if (run.clean()) {
    int32_t status = 0;
    std::memcpy(&status, reinterpret_cast<const uint8_t*>(&record) + offsetof(Out, status), 4);
    EXPECT_EQ(status, expected) << what << " in the clean run";
  }
  if (out != nullptr) *out = record;
  return true;
}
template <class In, class Out>
bool expectStep(BoardSweep& f, SweepRun& run, const char* what, void* file, uint32_t code,
                const In& in) {
  return expectStep<In, Out>(f, run, what, file, code, in, nullptr);
}

// The routing requests on the board's routing block: version, topography
// name, then a route from PXI trigger 42 to terminal 230 calculated,
// reserved, programmed, unprogrammed, given back and destroyed.
void routingFamily(BoardSweep& f, SweepRun& run) {
  void* file = f.open(run);
  if (file == nullptr) return;
  if (!expectStep<vqy13k_routing_queryVersion_in, vqy13k_routing_queryVersion_out>(
          f, run, "routing_queryVersion", file, VQY13K_IOCTL_routing_queryVersion, {})) {
    return;
  }
  vqy13k_routing_getTopographyName_in name{};
  name.nameAddress = f.user(nullptr, 64);
  name.nameCapacity = 64;
  if (!expectStep<vqy13k_routing_getTopographyName_in, vqy13k_routing_getTopographyName_out>(
          f, run, "routing_getTopographyName", file, VQY13K_IOCTL_routing_getTopographyName,
          name)) {
    return;
  }
  struct __attribute__((packed)) Seed {
    uint64_t terminal;
    uint8_t inverted;
    uint8_t pad[3];
  };
  const Seed seed{42, 0, {}};
  const uint32_t target = 230;
  constexpr uint32_t kCapacity = 4;
  vqy13k_routing_calculateRoute_in route{};
  route.key = 0xA;
  route.seedsAddress = f.user(&seed, sizeof seed);
  route.numSeeds = 1;
  route.terminalsAddress = f.user(&target, sizeof target);
  route.numTerminals = 1;
  route.possibilitiesAddress = f.user(nullptr, kCapacity * 20);
  route.capacity = kCapacity;
  vqy13k_routing_calculateRoute_out calculated{};
  if (!expectStep(f, run, "routing_calculateRoute", file, VQY13K_IOCTL_routing_calculateRoute,
                  route, &calculated)) {
    return;
  }
  EXPECT_EQ(calculated.possibilityCount, 1u);
  uint32_t id = 0;
  const std::vector<uint8_t> first = host::userRead(route.possibilitiesAddress, 4);
  std::memcpy(&id, first.data(), 4);
  vqy13k_routing_reserveRoute_in reserve{};
  reserve.routeId = id;
  reserve.conflictsAddress = f.user(nullptr, kCapacity * 16);
  reserve.conflictCapacity = kCapacity;
  if (!expectStep<vqy13k_routing_reserveRoute_in, vqy13k_routing_reserveRoute_out>(
          f, run, "routing_reserveRoute", file, VQY13K_IOCTL_routing_reserveRoute, reserve)) {
    return;
  }
  vqy13k_routing_programRoute_in byId{};
  byId.routeId = id;
  if (!expectStep<vqy13k_routing_programRoute_in, vqy13k_routing_programRoute_out>(
          f, run, "routing_programRoute", file, VQY13K_IOCTL_routing_programRoute, byId)) {
    return;
  }
  if (run.clean()) {
    EXPECT_EQ(f.hardware().hardware().engines().routing().route(1536).sourceCode, 0x1202u)
        << "terminal 230 not driven by trigger 42";
  }
  vqy13k_routing_unprogramRoute_in unprogramRouteIn{};
  unprogramRouteIn.routeId = id;
  if (!expectStep<vqy13k_routing_unprogramRoute_in, vqy13k_routing_unprogramRoute_out>(
          f, run, "routing_unprogramRoute", file, VQY13K_IOCTL_routing_unprogramRoute, unprogramRouteIn)) {
    return;
  }
  vqy13k_routing_unreserveRoute_in unreserveRouteIn{};
  unreserveRouteIn.routeId = id;
  if (!expectStep<vqy13k_routing_unreserveRoute_in, vqy13k_routing_unreserveRoute_out>(
          f, run, "routing_unreserveRoute", file, VQY13K_IOCTL_routing_unreserveRoute, unreserveRouteIn)) {
    return;
  }
  vqy13k_routing_destroyRoute_in destroyRouteIn{};
  destroyRouteIn.routeId = id;
  if (!expectStep<vqy13k_routing_destroyRoute_in, vqy13k_routing_destroyRoute_out>(
          f, run, "routing_destroyRoute", file, VQY13K_IOCTL_routing_destroyRoute, destroyRouteIn)) {
    return;
  }
  f.close(file);
}

// The settings: every read-back, a deploy of each kind (clocking under the
// clock reservation, a channel, a front end, the main DAC, the calibration
// ADC's input) and one commit of them all.
void settingsFamily(BoardSweep& f, SweepRun& run) {
  using vqzorvikkbd::vqzorvikkbdtypes::AfeChanSettings;
  using vqzorvikkbd::vqzorvikkbdtypes::ClockingSettings;
  using vqzorvikkbd::vqzorvikkbdtypes::PerChannelSettings;
  void* file = f.open(run);
  if (file == nullptr) return;
  vqy13k_readClockingSettings_out clock{};
  if (!expectStep(f, run, "readClockingSettings", file, VQY13K_IOCTL_readClockingSettings,
                  vqy13k_readClockingSettings_in{}, &clock)) {
    return;
  }
  vqy13k_readAfeSettings_in afeChannel{};
  vqy13k_readAfeSettings_out afe{};
  if (!expectStep(f, run, "readAfeSettings", file, VQY13K_IOCTL_readAfeSettings, afeChannel,
                  &afe)) {
    return;
  }
  if (!expectStep<vqy13k_readMainDacSettings_in, vqy13k_readMainDacSettings_out>(
          f, run, "readMainDacSettings", file, VQY13K_IOCTL_readMainDacSettings, {})) {
    return;
  }
  ClockingSettings clocking{};
  clocking.adjustDacCode = 0x7000;
  vqy13k_deployClockingSettings_in clockIn{};
  std::memcpy(clockIn.settings, &clocking, sizeof clockIn.settings);
  if (!expectStep<vqy13k_deployClockingSettings_in, vqy13k_deployClockingSettings_out>(
          f, run, "deployClockingSettings", file, VQY13K_IOCTL_deployClockingSettings, clockIn)) {
    return;
  }
  AfeChanSettings front{};
  std::memcpy(&front, afe.settings, sizeof front);
  front.bits12to15 = 3;
  front.offsetDacCode = 0x1234;
  vqy13k_deployAfeSettings_in afeIn{};
  std::memcpy(afeIn.settings, &front, sizeof afeIn.settings);
  if (!expectStep<vqy13k_deployAfeSettings_in, vqy13k_deployAfeSettings_out>(
          f, run, "deployAfeSettings", file, VQY13K_IOCTL_deployAfeSettings, afeIn)) {
    return;
  }
  PerChannelSettings channel{};
  std::memcpy(&channel.afe, afe.settings, sizeof channel.afe);
  channel.engine.resampler.ratio = 1;
  channel.engine.resampler.ratioDivisor = 1;
  vqy13k_deployChannelSettings_in channelIn{};
  channelIn.channel = 0;
  static_assert(sizeof channelIn.settings == sizeof channel, "record layout");
  std::memcpy(channelIn.settings, &channel, sizeof channel);
  if (!expectStep<vqy13k_deployChannelSettings_in, vqy13k_deployChannelSettings_out>(
          f, run, "deployChannelSettings", file, VQY13K_IOCTL_deployChannelSettings, channelIn)) {
    return;
  }
  const uint16_t mainDac = 0x4321;
  vqy13k_deployMainDacSettings_in mainIn{};
  std::memcpy(mainIn.settings, &mainDac, sizeof mainIn.settings);
  if (!expectStep<vqy13k_deployMainDacSettings_in, vqy13k_deployMainDacSettings_out>(
          f, run, "deployMainDacSettings", file, VQY13K_IOCTL_deployMainDacSettings, mainIn)) {
    return;
  }
  const uint32_t input = 5;
  vqy13k_deployCalAdcSettings_in adcIn{};
  std::memcpy(adcIn.settings, &input, sizeof adcIn.settings);
  if (!expectStep<vqy13k_deployCalAdcSettings_in, vqy13k_deployCalAdcSettings_out>(
          f, run, "deployCalAdcSettings", file, VQY13K_IOCTL_deployCalAdcSettings, adcIn)) {
    return;
  }
  if (!expectStep<vqy13k_commit_in, vqy13k_commit_out>(f, run, "commit", file,
                                                      VQY13K_IOCTL_commit, {})) {
    return;
  }
  vqy13k_readMainDacSettings_out mainOut{};
  if (!expectStep(f, run, "readMainDacSettings after the commit", file,
                  VQY13K_IOCTL_readMainDacSettings, vqy13k_readMainDacSettings_in{}, &mainOut)) {
    return;
  }
  if (run.clean()) {
    uint16_t code = 0;
    std::memcpy(&code, mainOut.settings, sizeof code);
    EXPECT_EQ(code, mainDac);
  }
  if (!expectStep<vqy13k_readCalAdc_in, vqy13k_readCalAdc_out>(
          f, run, "readCalAdc", file, VQY13K_IOCTL_readCalAdc, {})) {
    return;
  }
  if (!expectStep<vqy13k_unreserveClock_in, vqy13k_unreserveClock_out>(
          f, run, "unreserveClock", file, VQY13K_IOCTL_unreserveClock, {})) {
    return;
  }
  f.close(file);
}

// The generation engines of channel 0: an NCO table deployed, the NCO
// started (after the settle time) and aborted, the fixed DAC started and
// aborted, a forced waveform commit, a frequency list deployed and started.
void enginesFamily(BoardSweep& f, SweepRun& run) {
  void* file = f.open(run);
  if (file == nullptr) return;
  vqy13k_reserveGeneration_in generation{};
  if (!expectStep<vqy13k_reserveGeneration_in, vqy13k_reserveGeneration_out>(
          f, run, "reserveGeneration", file, VQY13K_IOCTL_reserveGeneration, generation)) {
    return;
  }
  // The table as long as the channel block declares it (1024 words).
  std::vector<uint32_t> table(1024);
  for (uint32_t i = 0; i < table.size(); ++i) table[i] = i * 0x01010101u;
  vqy13k_deployNcoBuffer_in nco{};
  nco.tableAddress = f.user(table.data(), table.size() * 4);
  nco.entryCount = static_cast<uint32_t>(table.size());
  if (!expectStep<vqy13k_deployNcoBuffer_in, vqy13k_deployNcoBuffer_out>(
          f, run, "deployNcoBuffer", file, VQY13K_IOCTL_deployNcoBuffer, nco)) {
    return;
  }
  // The committed clocking deployed again takes the clock reservation a
  // commit needs.
  vqy13k_readClockingSettings_out clock{};
  if (!expectStep(f, run, "readClockingSettings", file, VQY13K_IOCTL_readClockingSettings,
                  vqy13k_readClockingSettings_in{}, &clock)) {
    return;
  }
  vqy13k_deployClockingSettings_in clockIn{};
  std::memcpy(clockIn.settings, clock.settings, sizeof clockIn.settings);
  if (!expectStep<vqy13k_deployClockingSettings_in, vqy13k_deployClockingSettings_out>(
          f, run, "deployClockingSettings", file, VQY13K_IOCTL_deployClockingSettings, clockIn)) {
    return;
  }
  if (!expectStep<vqy13k_commit_in, vqy13k_commit_out>(f, run, "commit", file,
                                                      VQY13K_IOCTL_commit, {})) {
    return;
  }
  if (!expectStep<vqy13k_initiateNco_in, vqy13k_initiateNco_out>(
          f, run, "initiateNco", file, VQY13K_IOCTL_initiateNco, {})) {
    return;
  }
  if (!expectStep<vqy13k_abortNco_in, vqy13k_abortNco_out>(
          f, run, "abortNco", file, VQY13K_IOCTL_abortNco, {})) {
    return;
  }
  if (!expectStep<vqy13k_initiateFixedDAC_in, vqy13k_initiateFixedDAC_out>(
          f, run, "initiateFixedDAC", file, VQY13K_IOCTL_initiateFixedDAC, {})) {
    return;
  }
  if (!expectStep<vqy13k_abortFixedDAC_in, vqy13k_abortFixedDAC_out>(
          f, run, "abortFixedDAC", file, VQY13K_IOCTL_abortFixedDAC, {})) {
    return;
  }
  vqy13k_wgen_commit_in waveform{};
  waveform.force = 1;
  if (!expectStep<vqy13k_wgen_commit_in, vqy13k_wgen_commit_out>(
          f, run, "wgen_commit", file, VQY13K_IOCTL_wgen_commit, waveform)) {
    return;
  }
  // Sixteen entries of 64 bytes, all zero.
  vqy13k_deployFrequencyListData_in list{};
  list.entriesAddress = f.user(nullptr, 16 * 64);
  list.entryCount = 16;
  if (!expectStep<vqy13k_deployFrequencyListData_in, vqy13k_deployFrequencyListData_out>(
          f, run, "deployFrequencyListData", file, VQY13K_IOCTL_deployFrequencyListData, list)) {
    return;
  }
  if (!expectStep<vqy13k_initiateFrequencyList_in, vqy13k_initiateFrequencyList_out>(
          f, run, "initiateFrequencyList", file, VQY13K_IOCTL_initiateFrequencyList, {})) {
    return;
  }
  if (!expectStep<vqy13k_unreserveGeneration_in, vqy13k_unreserveGeneration_out>(
          f, run, "unreserveGeneration", file, VQY13K_IOCTL_unreserveGeneration, {})) {
    return;
  }
  if (!expectStep<vqy13k_unreserveClock_in, vqy13k_unreserveClock_out>(
          f, run, "unreserveClock", file, VQY13K_IOCTL_unreserveClock, {})) {
    return;
  }
  f.close(file);
}

// What one board does of synchronisation: the time-to-digital converter of
// channel 0 enabled, a sync pulse sent, its measurement fetched, the
// converter disabled, the Brev clock's period adjusted.
void synchronisationFamily(BoardSweep& f, SweepRun& run) {
  void* file = f.open(run);
  if (file == nullptr) return;
  if (!expectStep<vqy13k_brevsync_enableTdc_in, vqy13k_brevsync_enableTdc_out>(
          f, run, "brevsync_enableTdc", file, VQY13K_IOCTL_brevsync_enableTdc, {})) {
    return;
  }
  if (!expectStep<vqy13k_brevsync_sendSyncPulse_in, vqy13k_brevsync_sendSyncPulse_out>(
          f, run, "brevsync_sendSyncPulse", file, VQY13K_IOCTL_brevsync_sendSyncPulse, {})) {
    return;
  }
  vqy13k_brevsync_fetchSyncMeasurement_in fetch{};
  fetch.timeout = 100;
  if (!expectStep<vqy13k_brevsync_fetchSyncMeasurement_in, vqy13k_brevsync_fetchSyncMeasurement_out>(
          f, run, "brevsync_fetchSyncMeasurement", file, VQY13K_IOCTL_brevsync_fetchSyncMeasurement,
          fetch)) {
    return;
  }
  if (!expectStep<vqy13k_brevsync_disableTdc_in, vqy13k_brevsync_disableTdc_out>(
          f, run, "brevsync_disableTdc", file, VQY13K_IOCTL_brevsync_disableTdc, {})) {
    return;
  }
  vqy13k_brevsync_writeBrevTimebasePeriodAdjustment_in adjust{};
  adjust.adjustment = 5;
  adjust.timeout = 100;
  if (!expectStep<vqy13k_brevsync_writeBrevTimebasePeriodAdjustment_in,
                  vqy13k_brevsync_writeBrevTimebasePeriodAdjustment_out>(
          f, run, "brevsync_writeBrevTimebasePeriodAdjustment", file,
          VQY13K_IOCTL_brevsync_writeBrevTimebasePeriodAdjustment, adjust)) {
    return;
  }
  f.close(file);
}

// Device information: capabilities, self test, the hardware status and a
// channel's hardware state.
void deviceInformationFamily(BoardSweep& f, SweepRun& run) {
  void* file = f.open(run);
  if (file == nullptr) return;
  if (!expectStep<vqy13k_getDeviceCapabilities_in, vqy13k_getDeviceCapabilities_out>(
          f, run, "getDeviceCapabilities", file, VQY13K_IOCTL_getDeviceCapabilities, {})) {
    return;
  }
  if (!expectStep<vqy13k_selfTest_in, vqy13k_selfTest_out>(f, run, "selfTest", file,
                                                          VQY13K_IOCTL_selfTest, {})) {
    return;
  }
  if (!expectStep<vqy13k_checkHardwareStatus_in, vqy13k_checkHardwareStatus_out>(
          f, run, "checkHardwareStatus", file, VQY13K_IOCTL_checkHardwareStatus, {})) {
    return;
  }
  if (!expectStep<vqy13k_getHardwareState_in, vqy13k_getHardwareState_out>(
          f, run, "getHardwareState", file, VQY13K_IOCTL_getHardwareState, {})) {
    return;
  }
  f.close(file);
}

// A device-to-host FIFO as the FPGA's child driver runs it: the FIFO
// manager from the parent, a FIFO on a block of the FPGA window, a buffer,
// start, one wait and grant, stop, destroy.
void fifoFamily(BoardSweep& f, SweepRun& run) {
  namespace fifoKit = vqzorvikkbd::nVQTESHDDK_4_0::nBoard::nFifoManager;
  static constexpr uint8_t kFifoManagerId[16] = {0xfe, 0x18, 0x7f, 0x7c, 0x96, 0x3c, 0xe1, 0x11,
                                                 0xa6, 0xab, 0x01, 0x9e, 0x74, 0x24, 0x01, 0x9b};
  constexpr uint32_t kBase = 0x3000, kChannel = 1;
  auto* manager = static_cast<fifoKit::tFifoManagerGlemmWithShutdown*>(
      f.childInterface(run, kFifoManagerId));
  if (manager == nullptr) return;
  {
    // The FIFO's user's buffer and the FPGA's block are the test's own.
    host::HostWork own;
    f.fifo_ = std::make_unique<host::FifoBlock>(
        f.hardware(), host::FifoBlock::Declaration{kBase, kChannel, false});
    f.pages_ = std::make_unique<BufferPageList>(65536, false);
  }
  nVQKORAS100::tStatus status;
  auto* fifo = manager->createFifo(kChannel, 0, 1, kBase, 0, 3, 0, status);
  if (!run.status("createFifo", status.getCode())) {
    if (fifo != nullptr) manager->destroyFifo(fifo, status);
    return;
  }
  fifo->setBuffer(f.pages_.get(), status);
  bool going = run.status("setBuffer", status.getCode());
  if (going) {
    fifo->start(status);
    going = run.status("start", status.getCode());
  }
  if (going) {
    uint64_t position = 0, acquired = 0, available = 0;
    fifo->wait(256, 1000, position, acquired, available, status);
    going = run.status("wait", status.getCode());
    if (going) {
      EXPECT_EQ(acquired, 256u);
    }
  }
  if (going) {
    fifo->grant(256, status);
    going = run.status("grant", status.getCode());
  }
  nVQKORAS100::tStatus stopped;
  fifo->stop(stopped);
  if (going) going = run.status("stop", stopped.getCode());
  nVQKORAS100::tStatus destroyed;
  manager->destroyFifo(fifo, destroyed);
  if (going) run.status("destroyFifo", destroyed.getCode());
}

// A reload of the FPGA through the child driver's download entry, then a
// request on the rebuilt set.
void downloadFamily(BoardSweep& f, SweepRun& run) {
  static constexpr uint8_t kLegacyId[16] = {0xd9, 0xa4, 0x7b, 0x40, 0x3d, 0xd1, 0x60, 0x45,
                                            0x9e, 0xf7, 0x4f, 0xcf, 0xe0, 0x28, 0x61, 0xfb};
  using Legacy = std::remove_pointer_t<decltype(std::declval<vqzorvikkbd::DownloadManager&>()
                                                     .getLegacySupport())>;
  auto* legacy = static_cast<Legacy*>(f.childInterface(run, kLegacyId));
  if (legacy == nullptr) return;
  nVQKORAS100::tStatus status;
  const vqzorvikkbd::tFpgaImage image = vqzorvikkbd::getFpgaImage(0x3A05, status);
  legacy->download("fpga/bitfile", image.data, image.size, status);
  if (!run.status("download", status.getCode())) return;
  if (!run.status("sticky status after the reload", f.sticky())) return;
  void* file = f.open(run);
  if (file == nullptr) return;
  vqy13k_unreserveClock_out clock{};
  if (!f.request(run, "unreserveClock", file, VQY13K_IOCTL_unreserveClock,
                 vqy13k_unreserveClock_in{}, &clock)) {
    return;
  }
  f.close(file);
}

const Family kFamilies[] = {
    {"device", deviceFamily},
    {"regmaps", registerMapFamily},
    {"regaccess", registerAccessFamily},
    {"sensors", sensorFamily},
    {"calibration", calibrationFamily, layCalibrationDirectory},
    {"routing", routingFamily},
    {"settings", settingsFamily},
    {"engines", enginesFamily},
    {"sync", synchronisationFamily},
    {"devinfo", deviceInformationFamily},
    {"fifo", fifoFamily},
    {"download", downloadFamily},
};

constexpr uint16_t kModels[] = {0x3A05, 0x3A06, 0x3A07, 0x3A08, 0x3A09, 0x3A0A};
// The families run on the first model.
constexpr uint16_t kFamilyModel = 0x3A05;

// A row of the sweep: bring-up of one model, or a family.
struct Row {
  uint16_t model;
  const Family* family;   // null: bring-up alone
  std::string name() const {
    char text[40];
    std::snprintf(text, sizeof text, "%s_x%04X", family == nullptr ? "bringup" : family->name,
                  model);
    return text;
  }
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name(); }

std::vector<Row> allRows() {
  std::vector<Row> rows;
  for (uint16_t m : kModels) rows.push_back(Row{m, nullptr});
  for (const Family& f : kFamilies) rows.push_back(Row{kFamilyModel, &f});
  return rows;
}

// The points a row's sweep fails, in groups that share a test.
enum class Group {
  kAllocation, kCreation, kServices, kUserCopies, kBridge, kMonitor, kSpi, kRegisterPort, kIpBlocks
};
const char* groupName(Group g) {
  switch (g) {
    case Group::kAllocation: return "allocation";
    case Group::kCreation: return "creation";
    case Group::kServices: return "services";
    case Group::kUserCopies: return "usercopies";
    case Group::kBridge: return "bridge";
    case Group::kMonitor: return "monitor";
    case Group::kSpi: return "spi";
    case Group::kRegisterPort: return "registerport";
    case Group::kIpBlocks: return "ipblocks";
  }
  return "";
}
void PrintTo(Group g, std::ostream* os) { *os << groupName(g); }

Group groupOf(const std::string& point) {
  if (point == host::fault::kMalloc) return Group::kAllocation;
  if (point.rfind("board.monitor.", 0) == 0) return Group::kMonitor;
  if (point.rfind("board.registerPort.", 0) == 0) return Group::kRegisterPort;
  if (point.rfind("board.directory.", 0) == 0 || point.rfind("board.channel.", 0) == 0 ||
      point.rfind("board.tdc.", 0) == 0 || point.rfind("board.brev.", 0) == 0) {
    return Group::kIpBlocks;
  }
  if (point.rfind("board.", 0) == 0) return Group::kBridge;
  if (point == host::SimulatedSpiBus::kFaultPoint) return Group::kSpi;
  if (point == host::fault::kCopyIn || point == host::fault::kCopyOut ||
      point == host::fault::kUserMap) {
    return Group::kUserCopies;
  }
  if (point == host::fault::kSpinLock || point == host::fault::kMutex ||
      point == host::fault::kEvent || point == host::fault::kThread ||
      point.rfind("kix.tPageList", 0) == 0 || point.rfind("kix.tSGL", 0) == 0 ||
      point == "kix.mapPhysicalToKernel" || point == host::fault::kSocketBuffer) {
    return Group::kCreation;
  }
  return Group::kServices;
}

// The picks of a group are shared out over this many tests, so that each
// stays well inside the test time-out (the strided sanitizer runs need no
// more than one: each test repeats the clean run).
constexpr uint64_t kSlices = VQ_SWEEP_STRIDE == 1 ? 4 : 1;

class RowSweep : public BoardSweep,
                 public ::testing::WithParamInterface<std::tuple<Row, Group, uint64_t>> {};

TEST_P(RowSweep, EachCallFailingOnceEndsWithItsCodeAndLeavesNothing) {
  const Row row = std::get<0>(GetParam());
  const Group group = std::get<1>(GetParam());
  const uint64_t slice = std::get<2>(GetParam());
  host::startFaultCensus();
  const std::vector<int32_t> clean = runOnce(row.model, row.family, nullptr, nullptr);
  const std::map<std::string, uint64_t> census = host::stopFaultCensus();
  ASSERT_FALSE(HasFailure()) << "the clean run failed";
  // VQ_SWEEP_POINT narrows a run by hand to the points whose name holds it.
  const char* only = std::getenv("VQ_SWEEP_POINT");
  for (const auto& [point, calls] : census) {
    if (groupOf(point) != group) continue;
    if (only != nullptr && point.find(only) == std::string::npos) continue;
    const PointCodes* codes = codesOf(point);
    ASSERT_NE(codes, nullptr) << point << " is reached but has no expected code";
    const uint64_t from = row.family == nullptr ? 0 : atBringUp_[point];
    const std::vector<uint64_t> picks = callsToFail(calls - from, saltOf(row.name(), point));
    // The slices start at a point's own offset: points of one call each
    // spread over the slices.
    const uint64_t salt = saltOf(row.name(), point);
    for (size_t i = 0; i < picks.size(); ++i) {
      if ((i + salt) % kSlices != slice) continue;
      const uint64_t k = from + picks[i];
      SCOPED_TRACE(point + " failing at call " + std::to_string(k) + " of " +
                   std::to_string(calls));
      host::armFault(point, k, 1);
      runOnce(row.model, row.family, &clean, codes);
      host::disarmFault(point);
      if (HasFailure()) return;   // the first failing call says enough
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RowSweep,
    ::testing::Combine(::testing::ValuesIn(allRows()),
                       ::testing::Values(Group::kAllocation, Group::kCreation, Group::kServices,
                                         Group::kUserCopies, Group::kBridge, Group::kMonitor,
                                         Group::kSpi, Group::kRegisterPort, Group::kIpBlocks),
                       ::testing::Range<uint64_t>(0, kSlices)),
    [](const auto& param) {
      return std::get<0>(param.param).name() + "_" + groupName(std::get<1>(param.param)) + "_" +
             std::to_string(std::get<2>(param.param));
    });

// The clean runs of every row with their fault points: the sweep's table.
TEST_F(BoardSweep, TheTableOfFaultPointsPerModelAndFamily) {
  std::map<std::string, std::map<std::string, uint64_t>> table;
  std::set<std::string> points;
  for (const Row& row : allRows()) {
    host::startFaultCensus();
    runOnce(row.model, row.family, nullptr, nullptr);
    table[row.name()] = host::stopFaultCensus();
    if (row.family != nullptr) {
      for (auto& [point, calls] : table[row.name()]) calls -= atBringUp_[point];
    }
    for (const auto& [point, calls] : table[row.name()]) points.insert(point);
  }
  std::printf("fault points reached: calls in the clean run (bring-up rows: the whole run; "
              "family rows: after the bring-up), then the sweep's runs: %s\n",
              VQ_SWEEP_STRIDE == 1 ? "every call up to 16, then 16 spread over the rest"
                                   : "one in " VQ_STRINGIFY(VQ_SWEEP_STRIDE) " of those");
  std::printf("%-34s", "point");
  for (const Row& row : allRows()) std::printf(" %12s", row.name().c_str());
  std::printf("\n");
  std::map<std::string, uint64_t> runs;
  for (const std::string& point : points) {
    std::printf("%-34s", point.c_str());
    for (const Row& row : allRows()) {
      const auto& counts = table[row.name()];
      auto it = counts.find(point);
      const uint64_t calls = it == counts.end() ? 0 : it->second;
      runs[row.name()] += callsToFail(calls, saltOf(row.name(), point)).size();
      std::printf(" %12" PRIu64, calls);
    }
    std::printf("\n");
    EXPECT_NE(codesOf(point), nullptr) << point << " has no expected code";
  }
  std::printf("%-34s", "runs");
  for (const Row& row : allRows()) std::printf(" %12" PRIu64, runs[row.name()]);
  std::printf("\n");
  // Every row has calls of its own to fail.
  for (const Row& row : allRows()) EXPECT_GT(runs[row.name()], 0u) << row.name();
  // Every bring-up reaches the download's waits.
  for (uint16_t m : kModels) {
    const std::string name = Row{m, nullptr}.name();
    EXPECT_GT(table[name][host::modelPoint::kReadyToProgram], 0u) << name;
  }
}

}  // namespace
}  // namespace vqtest
