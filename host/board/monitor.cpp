/*
 * Models a monitor controller that a driver reaches through a register window. A transaction
 * clears mailbox word 0, fills request words 1 to 3 in order, writes the command to word 0, polls
 * word 4 until it repeats that command, reads response words 5 to 7 and reads word 4 once more.
 * receiveCommand() applies the command at once and queues its answer; service(), called from later
 * accesses, publishes the answer when its latency has run out. Breaches of the protocol are
 * reported, and in most cases the access still takes effect. lock_ is recursive because public
 * methods call one another.
 */
#include "host/monitor.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>

#include "host/faults.h"
#include "host/time.h"
#include "host/violations.h"

namespace host {
namespace {

constexpr uint32_t kRecordAreaFrom = 0x0020;
// End of the area that clearDirectory() wipes; this offset itself is left alone.
constexpr uint32_t kTrailer = 0xFFF0;
// As a latency, marks a queued command that will not be answered.
constexpr uint64_t kNever = UINT64_MAX;
constexpr uint32_t kCommandSet = 523;

std::string hex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
  return text;
}

void report(const std::string& what) { reportViolation("monitor: " + what); }

// Bytes of a request that carry meaning; the rest must be 0.
bool meaningfulRequestByte(uint32_t command, unsigned byte) {
  // Bytes 0 and 1 select sensor and item; for this command bytes 4 to 7 also hold the new value.
  if (command == kCommandSet) return byte < 2 || (byte >= 4 && byte < 8);
  return byte < 2;
}

}  // namespace

MonitorModel::MonitorModel()
    : RegisterBlock("monitor", kSize), words_(kSize / 4, 0), signature_(kSignatureA) {
  setWord(kMagicOffset, kMagic);
  setWord(kSignatureOffset, kSignatureA);
  for (unsigned s = 0; s < kSensors; ++s) {
    Sensor& sensor = sensors_[s];
    // Start values differ per sensor and item so that mix-ups show: sensor 2 reads 27000, and its
    // item 3 holds 3003.
    sensor.value = 25000 + 1000 * s;
    for (unsigned i = 0; i < kItems; ++i) {
      sensor.own[i] = (s + 1) * 1000 + i;
      sensor.items[i] = sensor.own[i];
      sensor.committed[i] = true;
    }
  }
  // The chain has to exist before setIdentity(), which does nothing while no identity record is
  // placed.
  buildChain({{kDefaultIdentityOffset, kTypeIdentity}, {kDefaultMailboxOffset, kTypeMailbox}});
  setIdentity({0x1D000001u, 0x00020003u, 0x3A050001u, 0x00000019u});
}

// --- accesses ---

uint64_t MonitorModel::read(uint64_t offset64, unsigned width) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const auto offset = static_cast<uint32_t>(offset64);
  if (width != 4 || offset % 4 != 0) {
    report(std::to_string(8 * width) + "-bit read at " + hex(offset));
    uint64_t value = 0;
    // A read of the wrong shape is reported but still returns the raw bytes. It skips service(),
    // so it cannot bring an answer forward.
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(words_.data()) + offset, width);
    return value;
  }
  if (offset == kSignatureOffset && onSignatureRead_) {
    afterThisAccess(std::move(onSignatureRead_));
    // A moved-from std::function has an unspecified state, so it is emptied explicitly; this makes
    // the action run for one read only.
    onSignatureRead_ = nullptr;
  }
  // Due answers are published first, so this same read can already see them.
  service();
  if (offset == kSignatureOffset) {
    ++signatureReads_;
    // These reads count in signatureReads_ too. The value comes from signature_, not from the
    // stored word, so pokeWord() at this offset changes only what peekWord() shows.
    if (signatureZeroReads_ > 0) {
      --signatureZeroReads_;
      return 0;
    }
    return signature_;
  }
  if (auto index = mailboxWord(offset)) {
    // Must come before word(): a read of word 4 counts as a poll and may itself bring in the
    // answer that is then returned.
    mailboxRead(*index);
    return word(offset);
  }
  return word(offset);
}

void MonitorModel::write(uint64_t offset64, unsigned width, uint64_t value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const auto offset = static_cast<uint32_t>(offset64);
  if (width != 4 || offset % 4 != 0) {
    report(std::to_string(8 * width) + "-bit write of " + hex(value) + " at " + hex(offset));
    return;
  }
  // An answer already due lands before this write takes effect, so it still belongs to the earlier
  // command.
  service();
  if (auto index = mailboxWord(offset)) {
    mailboxWrite(*index, static_cast<uint32_t>(value));
    return;
  }
  if (offset == kControlOffset) {
    setWord(offset, static_cast<uint32_t>(value));
    return;
  }
  report("write of " + hex(value) + " at " + hex(offset) + " outside mailbox words 0-3");
}

