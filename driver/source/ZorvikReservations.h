// The bookkeeping of the board's shared resources: counted reservations
// (clock, PFI, auxiliary power), single-holder tokens (FPGA download,
// waveform write, calibration) and one node per channel.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "source/calibration/CalibrationCounter.h"
#include "vqkora/cppNewDelete/newDelete.h"
#include "vqkora/driver/tDeviceCore.h"

namespace vqzorvikkbd {

class ResourceReservationHandler {
 public:
  void acquire() { ++count; }
  void release() { --count; }
  bool isHeld() const { return count != 0; }
  uint64_t count = 0;
};

// A token held by at most one session: free while its node is unlinked.
class ResourceReservationItem {
 public:
  ResourceReservationItem() { node.init(); }
  ~ResourceReservationItem() { node.unlink(); }
  bool isFree() const { return node.empty(); }
  nVQKORA000::tListLink node;
};

struct ChannelNode {
  explicit ChannelNode(uint64_t index) : channelIndex(index) { node.init(); }
  ~ChannelNode() { node.unlink(); }
  bool isFree() const { return node.empty(); }
  static ChannelNode* ofNode(nVQKORA000::tListLink* link) {
    return reinterpret_cast<ChannelNode*>(reinterpret_cast<uint8_t*>(link) -
                                          offsetof(ChannelNode, node));
  }
  uint64_t channelIndex;
  nVQKORA000::tListLink node;
};

// A list link that knows the object it links.
struct tOwnedLink {
  nVQKORA000::tListLink link;
  void* owner;
};

class ChannelNodes {
 public:
  ChannelNodes(uint64_t channels, nVQKORAS100::tStatus& status);
  ~ChannelNodes();
  uint64_t count = 0;
  ChannelNode** nodes = nullptr;
};

struct CalibrationReservationNode {
  CalibrationReservationNode() { node.init(); }
  ~CalibrationReservationNode() { node.unlink(); }
  bool isReserved() const { return !node.empty(); }
  nVQKORA000::tListLink node;
  CalibrationCounter counter;
};

}  // namespace vqzorvikkbd
