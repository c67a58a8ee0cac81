/*
 * Runs a caller's body on a named kernel thread and joins it. start fills the thread record with a
 * static entry function and the controller's own address, and the new thread finds its way back
 * through them to the runnable. The controller and the runnable must therefore stay alive until
 * stop, which the destructor also calls.
 */
#include "vqkora/thread/tThreadController.h"

#include "vqkora/status/statusCodes.h"
#include "vqkora/cppRuntime/formatString.h"
#include "vqkora/trace/tTraceDestination.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

namespace {
const char kDefaultThreadName[] = "vqy13k";
constexpr uint64_t kTraceLineSize = 256;
}  // namespace

tThreadRunnable::~tThreadRunnable() {}

tThreadController::tThreadController()
    : identity_(0), runnable_(nullptr), trampoline_(nullptr), record_(), running_(0), started_(0) {}

tThreadController::~tThreadController() { stop(); }

void tThreadController::trampoline(void* controller) {
  static_cast<tThreadController*>(controller)->runnable_->run();
}

void tThreadController::start(tThreadRunnable* runnable, int32_t priority, const char* name,
                              nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  // running_ is cleared by stop, not by the body's return, so a controller whose body has finished
  // still needs a stop before it can start again.
  if (running_ != 0) {
    VQ_SET_CODE(status, kStatusThreadRunning);
    return;
  }
  if (started_ != 0) identity_ = 0;
  running_ = 0;
  started_ = 0;
  // Everything the new thread reads must be in place before it is created, as it may enter the
  // trampoline before the create call returns.
  runnable_ = runnable;
  trampoline_ = &tThreadController::trampoline;
  record_ = nVQKIX250_tThreadRecord();
  record_.entry = trampoline_;
  record_.argument = this;
  // On failure both flags are still 0, so a later stop does not join a record that has no thread.
  if (nVQKIX250_createNamedThread(&record_, name, priority) < 0) {
    VQ_SET_CODE(status, kStatusOSFailure);
    return;
  }
  identity_ = record_.threadId;
  if (status.isNotFatal()) {
    running_ = 1;
    started_ = 1;
  }
}

void tThreadController::start(tThreadRunnable* runnable, nVQKORAS100::tStatus& status) {
  start(runnable, 0, kDefaultThreadName, status);
}

void tThreadController::start(tThreadRunnable* runnable, const char* name,
                              nVQKORAS100::tStatus& status) {
  start(runnable, 0, name, status);
}

void tThreadController::stop() {
  // Clearing running_ makes a second stop harmless; started_ and the identity remain until the
  // next start.
  if (started_ != 0 && running_ != 0) nVQKIX200_joinThread(&record_);
  running_ = 0;
}

void tThreadController::dump(tTraceDestination* destination, const char* prefix) const {
  if (destination == nullptr) return;
  const char* p = prefix != nullptr ? prefix : "";
  char line[kTraceLineSize];
  // The priority passed to start is not kept, so the line carries a fixed 0 and a note in its
  // place.
  if (running_ != 0) {
    formatStringBounded(line, sizeof line,
                        "%stThreadController(0x%p) is running at %d(%s) with ID 0x%p%s", p,
                        static_cast<const void*>(this), 0, "[priority unavailable on this OS]",
                        reinterpret_cast<void*>(static_cast<uintptr_t>(identity_)), "\n");
  } else {
    formatStringBounded(line, sizeof line, "%stThreadController(0x%p) is not running%s", p,
                        static_cast<const void*>(this), "\n");
  }
  destination->writeLine(line);
}

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
