// The driver of the FPGA design, bound to the board's FPGA child, on a
// kernel thread: it reaches the board kit through the child's parent,
// runs two DMA FIFOs (device to host and host to device, on FIFO blocks
// of the FPGA window) through start, wait, grant, stop and destroy, and
// now and then reloads the FPGA through the download entry. Each step
// holds the run's child lock; the PnP walk takes it, and has the child let
// its FIFOs go, before a transition the child must be stopped for.
#pragma once
#include <cstdint>
#include <memory>

#include "host/fifoBlock.h"

namespace vqzorvikkbd::nVQPLOQ100 {
class iFpgaFifo;
}
namespace vqtest {
class BufferPageList;
}

namespace vqstress {

class StressRun;

class ChildDriver {
 public:
  // The FIFO blocks are mounted in the board's FPGA window.
  explicit ChildDriver(StressRun& run);
  ~ChildDriver();

  void run();
  // With the child lock held: stops and destroys the FIFOs, frees their
  // buffers and forgets the board kit's objects.
  void letGo();

 private:
  struct Fifo {
    vqzorvikkbd::nVQPLOQ100::iFpgaFifo* fifo = nullptr;
    std::unique_ptr<vqtest::BufferPageList> pages;
    uint32_t channel;
    uint32_t base;
    bool hostToDevice;
  };
  void step();
  void* fifoManager();
  void create(Fifo& f);
  void destroy(Fifo& f);
  void reload();

  StressRun& run_;
  uint64_t state_;
  void* manager_ = nullptr;
  Fifo fifos_[2];
  std::unique_ptr<host::FifoBlock> blocks_[2];
};

}  // namespace vqstress
