#include "source/registers/ZorvikDeviceRegisters.h"

namespace vqzorvikkbd {
namespace {

constexpr const char* kDac38j84Name = "Dac38j84RegMap";
constexpr const char* kLmk04828Name = "Lmk04828RegMap";

}  // namespace

ZorvikDeviceRegisters::ZorvikDeviceRegisters(iRegMapProvider* fpga, iCpldServices* cpld,
                                             iRegMapProvider* adjustmentDacs,
                                             nVQKORAS100::tStatus& status)
    : mFpga(fpga),
      mCpld(cpld),
      mAdjustmentDacs(adjustmentDacs),
      mLmk04828Accessor(cpld, kLmk04828ChipSelect, kChipAddressShift),
      mDac38j84Accessor(cpld, kDac38j84ChipSelect, kChipAddressShift),
      mLmk04828(&mLmk04828Accessor, 0, 0, 0xFFFFFFFFu),
      mDac38j84(&mDac38j84Accessor, 0, 0, 0xFFFFFFFFu) {
  if (status.isFatal()) return;
  mFpga->registerRegMaps(*this, status);
  mCpld->registerRegMaps(*this, status);
  mAdjustmentDacs->registerRegMaps(*this, status);
  add(kDac38j84Name, &mDac38j84, status);
  add(kLmk04828Name, &mLmk04828, status);
}

ZorvikDeviceRegisters::~ZorvikDeviceRegisters() {
  nVQKORAS100::tStatus dropped;
  if (mFpga != nullptr) mFpga->unregisterRegMaps(*this, dropped);
  mCpld->unregisterRegMaps(*this, dropped);
  mAdjustmentDacs->unregisterRegMaps(*this, dropped);
  remove(kDac38j84Name, dropped);
  remove(kLmk04828Name, dropped);
  // Whatever is left goes without building a name list, which could fail
  // to allocate and leave registrations and their mutexes behind.
  removeAll();
}

void ZorvikDeviceRegisters::setFpga(iRegMapProvider* fpga, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  const bool registered = mFpga != nullptr;
  mFpga = fpga;
  // The names are the same for every FPGA object: the new one removes the
  // old one's registrations.
  if (registered) mFpga->unregisterRegMaps(*this, status);
  mFpga->registerRegMaps(*this, status);
}

void ZorvikDeviceRegisters::withdrawFpga(nVQKORAS100::tStatus& status) {
  if (status.isFatal() || mFpga == nullptr) return;
  mFpga = nullptr;
  for (const char* name : kFpgaRegMapNames) {
    nVQKORAS100::tStatus local;
    remove(name, local);
    status.merge(local);
  }
}

}  // namespace vqzorvikkbd
