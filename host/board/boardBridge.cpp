/*
 * Models a bridge's register block in BAR0: a paged window into a second register space, an FPGA
 * programmer, a command and data port, and DMA channels. read() and write() route an offset first
 * to the interrupt registers, then to a channel, then to the block's own registers. Commands that
 * take time change state from scheduled model events, which run under the BAR0 lock. A started
 * channel circulates through fetchLink(), pump() and nextLink(), with its progress kept in its
 * Channel record, until the last link, a fault or a halt. Accesses that match no register are
 * reported as violations.
 */
#include "host/boardBridge.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "host/dma.h"
#include "host/faults.h"
#include "host/fpgaImageRule.h"
#include "host/trace.h"
#include "host/violations.h"

namespace host {
namespace {

std::string hex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
  return text;
}

// Moves bit b to bit 7 - b, so 0x0B (00001011) becomes 0xD0 (11010000).
uint8_t reverseBits(uint8_t v) {
  uint8_t r = 0;
  for (int b = 0; b < 8; ++b) r = static_cast<uint8_t>(r | ((v >> b) & 1) << (7 - b));
  return r;
}

// The width is in bytes and must be 1 to 8: 4 shifts by 32 and gives 0xFFFFFFFF, while 0 would
// shift by 64, which C++ leaves undefined.
uint64_t allOnes(unsigned width) { return ~0ull >> (64 - 8 * width); }

// Registers of the bridge block.
enum : uint64_t {
  kDmaCapabilities = 0x0C,
  kChannel0Offset = 0x1C,
  kPosc = 0x58,
  kBridgeControl = 0xA4,
  kWindowControl = 0xC0,
  kWindowPage = 0xE0,
  kProgramCommand = 0x440,
  kProgramStatus = 0x448,
  kBitstreamSize = 0x458,
  kProgramData = 0x460,
  kProgrammedFlags = 0x468,
  kFpgaIndex = 0x510,
  kIOPort2Mode = 0x604,
  kIOPort2Timing = 0x680,
  kQrt5Command = 0x688,
  kQrt5Data = 0x68C,
};

// kReady, kFailed and kDone are bits of programStatus_; kStarted and kFault are bits of a
// channel's status register.
constexpr uint32_t kReady = 1u << 2, kFailed = 1u << 3, kDone = 1u << 5;
constexpr uint32_t kStarted = 1u << 14, kFault = 1u << 27;

}  // namespace

BridgeBlock::BridgeBlock(Bar0Window& bar0) : RegisterBlock("bridge", kSize), bar0_(bar0) {
  interrupts_.setOrderingWindow(&bar0);
}

// The scheduled callbacks capture this block, so they have to be cancelled before its members go
// away. Halt events are kept only in c.halting and need their own cancel.
BridgeBlock::~BridgeBlock() {
  for (ModelEventId id : events_) cancelModelEvent(id);
  for (Channel& c : channels_) {
    cancelChannel(c);
    if (c.halting != 0) cancelModelEvent(c.halting);
  }
}

// Runs fn after ns under the BAR0 lock, the same lock the other event callbacks here take. An
// imposed delay is also passed to wait(). Ids stay in events_ after their event has run, so the
// destructor hands finished ones to cancelModelEvent() too.
void BridgeBlock::schedule(uint64_t ns, std::function<void()> fn, bool imposed) {
  if (imposed) wait(ns);
  Bar0Window* bar0 = &bar0_;
  events_.push_back(scheduleModelEventAfter(ns, [bar0, fn = std::move(fn)] {
    std::lock_guard<std::recursive_mutex> guard(bar0->lock());
    fn();
  }));
}

// Keeps a second copy of both values, which checkQuiet() later compares with the live registers to
// see whether a user of the window restored them.
void BridgeBlock::setWindowRegisters(uint32_t control, uint32_t page) {
  presetControl_ = windowControl_ = control;
  presetPage_ = windowPage_ = page;
}

// The space is stored as aligned 32-bit words with the lowest address in the low byte: address
// 0x43011 changes bits 15-8 of the word at 0x43010.
void BridgeBlock::setBridgeByte(uint32_t address, uint8_t value) {
  uint32_t& word = space_[address & ~3u];
  const unsigned shift = 8 * (address & 3);
  word = (word & ~(0xFFu << shift)) | static_cast<uint32_t>(value) << shift;
}

// One bit per FPGA, chosen by fpgaIndex_: index 2 sets or clears 0x4 and leaves the other bits
// alone.
void BridgeBlock::setProgrammed(bool programmed) {
  if (programmed) {
    programmedFlags_ |= 1u << fpgaIndex_;
  } else {
    programmedFlags_ &= ~(1u << fpgaIndex_);
  }
}

