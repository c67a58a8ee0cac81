// The registry's lookup with a map name taken from the calling session's
// memory, as the register-map requests send it (no terminator).
#pragma once
#include <stdint.h>

#include "vqPeloTools/WrapperDispatcher.h"
#include "vqcofa/kora/Allocator.h"
#include "vqkora/driver/tDeviceCore.h"
#include "vqkora/memory/tUserBuffer.h"
#include "vqkora/status/statusCodes.h"

namespace vqpelotools {

// Longest map name a request may send, "_Ver" and version included; a
// longer one is refused before anything is allocated or copied.
constexpr uint64_t kMaxRequestedNameLength = 256;

template <class tMapInterface, template <class> class tBaseDispatcher>
class Dispatcher : public tBaseDispatcher<tMapInterface> {
 public:
  typedef tBaseDispatcher<tMapInterface> tBase;
  typedef typename tBase::tStatus tStatus;
  typedef typename tBase::tMutex tMutex;
  using tBase::getRegistration;

  Dispatcher() {}
  ~Dispatcher() override {}

  // Copies length bytes from the session's memory, terminates them (a zero
  // byte inside ends the name there) and looks the name up.
  virtual void getRegistration(const vqzorvikkbd::nVQKORA000::tEventDescriptor* ed,
                               uint64_t nameAddress, uint64_t length, tMapInterface*& map,
                               tStatus& status, tMutex** mutex) {
    if (status.isFatal()) return;
    map = nullptr;
    if (length > kMaxRequestedNameLength) {
      VQ_SET_CODE(status, vqzorvikkbd::nVQKORA000::kStatusInvalidArgument);
      return;
    }
    char* name = vqcofa::kora::Allocator<char>::allocate(length + 1, status);
    if (name == nullptr) return;
    const vqzorvikkbd::nVQKORA000::tUserBuffer buffer(ed, nameAddress, length, status);
    buffer.read(0, name, length, status);
    name[length] = '\0';
    tBase::getRegistration(name, map, status, mutex);
    vqcofa::kora::Allocator<char>::deallocate(name);
  }
};

}  // namespace vqpelotools
