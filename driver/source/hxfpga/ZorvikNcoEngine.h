// The NCO part of a channel: its settings on channel registers 6, 12, 26-29,
// its table written entry by entry through register 7, and the run bit
// (register 6 bit 48).
#pragma once
#include <stdint.h>

#include "source/zorvikPrimitives/CommittedSettingsWrapper.h"
#include "source/hxfpga/engineSettingsTypes.h"
#include "zorvikRegMaps/VQWAVOY13Channel.h"

namespace vqzorvikkbd {

// Holds pending settings beside the last committed ones, and a table whose size comes from the
// hardware. It owns the table but not the registers. Call reset first, then deploy, then commit.
class ZorvikNcoEngine {
 public:
  typedef zorvikRegMaps::tVQWAVOY13Channel Map;
  // The table's index field is 14 bits wide: a longer table would alias.
  static constexpr uint64_t kMaxTableLength = 16384;

  // These are references, so the register objects must outlive the engine. Member names use
  // decimal numbers and the map's types hexadecimal ones: r26 is tRegister1A.
  struct Registers {
    Map::tRegister06& r6;
    Map::tRegister0C& r12;
    Map::tRegister07& r7;
    Map::tRegister14& r20;
    Map::tRegister1A& r26;
    Map::tRegister1B& r27;
    Map::tRegister1C& r28;
    Map::tRegister1D& r29;
  };

  explicit ZorvikNcoEngine(const Registers& registers);
  ~ZorvikNcoEngine();
  ZorvikNcoEngine(const ZorvikNcoEngine&) = delete;
  ZorvikNcoEngine& operator=(const ZorvikNcoEngine&) = delete;

  void reset(nVQKORAS100::tStatus& status);
  void deploySettings(const vqzorvikkbdtypes::NcoSettings* settings);
  // The count must equal getTableLength; the words are copied, and the hardware sees them at the
  // next commit.
  void deployBuffer(const uint32_t* words, uint64_t count, nVQKORAS100::tStatus& status);
  void commit(bool force, nVQKORAS100::tStatus& status);
  void start(nVQKORAS100::tStatus& status) { setRun(true, status); }
  void stop(nVQKORAS100::tStatus& status) { setRun(false, status); }

  uint64_t getGeometryValue() const { return mGeometry; }
  uint64_t getTableLength() const { return mTableLength; }
  // Null for an empty table. A successful reset frees the old array, so do not keep the pointer
  // across it.
  const uint32_t* getTable() const { return mTable; }

 private:
  void setRun(bool on, nVQKORAS100::tStatus& status);
  void writeSettings(nVQKORAS100::tStatus& status);
  void writeTableEntry0(nVQKORAS100::tStatus& status);
  void writeTableEntry(uint64_t i, uint32_t word, nVQKORAS100::tStatus& status);
  static bool sameSettings(const vqzorvikkbdtypes::NcoSettings& a,
                           const vqzorvikkbdtypes::NcoSettings& b);

  Registers mRegisters;
  vqzorvikkbdtypes::NcoSettings mSettings;
  CommittedSettingsWrapper<vqzorvikkbdtypes::NcoSettings> mCommitted;
  uint64_t mGeometry;
  // Number of entries in mTable; reset changes both together.
  uint64_t mTableLength;
  uint32_t* mTable;
  // Set by reset or a changed buffer, and cleared by a complete table write.
  bool mTablePending;
};

}  // namespace vqzorvikkbd