bool BridgeBlock::interruptOffset(uint64_t offset) const {
  return offset == BridgeModel::kControl || offset == BridgeModel::kRegisterStatus ||
         offset == BridgeModel::kRegisterQueue ||
         (offset >= BridgeModel::kAreaControl && offset < BridgeModel::kAreaClearWords + 64);
}

// Splits an offset into a channel number and a register offset inside that channel's window. The
// outputs are written only when it returns true.
bool BridgeBlock::channelAt(uint64_t offset, uint32_t& channel, uint64_t& reg) const {
  const uint64_t size = channelWindowSize();
  const uint64_t count = channelCount();
  // A count above kMaxChannels would let the division below yield an index past the end of
  // channels_.
  if (offset < channel0Offset_ || count > kMaxChannels) return false;
  const uint64_t rel = offset - channel0Offset_;
  if (rel >= size * count) return false;
  channel = static_cast<uint32_t>(rel / size);
  reg = rel % size;
  return true;
}

// Base and size both come from the control register: 0x88C gives base 0x800 and 1 << 12 bytes, so
// offsets 0x800 to 0x17FF match. A base below 0x800 disables the match, which keeps the window off
// the low registers.
bool BridgeBlock::inCapabilityWindow(uint64_t offset) const {
  const uint64_t base = windowControl_ & 0xFFFFFF00u;
  const uint64_t size = 1ull << (windowControl_ & 0x1F);
  return base >= 0x800 && offset >= base && offset - base < size;
}

// Bit 7 of the control register enables the window. The page supplies the high address bits and
// the offset within the window the low ones: with control 0x88C and page 0x43000, a read at 0x810
// fetches address 0x43010.
uint64_t BridgeBlock::readCapabilityWindow(uint64_t offset, unsigned width) {
  if ((windowControl_ & 0x80) == 0) {
    reportViolation("bridge: read at " + hex(offset) + " through the disabled register window");
    return allOnes(width);
  }
  const uint32_t shift = windowControl_ & 0x1F;
  const uint32_t mask = shift >= 32 ? 0 : 0xFFFFFFFFu << shift;
  const uint32_t address =
      (windowPage_ & mask) | static_cast<uint32_t>(offset - (windowControl_ & 0xFFFFFF00u));
  uint64_t value = 0;
  // Assembled byte by byte, so a read may be unaligned or cross a word boundary. Words that were
  // not set read as 0.
  for (unsigned i = 0; i < width; ++i) {
    const uint32_t a = address + i;
    auto it = space_.find(a & ~3u);
    const uint32_t word = it == space_.end() ? 0 : it->second;
    value |= static_cast<uint64_t>((word >> (8 * (a & 3))) & 0xFF) << (8 * i);
  }
  return value;
}

uint64_t BridgeBlock::read(uint64_t offset, unsigned width) {
  if (interruptOffset(offset)) return interrupts_.read(offset, width);
  uint32_t channel = 0;
  uint64_t reg = 0;
  if (channelAt(offset, channel, reg)) return readChannel(channel, reg, width);
  // The block's own registers answer 32-bit reads only, except the geographic register, which
  // takes other widths and is cut to the width asked for. Anything unmatched can still fall in the
  // paged window below.
  if (width == 4 || offset == kGeographicRegister) {
    switch (offset) {
      case kDmaCapabilities: return dmaCapabilities_;
      case kChannel0Offset: return channel0Offset_;
      // The || binds tighter than the ?:, so either fault source makes this read 1 instead of 2.
      case kPosc: return faults_.poscNever2 || modelFault(modelPoint::kPosc) ? 1 : 2;
      case kBridgeControl: return bridgeControl_;
      case kWindowControl: return windowControl_;
      case kWindowPage: return windowPage_;
      case kProgramCommand: return 0;
      case kProgramStatus: return programStatus_;
      case kBitstreamSize: return imageSize_;
      case kProgrammedFlags: return programmedFlags_;
      case kFpgaIndex: return fpgaIndex_ << 8;
      case kIOPort2Mode: return reg604_;
      case kIOPort2Timing: return reg680_;
      case kQrt5Command: return qrt5Command_;
      case kQrt5Data: return qrt5Data_;
      case kGeographicRegister: return geographicRegister_ & allOnes(width);
      default: break;
    }
  }
  if (inCapabilityWindow(offset)) return readCapabilityWindow(offset, width);
  reportViolation("bridge: read of width " + std::to_string(width) + " at " + hex(offset) +
                  " where it has no register");
  return allOnes(width);
}

