/*
 * Passes SPI register transfers to a simulated bus and turns its false result into failureCode; a
 * fatal status on entry keeps the bus untouched.
 */
#include "spiBusStandIn.h"

namespace vqtest {

SpiBusStandIn::~SpiBusStandIn() {}

uint32_t SpiBusStandIn::spiRead(uint32_t chipSelect, uint32_t address,
                                nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return 0;
  uint32_t value = 0xDEADBEEF;   // what a failed transfer leaves
  // The marker is returned together with the error unless the bus changed it.
  if (!bus_.read(chipSelect, address, value)) VQ_SET_CODE(status, failureCode);
  return value;
}

void SpiBusStandIn::spiWrite(uint32_t chipSelect, uint32_t address, uint32_t value,
                             nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  if (!bus_.write(chipSelect, address, value)) VQ_SET_CODE(status, failureCode);
}

}  // namespace vqtest
