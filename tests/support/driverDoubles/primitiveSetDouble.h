// A primitive set for the board device until the board primitives exist:
// it logs every call, its construction can fail (the set is still
// installed, with its error), its reset adds a settle time, and it hands out
// the engine host it is given (none: -52006). Its clocking, PFI and auxiliary-power parts keep
// the staged settings of the last deploy.
//
// Built without RTTI, like the driver it derives from.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "source/iPrimitiveSet.h"

namespace vqtest {

struct PrimitiveSetDoubleConfig {
  int64_t constructCode = 0;   // reported by the construction
  int64_t resetCode = 0;       // reported by resetDevice
  int64_t deployCode = 0;      // reported by deployCommonSettings
  uint32_t resetSettleMs = 5;  // added to the settling timer by resetDevice
  uint8_t stagedPfi = 0;       // the PFI enable bits already staged
  // The register-map registry handed out; none: -52006.
  vqpelotools::tPixDispatcher* pixDispatcher = nullptr;
  // The engine host handed out; none: -52006.
  vqzorvikkbd::ZorvikHXFpga* engineHost = nullptr;
};

PrimitiveSetDoubleConfig& primitiveSetDoubleConfig();
// Every call of every double set since the last clear, as "name code".
std::vector<std::string> primitiveSetLog();
void clearPrimitiveSetLog();
// Installs the double's factory (restore with uninstall).
void installPrimitiveSetDouble();
void uninstallPrimitiveSetDouble();
// Sets built and not yet deleted.
int livePrimitiveSets();

class PrimitiveSetDouble : public vqzorvikkbd::iPrimitiveSet,
                           public vqzorvikkbd::iClockingPrimitive,
                           public vqzorvikkbd::iPfiPrimitive,
                           public vqzorvikkbd::iAuxIoPrimitive {
 public:
  using tStatus = nVQKORAS100::tStatus;
  explicit PrimitiveSetDouble(tStatus& status);
  ~PrimitiveSetDouble() override;
  // Allocated by the driver's allocator and deleted by the driver.
  static void operator delete(void* address);

  bool isNull() override { return false; }
  void prepareFpgaReconfig(tStatus& status) override;
  void finishFpgaReconfig(tStatus& status) override;
  void resetDevice(vqzorvikkbd::SettlingTimer& timer, tStatus& status) override;
  void deployCommonSettings(vqzorvikkbd::vqzorvikkbdtypes::CommonSettings settings,
                            tStatus& status) override;
  vqzorvikkbd::iClockingPrimitive* getClockingPrimitive(tStatus& status) override;
  vqzorvikkbd::iPfiPrimitive* getPfiPrimitive(tStatus& status) override;
  vqzorvikkbd::iAuxIoPrimitive* getAuxIoPrimitive(tStatus& status) override;
  vqzorvikkbd::ZorvikHXFpga* getZorvikHXFpga(tStatus& status) override;
  vqpelotools::tPixDispatcher* getPixDispatcher(tStatus& status) override;

  bool compareSettings(const vqzorvikkbd::vqzorvikkbdtypes::ClockingSettings& s) override;
  void deploy(const vqzorvikkbd::vqzorvikkbdtypes::ClockingSettings& s, tStatus& status) override;
  void mergeSettings(vqzorvikkbd::vqzorvikkbdtypes::PfiSettings& s) override;
  bool compareSettings(const vqzorvikkbd::vqzorvikkbdtypes::AuxIoPowerSettings& s) override;

  vqzorvikkbd::vqzorvikkbdtypes::CommonSettings staged{};
};

}  // namespace vqtest
