// One waveform-generation block: its traits, staged and committed settings,
// generation commands, download plans with the byte masks of partial first
// and last data words, status bits and streaming space.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "vqcofa/Vector.h"
#include "vqifw/ContextInterface.h"
#include "vqifw/InstructionTarget.h"

namespace vqwgen {

// Borrows the context and the target, so both must outlive it. Settings move from staged to
// committed only after a successful write. Nothing here takes a lock, so callers sharing one
// object must serialise their calls.
class CommandControl {
 public:
  static constexpr uint16_t kUid = 101;
  static constexpr uint16_t kSoftwareVersion = 8;
  static constexpr uint16_t kOldestSupported = 2;
  static constexpr int32_t kTimeoutMs = 1000;
  // Each command is its own bit and is written to register 7 by itself; kCommandRestartMasks is
  // issued only as part of a download batch.
  enum : uint64_t {
    kCommandReset = 1,
    kCommandInitiate = 2,
    kCommandAbort = 4,
    kCommandDownload = 8,
    kCommandResetWriteInterface = 16,
    kCommandRestartMasks = 32,
  };
  enum : uint32_t { kRegCommand = 7, kRegStatus = 8 };

  // Filled by refreshTraits from register reads narrowed to these field widths; the three "has"
  // fields come from the block version instead, at 3, 5 and 6.
  struct Traits {
    uint8_t reg17Value;
    uint8_t reg0Value;
    uint16_t wordWidthBits;
    uint64_t reg3Value;
    uint32_t reg4Value;
    uint16_t reg5Value;
    uint8_t reg1Value;
    uint32_t reg27Value;
    uint32_t reg3PerWord;
    uint32_t wordWidthPerReg1;
    uint32_t reg0Word;
    uint32_t fixedOne;
    uint8_t hasStreamingSettings;
    uint8_t hasModeSelect;
    uint8_t hasRegister31;
  };
  // Covers the fields up to hasRegister31 at offset 46 and omits the one byte of tail padding.
  static constexpr uint64_t kTraitsBytes = 47;

  struct Settings {
    uint16_t reg14Value;
    uint16_t reg13Value;
    uint32_t reg12Count;
    uint8_t reg22Value;
    uint32_t reg18Value;
    uint32_t reg19Value;
    uint32_t reg20Value;
    uint32_t reg21Value;
    uint32_t reg26Value;
    uint32_t pointerLoadValue;
    uint8_t modeSelect;
  };
  // Equals the offset of modeSelect, so a copy of this size stops just before it. A field added
  // ahead of modeSelect must raise it.
  static constexpr uint64_t kDeployBytes = 36;
  // The values are positional: reg14Value is 60, reg13Value 30 and reg12Count 200, so reordering
  // the fields would silently change them.
  static Settings defaultSettings() { return {60, 30, 200, 0, 0, 0, 0, 0, 0, 0, 0}; }

  struct DownloadPlan {
    uint64_t reg10Value;
    uint32_t reg11Value;
    uint8_t useByteMasks;
    // Bytes to skip at the start of the first data word; must not exceed the word's byte count
    // when masks are used.
    uint64_t firstByte;
    // Bytes to drop from the end of the last data word: 10 of 64 leaves bytes 0 to 53.
    uint64_t lastTrim;
    // Compared with the bytes per data word: when it is no larger, the first and last masks are
    // merged into one.
    uint64_t spanBytes;
    uint32_t reg31Value;
  };

  CommandControl(vqifw::ContextInterface* context, vqifw::InstructionTarget* target,
                 nVQKORAS100::tStatus& status);
  virtual ~CommandControl() {}
  CommandControl(const CommandControl&) = delete;
  CommandControl& operator=(const CommandControl&) = delete;

