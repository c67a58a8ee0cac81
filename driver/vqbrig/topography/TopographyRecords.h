// Record formats of a routing topography: terminals, edges, groups and the
// register writes that make a connection. All of it is constant data.
#pragma once
#include <stdint.h>

namespace vqbrig {

// Terminal flag bits.
enum : uint32_t {
  kTerminalRestricted = 1u << 0,   // may start or end a route, never lie inside one
  kTerminalExclusive = 1u << 1,    // refused while its group's in-edges / own out-edges are reserved
  kTerminalSticky = 1u << 2,       // left as it is when its last programmed route goes
};

struct AuxiliaryRecord {
  uint64_t unused;
};

struct Terminal {
  uint32_t id;                 // index + 1
  uint32_t programmingTarget;  // target argument of every write of an edge ending here
  uint32_t firstOutEdge;
  uint32_t outEdgeCount;
  uint32_t firstInEdge;        // position in the in-edge index
  uint32_t inEdgeCount;
  uint32_t group;              // 1-based; 0 for none
  uint32_t flags;
};

struct Edge {
  uint32_t cost;
  uint32_t destination;        // terminal index
  const AuxiliaryRecord* auxiliary;
  uint32_t unused;
  uint32_t firstWrite;
  uint32_t writeCount;
  uint8_t inverting;
  uint8_t isDefault;
};

struct TerminalGroup {
  const uint32_t* members;     // terminal indices of the group's drivable terminals
  uint64_t unused;
  uint32_t memberCount;
  uint32_t kind;               // carried, never read
};

struct RegisterWrite {
  uint32_t address;
  uint32_t value;
};

struct TopInfo {
  const char* name;
  const Terminal* terminals;
  const Edge* edges;
  const TerminalGroup* groups;
  const RegisterWrite* writes;
  const AuxiliaryRecord* auxiliary;
  const uint32_t* inEdges;
  uint32_t terminalCount;
  uint32_t edgeCount;
  uint32_t groupCount;
  uint32_t auxiliaryCount;
};

constexpr uint32_t kNoIndex = 0xFFFFFFFFu;

}  // namespace vqbrig
