// The board device: one per bound PCI function. It owns the request
// interface, the identity, the start-up thread that downloads the FPGA and
// builds the primitive set, the sticky status every request merges, the
// request, lifecycle, common-resource and session mutexes, the sessions and
// their reservations, the board kit's objects and the I/O gate a fatal board
// status closes.
#pragma once
#include <stdint.h>

#include "objects/codegen/vq_zorvik_kbd/tInterface_zorvik.h"
#include "source/ZorvikReservations.h"
#include "source/ZorvikSession.h"
#include "source/iPrimitiveSet.h"
#include "source/tamsel/ZorvikDeviceMonitor.h"
#include "source/teshPrimitives/iBoardDevice.h"
#include "source/teshPrimitives/iBoardKitObjects.h"
#include "source/utilities/DeviceCapabilityKeyAccessor.h"
#include "source/utilities/SettlingTimer.h"
#include "source/utilities/ZorvikStaticDeviceCapabilities.h"
#include "vqbrig/session/RoutingResourcesManager.h"
#include "vqkora/pci/tPCIDevice.h"
#include "vqkora/synchronization/tMutex.h"
#include "vqkora/thread/tThreadController.h"

namespace vqzorvikkbd {

class ZorvikAutoIOGate;
class FpgaParent;
struct DeviceCapabilitiesRecord;

class ZorvikDevice : public nVQKORA000::tPCIDevice, public iBoardDevice {
 public:
  using tEventDescriptor = nVQKORA000::tEventDescriptor;
  using tStatus = nVQKORAS100::tStatus;

  static constexpr const char* kInterfaceName = "wavo_zorvik";
  static constexpr const char* kThreadName = "vqy13k";
  static constexpr uint32_t kNotifierType = 0x80000000u;
  static constexpr uint32_t kPoscRegister = 0x58;
  // Closing code when a fatal board word selects neither class: the FPGA
  // was un-programmed, so requests must not pass.
  static constexpr int32_t kUnclassifiedBoardFault = -63150;

  ZorvikDevice(const nVQKORA000::tPCIInfoBlock& block, tStatus& status);
  ~ZorvikDevice() override;

  // Device slots.
  nVQKORA000::tDeviceInterface* const* getDeviceInterfaces() override { return interfaceList_; }
  nVQKORA000::tProperty* const* getDeviceProperties() override;
  nVQKORA000::tSession* openSession(const tEventDescriptor& ed,
                                    nVQKORA000::tDeviceInterface* interface,
                                    tStatus& status) override;
  void sessionClosed(const tEventDescriptor& ed, nVQKORA000::tSession* session) override;
  void start(const tEventDescriptor& ed, tStatus& status) override;
  void stop(const tEventDescriptor& ed) override;
  bool suspendIO(const tEventDescriptor& ed, uint32_t suspendKind,
                 bool failIfSessionsOpen) override;
  void resumeIO(const tEventDescriptor& ed) override;
  void sleep(const tEventDescriptor& ed) override;
  void wake(const tEventDescriptor& ed) override;
  void enumerateChildren(const tEventDescriptor& ed) override;
  void createIONotifier(const tEventDescriptor& ed, uint32_t type,
                        const nVQKORA000::tIONotifierParams& params, tStatus& status) override;
  void destroyIONotifier(const tEventDescriptor& ed, uint32_t type) override;

  // What the board kit calls.
  nVQTESHDDK_4_0::tIOGate* getIOGate() override { return &ioGate_; }
  void prepareFpgaReconfig(tStatus& status) override;
  void finishFpgaReconfig(tStatus& status) override;
  nVQKORA000::tDMAConfiguration* getDMAConfiguration() override {
    return &tDeviceCore::getDMAConfiguration();
  }
  nVQKORA000::tPCIDevice* getPCIDevice() override { return this; }
  void shutDownOnBoardError(uint64_t boardStatusWord) override;

  // The decoder's call into the device.
  void runRequest(const tRequestEntry& entry, const tEventDescriptor& ed, const uint8_t* in,
                  uint8_t* out, tStatus& status);

