/*
 * Models one FIFO channel of a simulated board as a register block. Register writes grant credit
 * and issue control commands; movable() tells how many bytes may move, and deliver() or take()
 * then accounts for the move. The state is kept as running byte counts, so credits_ - moved_ is
 * the open credit and produced_ - taken_ is what the FIFO holds. Source data has no timer of its
 * own: produce() turns the time since its last call into bytes, so it has to run before a rate, a
 * running state or a fill level is changed or used.
 */
#include "host/fifoBlock.h"

#include <bit>
#include <cstdio>
#include <mutex>

#include "host/faults.h"
#include "host/time.h"
#include "host/violations.h"

namespace host {
namespace {

std::string hex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
  return text;
}

}  // namespace

FifoBlock::FifoBlock(SimulatedBoard& board, Declaration declaration)
    : RegisterBlock("fifo" + std::to_string(declaration.channel), kSize),
      board_(board),
      declaration_(declaration) {
  std::lock_guard<std::recursive_mutex> guard(board_.bar0().lock());
  // Mounting and attaching happen under one hold of the BAR0 lock, so another holder of that lock
  // sees both registrations or neither.
  board_.bar0().mount(SimulatedBoard::kFpgaWindow + declaration.registerBase, *this);
  board_.bridge().attachEndpoint(declaration.channel, this, declaration.hostToDevice);
}

FifoBlock::~FifoBlock() {
  std::lock_guard<std::recursive_mutex> guard(board_.bar0().lock());
  // Scheduled callbacks capture this block, so they are cancelled before it is detached and
  // unmounted.
  for (ModelEventId id : events_) cancelModelEvent(id);
  board_.bridge().detachEndpoint(declaration_.channel);
  board_.bar0().unmount(*this);
}

void FifoBlock::after(uint64_t ns, std::function<void()> fn) {
  Bar0Window* bar0 = &board_.bar0();
  // The callback takes the BAR0 lock before it runs fn, because fn changes state that register
  // accesses also use. Ids stay in events_ after their event has run, so the destructor may also
  // cancel finished ones.
  events_.push_back(scheduleModelEventAfter(ns, [bar0, fn = std::move(fn)] {
    std::lock_guard<std::recursive_mutex> guard(bar0->lock());
    fn();
  }));
}

void FifoBlock::setSource(const Source& source) {
  std::lock_guard<std::recursive_mutex> guard(board_.bar0().lock());
  // Settles the elapsed time at the old rate first; otherwise the new source would be credited
  // with time it did not run.
  produce();
  source_ = source;
  board_.bridge().kickChannel(declaration_.channel);
}

void FifoBlock::inject(uint64_t n) {
  std::lock_guard<std::recursive_mutex> guard(board_.bar0().lock());
  produce();
  // Only what fits is added: with a depth of 4096 and 4000 bytes held, injecting 200 adds 96. This
  // works on a stopped channel too.
  const uint64_t room = source_.depth - (produced_ - taken_);
  produced_ += n < room ? n : room;
  board_.bridge().kickChannel(declaration_.channel);
}

void FifoBlock::produce() {
  const uint64_t now = nowNs();
  const uint64_t elapsed = now - lastNs_;
  lastNs_ = now;
  // lastNs_ has already moved on, so time spent stopped or stalled is dropped and cannot turn into
  // a burst later.
  if (declaration_.hostToDevice || !running_ || source_.stalled || source_.bytesPerSecond == 0) {
    carryNs_ = 0;
    return;
  }
  const uint64_t ns = carryNs_ + elapsed;
  // Counts whole microseconds only, which keeps the product small. At 1000000000 bytes per second,
  // 2500 ns gives 2 * 1000 = 2000 bytes, and the unused 500 ns go to carryNs_ for the next call.
  const uint64_t bytes = ns / 1000 * source_.bytesPerSecond / 1000000;
  const uint64_t room = source_.depth - (produced_ - taken_);
  const uint64_t made = bytes < room ? bytes : room;
  produced_ += made;
  // A full FIFO holds the source back: no time is saved up meanwhile.
  carryNs_ = made < bytes ? 0 : ns - made * 1000000000ull / source_.bytesPerSecond;
}

uint64_t FifoBlock::read(uint64_t offset, unsigned width) {
  if (width == 4 && offset == 0x04) return status_;
  reportViolation(name() + ": read of width " + std::to_string(width) + " at " + hex(offset) +
                  ", which no FIFO operation reads");
  return 0;
}

void FifoBlock::write(uint64_t offset, unsigned width, uint64_t value) {
  const auto v = static_cast<uint32_t>(value);
  if (width == 4 && offset == 0x00) {
    control(v);
    return;
  }
  if (width == 4 && offset == 0x08) {
    // credits_ is a running total, not the open amount. With a ring of 4096, credits_ at 6144 and
    // moved_ at 1024 leave 5120 open, which is reported, yet the credit still stands. A ring size
    // of 0 skips the check.
    credits_ += v;
    const uint64_t ring = board_.bridge().ringBytes(declaration_.channel);
    if (ring != 0 && credits_ - moved_ > ring) {
      reportViolation(name() + ": over-grant, " + std::to_string(credits_ - moved_) +
                      " bytes of credit for a buffer of " + std::to_string(ring));
    }
    board_.bridge().kickChannel(declaration_.channel);
    return;
  }
  reportViolation(name() + ": write of " + hex(value) + " at " + hex(offset) +
                  ", which no FIFO operation writes");
}

