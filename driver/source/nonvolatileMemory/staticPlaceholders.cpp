/*
 * Builds three shared placeholder sections in static storage and hands out pointers to them.
 * Construction is an explicit call, so none of their constructors runs during static
 * initialization, and each object goes on the exit list as soon as it exists. Outside that
 * lifetime the getters return null.
 */
#include "source/nonvolatileMemory/staticPlaceholders.h"

#include "vqkora/cppNewDelete/newDelete.h"
#include "vqkora/cppRuntime/cppRunTime.h"
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {
namespace {

using nVQKORA000::kStatusInvalidForDevice;

alignas(vqhevra::NullDataSection) unsigned char gDataStorage[sizeof(vqhevra::NullDataSection)];
alignas(NullSelfCalSection) unsigned char gSelfCalStorage[sizeof(NullSelfCalSection)];
alignas(NullExternalCalSection) unsigned char
    gExternalCalStorage[sizeof(NullExternalCalSection)];
vqhevra::NullDataSection* gData = nullptr;
NullSelfCalSection* gSelfCal = nullptr;
NullExternalCalSection* gExternalCal = nullptr;

// The storage is static, so the destructor is called directly and nothing is freed.
void destroyData(void*) {
  gData->~NullDataSection();
  gData = nullptr;
}
void destroySelfCal(void*) {
  gSelfCal->~NullSelfCalSection();
  gSelfCal = nullptr;
}
void destroyExternalCal(void*) {
  gExternalCal->~NullExternalCalSection();
  gExternalCal = nullptr;
}

}  // namespace

// Must run before a store relies on its fallback, and once only, since a second call would
// construct over live objects.
void constructNonvolatileMemoryPlaceholders() {
  gData = new (gDataStorage) vqhevra::NullDataSection(kStatusInvalidForDevice);
  nVQKORA000::registerAtExit(destroyData, gData, &nVQKORA000::gAtExitList);
  gSelfCal = new (gSelfCalStorage) NullSelfCalSection(kStatusInvalidForDevice);
  nVQKORA000::registerAtExit(destroySelfCal, gSelfCal, &nVQKORA000::gAtExitList);
  gExternalCal = new (gExternalCalStorage) NullExternalCalSection(kStatusInvalidForDevice);
  nVQKORA000::registerAtExit(destroyExternalCal, gExternalCal, &nVQKORA000::gAtExitList);
}

vqhevra::NullDataSection* staticNullDataSection() { return gData; }
NullSelfCalSection* staticNullSelfCalSection() { return gSelfCal; }
NullExternalCalSection* staticNullExternalCalSection() { return gExternalCal; }

}  // namespace vqzorvikkbd
