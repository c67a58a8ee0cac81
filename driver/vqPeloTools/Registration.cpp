/*
 * Holds a map's version range and rules on requests against it. The constructor parses both texts
 * under one status, so a bad first text also stops the second parse, and WrapperDispatcher::add
 * then deletes the registration.
 */
#include "vqPeloTools/Registration.h"

#include "pixki/DynamicAccessInterfaceBase.h"

namespace vqpelotools {

Registration::Registration(const char* versionText, const char* oldestCompatibleText,
                           nVQKORAS100::tStatus& status)
    : mSupportsVersioning(versionText != nullptr && versionText[0] != '\0' ? 1 : 0) {
  Version::parse(mVersion, versionText, status);
  Version::parse(mOldestCompatible, oldestCompatibleText, status);
  mMutex.create(status);
}

Registration::~Registration() {}

void Registration::checkVersion(Version requested, nVQKORAS100::tStatus& status) const {
  if (status.isFatal()) return;
  const bool none = requested == Version::zero();
  if (none) {
    if (mSupportsVersioning) VQ_SET_CODE(status, kStatusVersionRequired);
    return;
  }
  if (!mSupportsVersioning) {
    VQ_SET_CODE(status, kStatusVersionNotSupported);
    return;
  }
  if (requested < mOldestCompatible) {
    VQ_SET_CODE(status, kStatusVersionIncompatible);
    return;
  }
  // With version 3.0.0f1 and oldest 2.0.0f0, 1.9.0f5 is refused above, 2.5.0f0 passes, and 3.1.0f0
  // passes with the warning.
  if (requested > mVersion) VQ_SET_CODE(status, kStatusVersionNewer);
}

// The wrapper the registry keeps for every register map.
template class RegistrationWrapper<pix::DynamicAccessInterfaceBase<nVQKORAS100::tStatus>>;

}  // namespace vqpelotools
