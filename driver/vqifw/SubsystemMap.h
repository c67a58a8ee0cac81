// The FPGA's IP blocks as a tree of contexts, read from the directory at
// instruction subsystem 0. Built after every FPGA load; index 0 is the root.
#pragma once
#include <stdint.h>

#include "vqifw/Context.h"
#include "vqifw/InstructionTarget.h"
#include "vqkora/status/tStatus.h"

namespace vqifw {

enum : uint32_t {
  kCodeDirectorySignature = 0xbffa8183u,
  kCodeDirectoryNotReady = 0xbffa8184u,
  kCodeDirectoryTooOld = 0xbffa818bu,
  kCodeDriverTooOldForDirectory = 0xbffa818cu,
};

class SubsystemMap {
 public:
  static constexpr uint32_t kDirectorySignature = 0x6ea04;
  static constexpr uint32_t kDriverVersion = 2;
  static constexpr uint32_t kDriverOldestCompatibleVersion = 2;
  static constexpr int32_t kTimeoutMs = 1000;
  static constexpr int32_t kReadyTimeoutMs = 5000;

  // Discovery and tree building; on failure the map is empty or holds a
  // partial tree that serves only to be destroyed.
  SubsystemMap(InstructionTarget* target, nVQKORAS100::tStatus& status);
  virtual ~SubsystemMap();
  SubsystemMap(const SubsystemMap&) = delete;
  SubsystemMap& operator=(const SubsystemMap&) = delete;

  // Null and -52005 for an index past the tree.
  virtual Context* getContext(uint32_t index, nVQKORAS100::tStatus& status);
  // 0 and -52005 for null or a context of another map.
  virtual uint64_t indexOf(const ContextInterface* context, nVQKORAS100::tStatus& status);

  uint64_t getContextCount() const { return mCount; }

  struct tEntry {
    uint16_t uid;
    uint16_t version;
    uint16_t oldestCompatibleVersion;
    uint8_t instance;
    uint8_t childCount;
    uint64_t baseOffset;
  };
  struct tGroup {
    uint8_t subsystem;
    uint64_t entryCount;
    tEntry* entries;   // owned
  };

 private:
  void discover(InstructionTarget* target, tGroup*& groups, uint64_t& groupCount,
                nVQKORAS100::tStatus& status);
  void buildTree(tGroup* groups, uint64_t groupCount, nVQKORAS100::tStatus& status);
  void destroyContexts();

  Context* mContexts;   // new[]: the element count lies in front
  uint64_t mCount;
};

}  // namespace vqifw
