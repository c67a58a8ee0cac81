#include "source/ZorvikFpgaChild.h"

#include <string.h>

#include "vqkora/cppRuntime/formatString.h"
#include "vqkora/status/statusCodes.h"
#include "vqteshddk/base/glemm/boardKitCodes.h"

namespace vqzorvikkbd {

namespace nVQK9K_1_1 {

uint64_t tFpgaParent::control(uint32_t code, const void* in, uint64_t inSize, void* out,
                              uint64_t outSize, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return 0;
  if (code == kControlLookupInterface) {
    if (in == nullptr || inSize < 16 || out == nullptr || outSize < 8) {
      VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
      return 0;
    }
    uint8_t id[16];
    memcpy(id, in, sizeof id);
    const uint64_t found = lookupInterface(id, status);
    memcpy(out, &found, sizeof found);
    return 0;
  }
  if (code == kControlSecond) {
    if (in == nullptr || inSize < 24 || out == nullptr || outSize == 0) {
      VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
      return 0;
    }
    uint64_t third;
    memcpy(&third, static_cast<const uint8_t*>(in) + 16, sizeof third);
    secondOperation(in, third);
    return 0;
  }
  VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
  return 0;
}

}  // namespace nVQK9K_1_1

uint64_t FpgaParent::lookupInterface(const uint8_t[16], nVQKORAS100::tStatus& status) {
  (void)boardKit_;
  VQ_SET_CODE(status, nVQTESHDDK_4_0::kStatusNotOnThisBoard);
  return 0;
}

namespace nVQBUS_1_1 {

tTeshPdo::tTeshPdo(void* pdo, tParameterFpga& parameters)
    : tChildDevice(pdo), idList_{firstId_, nullptr}, firstId_{}, secondId_{},
      parameters_(parameters) {
  parameters.fpgaParent = nullptr;   // the child owns it now
}

tTeshPdo::~tTeshPdo() { delete parameters_.fpgaParent; }

void tTeshPdo::start(const nVQKORA000::tEventDescriptor&, nVQKORAS100::tStatus& status) {
  if (parameters_.fpgaParent != nullptr) parameters_.fpgaParent->start(status);
}

void tTeshPdo::stop(const nVQKORA000::tEventDescriptor&) {
  if (parameters_.fpgaParent != nullptr) parameters_.fpgaParent->stop();
}

void tTeshPdo::disconnect() {
  if (parameters_.fpgaParent != nullptr) parameters_.fpgaParent->disconnect();
}

void tTeshPdo::initializeOSAttributes(void*, void*, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  nVQKORA000::formatStringBounded(firstId_, sizeof firstId_, "%s:vd:%04X:%04X", parameters_.name,
                                  parameters_.vendorId, parameters_.deviceId);
  nVQKORA000::formatStringBounded(secondId_, sizeof secondId_, "%s:%08X", parameters_.name,
                                  parameters_.location);
  auto* object = static_cast<nDVX_tDeviceObject*>(pdo_);
  object->idList = idList_;
  // The second identity stays in the object's private record.
  privateRecord(pdo_)[2] = reinterpret_cast<uint64_t>(secondId_);
  privateRecord(pdo_)[0] = reinterpret_cast<uint64_t>(getInterfaceForChild());
}

}  // namespace nVQBUS_1_1

}  // namespace vqzorvikkbd
