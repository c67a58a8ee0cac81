/*
 * Turns each status-taking self-calibration operation into a report of the stored code, touching
 * no flash and no caller buffer.
 */
#include "source/nonvolatileMemory/NullSelfCalSection.h"

namespace vqzorvikkbd {

using nVQKORAS100::tStatus;

bool NullSelfCalSection::reload(tStatus& status) {
  VQ_SET_CODE(status, code_);
  return false;
}
uint32_t NullSelfCalSection::read(tUserBuffer&, tStatus& status) {
  VQ_SET_CODE(status, code_);
  return 0;
}
void NullSelfCalSection::write(tUserBuffer&, uint64_t, uint32_t, tStatus& status) {
  VQ_SET_CODE(status, code_);
}
void NullSelfCalSection::flush(tStatus& status) { VQ_SET_CODE(status, code_); }
uint32_t NullSelfCalSection::getSize(tStatus& status) {
  VQ_SET_CODE(status, code_);
  return 0;
}
// time keeps the caller's old value, as value does in getValue, so only the status tells that
// nothing was delivered.
void NullSelfCalSection::getTime(uint64_t&, tStatus& status) { VQ_SET_CODE(status, code_); }
void NullSelfCalSection::getValue(uint32_t&, tStatus& status) { VQ_SET_CODE(status, code_); }

}  // namespace vqzorvikkbd