std::optional<uint32_t> MonitorModel::mailboxWord(uint32_t offset) const {
  // The mailbox is 32 bytes, or eight words, after its record word. With a body at 0x104, offset
  // 0x114 is word 4.
  if (!mailbox_ || offset < *mailbox_ || offset >= *mailbox_ + 32) return std::nullopt;
  return (offset - *mailbox_) / 4;
}

void MonitorModel::checkThread(const char* what) {
  // The owner is the thread that cleared word 0. It is released by the read of word 4 that follows
  // the response.
  if (owner_ && *owner_ != std::this_thread::get_id()) {
    report(std::string("two threads in one transaction (") + what + ")");
  }
}

void MonitorModel::mailboxRead(uint32_t index) {
  // Reading word 0 is not tied to a transaction, so another thread may do it without a report.
  if (index == 0) return;
  checkThread("read");
  const uint32_t body = *mailbox_;
  if (index == 4) {
    // Counted before service(), so a latency of 3 reads is met by the third poll and not the
    // fourth.
    ++readsSinceCommand_;
    service();
    const uint32_t completion = word(body + 16);
    if (responseRead_) {
      // The driver's check that the completion held while it read.
      owner_.reset();
      responseRead_ = false;
    } else if (awaited_ != 0 && completion == awaited_) {
      // Response words may be read from here on. awaited_ is 0 until a command has arrived, which
      // keeps an empty word 4 from passing as a match.
      completionSeen_ = true;
    }
    return;
  }
  if (index >= 5) {
    if (!completionSeen_) {
      report("response word " + std::to_string(index) + " read before word 4 matched");
      return;
    }
    // Word 7 is taken as the end of the response; the next read of word 4 then closes the
    // transaction.
    if (index == 7) {
      responseRead_ = true;
      // Flips the sequence half only: 0x02080001 becomes 0x0208FFFE, so the driver's second look
      // at word 4 fails to match.
      if (changeAfterResponse_) setWord(body + 16, awaited_ ^ 0xFFFFu);
    }
  }
}

void MonitorModel::mailboxWrite(uint32_t index, uint32_t value) {
  const uint32_t body = *mailbox_;
  // Clearing word 0 opens a transaction at any time and makes the calling thread its owner,
  // without a thread check. step_ holds the index of the request word due next.
  if (index == 0 && value == 0) {
    setWord(body, 0);
    step_ = 1;
    owner_ = std::this_thread::get_id();
    completionSeen_ = false;
    responseRead_ = false;
    return;
  }
  if (index >= 4) {
    report("write of " + hex(value) + " to mailbox word " + std::to_string(index) +
           " outside mailbox words 0-3");
    return;
  }
  checkThread("write");
  if (index == 0) {
    // 0 means no clear came before, and 4 means words 1 to 3 were written in order. The command is
    // carried out in either case.
    if (step_ == 0) {
      report("command word " + hex(value) + " written without clearing word 0 first");
    } else if (step_ != 4) {
      report("command word " + hex(value) + " written before request words 1-3 in order");
    }
    setWord(body, value);
    step_ = 0;
    receiveCommand(value);
    return;
  }
  // A word out of turn is stored but does not advance step_. Writing 2 first leaves word 1 due, so
  // the command word is reported later as well.
  if (step_ != index) {
    report("mailbox word " + std::to_string(index) + " written out of order");
  } else {
    ++step_;
  }
  setWord(body + 4 * index, value);
}

int32_t MonitorModel::statusFor(uint32_t command, uint8_t sensor, uint8_t item) const {
  // The narrowest setting wins: item, then sensor, then command. A status of 0 set for an item
  // therefore overrides an error set for its whole sensor.
  if (auto it = itemStatus_.find({command, sensor, item}); it != itemStatus_.end()) {
    return it->second;
  }
  if (auto it = sensorStatus_.find(sensor); it != sensorStatus_.end()) return it->second;
  if (auto it = commandStatus_.find(command); it != commandStatus_.end()) return it->second;
  return 0;
}

