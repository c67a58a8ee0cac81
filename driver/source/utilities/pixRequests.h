// The register-map requests' work once the board device has opened its
// shared gate and fetched the registry from the primitive set: name
// resolution from user memory, the map operation under the registration's
// mutex, and the registry's own requests. Each returns at once when the
// status already holds an error; a warning (a newer version asked) lets the
// request go on and is returned with it.
#pragma once
#include <stdint.h>

#include "pixki/DynamicAccessInterfaceBase.h"
#include "vqPeloTools/pixDispatcher.h"
#include "vqkora/driver/tDeviceCore.h"
#include "vqkora/status/tStatus.h"

namespace vqzorvikkbd {

// Ex requests pass an extension below 2^24 to the map.
constexpr uint64_t kPixExtensionLimit = 0x1000000;
// getRegisterFormat never reports more fields than this.
constexpr uint32_t kPixMaxFormatFields = 64;

// The map named by the request: mapNameLength bytes at mapNameAddress of
// the calling session, optionally with "_Ver" and a version.
struct tPixMapName {
  uint64_t address;
  uint64_t length;
};

enum class tPixOperation : uint8_t { kWrite, kRead, kFlush, kRefresh, kSet, kGet };

// One field operation. Plain requests (ex false) pass a 32-bit value
// zero-extended and extension 0, and get a read value cut to 32 bits; Ex
// requests pass their extension (-52002 after the mutex is taken when it is
// 2^24 or more, and the map is not touched).
void pixFieldRequest(const nVQKORA000::tEventDescriptor* ed,
                     vqpelotools::tPixDispatcher& registry, const tPixMapName& name,
                     tPixOperation operation, uint32_t fieldId, uint64_t& value, bool force,
                     bool ex, uint64_t extension, nVQKORAS100::tStatus& status);

void pixFlushRegMap(const nVQKORA000::tEventDescriptor* ed, vqpelotools::tPixDispatcher& registry,
                    const tPixMapName& name, bool force, nVQKORAS100::tStatus& status);

// fieldCount: the caller's capacity on entry (at most 64 are used); on
// success the register's number of fields, whose classes (one byte each)
// and masks (u64 each) go to user memory. Too small: -52019, fieldCount
// unchanged, nothing written; unknown register: -52002, fieldCount 0.
void pixGetRegisterFormat(const nVQKORA000::tEventDescriptor* ed,
                          vqpelotools::tPixDispatcher& registry, const tPixMapName& name,
                          uint32_t fieldId, uint32_t& fieldCount, uint64_t fieldTypesAddress,
                          uint64_t fieldMasksAddress, nVQKORAS100::tStatus& status);

uint64_t pixGetNumberOfRegistrations(vqpelotools::tPixDispatcher& registry);
uint64_t pixGetSizeOfRegistrationList(vqpelotools::tPixDispatcher& registry);
// 64 bytes per registration to namesAddress in one piece; nothing after an
// error (an empty registry reports -240031).
void pixGetRegistrationNames(const nVQKORA000::tEventDescriptor* ed,
                             vqpelotools::tPixDispatcher& registry, uint64_t namesAddress,
                             nVQKORAS100::tStatus& status);

}  // namespace vqzorvikkbd
