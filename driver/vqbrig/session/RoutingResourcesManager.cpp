/*
 * Links the sessions through their own next_ and prev_ pointers and passes the current resources
 * to them, whichever comes first, session or resources. The manager's lock is held while it calls
 * into a session, which then takes its own lock, so the order is manager first, session second.
 */
#include "vqbrig/session/RoutingResourcesManager.h"

namespace vqbrig {

using vqzorvikkbd::nVQKORA000::tRecursiveMutexGuard;

RoutingResourcesManager::RoutingResourcesManager(nVQKORAS100::tStatus& status)
    : resources_(nullptr), head_(nullptr) {
  lock_.create(status);
}

void RoutingResourcesManager::setRoutingResources(RoutingResourcesInterface* resources) {
  tRecursiveMutexGuard guard(lock_);
  resources_ = resources;
  for (RoutingSessionBase* s = head_; s != nullptr; s = s->next_) s->setRoutingResources(resources);
}

void RoutingResourcesManager::clearRoutingResources() {
  tRecursiveMutexGuard guard(lock_);
  while (head_ != nullptr) {
    RoutingSessionBase* s = head_;
    head_ = s->next_;
    if (head_ != nullptr) head_->prev_ = nullptr;
    // Self-linked before the calls below, so the session is already off the list when it gives up
    // its routes and is demoted.
    s->next_ = s->prev_ = s;
    s->clearRoutingResources();
    s->demoteSession();
  }
  resources_ = nullptr;
}

void RoutingResourcesManager::registerRoutingSession(RoutingSessionBase* session) {
  tRecursiveMutexGuard guard(lock_);
  if (resources_ != nullptr) session->setRoutingResources(resources_);
  session->prev_ = nullptr;
  session->next_ = head_;
  if (head_ != nullptr) head_->prev_ = session;
  head_ = session;
}

void RoutingResourcesManager::unregisterRoutingSession(RoutingSessionBase* session) {
  tRecursiveMutexGuard guard(lock_);
  // A session dropped by clearRoutingResources still unregisters when it is destroyed; its
  // self-link ends that call here.
  if (session->next_ == session) return;
  if (session->prev_ != nullptr) {
    session->prev_->next_ = session->next_;
  } else {
    head_ = session->next_;
  }
  if (session->next_ != nullptr) session->next_->prev_ = session->prev_;
  session->next_ = session->prev_ = session;
  session->clearRoutingResources();
}

}  // namespace vqbrig