void MonitorModel::receiveCommand(uint32_t commandWord) {
  // Transactions are numbered from 1, and the per-transaction settings use the same numbers.
  const uint64_t n = ++received_;
  const uint32_t command = commandWord >> 16;
  const auto sequence = static_cast<uint16_t>(commandWord);
  // The upper half of the word is the command and the lower half the sequence: 0x020B0005 is
  // command 523 with sequence 5. The cast lets the sequence wrap from 0xFFFF to 0.
  const auto expected = static_cast<uint16_t>(lastSequence_ + 1);
  if (sequence != expected) {
    report("sequence " + hex(sequence) + " where " + hex(expected) + " was due");
  }
  // Taken over even after a mismatch, so one slip is reported once and not for each later command.
  lastSequence_ = sequence;

  const uint32_t body = *mailbox_;
  uint8_t request[12];
  for (unsigned w = 0; w < 3; ++w) {
    const uint32_t v = word(body + 4 + 4 * w);
    std::memcpy(request + 4 * w, &v, 4);
  }
  for (unsigned b = 0; b < 12; ++b) {
    if (!meaningfulRequestByte(command, b) && request[b] != 0) {
      report("request byte " + std::to_string(b) + " of command " + std::to_string(command) +
             " is " + hex(request[b]) + ", not 0");
    }
  }
  if (command == 526) report("command 526 sent");

  const uint8_t s = request[0];
  const uint8_t i = request[1];
  uint32_t value = 0;
  std::memcpy(&value, request + 4, 4);
  int32_t status = 0;
  // A status set for this transaction number goes before the item, sensor and command settings.
  if (auto it = transactionStatus_.find(n); it != transactionStatus_.end()) {
    status = it->second;
  } else {
    status = statusFor(command, s, i);
  }
  // Command 520 reads a whole sensor, so its item byte is not checked. This test also guards the
  // array indexing below.
  const bool known = s < kSensors && (command == 520 || i < kItems);
  std::array<uint32_t, 3> response{0, 0, 0};
  // The log keeps the value a set command asked for, even if it is refused.
  uint32_t logged = command == kCommandSet ? value : 0;
  // An error that was configured is kept; only a would-be success turns into kUnknownStatus.
  if (!known && status == 0) status = kUnknownStatus;
  if (known) {
    Sensor& sensor = sensors_[s];
    switch (command) {
      case 520:
        response[1] = sensor.value;
        // One byte per flag, lowest first: flags 1, 0, 2 give 0x020001.
        response[2] = sensor.flags[0] | sensor.flags[1] << 8 | sensor.flags[2] << 16;
        logged = sensor.value;
        break;
      case 523:
        if (sensor.suspended[i]) {
          report("threshold write to suspended item " + std::to_string(i) + " of sensor " +
                 std::to_string(s));
        }
        // Only a status of 0 changes state; a failing command is still answered. The new value
        // counts as uncommitted until command 525 succeeds for the same item.
        if (status == 0) {
          sensor.items[i] = value;
          sensor.committed[i] = false;
        }
        break;
      case 524:
        response[1] = sensor.items[i];
        logged = sensor.items[i];
        break;
      case 525:
        if (status == 0) sensor.committed[i] = true;
        break;
      case 526:
        break;
      case 527:
        if (status == 0) sensor.suspended[i] = false;
        break;
      case 528:
        if (status == 0) sensor.suspended[i] = true;
        break;
      default:
        if (status == 0) status = kUnknownStatus;
        break;
    }
  }
  // The cast keeps the bit pattern, so a status of -1 is sent as 0xFFFFFFFF.
  response[0] = static_cast<uint32_t>(status);

  uint64_t latency = latencyInReads_ ? 0 : latencyNs_;
  bool byReads = latencyInReads_;
  // A latency set for this transaction comes first, so it is answered even if it was also ignored
  // or lies past the stopping point.
  if (auto it = transactionLatencyMs_.find(n); it != transactionLatencyMs_.end()) {
    latency = it->second * 1000000;
    byReads = false;
  } else if ((stopFrom_ != 0 && n >= stopFrom_) || ignored_.count(n) != 0 ||
             modelFault(modelPoint::kMonitorNoAnswer)) {
    latency = kNever;
  }
  // A command the monitor ignored stays ignored; it does not hold up this one.
  queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                              [](const Pending& p) { return p.latencyNs == kNever; }),
               queue_.end());
  // If an earlier command is still waiting, the polls counted so far belong to it and must not be
  // lost.
  if (queue_.empty()) readsSinceCommand_ = 0;
  awaited_ = commandWord;
  completionSeen_ = false;
  responseRead_ = false;
  const uint64_t now = nowNs();
  // The final 0 is the answer time, which service() fills in; it stays 0 for a command that gets
  // no answer.
  log_.push_back({command, sequence, s, i, logged, status, now, 0});
  queue_.push_back({commandWord, response, n, now, latency, byReads});
}

