/*
 * Matches a text name to one operation of iLegacyTargets and forwards the arguments to it.
 * Download knows three names and upload only one; other names, null included, give
 * kStatusNotOnThisBoard. A status that is already fatal on entry makes both functions return
 * without calling a target.
 */
#include "vqteshddk/board/fpgaDownloadManager/tFpgaDownloadManagerLegacySupport.h"

#include "vqkora/status/statusCodes.h"
#include "vqteshddk/base/glemm/boardKitCodes.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nBoard {
namespace nFpgaDownloadManager {

// Walks both texts while they agree, then compares the characters where it stopped, so only a
// common end counts as a match: "flash" against "flash/autoLoad" stops at 0 and '/' and fails.
bool isLegacyTarget(const char* name, const char* target) {
  if (name == nullptr) return false;
  while (*name != 0 && *name == *target) {
    ++name;
    ++target;
  }
  return *name == *target;
}

void legacyDownload(iLegacyTargets& targets, const char* name, const void* data, uint64_t size,
                    nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  if (isLegacyTarget(name, "fpga/bitfile")) {
    targets.programFpga(data, size, status);
  } else if (isLegacyTarget(name, "flash/bitfile")) {
    targets.programFlash(data, size, status);
  } else if (isLegacyTarget(name, "flash/autoLoad")) {
    // The setting is exactly one byte, so size and pointer are checked before the dereference.
    if (size != 1 || data == nullptr) {
      VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
      return;
    }
    targets.writeAutoLoad(*static_cast<const uint8_t*>(data), status);
  } else {
    VQ_SET_CODE(status, kStatusNotOnThisBoard);
  }
}

void legacyUpload(iLegacyTargets& targets, const char* name, void* buffer, uint64_t size,
                  uint64_t& sizeOut, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  if (!isLegacyTarget(name, "flash/autoLoad")) {
    VQ_SET_CODE(status, kStatusNotOnThisBoard);
    return;
  }
  if (size != 1 || buffer == nullptr) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
    return;
  }
  // Read into a local first, so buffer and sizeOut stay unchanged when the read fails.
  uint8_t value = 0;
  targets.readAutoLoad(value, status);
  if (status.isFatal()) return;
  *static_cast<uint8_t*>(buffer) = value;
  sizeOut = 1;
}

}  // namespace nFpgaDownloadManager
}  // namespace nBoard
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
