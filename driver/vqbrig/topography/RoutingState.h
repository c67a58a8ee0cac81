// Run-time state of a topography: one record per terminal and per edge, the
// path segments routes are made of, and the temporary route of a search.
#pragma once
#include <stdint.h>

#include "vqbrig/topography/TopographyRecords.h"

namespace vqbrig {

struct EdgeState {
  const Edge* edge;
  uint32_t reservations;   // reserved or programmed routes containing the edge
  uint32_t programmed;     // programmed routes containing it
  uint8_t usable;          // cleared while another edge into its terminal is reserved
};

struct TerminalState {
  const Terminal* terminal;
  TerminalState* next;     // open list; both point at the state itself when unlinked
  TerminalState* prev;
  TerminalState* predecessorTerminal;
  EdgeState* predecessorEdge;
  uint32_t cost;
  uint8_t seed;
  uint8_t target;
};

}  // namespace vqbrig

namespace vqdolm {

struct PathSegment {
  vqbrig::EdgeState* edge;            // null for a sibling without a default in-edge
  vqbrig::TerminalState* terminal;    // the terminal the edge drives
};

}  // namespace vqdolm

namespace vqbrig {

enum : uint32_t { kRouteCalculated = 100, kRouteReserved = 200, kRouteProgrammed = 300 };

struct Route {
  TerminalState* start;
  vqdolm::PathSegment* segments;
  uint32_t cost;
  uint32_t segmentCount;   // also the segment array's capacity
  uint64_t owner;
  uint32_t state;
  uint8_t parity;
  uint32_t siblingCount;
  vqdolm::PathSegment* siblings;
};

// Input and output records of the routing requests.
struct RouteCalculationSeedBase {
  uint32_t terminalId;
  uint32_t cost;
  uint8_t inversionConstraint;
  uint8_t unused[3];
};
static_assert(sizeof(RouteCalculationSeedBase) == 12, "seed record is 12 bytes");

struct RoutePossibilityBase {
  uint32_t routeId;
  uint32_t endTerminalId;
  uint32_t cost;
  uint32_t seedIndex;      // kNoIndex when no seed matches
  uint8_t inverted;
  uint8_t unused[3];
};
static_assert(sizeof(RoutePossibilityBase) == 20, "possibility record is 20 bytes");

struct RouteConflict {
  uint64_t owner;
  uint32_t routeId;
  uint32_t unused;
};
static_assert(sizeof(RouteConflict) == 16, "conflict record is 16 bytes");

}  // namespace vqbrig
