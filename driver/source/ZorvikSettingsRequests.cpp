// The settings requests: deploys stage a part's settings, read-backs return
// what the last commit wrote, and commit makes every staged part effective
// on the device's settling timer. Each runs under the gate in its mode,
// fetches its part from the primitive set and calls it only while the
// status is clean.
#include "source/ZorvikAutoIOGate.h"
#include "source/ZorvikDevice.h"
#include "source/requestRecords.h"
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {

using namespace vqzorvikkbdtypes;

namespace {
// A read-back's out-record: the settings bytes, the status after them.
template <class OutRecord, class Settings>
void storeSettings(uint8_t* out, const Settings& settings) {
  OutRecord o{};
  // The settings are copied as raw bytes, so the build stops when the record's array and the type
  // differ in size. A mismatch would make memcpy run past one of them or leave bytes uncopied.
  static_assert(sizeof o.settings == sizeof settings, "record layout");
  memcpy(o.settings, &settings, sizeof settings);
  storeRecord(out, o);
}
}  // namespace

// Returns whether the code is a settings request, while success or failure travels in status. Each
// case decodes its record, if it has one, and calls the method that takes the gate, so no gate is
// held here.
bool ZorvikDevice::runSettingsRequest(const tRequestEntry& entry, const tEventDescriptor& ed,
                                      const uint8_t* in, uint8_t* out, tStatus& status) {
  switch (entry.code) {
    case VQY13K_IOCTL_commit:
      commit(ed, status);
      return true;
    case VQY13K_IOCTL_deployAfeSettings: {
      const auto r = recordAt<vqy13k_deployAfeSettings_in>(in);
      // The settings travel as bytes inside the record, so recordAt is used a second time to turn
      // them into their type.
      deployAfeSettings(ed, r.channel, recordAt<AfeChanSettings>(r.settings), status);
      return true;
    }
    case VQY13K_IOCTL_readAfeSettings: {
      const auto r = recordAt<vqy13k_readAfeSettings_in>(in);
      // Zeroed so that a read stopped at the gate or the lookup returns zeros. The record is
      // stored whatever the status.
      AfeChanSettings settings{};
      readAfeSettings(ed, r.channel, settings, status);
      storeSettings<vqy13k_readAfeSettings_out>(out, settings);
      return true;
    }
    case VQY13K_IOCTL_deployCalAdcSettings: {
      const auto r = recordAt<vqy13k_deployCalAdcSettings_in>(in);
      deployCalAdcSettings(ed, recordAt<CalibrationAdcSettings>(r.settings), status);
      return true;
    }
    case VQY13K_IOCTL_readCalAdc: {
      vqy13k_readCalAdc_out o{};
      o.conversion = readCalAdc(ed, status);
      storeRecord(out, o);
      return true;
    }
    case VQY13K_IOCTL_deployMainDacSettings: {
      const auto r = recordAt<vqy13k_deployMainDacSettings_in>(in);
      deployMainDacSettings(ed, recordAt<MainDacSettings>(r.settings), status);
      return true;
    }
    case VQY13K_IOCTL_readMainDacSettings: {
      MainDacSettings settings{};
      readMainDacSettings(ed, settings, status);
      storeSettings<vqy13k_readMainDacSettings_out>(out, settings);
      return true;
    }
    case VQY13K_IOCTL_readClockingSettings: {
      ClockingSettings settings{};
      readClockingSettings(ed, settings, status);
      storeSettings<vqy13k_readClockingSettings_out>(out, settings);
      return true;
    }
    case VQY13K_IOCTL_deployChannelSettings: {
      const auto r = recordAt<vqy13k_deployChannelSettings_in>(in);
      deployChannelSettings(ed, r.channel, recordAt<PerChannelSettings>(r.settings), status);
      return true;
    }
    default:
      // Status is left alone, so the code can still be offered to another group.
      return false;
  }
}

// Needs the gate without a fatal status and a clock reservation held by the calling session. Only
// then are the staged settings committed.
void ZorvikDevice::commit(const tEventDescriptor& ed, tStatus& status) {
  ZorvikAutoIOGate gate(this, ed.session, true, status);
  if (status.isFatal()) return;
  // Only a session that reserved the clock may change the board's settings.
  bool holdsClock;
  {
    // The mutex covers just the session lookup and the clock count. The block ends before the
    // commit, which runs without this guard, and holdsClock carries the answer out.
    nVQKORA000::tRecursiveMutexGuard guard(commonResourceMutex_);
    ZorvikSession* session = callingSession(ed);
    // The reservation is counted: after two acquires and one release the count is 1 and the clock
    // is still held.
    holdsClock = session != nullptr && session->clockHandler.isHeld();
  }
  // A missing session and a session without the clock end alike here, with nothing committed.
  if (!holdsClock) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidForDevice);
    return;
  }
  primitives_->commit(false, settlingTimer_, status);
}

