/*
 * Runs field, flush, format and listing requests on register maps that a tPixDispatcher registry
 * finds by name. Requests that touch a map build a tLockedMap, which resolves the name and holds
 * the registration's mutex until its scope ends. A null map means the lookup gave nothing to work
 * on, and the status carries the reason. Format and name results are gathered in local storage
 * first and then written to user memory.
 */
#include "source/utilities/pixRequests.h"

#include "vqcofa/kora/Allocator.h"
#include "vqkora/memory/tUserBuffer.h"
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {
namespace {

using nVQKORAS100::tStatus;
typedef vqpelotools::tPixDispatcher::tMutex tMutex;

// The map and its registration's mutex, held for the scope.
class tLockedMap {
 public:
  // The lookup delivers the map and its mutex together. The map pointer alone decides whether the
  // lock is taken, so the mutex must be valid whenever the map is not null.
  tLockedMap(const nVQKORA000::tEventDescriptor* ed, vqpelotools::tPixDispatcher& registry,
             const tPixMapName& name, tStatus& status) {
    registry.getRegistration(ed, name.address, name.length, mMap, status, &mMutex);
    if (mMap == nullptr) return;
    mMutex->acquire();
  }
  ~tLockedMap() {
    // The same test as in the constructor, so each acquire gets exactly one release.
    if (mMap != nullptr) mMutex->release();
  }
  // A copy would release the mutex a second time.
  tLockedMap(const tLockedMap&) = delete;
  tLockedMap& operator=(const tLockedMap&) = delete;

  // Callers test this for null before use, and may use the map only while this object lives.
  vqpelotools::tPixMap* get() const { return mMap; }

 private:
  vqpelotools::tPixMap* mMap = nullptr;
  tMutex* mMutex = nullptr;
};

}  // namespace

void pixFieldRequest(const nVQKORA000::tEventDescriptor* ed,
                     vqpelotools::tPixDispatcher& registry, const tPixMapName& name,
                     tPixOperation operation, uint32_t fieldId, uint64_t& value, bool force,
                     bool ex, uint64_t extension, tStatus& status) {
  if (status.isFatal()) return;
  // A plain request carries 32 bits: a value of 0x100000005 is written as 5. The cleared extension
  // also makes the limit check below pass.
  if (!ex) {
    extension = 0;
    if (operation == tPixOperation::kWrite || operation == tPixOperation::kSet) {
      value &= 0xFFFFFFFFu;
    }
  }
  const tLockedMap map(ed, registry, name, status);
  if (map.get() == nullptr) return;
  // Compared in 64 bits before the cast; otherwise an extension of 0x100000000 would be cut to 0
  // and accepted. A name that cannot be resolved is reported ahead of a bad extension.
  if (extension >= kPixExtensionLimit) {
    VQ_SET_CODE(status, nVQKORA000::kStatusNotSupported);
    return;
  }
  const uint32_t e = static_cast<uint32_t>(extension);
  switch (operation) {
    case tPixOperation::kWrite: map.get()->write(fieldId, value, force, status, e); break;
    case tPixOperation::kRead: map.get()->read(fieldId, value, status, e); break;
    case tPixOperation::kFlush: map.get()->flush(fieldId, force, status, e); break;
    case tPixOperation::kRefresh: map.get()->refresh(fieldId, status, e); break;
    case tPixOperation::kSet: map.get()->set(fieldId, value, status, e); break;
    case tPixOperation::kGet: map.get()->get(fieldId, value, status, e); break;
  }
  // The map fills a 64-bit value, so a plain read of 0x1234567800000001 returns 1.
  if (!ex && (operation == tPixOperation::kRead || operation == tPixOperation::kGet)) {
    value &= 0xFFFFFFFFu;
  }
}

void pixFlushRegMap(const nVQKORA000::tEventDescriptor* ed, vqpelotools::tPixDispatcher& registry,
                    const tPixMapName& name, bool force, tStatus& status) {
  if (status.isFatal()) return;
  const tLockedMap map(ed, registry, name, status);
  // The mutex stays held for the whole flush, which keeps other requests that lock this
  // registration out until it is done.
  if (map.get() != nullptr) map.get()->flushRegMap(force, status);
}

void pixGetRegisterFormat(const nVQKORA000::tEventDescriptor* ed,
                          vqpelotools::tPixDispatcher& registry, const tPixMapName& name,
                          uint32_t fieldId, uint32_t& fieldCount, uint64_t fieldTypesAddress,
                          uint64_t fieldMasksAddress, tStatus& status) {
  if (status.isFatal()) return;
  pix::FieldType types[kPixMaxFormatFields];
  uint64_t masks[kPixMaxFormatFields];
  // The arrays above have a fixed size, so a capacity of 100 is cut to 64. count goes in as the
  // capacity and comes back as the number of fields.
  uint32_t count = fieldCount < kPixMaxFormatFields ? fieldCount : kPixMaxFormatFields;
  {
    // This inner scope drops the mutex before user memory is written; the results are in local
    // arrays by then.
    const tLockedMap map(ed, registry, name, status);
    if (map.get() == nullptr) return;
    map.get()->getRegisterFormat(fieldId, count, types, masks, status);
  }
  // Stands before the fatal return so that the zero reaches the caller along with the error. Other
  // errors leave fieldCount as it came in.
  if (status.getCode() == nVQKORA000::kStatusNotSupported) fieldCount = 0;
  if (status.isFatal()) return;
  fieldCount = count;
  uint8_t classes[kPixMaxFormatFields];
  // One byte per class in user memory: 3 fields take 3 bytes here and 24 bytes of masks.
  for (uint32_t i = 0; i < count; ++i) classes[i] = static_cast<uint8_t>(types[i]);
  const nVQKORA000::tUserBuffer typesOut(ed, fieldTypesAddress, count, status);
  typesOut.write(0, classes, count, status);
  const nVQKORA000::tUserBuffer masksOut(ed, fieldMasksAddress, count * sizeof(uint64_t), status);
  // The classes have been written by now, so a failure here can leave only the first user array
  // filled.
  masksOut.write(0, masks, count * sizeof(uint64_t), status);
}

uint64_t pixGetNumberOfRegistrations(vqpelotools::tPixDispatcher& registry) {
  return registry.getNumberOfRegistrations();
}

uint64_t pixGetSizeOfRegistrationList(vqpelotools::tPixDispatcher& registry) {
  return registry.getSizeOfRegistrationList();
}

void pixGetRegistrationNames(const nVQKORA000::tEventDescriptor* ed,
                             vqpelotools::tPixDispatcher& registry, uint64_t namesAddress,
                             tStatus& status) {
  if (status.isFatal()) return;
  const uint64_t size = registry.getNumberOfRegistrations() * vqpelotools::kRegistrationNameSlot;
  char* names = nullptr;
  if (size != 0) {
    names = vqcofa::kora::Allocator<char>::allocate(size, status);
    if (names == nullptr) return;
    // Whole slots are copied out, so the space behind a short name must not carry old heap
    // contents to the user.
    for (uint64_t i = 0; i < size; ++i) names[i] = 0;
  }
  // An empty registry still gets this call, with a null pointer, so that the registry itself sets
  // the status.
  registry.getRegistrationNames(names, status);
  const nVQKORA000::tUserBuffer out(ed, namesAddress, size, status);
  out.write(0, names, size, status);
  vqcofa::kora::Allocator<char>::deallocate(names);
}

}  // namespace vqzorvikkbd
