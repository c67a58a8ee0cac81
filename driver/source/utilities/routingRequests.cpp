/*
 * Connects routing requests from user memory to a routing session, and writes out the registry's
 * name list. Route calculation copies its input records into heap arrays first. Results go the
 * other way through a tUserBuffer in a KORAUserBufferWrapper, handed to the session without an
 * intermediate array here. Count parameters size that buffer on entry and are passed on by
 * reference.
 */
#include "source/utilities/routingRequests.h"

#include "vqbrig/routingLimits.h"
#include "vqcofa/BasicString.h"
#include "vqkora/cppNewDelete/newDelete.h"
#include "vqkora/memory/tUserBuffer.h"
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {

using nVQKORA000::tUserBuffer;
using vqbrig::KORAUserBufferWrapper;

uint32_t routingCalculateRoute(const nVQKORA000::tEventDescriptor* ed,
                               vqbrig::RoutingSessionBase& session, uint64_t key,
                               uint64_t seedsAddress, uint32_t numSeeds, uint64_t terminalsAddress,
                               uint32_t numTerminals, uint32_t option,
                               uint64_t possibilitiesAddress, uint32_t& capacity,
                               nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return 0;
  // One count above the limit refuses the whole request, so neither can drive a large allocation
  // below.
  if (numSeeds > vqbrig::kMaxRoutingRecords || numTerminals > vqbrig::kMaxRoutingRecords) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
    return 0;
  }
  const uint64_t seedBytes = sizeof(vqbrig::RouteCalculationSeedBase) * uint64_t{numSeeds};
  const uint64_t terminalBytes = sizeof(uint32_t) * uint64_t{numTerminals};
  vqbrig::RouteCalculationSeedBase* seeds = nullptr;
  uint32_t* terminals = nullptr;
  // A count of 0 leaves its pointer null, which is no error, and skips the matching read. The
  // allocations are not tested one by one: their status goes on to the reads and is checked before
  // the calculation.
  if (numSeeds != 0) seeds = new (VQ_NEW_ARGS(status)) vqbrig::RouteCalculationSeedBase[numSeeds]();
  if (numTerminals != 0) terminals = new (VQ_NEW_ARGS(status)) uint32_t[numTerminals]();
  const tUserBuffer seedBuffer(ed, seedsAddress, seedBytes, status);
  const tUserBuffer terminalBuffer(ed, terminalsAddress, terminalBytes, status);
  if (seedBytes != 0) seedBuffer.read(0, seeds, seedBytes, status);
  if (terminalBytes != 0) terminalBuffer.read(0, terminals, terminalBytes, status);
  // capacity needs no limit here because it only sizes the user buffer and allocates nothing: 10
  // possibilities of 20 bytes make 200.
  const tUserBuffer possibilities(
      ed, possibilitiesAddress, sizeof(vqbrig::RoutePossibilityBase) * uint64_t{capacity}, status);
  // The wrapper is given the buffer's address, so the buffer has to outlive it.
  KORAUserBufferWrapper wrapper(&possibilities);
  uint32_t result = 0;
  if (status.isNotFatal()) {
    result = session.calculateRoute(key, seeds, numSeeds, terminals, numTerminals, option, wrapper,
                                    capacity, status)
                 ? 1
                 : 0;
  }
  // Reached with or without an error, and null is fine for a count of 0. Calling operator delete[]
  // directly runs no destructors, so the element types must stay trivially destructible.
  operator delete[](seeds);
  operator delete[](terminals);
  // Drops a positive result if the status turned fatal during the calculation.
  return status.isFatal() ? 0 : result;
}

void routingReserveRoute(const nVQKORA000::tEventDescriptor* ed, vqbrig::RoutingSessionBase& session,
                         uint32_t routeId, uint64_t conflictsAddress, uint32_t& conflictCount,
                         nVQKORAS100::tStatus& status) {
  // Sized from conflictCount before the session gets the same variable by reference and may change
  // it; 4 records of 16 bytes make 64.
  const tUserBuffer conflicts(ed, conflictsAddress,
                              sizeof(vqbrig::RouteConflict) * uint64_t{conflictCount}, status);
  KORAUserBufferWrapper wrapper(&conflicts);
  session.reserveRoute(routeId, wrapper, conflictCount, status);
}

void routingGetRouteTerminalPath(const nVQKORA000::tEventDescriptor* ed,
                                 vqbrig::RoutingSessionBase& session, uint32_t routeId,
                                 uint64_t pathAddress, uint32_t& pathLength,
                                 nVQKORAS100::tStatus& status) {
  // The length counts ids, not bytes: 8 ids need 32 bytes.
  const tUserBuffer path(ed, pathAddress, sizeof(uint32_t) * uint64_t{pathLength}, status);
  KORAUserBufferWrapper wrapper(&path);
  session.getRouteTerminalPath(routeId, wrapper, pathLength, status);
}

void routingGetTopographyName(const nVQKORA000::tEventDescriptor* ed,
                              vqbrig::RoutingSessionBase& session, uint64_t nameAddress,
                              uint64_t nameCapacity, nVQKORAS100::tStatus& status) {
  // This capacity is already in bytes. The session gets no separate limit, so the wrapped buffer
  // alone carries it.
  const tUserBuffer name(ed, nameAddress, nameCapacity, status);
  KORAUserBufferWrapper wrapper(&name);
  session.getTopographyName(wrapper, status);
}

void pixGetRegistrationList(const nVQKORA000::tEventDescriptor* ed,
                            vqpelotools::tPixDispatcher& registry, uint64_t userAddress,
                            nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  vqcofa::String list;
  registry.getRegistrationList(list, status);
  // An empty list ends here without an error and without using the user's address.
  if (status.isFatal() || list.size() == 0) return;
  const tUserBuffer out(ed, userAddress, list.size(), status);
  // The request has no capacity parameter, so the user's buffer must hold the whole list: names of
  // 1 and 2 characters take 4 bytes with their tab.
  out.write(0, list.data(), list.size(), status);
}

}  // namespace vqzorvikkbd
