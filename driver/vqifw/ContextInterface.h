// One IP block of the FPGA as discovery found it: where its registers lie
// in the instruction space, its type, instance and versions, its children.
#pragma once
#include <stdint.h>

#include "vqcofa/Vector.h"
#include "vqifw/Instructions.h"
#include "vqkora/status/tStatus.h"

namespace vqifw {

class ContextInterface;
typedef vqcofa::Vector<ContextInterface*> ContextVector;

class ContextInterface {
 public:
  virtual ~ContextInterface();
  // The block's register at offset as an instruction of its subsystem; the
  // status is not examined.
  virtual ReadInstruction contextualizeRead(uint64_t offset, nVQKORAS100::tStatus& status) = 0;
  virtual WriteInstruction contextualizeWrite(uint64_t offset, uint64_t data,
                                              nVQKORAS100::tStatus& status) = 0;
  // uid bits 0-15, instance 16-23, version 32-47, oldest compatible 48-63.
  virtual uint64_t getInfo(nVQKORAS100::tStatus& status) = 0;
  // Either pointer may be null.
  virtual void getSubsystemAndOffset(uint8_t* subsystem, uint64_t* offset,
                                     nVQKORAS100::tStatus& status) = 0;
  virtual void checkVersion(uint16_t version, uint16_t oldestCompatibleVersion, bool strict,
                            bool* blockTooOld, bool* softwareTooOld,
                            nVQKORAS100::tStatus& status) = 0;
  // The first direct child with that uid and instance, or null.
  virtual ContextInterface* getChild(uint16_t uid, uint8_t instance,
                                     nVQKORAS100::tStatus& status) = 0;
  // Empty the vector, then append the matching direct children in order.
  virtual void getChildrenByUid(uint16_t uid, ContextVector& children,
                                nVQKORAS100::tStatus& status) = 0;
  virtual void getChildren(ContextVector& children, nVQKORAS100::tStatus& status) = 0;
};

}  // namespace vqifw
