// The board's FPGA-side hardware as one group: the FPGA blocks with the
// flash chip, the register port, the CPLD window behind the clock-tree
// model with its SPI master in front of the LMK04828, the DAC38J84 and the
// adjustment DAC, and the JESD204 link between the transceivers and the
// converter. Mounted into a BAR0 at the blocks' offsets.
#pragma once
#include "host/adjustmentDac.h"
#include "host/bar0.h"
#include "host/clockTree.h"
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
  // A download: the FPGA blocks back to reset with the image's words.
  void reload(const FpgaImageWords& image) { blocks.reload(image); }
  // The words the next download shows.
  FpgaImageWords nextImage;

  FpgaAndCpldBlocks blocks;
  RegisterFileSpace space;
  RegisterPortModel port;
  SimulatedSpiBus bus;
  Lmk04828Chip lmk;
  Dac38j84Chip dac;
  AdjustmentDacChip adjust{AdjustmentDacChip::Form::kAd5686};
  JesdLink link{dac};
  ClockTreeCpld cpld{blocks.cpld, lmk, dac, adjust};
};

}  // namespace host
