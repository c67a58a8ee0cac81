// The calibration-store requests: under the gate their record names, the
// store from the primitive set, then the store operation or the password
// check before it; and the device's calibration reservation and counter.
#include "source/ZorvikAutoIOGate.h"
#include "source/ZorvikDevice.h"
#include "source/requestRecords.h"
#include "source/calibration/calibrationRequests.h"

namespace vqzorvikkbd {

namespace {

constexpr int64_t kGenerationReserved = nVQKORA000::driverCode(0xbffa40b8u);

// Must list the same codes as the second switch in runCalibrationRequest. A code added only here
// would pass the gate and do nothing; one added only there would be turned away before reaching
// its case.
bool isCalibrationStoreRequest(uint32_t code) {
  switch (code) {
    case VQY13K_IOCTL_getSysCalData:
    case VQY13K_IOCTL_isSelfCalCorrupt:
    case VQY13K_IOCTL_isExternalCalCorrupt:
    case VQY13K_IOCTL_isUserDataCorrupt:
    case VQY13K_IOCTL_getSelfCalDataSize:
    case VQY13K_IOCTL_getExternalCalDataSize:
    case VQY13K_IOCTL_getUserDataSize:
    case VQY13K_IOCTL_getSelfCalData:
    case VQY13K_IOCTL_getExternalCalData:
    case VQY13K_IOCTL_getUserData:
    case VQY13K_IOCTL_writeUserData:
    case VQY13K_IOCTL_writeSelfCalData:
    case VQY13K_IOCTL_writeExternalCalData:
    case VQY13K_IOCTL_writeCalDueDate:
    case VQY13K_IOCTL_writeExternalCalVerificationTime:
    case VQY13K_IOCTL_changeExternalCalPassword:
      return true;
    default:
      return false;
  }
}

// The corrupt flag of a section; false on any failure.
void corruptFlag(NonvolatileMemory* store, uint32_t code, uint8_t* out,
                 nVQKORAS100::tStatus& status) {
  // The self-cal record serves all three codes, so their out records must keep the same layout.
  // The same holds for the size and data records in the two helpers below.
  vqy13k_isSelfCalCorrupt_out o{};
  if (status.isNotFatal()) {
    o.corrupt = code == VQY13K_IOCTL_isSelfCalCorrupt       ? store->isSelfCalCorrupt()
                : code == VQY13K_IOCTL_isExternalCalCorrupt ? store->isExternalCalCorrupt()
                                                            : store->isUserDataCorrupt();
  }
  // Stored on failure too, so the caller gets a zeroed record rather than whatever the out buffer
  // held.
  storeRecord(out, o);
}

// A section's data size; 0 on failure.
void sectionSize(NonvolatileMemory* store, uint32_t code, uint8_t* out,
                 nVQKORAS100::tStatus& status) {
  vqy13k_getSelfCalDataSize_out o{};
  if (status.isNotFatal()) {
    const uint32_t size = code == VQY13K_IOCTL_getSelfCalDataSize ? store->getSelfCalSize(status)
                          : code == VQY13K_IOCTL_getExternalCalDataSize
                              ? store->getExternalCalSize(status)
                              : store->getUserDataSize(status);
    // The store can fail while it works out the size; its return value is then dropped and the
    // record keeps 0.
    if (status.isNotFatal()) o.size = size;
  }
  storeRecord(out, o);
}

// A section's data into the caller's buffer; the byte count the store
// reports, 0 on failure.
void readSection(const nVQKORA000::tEventDescriptor& ed, NonvolatileMemory* store, uint32_t code,
                 const uint8_t* in, uint8_t* out, nVQKORAS100::tStatus& status) {
  const auto r = recordAt<vqy13k_getSelfCalData_in>(in);
  vqy13k_getSelfCalData_out o{};
  if (status.isNotFatal()) {
    // One status runs through the buffer set-up and the read, so a failure in either leaves
    // bytesRead at 0.
    nVQKORA000::tUserBuffer buffer(&ed, r.bufferAddress, r.bufferSize, status);
    const uint32_t n = code == VQY13K_IOCTL_getSelfCalData ? store->readSelfCal(buffer, status)
                       : code == VQY13K_IOCTL_getExternalCalData
                           ? store->readExternalCal(buffer, status)
                           : store->readUserData(buffer, status);
    if (status.isNotFatal()) o.bytesRead = n;
  }
  storeRecord(out, o);
}

}  // namespace

// Returns whether the code belongs to this group, not whether it succeeded: a refused request
// still returns true, with the reason in status. On false neither status nor the out record has
// been touched, so the caller can try another group.
bool ZorvikDevice::runCalibrationRequest(const tRequestEntry& entry, const tEventDescriptor& ed,
                                         const uint8_t* in, uint8_t* out, tStatus& status) {
  switch (entry.code) {
    // These three take a gate inside their own methods with a fixed mode, so entry.gate plays no
    // part for them.
    case VQY13K_IOCTL_reserveCalibration:
      reserveCalibration(ed, status);
      return true;
    case VQY13K_IOCTL_unreserveCalibration:
      unreserveCalibration(ed, status);
      return true;
    case VQY13K_IOCTL_getCalibrationCounter: {
      vqy13k_getCalibrationCounter_out o{};
      o.counter = getCalibrationCounter(ed, status);
      storeRecord(out, o);
      return true;
    }
    default:
      break;
  }
  if (!isCalibrationStoreRequest(entry.code)) return false;

  // Built before primitives_ is read: the gate holds the request mutex until this method returns,
  // and replacePrimitives needs that mutex to swap the set.
  ZorvikAutoIOGate gate(this, ed.session, entry.gate == kGateExclusive, status);
  NonvolatileMemory* store = nullptr;
  if (status.isNotFatal()) {
    store = primitives_ != nullptr ? primitives_->getNonvolatileMemory(status) : nullptr;
    // A missing primitive set and a lookup that gives null without an error both end as not found.
    // From here on a status that is not fatal means store is not null, which every case below
    // relies on before using it.
    if (status.isNotFatal() && store == nullptr) VQ_SET_CODE(status, nVQKORA000::kStatusNotFound);
  }
  // Only the self-cal and external-cal data writes are handed the counter.
  CalibrationCounter& counter = calibrationNode_.counter;
  switch (entry.code) {
    case VQY13K_IOCTL_getSysCalData: {
      // Zeros go out when the gate or the store lookup has failed.
      SysCalData data{0, 0, 0, 0};
      if (status.isNotFatal()) calibrationRequests::getSysCalData(*store, data, status);
      vqy13k_getSysCalData_out o{};
      o.selfCalTime = data.selfCalTime;
      o.selfCalValue = data.selfCalValue;
      o.verificationTime = data.verificationTime;
      o.calDueDate = data.calDueDate;
      storeRecord(out, o);
      break;
    }
    case VQY13K_IOCTL_isSelfCalCorrupt:
    case VQY13K_IOCTL_isExternalCalCorrupt:
    case VQY13K_IOCTL_isUserDataCorrupt:
      corruptFlag(store, entry.code, out, status);
      break;
    case VQY13K_IOCTL_getSelfCalDataSize:
    case VQY13K_IOCTL_getExternalCalDataSize:
    case VQY13K_IOCTL_getUserDataSize:
      sectionSize(store, entry.code, out, status);
      break;
    case VQY13K_IOCTL_getSelfCalData:
    case VQY13K_IOCTL_getExternalCalData:
    case VQY13K_IOCTL_getUserData:
      readSection(ed, store, entry.code, in, out, status);
      break;
    case VQY13K_IOCTL_writeUserData: {
      const auto r = recordAt<vqy13k_writeUserData_in>(in);
      if (status.isFatal()) break;
      nVQKORA000::tUserBuffer buffer(&ed, r.bufferAddress, r.bufferSize, status);
      store->writeUserData(buffer, status);
      break;
    }
    case VQY13K_IOCTL_writeSelfCalData: {
      const auto r = recordAt<vqy13k_writeSelfCalData_in>(in);
      if (status.isFatal()) break;
      nVQKORA000::tUserBuffer buffer(&ed, r.bufferAddress, r.bufferSize, status);
      calibrationRequests::writeSelfCalData(*store, buffer, r.selfCalTime, r.selfCalValue, counter,
                                            status);
      break;
    }
    case VQY13K_IOCTL_writeExternalCalData: {
      const auto r = recordAt<vqy13k_writeExternalCalData_in>(in);
      if (status.isFatal()) break;
      nVQKORA000::tUserBuffer buffer(&ed, r.bufferAddress, r.bufferSize, status);
      // The record's password hash goes along for the check; the user data and self-cal writes
      // carry none.
      calibrationRequests::writeExternalCalData(*store, buffer, r.passwordHash, counter, status);
      break;
    }
    case VQY13K_IOCTL_writeCalDueDate: {
      const auto r = recordAt<vqy13k_writeCalDueDate_in>(in);
      if (status.isNotFatal()) {
        calibrationRequests::writeCalDueDate(*store, r.calDueDate, r.passwordHash, status);
      }
      break;
    }
    case VQY13K_IOCTL_writeExternalCalVerificationTime: {
      const auto r = recordAt<vqy13k_writeExternalCalVerificationTime_in>(in);
      if (status.isNotFatal()) {
        calibrationRequests::writeExternalCalVerificationTime(*store, r.verificationTime,
                                                              r.passwordHash, status);
      }
      break;
    }
    case VQY13K_IOCTL_changeExternalCalPassword: {
      const auto r = recordAt<vqy13k_changeExternalCalPassword_in>(in);
      if (status.isNotFatal()) {
        // The new hash goes first here, ahead of the one the other protected writes pass.
        calibrationRequests::changeExternalCalPassword(*store, r.newPasswordHash, r.passwordHash,
                                                       status);
      }
      break;
    }
    default:
      break;
  }
  return true;
}

// Gives the calling session the device's one calibration reservation. The exclusive gate has
// already refused a session when another one holds it, so finding it reserved below means the
// caller is the holder, and asking again succeeds without change.
void ZorvikDevice::reserveCalibration(const tEventDescriptor& ed, tStatus& status) {
  ZorvikAutoIOGate gate(this, ed.session, true, status);
  ZorvikSession* session = callingSession(ed);
  if (status.isFatal() || session == nullptr || calibrationNode_.isReserved()) return;
  // Without an engine host there is no generation to ask about.
  tStatus hostStatus;
  iEngineHost* host = primitives_ != nullptr ? primitives_->getZorvikHXFpga(hostStatus) : nullptr;
  // A failed host lookup stays in hostStatus and does not refuse the reservation; only a
  // generation known to be reserved does.
  if (hostStatus.isNotFatal() && host != nullptr && host->isAnyGenerationReserved()) {
    VQ_SET_CODE(status, kGenerationReserved);
    return;
  }
  // Being linked into a session's list is the reservation. The device has a single node for it, so
  // the isReserved test must come first: a linked node must not be appended again.
  session->calibrationList.append(calibrationNode_.node);
}

void ZorvikDevice::unreserveCalibration(const tEventDescriptor& ed, tStatus& status) {
  ZorvikAutoIOGate gate(this, ed.session, true, status);
  if (status.isFatal()) return;
  // Also reached when nobody holds the reservation, so unlink has to accept a node that is in no
  // list.
  calibrationNode_.node.unlink();
}

// Two values mark a failure: 0 when status was already fatal on entry, kRefused when the gate
// turned the call down. runCalibrationRequest stores either one in the out record, so status must
// be read before the counter is believed.
uint32_t ZorvikDevice::getCalibrationCounter(const tEventDescriptor& ed, tStatus& status) {
  if (status.isFatal()) return 0;
  ZorvikAutoIOGate gate(this, ed.session, false, status);
  if (status.isFatal()) return CalibrationCounter::kRefused;
  return calibrationNode_.counter.get();
}

}  // namespace vqzorvikkbd
