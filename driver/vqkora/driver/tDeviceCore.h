// The operating-system-neutral base of every device: PnP state machine, I/O
// state with its requests in flight, session count, asynchronous I/O.
#pragma once
#include <stdint.h>

#include "vqkora/dma/tDMAConfiguration.h"
#include "vqkora/status/tStatus.h"
#include "vqkora/synchronization/tSpinLock.h"
#include "vqkora/synchronization/tWaitable.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

// Declares the abstract base that a concrete device derives from, with the sessions, asynchronous
// requests and intrusive lists it works on. Device entry points such as read and ioControl take a
// tEventDescriptor that carries the calling session. An asynchronous request has two links, so it
// can sit on the device's list and on its session's list at once, and cancellation can walk
// either. Device and session each have their own count of requests in flight and their own idle
// event.
class tSession;
class tDeviceInterface;
class tDeviceCore;
class tUserBuffer;
class tUserMemoryMap;
struct tIONotifierParams;
struct tProperty;
struct tPCIInfoBlock;

// Passed first to every device entry point.
class tEventDescriptor {
 public:
  explicit tEventDescriptor(tSession* callingSession = nullptr) : session(callingSession) {}
  tSession* session;   // null while opening and for kernel-started operations
};

// Circular intrusive node, used both as list head and as entry. An empty list is a head pointing
// at itself, so append and unlink need no null checks, but init must run before either. Links own
// nothing: unlink an entry before its memory goes away.
struct tListLink {
  tListLink* next;
  tListLink* previous;

  void init() { next = previous = this; }
  bool empty() const { return next == this; }
  // Called on the head, this adds at the tail. With head H and one entry A, append(B) sets
  // B.previous to A, B.next to H, A.next to B and H.previous to B. The old tail is reached through
  // previous, so that pointer has to be overwritten last.
  void append(tListLink& entry) {
    entry.previous = previous;
    entry.next = this;
    previous->next = &entry;
    previous = &entry;
  }
  // The neighbours are joined first, while next and previous still lead to them. Pointing the
  // entry back at itself then makes a second unlink harmless and lets empty() on the entry show
  // that it is on no list.
  void unlink() {
    previous->next = next;
    next->previous = previous;
    next = previous = this;
  }
};

class tSession {
 public:
  tSession(tDeviceInterface* interface, nVQKORAS100::tStatus& status);
  virtual ~tSession();

  tListLink asyncIOList;
  tDeviceInterface* interface;
  uint32_t requestsInFlight;   // atomic
  tEvent idle;                 // auto-reset, initially set
  uint8_t closing;
};

class tAsyncIO;
// A list link that knows its record.
struct tAsyncIOLink {
  // A list walk yields the address of a tListLink. As first member it shares its address with the
  // enclosing record, so owner can be reached from there whichever of the two lists was walked;
  // keep it first.
  tListLink link;
  tAsyncIO* owner;
};

class tAsyncIO {
 public:
  tAsyncIO();
  virtual ~tAsyncIO();
  virtual void startCallback() {}
  virtual bool cancel() = 0;
  virtual void completeCallback(void*) {}

  tAsyncIOLink deviceLink;
  tAsyncIOLink sessionLink;
  nVQKORAS100::tStatus status;
  tDeviceCore* device;
  tSession* session;
  uint32_t state;   // 1 active, 0 finished
  uint8_t cancelRequested;
  uint8_t excluded;
};

class tDeviceCore {
 public:
  enum tPnPState : uint32_t {
    kPnPStateNotStarted = 0,
    kPnPStateReady = 1,
    kPnPStateIOSuspended = 2,
    kPnPStateSleep = 3,
    kPnPStateNotPresent = 4,
  };
  enum tIOState : uint32_t {
    kIOStateClosed = 0,
    kIOStatePaused = 1,
    kIOStateOpen = 2,
  };

  explicit tDeviceCore(nVQKORAS100::tStatus& status);
  virtual ~tDeviceCore();

