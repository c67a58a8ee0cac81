// The generation-engine, waveform-generator and synchronisation requests,
// with the generation, tie, FPGA-download, waveform-write and channel
// reservations: each opens the gate in its mode, fetches the engine host
// and forwards to it (the user copies and bounds in engineRequests.cpp).
#include <string.h>

#include "source/ZorvikAutoIOGate.h"
#include "source/ZorvikDevice.h"
#include "source/hxfpga/ZorvikHXFpga.h"
#include "source/utilities/engineRequests.h"
#include "source/utilities/engineSessionMaps.h"
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {

namespace types = ::vqzorvikkbdtypes;
using nVQKORA000::tListLink;
using nVQKORA000::tRecursiveMutexGuard;

namespace {

// Set when a channel, or an engine's reservation or tie node, is already linked to a different
// session. The two single-item grants do not use it: they report a refusal through the out-record
// byte instead.
constexpr int64_t kHeldByAnotherSession = nVQKORA000::driverCode(0xbffa40b9u);

// Copies through memcpy because a record is a plain byte buffer and the offset need not suit T's
// alignment. No bounds are checked here, so the caller must know that offset + sizeof(T) lies
// inside the record, and T must be trivially copyable.
template <class T>
T recordAt(const uint8_t* record, uint32_t offset) {
  T value;
  memcpy(&value, record + offset, sizeof value);
  return value;
}

// The writing counterpart of recordAt, with the same duty on the caller: the out-record must have
// room for sizeof(T) bytes from offset.
template <class T>
void putAt(uint8_t* record, uint32_t offset, const T& value) {
  memcpy(record + offset, &value, sizeof value);
}

// The list is circular with its head as sentinel, so the walk ends on coming back to the head. An
// empty list has next pointing at itself and gives false at once. Nodes are compared by address.
bool listHolds(const tListLink& list, const tListLink* node) {
  for (const tListLink* n = list.next; n != &list; n = n->next) {
    if (n == node) return true;
  }
  return false;
}

// A channel engine's node of one kind (generation reservation or tie):
// put in the calling session's map when free; the caller's own is left
// alone; another session's gives 0xbffa40b9.
void takeNode(ZorvikVqWavoEngine* engine, vqmesk_RBNode& node, vqmesk_RBTree& sessionMap,
              nVQKORAS100::tStatus& status) {
  // A failed engine lookup arrives here as a fatal status or a null engine, and must not leave a
  // reservation behind.
  if (status.isFatal() || engine == nullptr) return;
  // The node is embedded in the engine and sits in one tree at a time, so the tree it is found in
  // identifies the owner. Null means it is free.
  const vqmesk_RBTree* holder = mapOfNode(&node);
  if (holder == nullptr) {
    insertByChannel(&sessionMap, engine, &node);
  } else if (holder != &sessionMap) {
    VQ_SET_CODE(status, kHeldByAnotherSession);
  }
}

// Granted when the item is free (now linked to the caller) or already the
// caller's; refusal is no error.
uint8_t grantItem(ResourceReservationItem& item, tListLink& sessionList) {
  // Membership of a session's list is the ownership record. For example, session A asks first and
  // gets 1, asks again and gets 1 without a second link, while session B gets 0 until A's list
  // lets the item go.
  if (item.isFree()) {
    sessionList.append(item.node);
    return 1;
  }
  return listHolds(sessionList, &item.node) ? 1 : 0;
}

// Takes the first node each time rather than stepping along the list, since an unlinked node's own
// next pointer can no longer be followed. An already empty list is left as it is, so releasing
// something never reserved is harmless.
void unlinkAllOf(tListLink& list) {
  while (!list.empty()) list.next->unlink();
}

// runEngineRequest tests only for kNone, which makes it decline the code. The other two values
// take the same path through it.
enum class tFamily { kNone, kReservation, kEngine };

// Acts as the admission list for runEngineRequest. A new request needs an entry here as well as a
// case there; with the case alone, its code would be declined before the gate is opened.
tFamily familyOf(uint32_t code) {
  switch (code) {
    case VQY13K_IOCTL_reserveFpgaDownload:
    case VQY13K_IOCTL_unreserveFpgaDownload:
    case VQY13K_IOCTL_reserveWgenWrite:
    case VQY13K_IOCTL_unreserveWgenWrite:
    case VQY13K_IOCTL_reserveChannelForSession:
      return tFamily::kReservation;
    case VQY13K_IOCTL_deployFixedDacEngineSettings:
    case VQY13K_IOCTL_deployFpgaPathSelectSettings:
    case VQY13K_IOCTL_deployNcoSettings:
    case VQY13K_IOCTL_deployNcoBuffer:
    case VQY13K_IOCTL_initiateNco:
    case VQY13K_IOCTL_abortNco:
    case VQY13K_IOCTL_sendSoftwareTrigger:
    case VQY13K_IOCTL_deployDigitalCorrectionSettings:
    case VQY13K_IOCTL_deployMasterChannel:
    case VQY13K_IOCTL_reserveGeneration:
    case VQY13K_IOCTL_unreserveGeneration:
    case VQY13K_IOCTL_initiateFixedDAC:
    case VQY13K_IOCTL_abortFixedDAC:
    case VQY13K_IOCTL_deployResamplerSettings:
    case VQY13K_IOCTL_deployFrequencyListSettings:
    case VQY13K_IOCTL_deployFrequencyListData:
    case VQY13K_IOCTL_initiateFrequencyList:
    case VQY13K_IOCTL_abortFrequencyList:
    case VQY13K_IOCTL_tieEngineToSession:
    case VQY13K_IOCTL_isFrequencyListEngineDone:
    case VQY13K_IOCTL_getGenerationEngineDelay:
    case VQY13K_IOCTL_getHardwareState:
    case VQY13K_IOCTL_wgen_getTraits:
    case VQY13K_IOCTL_wgen_deploySettings:
    case VQY13K_IOCTL_wgen_commit:
    case VQY13K_IOCTL_wgen_initiate:
    case VQY13K_IOCTL_wgen_abort:
    case VQY13K_IOCTL_wgen_reset:
    case VQY13K_IOCTL_wgen_isGenerationDone:
    case VQY13K_IOCTL_wgen_checkReadUnderflow:
    case VQY13K_IOCTL_wgen_initiateDownload:
    case VQY13K_IOCTL_wgen_checkWriteDataBlockStatus:
    case VQY13K_IOCTL_wgen_resetWriteInterface:
    case VQY13K_IOCTL_wgen_resetStreamingWaveformReadWritePointers:
    case VQY13K_IOCTL_wgen_getStreamingRegionSpaceAvailable:
    case VQY13K_IOCTL_brevsync_configureBrev:
    case VQY13K_IOCTL_brevsync_enableTdc:
    case VQY13K_IOCTL_brevsync_disableTdc:
    case VQY13K_IOCTL_brevsync_sendSyncPulse:
    case VQY13K_IOCTL_brevsync_fetchSyncMeasurement:
    case VQY13K_IOCTL_brevsync_writeBrevTimebasePeriodAdjustment:
    case VQY13K_IOCTL_brevsync_deployTriggerSyncSettings:
      return tFamily::kEngine;
    default:
      return tFamily::kNone;
  }
}

// The engine type an initiate or abort names.
uint32_t engineTypeOf(uint32_t code) {
  switch (code) {
    case VQY13K_IOCTL_initiateFixedDAC:
    case VQY13K_IOCTL_abortFixedDAC:
      return kEngineFixedDac;
    case VQY13K_IOCTL_initiateNco:
    case VQY13K_IOCTL_abortNco:
      return kEngineNco;
    case VQY13K_IOCTL_initiateFrequencyList:
    case VQY13K_IOCTL_abortFrequencyList:
      return kEngineFrequencyList;
    // Covers wgen_initiate and wgen_abort, but any other code would land here too, so call this
    // with initiate and abort codes only.
    default:
      return kEngineWaveform;
  }
}

// A flag query of the waveform command interface: the bool starts as the
// out-record's byte and is returned as the interface leaves it.
template <class Query>
void flagQuery(vqwgen::CommandControl* wgen, uint8_t* out, Query query,
               nVQKORAS100::tStatus& status) {
  if (wgen == nullptr) return;
  // The query takes the bool by reference and may leave it alone, so it needs a defined starting
  // value. Any nonzero byte counts as true.
  bool flag = out[0] != 0;
  (wgen->*query)(flag, status);
  // On a fatal status the byte is forced to 0, so the caller's starting value does not come back
  // looking like an answer.
  out[0] = status.isFatal() ? 0 : static_cast<uint8_t>(flag);
}

}  // namespace

// The return value tells whether the code belongs here, not whether the request worked: false
// means declined, true means dealt with, and failures travel in status. Control passes through up
// to three switches: reservations that need no engine host, requests on the host, then requests on
// the channel's waveform command interface.
bool ZorvikDevice::runEngineRequest(const tRequestEntry& entry, const tEventDescriptor& ed,
                                    const uint8_t* in, uint8_t* out, tStatus& status) {
  const tFamily family = familyOf(entry.code);
  if (family == tFamily::kNone) return false;
  // The gate object lives until the function returns, so every case below runs inside it. A fatal
  // status here ends the request before the session is looked up.
  ZorvikAutoIOGate gate(this, ed.session, entry.gate == kGateExclusive, status);
  if (status.isFatal()) return true;
  ZorvikSession* session = callingSession(ed);
  // The channel is the first four bytes of the in-record, read only if the record has at least 8
  // bytes. A shorter record gives channel 0 without touching in.
  const uint32_t channel = entry.inSize >= 8 ? recordAt<uint32_t>(in, 0) : 0;

  // These cases touch only the device's items and the session's lists, so they come before the
  // host is fetched. Releasing the FPGA download is among them, and therefore still works when no
  // host can be obtained, although reserving it does not.
  switch (entry.code) {
    case VQY13K_IOCTL_reserveWgenWrite:
      out[0] = grantItem(waveformWriteItem_, session->waveformWriteList);
      return true;
    case VQY13K_IOCTL_unreserveWgenWrite:
      unlinkAllOf(session->waveformWriteList);
      return true;
    case VQY13K_IOCTL_unreserveFpgaDownload:
      unlinkAllOf(session->fpgaDownloadList);
      return true;
    case VQY13K_IOCTL_reserveChannelForSession: {
      // Must precede the indexing of nodes. With a count of 2, channels 0 and 1 pass and channel 2
      // gives kStatusNotFound.
      if (channel >= channelNodes_.count) {
        VQ_SET_CODE(status, nVQKORA000::kStatusNotFound);
        return true;
      }
      ChannelNode* node = channelNodes_.nodes[channel];
      // Three outcomes: a free channel is linked to the caller, the caller's own is accepted
      // unchanged, and another session's is an error. There is no out byte here, so status carries
      // the refusal.
      if (node->isFree()) {
        session->channelList.append(node->node);
      } else if (!session->holdsChannel(channel)) {
        VQ_SET_CODE(status, kHeldByAnotherSession);
      }
      return true;
    }
    default:
      break;
  }

  iEngineHost* seam = primitives_->getZorvikHXFpga(status);
  ZorvikHXFpga* host = seam == nullptr ? nullptr : seam->getEngines(status);
  // From here on the cases may use host without a null check. On this early return the out-record
  // is left unwritten.
  if (status.isFatal() || host == nullptr) return true;
  // Tells the initiate and abort requests which session is asking.
  const uint64_t key = sessionKey(session);

  switch (entry.code) {
    case VQY13K_IOCTL_reserveFpgaDownload:
      // Placed after the host fetch, so the download is granted only once a host has been
      // obtained.
      out[0] = grantItem(fpgaDownloadItem_, session->fpgaDownloadList);
      return true;
    case VQY13K_IOCTL_deployFixedDacEngineSettings:
      // Offset 4 is the byte just past the 32-bit channel, where the settings of this record
      // begin.
      host->deployFixedDacEngineSettings(channel, recordAt<types::FixedDacEngineSettings>(in, 4), status);
      return true;
    case VQY13K_IOCTL_deployFpgaPathSelectSettings: {
      const auto s = recordAt<types::FpgaPathSelectSettings>(in, 4);
      host->deployFpgaPathSelectSettings(channel, &s, status);
      return true;
    }
    case VQY13K_IOCTL_deployNcoSettings: {
      // The offset comes from the record type rather than a literal 4, so it follows any padding
      // between the channel and the settings.
      const auto s = recordAt<types::NcoSettings>(in, offsetof(vqy13k_deployNcoSettings_in, settings));
      host->deployNcoSettings(channel, &s, status);
      return true;
    }
    case VQY13K_IOCTL_deployNcoBuffer: {
      const auto r = recordAt<vqy13k_deployNcoBuffer_in>(in, 0);
      // The record holds only the table's address and entry count, not the entries, which is why
      // the event descriptor is passed along for the copy.
      deployNcoBufferRequest(&ed, *host, channel, r.tableAddress, r.entryCount, status);
      return true;
    }
    case VQY13K_IOCTL_deployDigitalCorrectionSettings: {
      const auto s = recordAt<types::DigitalCorrectionSettings>(in, 4);
      host->deployDigitalCorrectionSettings(channel, &s, status);
      return true;
    }
    case VQY13K_IOCTL_deployMasterChannel:
      host->deployMasterChannel(channel, recordAt<vqy13k_deployMasterChannel_in>(in, 0).master,
                                status);
      return true;
    case VQY13K_IOCTL_deployResamplerSettings: {
      const auto s =
          recordAt<types::ResamplerSettings>(in, offsetof(vqy13k_deployResamplerSettings_in, settings));
      host->deployResamplerSettings(channel, &s, status);
      return true;
    }
    case VQY13K_IOCTL_deployFrequencyListSettings: {
      FrequencyListEngine* list = host->getFrequencyListEngine(channel, status);
      const auto s = recordAt<types::FrequencyListSettings>(in, 4);
      // deploySettings takes no status here, so a failed lookup has to be caught before the call.
      if (list != nullptr && status.isNotFatal()) list->deploySettings(&s);
      return true;
    }
    case VQY13K_IOCTL_deployFrequencyListData: {
      const auto r = recordAt<vqy13k_deployFrequencyListData_in>(in, 0);
      deployFrequencyListDataRequest(&ed, *host, channel, r.entriesAddress, r.entryCount,
                                     r.listControl, status);
      return true;
    }
    case VQY13K_IOCTL_initiateFixedDAC:
    case VQY13K_IOCTL_initiateNco:
    case VQY13K_IOCTL_initiateFrequencyList:
    case VQY13K_IOCTL_wgen_initiate:
      // Waits inside the gate: no other exclusive request runs meanwhile.
      initiateEngineRequest(settlingTimer_, *host, engineTypeOf(entry.code), key, channel, status);
      return true;
    case VQY13K_IOCTL_abortFixedDAC:
    case VQY13K_IOCTL_abortNco:
    case VQY13K_IOCTL_abortFrequencyList:
    case VQY13K_IOCTL_wgen_abort:
      abortEngineRequest(*host, engineTypeOf(entry.code), key, channel, status);
      return true;
    case VQY13K_IOCTL_sendSoftwareTrigger:
      sendSoftwareTriggerRequest(*host, channel,
                                 recordAt<vqy13k_sendSoftwareTrigger_in>(in, 0).trigger, status);
      return true;
    case VQY13K_IOCTL_isFrequencyListEngineDone: {
      FrequencyListEngine* list = host->getFrequencyListEngine(channel, status);
      // A missing engine short-circuits to false, so it is reported as not done.
      const bool done = list != nullptr && list->isDone(status);
      out[0] = status.isFatal() ? 0 : static_cast<uint8_t>(done);
      return true;
    }
    case VQY13K_IOCTL_getHardwareState: {
      const uint32_t state = host->getHardwareState(channel, status);
      putAt<uint32_t>(out, 0, status.isFatal() ? 0 : state);
      return true;
    }
    case VQY13K_IOCTL_getGenerationEngineDelay: {
      // Starts zeroed and is zeroed again on a fatal status, so a partly filled delay never
      // reaches the out-record.
      types::GenerationEngineDelay delay{};
      ZorvikVqWavoEngine* engine = host->getChannelEngine(channel, status);
      if (engine != nullptr) engine->getGenerationEngineDelay(&delay, status);
      if (status.isFatal()) delay = {};
      static_assert(sizeof delay == sizeof(vqy13k_getGenerationEngineDelay_out::delay));
      putAt(out, 0, delay);
      return true;
    }
    case VQY13K_IOCTL_reserveGeneration: {
      ZorvikVqWavoEngine* engine = host->getChannelEngine(channel, status);
      if (engine != nullptr) {
        // The reservation and the tie are separate nodes in the same engine, each with its own
        // session map, so holding one neither grants nor blocks the other.
        takeNode(engine, engine->generationReservationNode, session->generationReservations,
                 status);
      }
      return true;
    }
    case VQY13K_IOCTL_unreserveGeneration: {
      ZorvikVqWavoEngine* engine = host->getChannelEngine(channel, status);
      if (engine == nullptr || status.isFatal()) return true;
      // Taken before the owner is looked up and held to the end of the case, so the answer from
      // mapOfNode still holds, for anyone using this mutex, when the node is erased.
      tRecursiveMutexGuard sessions(sessionMutex_);
      const vqmesk_RBTree* holder = mapOfNode(&engine->generationReservationNode);
      // The node is erased only from the caller's own map. If it is in no map, nothing happens and
      // no error is set; if another session holds it, it stays there.
      if (holder == &session->generationReservations) {
        vqmesk::rbTreeErase(&session->generationReservations, &engine->generationReservationNode);
      } else if (holder != nullptr) {
        VQ_SET_CODE(status, kHeldByAnotherSession);
      }
      return true;
    }
    case VQY13K_IOCTL_tieEngineToSession: {
      ZorvikVqWavoEngine* engine = host->getChannelEngine(channel, status);
      if (engine != nullptr) {
        takeNode(engine, engine->tiedToSessionNode, session->tiedEngines, status);
      }
      return true;
    }
    case VQY13K_IOCTL_brevsync_configureBrev: {
      const auto r = recordAt<vqy13k_brevsync_configureBrev_in>(in, 0);
      configureBrevRequest(*host, channel, r.configurationLow, r.configurationHigh, status);
      return true;
    }
    case VQY13K_IOCTL_brevsync_enableTdc:
    case VQY13K_IOCTL_brevsync_disableTdc:
    case VQY13K_IOCTL_brevsync_sendSyncPulse: {
      BrevSynchronizer* sync = host->getBrevSync(channel, status);
      // Guards all three operations below. Only three codes reach this case, so the final else can
      // only be the sync pulse.
      if (sync == nullptr || status.isFatal()) return true;
      if (entry.code == VQY13K_IOCTL_brevsync_enableTdc) {
        sync->enableTdc(status);
      } else if (entry.code == VQY13K_IOCTL_brevsync_disableTdc) {
        sync->disableTdc(status);
      } else {
        sync->sendSyncPulse(status);
      }
      return true;
    }
    case VQY13K_IOCTL_brevsync_fetchSyncMeasurement: {
      vqy13k_brevsync_fetchSyncMeasurement_out o{};
      types::tFixedPointValue first{}, second{};
      uint64_t third = 0;
      fetchSyncMeasurementRequest(*host, channel,
                                  recordAt<vqy13k_brevsync_fetchSyncMeasurement_in>(in, 0).timeout,
                                  &first, &second, &third, status);
      static_assert(sizeof first == sizeof o.result0 && sizeof third == sizeof o.result2);
      memcpy(o.result0, &first, sizeof first);
      memcpy(o.result1, &second, sizeof second);
      memcpy(o.result2, &third, sizeof third);
      // Copies only up to the status field, leaving that part of the out-record untouched. The
      // results are written even after a failure, starting from zero values.
      memcpy(out, &o, offsetof(vqy13k_brevsync_fetchSyncMeasurement_out, status));
      return true;
    }
    case VQY13K_IOCTL_brevsync_writeBrevTimebasePeriodAdjustment: {
      const auto r = recordAt<vqy13k_brevsync_writeBrevTimebasePeriodAdjustment_in>(in, 0);
      BrevSynchronizer* sync = host->getBrevSync(channel, status);
      if (sync != nullptr && status.isNotFatal()) {
        sync->writeBrevTimebasePeriodAdjustment(r.adjustment, r.timeout, status);
      }
      return true;
    }
    case VQY13K_IOCTL_brevsync_deployTriggerSyncSettings: {
      TriggerSyncEngine* sync = host->getTriggerSyncEngine(channel, status);
      static_assert(sizeof(types::TriggerSyncSettings) ==
                    sizeof(vqy13k_brevsync_deployTriggerSyncSettings_in::settings));
      const auto s = recordAt<types::TriggerSyncSettings>(in, 4);
      if (sync != nullptr && status.isNotFatal()) sync->deploySettings(&s, status);
      return true;
    }
    case VQY13K_IOCTL_wgen_commit:
      // Any nonzero force value counts as true, so 1 and 2 act alike.
      wgenCommitRequest(*host, channel, recordAt<vqy13k_wgen_commit_in>(in, 0).force != 0, status);
      return true;
    default:
      break;
  }

  // The rest go to the channel's waveform command interface.
  WfmEngine* wfm = host->getWfmEngine(channel, status);
  vqwgen::CommandControl* wgen = wfm == nullptr ? nullptr : wfm->getCommandControl(status);
  // The cases below may use wgen unchecked. Commit, initiate and abort never get this far, as the
  // switch above has already returned for them.
  if (wgen == nullptr || status.isFatal()) return true;
  switch (entry.code) {
    case VQY13K_IOCTL_wgen_getTraits: {
      vqwgen::CommandControl::Traits traits{};
      static_assert(sizeof traits == sizeof(vqy13k_wgen_getTraits_out::traits));
      wgen->getTraits(traits, status, recordAt<vqy13k_wgen_getTraits_in>(in, 0).flag != 0);
      if (status.isFatal()) traits = {};
      putAt(out, 0, traits);
      return true;
    }
    case VQY13K_IOCTL_wgen_deploySettings: {
      // The record is the settings' first 36 bytes, all the interface keeps.
      static_assert(vqwgen::CommandControl::kDeployBytes ==
                    sizeof(vqy13k_wgen_deploySettings_in::settings));
      // Value-initialised because the copy fills only the first kDeployBytes; whatever lies beyond
      // them must not be left indeterminate.
      vqwgen::CommandControl::Settings s{};
      memcpy(&s, in + offsetof(vqy13k_wgen_deploySettings_in, settings),
             vqwgen::CommandControl::kDeployBytes);
      wgen->deploySettings(s, status);
      return true;
    }
    case VQY13K_IOCTL_wgen_reset:
      wgen->reset(status);
      return true;
    case VQY13K_IOCTL_wgen_isGenerationDone:
      flagQuery(wgen, out, &vqwgen::CommandControl::isGenerationDone, status);
      return true;
    case VQY13K_IOCTL_wgen_checkReadUnderflow:
      flagQuery(wgen, out, &vqwgen::CommandControl::checkReadUnderflow, status);
      return true;
    case VQY13K_IOCTL_wgen_checkWriteDataBlockStatus:
      flagQuery(wgen, out, &vqwgen::CommandControl::checkWriteDataBlockStatus, status);
      return true;
    case VQY13K_IOCTL_wgen_initiateDownload: {
      // The plan is copied straight out of the record, so both types must have the same size. A
      // change to one alone stops the build.
      static_assert(sizeof(vqwgen::CommandControl::DownloadPlan) ==
                    sizeof(vqy13k_wgen_initiateDownload_in::download));
      const auto plan = recordAt<vqwgen::CommandControl::DownloadPlan>(
          in, offsetof(vqy13k_wgen_initiateDownload_in, download));
      wgen->initiateDownload(plan, status);
      return true;
    }
    case VQY13K_IOCTL_wgen_resetWriteInterface:
      wgen->resetWriteInterface(status);
      return true;
    case VQY13K_IOCTL_wgen_resetStreamingWaveformReadWritePointers:
      wgen->resetStreamingWaveformReadWritePointers(status);
      return true;
    case VQY13K_IOCTL_wgen_getStreamingRegionSpaceAvailable: {
      const uint64_t space = wgen->getStreamingRegionSpaceAvailable(status);
      // A failure is reported as no space available, along with the status.
      putAt<uint64_t>(out, 0, status.isFatal() ? 0 : space);
      return true;
    }
    // A code that familyOf admits but no switch handles would end here, reported as dealt with
    // although nothing was done.
    default:
      return true;
  }
}

}  // namespace vqzorvikkbd
