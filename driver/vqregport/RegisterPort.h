// The driver's side of the FPGA's instruction port: packs instructions into
// the port's registers, issues them under the port's credits, waits for
// their completion and collects results. After a failure every instruction
// fails with the stored code until recover succeeds.
#pragma once
#include <stdint.h>

#include "objects/codegen/pixgen/RegisterPortRegMap.h"
#include "vqifw/InstructionTarget.h"
#include "vqregport/PCIRegisterAccessor.h"
#include "vqkora/status/tStatus.h"

namespace vqregport {

enum : uint32_t {
  kCodeInstructionError = 0xbffa8189u,     // completed with error, result 1
  kCodeReadTimedOut = 0xbffa8180u,
  kCodeWriteTimedOut = 0xbffa8181u,
  kCodePortTooOld = 0xbffa818bu,
  kCodeDriverTooOld = 0xbffa818cu,
  kCodePortFault = 0xbffa818du,
  kCodeInstructionFailed = 0xbffa818eu,    // completed with error, another result
  kCodeResetTimedOut = 0xbffa818fu,
  kCodeNoCredits = 0xbffa8190u,
};

class RegisterPort : public vqifw::InstructionTarget {
 public:
  static constexpr uint32_t kSignature = 0x78759;
  static constexpr uint64_t kBlockSize = 4096;
  // Our own version pair, compared with what the port hardware reports.
  static constexpr uint32_t kDriverVersion = 1;
  static constexpr uint32_t kDriverOldestCompatibleVersion = 1;
  static constexpr int32_t kResetTimeoutMs = 1000;

  // Checks signature and versions and resets the port; a failure stays in
  // the port (every later operation reports it).
  RegisterPort(PCIRegisterAccessor* accessor, nVQKORAS100::tStatus& status);
  ~RegisterPort() override;

  void read(const vqifw::ReadInstruction* instruction, uint64_t* result,
            nVQKORAS100::tStatus& status, int32_t timeoutMs) override;
  void readMultiple(const vqifw::ReadInstruction* instructions, uint64_t count,
                    uint64_t* results, nVQKORAS100::tStatus& status,
                    int32_t timeoutMs) override;
  void write(const vqifw::WriteInstruction* instruction, bool ack,
             nVQKORAS100::tStatus& status, int32_t timeoutMs) override;
  void writeMultiple(const vqifw::WriteInstruction* instructions, uint64_t count, bool ack,
                     nVQKORAS100::tStatus& status, int32_t timeoutMs) override;
  // Resets the port and clears the stored failure; a port that never
  // initialised only reports its failure again.
  void recover(nVQKORAS100::tStatus& status) override;

  uint32_t getCredits() const { return mCredits; }
  int64_t getStickyCode() const { return mSticky.getCode(); }
  bool isInitialized() const { return mNotInitialized == 0; }

 private:
  struct tPacket {
    uint8_t bytes[16];
  };
  static tPacket makePacket(uint8_t subsystem, uint64_t address, uint64_t data, bool read,
                            bool ack);

  // Common frame of every operation: false when the caller or the stored
  // failure already holds an error.
  bool enter(nVQKORAS100::tStatus& status);
  // Only errors are kept: a caller's warning must not reach later calls.
  void leave(nVQKORAS100::tStatus& status);

  void issue(const tPacket& packet, nVQKORAS100::tStatus& status, int32_t timeoutMs);
  // True when the time-out passed before the instruction completed; sets
  // the codes of a fault or an error completion. wide receives bit 2.
  bool waitForCompletion(nVQKORAS100::tStatus& status, int32_t timeoutMs, bool& wide);
  uint64_t readResult(bool wide, nVQKORAS100::tStatus& status);
  void writeOne(const vqifw::WriteInstruction& instruction, bool ack,
                nVQKORAS100::tStatus& status, int32_t timeoutMs);
  void resetPort(nVQKORAS100::tStatus& status);

  vqregport_regmap::tRegisterPortRegMap mMap;
  uint32_t mCredits;
  nVQKORAS100::tStatus mSticky;
  uint8_t mNotInitialized;
};

}  // namespace vqregport
