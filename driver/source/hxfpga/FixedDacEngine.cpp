/*
 * Holds a DAC code in memory until commit writes it, skipping the write when the committed copy is
 * valid and equal.
 */
#include "source/hxfpga/FixedDacEngine.h"

#include "source/hxfpga/fieldPlacement.h"

namespace vqzorvikkbd {

using nVQKORAS100::tStatus;

void FixedDacEngine::reset(tStatus& status) {
  if (status.isFatal()) return;
  mCode = 0;
}

void FixedDacEngine::commit(bool force, tStatus& status) {
  if (status.isFatal()) return;
  if (!force && mCommitted.isValid() && mCode == mCommitted.committed()) return;
  // Invalidated before the write, so after a failure the next commit writes again.
  mCommitted.invalidate();
  updateField(mRegister, 0, 16, mCode, status);
  if (status.isFatal()) return;
  mCommitted.commit(mCode);
}

void FixedDacEngine::setEnable(bool on, tStatus& status) {
  if (status.isFatal()) return;
  writeField(mRegister, 16, 1, on ? 1 : 0, status);
}

}  // namespace vqzorvikkbd
