// The trigger-routing steps of the engine host's and the instruction
// framework's initialisation, for the engine host to call: the routing
// host on the FPGA's routing block, then the route programmer and the
// routing resources over it.
#pragma once
#include "vqbrig/routing-resources/ZorvikRoutingResources.h"
#include "vqpxiroutingmatrix_regmap/PxiRouteProgrammer.h"
#include "vqpxiroutingmatrix_regmap/PxiTriggerRoutingHost.h"

namespace vqzorvikkbd {

// A host with its line cache on the routing block, verified for matrix id
// 1, version 1, oldest version 1. Null only when it cannot be allocated.
vqpxiroutingmatrix::PxiTriggerRoutingHost* buildPxiTriggerRoutingHost(
    vqifw::InstructionTarget* target, vqifw::ContextInterface* context,
    nVQKORAS100::tStatus& status);

struct TriggerRouting {
  vqpxiroutingmatrix::PxiRouteProgrammer* programmer = nullptr;
  zorvikTriggerRouting::RoutingResources* resources = nullptr;
};

// A programmer on the host, then (status still free of errors) the
// resources over it; each replaces and deletes what was there.
void buildTriggerRouting(vqpxiroutingmatrix::PxiTriggerRoutingHost* host, TriggerRouting& routing,
                         nVQKORAS100::tStatus& status);
// The resources first: their teardown still writes through the programmer.
void destroyTriggerRouting(TriggerRouting& routing);

}  // namespace vqzorvikkbd