void BridgeBlock::write(uint64_t offset, unsigned width, uint64_t value) {
  if (interruptOffset(offset)) {
    // The status area's 64-bit words are plain stores into BAR0.
    for (uint64_t o = BridgeModel::kAreaAddress; o < BridgeModel::kAreaClearWords + 64; o += 8) {
      // The interrupt model keeps its own copy of these words, so it is refreshed from BAR0 before
      // the write is acted on; otherwise the write would be judged against old status.
      interrupts_.store64(o, bar0_.load64(o));
    }
    interrupts_.write(offset, width, value);
    return;
  }
  uint32_t channel = 0;
  uint64_t reg = 0;
  if (channelAt(offset, channel, reg)) {
    writeChannel(channel, reg, width, value);
    return;
  }
  const auto v = static_cast<uint32_t>(value);
  // Handled ahead of the 32-bit switch because the data register also takes single bytes.
  if (offset == kProgramData && (width == 4 || width == 1)) {
    programData(value, width);
    return;
  }
  if (width == 4) {
    switch (offset) {
      case kBridgeControl: bridgeControl_ = v; return;
      case kWindowControl: windowControl_ = v; return;
      case kWindowPage: windowPage_ = v; return;
      case kProgramCommand:
        if (v == 1) programCommand();
        return;
      case kBitstreamSize:
        imageSize_ = v;
        // Marks the next program command as the start of a new image; without a fresh size the
        // same command means unprogram.
        sizeLatched_ = true;
        return;
      case kIOPort2Mode: reg604_ = v; return;
      case kIOPort2Timing: reg680_ = v; return;
      case kQrt5Data: qrt5Data_ = v; return;
      case kQrt5Command: qrt5Command(v); return;
      default: break;
    }
  }
  reportViolation("bridge: write of " + hex(value) + " (width " + std::to_string(width) +
                  ") at " + hex(offset) + " where it has no register");
}

// --- FPGA controller ---------------------------------------------------------

void BridgeBlock::qrt5Command(uint32_t value) {
  // The low two bits select the operation (1 writes, 2 reads) and the top byte selects the
  // register. Bit 2 is the done flag: it is cleared by each command and set again only when a read
  // completes.
  qrt5Command_ = value & ~4u;
  const uint32_t reg = value >> 24;
  if ((value & 3) == 1) {
    if (reg != 0) return;
    const uint32_t data = qrt5Data_;
    if (faults_.ioPort2Stuck) return;
    const uint32_t target = data == 1 ? 0x01 : 0xF0;
    if (target == ioPort2_) return;
    if (modelFault(modelPoint::kIoPort2)) return;
    // The port keeps its old value until the delay has passed, so a read finishing earlier still
    // returns the old one. Data 1 becomes 0x01 and other data 0xF0.
    schedule(latencies_.ioPort2Ns, [this, target] { ioPort2_ = target; });
  } else if ((value & 3) == 2) {
    if (faults_.qrt5NeverDone || modelFault(modelPoint::kQrt5Done)) return;
    // The result and the done flag change in the same event, so a poller that sees bit 2 also sees
    // the data. Command 0x00000002 reads back as 0x00000006 when finished.
    schedule(latencies_.qrt5ReadNs, [this, reg] {
      qrt5Data_ = reg == 0 ? ioPort2_ : 0;
      qrt5Command_ |= 4;
    }, false);
  }
}

// --- programmer --------------------------------------------------------------

void BridgeBlock::programCommand() {
  // Writing the command over a partly received image is reported but still carried out.
  if (programmer_ == Programmer::kReceiving && !received_.empty() &&
      received_.size() < imageSize_) {
    reportViolation("programmer: 0x440 written while an image was being received");
  }
  programStatus_ = 0;
  // The order is size first, then command. The latch is consumed here, so a second command without
  // a new size takes the unprogram path below.
  if (sizeLatched_) {
    received_.clear();
    pastSizeReported_ = false;
    sizeLatched_ = false;
    ++programmingStarts_;
    setProgrammed(false);
    programmer_ = Programmer::kWaitingReady;
    if (faults_.noReadyToProgram || modelFault(modelPoint::kReadyToProgram)) return;
    schedule(latencies_.readyToProgramNs, [this] {
      // An unprogram command may have arrived during the delay and set the programmer idle; this
      // stale event must not reopen it for data.
      if (programmer_ != Programmer::kWaitingReady) return;
      programStatus_ |= kReady;
      programmer_ = Programmer::kReceiving;
    });
    return;
  }
  ++unprogramCommands_;
  programmer_ = Programmer::kIdle;
  if (!programmed()) return;
  // Decided when the command is written, not when the delayed event runs.
  const bool stays = faults_.stillProgrammed || modelFault(modelPoint::kUnprogrammed);
  schedule(latencies_.unprogramNs, [this, stays] {
    if (!stays) setProgrammed(false);
  });
}

