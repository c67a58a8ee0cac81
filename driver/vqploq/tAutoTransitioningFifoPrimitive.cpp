/*
 * Moves a FIFO primitive to the state an operation needs, then forwards the operation to it.
 * walkUp calls Reserve, Commit and Arm in turn, and walkDown calls their opposites. Wait and Grant
 * climb to Armed by themselves, while stopping, resetting, terminating and changing the buffer go
 * down. The state is kept in the wrapped primitive and read at the start of a walk. Plain queries
 * and settings pass straight through.
 */
#include "vqploq/tAutoTransitioningFifoPrimitive.h"

namespace vqzorvikkbd {
namespace nVQPLOQ100 {

// Both pointers name the same object: owned_ serves the state calls and the deletion, hostMemory_
// the buffer, streaming and query calls.
tAutoTransitioningFifoPrimitive::tAutoTransitioningFifoPrimitive(
    iHostMemoryBasedFifoPrimitive* primitive)
    : owned_(primitive), hostMemory_(primitive), configurationChanged_(1) {}

tAutoTransitioningFifoPrimitive::~tAutoTransitioningFifoPrimitive() { delete owned_; }

// Armed (4) to Unreserved (1) gives Disarm, Uncommit, Unreserve. Each step gets a fresh status
// because the primitive's transitions return at once on a fatal one, so an error in Disarm would
// otherwise skip the other two.
void tAutoTransitioningFifoPrimitive::walkDown(uint32_t target, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  for (uint32_t s = owned_->GetState(); s > target; --s) {
    nVQKORAS100::tStatus scratch;
    if (s == kStateArmed) owned_->Disarm(scratch);
    if (s == kStateCommitted) owned_->Uncommit(scratch);
    if (s == kStateReserved) owned_->Unreserve(scratch);
    status.merge(scratch);
  }
}

// Unreserved (1) to Armed (4) gives Reserve, Commit, Arm; at or above the target nothing happens.
// The loop counts and does not read the state again, so an Arm that reports no error but did not
// start still ends the walk, with the primitive left in Committed.
void tAutoTransitioningFifoPrimitive::walkUp(uint32_t target, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  for (uint32_t s = owned_->GetState(); s < target && status.isNotFatal(); ++s) {
    if (s == kStateUnreserved) owned_->Reserve(status);
    if (s == kStateReserved) owned_->Commit(status);
    if (s == kStateCommitted) owned_->Arm(status);
    if (s == kStateTerminated) {
      // A terminated primitive answers Reserve with its code.
      owned_->Reserve(status);
      return;
    }
  }
}

void tAutoTransitioningFifoPrimitive::refresh(nVQKORAS100::tStatus& status) {
  if (configurationChanged_ == 0) return;
  // Stopping at Reserved makes the next climb run Commit again while the reservation is kept.
  walkDown(kStateReserved, status);
  configurationChanged_ = 0;
}

void tAutoTransitioningFifoPrimitive::Reserve(nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  walkUp(kStateReserved, status);
}
void tAutoTransitioningFifoPrimitive::Commit(nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  refresh(status);
  walkUp(kStateCommitted, status);
}
void tAutoTransitioningFifoPrimitive::Arm(nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  refresh(status);
  walkUp(kStateArmed, status);
}
void tAutoTransitioningFifoPrimitive::Disarm(nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  walkDown(kStateCommitted, status);
}
void tAutoTransitioningFifoPrimitive::Uncommit(nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  walkDown(kStateReserved, status);
}
void tAutoTransitioningFifoPrimitive::Unreserve(nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  walkDown(kStateUnreserved, status);
}
void tAutoTransitioningFifoPrimitive::Terminate(nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  // The walk has to come first, since a terminated primitive refuses the steps that release what
  // it holds.
  Unreserve(status);
  owned_->Terminate(status);
}
// No walk here: the call may come from another thread while a Wait polls, and the states are moved
// by the FIFO's user.
void tAutoTransitioningFifoPrimitive::Abort(nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  owned_->Abort(status);
}
void tAutoTransitioningFifoPrimitive::Reset(nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  walkDown(kStateUnreserved, status);
  owned_->Reset(status);
}
void tAutoTransitioningFifoPrimitive::SetBuffer(iPageList* pageList,
                                                nVQKORAS100::tStatus& status) {
  // The page list is used by Commit, so the FIFO goes below Committed and the next climb builds
  // from the new one.
  walkDown(kStateUnreserved, status);
  hostMemory_->SetBuffer(pageList, status);
}
void tAutoTransitioningFifoPrimitive::Wait(uint64_t elements, uint32_t timeoutMs,
                                           uint64_t& position, uint64_t& acquired,
                                           uint64_t& available, nVQKORAS100::tStatus& status) {
  refresh(status);
  walkUp(kStateArmed, status);
  hostMemory_->Wait(elements, timeoutMs, position, acquired, available, status);
}
void tAutoTransitioningFifoPrimitive::Grant(uint64_t elements, nVQKORAS100::tStatus& status) {
  refresh(status);
  walkUp(kStateArmed, status);
  hostMemory_->Grant(elements, status);
}

uint32_t tAutoTransitioningFifoPrimitive::GetState() { return owned_->GetState(); }
uint32_t tAutoTransitioningFifoPrimitive::getStride() { return hostMemory_->getStride(); }
bool tAutoTransitioningFifoPrimitive::isLittleEndian() { return hostMemory_->isLittleEndian(); }
bool tAutoTransitioningFifoPrimitive::requireContiguous() {
  return hostMemory_->requireContiguous();
}
bool tAutoTransitioningFifoPrimitive::require32BitAddressable() {
  return hostMemory_->require32BitAddressable();
}
uint32_t tAutoTransitioningFifoPrimitive::getMinAlignment() {
  return hostMemory_->getMinAlignment();
}
void tAutoTransitioningFifoPrimitive::setMaximumTransferSize(uint64_t bytes) {
  hostMemory_->setMaximumTransferSize(bytes);
}
void tAutoTransitioningFifoPrimitive::calculateBufferDimensions(uint64_t elements,
                                                                uint64_t& elementsOut,
                                                                uint64_t& bytesOut,
                                                                nVQKORAS100::tStatus& status) {
  hostMemory_->calculateBufferDimensions(elements, elementsOut, bytesOut, status);
}
uint64_t tAutoTransitioningFifoPrimitive::ElementsBeforeEndOfBuffer(
    nVQKORAS100::tStatus& status) {
  return hostMemory_->ElementsBeforeEndOfBuffer(status);
}
bool tAutoTransitioningFifoPrimitive::prefer32BitAddressable() {
  return hostMemory_->prefer32BitAddressable();
}
void tAutoTransitioningFifoPrimitive::setContinuousDma(bool enable,
                                                       nVQKORAS100::tStatus& status) {
  hostMemory_->setContinuousDma(enable, status);
}

}  // namespace nVQPLOQ100
}  // namespace vqzorvikkbd