  // Request operations built here.
  void reset(const tEventDescriptor& ed, tStatus& status);
  void deployCommonSettings(const tEventDescriptor& ed, vqzorvikkbdtypes::CommonSettings settings,
                            tStatus& status);
  void deployClockingSettings(const tEventDescriptor& ed,
                              vqzorvikkbdtypes::ClockingSettings settings, tStatus& status);
  void unreserveClock(const tEventDescriptor& ed, tStatus& status);
  void unreserveCommonResources(const tEventDescriptor& ed, tStatus& status);
  // Register-map requests: the record's fields to the registry's maps.
  void runPixRequest(const tRequestEntry& entry, const tEventDescriptor& ed, const uint8_t* in,
                     uint8_t* out, tStatus& status);
  // Device-monitor sensors and the identity's revisions.
  uint32_t readSensorInMilliunits(const tEventDescriptor& ed, uint32_t sensor, tStatus& status);
  void readSensorThresholds(const tEventDescriptor& ed, uint32_t sensor, uint64_t thresholds[3],
                            tStatus& status);
  void writeSensorThresholds(const tEventDescriptor& ed, uint32_t sensor,
                             const uint64_t thresholds[3], tStatus& status);
  void readDeviceTemperature(const tEventDescriptor& ed, uint32_t temperature, uint32_t& value,
                             uint32_t& scale, tStatus& status);
  void readDevicePower(const tEventDescriptor& ed, uint32_t power, uint32_t& value,
                       uint32_t& scale, tStatus& status);
  void getDeviceRevisions(const tEventDescriptor& ed, uint16_t& hardwareRevision,
                          uint16_t& capabilityKey3, uint64_t& serialNumber, tStatus& status);
  // Self test, hardware status and the capability record; false for a
  // request of another family.
  bool runDeviceInfoRequest(const tRequestEntry& entry, const tEventDescriptor& ed, uint8_t* out,
                            tStatus& status);
  void selfTest(const tEventDescriptor& ed, tStatus& status);
  void checkHardwareStatus(const tEventDescriptor& ed, tStatus& status);
  void getDeviceCapabilities(const tEventDescriptor& ed, DeviceCapabilitiesRecord& record,
                             tStatus& status);
  // Calibration-store requests, the calibration reservation and its
  // counter; false for a request of another family.
  bool runCalibrationRequest(const tRequestEntry& entry, const tEventDescriptor& ed,
                             const uint8_t* in, uint8_t* out, tStatus& status);
  void reserveCalibration(const tEventDescriptor& ed, tStatus& status);
  void unreserveCalibration(const tEventDescriptor& ed, tStatus& status);
  uint32_t getCalibrationCounter(const tEventDescriptor& ed, tStatus& status);
  // A request whose operation comes with its own family: admitted in its
  // mode, then -52002.
  // Routing requests and the registration list; false for a request of
  // another family.
  bool runRoutingRequest(const tRequestEntry& entry, const tEventDescriptor& ed, const uint8_t* in,
                         uint8_t* out, tStatus& status);
  void notBuiltRequest(const tEventDescriptor& ed, bool exclusive, tStatus& status);
  // Engine, waveform, synchronisation and their reservation requests; false
  // for a request of another family.
  bool runEngineRequest(const tRequestEntry& entry, const tEventDescriptor& ed,
                        const uint8_t* in, uint8_t* out, tStatus& status);
  // Settings deployment, read-back and commit; false for a request of
  // another family.
  bool runSettingsRequest(const tRequestEntry& entry, const tEventDescriptor& ed,
                          const uint8_t* in, uint8_t* out, tStatus& status);
  void commit(const tEventDescriptor& ed, tStatus& status);
  void deployAfeSettings(const tEventDescriptor& ed, uint32_t channel,
                         vqzorvikkbdtypes::AfeChanSettings settings, tStatus& status);
  void readAfeSettings(const tEventDescriptor& ed, uint32_t channel,
                       vqzorvikkbdtypes::AfeChanSettings& settings, tStatus& status);
  void deployCalAdcSettings(const tEventDescriptor& ed,
                            vqzorvikkbdtypes::CalibrationAdcSettings settings, tStatus& status);
  uint32_t readCalAdc(const tEventDescriptor& ed, tStatus& status);
  void deployMainDacSettings(const tEventDescriptor& ed, vqzorvikkbdtypes::MainDacSettings settings,
                             tStatus& status);
  void readMainDacSettings(const tEventDescriptor& ed, vqzorvikkbdtypes::MainDacSettings& settings,
                           tStatus& status);
  void readClockingSettings(const tEventDescriptor& ed,
                            vqzorvikkbdtypes::ClockingSettings& settings, tStatus& status);
  void deployChannelSettings(const tEventDescriptor& ed, uint32_t channel,
                             vqzorvikkbdtypes::PerChannelSettings settings, tStatus& status);

  // Reservations.
  void reserveClock(ZorvikSession* session, const vqzorvikkbdtypes::ClockingSettings& settings,
                    tStatus& status);
  void reservePfi(ZorvikSession* session, vqzorvikkbdtypes::PfiSettings& settings,
                  tStatus& status);
  void reserveAuxIo(ZorvikSession* session, const vqzorvikkbdtypes::AuxIoPowerSettings& settings,
                    tStatus& status);
  void releaseClock(ZorvikSession* session);
  void releasePfi(ZorvikSession* session);
  void releaseAuxIo(ZorvikSession* session);
  void releaseAllSessionReservations();
  // Programmed FPGA and a primitive set: its window takes writes.
  bool fpgaAnswers();
  // Before a path that may unprogram routes outside a request, once the
  // FPGA is known gone: the routing bookkeeping stops writing to it.
  void detachRoutingFromHardware();
  bool noForeignChannelReservation(ZorvikSession* session);