// Accepts 1 or 4 bytes, the widths write() lets through, which is what bounds the local array.
// Data outside the receiving state is dropped: after a complete image it is reported once, before
// readiness on each write.
void BridgeBlock::programData(uint64_t value, unsigned width) {
  if (programmer_ != Programmer::kReceiving) {
    const bool complete = !received_.empty() && received_.size() >= imageSize_;
    if (!complete) {
      reportViolation("programmer: data written to 0x460 before ReadyToProgram");
    } else if (!pastSizeReported_) {
      reportViolation("programmer: bytes written past the image size");
      pastSizeReported_ = true;
    }
    return;
  }
  uint8_t bytes[4];
  // The low byte of the word comes first and each byte is mirrored, so the word 0x00000080 is
  // stored as 01 00 00 00.
  for (unsigned i = 0; i < width; ++i) bytes[i] = reverseBits(static_cast<uint8_t>(value >> (8 * i)));
  if (faults_.image == Faults::Image::kByteSwapped && width == 4) {
    std::swap(bytes[0], bytes[3]);
    std::swap(bytes[1], bytes[2]);
  }
  // The loop goes on after the image completes. With a size of 6, the second word finishes the
  // image at its second byte and its last two bytes count as past the end, reported once.
  for (unsigned i = 0; i < width; ++i) acceptByte(bytes[i]);
}

void BridgeBlock::acceptByte(uint8_t byte) {
  if (received_.size() >= imageSize_) {
    if (!pastSizeReported_) reportViolation("programmer: bytes written past the image size");
    pastSizeReported_ = true;
    return;
  }
  // Dropping the final byte keeps the size one short for good, so finishImage() does not run and
  // neither done nor failed appears.
  if (faults_.image == Faults::Image::kTruncated && received_.size() + 1 == imageSize_) return;
  // Flips bit 4 of the byte in the middle of the image, so the comparison in finishImage() fails
  // while the length stays right.
  if (faults_.image == Faults::Image::kCorrupt && received_.size() == imageSize_ / 2) byte ^= 0x10;
  received_.push_back(byte);
  if (received_.size() == imageSize_) finishImage();
}

// Judges the received bytes now and publishes the verdict after the done latency. An explicitly
// expected image takes precedence over the generated ones.
void BridgeBlock::finishImage() {
  programmer_ = Programmer::kFinishing;
  bool intact = true;
  if (!expected_.empty()) {
    intact = received_ == expected_;
  } else {
    for (size_t k = 0; k < kFpgaImageCount; ++k) {
      // A size that belongs to no known image is compared with nothing and leaves intact true.
      if (received_.size() != kFpgaImageSizes[k]) continue;
      std::vector<uint8_t> image(received_.size());
      generateFpgaImage(k, image.data(), image.size());
      intact = received_ == image;
    }
  }
  // The programmer stays in its finishing state here, with neither status bit set, until a new
  // command arrives.
  if (faults_.noDone || modelFault(modelPoint::kProgrammingDone)) return;
  const bool ok = intact && !faults_.programmingFails && !modelFault(modelPoint::kProgrammingFailed);
  schedule(latencies_.doneNs, [this, ok] {
    programStatus_ |= ok ? kDone : kFailed;
    if (ok) {
      setProgrammed(true);
      // Runs inside the event, so under the BAR0 lock, and after the programmed flag is set but
      // before the programmer goes idle.
      if (onLoaded_) onLoaded_();
    }
    programmer_ = Programmer::kIdle;
  });
}

// --- DMA channels ------------------------------------------------------------

