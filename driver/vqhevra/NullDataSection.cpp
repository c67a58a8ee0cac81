/*
 * Each method sets code_ in the caller's status and touches no buffer; the false or 0 returned
 * says nothing about a record, so callers must check the status.
 */
#include "vqhevra/NullDataSection.h"

namespace vqhevra {

using nVQKORAS100::tStatus;

bool NullDataSection::reload(tStatus& status) {
  VQ_SET_CODE(status, code_);
  return false;
}
uint32_t NullDataSection::read(tUserBuffer&, tStatus& status) {
  VQ_SET_CODE(status, code_);
  return 0;
}
void NullDataSection::write(tUserBuffer&, tStatus& status) { VQ_SET_CODE(status, code_); }
void NullDataSection::flush(tStatus& status) { VQ_SET_CODE(status, code_); }
uint32_t NullDataSection::getSize(tStatus& status) {
  VQ_SET_CODE(status, code_);
  return 0;
}

}  // namespace vqhevra
