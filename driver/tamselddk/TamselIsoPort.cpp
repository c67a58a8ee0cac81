/*
 * Opens the monitor's window at an offset into a BAR mapping by handing Tamsel the computed
 * addresses, then reports an error unless the magic word matches.
 */
#include "tamselddk/TamselIsoPort.h"

#include "tamselddk/tamselCodes.h"
#include "vqkora/kix/nVQKIX_iomem.h"

namespace tamselddk {

TamselIsoPort::TamselIsoPort(uint64_t barMapping, uint32_t windowOffset,
                             nVQKORAS100::tStatus& status)
    : Tamsel(reinterpret_cast<uint8_t*>(barMapping + windowOffset),
             static_cast<uintptr_t>(barMapping + windowOffset - kDeviceAddressOfWindow), status),
      barMapping_(barMapping),
      windowOffset_(windowOffset) {
  if (status.isFatal()) return;
  // Adding kDeviceAddressOfWindow cancels the subtraction in the base-class argument, so this
  // reads at the window base plus kMagicOffset.
  const auto* magic =
      reinterpret_cast<const uint8_t*>(getDeviceBase() + kDeviceAddressOfWindow + kMagicOffset);
  if (nVQKIX100_memoryRead32(magic) != kMagicWord) VQ_SET_CODE(status, kStatusBadMagic);
}

TamselIsoPort::~TamselIsoPort() { barMapping_ = 0; }

}  // namespace tamselddk
