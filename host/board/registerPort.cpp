/*
 * Simulates a register port that carries wide instructions over 32-bit registers. Writes to 0x10,
 * 0x14 and 0x18 collect pieces, and a write to 0x1C joins them into an Instruction that waits in a
 * queue. Register reads and writes call advance(), which completes the queue from its head once
 * enough polls and time have passed, normally by executing the instruction in an InstructionSpace.
 * The driver follows progress through 0x2C and 0x30, fetches results from 0x20 and 0x24, and
 * resets through 0x28. Setters arm delays and failures, and one recursive mutex guards the model's
 * state.
 */
#include "host/registerPort.h"

#include <cstdio>
#include <string>

#include "host/faults.h"
#include "host/time.h"
#include "host/violations.h"

namespace host {
namespace {

// Bits of register 0x2C. The first three belong to the last issued instruction and issue() clears
// them, whereas kFault is merged in when the register is read and is not kept in status_.
constexpr uint32_t kCompleted = 0x1;
constexpr uint32_t kError = 0x2;
constexpr uint32_t kWide = 0x4;
constexpr uint32_t kFault = 0x8;

std::string hex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
  return text;
}

// Bits 4 to 11 carry address and bits 12 to 27 carry data, so 0x1ABCD125 holds address piece 0x12
// and data piece 0xABCD.
uint32_t addressPiece(uint32_t word) { return (word >> 4) & 0xFF; }
uint64_t dataPiece(uint32_t word) { return (word >> 12) & 0xFFFF; }

}  // namespace

InstructionAnswer RegisterFileSpace::execute(const Instruction& instruction) {
  // operator[] adds an entry on first use, even for a read. A write replaces the value but keeps
  // the wide flag that preset() gave.
  InstructionAnswer& r = registers_[{instruction.subsystem, instruction.address}];
  if (!instruction.read) r.value = instruction.data;
  return r;
}

void RegisterFileSpace::preset(uint8_t subsystem, uint32_t address, uint64_t value, bool wide) {
  registers_[{subsystem, address}] = {value, wide};
}

uint64_t RegisterFileSpace::value(uint8_t subsystem, uint32_t address) const {
  auto it = registers_.find({subsystem, address});
  return it == registers_.end() ? 0 : it->second.value;
}

RegisterPortModel::RegisterPortModel(InstructionSpace& space)
    : RegisterBlock("registerPort", kBlockSize), space_(space) {}

void RegisterPortModel::setSignature(uint32_t value) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  signature_ = value;
}
void RegisterPortModel::setVersions(uint32_t portVersion, uint32_t oldestDriverVersion) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  portVersion_ = portVersion;
  oldestDriverVersion_ = oldestDriverVersion;
}
void RegisterPortModel::setCreditPool(uint32_t credits) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  creditPool_ = credits;
}
void RegisterPortModel::setCreditsStuckAtZero(bool stuck) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  creditsStuck_ = stuck;
}
void RegisterPortModel::setCompletion(uint64_t polls, uint64_t delayNs) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  completionPolls_ = polls;
  completionDelayNs_ = delayNs;
}
void RegisterPortModel::setResetBusy(uint64_t polls, uint64_t delayNs) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  resetPolls_ = polls;
  resetDelayNs_ = delayNs;
}
void RegisterPortModel::setResetNeverEnds(bool never) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  resetNeverEnds_ = never;
}
void RegisterPortModel::setFault(bool fault) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  fault_ = fault;
}
// k is matched against issued_ after its increment in issue(). A reset does not restart that
// count, so k runs on across resets.
void RegisterPortModel::failInstruction(uint64_t k, uint64_t result, bool wide) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  failures_[k] = {result, wide};
}
void RegisterPortModel::neverComplete(uint64_t k) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  neverComplete_.insert(k);
}

std::vector<Instruction> RegisterPortModel::log() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return log_;
}
std::vector<uint64_t> RegisterPortModel::logTimesNs() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return logTimes_;
}
uint64_t RegisterPortModel::issuedCount() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return issued_;
}
uint32_t RegisterPortModel::outstanding() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return static_cast<uint32_t>(queue_.size());
}
uint64_t RegisterPortModel::resets() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return resets_;
}