  virtual void getTraits(Traits& out, nVQKORAS100::tStatus& status, bool refresh);
  virtual void deploySettings(const Settings& settings, nVQKORAS100::tStatus& status);
  virtual void deployAllSettings(const Settings& settings, nVQKORAS100::tStatus& status);
  virtual void deployModeSelect(uint8_t mode, nVQKORAS100::tStatus& status);
  virtual void commit(nVQKORAS100::tStatus& status, bool force);
  virtual void commitModeSelect(nVQKORAS100::tStatus& status, bool force);
  virtual void initiate(nVQKORAS100::tStatus& status);
  virtual void reset(nVQKORAS100::tStatus& status);
  virtual void abort(nVQKORAS100::tStatus& status);
  virtual void isGenerationDone(bool& done, nVQKORAS100::tStatus& status);
  virtual void checkReadUnderflow(bool& underflow, nVQKORAS100::tStatus& status);
  // A plan whose firstByte or lastTrim lies past the data word is refused
  // (-52005) before anything is written.
  virtual void initiateDownload(const DownloadPlan& plan, nVQKORAS100::tStatus& status);
  virtual void checkWriteDataBlockStatus(bool& ready, nVQKORAS100::tStatus& status);
  virtual void resetWriteInterface(nVQKORAS100::tStatus& status);
  virtual void resetStreamingWaveformReadWritePointers(nVQKORAS100::tStatus& status);
  virtual uint64_t getStreamingRegionSpaceAvailable(nVQKORAS100::tStatus& status);

  uint64_t readRegister(uint32_t reg, nVQKORAS100::tStatus& status);
  void writeRegister(uint32_t reg, uint64_t value, bool ack, nVQKORAS100::tStatus& status);
  void refreshTraits(nVQKORAS100::tStatus& status);
  bool isVersionAtLeast(uint16_t version) const { return blockVersion() >= version; }
  bool isVersionBelow(uint16_t version) const { return blockVersion() < version; }
  // Derived from the staged mode, not the committed one, because it is used while the batch for
  // the staged settings is being built.
  uint8_t getModeSelectCode() const { return mStaged.modeSelect != 0 ? 1 : 2; }
  const Traits& traits() const { return mTraits; }

 private:
  typedef vqcofa::Vector<vqifw::WriteInstruction> Batch;
  void validate(nVQKORAS100::tStatus& status);
  uint16_t blockVersion() const;
  void append(Batch& batch, uint32_t reg, uint64_t value, nVQKORAS100::tStatus& status);
  void appendModeSelectWrites(Batch& batch, nVQKORAS100::tStatus& status);
  void appendPointerLoad(uint32_t value, uint64_t strobe, Batch& batch, nVQKORAS100::tStatus& status);
  void appendStreamingSettings(const Settings& s, Batch& batch, nVQKORAS100::tStatus& status);
  void appendByteMasks(const DownloadPlan& plan, Batch& batch, nVQKORAS100::tStatus& status);
  void execute(Batch& batch, nVQKORAS100::tStatus& status);
  bool readStatusBit(uint32_t bit, nVQKORAS100::tStatus& status);
  static bool sameSettings(const Settings& a, const Settings& b);

  vqifw::ContextInterface* mContext;   // not owned
  vqifw::InstructionTarget* mTarget;   // not owned
  uint8_t mTraitsValid;
  Traits mTraits;
  Settings mStaged;
  Settings mCommitted;
  // Set only when the full batch succeeded; while it is 0, commit does not skip its writes.
  uint8_t mSettingsCommitted;
  // The same guard for commitModeSelect, which a successful full commit also sets.
  uint8_t mOptionCommitted;
  // Both this and mVersionAtLeast8 are 0 for version 7, and also until refreshTraits has run with
  // a good status.
  uint8_t mVersionBelow7;
  uint8_t mVersionAtLeast8;
  // Emptied at the start of each accepted download, so nothing queued by an earlier one is sent
  // again.
  Batch mDownloadBatch;
};

static_assert(offsetof(CommandControl::Traits, reg3Value) == 8 &&
              offsetof(CommandControl::Traits, reg1Value) == 22 &&
              offsetof(CommandControl::Traits, reg27Value) == 24 &&
              offsetof(CommandControl::Traits, fixedOne) == 40 &&
              offsetof(CommandControl::Traits, hasRegister31) == 46 &&
              sizeof(CommandControl::Traits) == 48);
// Ties modeSelect to offset 36, on which both raw-copy deploy methods rely.
static_assert(offsetof(CommandControl::Settings, reg22Value) == 8 &&
              offsetof(CommandControl::Settings, reg18Value) == 12 &&
              offsetof(CommandControl::Settings, pointerLoadValue) == 32 &&
              offsetof(CommandControl::Settings, modeSelect) == 36 &&
              sizeof(CommandControl::Settings) == 40);
static_assert(offsetof(CommandControl::DownloadPlan, useByteMasks) == 12 &&
              offsetof(CommandControl::DownloadPlan, firstByte) == 16 &&
              offsetof(CommandControl::DownloadPlan, reg31Value) == 40 &&
              sizeof(CommandControl::DownloadPlan) == 48);

}  // namespace vqwgen
