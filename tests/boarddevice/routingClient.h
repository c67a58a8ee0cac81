// The routing requests' ABI records as a test issues them through I/O
// control: calculation, reservation, programming by id, paths, terminal
// resets, the topography name and the version; user buffers patterned with
// 0xA5 one byte past their end and freed with the fixture.
#pragma once
#include <string>
#include <vector>

#include "host/userMemory.h"
#include "vqbrig/routing-resources/RoutingResourcesInterface.h"
#include "vqy13k/zorvikIoctl.h"

namespace vqtest {

constexpr int32_t kNoResources = -52020;
constexpr int32_t kTooSmall = -52019;
constexpr int32_t kNotOwned = -52005;
constexpr int32_t kRouteBlocked = -89137;
constexpr int32_t kTerminalReserved = -89127;
constexpr uint32_t kNotifierPort = 41;
const std::string kTopographyName = "zorvikTriggerRouting";

struct __attribute__((packed)) Seed {
  uint64_t terminal;
  uint8_t inverted;
  uint8_t pad[3];
};
static_assert(sizeof(Seed) == 12, "a seed is 12 bytes");

template <class Base>
class RoutingClient : public Base {
 protected:
  void TearDown() override {
    for (uint64_t address : users_) host::userFree(address);
    users_.clear();
    Base::TearDown();
  }
  uint64_t userAt(size_t size) {
    const uint64_t address = host::userAlloc(size + 1);
    const std::vector<uint8_t> pattern(size + 1, 0xA5);
    host::userWrite(address, pattern.data(), pattern.size());
    users_.push_back(address);
    return address;
  }
  template <class T>
  uint64_t userCopy(const std::vector<T>& items) {
    const uint64_t address = userAt(items.size() * sizeof(T));
    if (!items.empty()) host::userWrite(address, items.data(), items.size() * sizeof(T));
    return address;
  }