uint64_t BridgeBlock::readChannel(uint32_t n, uint64_t reg, unsigned width) {
  Channel& c = channels_[n];
  // Called before the value is picked, so register changes made by the hook show up in this same
  // read.
  if (readHook_) readHook_(n, reg);
  if (width != 4) {
    reportViolation("dma channel " + std::to_string(n) + ": read of width " +
                    std::to_string(width) + " at " + hex(reg));
    return allOnes(width);
  }
  switch (reg) {
    case 0x00: return c.reg00;
    case 0x08: return c.reg08;
    case 0x50: return c.size;
    case 0x54: return c.control;
    case 0x58: return c.stopped ? 2 : 0;
    case 0x60: return c.status | (faults_.statusBit26 && c.starts != 0 ? 1u << 26 : 0);
    // The 64-bit byte count is read as two halves in separate accesses, so it can advance between
    // them.
    case 0xA8: return static_cast<uint32_t>(c.count);
    case 0xAC: return static_cast<uint32_t>(c.count >> 32);
    default: break;
  }
  reportViolation("dma channel " + std::to_string(n) + ": read at " + hex(reg) +
                  " where it has no register");
  return allOnes(width);
}

void BridgeBlock::writeChannel(uint32_t n, uint64_t reg, unsigned width, uint64_t value) {
  Channel& c = channels_[n];
  const auto v = static_cast<uint32_t>(value);
  if (width == 4) {
    switch (reg) {
      case 0x00: c.reg00 = v; return;
      case 0x08: c.reg08 = v; return;
      case 0x50: c.size = v; return;
      case 0x54: c.control = v; return;
      case 0x58:
        // Several bits may be set in one write and are handled in this order: 5 clears the count
        // and then starts, so the new run counts from zero.
        if ((v & 4) != 0) c.count = 0;
        if ((v & 1) != 0) startChannel(n);
        if ((v & 2) != 0) stopChannel(n);
        return;
      default: break;
    }
  }
  reportViolation("dma channel " + std::to_string(n) + ": write of " + hex(value) + " at " +
                  hex(reg) + " where it has no register");
}

void BridgeBlock::cancelChannel(Channel& c) {
  if (c.pending != 0) cancelModelEvent(c.pending);
  c.pending = 0;
}

// Puts the channel back at the head of its chain and starts fetching after the start latency. The
// low two control bits must be 2. The stopped flag clears at once, while kStarted appears only
// with the event.
void BridgeBlock::startChannel(uint32_t n) {
  Channel& c = channels_[n];
  if ((c.control & 3) != 2) {
    reportViolation("dma channel " + std::to_string(n) + ": started without configuration");
    return;
  }
  ++c.starts;
  // A halt still pending from an earlier stop would otherwise fire into the new run and end it.
  if (c.halting != 0) cancelModelEvent(c.halting);
  c.halting = 0;
  c.stopped = false;
  const uint64_t base = channel0Offset_ + n * channelWindowSize();
  // The address of the first link is a plain 64-bit store at 0x48 in the channel's window, so it
  // is taken from BAR0 and not from the Channel record.
  c.next = bar0_.load64(base + 0x48);
  c.nextSize = c.size;
  c.first = c.next;
  c.ring = measureRing(c.next, c.size);
  c.fetched.clear();
  c.entries.clear();
  c.entry = 0;
  c.offset = 0;
  c.emptyLinks = 0;
  c.waiting = false;
  if (faults_.channelNeverStarts || modelFault(modelPoint::kChannelStarts)) return;
  const bool fault = faults_.channelFault || modelFault(modelPoint::kChannelFault);
  schedule(latencies_.channelStartNs, [this, n, fault] {
    Channel& ch = channels_[n];
    if (ch.stopped) return;
    ch.status |= kStarted;
    ch.running = true;
    if (fault) {
      ch.status |= kFault;
      return;
    }
    fetchLink(n);
  });
}

void BridgeBlock::stopChannel(uint32_t n) {
  Channel& c = channels_[n];
  if (c.stopped) return;
  if (faults_.channelNeverStops || modelFault(modelPoint::kChannelStops)) return;
  // The channel keeps moving data until the stop latency has passed; the stopped flag reads as set
  // only then.
  c.halting = scheduleHalt(n);
}

ModelEventId BridgeBlock::scheduleHalt(uint32_t n) {
  Bar0Window* bar0 = &bar0_;
  return scheduleModelEventAfter(latencies_.channelStopNs, [this, bar0, n] {
    std::lock_guard<std::recursive_mutex> guard(bar0->lock());
    haltChannel(channels_[n]);
  });
}

// Drops the pending transfer event first, so nothing more is moved once the channel reports
// stopped.
void BridgeBlock::haltChannel(Channel& c) {
  cancelChannel(c);
  c.halting = 0;
  c.running = false;
  c.waiting = false;
  c.stopped = true;
  c.status &= ~kStarted;
}

void BridgeBlock::attachEndpoint(uint32_t channel, DmaEndpoint* endpoint, bool hostToDevice) {
  channels_[channel].endpoint = endpoint;
  channels_[channel].hostToDevice = hostToDevice;
}

