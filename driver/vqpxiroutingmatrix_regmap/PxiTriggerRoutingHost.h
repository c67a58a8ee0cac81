// The FPGA's PXI trigger routing matrix: checks that the block is one this
// driver can drive and writes its routing registers, switching a trigger
// line's source with the line off and skipping writes that change nothing.
#pragma once
#include <stdint.h>

#include "objects/codegen/pixgen/PxiRoutingMatrixRegMap.h"
#include "vqifw/ContextInterface.h"
#include "vqifw/InstructionRegisterAccessor.h"
#include "vqifw/InstructionTarget.h"

namespace vqpxiroutingmatrix {

enum : uint32_t {
  kCodeMatrixTooOld = 0xbffa8235u,          // matrix version below the oldest supported
  kCodeSoftwareTooOld = 0xbffa8236u,        // supported version below the matrix's oldest
  kCodeIncompatibleMatrix = 0xbffa8237u,    // id mismatch, or not verified
  kCodeMatrixSizeOutOfRange = 0xbffa8238u,
  kCodeRoutingAddressOutOfRange = 0xbffa823au,
  kCodeBlockOldestTooNew = 0xbffa823cu,
  kCodeBlockTooOld = 0xbffa823du,
  kCodeNoHost = 0xbffa823fu,
};

class PxiTriggerRoutingHost {
 public:
  static constexpr uint16_t kUid = 103;
  static constexpr uint32_t kLastAddress = 2050;
  static constexpr uint32_t kGroupA = 512;
  static constexpr uint32_t kGroupB = 768;
  static constexpr uint32_t kGroupSpan = 256;
  static constexpr uint32_t kCachedLines = 32;
  static constexpr uint32_t kEnable = 0x80000000u;

  // Runs initialize on the host's own status when `status` holds no error.
  PxiTriggerRoutingHost(vqifw::InstructionTarget* target, vqifw::ContextInterface* context,
                        bool useLineCache, nVQKORAS100::tStatus& status);
  PxiTriggerRoutingHost(const PxiTriggerRoutingHost&) = delete;
  PxiTriggerRoutingHost& operator=(const PxiTriggerRoutingHost&) = delete;

  void initialize(nVQKORAS100::tStatus& status);
  void verifyCompatibility(uint32_t expectedId, uint32_t supportedVersion,
                           uint32_t oldestSupportedVersion);
  // One routing register; errors of construction and verification come
  // back from every call.
  void programLine(uint32_t address, uint32_t value, nVQKORAS100::tStatus& status);

  uint16_t getUid() const { return kUid; }
  uint32_t getMatrixId() const { return matrixId_; }
  static bool isEnabled(uint32_t value) { return (value & kEnable) != 0; }
  static uint32_t withoutEnable(uint32_t value) { return value & ~kEnable; }
  int64_t getOwnStatus() const { return status_.getCode(); }

 private:
  void programGroupLine(uint32_t address, uint32_t* cache, uint32_t value,
                        nVQKORAS100::tStatus& status);

  vqifw::ContextInterface* context_;
  vqifw::InstructionRegisterAccessor accessor_;
  vqpxiroutingmatrix_regmap::tPxiRoutingMatrixRegMap map_;
  bool useLineCache_;
  uint32_t groupACache_[kCachedLines];
  uint32_t groupBCache_[kCachedLines];
  uint32_t sourceCount_;
  uint32_t lineCountA_;
  uint32_t lineCountB_;
  uint32_t lineCountC_;
  uint32_t blockVersion_;
  uint32_t blockOldestCompatibleVersion_;
  uint32_t matrixId_;
  uint32_t matrixVersion_;
  uint32_t matrixOldestVersion_;
  uint32_t expectedId_;
  uint32_t supportedVersion_;
  uint32_t oldestSupportedVersion_;
  uint8_t verified_;
  nVQKORAS100::tStatus status_;
};

}  // namespace vqpxiroutingmatrix
