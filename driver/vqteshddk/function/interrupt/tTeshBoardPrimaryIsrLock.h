// The interrupt-level spin lock under which the platform runs the board's
// service routine, as thread-level code takes it.
#pragma once
#include "vqkora/pci/tPCIDevice.h"
#include "vqteshddk/function/interrupt/iTeshBoardIsrLock.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nFunction {
namespace nInterrupt {

class tTeshBoardPrimaryIsrLock : public iTeshBoardIsrLock {
 public:
  explicit tTeshBoardPrimaryIsrLock(nVQKORA000::tInterruptLockRecord* record) : record_(record) {}
  ~tTeshBoardPrimaryIsrLock() override {}
  bool acquire() override;
  void release() override;
  nVQKORA000::tInterruptLockRecord* getRecord() const { return record_; }

 private:
  nVQKORA000::tInterruptLockRecord* record_;
};

}  // namespace nInterrupt
}  // namespace nFunction
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
