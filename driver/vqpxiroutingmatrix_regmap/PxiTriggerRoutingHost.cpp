/*
 * Identifies the routing block, reads its dimensions and versions, and then writes routing
 * registers on request. The order is construction, verifyCompatibility, programLine: failures of
 * the first two stay in status_, which each programLine call merges first, so a rejected block is
 * not written. Addresses in groups A and B take a path that changes a line's source with the line
 * off, based on the line's previous value; other addresses in range are written directly.
 */
#include "vqpxiroutingmatrix_regmap/PxiTriggerRoutingHost.h"

#include "vqkora/status/statusCodes.h"

namespace vqpxiroutingmatrix {

using vqzorvikkbd::nVQKORA000::driverCode;
using vqzorvikkbd::nVQKORA000::kStatusHardwareNotReady;
using vqzorvikkbd::nVQKORA000::kStatusInvalidArgument;
using vqzorvikkbd::nVQKORA000::kStatusInvalidForDevice;

namespace {

// A 16-bit register read through the map; 0 after an error.
template <class tReg>
uint32_t readLow16(tReg& reg, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return 0;
  reg.refresh(status);
  return status.isFatal() ? 0 : (reg.shadow & 0xFFFFu);
}

}  // namespace

PxiTriggerRoutingHost::PxiTriggerRoutingHost(vqifw::InstructionTarget* target,
                                             vqifw::ContextInterface* context,
                                             bool useLineCache, nVQKORAS100::tStatus& status)
    : context_(context),
      accessor_(target, context, true),
      map_(&accessor_, 0, 0, 0xFFFFFFFFu),
      useLineCache_(useLineCache),
      groupACache_{},
      groupBCache_{},
      sourceCount_(0),
      lineCountA_(0),
      lineCountB_(0),
      lineCountC_(0),
      blockVersion_(0),
      blockOldestCompatibleVersion_(0),
      matrixId_(0),
      matrixVersion_(0),
      matrixOldestVersion_(0),
      expectedId_(0),
      supportedVersion_(0),
      oldestSupportedVersion_(0),
      verified_(0) {
  // The result goes to status_, not to the caller's status: a failure here shows up through
  // getOwnStatus or the next programLine.
  if (status.isNotFatal()) initialize(status_);
}

void PxiTriggerRoutingHost::initialize(nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  const uint64_t info = context_->getInfo(status);
  // The low 16 bits hold the block's id, bits 32 to 47 its version and bits 48 to 63 the oldest
  // compatible version. For example, 0x0003000400000067 gives id 103, version 4 and oldest 3.
  if ((info & 0xFFFFu) != kUid) {
    VQ_SET_CODE(status, kStatusInvalidForDevice);
    return;
  }
  blockVersion_ = static_cast<uint32_t>((info >> 32) & 0xFFFFu);
  blockOldestCompatibleVersion_ = static_cast<uint32_t>((info >> 48) & 0xFFFFu);
  bool blockTooOld = false;
  bool softwareTooOld = false;
  context_->checkVersion(4, 3, false, &blockTooOld, &softwareTooOld, status);
  if (blockTooOld) {
    VQ_SET_CODE(status, driverCode(kCodeBlockTooOld));
  } else if (softwareTooOld) {
    VQ_SET_CODE(status, driverCode(kCodeBlockOldestTooNew));
  }
  sourceCount_ = readLow16(map_.sourceCount, status);
  lineCountA_ = readLow16(map_.lineCountA, status);
  lineCountB_ = readLow16(map_.lineCountB, status);
  // For blocks up to version 3 these registers are not read and the fields stay 0, so line count C
  // passes the limit below and verifyCompatibility compares against a matrix id of 0.
  if (blockVersion_ > 3) {
    lineCountC_ = readLow16(map_.lineCountC, status);
    matrixVersion_ = readLow16(map_.matrixVersion, status);
    matrixOldestVersion_ = readLow16(map_.matrixOldestVersion, status);
    matrixId_ = readLow16(map_.matrixId, status);
  }
  if (status.isFatal()) return;
  if (sourceCount_ > 46 || lineCountA_ > 32 || lineCountB_ > 32 || lineCountC_ > 32) {
    VQ_SET_CODE(status, driverCode(kCodeMatrixSizeOutOfRange));
    return;
  }
  if (useLineCache_) {
    // A zero entry has the enable bit clear, so each line counts as off at first and its first
    // enabling write goes through the two-step path.
    for (uint32_t i = 0; i < kCachedLines; ++i) groupACache_[i] = groupBCache_[i] = 0;
  }
}

void PxiTriggerRoutingHost::verifyCompatibility(uint32_t expectedId, uint32_t supportedVersion,
                                                uint32_t oldestSupportedVersion) {
  expectedId_ = expectedId;
  supportedVersion_ = supportedVersion;
  oldestSupportedVersion_ = oldestSupportedVersion;
  // Set even if a check below fails. The failure is kept in status_, which still blocks
  // programLine; this flag only tells that the check was made.
  verified_ = 1;
  if (status_.isFatal()) return;
  if (matrixId_ != expectedId_) {
    VQ_SET_CODE(status_, driverCode(kCodeIncompatibleMatrix));
    return;
  }
  // The last relation that holds is the one reported.
  int64_t code = 0;
  // Later tests overwrite earlier ones. Matrix version 2 with a matrix oldest of 3, against
  // supported version 5 and oldest supported 4, first gives kCodeMatrixTooOld, then ends as
  // kStatusHardwareNotReady because 2 < 3.
  if (matrixVersion_ < oldestSupportedVersion_) code = driverCode(kCodeMatrixTooOld);
  if (supportedVersion_ < matrixOldestVersion_) code = driverCode(kCodeSoftwareTooOld);
  if (matrixVersion_ < matrixOldestVersion_) code = kStatusHardwareNotReady;
  if (oldestSupportedVersion_ > supportedVersion_) code = kStatusInvalidArgument;
  if (code != 0) VQ_SET_CODE(status_, code);
}

// Compares the enable bit of the old and new values to choose the writes. Going from 0x2 to
// 0x80000005 writes 0x5, then 0x80000005: the source is set before the line goes on. Going from
// 0x80000005 to 0x3 writes 0x5, then 0x3: the line goes off before its source changes. Without the
// cache, the old value is read from the register.
void PxiTriggerRoutingHost::programGroupLine(uint32_t address, uint32_t* cache, uint32_t value,
                                             nVQKORAS100::tStatus& status) {
  const uint32_t previous = useLineCache_ ? *cache : static_cast<uint32_t>(accessor_.read32(address, status));
  if (status.isFatal()) return;
  bool keepCache = false;
  if (isEnabled(value) == isEnabled(previous)) {
    // A source change with the line left on is one write.
    if (value != previous) accessor_.write32(address, value, status);
    keepCache = status.isFatal();
  } else if (isEnabled(value)) {
    accessor_.write32(address, withoutEnable(value), status);
    if (status.isNotFatal()) accessor_.write32(address, value, status);
    // After a failure the cache keeps the old, disabled value, so a retry sets the source with the
    // line off again.
    keepCache = status.isFatal();
  } else {
    accessor_.write32(address, withoutEnable(previous), status);
    keepCache = status.isFatal();
    if (status.isNotFatal()) accessor_.write32(address, value, status);
  }
  // The cache follows the line unless switching it on failed, or the
  // first write of any other change did.
  if (useLineCache_ && !keepCache) *cache = value;
}

void PxiTriggerRoutingHost::programLine(uint32_t address, uint32_t value,
                                        nVQKORAS100::tStatus& status) {
  status.merge(status_);
  if (status.isFatal()) return;
  if (verified_ == 0) {
    VQ_SET_CODE(status, driverCode(kCodeIncompatibleMatrix));
    return;
  }
  if (address > kLastAddress) {
    VQ_SET_CODE(status, driverCode(kCodeRoutingAddressOutOfRange));
    return;
  }
  if (address >= kGroupA && address < kGroupB + kGroupSpan) {
    const bool groupA = address < kGroupB;
    const uint32_t line = address - (groupA ? kGroupA : kGroupB);
    // The caches hold the lines the topography uses; others have none.
    if (line >= kCachedLines) {
      VQ_SET_CODE(status, driverCode(kCodeRoutingAddressOutOfRange));
      return;
    }
    programGroupLine(address, groupA ? &groupACache_[line] : &groupBCache_[line], value, status);
  } else {
    accessor_.write32(address, value, status);
  }
  map_.readback.refresh(status);
}

}  // namespace vqpxiroutingmatrix