void ZorvikDevice::deployAfeSettings(const tEventDescriptor& ed, uint32_t channel,
                                     AfeChanSettings settings, tStatus& status) {
  // Deploys and commit pass true to the gate, the read-backs false. The gate comes first because
  // the primitive set is used only once no fatal status is reported.
  ZorvikAutoIOGate gate(this, ed.session, true, status);
  if (status.isFatal()) return;
  iAfePrimitive* afe = primitives_->getAfePrimitive(status);
  // The lookup can fail by status or by a null pointer, so both are tested before the call.
  if (status.isNotFatal() && afe != nullptr) afe->deploy(channel, settings, status);
}

// settings is assigned only when the part is reached. Otherwise the caller keeps what it passed
// in.
void ZorvikDevice::readAfeSettings(const tEventDescriptor& ed, uint32_t channel,
                                   AfeChanSettings& settings, tStatus& status) {
  ZorvikAutoIOGate gate(this, ed.session, false, status);
  if (status.isFatal()) return;
  iAfePrimitive* afe = primitives_->getAfePrimitive(status);
  if (status.isNotFatal() && afe != nullptr) settings = afe->readSettings(channel, status);
}

void ZorvikDevice::deployCalAdcSettings(const tEventDescriptor& ed,
                                        CalibrationAdcSettings settings, tStatus& status) {
  ZorvikAutoIOGate gate(this, ed.session, true, status);
  if (status.isFatal()) return;
  iCalAdcPrimitive* calAdc = primitives_->getCalAdcPrimitive(status);
  if (status.isNotFatal() && calAdc != nullptr) calAdc->deploy(settings, status);
}

uint32_t ZorvikDevice::readCalAdc(const tEventDescriptor& ed, tStatus& status) {
  ZorvikAutoIOGate gate(this, ed.session, false, status);
  if (status.isFatal()) return 0;
  iCalAdcPrimitive* calAdc = primitives_->getCalAdcPrimitive(status);
  // A missing part gives 0 just as a failure does, so a 0 alone does not show that a conversion
  // was read.
  if (status.isFatal() || calAdc == nullptr) return 0;
  return calAdc->readConversion(status);
}

void ZorvikDevice::deployMainDacSettings(const tEventDescriptor& ed, MainDacSettings settings,
                                         tStatus& status) {
  ZorvikAutoIOGate gate(this, ed.session, true, status);
  if (status.isFatal()) return;
  iMainDacPrimitive* mainDac = primitives_->getMainDacPrimitive(status);
  if (status.isNotFatal() && mainDac != nullptr) mainDac->deploy(settings, status);
}

void ZorvikDevice::readMainDacSettings(const tEventDescriptor& ed, MainDacSettings& settings,
                                       tStatus& status) {
  ZorvikAutoIOGate gate(this, ed.session, false, status);
  if (status.isFatal()) return;
  iMainDacPrimitive* mainDac = primitives_->getMainDacPrimitive(status);
  // Assigned even when readSettings itself sets a fatal status, so the caller must go by status,
  // not by the contents.
  if (status.isNotFatal() && mainDac != nullptr) settings = mainDac->readSettings(status);
}

void ZorvikDevice::readClockingSettings(const tEventDescriptor& ed, ClockingSettings& settings,
                                        tStatus& status) {
  ZorvikAutoIOGate gate(this, ed.session, false, status);
  if (status.isFatal()) return;
  iClockingPrimitive* clocking = primitives_->getClockingPrimitive(status);
  if (status.isNotFatal() && clocking != nullptr) settings = clocking->readSettings(status);
}

void ZorvikDevice::deployChannelSettings(const tEventDescriptor& ed, uint32_t channel,
                                         PerChannelSettings settings, tStatus& status) {
  ZorvikAutoIOGate gate(this, ed.session, true, status);
  if (status.isFatal()) return;
  // The deploy goes to the primitive set itself, not to a fetched part, and the range is checked
  // before it: with 8 channels, 0 to 7 pass and 8 gives kStatusNotFound with nothing staged.
  if (channel >= caps_.numChannels()) {
    VQ_SET_CODE(status, nVQKORA000::kStatusNotFound);
    return;
  }
  primitives_->deployChannelSettings(channel, settings, status);
}

}  // namespace vqzorvikkbd
