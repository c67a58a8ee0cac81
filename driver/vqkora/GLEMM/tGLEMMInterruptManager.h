// The bridge's interrupt output: enabling sources, claiming an interrupt
// and re-enabling the bridge; the status-area variant lets the bridge push
// its interrupt words into host memory.
#pragma once
#include <stdint.h>

#include "vqkora/GLEMM/tGLEMMRegisters.h"
#include "vqkora/dma/tDMAConfiguration.h"
#include "vqkora/dma/tDirectDMAMap.h"
#include "vqkora/dma/tPageList.h"
#include "vqkora/status/tStatus.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

class tGLEMMInterruptManager {
 public:
  static constexpr uint64_t kControl = 0x5C;
  static constexpr uint64_t kRegisterStatus = 0x60;
  static constexpr uint64_t kRegisterQueue = 0x68;
  static constexpr uint32_t kAllCleared = 0x54000500u;
  static constexpr uint32_t kOutputOff = 0x40000000u;
  static constexpr uint32_t kOutputOn = 0x80000000u;

  tGLEMMInterruptManager(const tGLEMMRegisterWindow* window, bool messageSignalled);
  virtual ~tGLEMMInterruptManager();
  virtual void deactivate();
  virtual void reactivate();
  virtual bool claimInterrupt();
  virtual void configureInterrupt(uint32_t mask);
  virtual uint32_t dequeueInterrupt();
  virtual void reenableInterrupt();

  // The control word that configureInterrupt writes for a mask.
  static uint32_t controlValue(uint32_t mask);

 protected:
  uint32_t read32(uint64_t offset) const { return glemmRead32(window_->address, offset); }
  void write32(uint64_t offset, uint32_t value) const {
    glemmWrite32(window_->address, offset, value);
  }
  void write64(uint64_t offset, uint64_t value) const {
    glemmWrite64(window_->address, offset, value);
  }

  const tGLEMMRegisterWindow* window_;
  uint8_t messageSignalled_;
};

class tGLEMMInterruptManagerISP : public tGLEMMInterruptManager {
 public:
  static constexpr uint64_t kAreaControl = 0x3B4;
  static constexpr uint64_t kAreaAddress = 0x3B8;
  static constexpr uint64_t kAreaClearWords = 0x3C0;
  static constexpr uint32_t kAreaFlags = 4;

  // statusWords: the area's 64-bit board status words (N); queuePairs: Q,
  // for 2 x Q 32-bit queue words.
  tGLEMMInterruptManagerISP(const tGLEMMRegisterWindow* window, tDMAConfiguration* configuration,
                            uint32_t statusWords, uint32_t queuePairs, bool messageSignalled,
                            nVQKORAS100::tStatus& status);
  ~tGLEMMInterruptManagerISP() override;
  void deactivate() override;
  void reactivate() override;
  bool claimInterrupt() override;
  uint32_t dequeueInterrupt() override;
  void reenableInterrupt() override;

  bool isActive() const { return active_ != 0; }
  const volatile uint32_t* getArea() const { return area_; }
  uint32_t getAreaSize() const { return areaSize_; }

 private:
  void startArea();
  void stopArea();

  tPageList pageList_;
  tDirectDMAMap map_;
  volatile uint32_t* area_;
  uint32_t queueWords_;
  uint32_t readIndex_;
  uint8_t active_;
  // Kept for releasing the area and for restarts.
  tDMAConfiguration* configuration_;
  uint32_t areaSize_;
};

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
