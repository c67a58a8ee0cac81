/*
 * Builds the table of channel nodes and deletes it in reverse order.
 */
#include "source/ZorvikReservations.h"

namespace vqzorvikkbd {

ChannelNodes::ChannelNodes(uint64_t channels, nVQKORAS100::tStatus& status) {
  nodes = new (VQ_NEW_ARGS(status)) ChannelNode*[channels];
  if (nodes == nullptr) return;
  // Cleared before count is set, so the destructor never deletes an unset pointer.
  for (uint64_t i = 0; i < channels; ++i) nodes[i] = nullptr;
  count = channels;
  for (uint64_t i = 0; i < channels; ++i) {
    nodes[i] = new (VQ_NEW_ARGS(status)) ChannelNode(i);
  }
}

ChannelNodes::~ChannelNodes() {
  for (uint64_t i = count; i-- > 0;) delete nodes[i];
  delete[] nodes;
}

}  // namespace vqzorvikkbd