// The monitor answers one command per access, in the order received.
void MonitorModel::service() {
  if (queue_.empty() || !mailbox_) return;
  Pending& front = queue_.front();
  // Such a command blocks the queue only until the next one arrives and removes it.
  if (front.latencyNs == kNever) return;
  uint64_t now = nowNs();
  if (front.byReads) {
    // The limit is looked up here and not stored with the command, so setLatencyReads() also
    // affects commands already queued in that mode.
    if (readsSinceCommand_ < latencyReads_) return;
  } else {
    // The monitor works on one command at a time. If this one arrived at 10 ms, the previous
    // answer came at 14 ms and the latency is 5 ms, the answer is due at 19 ms.
    const uint64_t from = std::max(front.timeNs, lastAnswerNs_);
    if (now - from < front.latencyNs) return;
    // The monitor answered when its latency ran out; this access only sees it.
    now = from + front.latencyNs;
  }
  const uint32_t body = *mailbox_;
  // The response goes in before the completion word that announces it.
  for (unsigned w = 0; w < 3; ++w) setWord(body + 20 + 4 * w, front.response[w]);
  uint32_t completion = front.commandWord;
  // One fault flips bit 15 of the sequence; the other raises the command by one, so 520 comes back
  // as 521.
  if (completion_ == Completion::kWrongSequence) completion ^= 0x8000u;
  if (completion_ == Completion::kWrongCommand) completion += 0x10000u;
  setWord(body + 16, completion);
  // Numbers run on when the log is cleared: with logBase_ at 10, command 12 is at index 1. Entries
  // already cleared are skipped.
  if (front.number > logBase_) log_[front.number - 1 - logBase_].answeredNs = now;
  lastAnswerNs_ = now;
  readsSinceCommand_ = 0;
  // Must stay last, since front refers to the element that is erased.
  queue_.erase(queue_.begin());
}

// --- window ---

void MonitorModel::setMagic(uint32_t value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  setWord(kMagicOffset, value);
}

void MonitorModel::setSignature(uint32_t value, uint64_t zeroReads) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  signature_ = value;
  // The next zeroReads reads return 0 before the new value shows; peekWord() sees it at once.
  signatureZeroReads_ = zeroReads;
  setWord(kSignatureOffset, value);
}

uint64_t MonitorModel::signatureReads() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return signatureReads_;
}

void MonitorModel::callOnNextSignatureRead(std::function<void()> action) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  onSignatureRead_ = std::move(action);
}

uint32_t MonitorModel::peekWord(uint32_t offset) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return word(offset);
}

void MonitorModel::pokeWord(uint32_t offset, uint32_t value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  setWord(offset, value);
}

// --- directory ---

void MonitorModel::clearDirectory() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (uint32_t o = kRecordAreaFrom; o < kTrailer; o += 4) setWord(o, 0);
  setWord(kHeadOffset, 0);
  // Without a mailbox, its former offsets count as ordinary window words, and service() publishes
  // nothing until a record is placed again.
  mailbox_.reset();
  identity_.reset();
}

void MonitorModel::setHead(uint32_t headWord) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  setWord(kHeadOffset, headWord);
}

void MonitorModel::placeRecord(uint32_t offset, uint16_t type, uint16_t next) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // The type sits in the low half and the offset of the next record in the high half: next 0x0200
  // with type 3 is stored as 0x02000003. The body starts 4 bytes after this word.
  if (offset + 4 <= kSize) setWord(offset, static_cast<uint32_t>(next) << 16 | type);
  if (type == kTypeMailbox) mailbox_ = offset + 4;
  if (type == kTypeIdentity) identity_ = offset + 4;
}

void MonitorModel::buildChain(const std::vector<Record>& chain) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  clearDirectory();
  for (size_t k = 0; k < chain.size(); ++k) {
    // The last record points to 0, which ends the chain.
    const uint32_t next = k + 1 < chain.size() ? chain[k + 1].offset : 0;
    placeRecord(chain[k].offset, chain[k].type, static_cast<uint16_t>(next));
  }
  if (!chain.empty()) setHead(chain.front().offset);
}

void MonitorModel::setIdentity(const std::array<uint32_t, 4>& words) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!identity_) return;
  for (unsigned k = 0; k < 4; ++k) {
    if (*identity_ + 4 * k + 4 <= kSize) setWord(*identity_ + 4 * k, words[k]);
  }
}

