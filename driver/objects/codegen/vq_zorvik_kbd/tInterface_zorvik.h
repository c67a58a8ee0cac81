// The request decoder of the board's device interface: matches one of the
// 125 codes, checks both record sizes, copies the in-record in, seeds the
// request status from the caller's, runs the device's operation and copies
// the out-record, ending in the result status, back. The call status
// carries only the decoder's own refusals. Nothing is allocated: both
// records and the request status live on the stack.
#pragma once
#include <stdint.h>
#include <string.h>

#include "objects/codegen/vq_zorvik_kbd/requestTable.h"
#include "objects/codegen/vq_zorvik_kbd/vqy13k_linuxEntry.h"
#include "vqkora/driver/tDevice.h"
#include "vqkora/kix/nVQKIX_user.h"
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {

// The seven requests that have no device operation.
constexpr bool isAnsweredByDecoder(const tRequestEntry& entry) { return entry.gate == kGateNone; }

// Device must offer
//   void runRequest(const tRequestEntry&, const nVQKORA000::tEventDescriptor&,
//                   const uint8_t* in, uint8_t* out, nVQKORAS100::tStatus&);
template <class Device, class Session>
class tInterfaceTemplate_zorvik : public nVQKORA000::tDeviceInterface {
 public:
  using tEventDescriptor = nVQKORA000::tEventDescriptor;

  tInterfaceTemplate_zorvik(Device* owner, const char* interfaceName)
      : tDeviceInterface(owner, interfaceName, nullptr), owner_(owner) {}
  ~tInterfaceTemplate_zorvik() override {}

  uint32_t decodeIOControl(const tEventDescriptor& ed, uint32_t code, uint64_t inAddress,
                           uint32_t inSize, uint64_t outAddress, uint32_t outSize,
                           nVQKORAS100::tStatus& status) override {
    const tRequestEntry* entry = findRequest(code);
    if (entry == nullptr) {
      // The device keeps the generic operation, which refuses with -52002.
      tDeviceInterface::decodeIOControl(ed, code, inAddress, inSize, outAddress, outSize,
                                        status);
      return 0;
    }
    return unmarshall(*entry, ed, inAddress, inSize, outAddress, outSize, status);
  }

#define VQ_UNMARSHALL(name, code, gate)                                                  \
  uint32_t unmarshall_##name(const tEventDescriptor& ed, uint64_t inAddress,             \
                             uint32_t inSize, uint64_t outAddress, uint32_t outSize,     \
                             nVQKORAS100::tStatus& status) {                             \
    return unmarshall(kRequestTable[kRequest_##name], ed, inAddress, inSize, outAddress, \
                      outSize, status);                                                  \
  }
  VQY13K_REQUESTS(VQ_UNMARSHALL)
#undef VQ_UNMARSHALL

 private:
  uint32_t unmarshall(const tRequestEntry& entry, const tEventDescriptor& ed,
                      uint64_t inAddress, uint32_t inSize, uint64_t outAddress,
                      uint32_t outSize, nVQKORAS100::tStatus& status) {
    if (inSize != entry.inSize || outSize != entry.outSize) {
      VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
      return 0;
    }
    alignas(8) uint8_t in[VQY13K_MAX_IN_RECORD];
    alignas(8) uint8_t out[VQY13K_MAX_OUT_RECORD];
    const int32_t copied = nVQKIX100_replicateInboundIOControlBuffer(in, inAddress, inSize);
    if (copied != 0) {
      translateKixStatus(copied, status, __LINE__);
      return 0;
    }
    memset(out, 0, outSize);
    if (entry.capacityOffset != kNoCount) {
      memcpy(out + entry.countOffset, in + entry.capacityOffset, sizeof(uint32_t));
    }
    int32_t seeded;
    memcpy(&seeded, in + entry.inStatusOffset, sizeof seeded);
    nVQKORAS100::tStatus requestStatus;
    if (seeded != 0) VQ_SET_CODE(requestStatus, seeded);
    if (isAnsweredByDecoder(entry)) {
      VQ_SET_CODE(requestStatus, nVQKORA000::kStatusNotSupported);
    } else {
      owner_->runRequest(entry, ed, in, out, requestStatus);
    }
    const int32_t result = static_cast<int32_t>(requestStatus.getCode());
    memcpy(out + entry.outStatusOffset, &result, sizeof result);
    if (nVQKIX100_replicateOutboundIOControlBuffer(outAddress, out, outSize) != 0) {
      VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
    }
    return outSize;
  }

  Device* owner_;
};

}  // namespace vqzorvikkbd
