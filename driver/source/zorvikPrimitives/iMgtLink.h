// What the clocking primitive's link bring-up needs of the FPGA object: the
// transceiver bring-up and its status check.
#pragma once

#include "vqkora/status/tStatus.h"

namespace vqzorvikkbd {

class iMgtLink {
 public:
  virtual ~iMgtLink() {}
  virtual void initializeMgt(nVQKORAS100::tStatus& status) = 0;
  // linkExpected: the converter's link should be synced by now.
  virtual void checkMgtStatus(bool linkExpected, nVQKORAS100::tStatus& status) = 0;
};

}  // namespace vqzorvikkbd
