/*
 * Creates and destroys the trigger-routing objects in the order their dependencies need: host,
 * then programmer, then resources.
 */
#include "source/hxfpga/TriggerRoutingSteps.h"

#include "vqkora/cppNewDelete/newDelete.h"

namespace vqzorvikkbd {

vqpxiroutingmatrix::PxiTriggerRoutingHost* buildPxiTriggerRoutingHost(
    vqifw::InstructionTarget* target, vqifw::ContextInterface* context,
    nVQKORAS100::tStatus& status) {
  // The host is returned even when the status has turned fatal, so the caller must take and delete
  // it in that case too.
  auto* host = new (VQ_NEW_ARGS(status))
      vqpxiroutingmatrix::PxiTriggerRoutingHost(target, context, true, status);
  if (host != nullptr && status.isNotFatal()) host->verifyCompatibility(1, 1, 1);
  return host;
}

void buildTriggerRouting(vqpxiroutingmatrix::PxiTriggerRoutingHost* host, TriggerRouting& routing,
                         nVQKORAS100::tStatus& status) {
  if (status.isFatal() || host == nullptr) return;
  // Made before the old pair is deleted, so a failed allocation leaves the existing routing
  // intact. The old resources then go before the old programmer they write through.
  auto* programmer = new (VQ_NEW_ARGS(status)) vqpxiroutingmatrix::PxiRouteProgrammer(host);
  if (programmer == nullptr) return;
  delete routing.resources;
  routing.resources = nullptr;
  delete routing.programmer;
  routing.programmer = programmer;
  routing.resources = zorvikTriggerRouting::RoutingResources::create(programmer, status);
}

void destroyTriggerRouting(TriggerRouting& routing) {
  delete routing.resources;
  routing.resources = nullptr;
  delete routing.programmer;
  routing.programmer = nullptr;
}

}  // namespace vqzorvikkbd
