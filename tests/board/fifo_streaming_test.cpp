// Streams through FIFOs from a user thread in both directions: several
// buffer, region and element sizes, scattered pages and short segments,
// many wrap-arounds; every byte arrives in order. Continuous (single-pass)
// host-to-device mode ends with the finish bit.
#include <gtest/gtest.h>

#include <cstring>

#include "fifoFixture.h"
#include "kernel_thread.h"
#include "vqkora/kix/nVQKIX_time.h"

namespace vqtest {
namespace {

// One stream: direction, sizes and memory layout. regionBytes has to be a multiple of the element
// size, because the test asks for regionBytes / stride elements.
struct StreamCase {
  // Becomes part of the test's name, so it must be unique and consist of letters, digits and
  // underscores.
  const char* name;
  bool hostToDevice;
  uint64_t bufferBytes;
  uint64_t regionBytes;
  uint32_t elementCode;   // 1: 1 byte, 2: 2, 3: 4, 4: 8
  bool scattered;
  uint64_t segmentLimit;
  uint64_t rounds;        // total bytes = rounds x buffer
};

const StreamCase kStreams[] = {
    {"D2H_16K_by_4K", false, 16384, 4096, 3, false, 0, 8},
    {"D2H_64K_by_12K_crossing_the_end", false, 65536, 12288, 3, false, 0, 4},
    {"D2H_8K_scattered_1K_segments_bytes", false, 8192, 3000, 1, true, 1024, 10},
    {"D2H_32K_by_64_byte_regions_of_8_byte_elements", false, 32768, 64, 4, false, 0, 2},
    {"H2D_16K_by_4K", true, 16384, 4096, 3, false, 0, 8},
    {"H2D_64K_by_20K_crossing_the_end", true, 65536, 20480, 3, false, 0, 4},
    {"H2D_8K_scattered_512_byte_segments_halfwords", true, 8192, 1000, 2, true, 512, 10},
    {"H2D_12K_scattered_whole_buffer_regions", true, 12288, 12288, 4, true, 0, 6},
};

// The byte at stream position i. i * 29 alone repeats every 256 bytes, so a block lost or sent
// twice could go unseen; the shifted term changes the pattern every 512 bytes: position 0 gives 3,
// position 512 gives 4.
uint8_t userByte(uint64_t i) { return static_cast<uint8_t>(i * 29 + (i >> 9) + 3); }

class FifoStreaming : public FifoTest, public ::testing::WithParamInterface<StreamCase> {};

// A user thread repeats wait, copy, grant until the whole stream has passed, and the test then
// compares what came out at the far end with the known pattern.
TEST_P(FifoStreaming, EveryByteArrivesInOrder) {
  const StreamCase& c = GetParam();
  constexpr uint32_t kBase = 0x3000, kChannel = 2;
  host::FifoBlock& fpgaFifo = block(kBase, kChannel, c.hostToDevice);
  BufferPageList& pages = buffer(c.bufferBytes, c.scattered, c.segmentLimit);
  tStatus status;
  iFpgaFifo* fifo = create(kChannel, c.hostToDevice ? kHostToDevice : kDeviceToHost, kBase,
                           status, c.elementCode);
  ASSERT_NE(fifo, nullptr);
  const uint64_t stride = fifo->getStride();
  const uint64_t total = c.rounds * c.bufferBytes;
  fifo->setBuffer(&pages, status);
  std::vector<uint8_t> received;
  uint64_t regions = 0;
  int64_t code = 0;
  // The thread writes received, regions and code without a lock; the test reads them only after
  // join().
  KernelThread user([&] {
    tStatus s;
    uint64_t done = 0;
    while (done < total && s.isNotFatal()) {
      uint64_t position = 0, acquired = 0, available = 0;
      // The last request is cut to what is left of the stream. Regions also end at the buffer's
      // end: 8192 bytes by 3000 give 3000, 3000 and 2192 in each round.
      uint64_t want = c.regionBytes < total - done ? c.regionBytes : total - done;
      fifo->wait(want / stride, 1000, position, acquired, available, s);
      if (s.isFatal()) break;
      // The position is a byte offset, the counts are elements.
      const uint64_t offset = position, bytes = acquired * stride;
      // An empty region would keep the loop from advancing, and one past the end would touch
      // memory outside the buffer, so either ends the stream with a failure.
      if (offset + bytes > c.bufferBytes || bytes == 0) {
        ADD_FAILURE() << "region " << offset << "+" << bytes;
        break;
      }
      if (c.hostToDevice) {
        // Filled before the grant, which hands the region over to the channel.
        for (uint64_t i = 0; i < bytes; ++i) pages.memory()[offset + i] = userByte(done + i);
      } else {
        // Copied out before the grant, after which the channel may overwrite the region with newer
        // data.
        received.insert(received.end(), pages.memory() + offset, pages.memory() + offset + bytes);
      }
      fifo->grant(acquired, s);
      done += bytes;
      ++regions;
    }
    // Host to device: the channel drains what was granted.
    while (c.hostToDevice && s.isNotFatal() && fpgaFifo.sink().size() < total) {
      nVQKIX250_sleepTimeout(20);
    }
    // Comes after the drain, so that no granted bytes are still on their way when the channel is
    // stopped.
    fifo->stop(s);
    code = s.getCode();
  });
  user.join();
  EXPECT_EQ(code, 0);
  // A lower bound, since regions cut at the buffer's end add to the number: 262144 / 12288 gives
  // 21, while 6 regions in each of 4 rounds make 24.
  EXPECT_GE(regions, total / c.regionBytes);
  if (c.hostToDevice) {
    std::vector<uint8_t> expected(total);
    for (uint64_t i = 0; i < total; ++i) expected[i] = userByte(i);
    EXPECT_TRUE(fpgaFifo.sink() == expected) << "sink differs";
  } else {
    // The source's pattern is compared from the position at which this stream began, not from 0.
    EXPECT_TRUE(received == sourceBytes(fpgaFifo.streamStart(), total)) << "host bytes differ";
  }
  EXPECT_FALSE(bridge().channelRunning(kChannel));
  fifos_->destroyFifo(fifo, status);
}

INSTANTIATE_TEST_SUITE_P(Cases, FifoStreaming, ::testing::ValuesIn(kStreams),
                         [](const auto& param) { return std::string(param.param.name); });

class FifoContinuous : public FifoTest {};

TEST_F(FifoContinuous, OnePassEndsWithTheFinishBitThenRefusesMore) {
  constexpr uint32_t kBase = 0x3100, kChannel = 3;
  constexpr uint64_t kBytes = 16384, kRegion = 4096;
  host::FifoBlock& fpgaFifo = block(kBase, kChannel, true);
  BufferPageList& pages = buffer(kBytes);
  tStatus status;
  iFpgaFifo* fifo = create(kChannel, kHostToDevice, kBase, status);
  ASSERT_NE(fifo, nullptr);
  // Switched on before the buffer is set and before the first wait, which is also what starts the
  // FIFO here, as there is no call to start().
  fifos_->enableContinuousDma(kChannel, status);
  ASSERT_EQ(status.getCode(), 0);
  // One pass: the buffer's own size, not rounded to pages.
  uint64_t elements = 0, bytes = 0;
  fifo->calculateBufferDimensions(3, elements, bytes, status);
  EXPECT_EQ(elements, 3u);
  EXPECT_EQ(bytes, 12u);
  fifo->setBuffer(&pages, status);
  for (uint64_t done = 0; done < kBytes; done += kRegion) {
    // Checked ahead of each region: after three grants, 12288 of 16384 bytes, the finish command
    // must still be missing; the fourth grant brings it.
    EXPECT_EQ(fpgaFifo.commands(10), 0u) << "finish before the whole buffer";
    uint64_t position = 0, acquired = 0, available = 0;
    fifo->wait(kRegion / 4, 1000, position, acquired, available, status);
    ASSERT_EQ(status.getCode(), 0);
    // In a single pass the position simply follows the bytes done and never wraps.
    ASSERT_EQ(position, done);
    for (uint64_t i = 0; i < kRegion; ++i) pages.memory()[done + i] = userByte(done + i);
    fifo->grant(acquired, status);
  }
  EXPECT_EQ(fpgaFifo.commands(10), 1u);
  uint64_t position = 0, acquired = 0, available = 0;
  // All 4096 elements are granted and none comes back, so even one more is refused with -61073 and
  // not with a time-out.
  fifo->wait(1, 1000, position, acquired, available, status);
  EXPECT_EQ(status.getCode(), -61073);
  while (!fpgaFifo.streamEnded()) nVQKIX250_sleepTimeout(20);
  std::vector<uint8_t> expected(kBytes);
  for (uint64_t i = 0; i < kBytes; ++i) expected[i] = userByte(i);
  EXPECT_TRUE(fpgaFifo.sink() == expected);
  tStatus stopped;
  fifo->stop(stopped);
  EXPECT_EQ(stopped.getCode(), 0);
  EXPECT_EQ(fpgaFifo.commands(9), 1u) << "disarm writes continuous stop";
  fifos_->destroyFifo(fifo, stopped);
}

// In one pass a region handed out and not yet granted never comes free
// again: a wait for more than the rest of the buffer is refused at once,
// with a time-out and without a limit; the rest itself is still handed out.
TEST_F(FifoContinuous, AWaitPastWhatCanStillComeFreeIsRefusedAtOnce) {
  constexpr uint32_t kBase = 0x3100, kChannel = 3;
  constexpr uint64_t kBytes = 16384, kRegion = 4096;
  host::FifoBlock& fpgaFifo = block(kBase, kChannel, true);
  BufferPageList& pages = buffer(kBytes);
  tStatus status;
  iFpgaFifo* fifo = create(kChannel, kHostToDevice, kBase, status);
  ASSERT_NE(fifo, nullptr);
  fifos_->enableContinuousDma(kChannel, status);
  fifo->setBuffer(&pages, status);
  uint64_t position = 0, acquired = 0, available = 0;
  fifo->wait(kRegion / 4, 1000, position, acquired, available, status);
  ASSERT_EQ(status.getCode(), 0);
  ASSERT_EQ(acquired, kRegion / 4);
  // 4 bytes more than the 12288 not yet handed out.
  constexpr uint64_t kTooMany = (kBytes - kRegion) / 4 + 1;
  // The second value sets no limit: a wait that polled for the missing element would never return.
  for (uint32_t timeoutMs : {1000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(timeoutMs);
    const uint64_t before = host::nowNs();
    tStatus refused;
    fifo->wait(kTooMany, timeoutMs, position, acquired, available, refused);
    ASSERT_EQ(refused.getCode(), -61073);
    EXPECT_LT(host::nowNs() - before, 20000u) << "refused without polling";
  }
  // The refused waits have moved nothing: the remaining 3072 elements start at byte 4096, right
  // behind the first region.
  fifo->wait(kTooMany - 1, 1000, position, acquired, available, status);
  ASSERT_EQ(status.getCode(), 0);
  EXPECT_EQ(position, kRegion);
  EXPECT_EQ(acquired, kTooMany - 1);
  EXPECT_EQ(available, 0u);
  // One grant covers both outstanding regions, 1024 + 3072 = 4096 elements, and completes the
  // buffer.
  fifo->grant(kBytes / 4, status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(fpgaFifo.commands(10), 1u) << "the whole buffer granted";
  while (!fpgaFifo.streamEnded()) nVQKIX250_sleepTimeout(20);
  tStatus stopped;
  fifo->stop(stopped);
  EXPECT_EQ(stopped.getCode(), 0);
  fifos_->destroyFifo(fifo, stopped);
}

}  // namespace
}  // namespace vqtest
