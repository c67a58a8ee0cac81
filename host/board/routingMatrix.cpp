/*
 * Models a block of routing registers reached through an instruction space. execute() hands
 * instructions for another subsystem to the next space, answers identity and size registers from
 * fixed members, and keeps the others in a map where an absent entry reads as zero. Accepted
 * writes go both to the map and to an ordered log, and the accessors read these under the same
 * lock.
 */
#include "host/routingMatrix.h"

#include <string>

#include "host/violations.h"

namespace host {

RoutingMatrixModel::RoutingMatrixModel(uint8_t subsystem, uint64_t baseOffset,
                                       InstructionSpace* rest)
    : subsystem_(subsystem), base_(baseOffset), rest_(rest) {}

void RoutingMatrixModel::load() {
  std::lock_guard<std::mutex> guard(lock_);
  // The write log survives a load; clearLog() empties it.
  registers_.clear();
}

bool RoutingMatrixModel::isReadOnly(uint32_t reg) {
  return reg == 0 || (reg >= 5 && reg <= 12) || reg == 32;
}

InstructionAnswer RoutingMatrixModel::execute(const Instruction& instruction) {
  if (instruction.subsystem != subsystem_) {
    // Forwarded before lock_ is taken, so the next space runs without this model's lock held.
    if (rest_ != nullptr) return rest_->execute(instruction);
    reportViolation("routing matrix: instruction for subsystem " +
                    std::to_string(instruction.subsystem));
    return {};
  }
  std::lock_guard<std::mutex> guard(lock_);
  // The lower bound is tested first because the unsigned subtraction would wrap for an address
  // below base_.
  if (instruction.address < base_ || instruction.address - base_ > kLastRegister) {
    reportViolation("routing matrix: access outside the block at " +
                    std::to_string(instruction.address));
    return {};
  }
  const uint32_t reg = static_cast<uint32_t>(instruction.address - base_);
  if (instruction.read) {
    switch (reg) {
      case 0: return {readback, false};
      case 5: return {sourceCount, false};
      case 6: return {lineCountA, false};
      case 7: return {lineCountB, false};
      case 9: return {matrixVersion, false};
      case 10: return {matrixOldestVersion, false};
      case 11: return {matrixId, false};
      case 12: return {lineCountC, false};
      default: {
        const auto it = registers_.find(reg);
        return {it == registers_.end() ? 0 : it->second, false};
      }
    }
  }
  if (isReadOnly(reg)) {
    reportViolation("routing matrix: write of read-only register " + std::to_string(reg));
    return {};
  }
  const uint32_t value = static_cast<uint32_t>(instruction.data);
  if (reg >= 512 && reg < 1024) {
    // Registers 512-767 and 768-1023 share one line numbering: register 800 gives 288 % 256 = 32,
    // the first index reported. The write is still stored.
    const uint32_t line = (reg - 512) % 256;
    if (line >= 32) {
      reportViolation("routing matrix: group line index " + std::to_string(line));
    }
    const uint32_t before = registers_.count(reg) != 0 ? registers_[reg] : 0;
    // XOR leaves the changed bits. From 0, writing a non-zero source together with kEnable is
    // reported; writing the source first and then the same source with kEnable is not.
    if (((before ^ value) & kEnable) != 0 && ((before ^ value) & ~kEnable) != 0) {
      reportViolation("routing matrix: register " + std::to_string(reg) +
                      " switched and changed its source in one write");
    }
  }
  registers_[reg] = value;
  writes_.push_back({reg, value});
  return {};
}

RoutingMatrixModel::Route RoutingMatrixModel::route(uint32_t reg) const {
  const uint32_t v = value(reg);
  return {v & ~kEnable, (v & kEnable) != 0};
}

uint32_t RoutingMatrixModel::value(uint32_t reg) const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto it = registers_.find(reg);
  return it == registers_.end() ? 0 : it->second;
}

std::vector<std::pair<uint32_t, uint32_t>> RoutingMatrixModel::writes() const {
  std::lock_guard<std::mutex> guard(lock_);
  return writes_;
}

void RoutingMatrixModel::clearLog() {
  std::lock_guard<std::mutex> guard(lock_);
  writes_.clear();
}

}  // namespace host
