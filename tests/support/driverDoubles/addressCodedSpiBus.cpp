/*
 * Forwards register reads and writes to the wrapped bus and turns a failed transfer into a status
 * code that encodes the register address, so a test can tell which access failed. An already fatal
 * status suppresses the transfer.
 */
#include "addressCodedSpiBus.h"

namespace vqtest {

AddressCodedSpiBus::~AddressCodedSpiBus() {}

uint32_t AddressCodedSpiBus::spiRead(uint32_t chipSelect, uint32_t address,
                                     nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return 0;
  uint32_t value = 0;
  if (!bus_.read(chipSelect, address, value)) {
    VQ_SET_CODE(status, kBaseCode - static_cast<int64_t>(address));
  }
  return value;
}

void AddressCodedSpiBus::spiWrite(uint32_t chipSelect, uint32_t address, uint32_t value,
                                  nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  if (!bus_.write(chipSelect, address, value)) {
    VQ_SET_CODE(status, kBaseCode - static_cast<int64_t>(address));
  }
}

}  // namespace vqtest
