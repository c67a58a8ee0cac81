// The board's bridge as a block of BAR0 (from offset 0): DMA capability
// and channel-layout registers, bridge control, POSC, the register window
// into the bridge's own address space (with the capability list tests
// build), the FPGA programmer, the FPGA controller with IOPort2, the DMA
// channel windows, and the interrupt registers (BridgeModel). Latencies
// run on simulated time as model events; every wait has a fault switch.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/bar0.h"
#include "host/bridge.h"
#include "host/modelEvents.h"

namespace host {

// The bridge's hardware waits and statuses as fault points (host/faults.h):
// an armed call makes that one wait never end, or that one status report a
// failure, as the matching switch of Faults would for every call.
namespace modelPoint {
inline constexpr const char* kPosc = "board.bridge.poscNotFinished";
inline constexpr const char* kQrt5Done = "board.bridge.qrt5ReadNeverDone";
inline constexpr const char* kIoPort2 = "board.bridge.ioPort2NeverSwitches";
inline constexpr const char* kReadyToProgram = "board.bridge.neverReadyToProgram";
inline constexpr const char* kProgrammingDone = "board.bridge.programmingNeverEnds";
inline constexpr const char* kProgrammingFailed = "board.bridge.programmingFailed";
inline constexpr const char* kUnprogrammed = "board.bridge.stillProgrammed";
inline constexpr const char* kChannelStarts = "board.bridge.channelNeverStarts";
inline constexpr const char* kChannelStops = "board.bridge.channelNeverStops";
inline constexpr const char* kChannelFault = "board.bridge.channelFault";
}  // namespace modelPoint

// The far end of a DMA channel that moves buffer bytes (address entries):
// a FIFO of the FPGA design. Called under BAR0's lock.
class DmaEndpoint {
 public:
  virtual ~DmaEndpoint() = default;
  // Bytes the channel may move now: within the FIFO's credits and, device
  // to host, what the FIFO holds.
  virtual uint64_t movable() = 0;
  // Host to device: bytes the channel read from host memory.
  virtual void deliver(const uint8_t* bytes, uint64_t n) = 0;
  // Device to host: bytes the channel takes out of the FIFO.
  virtual void take(uint8_t* bytes, uint64_t n) = 0;
  // When `want` bytes will be movable without a grant (a source
  // producing), as an absolute time; UINT64_MAX when only a grant helps.
  virtual uint64_t nextReadyNs(uint64_t /*want*/) { return UINT64_MAX; }
};

class BridgeBlock : public RegisterBlock {
 public:
  static constexpr uint64_t kSize = 0x10000;
  static constexpr uint32_t kMaxChannels = 16;
  // The register in BAR0 that a geographic-address capability in direct
  // mode may name.
  static constexpr uint64_t kGeographicRegister = 0x700;

  struct Latencies {
    uint64_t readyToProgramNs = 2000000;     // 0x440 with a size -> ReadyToProgram
    uint64_t doneNs = 1000000;               // last byte -> done
    uint64_t unprogramNs = 500000;           // 0x440 without a size -> not programmed
    uint64_t qrt5ReadNs = 2000;              // 0x688 read command -> done bit
    uint64_t ioPort2Ns = 50000;              // register 0 write -> new state
    uint64_t channelStartNs = 5000;          // start command -> bit 14
    uint64_t channelStopNs = 2000;           // stop command -> stopped
    uint64_t bytesPerSecond = 200000000;     // register writes of a channel
    uint64_t dataBytesPerSecond = 400000000; // address entries; 0: at once
    uint64_t emptyLinkNs = 1000;             // fetching a link without entries
  };

  struct Faults {
    bool poscNever2 = false;
    bool qrt5NeverDone = false;
    bool ioPort2Stuck = false;
    bool noReadyToProgram = false;
    bool noDone = false;
    bool programmingFails = false;
    bool stillProgrammed = false;            // un-programming has no effect
    bool channelNeverStarts = false;
    bool channelNeverStops = false;
    bool channelFault = false;               // status bit 27 at start
    uint64_t faultAfterBytes = 0;            // status bit 27 once a channel moved this many
    bool statusBit26 = false;                // status bit 26 from the start on
    enum class Image { kIntact, kCorrupt, kTruncated, kByteSwapped } image = Image::kIntact;
  };

  explicit BridgeBlock(Bar0Window& bar0);
  ~BridgeBlock() override;

