/*
 * Copies bytes between memory and a serial EEPROM through a memory-mapped window that shows one
 * page of it at a time. Both directions read the window's size from the controller and check the
 * range, then walk the pages the range touches, selecting each before using its addresses. Reads
 * load one group of settings for the whole transfer, while writes load two per byte, one for the
 * enable command and one for the data. The controller's registers are shared by all calls and no
 * lock is taken here, so callers must keep transfers from overlapping.
 */
#include "source/AT25256B/AT25256B.h"

#include "vqkora/kix/nVQKIX_iomem.h"
#include "vqkora/kix/nVQKIX_thread.h"
#include "vqkora/status/statusCodes.h"
#include "vqkora/time/tTimeout.h"

namespace vqzorvikkbd {

using nVQKORAS100::tStatus;

namespace {

constexpr uint32_t kSetting0Value = 0x0F0D4A09;
constexpr uint32_t kReadSetting1 = 0x8810C008;
constexpr uint32_t kReadSetting2 = 0;
// The opcode for window reads sits in the upper half and the one for window writes in the lower:
// 0x50006 below pairs 5, RDSR, with 6, WREN.
constexpr uint32_t kReadOpcodes = 0x30000;          // READ
constexpr uint32_t kWriteSetting1 = 0x88000008;
constexpr uint32_t kEnableSetting2 = 8;
constexpr uint32_t kEnableOpcodes = 0x50006;        // RDSR, WREN
constexpr uint32_t kDataSetting2 = 0x8100008;
constexpr uint32_t kDataOpcodes = 0x50002;          // RDSR, WRITE
constexpr uint8_t kWriteInProgress = 0x1;
// The window address register ignores bits 0-7: smaller windows would
// select the wrong page.
constexpr uint32_t kSmallestWindowBits = 8;

}  // namespace

bool AT25256B::openWindow(uint32_t offset, uint64_t size, tWindow& window, tStatus& status) {
  const uint32_t descriptor = nVQKIX100_memoryRead32(at(kWindowDescriptor));
  window.n = descriptor & 0x1F;
  window.size = 1ull << window.n;
  window.dataOffset = descriptor & 0xFFFFFF00u;
  if (window.n < kSmallestWindowBits) {
    VQ_SET_CODE(status, nVQKORA000::kStatusHardwareNotReady);
    return false;
  }
  // A 32 KiB window gives size - 1 = 0x7FFF, with bit 15 clear; from 64 KiB on, as in 0xFFFF, the
  // bit is set.
  if (((window.size - 1) & 0x8000) != 0) VQ_SET_CODE(status, nVQKORA000::kStatusHardwareNotReady);
  // Both values are bounded before they are added, so the sum cannot wrap for a huge size.
  if (offset >= kSize || size > kSize || offset + size > kSize) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
    return false;
  }
  return true;
}

void AT25256B::selectPage(const tWindow& window, uint64_t page) {
  nVQKIX100_memoryWrite32(at(kWindowAddress), static_cast<uint32_t>((page << window.n) & ~0xFFull));
}

void AT25256B::loadSettings(uint32_t setting1, uint32_t setting2, uint32_t opcodes) {
  nVQKIX100_memoryWrite32(at(kSetting0), kSetting0Value);
  nVQKIX100_memoryWrite32(at(kSetting1), setting1);
  nVQKIX100_memoryWrite32(at(kSetting2), setting2);
  nVQKIX100_memoryWrite32(at(kOpcodes), opcodes);
}

