// A session's map of channel engines, by channel, on a node inside each
// engine (its generation reservation or its tie): which session's map a
// node is in, insertion in channel order, and removal from whichever map
// holds it.
#pragma once
#include <stdint.h>

#include "vqmesk/rbTree.h"

namespace vqzorvikkbd {

class ZorvikVqWavoEngine;

// The map holding the node; null when it is in none.
const vqmesk_RBTree* mapOfNode(const vqmesk_RBNode* node);
// node is `engine`'s node; keyed by the engine's channel.
void insertByChannel(vqmesk_RBTree* map, ZorvikVqWavoEngine* engine, vqmesk_RBNode* node);
// Takes the node out of the map holding it (if any).
void eraseFromItsMap(vqmesk_RBNode* node);

}  // namespace vqzorvikkbd
