// FPGA configuration over the controller's data register (the register
// path), and the download manager interface.
#pragma once
#include <stdint.h>

#include "vqteshddk/board/boardManager/iBoardManager.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nBoard {
namespace nFpgaDownloadManager {

// A bitfile of the FPGA's child driver: its bytes and their count.
class iBitfile {
 public:
  virtual ~iBitfile() {}
  virtual const void* getData() = 0;
  virtual uint64_t getSize() = 0;
};

// Writes the image to the controller (or, without data, un-programs the
// FPGA) through the given accessor.
void qrt5FpgaProgram(nVQK9K_1_1::iIoAccessor* bridge, const void* data, uint64_t size,
                     nVQKORAS100::tStatus& status);

namespace nGlemm {
namespace nPci {
namespace nQrt5 {

class tFpgaDownloadManagerWithBitfileQrt5 {
 public:
  explicit tFpgaDownloadManagerWithBitfileQrt5(nBoardManager::iBoardManager* boardManager,
                                               nVQKORAS100::tStatus& status);
  virtual ~tFpgaDownloadManagerWithBitfileQrt5();
  virtual void downloadBitfile(iBitfile* bitfile, uint32_t a, uint32_t b,
                               nVQKORAS100::tStatus& status);
  virtual void clearFlash(nVQKORAS100::tStatus& status);
  virtual void downloadBitfileToFlash(iBitfile* bitfile, uint32_t a, uint32_t b,
                                      nVQKORAS100::tStatus& status);
  virtual void setAutoLoad(uint8_t value, nVQKORAS100::tStatus& status);
  virtual void getAutoLoad(uint8_t& value, nVQKORAS100::tStatus& status);
  virtual void clearFlashAgain(nVQKORAS100::tStatus& status);
  virtual void download(const void* data, uint64_t size, nVQKORAS100::tStatus& status);
  virtual void downloadToFlash(const void* data, uint64_t size, nVQKORAS100::tStatus& status);
  virtual void unprogramFpga(nVQKORAS100::tStatus& status);
  // Un-programs through the bridge window past the gate (the gated one
  // when none is set). Only for a fatal board status, which closes the gate
  // first; every other download and un-programming stays behind the gate.
  void unprogramPastGate(nVQKORAS100::tStatus& status);

 protected:
  nBoardManager::iBoardManager* boardManager_;
  nVQK9K_1_1::iIoAccessor* bridge_;
  nVQK9K_1_1::iIoAccessor* fpga_;
  // The bridge window past the device's gate (not owned; null: none).
  nVQK9K_1_1::iIoAccessor* bridgePastGate_ = nullptr;

 private:
  void program(nVQK9K_1_1::iIoAccessor* bridge, const void* data, uint64_t size,
               nVQKORAS100::tStatus& status);
};

}  // namespace nQrt5
}  // namespace nPci
}  // namespace nGlemm
}  // namespace nFpgaDownloadManager
}  // namespace nBoard
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