void RegisterPortModel::complete(Pending& p) {
  const auto failure = failures_.find(p.number);
  InstructionAnswer answer;
  bool failed = false;
  if (failure != failures_.end()) {
    answer = {failure->second.first, failure->second.second};
    failed = true;
  } else {
    answer = space_.execute(p.instruction);
  }
  // 0x2C and the result describe the last issued instruction only.
  if (p.number == issued_) {
    status_ = (failed ? kError : kCompleted) | (answer.wide ? kWide : 0);
    result_ = answer.value;
    // A failed write has a result to read too, namely its error value; a successful write has
    // none.
    resultPending_ = p.instruction.read || failed;
    resultHighRead_ = false;
  }
}

// Polls and delay count from the moment an instruction reaches the head, so queued ones complete
// in order. With 2 polls and no delay, the second read of 0x2C or 0x30 completes the head and
// already shows the outcome.
void RegisterPortModel::advance() {
  const uint64_t now = nowNs();
  while (!queue_.empty()) {
    Pending& head = queue_.front();
    if (!head.timing) {
      head.timing = true;
      head.sinceNs = now;
      head.polls = 0;
    }
    // An instruction marked this way also holds up those behind it until a reset empties the
    // queue.
    if (neverComplete_.count(head.number) != 0) return;
    if (head.polls < completionPolls_ || now - head.sinceNs < completionDelayNs_) return;
    complete(head);
    queue_.erase(queue_.begin());
  }
}

bool RegisterPortModel::resetRunning() {
  if (!resetting_) return false;
  if (resetNeverEnds_ || resetHeld_) return true;
  if (resetPollsSeen_ >= resetPolls_ && nowNs() - resetStartNs_ >= resetDelayNs_) {
    resetting_ = false;
  }
  return resetting_;
}

void RegisterPortModel::issue(uint32_t word) {
  if (resetRunning()) reportViolation("register port: instruction issued during a reset");
  // Stuck credits only read as zero: those the driver read before the
  // fault still stand for room in the queue.
  if (queue_.size() >= creditPool_) reportViolation("register port: instruction issued without a credit");
  Instruction in;
  // The subsystem is split over two words: its high nibble comes from the low bits of 0x18, its
  // low nibble from those of 0x1C.
  in.subsystem = static_cast<uint8_t>(((pieces_[2] & 0xF) << 4) | (word & 0xF));
  in.address = (addressPiece(pieces_[0]) << 24) | (addressPiece(pieces_[1]) << 16) |
               (addressPiece(pieces_[2]) << 8) | addressPiece(word);
  in.data = (dataPiece(pieces_[0]) << 48) | (dataPiece(pieces_[1]) << 32) |
            (dataPiece(pieces_[2]) << 16) | dataPiece(word);
  in.read = (word >> 28) & 1;
  in.ack = (word >> 29) & 1;
  // Cleared pieces let the next instruction omit words that would be zero; otherwise it would
  // inherit the old address and data.
  pieces_[0] = pieces_[1] = pieces_[2] = 0;
  ++issued_;
  log_.push_back(in);
  logTimes_.push_back(nowNs());
  status_ &= ~(kCompleted | kError | kWide);
  resultPending_ = false;
  resultHighRead_ = false;
  queue_.push_back({issued_, in});
  // Runs before write() calls advance(), so an armed failure is in place even when completion is
  // immediate.
  if (in.read || in.ack) failAsArmed();
}

void RegisterPortModel::failAsArmed() {
  // Every point sees the call, so each one's count stays that of a clean run.
  const bool never = modelFault(modelPoint::kPortNeverCompletes);
  const bool one = modelFault(modelPoint::kPortErrorOne);
  const bool code = modelFault(modelPoint::kPortErrorCode);
  const bool other = modelFault(modelPoint::kPortErrorOther);
  const bool fault = modelFault(modelPoint::kPortFault);
  if (never) neverComplete_.insert(issued_);
  // If several points fire, the later assignment replaces the earlier one. neverComplete_ outranks
  // these results because advance() checks it before calling complete().
  if (one) failures_[issued_] = {1, false};
  if (code) failures_[issued_] = {kPortFailureResult, false};
  if (other) failures_[issued_] = {kPortOtherResult, false};
  if (fault) faultLatched_ = true;
  if (never || one || code || other || fault) space_.portFailed();
}

