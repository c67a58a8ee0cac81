// The FPGA's instruction port as a block of BAR0 (4 KiB at 0x82000), and the
// instruction space behind it.
//
// Writing 0x1C issues an instruction built from the pieces written to 0x10,
// 0x14 and 0x18 since the previous issue (an unwritten one counts as 0) and
// 0x1C itself. Issued instructions take a credit each from a pool of
// settable size (0x30 reads what is left), complete in order after a
// settable number of status polls and simulated time, execute on the
// instruction space at completion and give their credit back. 0x2C shows
// the last issued instruction: completed, failed, 64-bit result, port
// fault; bits 0-2 clear on every issue. Bit 0 of 0x28 resets the port; bit 1
// reads 1 while the reset runs.
//
// Reported as violations: an issue without a credit or during a reset, a
// write of 0x10/0x14/0x18 whose pieces are all zero, a write of a read-only
// register, a result read while no result is pending, a result read in a
// width other than its own (a 64-bit result is read 0x20 then 0x24, a
// 32-bit one 0x24 alone).
//
// Its waits and statuses are fault points too (host/faults.h), besides the
// switches below: an armed call's wait never ends, or its instruction is
// acknowledged with that status. The instruction points count the issues
// that ask for an answer (reads and acknowledged writes): a posted write
// has no status of its own to fail.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "host/bar0.h"

namespace host {

namespace modelPoint {
// A read of the credits register that would show credits: they stay at 0
// until the next port reset.
inline constexpr const char* kPortCreditsNeverReturn = "board.registerPort.creditsNeverReturn";
// An instruction that never completes (nor does any issued after it) until
// the next port reset.
inline constexpr const char* kPortNeverCompletes = "board.registerPort.neverCompletes";
// An instruction completed with error, its result 1, a negative code
// (kPortFailureResult) or another value (kPortOtherResult); it does not
// execute.
inline constexpr const char* kPortErrorOne = "board.registerPort.errorResultOne";
inline constexpr const char* kPortErrorCode = "board.registerPort.errorResultCode";
inline constexpr const char* kPortErrorOther = "board.registerPort.errorResultOther";
// The port's fault bit, from this instruction's issue until the next reset.
inline constexpr const char* kPortFault = "board.registerPort.fault";
// A port reset that never ends (until the next reset is written).
inline constexpr const char* kPortResetNeverEnds = "board.registerPort.resetNeverEnds";
}  // namespace modelPoint

// The results an instruction failed by kPortErrorCode and kPortErrorOther
// carries (the first a status code of the board's own family).
inline constexpr uint32_t kPortFailureResult = 0xbffa81f0u;
inline constexpr uint32_t kPortOtherResult = 7;

struct Instruction {
  uint8_t subsystem;
  uint32_t address;
  uint64_t data;
  bool read;
  bool ack;
  bool operator==(const Instruction&) const = default;
};

struct InstructionAnswer {
  uint64_t value = 0;
  bool wide = false;   // a 64-bit result
};

// What executes instructions behind the port.
class InstructionSpace {
 public:
  virtual ~InstructionSpace() = default;
  virtual InstructionAnswer execute(const Instruction& instruction) = 0;
  // The port failed an instruction as a fault point armed it: from now on
  // the driver's port refuses every instruction, so what it was in the
  // middle of stays unfinished.
  virtual void portFailed() {}
};

// Every subsystem a file of registers: reads give what was written (0 for a
// register never written, or a preset value).
class RegisterFileSpace : public InstructionSpace {
 public:
  InstructionAnswer execute(const Instruction& instruction) override;
  void preset(uint8_t subsystem, uint32_t address, uint64_t value, bool wide = false);
  uint64_t value(uint8_t subsystem, uint32_t address) const;

 private:
  std::map<std::pair<uint8_t, uint32_t>, InstructionAnswer> registers_;
};

class RegisterPortModel : public RegisterBlock {
 public:
  static constexpr uint64_t kBar0Offset = 0x82000;
  static constexpr uint64_t kBlockSize = 0x1000;
  static constexpr uint32_t kSignature = 0x78759;

  explicit RegisterPortModel(InstructionSpace& space);

  uint64_t read(uint64_t offset, unsigned width) override;
  void write(uint64_t offset, unsigned width, uint64_t value) override;

  // Switches.
  void setSignature(uint32_t value);
  void setVersions(uint32_t portVersion, uint32_t oldestDriverVersion);
  void setCreditPool(uint32_t credits);          // default 16
  void setCreditsStuckAtZero(bool stuck);         // 0x30 reads 0; the pool stays
  // An instruction completes once it is the oldest outstanding one, the
  // status (0x2C, 0x30) was read `polls` times since, and `delayNs` of
  // simulated time have passed since. Default 0 and 0: at once.
  void setCompletion(uint64_t polls, uint64_t delayNs);
  void setResetBusy(uint64_t polls, uint64_t delayNs);   // default 1 poll
  void setResetNeverEnds(bool never);
  void setFault(bool fault);
  // Instruction k (1 = the first issued) completes with error and this
  // result, or never completes.
  void failInstruction(uint64_t k, uint64_t result, bool wide = false);
  void neverComplete(uint64_t k);

  // Every issued instruction, in issue order.
  std::vector<Instruction> log() const;
  // When each logged instruction was issued (simulated nanoseconds).
  std::vector<uint64_t> logTimesNs() const;
  uint64_t issuedCount() const;
  uint32_t outstanding() const;
  uint64_t resets() const;

 private:
  struct Pending {
    uint64_t number;
    Instruction instruction;
    uint64_t polls = 0;
    uint64_t sinceNs = 0;
    bool timing = false;   // became the oldest: counting polls and time
  };

  void advance();   // completes what is due; called on every access
  void complete(Pending& p);
  void issue(uint32_t word);
  void failAsArmed();   // the instruction just issued, as the fault points say
  bool resetRunning();
  void checkPieceWrite(uint64_t offset, uint32_t value);

  InstructionSpace& space_;
  mutable std::recursive_mutex lock_;
  uint32_t signature_ = kSignature;
  uint32_t portVersion_ = 1;
  uint32_t oldestDriverVersion_ = 1;
  uint32_t creditPool_ = 16;
  bool creditsStuck_ = false;
  uint64_t completionPolls_ = 0;
  uint64_t completionDelayNs_ = 0;
  uint64_t resetPolls_ = 1;
  uint64_t resetDelayNs_ = 0;
  bool resetNeverEnds_ = false;
  bool fault_ = false;
  // Set by an armed fault point, cleared by a port reset.
  bool creditsHeld_ = false;
  bool faultLatched_ = false;
  bool resetHeld_ = false;
  std::map<uint64_t, std::pair<uint64_t, bool>> failures_;
  std::set<uint64_t> neverComplete_;

  uint32_t pieces_[3] = {0, 0, 0};         // 0x10, 0x14, 0x18 since the last issue
  uint32_t general_ = 0;
  std::vector<Pending> queue_;
  uint64_t issued_ = 0;
  std::vector<Instruction> log_;
  std::vector<uint64_t> logTimes_;
  // 0x2C and the result of the last issued instruction.
  uint32_t status_ = 0;
  uint64_t result_ = 0;
  bool resultPending_ = false;
  bool resultHighRead_ = false;   // 0x20 read since the result came
  bool resetting_ = false;
  uint64_t resetPollsSeen_ = 0;
  uint64_t resetStartNs_ = 0;
  uint64_t resets_ = 0;
};

}  // namespace host