void BridgeBlock::detachEndpoint(uint32_t channel) { channels_[channel].endpoint = nullptr; }

// Resumes a channel parked for lack of data or room. The pending timer is cancelled first, since
// two live events would each drive pump().
void BridgeBlock::kickChannel(uint32_t channel) {
  Channel& c = channels_[channel];
  if (!c.running || !c.waiting) return;
  cancelChannel(c);
  c.waiting = false;
  pump(channel);
}

// Applies only to device-to-host channels, which come to a halt when their source ends. A halt
// already scheduled is replaced, so the latency counts from this call.
void BridgeBlock::endpointStopped(uint32_t channel) {
  Channel& c = channels_[channel];
  if (c.hostToDevice || c.stopped || faults_.channelNeverStops) return;
  if (c.halting != 0) cancelModelEvent(c.halting);
  c.halting = scheduleHalt(channel);
}

// Returns a copy made under the BAR0 lock, because model events append to the list under that
// lock.
std::vector<BridgeBlock::FetchedLink> BridgeBlock::fetchedLinks(uint32_t channel) const {
  std::lock_guard<std::recursive_mutex> guard(bar0_.lock());
  return channels_[channel].fetched;
}

// Adds up the buffer bytes of a chain without moving any. It returns 0 for a register-write chain,
// an unmapped or too short link, or a walk of 65536 links without an end.
uint64_t BridgeBlock::measureRing(uint64_t first, uint32_t size) const {
  uint64_t total = 0;
  uint64_t at = first;
  uint32_t atSize = size;
  bool marked = false;
  for (int links = 0; links < 1 << 16; ++links) {
    if (atSize < 16) return 0;
    const uint8_t* link = dma::hostAddress(at, atSize);
    if (link == nullptr) return 0;
    uint32_t nextSize = 0, flags = 0;
    uint64_t nextAddress = 0;
    std::memcpy(&nextSize, link, 4);
    std::memcpy(&flags, link + 4, 4);
    std::memcpy(&nextAddress, link + 8, 8);
    for (uint32_t e = 16; e + 16 <= atSize; e += 16) {
      uint32_t entrySize = 0, control = 0;
      std::memcpy(&entrySize, link + e, 4);
      std::memcpy(&control, link + e + 4, 4);
      if (control != 0) return 0;   // not a buffer chain
      total += entrySize;
    }
    marked = (flags & 0x40000000u) != 0;
    if ((flags & 0x80000000u) != 0 || nextSize == 0 || nextAddress == 0) return total;
    // Coming back to the first link closes the ring. If the closing link carries flag 0x40000000
    // the sum is halved: two links of 4096 bytes then count as 4096, not 8192.
    if (nextAddress == first) return marked ? total / 2 : total;
    at = nextAddress;
    atSize = nextSize;
  }
  return 0;
}