uint64_t RegisterPortModel::read(uint64_t offset, unsigned width) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (width != 4) reportViolation("register port: access of " + std::to_string(width) + " bytes");
  if (offset == 0x2C || offset == 0x30) {
    if (!queue_.empty()) ++queue_.front().polls;
    if (resetting_) ++resetPollsSeen_;
  }
  advance();
  switch (offset) {
    case 0x00: return signature_;
    case 0x04: return portVersion_;
    case 0x08: return oldestDriverVersion_;
    case 0x0C: return general_;
    case 0x20:
    case 0x24:
      // A 64-bit result must be read high half first, 0x20 then 0x24; a 32-bit one through 0x24
      // alone. For 0x1122334455667788 they return 0x11223344 and 0x55667788. Reading does not
      // consume the result, which stays pending until the next issue or reset.
      if (!resultPending_) {
        reportViolation("register port: result read with none pending");
      } else if (offset == 0x20 && (status_ & kWide) == 0) {
        reportViolation("register port: high half of a 32-bit result read");
      } else if (offset == 0x24 && (status_ & kWide) != 0 && !resultHighRead_) {
        reportViolation("register port: 64-bit result read as 32 bits (0x24 without 0x20 first)");
      }
      if (offset == 0x20) resultHighRead_ = true;
      return offset == 0x20 ? result_ >> 32 : result_ & 0xFFFFFFFFu;
    case 0x28:
      if (resetting_) ++resetPollsSeen_;
      return resetRunning() ? 0x2 : 0;
    case 0x2C: return status_ | (fault_ || faultLatched_ ? kFault : 0);
    case 0x30: {
      if (creditsStuck_ || creditsHeld_) return 0;
      // A pool smaller than the queue gives 0 instead of wrapping: pool 4 with 3 queued leaves 1,
      // pool 2 with 3 queued leaves 0.
      const uint32_t left =
          creditPool_ > queue_.size() ? creditPool_ - static_cast<uint32_t>(queue_.size()) : 0;
      if (left != 0 && modelFault(modelPoint::kPortCreditsNeverReturn)) {
        creditsHeld_ = true;
        space_.portFailed();
        return 0;
      }
      return left;
    }
    default:
      return 0;
  }
}

void RegisterPortModel::checkPieceWrite(uint64_t offset, uint32_t value) {
  // The low nibble of 0x18 is part of the subsystem, while that of 0x10 and 0x14 is unused. Thus
  // 0x0000000F passes for 0x18 but is reported for 0x10.
  const uint32_t used = offset == 0x18 ? 0x0FFFFFFFu : 0x0FFFFFF0u;
  if ((value & used) == 0) {
    reportViolation("register port: write of " + hex(offset) + " carrying only zero pieces");
  }
}

void RegisterPortModel::write(uint64_t offset, unsigned width, uint64_t value) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (width != 4) reportViolation("register port: access of " + std::to_string(width) + " bytes");
  advance();
  const uint32_t word = static_cast<uint32_t>(value);
  switch (offset) {
    case 0x0C: general_ = word; return;
    case 0x10:
    case 0x14:
    case 0x18:
      checkPieceWrite(offset, word);
      pieces_[(offset - 0x10) / 4] = word;
      return;
    case 0x1C: issue(word); advance(); return;
    case 0x28:
      if (word & 1) {
        // Drops every outstanding instruction and its pieces.
        queue_.clear();
        pieces_[0] = pieces_[1] = pieces_[2] = 0;
        status_ = 0;
        resultPending_ = false;
        resetting_ = true;
        resetPollsSeen_ = 0;
        resetStartNs_ = nowNs();
        ++resets_;
        // Latched faults end with a reset, while a fault_ set through setFault() stays. The issue
        // count, the logs and the armed failures are kept as well.
        creditsHeld_ = faultLatched_ = false;
        resetHeld_ = modelFault(modelPoint::kPortResetNeverEnds);
      }
      return;
    default:
      reportViolation("register port: write of " + hex(value) + " to read-only register " +
                      hex(offset));
  }
}

}  // namespace host
