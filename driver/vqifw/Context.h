// One IP block found by discovery: its place in the instruction space, its
// type, instance and versions, and its direct children (owned by the
// subsystem map, not by the context).
#pragma once
#include <stdint.h>

#include "vqifw/ContextInterface.h"

namespace vqifw {

enum : uint32_t {
  kCodeChildNotFound = 0xbffa8185u,
  kCodeBlockTooOld = 0xbffa8186u,
  kCodeSoftwareTooOld = 0xbffa8187u,
};

class Context : public ContextInterface {
 public:
  Context() = default;
  ~Context() override;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  ReadInstruction contextualizeRead(uint64_t offset, nVQKORAS100::tStatus& status) override;
  WriteInstruction contextualizeWrite(uint64_t offset, uint64_t data,
                                      nVQKORAS100::tStatus& status) override;
  uint64_t getInfo(nVQKORAS100::tStatus& status) override;
  void getSubsystemAndOffset(uint8_t* subsystem, uint64_t* offset,
                             nVQKORAS100::tStatus& status) override;
  void checkVersion(uint16_t version, uint16_t oldestCompatibleVersion, bool strict,
                    bool* blockTooOld, bool* softwareTooOld,
                    nVQKORAS100::tStatus& status) override;
  ContextInterface* getChild(uint16_t uid, uint8_t instance,
                             nVQKORAS100::tStatus& status) override;
  void getChildrenByUid(uint16_t uid, ContextVector& children,
                        nVQKORAS100::tStatus& status) override;
  void getChildren(ContextVector& children, nVQKORAS100::tStatus& status) override;

  // Filled by the subsystem map while it builds the tree; the child array
  // becomes the context's (freed with it).
  void assign(uint8_t subsystem, uint64_t baseOffset, uint16_t uid, uint8_t instance,
              uint16_t version, uint16_t oldestCompatibleVersion);
  void adoptChildren(Context** children, uint8_t count);
  uint8_t getChildCount() const { return static_cast<uint8_t>(mChildCount); }

 private:
  uint8_t mSubsystem = 0;
  uint64_t mBaseOffset = 0;
  uint16_t mUid = 0;
  uint8_t mInstance = 0;
  uint16_t mVersion = 0;
  uint16_t mOldestCompatibleVersion = 0;
  Context** mChildren = nullptr;
  uint64_t mChildCount = 0;
};

}  // namespace vqifw
