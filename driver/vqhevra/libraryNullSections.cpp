/*
 * Answers calls on a calibration section whose region cannot be used. Each operation defined here
 * ignores its other arguments, passes the stored code to the caller's status together with the
 * class name and the line, and returns false or 0 where a result is due. No storage is touched and
 * no member changes, so calls may come in any order.
 */
#include "vqhevra/libraryNullSections.h"

namespace vqhevra {

using nVQKORAS100::tStatus;

namespace {
// The status record names the reporting class.
#define VQ_NULL_REPORT(file) status.setCode(code_, VQ_COMPONENT, file, __LINE__)
// Passed where setCode takes a file name, so a status shows which of the three classes reported
// it.
constexpr const char* kFactory = "NullFactoryCalSection";
constexpr const char* kExternal = "NullExternalCalSection";
constexpr const char* kSelf = "NullSelfCalSection";
}  // namespace

// The comma runs the report first and then yields false. That false does not mean the record was
// reloaded, so callers must look at the status.
bool NullFactoryCalSection::reload(tStatus& status) { return VQ_NULL_REPORT(kFactory), false; }
uint32_t NullFactoryCalSection::read(tUserBuffer&, tStatus& status) {
  return VQ_NULL_REPORT(kFactory), 0;
}
void NullFactoryCalSection::write(tUserBuffer&, tStatus& status) { VQ_NULL_REPORT(kFactory); }
void NullFactoryCalSection::flush(tStatus& status) { VQ_NULL_REPORT(kFactory); }
uint32_t NullFactoryCalSection::getSize(tStatus& status) { return VQ_NULL_REPORT(kFactory), 0; }

bool NullExternalCalSection::reload(tStatus& status) { return VQ_NULL_REPORT(kExternal), false; }
uint32_t NullExternalCalSection::read(tUserBuffer&, tStatus& status) {
  return VQ_NULL_REPORT(kExternal), 0;
}
void NullExternalCalSection::write(tUserBuffer&, uint32_t, tStatus& status) {
  VQ_NULL_REPORT(kExternal);
}
void NullExternalCalSection::flush(tStatus& status) { VQ_NULL_REPORT(kExternal); }
uint32_t NullExternalCalSection::getSize(tStatus& status) { return VQ_NULL_REPORT(kExternal), 0; }
// The hash is left as the caller had it, so its value means nothing after this call.
void NullExternalCalSection::getPasswordHash(uint32_t&, tStatus& status) {
  VQ_NULL_REPORT(kExternal);
}
void NullExternalCalSection::setPasswordHash(uint32_t, tStatus& status) {
  VQ_NULL_REPORT(kExternal);
}
void NullExternalCalSection::getCalDueDate(uint32_t&, tStatus& status) {
  VQ_NULL_REPORT(kExternal);
}
void NullExternalCalSection::setCalDueDate(uint32_t, tStatus& status) {
  VQ_NULL_REPORT(kExternal);
}
// Neither time word is written.
void NullExternalCalSection::getVerificationTime(uint64_t&, uint64_t&, tStatus& status) {
  VQ_NULL_REPORT(kExternal);
}
void NullExternalCalSection::setVerificationTime(uint64_t, uint64_t, tStatus& status) {
  VQ_NULL_REPORT(kExternal);
}

bool NullSelfCalSection::reload(tStatus& status) { return VQ_NULL_REPORT(kSelf), false; }
uint32_t NullSelfCalSection::read(tUserBuffer&, tStatus& status) {
  return VQ_NULL_REPORT(kSelf), 0;
}
void NullSelfCalSection::write(tUserBuffer&, uint64_t, uint64_t, uint32_t, tStatus& status) {
  VQ_NULL_REPORT(kSelf);
}
void NullSelfCalSection::flush(tStatus& status) { VQ_NULL_REPORT(kSelf); }
uint32_t NullSelfCalSection::getSize(tStatus& status) { return VQ_NULL_REPORT(kSelf), 0; }
void NullSelfCalSection::getTime(uint64_t&, uint64_t&, tStatus& status) { VQ_NULL_REPORT(kSelf); }
void NullSelfCalSection::getValue(uint32_t&, tStatus& status) { VQ_NULL_REPORT(kSelf); }

}  // namespace vqhevra
