/*
 * Fails each status-taking operation with the code given at construction, so callers can use the
 * section without testing for its absence.
 */
#include "source/nonvolatileMemory/NullExternalCalSection.h"

namespace vqzorvikkbd {

using nVQKORAS100::tStatus;

bool NullExternalCalSection::reload(tStatus& status) {
  VQ_SET_CODE(status, code_);
  // False goes with the code, so a caller that looks only at the result does not take the reload
  // as done.
  return false;
}
uint32_t NullExternalCalSection::read(tUserBuffer&, tStatus& status) {
  VQ_SET_CODE(status, code_);
  return 0;
}
void NullExternalCalSection::write(tUserBuffer&, uint32_t, tStatus& status) {
  VQ_SET_CODE(status, code_);
}
void NullExternalCalSection::flush(tStatus& status) { VQ_SET_CODE(status, code_); }
uint32_t NullExternalCalSection::getSize(tStatus& status) {
  VQ_SET_CODE(status, code_);
  return 0;
}
// The reference is left untouched here and in the two other getters. A caller has to look at the
// status before using the variable, which may still be uninitialised.
void NullExternalCalSection::getPasswordHash(uint32_t&, tStatus& status) {
  VQ_SET_CODE(status, code_);
}
void NullExternalCalSection::setPasswordHash(uint32_t, tStatus& status) {
  VQ_SET_CODE(status, code_);
}
void NullExternalCalSection::getCalDueDate(uint64_t&, tStatus& status) {
  VQ_SET_CODE(status, code_);
}
void NullExternalCalSection::setCalDueDate(uint64_t, tStatus& status) {
  VQ_SET_CODE(status, code_);
}
void NullExternalCalSection::getVerificationTime(uint64_t&, tStatus& status) {
  VQ_SET_CODE(status, code_);
}
void NullExternalCalSection::setVerificationTime(uint64_t, tStatus& status) {
  VQ_SET_CODE(status, code_);
}

}  // namespace vqzorvikkbd