  uint64_t read(uint64_t offset, unsigned width) override;
  void write(uint64_t offset, unsigned width, uint64_t value) override;

  // Configuration (before the driver runs).
  void setDmaCapabilities(uint32_t value) { dmaCapabilities_ = value; }
  void setChannel0Offset(uint32_t value) { channel0Offset_ = value; }
  void setFpgaIndex(uint32_t index) { fpgaIndex_ = index & 7; }
  // The value of 0xC0 before the driver touches it (window offset, enable,
  // page shift) and of 0xE0.
  void setWindowRegisters(uint32_t control, uint32_t page);
  void setBridgeWord(uint32_t address, uint32_t value) { space_[address & ~3u] = value; }
  void setBridgeByte(uint32_t address, uint8_t value);
  void setGeographicRegister(uint32_t value) { geographicRegister_ = value; }
  // The image the programmer must receive; without one, images of the
  // three generated sizes are checked against the generated images and
  // others are accepted.
  void expectImage(std::vector<uint8_t> image) { expected_ = std::move(image); }
  void setProgrammed(bool programmed);
  // Called when a download has programmed the FPGA (the image's blocks
  // come up from reset).
  void setOnLoaded(std::function<void()> hook) { onLoaded_ = std::move(hook); }
  void setIOPort2Enabled(bool enabled) { ioPort2_ = enabled ? 0xF0 : 0x01; }
  Latencies& latencies() { return latencies_; }
  Faults& faults() { return faults_; }
  // Channel register writes are traced one by one unless turned off (a
  // full-size image makes millions).
  void setTraceChannelWrites(bool on) { traceChannelWrites_ = on; }

  // State.
  bool programmed() const { return programmedFlags_ >> fpgaIndex_ & 1; }
  bool ioPort2Enabled() const { return ioPort2_ == 0xF0; }
  uint32_t windowControl() const { return windowControl_; }
  uint32_t windowPage() const { return windowPage_; }
  // The bytes of the last image received (kept until the next start).
  const std::vector<uint8_t>& received() const { return received_; }
  uint64_t programmingStarts() const { return programmingStarts_; }
  uint64_t unprogramCommands() const { return unprogramCommands_; }
  bool channelRunning(uint32_t channel) const { return channels_[channel].running; }
  uint64_t channelStarts(uint32_t channel) const { return channels_[channel].starts; }
  uint64_t linksFetched(uint32_t channel) const { return channels_[channel].links; }
  // Sum of the waits the model imposed on the last download (ns).
  uint64_t imposedWaitNs() const { return imposedNs_; }
  void clearImposedWait() { imposedNs_ = 0; }
  BridgeModel& interrupts() { return interrupts_; }

  // Buffer-moving channels. A FIFO block attaches itself to its channel.
  void attachEndpoint(uint32_t channel, DmaEndpoint* endpoint, bool hostToDevice);
  void detachEndpoint(uint32_t channel);
  // Credits or data arrived: a waiting channel moves on.
  void kickChannel(uint32_t channel);
  // The FIFO stopped: a device-to-host channel stops by itself.
  void endpointStopped(uint32_t channel);
  // Bytes one pass over the ring holds (a loop-marked chain holds its
  // buffer twice), taken when the channel started; 0 when unknown.
  uint64_t ringBytes(uint32_t channel) const { return channels_[channel].ring; }
  uint64_t bytesMoved(uint32_t channel) const { return channels_[channel].count; }
  // The channel's byte count as if it had moved that many (a test's way to
  // reach a carry into the high word without moving 4 GiB).
  void setBytesMoved(uint32_t channel, uint64_t count) { channels_[channel].count = count; }
  struct AddressEntry {
    uint32_t size;
    uint64_t address;
    bool operator==(const AddressEntry&) const = default;
  };
  struct FetchedLink {
    uint64_t address;
    uint32_t size;        // bytes fetched
    uint32_t nextSize;
    uint32_t flags;
    uint64_t nextAddress;
    std::vector<AddressEntry> entries;
  };
  // Called on every read of a channel register before it is answered (a
  // test's way to act at an exact point of a poll); null: none.
  void setChannelReadHook(std::function<void(uint32_t channel, uint64_t reg)> hook) {
    readHook_ = std::move(hook);
  }
  // The first links a channel fetched since its last start, in order.
  std::vector<FetchedLink> fetchedLinks(uint32_t channel) const;

