// The registry of register maps: one registration (versions and a mutex of
// its own) per map, created when the map is added and deleted when it is
// removed. The maps themselves are never deleted here.
#pragma once
#include <stdint.h>

#include "vqPeloTools/DispatcherBase.h"
#include "vqPeloTools/Registration.h"
#include "vqkora/cppNewDelete/newDelete.h"

namespace vqpelotools {

template <class tMapInterface>
class WrapperDispatcher : public DispatcherBase<RegistrationWrapper<tMapInterface>> {
 public:
  typedef RegistrationWrapper<tMapInterface> tRegistration;
  typedef DispatcherBase<tRegistration> tBase;
  typedef typename tBase::tStatus tStatus;
  typedef typename tBase::tMutex tMutex;
  using tBase::add;
  using tBase::getRegistration;

  WrapperDispatcher() {}
  // Every registration still listed is deleted (with its mutex).
  ~WrapperDispatcher() override { removeAll(); }

  // -240031 / -240024 as the base's; the registration is deleted. Null.
  tRegistration* remove(const char* name, tStatus& status) override {
    if (status.isFatal()) return nullptr;
    delete tBase::remove(name, status);
    return nullptr;
  }
  tRegistration* remove(const char* name) override {
    tStatus dropped;
    return remove(name, dropped);
  }

  // Wraps the map in a new registration with its versions and a new mutex;
  // a map whose version texts do not parse is not registered.
  virtual void add(const char* name, tMapInterface* map, tStatus& status) {
    if (status.isFatal()) return;
    tRegistration* registration = new (VQ_NEW_ARGS(status)) tRegistration(map, status);
    if (registration == nullptr) return;
    tBase::add(name, registration, status);
    if (status.isFatal()) delete registration;
  }

  // The map of the registration found, or null.
  virtual void getRegistration(const char* name, tMapInterface*& map, tStatus& status,
                               tMutex** mutex) {
    tRegistration* registration = nullptr;
    tBase::getRegistration(name, registration, status, mutex);
    map = registration != nullptr ? registration->getMap() : nullptr;
  }

 protected:
  // Removes and deletes every registration, without allocating.
  void removeAll() {
    while (tBase::entryCount() != 0) delete tBase::removeAt(tBase::entryCount() - 1);
  }
};

}  // namespace vqpelotools
