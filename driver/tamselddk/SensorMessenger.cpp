/*
 * Runs command/response exchanges with the monitor through a mailbox in a memory-mapped window.
 * transact checks the status, takes the lock and hands over to exchange, which finds the mailbox
 * on first use, posts the request under a new sequence number and polls until the monitor echoes
 * the same command word. Successive transactions share the mailbox pointer and the sequence
 * number, and the lock keeps the transactions of two threads from mixing.
 */
#include "tamselddk/SensorMessenger.h"

#include "tamselddk/directory.h"
#include "tamselddk/tamselCodes.h"
#include "vqkora/kix/nVQKIX_iomem.h"
#include "vqkora/kix/nVQKIX_time.h"
#include "vqkora/memory/memoryOps.h"
#include "vqkora/status/statusCodes.h"
#include "vqkora/time/tTimebase.h"

namespace tamselddk {

using namespace vqzorvikkbd::nVQKORA000;

namespace {

constexpr uint32_t kPollSleepUs = 1000;

uint64_t atMostPayload(uint64_t length) {
  return length < kMailboxPayloadBytes ? length : kMailboxPayloadBytes;
}

}  // namespace

SensorMessenger::SensorMessenger(uint8_t* windowBase, nVQKORAS100::tStatus& status)
    : windowBase_(nullptr), mailbox_(nullptr), sequence_(0) {
  lock_.create(status);
  windowBase_ = windowBase;
}

SensorMessenger::~SensorMessenger() { lock_.destroy(); }

uint32_t SensorMessenger::readWord(uint32_t word) const {
  return nVQKIX100_memoryRead32(mailbox_ + 4 * word);
}

void SensorMessenger::writeWord(uint32_t word, uint32_t value) const {
  nVQKIX100_memoryWrite32(mailbox_ + 4 * word, value);
}

// The sequence continues from the low 16 bits of the command word found in the mailbox. When the
// search fails mailbox_ is null, so the next transact searches again.
void SensorMessenger::locateMailbox(nVQKORAS100::tStatus& status) {
  int32_t code = 0;
  mailbox_ = findRecord(windowBase_, kRecordTypeMailbox, code);
  if (code < 0) VQ_SET_CODE(status, code);
  if (status.isNotFatal()) sequence_ = static_cast<uint16_t>(readWord(kMailboxCommandWord));
}

void SensorMessenger::ensureMailbox(nVQKORAS100::tStatus& status) {
  if (status.isNotFatal() && mailbox_ == nullptr) locateMailbox(status);
}

void SensorMessenger::copyWords(uint32_t* destination, const uint32_t* source,
                                uint64_t byteCount) {
  for (uint64_t i = 0; i < byteCount / 4; ++i) destination[i] = source[i];
}

void SensorMessenger::transact(uint32_t command, const void* request, uint64_t requestLength,
                               void* response, uint64_t responseLength, uint32_t timeoutMs,
                               nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  // A messenger whose mutex could not be made has no lock to take.
  if (!lock_.isCreated()) {
    VQ_SET_CODE(status, kStatusOutOfMemory);
    return;
  }
  lock_.acquire();
  exchange(command, request, requestLength, response, responseLength, timeoutMs, status);
  lock_.release();
}

void SensorMessenger::exchange(uint32_t command, const void* request, uint64_t requestLength,
                               void* response, uint64_t responseLength, uint32_t timeoutMs,
                               nVQKORAS100::tStatus& status) {
  if (mailbox_ == nullptr) {
    locateMailbox(status);
    if (status.isFatal()) return;
  }
  // Command 520 with sequence 0x0012 gives 0x02080012. After 0xFFFF the sequence wraps to 0 within
  // its 16 bits and leaves the command half alone.
  ++sequence_;
  const uint32_t commandWord = (command << 16) | sequence_;

  uint32_t buffer[kMailboxPayloadBytes / 4] = {0, 0, 0};
  // Clearing the command word first keeps the old command from standing beside half-written
  // request words; the new command word goes out last.
  writeWord(kMailboxCommandWord, 0);
  memCpy(buffer, request, atMostPayload(requestLength));
  for (uint32_t i = 0; i < 3; ++i) writeWord(kMailboxRequestWord + i, buffer[i]);
  writeWord(kMailboxCommandWord, commandWord);

  const uint64_t start = tTimebasePrecise::getTimerCount();
  for (;;) {
    nVQKIX250_sleepTimeout(kPollSleepUs);
    if (readWord(kMailboxCompletionWord) == commandWord) break;
    const uint64_t elapsedMs =
        convertTime(tTimebasePrecise::getTimerCount() - start, tTimebasePrecise::kUnit,
                    kMillisecond);
    // A late completion of this command cannot satisfy the next transaction, which waits for a
    // different sequence number.
    if (elapsedMs > timeoutMs) {
      VQ_SET_CODE(status, kStatusTransactionTimedOut);
      return;
    }
  }

  uint32_t answer[kMailboxPayloadBytes / 4];
  for (uint32_t i = 0; i < 3; ++i) answer[i] = readWord(kMailboxResponseWord + i);
  memCpy(response, answer, atMostPayload(responseLength));
  // The second look catches a completion word that changed while the answer was read. The response
  // is already filled by then, so callers must go by the status.
  if (readWord(kMailboxCompletionWord) != commandWord) {
    VQ_SET_CODE(status, kStatusCompletionChanged);
  }
}

}  // namespace tamselddk
