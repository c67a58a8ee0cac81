#include "source/utilities/engineSessionMaps.h"

#include "source/hxfpga/ZorvikVqWavoEngine.h"

namespace vqzorvikkbd {

namespace {

// Where the node sits inside its engine, so the comparison finds the engine.
struct tNodePlace {
  uintptr_t offset;
};

uint8_t channelOfNode(const vqmesk_RBNode* node, const tNodePlace& place) {
  return reinterpret_cast<const ZorvikVqWavoEngine*>(reinterpret_cast<uintptr_t>(node) -
                                                     place.offset)
      ->getChannel();
}

bool byChannel(const vqmesk_RBNode* a, const vqmesk_RBNode* b, void* context) {
  const tNodePlace& place = *static_cast<const tNodePlace*>(context);
  return channelOfNode(a, place) < channelOfNode(b, place);
}

}  // namespace

const vqmesk_RBTree* mapOfNode(const vqmesk_RBNode* node) {
  if (!node->isLinked()) return nullptr;
  // Up to the header: the first word below 2 (its own word) marks it.
  const vqmesk_RBNode* n = node;
  for (;;) {
    const auto* up = reinterpret_cast<const vqmesk_RBNode*>(n->parentWord & ~uintptr_t{1});
    if (up->parentWord < 2) return reinterpret_cast<const vqmesk_RBTree*>(up);
    n = up;
  }
}

void insertByChannel(vqmesk_RBTree* map, ZorvikVqWavoEngine* engine, vqmesk_RBNode* node) {
  tNodePlace place{reinterpret_cast<uintptr_t>(node) - reinterpret_cast<uintptr_t>(engine)};
  vqmesk::rbTreeInsert(map, node, byChannel, &place);
}

void eraseFromItsMap(vqmesk_RBNode* node) {
  const vqmesk_RBTree* map = mapOfNode(node);
  if (map != nullptr) vqmesk::rbTreeErase(const_cast<vqmesk_RBTree*>(map), node);
}

}  // namespace vqzorvikkbd
