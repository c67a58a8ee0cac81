/*
 * Assembles a simulated board: a register window with the bridge, monitor and hardware mounted in
 * it, a PCI function header, and a capability list written into the bridge. Construction mounts
 * the blocks before attaching the window at its physical address, and destruction detaches the
 * window before unmounting. A load through the bridge triggers a reload of the hardware's next
 * image, and the bridge's state also decides whether the FPGA region answers.
 */
#include "host/board.h"

#include "host/iomem.h"

namespace host {

BoardPreset boardPreset(uint16_t subsystemId) {
  BoardPreset p;
  p.subsystemId = subsystemId;
  p.serialNumber = 0x01C0FFEEull + subsystemId;
  // Ranges from 2 to 17, so the shift by 3 in the constructor still fits a byte (17 becomes 136).
  p.geographicAddress = 2 + (subsystemId & 0xF);
  p.keys = {1, 27, 2, 2, 3, 1, 4, 1, 0xFFFF, 0};
  return p;
}

SimulatedBoard::SimulatedBoard(const BoardPreset& preset)
    : bar0_(Bar0Window::kSize), bridge_(bar0_), preset_(preset) {
  function_.subsystemId = preset.subsystemId;
  hardware_.engineLayout = EngineLayout::forModel(preset.subsystemId);
  hardware_.rebuildEngines();
  function_.bars[0] = PciBar{preset.bar0Physical, Bar0Window::kSize, kVQKIXBarMemory};
  function_.applyHeader();
  bar0_.mount(0, bridge_);
  bar0_.mount(MonitorModel::kBar0Offset, monitor_);
  bridge_.interrupts().connect(function_);
  hardware_.mountIn(bar0_);
  bridge_.setOnLoaded([this] { hardware_.reload(hardware_.nextImage); });
  attachWindow(bar0_, preset.bar0Physical);
  setCapabilities(presetCapabilities(preset));
  bridge_.setBridgeByte(kGeographicSource, static_cast<uint8_t>(preset.geographicAddress << 3));
  setFpgaStrict(true);
}

SimulatedBoard::~SimulatedBoard() {
  bridge_.checkQuiet();
  detachWindow(bar0_);
  // The callback captures this, so it is cleared before the hardware is taken apart.
  bridge_.setOnLoaded(nullptr);
  hardware_.unmountFrom(bar0_);
  bar0_.unmount(monitor_);
}

void SimulatedBoard::setFpgaStrict(bool strict) {
  Bar0Window::Region region;
  region.name = "fpga";
  region.base = kFpgaWindow;
  region.size = kFpgaWindowSize;
  region.strict = strict;
  BridgeBlock* bridge = &bridge_;
  region.open = [bridge] { return bridge->programmed() && bridge->ioPort2Enabled(); };
  bar0_.declareRegion(std::move(region));
}

std::vector<BridgeCapability> SimulatedBoard::presetCapabilities(const BoardPreset& preset) {
  std::vector<BridgeCapability> caps;
  caps.push_back({4, {static_cast<uint32_t>(preset.serialNumber),
                      static_cast<uint32_t>(preset.serialNumber >> 32)}});
  // Window mode (4), width 1 byte, shift 3.
  caps.push_back({0x4741, {kGeographicSource, 0x00030104}});
  if (!preset.keys.empty()) {
    std::vector<uint32_t> body;
    // Byte length rounded up to whole words: 3 keys take 6 bytes and give 8, with the last word's
    // upper half zero.
    const uint32_t length = static_cast<uint32_t>(((preset.keys.size() * 2) + 3) & ~size_t{3});
    body.push_back(length);
    for (size_t i = 0; i < preset.keys.size(); i += 2) {
      const uint32_t hi = i + 1 < preset.keys.size() ? preset.keys[i + 1] : 0;
      body.push_back(preset.keys[i] | hi << 16);
    }
    caps.push_back({1, body});
  }
  return caps;
}

void SimulatedBoard::setCapabilities(const std::vector<BridgeCapability>& capabilities,
                                     bool firstAt20) {
  bridge_.setBridgeWord(12, kListPointer);
  // Bit 0 of this word tells which of the two slots holds the list head; the other slot is zeroed.
  bridge_.setBridgeWord(kListPointer, firstAt20 ? 1 : 0);
  bridge_.setBridgeWord(firstAt20 ? 20 : 16, capabilities.empty() ? 0 : kFirstCapability);
  bridge_.setBridgeWord(firstAt20 ? 16 : 20, 0);
  uint32_t at = kFirstCapability;
  for (size_t i = 0; i < capabilities.size(); ++i) {
    const BridgeCapability& c = capabilities[i];
    // Room for the header, the body and a spare word before the next.
    const uint32_t next = i + 1 < capabilities.size()
                              ? (at + static_cast<uint32_t>(4 * (c.body.size() + 2) + 0x3C)) & ~0x3Fu
                              : 0;
    uint32_t pointer = next;
    if (next != 0 && c.nextKind == 2) pointer = next - at;
    // Kind 2 stores the distance to the next capability; kind 1 stores the low 16 bits of its
    // address in the header and the upper 16 in the word just before it.
    if (next != 0 && c.nextKind == 1) {
      pointer = next & 0xFFFC;
      bridge_.setBridgeWord(at - 4, next & 0xFFFF0000u);
    }
    bridge_.setBridgeWord(at, static_cast<uint32_t>(c.id) << 16 | (pointer & 0xFFFC) |
                                  (next != 0 ? c.nextKind : 0));
    for (size_t w = 0; w < c.body.size(); ++w) {
      bridge_.setBridgeWord(at + 4 + static_cast<uint32_t>(4 * w), c.body[w]);
    }
    at = next;
  }
}

}  // namespace host
