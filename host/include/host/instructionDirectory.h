// The FPGA's instruction space as the board carries it: subsystem 0 is the
// directory of IP blocks, every other subsystem a register file.
//
// Directory registers (instruction addresses of subsystem 0): 0 signature,
// 1 version (bits 0-31) and oldest compatible version (bits 32-63), 2 group
// count, 3 ready (the driver writes 0 when it is done), 4 group select,
// 5 the group's subsystem, 6 its entry count, 7 entry select, 8-13 the
// entry's uid, version, oldest version, instance, child count, base offset.
//
// Reported as violations: entry registers read before a selection, a
// selection out of range, a directory walked without the closing write.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "host/registerPort.h"

namespace host {

// The directory's wait as a fault point (host/faults.h): a read of register
// 3 that would show the directory ready finds it never ready (this load).
namespace modelPoint {
inline constexpr const char* kDirectoryNeverReady = "board.directory.neverReady";
}  // namespace modelPoint

struct DirectoryEntry {
  uint16_t uid;
  uint16_t version;
  uint16_t oldest;
  uint8_t instance;
  uint8_t children;
  uint64_t baseOffset;
};

struct DirectoryGroup {
  uint8_t subsystem;
  std::vector<DirectoryEntry> entries;
  // What register 6 reports; the real count when not set.
  std::optional<uint64_t> reportedEntryCount;
};

class FpgaInstructionSpace : public InstructionSpace {
 public:
  static constexpr uint32_t kSignature = 0x6ea04;
  static constexpr uint64_t kNeverReady = UINT64_MAX;

  FpgaInstructionSpace();   // the board's default directory
  explicit FpgaInstructionSpace(std::vector<DirectoryGroup> groups);
  ~FpgaInstructionSpace() override;

  InstructionAnswer execute(const Instruction& instruction) override;
  // A walk the port cut short cannot be closed: not reported. (The port
  // says so when it fails an instruction, which may still execute.)
  void portFailed() override;

  // The board's directory: generation group with channels and frequency
  // lists, waveform generation, synchronisation group, trigger routing.
  static std::vector<DirectoryGroup> boardDirectory();

  // Switches.
  std::vector<DirectoryGroup> groups;
  uint32_t signature = kSignature;
  uint32_t version = 2;
  uint32_t oldestCompatible = 2;
  std::optional<uint64_t> reportedGroupCount;
  uint64_t readyAfterReads = 0;   // register 3 reads 1 from read k + 1 on

  // What happened.
  bool closed() const { return closingWrites_ > 0; }
  uint64_t closingWrites() const { return closingWrites_; }
  uint64_t readyReads() const { return readyReads_; }
  RegisterFileSpace& registerFiles() { return files_; }

  // A block model answering the instructions of `subsystem` at addresses
  // base .. base + size - 1, with addresses relative to base.
  void mountBlock(uint8_t subsystem, uint64_t base, uint64_t size, InstructionSpace& block);

 private:
  InstructionAnswer directory(const Instruction& instruction);

  RegisterFileSpace files_;
  struct Mounted {
    uint8_t subsystem;
    uint64_t base, size;
    InstructionSpace* block;
  };
  std::vector<Mounted> blocks_;
  std::optional<uint64_t> group_;
  std::optional<uint64_t> entry_;
  bool walked_ = false;
  bool cutShort_ = false;
  bool readyHeld_ = false;
  uint64_t closingWrites_ = 0;
  uint64_t readyReads_ = 0;
};

}  // namespace host
