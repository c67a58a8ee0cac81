// The record of one registered map's versions, deciding whether a requested
// version is served.
#pragma once
#include <stdint.h>

#include "vqPeloTools/Version.h"
#include "vqkora/synchronization/tMutex.h"
#include "vqkora/status/tStatus.h"

namespace vqpelotools {

class Registration {
 public:
  // Parses both texts and creates the mutex (-52000 when it cannot be made);
  // versioning is supported when the map's version text is not empty.
  Registration(const char* versionText, const char* oldestCompatibleText,
               nVQKORAS100::tStatus& status);
  virtual ~Registration();

  virtual bool getSupportsVersioning() const { return mSupportsVersioning != 0; }
  virtual Version getVersion() const { return mVersion; }
  virtual Version getOldestCompatibleVersion() const { return mOldestCompatible; }
  // Success, the warning +240000 (newer than the map, still served), or
  // -240000, -240022, -240023.
  virtual void checkVersion(Version requested, nVQKORAS100::tStatus& status) const;

  // Serialises every use of the registered map.
  vqzorvikkbd::nVQKORA000::tRecursiveMutex& getMutex() { return mMutex; }

 private:
  uint8_t mSupportsVersioning;
  Version mVersion;
  Version mOldestCompatible;
  // Declared last: destroyed before the versions.
  vqzorvikkbd::nVQKORA000::tRecursiveMutex mMutex;
};

// A registration that also holds the registered map (not owned).
template <class tMapInterface>
class RegistrationWrapper : public Registration {
 public:
  RegistrationWrapper(tMapInterface* map, nVQKORAS100::tStatus& status)
      : Registration(map->getVersion(), map->getOldestCompatibleVersion(), status), mMap(map) {}
  ~RegistrationWrapper() override {}

  tMapInterface* getMap() const { return mMap; }

 private:
  tMapInterface* mMap;
};

}  // namespace vqpelotools
