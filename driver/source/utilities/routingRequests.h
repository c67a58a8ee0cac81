// The routing requests' work once the board device has opened its shared
// gate and found the calling session's routing session: user records
// copied in (bounded before anything is allocated), user buffers wrapped
// for the routing session, and the registry's tab-joined name list.
#pragma once
#include <stdint.h>

#include "vqPeloTools/pixDispatcher.h"
#include "vqbrig/session/RoutingSession.h"
#include "vqkora/driver/tDeviceCore.h"

namespace vqzorvikkbd {

// numSeeds 12-byte seeds and numTerminals terminal ids copied from user
// memory (more than vqbrig::kMaxRoutingRecords of either: -52005, nothing
// allocated); possibilities go to capacity x 20 bytes at their address.
uint32_t routingCalculateRoute(const nVQKORA000::tEventDescriptor* ed,
                               vqbrig::RoutingSessionBase& session, uint64_t key,
                               uint64_t seedsAddress, uint32_t numSeeds, uint64_t terminalsAddress,
                               uint32_t numTerminals, uint32_t option,
                               uint64_t possibilitiesAddress, uint32_t& capacity,
                               nVQKORAS100::tStatus& status);

// conflictCount records of 16 bytes fit the buffer; on return the count written.
void routingReserveRoute(const nVQKORA000::tEventDescriptor* ed, vqbrig::RoutingSessionBase& session,
                         uint32_t routeId, uint64_t conflictsAddress, uint32_t& conflictCount,
                         nVQKORAS100::tStatus& status);

// pathLength terminal ids fit the buffer; on return the path's length.
void routingGetRouteTerminalPath(const nVQKORA000::tEventDescriptor* ed,
                                 vqbrig::RoutingSessionBase& session, uint32_t routeId,
                                 uint64_t pathAddress, uint32_t& pathLength,
                                 nVQKORAS100::tStatus& status);

void routingGetTopographyName(const nVQKORA000::tEventDescriptor* ed,
                              vqbrig::RoutingSessionBase& session, uint64_t nameAddress,
                              uint64_t nameCapacity, nVQKORAS100::tStatus& status);

// The registrations' names joined by tabs, written as exactly that many
// bytes (no terminator); nothing for an empty registry.
void pixGetRegistrationList(const nVQKORA000::tEventDescriptor* ed,
                            vqpelotools::tPixDispatcher& registry, uint64_t userAddress,
                            nVQKORAS100::tStatus& status);

}  // namespace vqzorvikkbd
