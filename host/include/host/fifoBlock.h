// A FIFO of the FPGA design as a register block in the FPGA window, tied
// to one bridge DMA channel: control (write-one bits), status (reset done,
// stopped, each after a latency) and grant (adds credits). Device to host
// it is fed by a source of a known byte stream at a set rate; host to
// device a sink captures every byte in order. It reports a control write
// with more than one bit set, a start without a clear before it, and
// credits beyond the channel's ring (over-grant).
#pragma once
#include <cstdint>
#include <vector>

#include "host/board.h"
#include "host/modelEvents.h"

namespace host {

// A FIFO block's waits as fault points: an armed call's reset or stop never
// completes.
namespace modelPoint {
inline constexpr const char* kFifoResetDone = "board.fifo.resetNeverDone";
inline constexpr const char* kFifoStopped = "board.fifo.neverStopped";
}  // namespace modelPoint

class FifoBlock : public RegisterBlock, public DmaEndpoint {
 public:
  static constexpr uint64_t kSize = 0x2C;
  enum : uint32_t {
    kReset = 1u << 0,
    kStart = 1u << 1,
    kStop = 1u << 2,
    kClear = 1u << 4,
    kContinuousStop = 1u << 9,
    kContinuousFinish = 1u << 10,
  };
  enum : uint32_t { kResetDone = 1u << 0, kStopped = 1u << 1 };

  struct Declaration {
    uint32_t registerBase;   // in the FPGA window
    uint32_t channel;
    bool hostToDevice;
  };
  struct Latencies {
    uint64_t resetNs = 3000;
    uint64_t stopNs = 4000;
  };
  struct Faults {
    bool resetNeverDone = false;
    bool neverStopped = false;
  };
  struct Source {
    uint64_t bytesPerSecond = 100000000;
    uint64_t depth = 16384;            // bytes the FPGA FIFO holds
    bool stalled = false;              // produces nothing while set
  };

  FifoBlock(SimulatedBoard& board, Declaration declaration);
  ~FifoBlock() override;

  uint64_t read(uint64_t offset, unsigned width) override;
  void write(uint64_t offset, unsigned width, uint64_t value) override;

  uint64_t movable() override;
  void deliver(const uint8_t* bytes, uint64_t n) override;
  void take(uint8_t* bytes, uint64_t n) override;
  uint64_t nextReadyNs(uint64_t want) override;

  // Byte i of the source's stream.
  static uint8_t sourceByte(uint64_t index) {
    return static_cast<uint8_t>(index * 131 + (index >> 8) * 7 + (index >> 16));
  }

  Latencies& latencies() { return latencies_; }
  Faults& faults() { return faults_; }
  // Takes effect at once (a stalled source resumes from where it was).
  void setSource(const Source& source);
  // Host to device: keep every byte (default) or only count them.
  void setKeepSink(bool keep) { keepSink_ = keep; }
  // The source puts n more bytes into the FIFO at once (as far as it has
  // room), stalled or not.
  void inject(uint64_t n);

  // State, read under BAR0's lock.
  std::vector<uint8_t> sink() const;      // host to device: every byte, in order
  uint64_t sourceTaken() const;           // device to host: stream bytes the channel took
  uint64_t streamStart() const;           // stream index of the first byte since the last start
  uint64_t credits() const;               // granted since the last clear
  bool running() const;
  bool streamEnded() const;               // continuous: the finish bit and every granted byte sent
  uint64_t commands(uint32_t bit) const;  // control writes of the bit

 private:
  void produce();   // brings the source up to now
  void after(uint64_t ns, std::function<void()> fn);
  void control(uint32_t value);

  SimulatedBoard& board_;
  Declaration declaration_;
  Latencies latencies_;
  Faults faults_;
  Source source_;
  uint32_t status_ = kStopped;
  bool running_ = false;
  bool cleared_ = false;
  bool finishing_ = false;
  uint64_t credits_ = 0;
  uint64_t moved_ = 0;           // since the last clear
  uint64_t produced_ = 0;        // stream bytes made
  uint64_t taken_ = 0;           // stream bytes gone (taken or dropped)
  uint64_t streamStart_ = 0;
  uint64_t lastNs_ = 0;
  uint64_t carryNs_ = 0;         // production time not yet a whole byte
  std::vector<uint8_t> sink_;
  bool keepSink_ = true;
  uint64_t commands_[32] = {};
  std::vector<ModelEventId> events_;
};

}  // namespace host
