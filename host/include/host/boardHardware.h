// The board's FPGA-side hardware as one group: the FPGA blocks with the
// flash chip, the register port with the image's IP blocks behind it (their
// directory, the engine blocks and the routing block), the CPLD window
// behind the clock-tree model with its SPI master in front of the LMK04828,
// the DAC38J84 and the adjustment DAC, and the JESD204 link between the
// transceivers and the converter. Mounted into a BAR0 at the blocks'
// offsets.
#pragma once
#include <memory>

#include "host/adjustmentDac.h"
#include "host/bar0.h"
#include "host/clockTree.h"
#include "host/engineBlocks.h"
#include "host/registerPort.h"
#include "host/registerTable.h"
#include "host/spiChip.h"

namespace host {

class BoardHardware {
 public:
  BoardHardware();
  ~BoardHardware();
  BoardHardware(const BoardHardware&) = delete;
  BoardHardware& operator=(const BoardHardware&) = delete;

  void mountIn(Bar0Window& bar0);
  void unmountFrom(Bar0Window& bar0);
  // A download: the FPGA blocks back to reset with the image's words, and
  // the IP blocks of `engineLayout` built afresh (every register at reset).
  void reload(const FpgaImageWords& image);
  // The words the next download shows.
  FpgaImageWords nextImage;
  // The IP blocks every download brings (a two-channel image with the
  // routing block until a board sets its model's).
  EngineLayout engineLayout = EngineLayout::forModel(0x3A06);
  // The backplane the synchronisation blocks of the next download sit on,
  // shared with other boards; null: one of their own.
  Backplane* backplane = nullptr;
  // Builds the IP blocks of `engineLayout` now, as a download would.
  void rebuildEngines();
  // The IP blocks of the image loaded last; replaced by every download.
  EngineFpga& engines() { return *engines_; }

  FpgaAndCpldBlocks blocks;
  // What the register port executes: the current image's instruction space.
  class ImageSpace : public InstructionSpace {
   public:
    explicit ImageSpace(BoardHardware& owner) : owner_(owner) {}
    InstructionAnswer execute(const Instruction& instruction) override;
    void portFailed() override;

   private:
    BoardHardware& owner_;
  };
  ImageSpace space{*this};
  RegisterPortModel port;
  SimulatedSpiBus bus;
  Lmk04828Chip lmk;
  Dac38j84Chip dac;
  AdjustmentDacChip adjust{AdjustmentDacChip::Form::kAd5686};
  JesdLink link{dac};
  ClockTreeCpld cpld{blocks.cpld, lmk, dac, adjust};

 private:
  std::mutex enginesLock_;   // a download replaces the blocks while the port may execute
  std::unique_ptr<EngineFpga> engines_;
};

}  // namespace host
