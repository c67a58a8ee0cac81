/*
 * Reads and pulses the CPLD's registers and carries SPI traffic for other chips. The checks read
 * signatureReg and errorReg, while initialize and prepareReconfig pulse command bits in that same
 * errorReg. SPI accesses go through mSpiMaster, which works on the front-end map held by
 * mRegisters. Errors travel in the caller's status, and a fatal one stops the checks before they
 * read.
 */
#include "source/zorvikPrimitives/ZorvikCpld.h"

#include "source/zorvikPrimitives/registerActions.h"
#include "vqkora/status/statusCodes.h"
#include "source/zorvikPrimitives/primitiveCodes.h"

namespace vqzorvikkbd {

using nVQKORAS100::tStatus;

// Members are built in declaration order, so mRegisters has to stay declared before mSpiMaster,
// whose initialiser takes a map from it.
ZorvikCpld::ZorvikCpld(pix::RegisterWindow* windows)
    : mRegisters(windows), mSpiMaster(*mRegisters.getAfeCpldRegMap()) {}

ZorvikCpld::~ZorvikCpld() {}

void ZorvikCpld::initializeAuxInterface(tStatus& status) {
  pulseBits(mRegisters.getAuxInterfaceRegMap()->register10Write, kAuxInterfaceInitialise, status);
}

void ZorvikCpld::checkSignature(tStatus& status) {
  if (status.isFatal()) return;
  const uint32_t signature = readRegister(getAfeCpldRegMap()->signatureReg, status);
  // A failed read keeps its own error; only a value that was really read can count as a wrong
  // identity.
  if (status.isNotFatal() && signature != kSignature) {
    VQ_SET_CODE(status, kCodeIdentityFailure);
  }
}

void ZorvikCpld::selfTest(tStatus& status) {
  checkSignature(status);
  if (status.isFatal()) return;
  const uint32_t errors = readRegister(getAfeCpldRegMap()->errorReg, status);
  if (status.isFatal()) return;
  if (errors & (kErrorFlag0 | kErrorFlag8 | kErrorFlag12 | kErrorFlag16)) {
    VQ_SET_CODE(status, kCodeIdentityFailure);
  }
}

void ZorvikCpld::checkHardwareStatus(tStatus& status) {
  if (status.isFatal()) return;
  const uint32_t errors = readRegister(getAfeCpldRegMap()->errorReg, status);
  if (status.isFatal()) return;
  // Unlike selfTest, this tells flag 8 from the others. With errors at 0x101 both branches run, on
  // the same status.
  if (errors & kErrorFlag8) VQ_SET_CODE(status, kCodeCpldError);
  if (errors & (kErrorFlag0 | kErrorFlag12 | kErrorFlag16)) {
    VQ_SET_CODE(status, nVQKORA000::kStatusHardwareNotReady);
  }
}

void ZorvikCpld::initialize(tStatus& status) {
  pulseBits(getAfeCpldRegMap()->errorReg, kErrorInitialise, status);
}

void ZorvikCpld::prepareReconfig(tStatus& status) {
  pulseBits(getAfeCpldRegMap()->errorReg, kErrorReconfigure, status);
}

uint32_t ZorvikCpld::spiRead(uint32_t chipSelect, uint32_t address, tStatus& status) {
  return mSpiMaster.read(chipSelect, address, status);
}

void ZorvikCpld::spiWrite(uint32_t chipSelect, uint32_t address, uint32_t data, tStatus& status) {
  mSpiMaster.write(chipSelect, address, data, status);
}

void ZorvikCpld::registerRegMaps(vqpelotools::tPixDispatcher& registry, tStatus& status) {
  mRegisters.registerRegMaps(registry, status);
}

void ZorvikCpld::unregisterRegMaps(vqpelotools::tPixDispatcher& registry, tStatus& status) {
  mRegisters.unregisterRegMaps(registry, status);
}

}  // namespace vqzorvikkbd
