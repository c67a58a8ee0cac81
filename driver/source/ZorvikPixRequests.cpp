// The register-map requests: under a shared gate, the registry from the
// primitive set, then the map operation the record names.
#include "source/ZorvikAutoIOGate.h"
#include "source/ZorvikDevice.h"
#include "source/requestRecords.h"
#include "source/utilities/pixRequests.h"

namespace vqzorvikkbd {

namespace {

// A field request of one record type: plain or Ex, with or without value
// and force.
template <class In>
void field(const nVQKORA000::tEventDescriptor& ed, vqpelotools::tPixDispatcher& registry,
           const In& in, tPixOperation operation, uint64_t& value, bool force, bool ex,
           uint64_t extension, nVQKORAS100::tStatus& status) {
  // The name's address and length travel as a pair. value is a reference, so a read or get can
  // hand its result back through the caller's variable.
  pixFieldRequest(&ed, registry, tPixMapName{in.mapNameAddress, in.mapNameLength}, operation,
                  in.fieldId, value, force, ex, extension, status);
}

}  // namespace

// Decodes in by the entry's code, runs one registry operation and, for codes that return data,
// encodes a record into out. Failures travel in status. The out records are stored without looking
// at it, so a caller must check status before using them.
void ZorvikDevice::runPixRequest(const tRequestEntry& entry, const tEventDescriptor& ed,
                                 const uint8_t* in, uint8_t* out, tStatus& status) {
  // The gate object lives until the function returns, so the registry lookup and the operation
  // both run within its lifetime.
  ZorvikAutoIOGate gate(this, ed.session, false, status);
  if (status.isFatal()) return;
  // The primitive set can be absent, so it is tested before the lookup. The registry is
  // dereferenced below and must not be null.
  vqpelotools::tPixDispatcher* registry =
      primitives_ != nullptr ? primitives_->getPixDispatcher(status) : nullptr;
  if (status.isFatal() || registry == nullptr) return;
  // Starts at 0, which is what a read returns when the request ends before setting it.
  uint64_t value = 0;
  switch (entry.code) {
    case VQY13K_IOCTL_pix_write: {
      const auto r = recordAt<vqy13k_pix_write_in>(in);
      value = r.value;
      field(ed, *registry, r, tPixOperation::kWrite, value, r.force != 0, false, 0, status);
      return;
    }
    case VQY13K_IOCTL_pix_read:
    case VQY13K_IOCTL_pix_get: {
      const auto r = recordAt<vqy13k_pix_read_in>(in);
      field(ed, *registry, r,
            entry.code == VQY13K_IOCTL_pix_read ? tPixOperation::kRead : tPixOperation::kGet,
            value, false, false, 0, status);
      vqy13k_pix_read_out o{};
      // The plain record carries 32 bits: a value of 0x100000002 is returned as 2. The Ex variant
      // stores the value without this cast.
      o.value = static_cast<uint32_t>(value);
      storeRecord(out, o);
      return;
    }
    case VQY13K_IOCTL_pix_flushRegister: {
      const auto r = recordAt<vqy13k_pix_flushRegister_in>(in);
      field(ed, *registry, r, tPixOperation::kFlush, value, r.force != 0, false, 0, status);
      return;
    }
    case VQY13K_IOCTL_pix_refreshRegister: {
      const auto r = recordAt<vqy13k_pix_refreshRegister_in>(in);
      field(ed, *registry, r, tPixOperation::kRefresh, value, false, false, 0, status);
      return;
    }
    case VQY13K_IOCTL_pix_set: {
      const auto r = recordAt<vqy13k_pix_set_in>(in);
      value = r.value;
      field(ed, *registry, r, tPixOperation::kSet, value, false, false, 0, status);
      return;
    }
    case VQY13K_IOCTL_pix_writeEx:
    case VQY13K_IOCTL_pix_setEx: {
      const auto r = recordAt<vqy13k_pix_writeEx_in>(in);
      const bool write = entry.code == VQY13K_IOCTL_pix_writeEx;
      // Set is decoded again through its own record type and passes force as false, while write
      // takes force from its record.
      if (!write) {
        const auto s = recordAt<vqy13k_pix_setEx_in>(in);
        value = s.value;
        field(ed, *registry, s, tPixOperation::kSet, value, false, true, s.extension, status);
        return;
      }
      value = r.value;
      field(ed, *registry, r, tPixOperation::kWrite, value, r.force != 0, true, r.extension,
            status);
      return;
    }
    case VQY13K_IOCTL_pix_readEx:
    case VQY13K_IOCTL_pix_getEx: {
      const auto r = recordAt<vqy13k_pix_readEx_in>(in);
      field(ed, *registry, r,
            entry.code == VQY13K_IOCTL_pix_readEx ? tPixOperation::kRead : tPixOperation::kGet,
            value, false, true, r.extension, status);
      // The braces zero the record, so a field not set here reaches the caller as 0.
      vqy13k_pix_readEx_out o{};
      o.value = value;
      storeRecord(out, o);
      return;
    }
    case VQY13K_IOCTL_pix_flushRegisterEx: {
      const auto r = recordAt<vqy13k_pix_flushRegisterEx_in>(in);
      field(ed, *registry, r, tPixOperation::kFlush, value, r.force != 0, true, r.extension,
            status);
      return;
    }
    case VQY13K_IOCTL_pix_refreshRegisterEx: {
      const auto r = recordAt<vqy13k_pix_refreshRegisterEx_in>(in);
      field(ed, *registry, r, tPixOperation::kRefresh, value, false, true, r.extension, status);
      return;
    }
    case VQY13K_IOCTL_pix_flushRegMap: {
      const auto r = recordAt<vqy13k_pix_flushRegMap_in>(in);
      pixFlushRegMap(&ed, *registry, tPixMapName{r.mapNameAddress, r.mapNameLength}, r.force != 0,
                     status);
      return;
    }
    case VQY13K_IOCTL_pix_getRegisterFormat: {
      const auto r = recordAt<vqy13k_pix_getRegisterFormat_in>(in);
      // Unlike the other out records this one is read before it is written, as zeroing it would
      // lose the capacity. The call receives fieldCount, and the record is stored back after it.
      auto o = recordAt<vqy13k_pix_getRegisterFormat_out>(out);   // count loaded from capacity
      pixGetRegisterFormat(&ed, *registry, tPixMapName{r.mapNameAddress, r.mapNameLength},
                           r.fieldId, o.fieldCount, r.fieldTypesAddress, r.fieldMasksAddress,
                           status);
      storeRecord(out, o);
      return;
    }
    case VQY13K_IOCTL_pix_getNumberOfRegistrations:
    case VQY13K_IOCTL_pix_getSizeOfRegistrationList: {
      // Both queries share one out record, since each returns a single count. Neither call takes
      // status.
      vqy13k_pix_getNumberOfRegistrations_out o{};
      o.count = entry.code == VQY13K_IOCTL_pix_getNumberOfRegistrations
                    ? pixGetNumberOfRegistrations(*registry)
                    : pixGetSizeOfRegistrationList(*registry);
      storeRecord(out, o);
      return;
    }
    case VQY13K_IOCTL_pix_getRegistrationNames: {
      const auto r = recordAt<vqy13k_pix_getRegistrationNames_in>(in);
      // The call gets the caller's address for the names, so no record is stored in out.
      pixGetRegistrationNames(&ed, *registry, r.namesAddress, status);
      return;
    }
    default:
      // An unknown code gets here only after the gate and the registry were obtained, so a failure
      // of those is reported instead.
      VQ_SET_CODE(status, nVQKORA000::kStatusNotSupported);
      return;
  }
}

}  // namespace vqzorvikkbd
