/*
 * Offers the monitor's operations on two paths. The identity read and the control flag go straight
 * to the window's memory, while the sensor and threshold calls pack a small byte request, send it
 * through the caller's SensorMessenger and unpack the response. runCommand is their common step:
 * it tells a failed transaction, whose response is not used, from a completed one, whose first
 * four bytes carry the monitor's own status.
 */
#include "tamselddk/Tamsel.h"

#include "tamselddk/directory.h"
#include "tamselddk/tamselCodes.h"
#include "vqkora/kix/nVQKIX_iomem.h"

namespace tamselddk {

Tamsel::Tamsel(uint8_t* windowBase, uintptr_t deviceBase, nVQKORAS100::tStatus& status)
    : windowBase_(windowBase),
      messenger_(windowBase, status),
      registerView_{deviceBase, windowBase},
      deviceBase_(deviceBase) {}

void Tamsel::readIdentityRecord(uint32_t& word0, uint32_t& word1, uint32_t& word2,
                                uint32_t& word3, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  int32_t code = 0;
  // The lookup walks the directory anew on each call and returns the address just past the
  // record's 4-byte header, so word0 is the first body word.
  uint8_t* body = findRecord(windowBase_, kRecordTypeIdentity, code);
  if (code < 0) {
    VQ_SET_CODE(status, code);
    return;
  }
  word0 = nVQKIX100_memoryRead32(body);
  word1 = nVQKIX100_memoryRead32(body + 4);
  word2 = nVQKIX100_memoryRead32(body + 8);
  word3 = nVQKIX100_memoryRead32(body + 12);
}

void Tamsel::setControlFlag(uint8_t flag) {
  auto* control = reinterpret_cast<uint8_t*>(registerView_.deviceBase + kDeviceAddressOfWindow +
                                             kControlWordOffset);
  const uint32_t word = nVQKIX100_memoryRead32(control);
  const uint32_t bit = 1u << kControlFlagBit;
  // Only bit 0 of flag counts: 1 and 3 set the control bit, while 2 shifts to 8, is masked by 4
  // and clears it.
  const uint32_t flagBit = (static_cast<uint32_t>(flag) << kControlFlagBit) & bit;
  nVQKIX100_memoryWrite32(control, (word & ~bit) | flagBit);
}

void Tamsel::sendBuffer(const void*, uint32_t, nVQKORAS100::tStatus& status) {
  VQ_SET_CODE(status, kStatusSendBufferUnsupported);
}

namespace {

// Runs one command; true when the transaction completed, after which the
// monitor's own status (response bytes 0-3) is in the caller's record.
bool runCommand(SensorMessenger& messenger, uint32_t command, const uint8_t* request,
                uint64_t requestLength, uint8_t* response, uint64_t responseLength,
                nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return false;
  messenger.transact(command, request, requestLength, response, responseLength,
                     kCommandTimeoutMs, status);
  // A transaction that timed out or whose completion word changed ends here, so its response never
  // reaches the caller's outputs.
  if (status.isFatal()) return false;
  // Each byte is widened to unsigned before the shift, so that a top byte of 0x80 or more does not
  // shift into the sign bit of an int.
  const int32_t monitorStatus = static_cast<int32_t>(
      static_cast<uint32_t>(response[0]) | static_cast<uint32_t>(response[1]) << 8 |
      static_cast<uint32_t>(response[2]) << 16 | static_cast<uint32_t>(response[3]) << 24);
  VQ_SET_CODE(status, monitorStatus);
  return true;
}

// Joins the bytes low byte first, at any alignment: 78 56 34 12 gives 0x12345678.
uint32_t wordAt(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The commands whose request is {sensor, item} and whose response is the status.
void itemCommand(SensorMessenger& messenger, uint32_t command, uint8_t sensor, uint8_t item,
                 nVQKORAS100::tStatus& status) {
  const uint8_t request[2] = {sensor, item};
  uint8_t response[4] = {0, 0, 0, 0};
  // The result is ignored because there are no outputs to fill; the status alone tells the
  // outcome.
  runCommand(messenger, command, request, sizeof request, response, sizeof response, status);
}

}  // namespace

void readSensor(SensorMessenger& messenger, uint8_t sensor, uint8_t selector, uint32_t& value,
                uint8_t& flag0, uint8_t& flag1, uint8_t& flag2, nVQKORAS100::tStatus& status) {
  const uint8_t request[2] = {sensor, selector};
  uint8_t response[12] = {};
  if (!runCommand(messenger, kCommandReadSensor, request, sizeof request, response,
                  sizeof response, status)) {
    return;
  }
  // Bytes 0-3 were the status, 4-7 are the value and 8-10 the three flags; byte 11 is not used.
  value = wordAt(response + 4);
  flag0 = response[8];
  flag1 = response[9];
  flag2 = response[10];
}

// The value travels low byte first in bytes 4-7: 0x01020304 goes out as 04 03 02 01.
void setThresholdItem(SensorMessenger& messenger, uint8_t sensor, uint8_t item, uint32_t value,
                      nVQKORAS100::tStatus& status) {
  // Bytes 2-3 are padding and go out as 0.
  const uint8_t request[8] = {sensor,
                              item,
                              0,
                              0,
                              static_cast<uint8_t>(value),
                              static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 24)};
  uint8_t response[4] = {0, 0, 0, 0};
  runCommand(messenger, kCommandSetThresholdItem, request, sizeof request, response,
             sizeof response, status);
}

// A returned 0 can also be a real value, so the status decides. After a monitor error the word
// from the response is still returned.
uint32_t getThresholdItem(SensorMessenger& messenger, uint8_t sensor, uint8_t item,
                          nVQKORAS100::tStatus& status) {
  const uint8_t request[2] = {sensor, item};
  uint8_t response[8] = {};
  if (!runCommand(messenger, kCommandGetThresholdItem, request, sizeof request, response,
                  sizeof response, status)) {
    return 0;
  }
  return wordAt(response + 4);
}

void commitThresholdItem(SensorMessenger& messenger, uint8_t sensor, uint8_t item,
                         nVQKORAS100::tStatus& status) {
  itemCommand(messenger, kCommandCommitThresholdItem, sensor, item, status);
}

void itemCommand526(SensorMessenger& messenger, uint8_t sensor, uint8_t item,
                    nVQKORAS100::tStatus& status) {
  itemCommand(messenger, kCommandItem526, sensor, item, status);
}

// Sends the same two bytes as suspendItem; only the command number, 527 against 528, differs.
void resumeItem(SensorMessenger& messenger, uint8_t sensor, uint8_t item,
                nVQKORAS100::tStatus& status) {
  itemCommand(messenger, kCommandResumeItem, sensor, item, status);
}

void suspendItem(SensorMessenger& messenger, uint8_t sensor, uint8_t item,
                 nVQKORAS100::tStatus& status) {
  itemCommand(messenger, kCommandSuspendItem, sensor, item, status);
}

}  // namespace tamselddk
