// One simulated board: its PCI function, its BAR0 (attached at a physical
// address) with the bridge block at 0 and the FPGA window declared at
// 0x80000 with the FPGA-side hardware in it, and the presets of the six models (serial number, geographic
// address, revision keys in the bridge's capability list). Other models
// mount their blocks into bar0().
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "host/bar0.h"
#include "host/boardHardware.h"
#include "host/boardBridge.h"
#include "host/monitor.h"
#include "host/pci.h"

namespace host {

// A capability of the bridge's list as tests describe it: its ID, the
// words after its header, and the kind of its next pointer.
struct BridgeCapability {
  uint16_t id;
  std::vector<uint32_t> body;
  uint32_t nextKind = 0;   // 0 absolute, 1 high half from the word before, 2 relative
};

struct BoardPreset {
  uint16_t subsystemId = 0x3A05;
  uint64_t serialNumber = 0;
  uint32_t geographicAddress = 0;      // the slot, 0-31
  std::vector<uint16_t> keys;          // device-specific block; empty: none
  // Where BAR0 is attached; boards present at once each need their own.
  uint64_t bar0Physical = 0xE0000000ull;
};

// The preset of a model (serial numbers and slots differ per model).
BoardPreset boardPreset(uint16_t subsystemId);

class SimulatedBoard {
 public:
  // BAR0's physical address unless the preset gives another.
  static constexpr uint64_t kBar0Physical = 0xE0000000ull;
  static constexpr uint64_t kFpgaWindow = 0x80000;
  static constexpr uint64_t kFpgaWindowSize = 0x80000;
  // Where the capability list and its blocks sit in bridge space.
  static constexpr uint32_t kListPointer = 0x40;
  static constexpr uint32_t kFirstCapability = 0x100;
  static constexpr uint32_t kGeographicSource = 0x800;

  explicit SimulatedBoard(const BoardPreset& preset);
  explicit SimulatedBoard(uint16_t subsystemId = 0x3A05)
      : SimulatedBoard(boardPreset(subsystemId)) {}
  // Reports what the board was left doing (a running channel, the window
  // registers not restored).
  ~SimulatedBoard();
  SimulatedBoard(const SimulatedBoard&) = delete;
  SimulatedBoard& operator=(const SimulatedBoard&) = delete;

  PciFunction& function() { return function_; }
  Bar0Window& bar0() { return bar0_; }
  BridgeBlock& bridge() { return bridge_; }
  // The device monitor, mounted at its BAR0 offset.
  MonitorModel& monitor() { return monitor_; }
  // The FPGA blocks, register port, CPLD and SPI chips, mounted in the FPGA
  // window; each download brings the FPGA blocks up with the words of
  // hardware().nextImage.
  BoardHardware& hardware() { return hardware_; }

  // Replaces the capability list; the first capability's offset goes to
  // word 20 instead of 16 when `firstAt20`.
  void setCapabilities(const std::vector<BridgeCapability>& capabilities, bool firstAt20 = false);
  // The capabilities of a preset: serial number, geographic address
  // (window mode, byte wide, shift 3), device-specific block if any.
  static std::vector<BridgeCapability> presetCapabilities(const BoardPreset& preset);
  // Strict FPGA window: accesses while the FPGA is not programmed or
  // IOPort2 is off read all ones and are reported (on by default).
  void setFpgaStrict(bool strict);

 private:
  PciFunction function_;
  Bar0Window bar0_;
  BridgeBlock bridge_;
  MonitorModel monitor_;
  BoardHardware hardware_;
  BoardPreset preset_;
};

}  // namespace host
