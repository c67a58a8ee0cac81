// Stand-ins for the board parts the registry reaches: register maps with
// the interface of every map (memory-mapped ones access BAR0 through the
// kernel layer), the adjustment-DAC command accessor, and a CPLD object
// carrying SPI transfers and its register holder. The holders themselves
// are the driver's, built over these maps. Built without RTTI, like the
// driver they derive from.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "host/spiChip.h"
#include "pixki/DynamicAccessInterfaceBase.h"
#include "pixki/RegisterWindow.h"
#include "source/registers/FpgaAddressMap.h"
#include "source/registers/iRegMapProvider.h"
#include "source/registers/registerHolders.h"

namespace vqtest {

// The adjustment-DAC command accessor: every register write one SPI word.
class StandInDacAccessor {
 public:
  StandInDacAccessor(vqzorvikkbd::iSpiBus* spi, uint32_t chipSelect)
      : spi_(spi), chipSelect_(chipSelect) {}
  void write(uint32_t address, uint32_t value, nVQKORAS100::tStatus& status);

 private:
  vqzorvikkbd::iSpiBus* spi_;
  uint32_t chipSelect_;
};

// Registers at every 4-byte address below 0x1000 (whole-register ids,
// bit 30 either way); those at and above 0x800 are 64 bits wide. The
// register at 0x10 has three fields (bits 0-7, 8-23 and 24).
class StandInRegMapBase : public pix::DynamicAccessInterfaceBase<nVQKORAS100::tStatus> {
 public:
  typedef nVQKORAS100::tStatus tStatus;
  StandInRegMapBase() = default;
  ~StandInRegMapBase() override;

  void get(uint32_t id, uint64_t& value, tStatus& status, uint32_t extension) override;
  void set(uint32_t id, uint64_t value, tStatus& status, uint32_t extension) override;
  void read(uint32_t id, uint64_t& value, tStatus& status, uint32_t extension) override;
  void write(uint32_t id, uint64_t value, bool force, tStatus& status,
             uint32_t extension) override;
  void flush(uint32_t id, bool force, tStatus& status, uint32_t extension) override;
  void refresh(uint32_t id, tStatus& status, uint32_t extension) override;
  void getRegisterFormat(uint32_t id, uint32_t& count, pix::FieldType* types, uint64_t* masks,
                         tStatus& status) const override;
  void flushRegMap(bool force, tStatus& status) override;
  void refreshRegMap(tStatus& status) override;
  void markDirtyRegMap() override {}
  const char* getVersion() const override { return version.c_str(); }
  const char* getOldestCompatibleVersion() const override { return oldest.c_str(); }
  void reinitialize() override { shadow.clear(); }

  std::string version = "1.0.0f0";
  std::string oldest = "1.0.0d0";
  std::map<uint32_t, uint64_t> shadow;
  std::map<uint32_t, uint64_t> lastExtension;   // by operation name's first letter
  // Calls of write that found another one running.
  std::atomic<uint64_t> overlaps{0};

 protected:
  virtual uint64_t accessRead(uint32_t address, tStatus& status) = 0;
  virtual void accessWrite(uint32_t address, uint64_t value, tStatus& status) = 0;

 private:
  bool known(uint32_t id, tStatus& status) const;
};

template <class tAccessor>
class StandInRegMap;

template <>
class StandInRegMap<pix::RegisterWindow> : public StandInRegMapBase {
 public:
  StandInRegMap(pix::RegisterWindow* window, uint32_t, uint32_t, uint32_t) : window_(window) {}
  ~StandInRegMap() override;

 protected:
  uint64_t accessRead(uint32_t address, tStatus& status) override;
  void accessWrite(uint32_t address, uint64_t value, tStatus& status) override;

 private:
  pix::RegisterWindow* window_;
};

template <>
class StandInRegMap<StandInDacAccessor> : public StandInRegMapBase {
 public:
  StandInRegMap(StandInDacAccessor* accessor, uint32_t, uint32_t, uint32_t)
      : accessor_(accessor) {}
  ~StandInRegMap() override;

 protected:
  uint64_t accessRead(uint32_t address, tStatus& status) override;
  void accessWrite(uint32_t address, uint64_t value, tStatus& status) override;

 private:
  StandInDacAccessor* accessor_;
};

typedef StandInRegMap<pix::RegisterWindow> StandInWindowMap;
typedef StandInRegMap<StandInDacAccessor> StandInDacMap;
typedef vqzorvikkbd::tFpgaRegisters<StandInWindowMap, StandInWindowMap, StandInWindowMap,
                                    StandInWindowMap>
    StandInFpgaRegisters;
typedef vqzorvikkbd::tCpldRegisters<StandInWindowMap, StandInWindowMap> StandInCpldRegisters;
typedef vqzorvikkbd::tAdjustmentDacRegisters<StandInDacAccessor, StandInDacAccessor,
                                             StandInDacMap, StandInDacMap>
    StandInAdjustmentDacRegisters;

}  // namespace vqtest

// Instantiated in the double's own source, built without RTTI.
extern template class vqzorvikkbd::tFpgaRegisters<vqtest::StandInWindowMap, vqtest::StandInWindowMap,
                                                  vqtest::StandInWindowMap, vqtest::StandInWindowMap>;
extern template class vqzorvikkbd::tCpldRegisters<vqtest::StandInWindowMap, vqtest::StandInWindowMap>;
extern template class vqzorvikkbd::tAdjustmentDacRegisters<
    vqtest::StandInDacAccessor, vqtest::StandInDacAccessor, vqtest::StandInDacMap,
    vqtest::StandInDacMap>;

namespace vqtest {

// The FPGA object as the registry sees it: its holder's maps.
class StandInFpga : public vqzorvikkbd::iRegMapProvider {
 public:
  explicit StandInFpga(vqzorvikkbd::FpgaAddressMap& layout)
      : registers(layout.getRegisterWindows()) {}
  ~StandInFpga() override;
  void registerRegMaps(vqpelotools::tPixDispatcher& registry,
                       nVQKORAS100::tStatus& status) override {
    registers.registerRegMaps(registry, status);
  }
  void unregisterRegMaps(vqpelotools::tPixDispatcher& registry,
                         nVQKORAS100::tStatus& status) override {
    registers.unregisterRegMaps(registry, status);
  }
  StandInFpgaRegisters registers;
};

// The CPLD object: SPI transfers on simulated chips, and its holder's maps.
class StandInCpld : public vqzorvikkbd::iCpldServices {
 public:
  StandInCpld(vqzorvikkbd::FpgaAddressMap& layout, host::SimulatedSpiBus& bus)
      : registers(layout.getLargeWindows()), bus_(bus) {}
  ~StandInCpld() override;
  uint32_t spiRead(uint32_t chipSelect, uint32_t address, nVQKORAS100::tStatus& status) override;
  void spiWrite(uint32_t chipSelect, uint32_t address, uint32_t value,
                nVQKORAS100::tStatus& status) override;
  void registerRegMaps(vqpelotools::tPixDispatcher& registry,
                       nVQKORAS100::tStatus& status) override {
    registers.registerRegMaps(registry, status);
  }
  void unregisterRegMaps(vqpelotools::tPixDispatcher& registry,
                         nVQKORAS100::tStatus& status) override {
    registers.unregisterRegMaps(registry, status);
  }
  StandInCpldRegisters registers;

 private:
  host::SimulatedSpiBus& bus_;
};

}  // namespace vqtest
