// Instruction-framework doubles: a target that records what it is asked to
// execute and answers from a table, and a context at a fixed place in the
// instruction space. Built without RTTI, like the driver they derive from.
#pragma once
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "vqifw/ContextInterface.h"
#include "vqifw/InstructionTarget.h"

namespace vqtest {

// One logged instruction. Batches are logged as one entry per instruction, not as one entry for
// the batch.
struct TargetCall {
  enum Kind : uint8_t { kRead, kWrite };
  Kind kind;
  uint8_t subsystem;
  uint64_t address;
  uint64_t data;      // written data, or 0 for reads
  // Logged as false for reads, which take no ack.
  bool ack;
  int32_t timeoutMs;
  // Compares every field, so a test can match the whole log against an expected list, time-outs
  // included.
  bool operator==(const TargetCall&) const = default;
};

// An instruction target without hardware behind it. Tests fill values and failWith beforehand and
// inspect calls afterwards; the three are public and unsynchronised.
class RecordingTarget : public vqifw::InstructionTarget {
 public:
  ~RecordingTarget() override;
  void read(const vqifw::ReadInstruction* instruction, uint64_t* result,
            nVQKORAS100::tStatus& status, int32_t timeoutMs) override;
  void readMultiple(const vqifw::ReadInstruction* instructions, uint64_t count,
                    uint64_t* results, nVQKORAS100::tStatus& status,
                    int32_t timeoutMs) override;
  void write(const vqifw::WriteInstruction* instruction, bool ack, nVQKORAS100::tStatus& status,
             int32_t timeoutMs) override;
  void writeMultiple(const vqifw::WriteInstruction* instructions, uint64_t count, bool ack,
                     nVQKORAS100::tStatus& status, int32_t timeoutMs) override;
  void recover(nVQKORAS100::tStatus& status) override;

  // In order of arrival. Instructions that come with a fatal status are not added.
  std::vector<TargetCall> calls;
  // Keyed by subsystem and address. Successful writes store here as well, replacing an answer set
  // by the test.
  std::map<std::pair<uint8_t, uint64_t>, uint64_t> values;   // read answers
  // Zero means no failure is armed. It resets after one instruction, and one skipped for a fatal
  // status does not use it up.
  int64_t failWith = 0;   // the next instruction fails with this code
};

// Turns offsets into instructions by adding a fixed base and naming a fixed subsystem. It has no
// children, and its methods leave the status alone.
class FixedContext : public vqifw::ContextInterface {
 public:
  FixedContext(uint8_t subsystem, uint64_t baseOffset)
      : subsystem_(subsystem), baseOffset_(baseOffset) {}
  ~FixedContext() override;
  vqifw::ReadInstruction contextualizeRead(uint64_t offset, nVQKORAS100::tStatus&) override {
    // With a base of 0x1000, offset 0x24 gives address 0x1024.
    return {subsystem_, baseOffset_ + offset};
  }
  vqifw::WriteInstruction contextualizeWrite(uint64_t offset, uint64_t data,
                                             nVQKORAS100::tStatus&) override {
    return {subsystem_, baseOffset_ + offset, data};
  }
  uint64_t getInfo(nVQKORAS100::tStatus&) override { return 0; }
  void getSubsystemAndOffset(uint8_t* subsystem, uint64_t* offset,
                             nVQKORAS100::tStatus&) override {
    // Either pointer may be null when the caller wants only the other value.
    if (subsystem != nullptr) *subsystem = subsystem_;
    if (offset != nullptr) *offset = baseOffset_;
  }
  // Writes neither bool result, so the caller must initialise both before the call.
  void checkVersion(uint16_t, uint16_t, bool, bool*, bool*, nVQKORAS100::tStatus&) override {}
  vqifw::ContextInterface* getChild(uint16_t, uint8_t, nVQKORAS100::tStatus&) override {
    return nullptr;
  }
  void getChildrenByUid(uint16_t, vqifw::ContextVector& children,
                        nVQKORAS100::tStatus&) override {
    // Empties the caller's vector, so entries from an earlier query do not pass for children.
    children.clear();
  }
  void getChildren(vqifw::ContextVector& children, nVQKORAS100::tStatus&) override {
    children.clear();
  }

 private:
  uint8_t subsystem_;
  uint64_t baseOffset_;
};

}  // namespace vqtest
