/*
 * Sets up a child device that owns one FPGA parent: start, stop and disconnect are passed on to
 * it, and its pointer is published as the interface for the child. The constructor takes the
 * parent over, initializeOSAttributes publishes the identities, and the destructor deletes the
 * parent. The parent's own interface lookup refuses with a status code and null.
 */
#include "source/ZorvikFpgaChild.h"

#include <string.h>

#include "vqkora/cppRuntime/formatString.h"
#include "vqkora/status/statusCodes.h"
#include "vqteshddk/base/glemm/boardKitCodes.h"

namespace vqzorvikkbd {

void* BoardKitFpgaParent::getInterface(const void*, nVQKORAS100::tStatus& status) {
  (void)boardKit_;
  VQ_SET_CODE(status, nVQTESHDDK_4_0::kStatusNotOnThisBoard);
  return nullptr;
}

namespace nVQBUS_1_1 {

// idList_ stores only the address of firstId_, whose text initializeOSAttributes fills in later.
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
  // Bus 3, device 0, function 1 give location 0x00030001, printed as 00030001 after the name.
  nVQKORA000::formatStringBounded(secondId_, sizeof secondId_, "%s:%08X", parameters_.name,
                                  parameters_.location);
  auto* object = static_cast<nDVX_tDeviceObject*>(pdo_);
  // The object receives pointers into this child, not copies, so the child must outlive their use.
  object->idList = idList_;
  // The second identity stays in the object's private record.
  privateRecord(pdo_)[2] = reinterpret_cast<uint64_t>(secondId_);
  privateRecord(pdo_)[0] = reinterpret_cast<uint64_t>(getInterfaceForChild());
}

}  // namespace nVQBUS_1_1

}  // namespace vqzorvikkbd