  // Reports what is left wrong at the end of a test: a channel still
  // running, the window registers not restored.
  void checkQuiet();

 private:
  struct Channel {
    uint32_t control = 0;
    uint32_t status = 0;
    bool stopped = true;
    bool running = false;
    uint32_t size = 0;
    uint64_t count = 0;
    uint64_t starts = 0;
    uint64_t links = 0;
    uint64_t next = 0;          // bus address of the link to fetch
    uint32_t nextSize = 0;
    ModelEventId pending = 0;
    ModelEventId halting = 0;   // a stop under way; a new start supersedes it
    uint32_t reg00 = 0, reg08 = 0;
    // Buffer moving.
    DmaEndpoint* endpoint = nullptr;
    bool hostToDevice = false;
    bool waiting = false;       // for credits or data
    uint64_t first = 0;         // the chain's first link
    uint64_t ring = 0;
    std::vector<AddressEntry> entries;   // of the link being worked
    size_t entry = 0;
    uint64_t offset = 0;        // in that entry
    uint32_t emptyLinks = 0;    // fetched in a row without an entry
    bool lastLink = false;      // the link being worked ends the chain
    std::vector<FetchedLink> fetched;
  };

  uint64_t channelWindowSize() const { return 1ull << ((dmaCapabilities_ >> 16) & 0xF); }
  uint32_t channelCount() const { return 1u << ((dmaCapabilities_ >> 20) & 0xF); }
  // Channel index and register of a block offset, or false.
  bool channelAt(uint64_t offset, uint32_t& channel, uint64_t& reg) const;
  bool inCapabilityWindow(uint64_t offset) const;
  uint64_t readChannel(uint32_t n, uint64_t reg, unsigned width);
  void writeChannel(uint32_t n, uint64_t reg, unsigned width, uint64_t value);
  void startChannel(uint32_t n);
  void stopChannel(uint32_t n);
  void fetchLink(uint32_t n);
  // Moves buffer bytes of the current link, then fetches the next one.
  void pump(uint32_t n);
  void moveBytes(uint32_t n, uint64_t bytes);
  void nextLink(uint32_t n, bool last);
  void haltChannel(Channel& c);
  ModelEventId scheduleHalt(uint32_t n);
  uint64_t measureRing(uint64_t first, uint32_t size) const;
  void cancelChannel(Channel& c);
  uint64_t readCapabilityWindow(uint64_t offset, unsigned width);
  void programCommand();
  void programData(uint64_t value, unsigned width);
  void acceptByte(uint8_t byte);
  void finishImage();
  void qrt5Command(uint32_t value);
  void wait(uint64_t ns) { imposedNs_ += ns; }
  void schedule(uint64_t ns, std::function<void()> fn, bool imposed = true);
  bool interruptOffset(uint64_t offset) const;

  Bar0Window& bar0_;
  BridgeModel interrupts_;
  uint32_t dmaCapabilities_ = 0x0038C000;
  uint32_t channel0Offset_ = 0x1000;
  uint32_t bridgeControl_ = 0;
  uint32_t presetControl_ = 0x0000200C, presetPage_ = 0;
  uint32_t windowControl_ = 0x0000200C, windowPage_ = 0;
  std::map<uint32_t, uint32_t> space_;
  uint32_t geographicRegister_ = 0;
  uint32_t reg604_ = 0, reg680_ = 0;
  uint32_t qrt5Command_ = 0, qrt5Data_ = 0;
  uint32_t ioPort2_ = 0x01;
  uint32_t fpgaIndex_ = 0;
  uint32_t programmedFlags_ = 0;
  std::function<void()> onLoaded_;
  // Programmer.
  enum class Programmer { kIdle, kWaitingReady, kReceiving, kFinishing };
  Programmer programmer_ = Programmer::kIdle;
  bool sizeLatched_ = false;
  uint32_t imageSize_ = 0;
  uint32_t programStatus_ = 0;
  std::vector<uint8_t> received_;
  std::vector<uint8_t> expected_;
  uint64_t programmingStarts_ = 0;
  uint64_t unprogramCommands_ = 0;
  bool pastSizeReported_ = false;
  std::array<Channel, kMaxChannels> channels_{};
  std::vector<ModelEventId> events_;
  Latencies latencies_;
  Faults faults_;
  bool traceChannelWrites_ = true;
  uint64_t imposedNs_ = 0;
  std::function<void(uint32_t, uint64_t)> readHook_;
};

}  // namespace host
