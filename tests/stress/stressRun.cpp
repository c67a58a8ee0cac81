/*
 * Carries the test threads' calls into the driver and keeps what those threads share. Requests are
 * laid out in simulated user memory and passed to the callbacks of the kernel driver record, on a
 * handle that open obtains from the first registered interface. Threads announce their steps here,
 * and the shared count decides at which one the board raises the fatal word drawn in the
 * constructor. Failures are gathered under a mutex, so a run goes on after one and can report them
 * together.
 */
#include "stressRun.h"

#include <cstdio>
#include <cstring>

#include "fuzzProgram.h"
#include "host/driverRegistry.h"
#include "host/modelEvents.h"
#include "host/registration.h"
#include "host/userMemory.h"
#include "vqkora/kix/nVQKIX_driver.h"
#include "vqkora/kix/nVQKIX_sync.h"

namespace vqstress {

namespace {

// The first three close the gate with -63171 or -63170, the last two with 0.
const uint64_t kFatalWords[] = {0x0000000100000000ull, 0x0000002000000000ull,
                                0xFFFFFFFFFFFFFFFFull, 0x0000100000000000ull,
                                0x8000000000000000ull};
// Limits the draw to the leading entries when fatalOpenGate is off, so the order of the words
// above matters.
constexpr uint32_t kClosingWords = 3;

const nVQKIX200_tDriverRecord& record() { return host::kernelDriverRecord(); }

}  // namespace

KernelLock::KernelLock() : mutex_(nVQKIX150_createMutex()) {}
KernelLock::~KernelLock() { nVQKIX150_destroyMutex(mutex_); }
void KernelLock::lock() { nVQKIX150_acquireMutex(mutex_); }
void KernelLock::unlock() { nVQKIX150_releaseMutex(mutex_); }

StressRun::StressRun(const StressOptions& o, host::SimulatedBoard& b,
                     vqzorvikkbd::ZorvikDevice* d, uint16_t m)
    : options(o), board(b), device(d), model(m), interface_(nullptr) {
  for (const host::RegisteredInterface& i : host::registeredInterfaces()) {
    if (interface_ == nullptr) interface_ = i.interface;
  }
  if (interface_ == nullptr) fail("the board registered no interface");
  Rng draw(o.seed ^ 0xFA7A1ull);
  const uint64_t total = uint64_t{o.users} * o.userSteps + o.pnpSteps + (o.child ? o.childSteps : 0);
  // One run in five has no fatal word at all.
  if (o.fatal && total != 0) {
    // With the default options total is 3 * 40 + 6 + 30 = 156, so the draw lies in 0 to 194 and
    // the 39 values from 156 up fall past the planned steps.
    fatalAtStep_ = draw.next() % (total + total / 4);
    const uint32_t words = o.fatalOpenGate ? sizeof kFatalWords / sizeof kFatalWords[0] : kClosingWords;
    fatalWord_ = kFatalWords[draw.below(words)];
  }
  // The code table is built before any thread asks.
  (void)vqfuzz::isDefinedCode(0);
}

int32_t StressRun::open(void*& file) {
  // The handle goes in holding the interface and comes back holding the session; it is cleared on
  // failure so that the interface is not taken for a session.
  file = interface_;
  const int32_t result = record().open(&file);
  if (result != 0) file = nullptr;
  return result;
}

void StressRun::close(void* file) { record().close(file); }

int32_t StressRun::ioControl(void* file, uint32_t code, uint64_t argument) {
  return record().ioControl(file, code, argument);
}

IoctlAnswer StressRun::request(void* file, uint32_t code, const std::vector<uint8_t>& in,
                               uint32_t inSize, uint32_t outSize, bool badIn, bool badOut) {
  // The buffer follows the vector, not inSize, so a caller that announces a larger record must
  // grow the vector too. The 8 spare bytes keep the size nonzero for an empty record.
  const uint64_t inAddress = badIn ? host::badUserAddress() : host::userAlloc(in.size() + 8);
  if (!badIn && !in.empty()) host::userWrite(inAddress, in.data(), in.size());
  const uint64_t outSpan = (outSize < 4096 ? outSize : 4096) + 8;
  const uint64_t outAddress = badOut ? host::badUserAddress() : host::userAlloc(outSpan);
  struct {
    uint64_t inAddress, outAddress;
    uint32_t inSize, outSize, bytesReturned, reserved;
  } header = {inAddress, outAddress, inSize, outSize, 0u, 0u};
  const uint64_t headerAddress = host::userAlloc(sizeof header);
  host::userWrite(headerAddress, &header, sizeof header);
  IoctlAnswer answer;
  answer.result = ioControl(file, code, headerAddress);
  if (!badOut) answer.out = host::userRead(outAddress, outSpan);
  host::userFree(headerAddress);
  if (!badOut) host::userFree(outAddress);
  if (!badIn) host::userFree(inAddress);
  return answer;
}

int32_t StressRun::createNotifier(void* file, uint64_t cookie, uint32_t port, uint32_t type) {
  struct {
    uint64_t cookie;
    uint32_t port, type;
  } block = {cookie, port, type};
  const uint64_t address = host::userAlloc(sizeof block);
  host::userWrite(address, &block, sizeof block);
  const int32_t result = ioControl(file, 0x4010FF00, address);
  host::userFree(address);
  return result;
}

int32_t StressRun::destroyNotifier(void* file, uint32_t type) {
  return ioControl(file, 0xFF01, type);
}

void StressRun::step(const char* thread, const char* what) {
  // fetch_add hands each caller a different number, so just one thread can match fatalAtStep_ and
  // the word is raised at most once.
  const uint64_t n = steps_.fetch_add(1, std::memory_order_relaxed);
  if (options.verbose) std::fprintf(stderr, "  step %llu %s: %s\n",
                                    static_cast<unsigned long long>(n), thread, what);
  if (n != fatalAtStep_) return;
  fatalRaised_.store(true, std::memory_order_relaxed);
  if (options.verbose) {
    std::fprintf(stderr, "  the board raises 0x%016llx\n",
                 static_cast<unsigned long long>(fatalWord_));
  }
  host::BridgeModel* bridge = &board.bridge().interrupts();
  const uint64_t word = fatalWord_;
  // The event may run after this call has returned, so it captures the bridge and the word by
  // value. fatalRaised_ is set before the event is scheduled and can therefore read true shortly
  // before the board raises the word.
  host::scheduleModelEventAfter(0, [bridge, word] { bridge->raise({}, word); });
}

void StressRun::expectDefined(int64_t code, const std::string& what) {
  if (code == 0 || vqfuzz::isDefinedCode(code)) return;
  fail(what + " answered " + std::to_string(code));
}

void StressRun::fail(const std::string& what) {
  std::fprintf(stderr, "stress: seed %llu: %s\n", static_cast<unsigned long long>(options.seed),
               what.c_str());
  std::lock_guard<std::mutex> guard(failuresLock_);
  failures_.push_back(what);
}

std::vector<std::string> StressRun::failures() {
  std::lock_guard<std::mutex> guard(failuresLock_);
  return failures_;
}

}  // namespace vqstress
