/*
 * Carries out engine requests on a ZorvikHXFpga host, adding count checks, user-memory copies and
 * result clearing around the host's calls. The two table requests bound the count, copy the user's
 * array into a temporary heap array, hand that over and free it. Other requests fetch an engine by
 * channel or index and skip the work when the pointer is null. Errors travel in the shared status,
 * which is passed from one call to the next.
 */
#include "source/utilities/engineRequests.h"

#include "vqkora/cppNewDelete/newDelete.h"
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {

using nVQKORA000::kStatusInvalidArgument;
using nVQKORA000::tUserBuffer;
using nVQKORAS100::tStatus;

namespace {

// The bytes for count elements, refused (-52005) above the bound.
uint64_t boundedBytes(uint64_t count, uint64_t minimum, uint64_t maximum, uint64_t element,
                      tStatus& status) {
  // A result of 0 is ambiguous, since an empty NCO table also needs 0 bytes, so callers test the
  // status and not the byte count.
  if (status.isFatal()) return 0;
  if (count < minimum || count > maximum) {
    VQ_SET_CODE(status, kStatusInvalidArgument);
    return 0;
  }
  // The bound on count also limits the product: 1024 list entries of 64 bytes make 65536.
  return count * element;
}

}  // namespace

void deployNcoBufferRequest(const nVQKORA000::tEventDescriptor* ed, ZorvikHXFpga& host,
                            uint32_t channel, uint64_t tableAddress, uint64_t entryCount,
                            tStatus& status) {
  const uint64_t bytes = boundedBytes(entryCount, 0, ZorvikNcoEngine::kMaxTableLength, 4, status);
  if (status.isFatal()) return;
  const tUserBuffer buffer(ed, tableAddress, bytes, status);
  // An empty table still allocates one element, so a null copy can only mean that the allocation
  // failed.
  uint32_t* copy = new (VQ_NEW_ARGS(status)) uint32_t[entryCount == 0 ? 1 : entryCount];
  if (copy == nullptr) return;
  buffer.read(0, copy, bytes, status);
  host.deployNcoBuffer(channel, copy, entryCount, status);
  // The array ends here, so the host must be finished with the pointer when its call returns.
  delete[] copy;
}

void deployFrequencyListDataRequest(const nVQKORA000::tEventDescriptor* ed, ZorvikHXFpga& host,
                                    uint32_t channel, uint64_t entriesAddress, uint64_t entryCount,
                                    uint32_t listControl, tStatus& status) {
  // Looked up before the count is checked, so a missing list wins over a bad count. The pointer
  // gets no null test below; a missing list has to show up as a fatal status.
  FrequencyListEngine* list = host.getFrequencyListEngine(channel, status);
  const uint64_t bytes = boundedBytes(entryCount, 1, FrequencyListEngine::kMaxEntries,
                                      sizeof(FrequencyListEngine::Entry), status);
  if (status.isFatal()) return;
  const tUserBuffer buffer(ed, entriesAddress, bytes, status);
  FrequencyListEngine::Entry* copy = new (VQ_NEW_ARGS(status)) FrequencyListEngine::Entry[entryCount];
  if (copy == nullptr) return;
  // Leaves no entry uninitialised should the user copy fail part way.
  for (uint64_t i = 0; i < entryCount; ++i) copy[i] = FrequencyListEngine::defaultEntry();
  buffer.read(0, copy, bytes, status);
  list->deployData(copy, entryCount, listControl, status);
  delete[] copy;
}

void initiateEngineRequest(SettlingTimer& timer, ZorvikHXFpga& host, uint32_t type,
                           uint64_t session, uint32_t channel, tStatus& status) {
  if (status.isFatal()) return;
  // The wait must come before the start; a request that has already failed returns above without
  // spending the time.
  timer.waitUntilSettled();
  host.initiateEngine(type, session, channel, status);
}

void abortEngineRequest(ZorvikHXFpga& host, uint32_t type, uint64_t session, uint32_t channel,
                        tStatus& status) {
  // abortEngine takes no type, so this query is what keeps an abort for one type from stopping a
  // run of another.
  if (host.isEngineRunning(type, session, channel, status)) host.abortEngine(session, channel, status);
}

void sendSoftwareTriggerRequest(ZorvikHXFpga& host, uint32_t channel, uint32_t trigger,
                                tStatus& status) {
  if (status.isFatal()) return;
  if (trigger > 4) {
    VQ_SET_CODE(status, kStatusInvalidArgument);
    return;
  }
  host.sendSoftwareTrigger(channel, trigger, status);
}

void wgenCommitRequest(ZorvikHXFpga& host, uint32_t channel, bool force, tStatus& status) {
  WfmEngine* wfm = host.getWfmEngine(channel, status);
  vqwgen::CommandControl* wgen = wfm == nullptr ? nullptr : wfm->getCommandControl(status);
  // Without a command control there is nothing to commit, and the calculation is skipped as well.
  if (wgen == nullptr) return;
  wgen->commit(status, force);
  // The commit's status goes into this lookup and on to runCalculation; no test stands between
  // them here, so stopping after a failed commit rests on those calls.
  ZorvikVqWavoEngine* engine = host.getChannelEngine(channel, status);
  if (engine != nullptr) engine->runCalculation(status);
}

void configureBrevRequest(ZorvikHXFpga& host, uint32_t index, uint32_t configurationLow,
                          uint32_t configurationHigh, tStatus& status) {
  BrevSynchronizer* sync = host.getBrevSync(index, status);
  // configureBrev takes the high word first, the reverse of this request's order. Both are
  // uint32_t, so a swap would compile unnoticed.
  if (sync != nullptr) sync->configureBrev(configurationHigh, configurationLow, status);
}

void fetchSyncMeasurementRequest(ZorvikHXFpga& host, uint32_t index, int32_t timeoutMs,
                                 vqzorvikkbdtypes::tFixedPointValue* first,
                                 vqzorvikkbdtypes::tFixedPointValue* second, uint64_t* third,
                                 tStatus& status) {
  vqzorvikkbdtypes::tFixedPointValue a = {}, b = {};
  uint64_t c = 0;
  BrevSynchronizer* sync = host.getBrevSync(index, status);
  if (sync != nullptr) sync->fetchSyncMeasurement(timeoutMs, &a, &b, &c, status);
  // A fetch may fill some results before it fails; clearing all three keeps a partial measurement
  // from the caller.
  if (status.isFatal()) {
    a = {};
    b = {};
    c = 0;
  }
  *first = a;
  *second = b;
  *third = c;
}

}  // namespace vqzorvikkbd