void FifoBlock::control(uint32_t value) {
  // Zero is refused here as well as several bits; a refused write is neither counted nor carried
  // out.
  if (std::popcount(value) != 1) {
    reportViolation(name() + ": control write " + hex(value) + " sets more than one bit");
    return;
  }
  // One bit set, so below 32; masked so the compiler sees it too.
  const uint32_t bit = static_cast<uint32_t>(std::countr_zero(value)) & 31u;
  // The counter index is the bit position, so a value of 0x8 counts in commands_[3]. Counting
  // comes before the fault checks and includes bits that no case below handles.
  ++commands_[bit];
  // Accounts for the time up to this command while running_ still has its old value.
  produce();
  switch (value) {
    case kReset:
      status_ &= ~kResetDone;
      running_ = false;
      // With either fault active no completion is scheduled, so kResetDone stays clear after the
      // line above cleared it.
      if (faults_.resetNeverDone || modelFault(modelPoint::kFifoResetDone)) return;
      after(latencies_.resetNs, [this] { status_ |= kResetDone | kStopped; });
      return;
    case kStart:
      // The start goes ahead even when reported. It also uses up cleared_, so each start needs a
      // clear of its own.
      if (!cleared_) reportViolation(name() + ": start without a clear before it");
      cleared_ = false;
      running_ = true;
      finishing_ = false;
      status_ &= ~kStopped;
      streamStart_ = taken_;
      lastNs_ = nowNs();
      board_.bridge().kickChannel(declaration_.channel);
      return;
    case kStop:
      if (faults_.neverStopped || modelFault(modelPoint::kFifoStopped)) return;
      // The channel keeps running until stopNs has passed, so data can still move meanwhile.
      // produce() must come before running_ goes false, or the bytes of that last stretch would be
      // lost.
      after(latencies_.stopNs, [this] {
        produce();
        running_ = false;
        status_ |= kStopped;
        board_.bridge().endpointStopped(declaration_.channel);
      });
      return;
    case kClear:
      cleared_ = true;
      // Both credit counters restart together, leaving no open credit. taken_ is moved up to
      // produced_ instead of zeroed, so source positions keep counting across streams.
      credits_ = 0;
      moved_ = 0;
      taken_ = produced_;   // what the FIFO held is dropped
      return;
    case kContinuousFinish:
      finishing_ = true;
      return;
    default:
      return;
  }
}

// Towards the device only credit limits a move; from the device it is the smaller of held bytes
// and credit, so 300 held with 256 of credit gives 256.
uint64_t FifoBlock::movable() {
  if (!running_) return 0;
  const uint64_t credit = credits_ - moved_;
  if (declaration_.hostToDevice) return credit;
  produce();
  const uint64_t held = produced_ - taken_;
  return held < credit ? held : credit;
}

uint64_t FifoBlock::nextReadyNs(uint64_t want) {
  if (declaration_.hostToDevice || !running_ || source_.stalled || source_.bytesPerSecond == 0) {
    return UINT64_MAX;
  }
  produce();
  const uint64_t credit = credits_ - moved_;
  const uint64_t held = produced_ - taken_;
  if (want > credit) want = credit;
  if (want > source_.depth) want = source_.depth;
  // UINT64_MAX means that waiting alone will not help.
  if (held >= want) return UINT64_MAX;   // the credit holds the channel back
  // If want is 4096, 1096 bytes are held and the rate is 1000000000 per second, 3000 ns are
  // missing; a carry of 500 ns shortens that to 2500. The result lies at least 1 ns ahead.
  const uint64_t ns = (want - held) * 1000000000ull / source_.bytesPerSecond;
  return nowNs() + (ns > carryNs_ ? ns - carryNs_ : 1);
}

void FifoBlock::deliver(const uint8_t* bytes, uint64_t n) {
  if (keepSink_) sink_.insert(sink_.end(), bytes, bytes + n);
  // Credit is used up whether or not the bytes are kept in sink_.
  moved_ += n;
}

void FifoBlock::take(uint8_t* bytes, uint64_t n) {
  // Bytes are made from their absolute position in the source, so splitting a transfer does not
  // change the data. The caller must keep n within movable(), or the held count would wrap.
  for (uint64_t i = 0; i < n; ++i) bytes[i] = sourceByte(taken_ + i);
  taken_ += n;
  moved_ += n;
}

std::vector<uint8_t> FifoBlock::sink() const {
  std::lock_guard<std::recursive_mutex> guard(board_.bar0().lock());
  return sink_;
}
uint64_t FifoBlock::sourceTaken() const {
  std::lock_guard<std::recursive_mutex> guard(board_.bar0().lock());
  return taken_;
}
uint64_t FifoBlock::streamStart() const {
  std::lock_guard<std::recursive_mutex> guard(board_.bar0().lock());
  return streamStart_;
}
uint64_t FifoBlock::credits() const {
  std::lock_guard<std::recursive_mutex> guard(board_.bar0().lock());
  return credits_;
}
bool FifoBlock::running() const {
  std::lock_guard<std::recursive_mutex> guard(board_.bar0().lock());
  return running_;
}
bool FifoBlock::streamEnded() const {
  std::lock_guard<std::recursive_mutex> guard(board_.bar0().lock());
  // Ended means a finish was requested and the granted credit has been used up exactly.
  return finishing_ && credits_ == moved_;
}
uint64_t FifoBlock::commands(uint32_t bit) const {
  std::lock_guard<std::recursive_mutex> guard(board_.bar0().lock());
  return commands_[bit & 31];
}

}  // namespace host
