/*
 * Keeps what one open session holds and gives it back at the end. Holdings are nodes linked into
 * the session's lists and trees, which the constructor makes empty and which release and
 * destruction drain. The nodes are unlinked or erased, not deleted.
 */
#include "source/ZorvikSession.h"

#include "source/hxfpga/ZorvikVqWavoEngine.h"

namespace vqzorvikkbd {

namespace {

// Each unlink moves list.next on, so the loop takes the first node until the head is alone.
void unlinkAll(nVQKORA000::tListLink& list) {
  while (!list.empty()) list.next->unlink();
}

void eraseAll(vqmesk_RBTree& tree) {
  while (vqmesk_RBNode* n = vqmesk::rbTreeStep(&tree, nullptr, 1)) vqmesk::rbTreeErase(&tree, n);
}

}  // namespace

ZorvikSession::ZorvikSession(nVQKORA000::tDeviceInterface* openedThrough,
                             const uint32_t* resetCounter,
                             vqbrig::RoutingResourcesManager* routingManager,
                             nVQKORAS100::tStatus& status)
    : tSession(openedThrough, status),
      validity(resetCounter, kInvalidatedByReset),
      routing(routingManager, status),
      notifier(routing.notifier()) {
  deviceListNode.link.init();
  deviceListNode.owner = this;
  calibrationList.init();
  fpgaDownloadList.init();
  waveformWriteList.init();
  channelList.init();
  generationReservations = {};
  tiedEngines = {};
  if (status.isNotFatal() && routing.isActive()) routingRegistered = 1;
}

ZorvikSession::~ZorvikSession() {
  // The device releases before it deletes; what is left never ran.
  releaseReservations(false);
  deviceListNode.link.unlink();
  unlinkAll(channelList);
  unlinkAll(waveformWriteList);
  unlinkAll(fpgaDownloadList);
  routingRegistered = 0;
}

void ZorvikSession::releaseReservations(bool fpgaAnswers) {
  unlinkAll(calibrationList);
  eraseAll(generationReservations);
  // A tied engine follows its own channel again; a failure here must not
  // stop the release.
  while (vqmesk_RBNode* n = vqmesk::rbTreeStep(&tiedEngines, nullptr, 1)) {
    ZorvikVqWavoEngine* engine = ZorvikVqWavoEngine::ofTiedNode(n);
    // A fresh status for each engine keeps one failed commit from affecting the next.
    nVQKORAS100::tStatus own;
    engine->deployMasterChannel(engine->getChannel());
    if (fpgaAnswers) engine->commit(false, own);
    // The loop ends only because each pass erases its node, as the search starts from the
    // beginning again.
    vqmesk::rbTreeErase(&tiedEngines, n);
  }
}

// The list is circular with channelList as its head, so coming back to the head means no node
// matched. An empty list gives false at once.
bool ZorvikSession::holdsChannel(uint64_t channel) const {
  for (const nVQKORA000::tListLink* n = channelList.next; n != &channelList; n = n->next) {
    if (ChannelNode::ofNode(const_cast<nVQKORA000::tListLink*>(n))->channelIndex == channel) {
      return true;
    }
  }
  return false;
}

}  // namespace vqzorvikkbd