// Reads one link through dma::deviceRead() and decodes it. A link is a 16-byte header (next size,
// flags, next address) followed by either buffer entries or register writes, and mixing the two is
// a fault.
void BridgeBlock::fetchLink(uint32_t n) {
  Channel& c = channels_[n];
  c.pending = 0;
  if (c.nextSize < 16) {
    reportViolation("dma channel " + std::to_string(n) + ": link of " +
                    std::to_string(c.nextSize) + " bytes, shorter than its header");
    c.status |= kFault;
    return;
  }
  std::vector<uint8_t> link(c.nextSize);
  if (!dma::deviceRead(c.next, link.data(), link.size())) {
    c.status |= kFault;
    return;
  }
  ++c.links;
  uint32_t nextSize = 0, flags = 0;
  uint64_t nextAddress = 0;
  std::memcpy(&nextSize, link.data(), 4);
  std::memcpy(&flags, link.data() + 4, 4);
  std::memcpy(&nextAddress, link.data() + 8, 8);
  // Decode every entry now (what the channel fetched); register writes land
  // at the end of the link's transfer time, buffer bytes move as the FIFO
  // allows.
  struct Write {
    uint32_t offset;
    unsigned width;
    uint32_t value;
  };
  auto writes = std::make_shared<std::vector<Write>>();
  std::vector<AddressEntry> entries;
  uint64_t bytes = 0;
  for (size_t at = 16; at + 8 <= link.size();) {
    uint32_t value = 0, control = 0;
    std::memcpy(&value, link.data() + at, 4);
    std::memcpy(&control, link.data() + at + 4, 4);
    // A zero control word marks a 16-byte buffer entry: size, control, address. If fewer than 16
    // bytes are left, it falls through and is reported as undecodable.
    if (control == 0 && at + 16 <= link.size()) {
      uint64_t address = 0;
      std::memcpy(&address, link.data() + at + 8, 8);
      entries.push_back({value, address});
      at += 16;
      continue;
    }
    if ((control & 0x80000000u) == 0 || (control & 0x60000000u) != 0) {
      reportViolation("dma channel " + std::to_string(n) + ": undecodable entry " + hex(control) +
                      " at " + hex(c.next + at));
      c.status |= kFault;
      return;
    }
    // Control 0x90000604 has bit 31 set, width code 2 in bits 28-27 and offset 0x604 in the low 27
    // bits: a 4-byte write to BAR0 offset 0x604.
    const uint32_t code = (control >> 27) & 3;
    const unsigned width = code == 0 ? 1 : code == 1 ? 2 : 4;
    writes->push_back({control & 0x07FFFFFFu, width, value & static_cast<uint32_t>(allOnes(width))});
    bytes += width;
    at += 8;
  }
  // Keeps the first 256 links of a run, so a ring that runs for long does not grow the record
  // without bound.
  if (c.fetched.size() < 256) {
    c.fetched.push_back({c.next, c.nextSize, nextSize, flags, nextAddress, entries});
  }
  const bool last = (flags & 0x80000000u) != 0 || nextSize == 0 || nextAddress == 0;
  // Saved before any transfer starts, because nextLink() and the write event call fetchLink() with
  // only the channel number.
  c.next = nextAddress;
  c.nextSize = nextSize;
  if (!entries.empty() || writes->empty()) {
    if (!writes->empty()) {
      reportViolation("dma channel " + std::to_string(n) +
                      ": a link mixing address entries and register writes");
      c.status |= kFault;
      return;
    }
    c.entries = std::move(entries);
    c.entry = 0;
    c.offset = 0;
    c.lastLink = last;
    if (c.entries.empty()) {
      // A ring without a byte: the channel walks it without moving any.
      if (++c.emptyLinks > 16) {
        // The first 16 empty links in a row are walked; the 17th parks the channel until
        // kickChannel(), so an empty ring stops creating events.
        c.waiting = true;
        return;
      }
    } else {
      c.emptyLinks = 0;
      if (c.endpoint == nullptr) {
        reportViolation("dma channel " + std::to_string(n) +
                        ": address entries on a channel without a FIFO");
        c.status |= kFault;
        return;
      }
    }
    pump(n);
    return;
  }
  // Ten 4-byte writes at 1,000,000,000 bytes per second take 40 ns, and all of them land together
  // at the end of that time.
  const uint64_t ns = bytes * 1000000000ull / latencies_.bytesPerSecond;
  wait(ns);
  Bar0Window* bar0 = &bar0_;
  c.pending = scheduleModelEventAfter(ns, [this, bar0, n, writes, last] {
    std::lock_guard<std::recursive_mutex> guard(bar0->lock());
    Channel& ch = channels_[n];
    ch.pending = 0;
    for (const Write& w : *writes) {
      if (traceChannelWrites_) {
        recordTrace({0, TraceEvent::Origin::kDevice, TraceEvent::Kind::kWrite, bar0->name(),
                     w.offset, w.width, w.value});
      }
      // These writes go through BAR0 like any other access, so they can reach other blocks or this
      // bridge's own registers.
      bar0->write(w.offset, w.width, w.value);
      ch.count += w.width;
    }
    if (last) {
      // The chain is done but stopped stays false: until a stop is written, register 0x58 reads 0
      // and checkQuiet() reports the channel.
      ch.running = false;
    } else {
      fetchLink(n);
    }
  });
  events_.push_back(c.pending);
}

// Only a link without entries costs time here; after a link with data the next one is fetched
// directly. The delay spaces out the walk around an empty ring.
void BridgeBlock::nextLink(uint32_t n, bool last) {
  Channel& c = channels_[n];
  if (last) {
    c.running = false;
    return;
  }
  const uint64_t ns = c.entries.empty() ? latencies_.emptyLinkNs : 0;
  if (ns == 0) {
    fetchLink(n);
    return;
  }
  Bar0Window* bar0 = &bar0_;
  c.pending = scheduleModelEventAfter(ns, [this, bar0, n] {
    std::lock_guard<std::recursive_mutex> guard(bar0->lock());
    channels_[n].pending = 0;
    fetchLink(n);
  });
}

