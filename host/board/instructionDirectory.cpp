/*
 * Answers instructions sent to a simulated FPGA: a mounted block that covers the address comes
 * first, then files_ for nonzero subsystems, and the built-in directory for subsystem 0. A reader
 * walks the directory by writing a group index to register 4 and an entry index to register 7,
 * then reading the registers that describe the selection. group_ and entry_ carry that selection
 * between instructions. A walk has to end with a write of 0 to register 3, which the destructor
 * checks.
 */
#include "host/instructionDirectory.h"

#include <string>

#include "host/faults.h"
#include "host/violations.h"

namespace host {

// Entries are listed parent first, and the fifth number counts direct children: 2200 has three,
// the two 2201 entries and 101, and each 2201 is followed by its single 2203.
std::vector<DirectoryGroup> FpgaInstructionSpace::boardDirectory() {
  // Type ids: 2200 generation group, 2201 channel, 2203 frequency list,
  // 101 waveform generation, 700 synchronisation group, 108 fine TDC,
  // 702 sync pulse, 701 Brev generator, 704 trigger sync, 103 PXI routing.
  return {
      {2,
       {{700, 3, 1, 0, 4, 0x0000}, {108, 2, 1, 0, 0, 0x1000}, {702, 1, 1, 0, 0, 0x2000},
        {701, 1, 1, 0, 0, 0x3000}, {704, 2, 2, 0, 0, 0x4000}},
       {}},
      {1,
       {{2200, 4, 1, 0, 3, 0x0000}, {2201, 5, 3, 0, 1, 0x10000}, {2203, 2, 1, 0, 0, 0x18000},
        {2201, 5, 3, 1, 1, 0x20000}, {2203, 2, 1, 1, 0, 0x28000}, {101, 9, 6, 0, 0, 0x40000}},
       {}},
      {3, {{103, 1, 1, 0, 0, 0x0000}}, {}},
  };
}

FpgaInstructionSpace::FpgaInstructionSpace() : groups(boardDirectory()) {}

FpgaInstructionSpace::FpgaInstructionSpace(std::vector<DirectoryGroup> g) : groups(std::move(g)) {}

FpgaInstructionSpace::~FpgaInstructionSpace() {
  // Only a write to register 4 marks the directory as walked. A port failure excuses the missing
  // closing write, since the reader could not finish.
  if (walked_ && closingWrites_ == 0 && !cutShort_) {
    reportViolation("directory: read without the closing write of register 3");
  }
}

void FpgaInstructionSpace::portFailed() { cutShort_ = true; }

void FpgaInstructionSpace::mountBlock(uint8_t subsystem, uint64_t base, uint64_t size,
                                      InstructionSpace& block) {
  // Only the address of the block is stored, so it must stay alive as long as instructions can
  // arrive.
  blocks_.push_back({subsystem, base, size, &block});
}

InstructionAnswer FpgaInstructionSpace::execute(const Instruction& instruction) {
  // The first match in mounting order wins. With a base of 0x10000, address 0x10010 reaches the
  // block as 0x10. Comparing the difference with the size avoids overflow in base + size.
  for (const Mounted& m : blocks_) {
    if (m.subsystem == instruction.subsystem && instruction.address >= m.base &&
        instruction.address - m.base < m.size) {
      Instruction relative = instruction;
      relative.address = static_cast<uint32_t>(instruction.address - m.base);
      return m.block->execute(relative);
    }
  }
  if (instruction.subsystem != 0) return files_.execute(instruction);
  return directory(instruction);
}

InstructionAnswer FpgaInstructionSpace::directory(const Instruction& in) {
  const auto bad = [&](const std::string& what) {
    reportViolation("directory: " + what + " (register " + std::to_string(in.address) + ")");
  };
  if (!in.read) {
    switch (in.address) {
      case 3:
        if (in.data == 0) ++closingWrites_;
        break;
      case 4:
        walked_ = true;
        // A new group drops the entry selection, because the old index may not exist in the new
        // group.
        entry_.reset();
        if (in.data >= groups.size()) {
          bad("group selection out of range");
          // A failed selection clears the old one, so later reads are reported instead of
          // answering for the wrong group.
          group_.reset();
        } else {
          group_ = in.data;
        }
        break;
      case 7:
        if (!group_ || in.data >= groups[*group_].entries.size()) {
          bad("entry selection out of range");
          entry_.reset();
        } else {
          entry_ = in.data;
        }
        break;
      default:
        bad("write of a read-only directory register");
    }
    return {};
  }
  switch (in.address) {
    case 0: return {signature, false};
    case 1: return {version | static_cast<uint64_t>(oldestCompatible) << 32, true};
    // The reported count can differ from the real one, but selection is still checked against
    // groups.size().
    case 2: return {reportedGroupCount.value_or(groups.size()), false};
    case 3: {
      ++readyReads_;
      // Readiness is counted in reads: with readyAfterReads at 2, the third read is the first that
      // can return 1.
      const bool ready = readyAfterReads != kNeverReady && readyReads_ > readyAfterReads;
      // The fault is asked for only once the directory would be ready, and then latches, so
      // register 3 reads 0 from there on.
      if (ready && !readyHeld_ && modelFault(modelPoint::kDirectoryNeverReady)) readyHeld_ = true;
      return {ready && !readyHeld_ ? 1u : 0u, false};
    }
    case 5:
    case 6: {
      if (!group_) {
        bad("group register read before a selection");
        return {};
      }
      const DirectoryGroup& g = groups[*group_];
      if (in.address == 5) return {g.subsystem, false};
      return {g.reportedEntryCount.value_or(g.entries.size()), true};
    }
    case 8: case 9: case 10: case 11: case 12: case 13: {
      if (!group_ || !entry_) {
        bad("entry register read before a selection");
        return {};
      }
      const DirectoryEntry& e = groups[*group_].entries[*entry_];
      // Registers 8 to 13 map onto this array in order, so register 10 gives the oldest version.
      const uint64_t values[6] = {e.uid, e.version, e.oldest, e.instance, e.children, e.baseOffset};
      return {values[in.address - 8], in.address == 13};
    }
    default:
      bad("read of an unknown directory register");
      return {};
  }
}

}  // namespace host