  struct Calculation {
    int32_t status;
    uint32_t count;
    std::vector<uint32_t> routeIds;
  };
  Calculation calculate(void* file, uint64_t key, uint64_t seed, uint32_t target,
                        uint32_t capacity = 4) {
    vqy13k_routing_calculateRoute_in in{};
    in.key = key;
    in.seedsAddress = userCopy(std::vector<Seed>{{seed, 0, {}}});
    in.numSeeds = 1;
    in.terminalsAddress = userCopy(std::vector<uint32_t>{target});
    in.numTerminals = 1;
    in.possibilitiesAddress = userAt(capacity * 20);
    in.capacity = capacity;
    const auto o = this->template run<vqy13k_routing_calculateRoute_in, vqy13k_routing_calculateRoute_out>(
        file, VQY13K_IOCTL_routing_calculateRoute, in);
    Calculation c{o.status, o.possibilityCount, {}};
    for (uint32_t i = 0; o.status == 0 && i < o.possibilityCount && i < capacity; ++i) {
      c.routeIds.push_back(host::userReadAs<uint32_t>(in.possibilitiesAddress + 20 * i));
    }
    return c;
  }
  uint32_t route(void* file, uint64_t key, uint64_t seed, uint32_t target) {
    const Calculation c = calculate(file, key, seed, target);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.routeIds.size(), 1u);
    return c.routeIds.empty() ? 0 : c.routeIds[0];
  }
  int32_t byId(void* file, uint32_t code, uint32_t routeId) {
    vqy13k_routing_programRoute_in in{};
    in.routeId = routeId;
    return this->template run<vqy13k_routing_programRoute_in, vqy13k_routing_programRoute_out>(file, code, in)
        .status;
  }
  struct Reservation {
    int32_t status;
    uint32_t count;
    std::vector<vqbrig::RouteConflict> conflicts;
  };
  // A reservation refused for exactly one route: its {owner, id}.
  static void expectBlockedBy(const Reservation& r, uint64_t owner, uint32_t routeId) {
    EXPECT_EQ(r.status, kRouteBlocked);
    ASSERT_EQ(r.count, 1u);
    EXPECT_EQ(r.conflicts[0].owner, owner);
    EXPECT_EQ(r.conflicts[0].routeId, routeId);
  }
  Reservation reserve(void* file, uint32_t routeId, uint32_t capacity = 4) {
    vqy13k_routing_reserveRoute_in in{};
    in.routeId = routeId;
    in.conflictsAddress = userAt(capacity * 16);
    in.conflictCapacity = capacity;
    const auto o = this->template run<vqy13k_routing_reserveRoute_in, vqy13k_routing_reserveRoute_out>(
        file, VQY13K_IOCTL_routing_reserveRoute, in);
    Reservation r{o.status, o.conflictCount, {}};
    for (uint32_t i = 0; i < o.conflictCount && i < capacity; ++i) {
      r.conflicts.push_back(host::userReadAs<vqbrig::RouteConflict>(in.conflictsAddress + 16 * i));
    }
    return r;
  }
  struct Path {
    int32_t status;
    uint32_t length;
    std::vector<uint32_t> terminals;
    uint32_t after;   // the word after the capacity
  };
  Path path(void* file, uint32_t routeId, uint32_t capacity) {
    vqy13k_routing_getRouteTerminalPath_in in{};
    in.routeId = routeId;
    in.pathAddress = userAt(capacity * 4 + 4);
    in.pathCapacity = capacity;
    const auto o = this->template run<vqy13k_routing_getRouteTerminalPath_in,
                       vqy13k_routing_getRouteTerminalPath_out>(
        file, VQY13K_IOCTL_routing_getRouteTerminalPath, in);
    Path p{o.status, o.pathLength, {}, host::userReadAs<uint32_t>(in.pathAddress + capacity * 4)};
    for (uint32_t i = 0; o.status == 0 && i < o.pathLength; ++i) {
      p.terminals.push_back(host::userReadAs<uint32_t>(in.pathAddress + 4 * i));
    }
    return p;
  }
  std::pair<int32_t, std::vector<uint8_t>> topographyName(void* file, uint32_t capacity) {
    vqy13k_routing_getTopographyName_in in{};
    in.nameAddress = userAt(capacity);
    in.nameCapacity = capacity;
    const auto o = this->template run<vqy13k_routing_getTopographyName_in, vqy13k_routing_getTopographyName_out>(
        file, VQY13K_IOCTL_routing_getTopographyName, in);
    return {o.status, host::userRead(in.nameAddress, capacity + 1)};
  }
  int32_t resetTerminal(void* file, uint32_t terminal, uint32_t mode) {
    vqy13k_routing_resetTerminal_in in{};
    in.terminal = terminal;
    in.resetMode = mode;
    return this->template run<vqy13k_routing_resetTerminal_in, vqy13k_routing_resetTerminal_out>(
               file, VQY13K_IOCTL_routing_resetTerminal, in)
        .status;
  }
  vqy13k_routing_calculateResetTerminal_out calculateReset(void* file, uint64_t key,
                                                           uint32_t terminal, uint32_t mode) {
    vqy13k_routing_calculateResetTerminal_in in{};
    in.key = key;
    in.first = terminal;
    in.second = mode;
    return this->template run<vqy13k_routing_calculateResetTerminal_in, vqy13k_routing_calculateResetTerminal_out>(
        file, VQY13K_IOCTL_routing_calculateResetTerminal, in);
  }
  uint32_t version(void* file) {
    const auto o = this->template run<vqy13k_routing_queryVersion_in, vqy13k_routing_queryVersion_out>(
        file, VQY13K_IOCTL_routing_queryVersion, vqy13k_routing_queryVersion_in{});
    EXPECT_EQ(o.status, 0);
    return o.version;
  }

  std::vector<uint64_t> users_;
};

}  // namespace vqtest