  virtual tDeviceInterface* const* getDeviceInterfaces() { return nullptr; }
  // The null default suits a device without properties, because registerPropertyList and
  // unregisterPropertyList both return at once on a null list.
  virtual tProperty* const* getDeviceProperties() { return nullptr; }
  virtual tSession* openSession(const tEventDescriptor& ed, tDeviceInterface* interface,
                                nVQKORAS100::tStatus& status);
  virtual void closeSession(const tEventDescriptor& ed);
  virtual void sessionClosed(const tEventDescriptor& ed, tSession* session);
  virtual uint64_t read(const tEventDescriptor& ed, const tUserBuffer& buffer,
                        nVQKORAS100::tStatus& status);
  virtual uint64_t write(const tEventDescriptor& ed, const tUserBuffer& buffer,
                         nVQKORAS100::tStatus& status);
  virtual uint32_t ioControl(const tEventDescriptor& ed, uint32_t code,
                             const tUserBuffer& inBuffer, const tUserBuffer& outBuffer,
                             nVQKORAS100::tStatus& status);
  virtual void mapMemory(const tEventDescriptor& ed, tUserMemoryMap& map,
                         nVQKORAS100::tStatus& status);
  virtual void unmapMemory(const tEventDescriptor& ed, tUserMemoryMap& map);
  virtual void start(const tEventDescriptor& ed, nVQKORAS100::tStatus& status);
  virtual void stop(const tEventDescriptor& ed);
  virtual bool suspendIO(const tEventDescriptor& ed, uint32_t suspendKind,
                         bool failIfSessionsOpen);
  virtual void resumeIO(const tEventDescriptor& ed);
  virtual void sleep(const tEventDescriptor& ed);
  virtual void wake(const tEventDescriptor& ed);
  virtual void disableIO(const tEventDescriptor& ed);
  virtual void enumerateChildren(const tEventDescriptor& ed);
  virtual void createIONotifier(const tEventDescriptor& ed, uint32_t type,
                                const tIONotifierParams& params, nVQKORAS100::tStatus& status);
  virtual void destroyIONotifier(const tEventDescriptor& ed, uint32_t type);
  virtual void initializePCIExpressInfo(tPCIInfoBlock& pciInfo,
                                        nVQKORAS100::tStatus& status) = 0;
  virtual void reservedPlatformOperation() = 0;
  virtual void configureDMA(uint32_t dmaType, nVQKORAS100::tStatus& status);
  virtual bool beginIO(tSession* session, nVQKORAS100::tStatus& status, uint32_t timeout);
  virtual void endIO(tSession* session);
  // Virtual, so a derived device can put another lock in place of asyncIOLock_; code that locks
  // the member directly would bypass such an override.
  virtual void acquireAsyncIOLock();
  virtual void releaseAsyncIOLock();

  bool waitForIOIdle(bool interruptible, nVQKORAS100::tStatus& status, uint32_t timeout);
  tSession* openSessionChecked(const tEventDescriptor& ed, tDeviceInterface* interface,
                               nVQKORAS100::tStatus& status);
  void waitAndCloseSession(const tEventDescriptor& ed, tSession* session);
  // A refused transition (leaving NotPresent, or an unknown target) stores
  // -52010 and returns false.
  bool changePnPState(const tEventDescriptor& ed, uint32_t target, uint32_t suspendKind,
                      bool failIfSessionsOpen, nVQKORAS100::tStatus& status);

  void startAsyncIO(tAsyncIO& asyncIO, tSession* session, nVQKORAS100::tStatus& status);
  void cancelAsyncIO(tAsyncIO& asyncIO);
  void cancelSessionAsyncIO(tSession* session);
  void cancelAllAsyncIO();

  static const char* pnpStateName(uint32_t state);

  // A plain read, unlike the acquire loads below, so the value is steady only while no PnP
  // transition can run alongside the caller.
  uint32_t getPnPState() const { return pnpState_; }
  uint32_t getPreviousPnPState() const { return previousPnPState_; }
  // The value is a snapshot: it can change between this load and the caller's use of it.
  uint32_t getIOState() const { return __atomic_load_n(&ioState_, __ATOMIC_ACQUIRE); }
  uint32_t getOpenSessionCount() const {
    return __atomic_load_n(&openSessionCount_, __ATOMIC_ACQUIRE);
  }
  uint32_t getRequestsInFlight() const {
    return __atomic_load_n(&requestsInFlight_, __ATOMIC_ACQUIRE);
  }
  // Hands out the member itself, so changes through the reference alter this device, and the
  // reference must not outlive it.
  tDMAConfiguration& getDMAConfiguration() { return dmaConfiguration_; }

 protected:
  void setIOState(uint32_t state);

  tSpinLockDPC asyncIOLock_;
  uint32_t pnpState_;
  uint32_t previousPnPState_;
  tEvent idleEvent_;
  uint32_t openSessionCount_;
  uint32_t requestsInFlight_;
  tListLink asyncIOList_;
  tEvent ioStateEvent_;
  uint32_t ioState_;
  tDMAConfiguration dmaConfiguration_;

 private:
  // Walks one list under the asynchronous-I/O lock; session null: the
  // device's list.
  void cancelMatching(tSession* session, tAsyncIO* only);
};

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
