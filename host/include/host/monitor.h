// The board's device monitor: a 64 KiB block of BAR0 (at 0x40000) with a
// magic word, a record directory in the window's trailer, an identity record
// and a mailbox through which the monitor answers commands on twelve sensors
// of six threshold items each. It answers lazily at the driver's accesses on
// simulated time (no thread of its own), logs every transaction, and reports
// as violations what a driver does wrong with the window or the mailbox.
#pragma once
#include <array>
#include <functional>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

#include "host/bar0.h"

namespace host {

// A mailbox command as a fault point (host/faults.h): an armed call's
// command is never answered.
namespace modelPoint {
inline constexpr const char* kMonitorNoAnswer = "board.monitor.commandNeverAnswered";
}  // namespace modelPoint

class MonitorModel : public RegisterBlock {
 public:
  static constexpr uint64_t kSize = 0x10000;
  static constexpr uint64_t kBar0Offset = 0x40000;
  static constexpr uint32_t kMagic = 0x7E5A1500u;
  static constexpr uint32_t kSignatureA = 0x52B7E5A1u;
  static constexpr uint32_t kSignatureB = 0xC7B7E5A1u;
  static constexpr uint32_t kMagicOffset = 0x0000;
  static constexpr uint32_t kControlOffset = 0x0010;
  static constexpr uint32_t kHeadOffset = 0xFFF4;
  static constexpr uint32_t kSignatureOffset = 0xFFFC;
  static constexpr uint32_t kDefaultIdentityOffset = 0xC000;
  static constexpr uint32_t kDefaultMailboxOffset = 0xC100;
  static constexpr uint16_t kTypeIdentity = 1;
  static constexpr uint16_t kTypeMailbox = 3;
  static constexpr unsigned kSensors = 12;
  static constexpr unsigned kItems = 6;
  // The status the monitor gives a command, sensor or item it does not know.
  static constexpr int32_t kUnknownStatus = -1;

  // Magic word, a valid signature, and the default directory: the identity
  // record at 0xC000 linked to the mailbox at 0xC100. Word 0 holds 0.
  MonitorModel();

  uint64_t read(uint64_t offset, unsigned width) override;
  void write(uint64_t offset, unsigned width, uint64_t value) override;

  // --- window ---
  void setMagic(uint32_t value);
  // The signature reads 0 for the next `zeroReads` reads, then `value`
  // (0 for ever when `value` is 0).
  void setSignature(uint32_t value, uint64_t zeroReads = 0);
  uint64_t signatureReads() const;
  // Runs once, on the accessing thread, right after the next read of the
  // signature (host::afterThisAccess): lets a test act in the middle of a
  // lookup.
  void callOnNextSignatureRead(std::function<void()> action);
  uint32_t peekWord(uint32_t offset) const;
  void pokeWord(uint32_t offset, uint32_t value);

  // --- directory builder ---
  struct Record {
    uint32_t offset;   // of the header
    uint16_t type;
  };
  // Clears the record area (0x0020-0xFFEF) and the head; no mailbox.
  void clearDirectory();
  // Writes the head word (its low half is the first header's offset).
  void setHead(uint32_t headWord);
  // Writes one header; a mailbox header makes its body the live mailbox.
  void placeRecord(uint32_t offset, uint16_t type, uint16_t next);
  // Clears the directory and links the records in order, the head naming the
  // first and the last ending the chain with 0.
  void buildChain(const std::vector<Record>& chain);
  // The identity words at the identity record's body (the last placed one).
  void setIdentity(const std::array<uint32_t, 4>& words);
  std::array<uint32_t, 4> identity() const;
  // Body offset of the live mailbox; none without a mailbox record.
  std::optional<uint32_t> mailboxOffset() const;

  // --- mailbox ---
  // Word 0's value as the driver first finds it: its low half seeds the
  // sequence the model expects.
  void setCommandWord(uint32_t value);
  // Answers come this long after the command (or after the previous answer).
  void setLatencyMs(uint64_t ms);
  // Answers come at the k-th read of word 4 after the command instead.
  void setLatencyReads(uint64_t reads);
  // The n-th command (1-based, counted from construction) is answered after
  // `ms` instead.
  void setTransactionLatencyMs(uint64_t n, uint64_t ms);
  // Commands from the n-th on are never answered (0: all answered again).
  void stopAnsweringFrom(uint64_t n);
  // The n-th command alone is never answered (a lost command): the next
  // one is answered as usual.
  void ignoreTransaction(uint64_t n);
  enum class Completion { kCorrect, kWrongSequence, kWrongCommand };
  void setCompletion(Completion completion);
  // Word 4 changes once the driver has read word 7 (for every transaction).
  void setCompletionChangesAfterResponse(bool on);

