// The holders that build a board part's register maps, hand them out and
// register them by name: the FPGA's four block maps over window records 0
// to 3, the CPLD's two maps over the two CPLD windows, and the adjustment
// DAC's map of the board's variant over SPI. Every map is built with base
// 0, window start 0 and window size 0xFFFFFFFF; the maps never own their
// accessors or windows. The map types are parameters, so the holders take
// the board's generated maps.
#pragma once
#include <stdint.h>

#include "pixki/RegisterWindow.h"
#include "source/registers/iRegMapProvider.h"
#include "source/registers/namedRegMaps.h"

namespace vqzorvikkbd {

constexpr uint32_t kWholeWindow = 0xFFFFFFFFu;

template <class tMain, class tJesdControl, class tJesdDrp, class tFlash>
class tFpgaRegisters : public iRegMapProvider {
 public:
  explicit tFpgaRegisters(pix::RegisterWindow* windows)
      : mMain(&windows[0], 0, 0, kWholeWindow),
        mJesdControl(&windows[1], 0, 0, kWholeWindow),
        mJesdDrp(&windows[2], 0, 0, kWholeWindow),
        mFlash(&windows[3], 0, 0, kWholeWindow) {}

  tMain* getZorvikRegMap() { return &mMain; }
  tJesdControl* getJesdMgtControlRegMap() { return &mJesdControl; }
  tJesdDrp* getJesdMgtDrpRegMap() { return &mJesdDrp; }
  tFlash* getS25FlashRegMap() { return &mFlash; }

  void registerRegMaps(vqpelotools::tPixDispatcher& registry,
                       nVQKORAS100::tStatus& status) override {
    const tNamedRegMap maps[] = {names(0, &mMain), names(1, &mJesdControl), names(2, &mJesdDrp),
                                 names(3, &mFlash)};
    registerNamedRegMaps(registry, maps, 4, status);
  }
  void unregisterRegMaps(vqpelotools::tPixDispatcher& registry,
                         nVQKORAS100::tStatus& status) override {
    const tNamedRegMap maps[] = {names(0, &mMain), names(1, &mJesdControl), names(2, &mJesdDrp),
                                 names(3, &mFlash)};
    unregisterNamedRegMaps(registry, maps, 4, status);
  }

 private:
  static tNamedRegMap names(uint32_t i, vqpelotools::tPixMap* map) {
    return {kFpgaRegMapNames[i], map};
  }

  tMain mMain;
  tJesdControl mJesdControl;
  tJesdDrp mJesdDrp;
  tFlash mFlash;
};

template <class tAuxInterface, class tAfeCpld>
class tCpldRegisters : public iRegMapProvider {
 public:
  // The two records of one window: the maps' registers do not overlap.
  explicit tCpldRegisters(pix::RegisterWindow* windows)
      : mAuxInterface(&windows[0], 0, 0, kWholeWindow), mAfeCpld(&windows[1], 0, 0, kWholeWindow) {}

  tAuxInterface* getAuxInterfaceRegMap() { return &mAuxInterface; }
  tAfeCpld* getAfeCpldRegMap() { return &mAfeCpld; }

  void registerRegMaps(vqpelotools::tPixDispatcher& registry,
                       nVQKORAS100::tStatus& status) override {
    const tNamedRegMap maps[] = {{kCpldRegMapNames[0], &mAuxInterface},
                                 {kCpldRegMapNames[1], &mAfeCpld}};
    registerNamedRegMaps(registry, maps, 2, status);
  }
  void unregisterRegMaps(vqpelotools::tPixDispatcher& registry,
                         nVQKORAS100::tStatus& status) override {
    const tNamedRegMap maps[] = {{kCpldRegMapNames[0], &mAuxInterface},
                                 {kCpldRegMapNames[1], &mAfeCpld}};
    unregisterNamedRegMaps(registry, maps, 2, status);
  }

 private:
  tAuxInterface mAuxInterface;
  tAfeCpld mAfeCpld;
};

// Both maps are always built; only the variant's (0 AD5664, 1 AD5686) is
// handed out and registered.
template <class t5664Accessor, class t5686Accessor, class t5664Map, class t5686Map>
class tAdjustmentDacRegisters : public iRegMapProvider {
 public:
  static constexpr uint32_t kChipSelect = 2;
  enum : uint32_t { kVariantAd5664 = 0, kVariantAd5686 = 1 };

  tAdjustmentDacRegisters(uint32_t variant, iSpiBus* spi)
      : mVariant(variant),
        m5664Accessor(spi, kChipSelect),
        m5686Accessor(spi, kChipSelect),
        m5664Map(&m5664Accessor, 0, 0, kWholeWindow),
        m5686Map(&m5686Accessor, 0, 0, kWholeWindow) {}

  uint32_t getVariant() const { return mVariant; }
  t5664Map* getAd5664RegMap() { return mVariant == kVariantAd5664 ? &m5664Map : nullptr; }
  t5686Map* getAd5686RegMap() { return mVariant == kVariantAd5686 ? &m5686Map : nullptr; }

  void registerRegMaps(vqpelotools::tPixDispatcher& registry,
                       nVQKORAS100::tStatus& status) override {
    tNamedRegMap map;
    if (variantMap(map)) registerNamedRegMaps(registry, &map, 1, status);
  }
  void unregisterRegMaps(vqpelotools::tPixDispatcher& registry,
                         nVQKORAS100::tStatus& status) override {
    tNamedRegMap map;
    if (variantMap(map)) unregisterNamedRegMaps(registry, &map, 1, status);
  }

 private:
  bool variantMap(tNamedRegMap& out) {
    if (mVariant == kVariantAd5664) out = {"Ad5664RegMap", &m5664Map};
    if (mVariant == kVariantAd5686) out = {"Ad5686RegMap", &m5686Map};
    return mVariant == kVariantAd5664 || mVariant == kVariantAd5686;
  }

  uint32_t mVariant;
  t5664Accessor m5664Accessor;
  t5686Accessor m5686Accessor;
  t5664Map m5664Map;
  t5686Map m5686Map;
};

}  // namespace vqzorvikkbd