  // Sticky status: merged under its lock by every reader and writer.
  void mergeStickyInto(tStatus& status);
  void addToSticky(const tStatus& status);
  int64_t getStickyCode();
  // A record holding the sticky error, or nothing when there is only a
  // warning or no code.
  tStatus stickyErrorOnly();

  // Waits until device I/O is no longer paused (interruptible).
  void waitWhileIOPaused(tStatus& status);

  // For tests and the runner.
  iPrimitiveSet* getPrimitiveSet() const { return primitives_; }
  iBoardKitObjects* getBoardKitObjects() const { return boardKit_; }
  ZorvikDeviceMonitor* getDeviceMonitor() const { return monitor_; }
  const DeviceSpecificCapabilityAccessor* getIdentity() const { return identity_; }
  const ZorvikStaticDeviceCapabilities& getStaticCapabilities() const { return caps_; }
  uint32_t getResetCounter() const { return __atomic_load_n(&resetCounter_, __ATOMIC_ACQUIRE); }
  // Tested under the event's lock, without waiting.
  bool isFpgaReady() {
    tStatus probe;
    return fpgaReady_.wait(0, false, probe);
  }
  uint64_t deviceClockCount() const { return clockHandler_.count; }
  uint64_t devicePfiCount() const { return pfiHandler_.count; }
  uint64_t deviceAuxIoCount() const { return auxIoHandler_.count; }
  ResourceReservationItem& fpgaDownloadItem() { return fpgaDownloadItem_; }
  ResourceReservationItem& waveformWriteItem() { return waveformWriteItem_; }
  ChannelNodes& channelNodes() { return channelNodes_; }
  CalibrationReservationNode& calibrationNode() { return calibrationNode_; }
  vqbrig::RoutingResourcesManager& routingManager() { return routingManager_; }
  bool isChildCreated() const { return childCreated_ != 0; }
  const SettlingTimer& getSettlingTimer() const { return settlingTimer_; }

 private:
  friend class ZorvikAutoIOGate;

  class StartupThread : public nVQKORA000::tThreadRunnable {
   public:
    explicit StartupThread(ZorvikDevice* d) : device(d) {}
    void run() override;
    ZorvikDevice* device;
  };

  void fpgaInitThread();
  void loadFpgaImage(tStatus& status);
  void replacePrimitives(tStatus& status);
  void handRoutingResources(tStatus& status);
  void clearRoutingResources();
  void unloadFpga();
  void reloadFpga();
  void checkBridgeState(tStatus& status);
  void readIdentity(tStatus& status);
  void openDeviceIO();
  void closeDeviceIO();
  ZorvikSession* callingSession(const tEventDescriptor& ed) {
    return static_cast<ZorvikSession*>(ed.session);
  }

  tInterfaceTemplate_zorvik<ZorvikDevice, nVQKORA000::tSession> requestInterface_;
  nVQKORA000::tDeviceInterface* interfaceList_[2];
  DeviceSpecificCapabilityAccessor* identity_;
  nVQKORA000::tThreadController threadController_;
  StartupThread startupThread_;
  uint8_t threadCreated_;
  uint8_t threadJoinable_;
  nVQKORA000::tEvent fpgaReady_;
  tStatus threadStatus_;
  tStatus stickyStatus_;
  nVQKORA000::tMutex stickyLock_;
  uint32_t stickyHeld_ = 0;   // set once the sticky status holds a code
  nVQKORA000::tRecursiveMutex requestMutex_;
  nVQKORA000::tRecursiveMutex lifecycleMutex_;
  nVQKORA000::tListLink sessionList_;
  uint32_t resetCounter_;
  nVQTESHDDK_4_0::tIOGate ioGate_;
  ResourceReservationHandler clockHandler_;
  ResourceReservationHandler pfiHandler_;
  ResourceReservationHandler auxIoHandler_;
  nVQKORA000::tRecursiveMutex commonResourceMutex_;
  nVQKORA000::tRecursiveMutex sessionMutex_;
  CalibrationReservationNode calibrationNode_;
  uint8_t childCreated_;
  // The child's parent (the child owns it): detached from the board kit's
  // set before the set goes. The bus services remove the child only after
  // the device's last stop.
  FpgaParent* fpgaParent_;
  uint8_t reconfigHoldsRequestMutex_;
  void* bar0_;
  ZorvikDeviceMonitor* monitor_;
  iBoardKitObjects* boardKit_;
  iPrimitiveSet* primitives_;
  ZorvikStaticDeviceCapabilities caps_;
  // Hands the FPGA's routing resources to every session's routing session.
  vqbrig::RoutingResourcesManager routingManager_;
  SettlingTimer settlingTimer_;
  ResourceReservationItem fpgaDownloadItem_;
  ResourceReservationItem waveformWriteItem_;
  ChannelNodes channelNodes_;
};

}  // namespace vqzorvikkbd