std::array<uint32_t, 4> MonitorModel::identity() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  std::array<uint32_t, 4> words{};
  if (identity_) {
    for (unsigned k = 0; k < 4; ++k) words[k] = word(*identity_ + 4 * k);
  }
  return words;
}

std::optional<uint32_t> MonitorModel::mailboxOffset() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return mailbox_;
}

// --- mailbox switches ---

void MonitorModel::setCommandWord(uint32_t value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (mailbox_) setWord(*mailbox_, value);
  // The next command must follow this sequence, so after 0x02080010 the value 0x0011 is due.
  lastSequence_ = static_cast<uint16_t>(value);
}

void MonitorModel::setLatencyMs(uint64_t ms) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Copied into each command on arrival, so a change here does not touch commands already queued.
  latencyNs_ = ms * 1000000;
  latencyInReads_ = false;
}

void MonitorModel::setLatencyReads(uint64_t reads) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  latencyReads_ = reads;
  latencyInReads_ = true;
}

void MonitorModel::setTransactionLatencyMs(uint64_t n, uint64_t ms) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  transactionLatencyMs_[n] = ms;
}

void MonitorModel::stopAnsweringFrom(uint64_t n) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // 0 switches this off; otherwise transaction n and those after it get no answer, unless they
  // have a latency of their own.
  stopFrom_ = n;
}

void MonitorModel::ignoreTransaction(uint64_t n) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  ignored_[n] = true;
}

void MonitorModel::setCompletion(Completion completion) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Read when an answer is published, so it applies to queued commands too.
  completion_ = completion;
}

void MonitorModel::setCompletionChangesAfterResponse(bool on) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  changeAfterResponse_ = on;
}

// --- statuses ---

void MonitorModel::setCommandStatus(uint32_t command, int32_t status) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  commandStatus_[command] = status;
}

void MonitorModel::setSensorStatus(uint8_t sensor, int32_t status) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  sensorStatus_[sensor] = status;
}

void MonitorModel::setItemStatus(uint32_t command, uint8_t sensor, uint8_t item,
                                 int32_t status) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  itemStatus_[{command, sensor, item}] = status;
}

void MonitorModel::setTransactionStatus(uint64_t n, int32_t status) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  transactionStatus_[n] = status;
}

// --- sensors ---

void MonitorModel::setSensorValue(uint8_t sensor, uint32_t milliunits) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // at() throws std::out_of_range for a sensor that does not exist; the other sensor accessors
  // here do the same.
  sensors_.at(sensor).value = milliunits;
}

uint32_t MonitorModel::sensorValue(uint8_t sensor) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return sensors_.at(sensor).value;
}

void MonitorModel::setSensorFlags(uint8_t sensor, uint8_t flag0, uint8_t flag1, uint8_t flag2) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  sensors_.at(sensor).flags = {flag0, flag1, flag2};
}

uint32_t MonitorModel::item(uint8_t sensor, uint8_t item) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return sensors_.at(sensor).items.at(item);
}

void MonitorModel::setItem(uint8_t sensor, uint8_t item, uint32_t value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Sets the value directly, leaving the suspended and committed marks as they were.
  sensors_.at(sensor).items.at(item) = value;
}

bool MonitorModel::suspended(uint8_t sensor, uint8_t item) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return sensors_.at(sensor).suspended.at(item);
}

bool MonitorModel::committed(uint8_t sensor, uint8_t item) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return sensors_.at(sensor).committed.at(item);
}

uint32_t MonitorModel::ownItem(uint8_t sensor, uint8_t item) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return sensors_.at(sensor).own.at(item);
}

void MonitorModel::setOwnItem(uint8_t sensor, uint8_t item, uint32_t value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  sensors_.at(sensor).own.at(item) = value;
}

void MonitorModel::sleep() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (Sensor& sensor : sensors_) {
    // Each item falls back to the monitor's own value and becomes suspended, so a threshold write
    // is reported until command 527 resumes that item.
    sensor.items = sensor.own;
    sensor.suspended.fill(true);
    sensor.committed.fill(true);
  }
}

// --- log ---

std::vector<MonitorModel::Transaction> MonitorModel::log() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return log_;
}

void MonitorModel::clearLog() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Keeps later transaction numbers matched to their log entries after the vector restarts at
  // index 0.
  logBase_ += log_.size();
  log_.clear();
}

uint64_t MonitorModel::commandsReceived() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return received_;
}

}  // namespace host
