// One open file of the board device: its reset-counted validity, its
// clock, PFI and auxiliary-power counts, the single-holder reservations it
// holds, and the I/O notifier of type 0x80000000.
#pragma once
#include <stdint.h>

#include "source/ZorvikReservations.h"
#include "vqbrig/session/RoutingSession.h"
#include "vqmesk/rbTree.h"
#include "vqkora/io_notification/tIONotifier.h"
#include "wyn/session.h"

namespace vqzorvikkbd {

class ZorvikSession : public nVQKORA000::tSession {
 public:
  static constexpr int32_t kInvalidatedByReset = static_cast<int32_t>(0xbffa9179u);

  ZorvikSession(nVQKORA000::tDeviceInterface* openedThrough, const uint32_t* resetCounter,
                vqbrig::RoutingResourcesManager* routingManager, nVQKORAS100::tStatus& status);
  ~ZorvikSession() override;

  // Calibration given back, generation reservations dropped, tied engines
  // set back to their own channel as master and untied; committed only
  // while the FPGA answers (asleep or after a fatal status its window is
  // dead, and the next image starts from its own defaults anyway).
  void releaseReservations(bool fpgaAnswers);

  bool holdsCalibration() const { return !calibrationList.empty(); }
  bool holdsFpgaDownload() const { return !fpgaDownloadList.empty(); }
  bool holdsWaveformWrite() const { return !waveformWriteList.empty(); }
  bool holdsChannel(uint64_t channel) const;

  ResourceReservationHandler clockHandler;
  ResourceReservationHandler pfiHandler;
  ResourceReservationHandler auxIoHandler;
  tOwnedLink deviceListNode;   // owner: this session
  wyn::ResetCountedSession validity;
  // The routing session (registered with the device's manager) and its
  // notifier, opened and closed through the routing session under its
  // mutex.
  vqbrig::RoutingSession routing;
  uint8_t routingRegistered = 0;
  nVQKORA000::tIONotifier& notifier;
  nVQKORA000::tListLink calibrationList;
  nVQKORA000::tListLink fpgaDownloadList;
  nVQKORA000::tListLink waveformWriteList;
  nVQKORA000::tListLink channelList;
  // The channel engines whose generation the session reserved and those
  // tied to it, by channel, on the engines' own nodes.
  vqmesk_RBTree generationReservations;
  vqmesk_RBTree tiedEngines;
};

// The session of a list node in the device's session list.
inline ZorvikSession* sessionOfNode(nVQKORA000::tListLink* node) {
  return static_cast<ZorvikSession*>(reinterpret_cast<tOwnedLink*>(node)->owner);
}

}  // namespace vqzorvikkbd