void AT25256B::read(uint32_t offset, uint64_t size, uint8_t* buffer, tStatus& status) {
  if (status.isFatal() || size == 0) return;
  // Window words are 32-bit reads: an unaligned offset would read the
  // wrong bytes and could cross a page inside one word.
  if ((size % 4) != 0 || (offset % 4) != 0) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
    return;
  }
  tWindow window;
  if (!openWindow(offset, size, window, status)) return;
  loadSettings(kReadSetting1, kReadSetting2, kReadOpcodes);
  const uint64_t end = offset + size;
  uint8_t* out = buffer;
  // size is not zero here, so end - 1 cannot fall below offset. With 256-byte windows, offset
  // 0x1FC and size 8 give pages 1 and 2: 0x1FC up to 0x200, then 0x200 up to 0x204.
  for (uint64_t page = offset / window.size; page <= (end - 1) / window.size; ++page) {
    selectPage(window, page);
    const uint64_t pageStart = page * window.size;
    const uint64_t from = pageStart > offset ? pageStart : offset;
    const uint64_t to = pageStart + window.size < end ? pageStart + window.size : end;
    for (uint64_t address = from; address < to; address += 4) {
      const uint32_t word =
          nVQKIX100_memoryRead32(at(window.dataOffset + (address - pageStart)));
      // Lowest byte first: 0x44332211 is stored as 11, 22, 33, 44.
      for (int i = 0; i < 4; ++i) *out++ = static_cast<uint8_t>(word >> (8 * i));
    }
  }
}

void AT25256B::waitReady(const tWindow& window, tStatus& status) {
  if (status.isFatal()) return;
  const nVQKORA000::tTimeout<nVQKORA000::tTimeWasterYield, nVQKORA000::tTimebasePrecise> deadline(
      kPollTimeoutMs, nVQKORA000::kMillisecond);
  for (;;) {
    // Sampled before the status read, so a thread held off past the deadline still gets one read
    // after it before the timeout is reported.
    const bool expired = deadline.isExpired();
    const uint8_t value = nVQKIX100_memoryRead8(at(window.dataOffset));
    if ((value & kWriteInProgress) == 0) return;
    if (expired) break;
    nVQKIX200_yield();
  }
  VQ_SET_CODE(status, nVQKORA000::kStatusTimedOut);
}

void AT25256B::writeByte(const tWindow& window, uint64_t windowOffset, uint8_t value,
                         tStatus& status) {
  // The EEPROM drops its write enable after each write cycle, so the enable goes out again for
  // every byte. Both opcode pairs keep RDSR for reads, which lets waitReady poll under either.
  loadSettings(kWriteSetting1, kEnableSetting2, kEnableOpcodes);
  nVQKIX100_memoryWrite8(at(window.dataOffset), 0);
  waitReady(window, status);
  if (status.isFatal()) return;
  loadSettings(kWriteSetting1, kDataSetting2, kDataOpcodes);
  nVQKIX100_memoryWrite8(at(window.dataOffset + windowOffset), value);
  waitReady(window, status);
}

void AT25256B::write(uint32_t offset, uint64_t size, const uint8_t* buffer, tStatus& status) {
  if (status.isFatal() || size == 0) return;
  tWindow window;
  if (!openWindow(offset, size, window, status)) return;
  // After a report of a 64 KiB window the transfer still follows, on a
  // status of its own.
  tStatus transfer;
  writeBytes(window, offset, size, buffer, transfer);
  status.merge(transfer);
}

void AT25256B::writeBytes(const tWindow& window, uint32_t offset, uint64_t size,
                          const uint8_t* buffer, tStatus& status) {
  const uint64_t end = offset + size;
  const uint8_t* in = buffer;
  for (uint64_t page = offset / window.size; page <= (end - 1) / window.size; ++page) {
    selectPage(window, page);
    const uint64_t pageStart = page * window.size;
    const uint64_t from = pageStart > offset ? pageStart : offset;
    const uint64_t to = pageStart + window.size < end ? pageStart + window.size : end;
    for (uint64_t address = from; address < to; ++address) {
      writeByte(window, address - pageStart, *in++, status);
      // Going on would send bytes to a chip that is still busy.
      if (status.isFatal()) return;
    }
  }
}

}  // namespace vqzorvikkbd