// Moves bytes within the current entry. The caller must keep bytes no larger than what the entry
// has left, because the step to the next entry tests for equality.
void BridgeBlock::moveBytes(uint32_t n, uint64_t bytes) {
  Channel& c = channels_[n];
  const AddressEntry& e = c.entries[c.entry];
  std::vector<uint8_t> data(bytes);
  const uint64_t address = e.address + c.offset;
  bool ok = false;
  if (c.hostToDevice) {
    ok = dma::deviceRead(address, data.data(), bytes);
    if (ok) c.endpoint->deliver(data.data(), bytes);
  } else {
    // The bytes leave the endpoint before the host write is tried, so a failed write loses them
    // and they are not counted.
    c.endpoint->take(data.data(), bytes);
    ok = dma::deviceWrite(address, data.data(), bytes);
  }
  if (!ok) {
    c.status |= kFault;
    c.waiting = true;
    return;
  }
  c.count += bytes;
  c.offset += bytes;
  if (c.offset == e.size) {
    ++c.entry;
    c.offset = 0;
  }
  // Checked after the chunk is counted, so the fault may come up to one chunk later than the
  // configured byte count.
  if (faults_.faultAfterBytes != 0 && c.count >= faults_.faultAfterBytes) {
    c.status |= kFault;
    c.waiting = true;
  }
}

// Drives the current link's buffers until it has to wait, schedules a timed chunk or runs out of
// entries. It is entered from fetchLink(), from kickChannel() and from its own events.
void BridgeBlock::pump(uint32_t n) {
  Channel& c = channels_[n];
  c.pending = 0;
  c.waiting = false;
  while (c.running && !c.stopped && (c.status & kFault) == 0) {
    if (c.entry >= c.entries.size()) {
      nextLink(n, c.lastLink);
      return;
    }
    const uint64_t left = c.entries[c.entry].size - c.offset;
    const uint64_t movable = c.endpoint->movable();
    // Bursts, not trickles: a producing source is given time to fill one.
    const uint64_t want = left < 1024 ? left : 1024;
    if (movable < want) {
      const uint64_t at = c.endpoint->nextReadyNs(want);
      // UINT64_MAX means that no ready time is known. With some bytes at hand they are moved as
      // they are; with none the channel parks without a timer and relies on kickChannel().
      if (at != UINT64_MAX || movable == 0) {
        c.waiting = true;
        if (at != UINT64_MAX) {
          Bar0Window* bar0 = &bar0_;
          c.pending = scheduleModelEvent(at, [this, bar0, n] {
            std::lock_guard<std::recursive_mutex> guard(bar0->lock());
            pump(n);
          });
        }
        return;
      }
    }
    constexpr uint64_t kBurst = 4096;
    // With 5000 bytes left and 8000 movable the chunk is 4096; the next round sees 904 left and
    // asks for only those.
    uint64_t chunk = left < movable ? left : movable;
    if (chunk > kBurst) chunk = kBurst;
    const uint64_t rate = latencies_.dataBytesPerSecond;
    if (rate == 0) {
      moveBytes(n, chunk);
      continue;
    }
    // Rounded up, so a chunk never finishes early: 4096 bytes at 3,000,000,000 bytes per second
    // take 1366 ns, not 1365.
    const uint64_t ns = (chunk * 1000000000ull + rate - 1) / rate;
    Bar0Window* bar0 = &bar0_;
    c.pending = scheduleModelEventAfter(ns, [this, bar0, n, chunk] {
      std::lock_guard<std::recursive_mutex> guard(bar0->lock());
      Channel& ch = channels_[n];
      ch.pending = 0;
      if (!ch.running || ch.stopped) return;
      // Asked again because the endpoint may have changed while the chunk was in flight; only what
      // it can still handle is moved.
      const uint64_t can = ch.endpoint->movable();
      const uint64_t now = chunk < can ? chunk : can;
      if (now != 0) moveBytes(n, now);
      pump(n);
    });
    return;
  }
}

// End-of-run check: each channel that was ever started must have been stopped, and the window
// registers must hold their preset values again.
void BridgeBlock::checkQuiet() {
  for (uint32_t n = 0; n < kMaxChannels; ++n) {
    if (!channels_[n].stopped && channels_[n].starts != 0) {
      reportViolation("dma channel " + std::to_string(n) + " still running at the end");
    }
  }
  if (windowControl_ != presetControl_ || windowPage_ != presetPage_) {
    reportViolation("bridge: 0xC0/0xE0 left at " + hex(windowControl_) + "/" + hex(windowPage_) +
                    " instead of restored");
  }
}

}  // namespace host
