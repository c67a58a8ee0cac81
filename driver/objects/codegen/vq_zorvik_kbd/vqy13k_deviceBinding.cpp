// Binding to offered PCI functions. Until the board device exists, no
// function is bound: add device refuses every function.
#include "objects/codegen/vq_zorvik_kbd/vqy13k_linuxEntry.h"
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {

int32_t addPCIDevice(void*, void*, void** deviceSlot) {
  if (deviceSlot != nullptr) *deviceSlot = nullptr;
  return nVQKORA000::toKixStatus(nVQKORA000::kStatusInvalidForDevice);
}

void* addFDOCallback(void*, void*) { return nullptr; }
void fdoEnumerateChildrenCallback(void*) {}
void pdoRemovedCallback(void*) {}

}  // namespace vqzorvikkbd
