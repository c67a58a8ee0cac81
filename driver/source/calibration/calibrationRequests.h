// What the board device's calibration requests do once their gate has
// admitted them and the store is at hand: the password check before every
// external-calibration change, and the counter after data writes.
#pragma once
#include <stdint.h>

#include "source/calibration/CalibrationCounter.h"
#include "source/nonvolatileMemory/NonvolatileMemory.h"

namespace vqzorvikkbd {

struct SysCalData {
  uint64_t selfCalTime;
  uint32_t selfCalValue;
  uint64_t verificationTime;
  uint64_t calDueDate;
};

namespace calibrationRequests {

// Each field from the store in turn; a field whose read fails stays 0.
void getSysCalData(NonvolatileMemory& store, SysCalData& out, nVQKORAS100::tStatus& status);
void writeSelfCalData(NonvolatileMemory& store, nVQKORA000::tUserBuffer& source, uint64_t time,
                      uint32_t value, CalibrationCounter& counter, nVQKORAS100::tStatus& status);
// A corrupt (or never written) section takes only the default password,
// whose hash the new header then keeps.
void writeExternalCalData(NonvolatileMemory& store, nVQKORA000::tUserBuffer& source,
                          uint32_t passwordHash, CalibrationCounter& counter,
                          nVQKORAS100::tStatus& status);
void writeCalDueDate(NonvolatileMemory& store, uint64_t date, uint32_t passwordHash,
                     nVQKORAS100::tStatus& status);
void writeExternalCalVerificationTime(NonvolatileMemory& store, uint64_t time,
                                      uint32_t passwordHash, nVQKORAS100::tStatus& status);
// Writes nothing when the new password hashes like the current one given.
void changeExternalCalPassword(NonvolatileMemory& store, uint32_t newPasswordHash,
                               uint32_t passwordHash, nVQKORAS100::tStatus& status);

}  // namespace calibrationRequests
}  // namespace vqzorvikkbd
