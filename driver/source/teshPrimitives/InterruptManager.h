// This board's interrupt manager: reserves the board's interrupt, runs the
// bridge's status area, walks its queue in the service routine and hands
// DMA-channel words to the channel's handler and other words and the board
// status word to the handler list.
#pragma once
#include <stdint.h>

#include "source/teshPrimitives/iBoardDevice.h"
#include "vqkora/GLEMM/tGLEMMInterruptManager.h"
#include "vqteshddk/board/boardManager/iBoardManager.h"
#include "vqteshddk/board/interruptManager/iDmaInterruptHandler.h"
#include "vqteshddk/board/interruptManager/tInterruptManagerBase.h"
#include "vqteshddk/function/interrupt/tSecondaryIsrDpc.h"

namespace vqzorvikkbd {

// Built detached; attach and detach can be repeated on one object. A DMA handler can be registered
// only while lock_ exists, and each completed attach starts with an empty table, so handlers must
// be registered again after it.
class InterruptManager : public nVQTESHDDK_4_0::nBoard::nInterruptManager::tInterruptManagerBase,
                         public nVQTESHDDK_4_0::nBoard::nInterruptManager::iDmaInterruptRegistration,
                         public nVQKORA000::tInterruptServiceInterface {
 public:
  using iDmaInterruptHandler = nVQTESHDDK_4_0::nBoard::nInterruptManager::iDmaInterruptHandler;
  using iIsrLock = nVQTESHDDK_4_0::nFunction::nInterrupt::iTeshBoardIsrLock;
  using tDpc = nVQTESHDDK_4_0::nFunction::nInterrupt::tSecondaryIsrDpc;

  static constexpr uint32_t kReserveFlags = 2;
  // In a queue word, bit 28 marks a DMA word, bit 30 says another word follows, and the low 12
  // bits carry the channel, 0 to 4095.
  static constexpr uint32_t kDmaWord = 0x10000000u;
  static constexpr uint32_t kMoreWords = 0x40000000u;
  static constexpr uint32_t kChannelMask = 0xFFFu;

  InterruptManager(nVQTESHDDK_4_0::nBoard::nBoardManager::iBoardManager* boardManager,
                   iBoardDevice* device, uint32_t maskA, uint32_t maskB, uint32_t statusWords,
                   uint32_t queuePairs, nVQKORAS100::tStatus& status);
  ~InterruptManager() override;

  // The base's reservation runs only from attach and detach.
  void start(nVQKORAS100::tStatus&) override {}
  void stop() override {}
  void enableInterrupts(nVQKORAS100::tStatus& status) override { enable(maskA_, status); }
  void disableInterrupts(nVQKORAS100::tStatus&) override { disable(maskA_); }
  uint32_t getInterruptLevel() override { return 1; }
  tPrimaryLock* createPrimaryIsrLock(nVQKORAS100::tStatus& status) override;
  void destroyPrimaryIsrLock() override;

  virtual void attach(nVQKORAS100::tStatus& status);
  virtual void detach();
  // Switches the maskB_ bits in the same enable word that holds the maskA_ bits; the two groups
  // stay independent as long as the masks do not overlap.
  virtual void enableBoardInterrupts(nVQKORAS100::tStatus& status) { enable(maskB_, status); }
  virtual void disableBoardInterrupts(nVQKORAS100::tStatus&) { disable(maskB_); }
  virtual void deactivate();
  virtual void reactivate();

  iIsrLock* registerDmaInterruptHandler(iDmaInterruptHandler* handler, bool threaded,
                                        nVQKORAS100::tStatus& status) override;
  void unregisterDmaInterruptHandler(iDmaInterruptHandler* handler,
                                     nVQKORAS100::tStatus& status) override;

  bool isr(void* context) override;
  // The first board status word in the status area, or null while detached.
  virtual const volatile uint64_t* getBoardStatusPointer();
  virtual bool isBoardInterruptClaimed();
  virtual void claimBoardInterrupt();
  virtual void acknowledgeBoardInterrupt();

  uint32_t getEnableWord() const { return enableWord_; }
  uint32_t getDmaTableSize() const { return tableSize_; }
  bool isAttached() const { return isp_ != nullptr; }

 private:
  // An empty record has a null handler. In a used one, threaded is set exactly when runInIsr is 0.
  struct tDmaRecord {
    iDmaInterruptHandler* handler;
    tDpc* threaded;
    uint8_t runInIsr;
  };

  void enable(uint32_t mask, nVQKORAS100::tStatus& status);
  void disable(uint32_t mask);
  void writeEnableWord();
  void serviceDmaWord(uint32_t word);
  void destroyDmaRecords();

  iBoardDevice* device_;
  nVQTESHDDK_4_0::nBoard::nBoardManager::iBoardManager* boardManager_;
  // Indexed by channel and owned here; it survives detach and is replaced when an attach finds
  // another channel count.
  tDmaRecord* table_;
  uint32_t tableSize_;
  // Serialises registering and removing DMA handlers. Both take it before the primary lock, and
  // that order must be kept; isr does not take it.
  nVQKORA000::tRecursiveMutex dmaMutex_;
  // Borrowed from boardManager_ in attach and given back in detach.
  nVQK9K_1_1::iIoAccessor* bridge_;
  nVQKORA000::tGLEMMRegisterWindow window_;
  uint32_t maskA_;
  uint32_t maskB_;
  // The enables last asked for, kept so that one group can change without losing the other and
  // reactivate can restore them.
  uint32_t enableWord_;
  uint32_t statusWords_;
  uint32_t queuePairs_;
  // Null while detached, which is what enable, disable and isr test before they use it.
  nVQKORA000::tGLEMMInterruptManagerISP* isp_;
  // Non-zero from the claim of a board interrupt until its acknowledgement; read and written
  // atomically because the two can run in different contexts.
  uint8_t claimed_;
};

}  // namespace vqzorvikkbd