  // --- statuses (the most specific rule wins: transaction, item, sensor,
  // command) ---
  void setCommandStatus(uint32_t command, int32_t status);
  void setSensorStatus(uint8_t sensor, int32_t status);
  void setItemStatus(uint32_t command, uint8_t sensor, uint8_t item, int32_t status);
  void setTransactionStatus(uint64_t n, int32_t status);
  // The monitor refuses to commit the item (command 525).
  void refuseCommit(uint8_t sensor, uint8_t item, int32_t status) {
    setItemStatus(525, sensor, item, status);
  }

  // --- sensors and items ---
  void setSensorValue(uint8_t sensor, uint32_t milliunits);
  uint32_t sensorValue(uint8_t sensor) const;
  void setSensorFlags(uint8_t sensor, uint8_t flag0, uint8_t flag1, uint8_t flag2);
  uint32_t item(uint8_t sensor, uint8_t item) const;
  void setItem(uint8_t sensor, uint8_t item, uint32_t value);
  bool suspended(uint8_t sensor, uint8_t item) const;
  bool committed(uint8_t sensor, uint8_t item) const;
  // The value the monitor falls back to when it sleeps.
  uint32_t ownItem(uint8_t sensor, uint8_t item) const;
  void setOwnItem(uint8_t sensor, uint8_t item, uint32_t value);
  // The monitor sleeps: every item back to its own value, suspended.
  void sleep();

  // --- transaction log ---
  struct Transaction {
    uint32_t command;
    uint16_t sequence;
    uint8_t sensor;
    uint8_t item;
    uint32_t value;      // written by 523, returned by 520 and 524
    int32_t status;      // the monitor's answer status
    uint64_t timeNs;     // when the command word was written
    uint64_t answeredNs; // 0 while unanswered
  };
  std::vector<Transaction> log() const;
  void clearLog();
  uint64_t commandsReceived() const;

 private:
  struct Pending {
    uint32_t commandWord;
    std::array<uint32_t, 3> response;
    uint64_t number;      // 1-based; also its place in the log from logBase_
    uint64_t timeNs;
    uint64_t latencyNs;   // UINT64_MAX: never
    bool byReads;
  };

  uint32_t word(uint32_t offset) const { return words_[offset / 4]; }
  void setWord(uint32_t offset, uint32_t value) { words_[offset / 4] = value; }
  // The mailbox word an offset falls on, if it does.
  std::optional<uint32_t> mailboxWord(uint32_t offset) const;
  void mailboxRead(uint32_t index);
  void mailboxWrite(uint32_t index, uint32_t value);
  void receiveCommand(uint32_t commandWord);
  int32_t statusFor(uint32_t command, uint8_t sensor, uint8_t item) const;
  void service();
  void checkThread(const char* what);

  mutable std::recursive_mutex lock_;
  std::vector<uint32_t> words_;
  uint32_t signature_;
  uint64_t signatureZeroReads_ = 0;
  uint64_t signatureReads_ = 0;
  std::function<void()> onSignatureRead_;
  std::optional<uint32_t> mailbox_;
  std::optional<uint32_t> identity_;

  uint64_t latencyNs_ = 0;
  uint64_t latencyReads_ = 0;
  bool latencyInReads_ = false;
  std::map<uint64_t, uint64_t> transactionLatencyMs_;
  uint64_t stopFrom_ = 0;
  std::map<uint64_t, bool> ignored_;
  Completion completion_ = Completion::kCorrect;
  bool changeAfterResponse_ = false;

  std::map<uint32_t, int32_t> commandStatus_;
  std::map<uint8_t, int32_t> sensorStatus_;
  std::map<std::tuple<uint32_t, uint8_t, uint8_t>, int32_t> itemStatus_;
  std::map<uint64_t, int32_t> transactionStatus_;

  struct Sensor {
    uint32_t value = 0;
    std::array<uint8_t, 3> flags{};
    std::array<uint32_t, 6> items{};
    std::array<uint32_t, 6> own{};
    std::array<bool, 6> suspended{};
    std::array<bool, 6> committed{};
  };
  std::array<Sensor, kSensors> sensors_;

  // Request assembly: 0 idle, 1 cleared, 2-3 words written, 4 ready.
  unsigned step_ = 0;
  std::optional<std::thread::id> owner_;
  uint16_t lastSequence_ = 0;
  std::vector<Pending> queue_;
  uint64_t readsSinceCommand_ = 0;
  uint64_t lastAnswerNs_ = 0;
  uint32_t awaited_ = 0;          // the command word last written
  bool completionSeen_ = false;   // the driver has read it back from word 4
  bool responseRead_ = false;     // ... and then word 7
  std::vector<Transaction> log_;
  uint64_t received_ = 0;
  uint64_t logBase_ = 0;   // commands dropped from the log by clearLog
};

}  // namespace host
