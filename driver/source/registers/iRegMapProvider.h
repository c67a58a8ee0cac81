// What the board's registry needs of a board part that owns register maps:
// registering them by name and removing them again. The CPLD object also
// carries the SPI transfers of the chip maps the registry owns.
#pragma once
#include "source/registers/spi/iSpiBus.h"
#include "vqPeloTools/pixDispatcher.h"
#include "vqkora/status/tStatus.h"

namespace vqzorvikkbd {

class iRegMapProvider {
 public:
  virtual ~iRegMapProvider();
  // Stops at the first failure; maps already registered stay registered.
  virtual void registerRegMaps(vqpelotools::tPixDispatcher& registry,
                               nVQKORAS100::tStatus& status) = 0;
  // Every name is attempted; the first error stays (-240024 for a missing one).
  virtual void unregisterRegMaps(vqpelotools::tPixDispatcher& registry,
                                 nVQKORAS100::tStatus& status) = 0;
};

class iCpldServices : public iSpiBus, public iRegMapProvider {
 public:
  ~iCpldServices() override;
};

}  // namespace vqzorvikkbd
