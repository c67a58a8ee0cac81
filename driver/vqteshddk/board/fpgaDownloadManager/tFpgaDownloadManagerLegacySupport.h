// The name-based download entry of the FPGA's child driver.
#pragma once
#include <stdint.h>

#include "vqkora/status/tStatus.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nBoard {
namespace nFpgaDownloadManager {

// The operations of a download manager that the name-based entry reaches.
class iLegacyTargets {
 public:
  virtual ~iLegacyTargets() {}
  // Receives data and size unchecked from the name-based entry, so an implementation must handle
  // null data and unsuitable sizes itself.
  virtual void programFpga(const void* data, uint64_t size, nVQKORAS100::tStatus& status) = 0;
  virtual void programFlash(const void* data, uint64_t size, nVQKORAS100::tStatus& status) = 0;
  virtual void writeAutoLoad(uint8_t value, nVQKORAS100::tStatus& status) = 0;
  // An implementation reports failure through status; the value is used only when status is not
  // fatal afterwards.
  virtual void readAutoLoad(uint8_t& value, nVQKORAS100::tStatus& status) = 0;
};

// Thin virtual front for legacyDownload and legacyUpload. The name matching lives in those plain
// functions, so it is not repeated for each tManager; the parameter itself is not used by the
// members.
template <class tManager>
class tFpgaDownloadManagerLegacySupport {
 public:
  // Keeps the pointer without taking ownership. It must not be null and must outlive this object,
  // because download and upload dereference it without a check.
  explicit tFpgaDownloadManagerLegacySupport(iLegacyTargets* targets) : targets_(targets) {}
  virtual ~tFpgaDownloadManagerLegacySupport() {}
  // Does nothing and leaves status alone; a subclass may override it.
  virtual void startLoading(uint32_t, nVQKORAS100::tStatus&) {}
  virtual void finishLoading() {}
  virtual void download(const char* name, const void* data, uint64_t size,
                        nVQKORAS100::tStatus& status);
  // On success sizeOut is 1; on an error it keeps the caller's value.
  virtual void upload(const char* name, void* buffer, uint64_t size, uint64_t& sizeOut,
                      nVQKORAS100::tStatus& status);

 private:
  iLegacyTargets* targets_;
};

// Exact text comparison of the target names.
bool isLegacyTarget(const char* name, const char* target);
// For "flash/autoLoad" data must point to one byte and size must be 1, otherwise the result is
// kStatusInvalidArgument.
void legacyDownload(iLegacyTargets& targets, const char* name, const void* data, uint64_t size,
                    nVQKORAS100::tStatus& status);
// Only "flash/autoLoad" can be read back; the name is checked before the buffer.
void legacyUpload(iLegacyTargets& targets, const char* name, void* buffer, uint64_t size,
                  uint64_t& sizeOut, nVQKORAS100::tStatus& status);

template <class tManager>
void tFpgaDownloadManagerLegacySupport<tManager>::download(const char* name, const void* data,
                                                           uint64_t size,
                                                           nVQKORAS100::tStatus& status) {
  legacyDownload(*targets_, name, data, size, status);
}

template <class tManager>
void tFpgaDownloadManagerLegacySupport<tManager>::upload(const char* name, void* buffer,
                                                         uint64_t size, uint64_t& sizeOut,
                                                         nVQKORAS100::tStatus& status) {
  legacyUpload(*targets_, name, buffer, size, sizeOut, status);
}

}  // namespace nFpgaDownloadManager
}  // namespace nBoard
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
