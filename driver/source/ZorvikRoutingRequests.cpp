// The routing requests: under a shared gate, the calling session's routing
// session; and the registry's name list.
#include "source/ZorvikAutoIOGate.h"
#include "source/ZorvikDevice.h"
#include "source/requestRecords.h"
#include "source/utilities/routingRequests.h"

namespace vqzorvikkbd {

namespace {

// Tests bits 8 to 15 of the code: 0x8004 shifted right by 8 gives 0x80 and matches, 0x8104 gives
// 0x81 and does not. The registration list is accepted by its own test.
bool isRoutingRequest(uint32_t code) {
  return ((code >> 8) & 0xFF) == 0x80 || code == VQY13K_IOCTL_pix_getRegistrationList;
}

}  // namespace

// Returns whether the code belongs to this group, not whether it succeeded: from the gate onwards
// the result is true and failures travel in status.
bool ZorvikDevice::runRoutingRequest(const tRequestEntry& entry, const tEventDescriptor& ed,
                                     const uint8_t* in, uint8_t* out, tStatus& status) {
  // Tested before the gate is taken, so a foreign code leaves status and gate untouched.
  if (!isRoutingRequest(entry.code)) return false;
  ZorvikAutoIOGate gate(this, ed.session, false, status);
  if (status.isFatal()) return true;
  // This request needs the registry, not a session, so it is finished before the calling session
  // is looked up.
  if (entry.code == VQY13K_IOCTL_pix_getRegistrationList) {
    const auto r = recordAt<vqy13k_pix_getRegistrationList_in>(in);
    vqpelotools::tPixDispatcher* registry =
        primitives_ != nullptr ? primitives_->getPixDispatcher(status) : nullptr;
    if (status.isNotFatal() && registry != nullptr) {
      pixGetRegistrationList(&ed, *registry, r.listAddress, status);
    }
    return true;
  }
  ZorvikSession* session = callingSession(ed);
  // The routing object is a member of the session, so without a session there is nothing to work
  // on.
  if (session == nullptr) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidForDevice);
    return true;
  }
  vqbrig::RoutingSession& routing = session->routing;
  switch (entry.code) {
    case VQY13K_IOCTL_routing_queryVersion: {
      vqy13k_routing_queryVersion_out o{};
      o.version = routing.queryVersion();
      storeRecord(out, o);
      break;
    }
    case VQY13K_IOCTL_routing_calculateRoute: {
      const auto r = recordAt<vqy13k_routing_calculateRoute_in>(in);
      vqy13k_routing_calculateRoute_out o{};
      // The local takes the capacity into the call and brings the number of possibilities back. r
      // is const and cannot be updated.
      uint32_t capacity = r.capacity;
      o.result = routingCalculateRoute(&ed, routing, r.key, r.seedsAddress, r.numSeeds,
                                       r.terminalsAddress, r.numTerminals, r.option,
                                       r.possibilitiesAddress, capacity, status);
      o.possibilityCount = capacity;
      storeRecord(out, o);
      break;
    }
    case VQY13K_IOCTL_routing_calculateResetTerminal: {
      const auto r = recordAt<vqy13k_routing_calculateResetTerminal_in>(in);
      vqy13k_routing_calculateResetTerminal_out o{};
      const uint32_t id = routing.calculateResetTerminal(r.key, r.first, r.second, status);
      // On a fatal status routeId keeps the 0 from the braces, and the record is stored all the
      // same.
      if (status.isNotFatal()) o.routeId = id;
      storeRecord(out, o);
      break;
    }
    case VQY13K_IOCTL_routing_destroyRoute:
      // Destroy, unreserve and unprogram take no status, so there is no failure to pass on for
      // them.
      routing.destroyRoute(recordAt<vqy13k_routing_destroyRoute_in>(in).routeId);
      break;
    case VQY13K_IOCTL_routing_programRoute:
      routing.programRoute(recordAt<vqy13k_routing_programRoute_in>(in).routeId, status);
      break;
    case VQY13K_IOCTL_routing_unreserveRoute:
      routing.unreserveRoute(recordAt<vqy13k_routing_unreserveRoute_in>(in).routeId);
      break;
    case VQY13K_IOCTL_routing_unprogramRoute:
      routing.unprogramRoute(recordAt<vqy13k_routing_unprogramRoute_in>(in).routeId);
      break;
    case VQY13K_IOCTL_routing_reserveRoute: {
      const auto r = recordAt<vqy13k_routing_reserveRoute_in>(in);
      vqy13k_routing_reserveRoute_out o{};
      // The room for conflicts goes in and their count comes out through the same variable.
      uint32_t count = r.conflictCapacity;
      routingReserveRoute(&ed, routing, r.routeId, r.conflictsAddress, count, status);
      o.conflictCount = count;
      storeRecord(out, o);
      break;
    }
    case VQY13K_IOCTL_routing_getRouteTerminalPath: {
      const auto r = recordAt<vqy13k_routing_getRouteTerminalPath_in>(in);
      vqy13k_routing_getRouteTerminalPath_out o{};
      uint32_t length = r.pathCapacity;
      routingGetRouteTerminalPath(&ed, routing, r.routeId, r.pathAddress, length, status);
      o.pathLength = length;
      storeRecord(out, o);
      break;
    }
    case VQY13K_IOCTL_routing_getTopographyName: {
      const auto r = recordAt<vqy13k_routing_getTopographyName_in>(in);
      routingGetTopographyName(&ed, routing, r.nameAddress, r.nameCapacity, status);
      break;
    }
    case VQY13K_IOCTL_routing_resetTerminal: {
      const auto r = recordAt<vqy13k_routing_resetTerminal_in>(in);
      routing.resetTerminal(r.terminal, r.resetMode, status);
      break;
    }
    default:
      // Reached by codes in the 0x80 range that have no case above. They count as handled and fail
      // with this status.
      VQ_SET_CODE(status, nVQKORA000::kStatusNotSupported);
      break;
  }
  return true;
}

}  // namespace vqzorvikkbd
