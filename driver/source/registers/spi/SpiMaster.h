// The SPI master inside the front-end CPLD: one transfer at a time to the
// chip on a chip select, waiting for the master to be idle before and
// after. The address and data registers keep their last values, so a burst
// to one chip register writes only what changed.
#pragma once
#include <stdint.h>

#include "vqkora/status/tStatus.h"
#include "zorvikRegMaps/ZorvikAfeCpldRegMap.h"

namespace vqzorvikkbd {

class SpiMaster {
 public:
  static constexpr uint32_t kTimeoutMs = 1000;
  enum : uint32_t {
    kStart = 1u << 0,
    kClearError = 1u << 8,
    kError = 1u << 12,
    kDone = 1u << 16,
    kOperationShift = 24,
    kChipSelectShift = 28,
    kOperationRead = 1,
    kOperationWrite = 0,
    kChipSelects = 16,   // what the 4-bit field holds
  };

  explicit SpiMaster(zorvikRegMaps::tZorvikAfeCpldRegMap& map);

  // A chip select of 16 or more does not fit the field: -52005 and no
  // register access.
  // The register value; the read-data shadow when the status holds an error.
  uint32_t read(uint32_t chipSelect, uint32_t address, nVQKORAS100::tStatus& status);
  void write(uint32_t chipSelect, uint32_t address, uint32_t data, nVQKORAS100::tStatus& status);
  // -52018 on the error flag or after 1000 ms without the done flag; with
  // clearError an error flag is acknowledged (that write's failure unreported).
  void waitIdle(bool clearError, nVQKORAS100::tStatus& status);

 private:
  void start(uint32_t chipSelect, uint32_t operation, nVQKORAS100::tStatus& status);
  static bool refuseChipSelect(uint32_t chipSelect, nVQKORAS100::tStatus& status);

  zorvikRegMaps::tZorvikAfeCpldRegMap::tSpiReadDataReg* mReadData;
  zorvikRegMaps::tZorvikAfeCpldRegMap::tSpiWriteDataReg* mWriteData;
  zorvikRegMaps::tZorvikAfeCpldRegMap::tSpiAddressReg* mAddress;
  zorvikRegMaps::tZorvikAfeCpldRegMap::tSpiControlStatus* mControlStatus;
};

}  // namespace vqzorvikkbd
