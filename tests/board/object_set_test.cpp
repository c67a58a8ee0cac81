// The board kit's object set on a simulated board: its steps and teardown,
// the fatal board status through it, the information objects, each
// creation failing once, and the FPGA parent's lookup.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "boardKitFixture.h"
#include "host/faults.h"
#include "host/interruptController.h"
#include "host/pci.h"
#include "host/threads.h"
#include "source/teshPrimitives/FpgaParent.h"
#include "source/teshPrimitives/TeshPrimitives.h"
#include "vqkora/kix/nVQKIX_time.h"

namespace vqtest {
namespace {

using vqzorvikkbd::FpgaParent;
using vqzorvikkbd::TeshPrimitives;

// secondaryThreads matches this text in full against the live kernel thread names. If the driver's
// thread were renamed, each check for 0 would still pass, and the check for 1 in the first test
// would be what catches it.
constexpr const char* kThreadName = "vqy13k secondary ISR thread";

size_t secondaryThreads() {
  const auto names = host::liveKernelThreadNames();
  return static_cast<size_t>(std::count(names.begin(), names.end(), std::string(kThreadName)));
}

// An identifier's 16 bytes from its text form's parts.
std::array<uint8_t, 16> idBytes(uint32_t d1, uint16_t d2, uint16_t d3,
                                std::array<uint8_t, 8> d4) {
  // The first three fields go in low byte first and the last eight bytes are copied in order:
  // 0xda91a178 becomes 78 a1 91 da, and 0xa77b becomes 7b a7.
  std::array<uint8_t, 16> b{};
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(d1 >> (8 * i));
  b[4] = static_cast<uint8_t>(d2);
  b[5] = static_cast<uint8_t>(d2 >> 8);
  b[6] = static_cast<uint8_t>(d3);
  b[7] = static_cast<uint8_t>(d3 >> 8);
  std::memcpy(b.data() + 8, d4.data(), 8);
  return b;
}

// Owns the set through a raw pointer. The set is built on device_, which is built on board_, so
// teardown runs the other way: the set first, then the base fixture.
class ObjectSet : public BoardKitTest {
 protected:
  void SetUp() override { BoardKitTest::SetUp(); }
  void TearDown() override {
    // A test that has deleted its set leaves null here, which delete accepts. The set must be gone
    // before the two counts below, because it holds the reservation and the thread.
    delete set_;
    set_ = nullptr;
    EXPECT_EQ(host::liveInterruptReservations(), 0u);
    EXPECT_EQ(secondaryThreads(), 0u);
    BoardKitTest::TearDown();
  }
  // An existing board is kept, and subsystemId is then ignored, so a test that wants another model
  // has to replace the board first. A set still held in set_ is overwritten, not deleted.
  TeshPrimitives* makeSet(tStatus& status, uint16_t subsystemId = 0x3A05, bool msi = true,
                          const vqzorvikkbd::DeviceSpecificCapabilityAccessor* identity = nullptr) {
    if (!board_) makeBoard(subsystemId);
    // Has to be set before the set is built, because the constructor already reserves the
    // interrupt.
    board_->function().msiCapable = msi;
    device_ = std::make_unique<BoardDeviceDouble>(*board_);
    set_ = new (VQ_NEW_ARGS(status)) TeshPrimitives(device_.get(), identity, status);
    return set_;
  }

  // Code that deletes the set itself must put null here, or TearDown would delete it a second
  // time.
  TeshPrimitives* set_ = nullptr;
};

TEST_F(ObjectSet, BuildsAttachesAndEnablesThenTearsDownInReverse) {
  for (bool msi : {true, false}) {
    SCOPED_TRACE(msi ? "MSI" : "line");
    if (set_ != nullptr) TearDown(), SetUp();
    // A new board for each round. It is made before the trace starts, so that the trace begins
    // with the set's own accesses.
    makeBoard();
    host::startTrace();
    tStatus status;
    makeSet(status, 0x3A05, msi);
    ASSERT_EQ(status.getCode(), 0);
    EXPECT_TRUE(board_->function().interruptReserved());
    EXPECT_EQ(board_->function().reservationFlags() & 2u, 2u);
    // The order of the writes counts, not just their values. The comparison after the delete lists
    // the teardown's writes alone, so this call has to use up the ones it returns.
    EXPECT_EQ(controlWrites(), (std::vector<std::string>{"0x54000500", "0x1", "0xa4000500"}));
    EXPECT_EQ(set_->getInterruptManager()->getEnableWord(), 0x01000000u);
    EXPECT_EQ(set_->getInterruptManager()->getNumberOfHandlers(), 1u);
    EXPECT_EQ(secondaryThreads(), 1u);
    // The getters hand out the members, never null.
    EXPECT_NE(set_->getBoardManager(), nullptr);
    EXPECT_NE(set_->getFifoManager(), nullptr);

    // A value no real count should give: if the release callback never ran, 99 would remain and
    // the check for 0 would fail.
    size_t threadsAtRelease = 99;
    // Samples the thread count at the moment the interrupt is released. Counting after the delete
    // could not show which of the two went first.
    device_->onReleaseInterrupt = [&] { threadsAtRelease = secondaryThreads(); };
    delete set_;
    set_ = nullptr;
    EXPECT_EQ(threadsAtRelease, 0u) << "the handler's thread ends before the interrupt goes";
    EXPECT_FALSE(board_->function().interruptReserved());
    // Mask B off, then mask A off in detach, then the area's end.
    EXPECT_EQ(controlWrites(), (std::vector<std::string>{"0x54000500", "0x54000500", "0x40000000"}));
    host::stopTrace();
    // The callback refers to threadsAtRelease, which ends with this round, while device_ lives on.
    // Clearing it keeps a later release from writing to a dead variable.
    device_->onReleaseInterrupt = nullptr;
  }
}

// The device double runs the fatal steps, and the callbacks below route two of them to the set's
// real managers. One raised board word must then close the gate with -63171, shut down the FIFOs
// and unprogram the FPGA, in that order.
TEST_F(ObjectSet, FatalBoardWordRunsTheDevicesSequenceThroughTheSet) {
  tStatus status;
  makeSet(status);
  ASSERT_EQ(status.getCode(), 0);
  device_->shutdownFifos = [this](tStatus& s) { set_->getFifoManager()->shutdown(s); };
  // The gate is already closed with an error when this step runs, so the unprogramming must work
  // in spite of it.
  device_->unprogramFpga = [this](tStatus& s) {
    set_->getDownloadManager()->unprogramFpgaPastGate(s);
  };
  // Programmed beforehand, so that finding it unprogrammed at the end proves the step reached the
  // bridge.
  board_->bridge().setProgrammed(true);
  board_->bridge().setIOPort2Enabled(true);
  board_->bridge().interrupts().raise({}, 0x0000000100000000ull);
  // The board word is handled apart from this thread, so the results can be read only once that
  // work has finished.
  quiesce();
  EXPECT_EQ(device_->boardWords(), std::vector<uint64_t>{0x0000000100000000ull});
  EXPECT_EQ(device_->fatalSteps,
            (std::vector<std::string>{"close -63171", "shutdown", "unprogram"}));
  EXPECT_FALSE(board_->bridge().programmed());
  EXPECT_EQ(device_->gate.getCloseStatus(), -63171);
  EXPECT_FALSE(board_->bridge().interrupts().inService());
  EXPECT_FALSE(set_->getInterruptManager()->isBoardInterruptClaimed());
}

// Without an identity accessor the information object answers with fixed defaults. With one, the
// product number, serial number and names come from the board's identity.
TEST_F(ObjectSet, DeviceInformationDefaultsAndIdentity) {
  tStatus status;
  makeSet(status);
  ASSERT_EQ(status.getCode(), 0);
  auto* info = set_->getDeviceInfo();
  EXPECT_EQ(info->getProductNumber(), 1234u);
  EXPECT_STREQ(info->getCompatibleId(), "0x1234");
  EXPECT_EQ(info->getSerialNumber(), 0x1234567u);
  EXPECT_STREQ(info->getDeviceTargetClass(), "PXIe-Y13 (1CH)");
  EXPECT_STREQ(info->getDeviceName(), "PXIe-Y13 (1CH)");
  EXPECT_TRUE(info->isVqDevice());
  EXPECT_TRUE(info->isTesh());
  EXPECT_FALSE(info->hasNoFPGASwitch());
  EXPECT_EQ(info->getBusType(), 1u);
  EXPECT_EQ(info->getNumberOfSlots(), 0u);
  // The set goes before the device and the board it was built on, which are replaced next.
  delete set_;
  set_ = nullptr;

  // With the identity of a 0x3A09 board.
  device_.reset();
  board_.reset();
  makeBoard(0x3A09);
  tStatus made;
  // Also provides device_ again, which was reset above and is used by the block read below.
  makeManager(made);
  vqzorvikkbd::tDeviceSpecific block;
  tStatus blockStatus;
  vqzorvikkbd::readDeviceSpecificBlock(device_->device, block, blockStatus);
  tStatus scratch;
  // A block that could not be read is passed as null, so the accessor never gets a half-filled
  // one. Its own result goes to made, apart from the read's blockStatus.
  vqzorvikkbd::DeviceSpecificCapabilityAccessor identity(
      manager_->getBridgeAccessor(scratch), blockStatus.isFatal() ? nullptr : &block, 0x3A09,
      made);
  ASSERT_EQ(made.getCode(), 0);
  delete manager_;
  manager_ = nullptr;
  makeSet(status, 0x3A09, true, &identity);
  ASSERT_EQ(status.getCode(), 0);
  info = set_->getDeviceInfo();
  EXPECT_EQ(info->getProductNumber(), 0x3A09u);
  EXPECT_STREQ(info->getCompatibleId(), "0x3A09");
  EXPECT_EQ(info->getSerialNumber(), host::boardPreset(0x3A09).serialNumber);
  EXPECT_STREQ(info->getDeviceName(), identity.getModelName());
  EXPECT_STREQ(info->getDeviceTargetClass(), identity.getTargetClassName());
}

TEST_F(ObjectSet, PciInformationAndWindowAccessors) {
  tStatus status;
  makeSet(status);
  ASSERT_EQ(status.getCode(), 0);
  auto* pci = set_->getPciDeviceInfo();
  EXPECT_EQ(pci->getVendorNumber(), 0x7E57);
  EXPECT_EQ(pci->getBusNumber(), 5);
  EXPECT_EQ(pci->getNumberOfMemoryWindows(), 1);
  EXPECT_EQ(pci->getMemoryWindowAddress(0), host::SimulatedBoard::kBar0Physical);
  EXPECT_EQ(pci->getMemoryWindowSize(0), board_->function().bars[0].size);
  // Compared with the number the simulated function really reserved, so the information must
  // follow the set's reservation.
  EXPECT_EQ(pci->getIrql(), board_->function().reservedInterruptNumber());
  EXPECT_TRUE(pci->supportPxiTrigger());
  auto* accessor = pci->getWindowAccessor(0, status);
  ASSERT_NE(accessor, nullptr);
  ASSERT_EQ(status.getCode(), 0);
  tStatus s;
  EXPECT_EQ(accessor->getWindowSize(s), board_->function().bars[0].size);
  EXPECT_EQ(accessor->getPhysicalAddress(s), host::SimulatedBoard::kBar0Physical);
  // Reads through it reach BAR0 at offset 0: the bridge's capability word.
  EXPECT_EQ(accessor->read32(0x0C, s), 0x0038C000u);
  EXPECT_EQ(pci->getOutstandingAccessors(), 1u);
  // Something it did not hand out, and a second release, are ignored.
  vqzorvikkbd::nVQTESHDDK_4_0::nFunction::nIoAccessor::nPci::tIoAccessorMapped foreign(
      device_->device, 0, 0, 0x1000, s);
  // The foreign accessor is a local object, so a release that deleted whatever it was given would
  // free stack memory. The count staying at 1 shows that it was not taken for the real one.
  pci->releaseWindowAccessor(0, &foreign);
  EXPECT_EQ(pci->getOutstandingAccessors(), 1u);
  pci->releaseWindowAccessor(0, accessor);
  // The pointer is stale by now, so it may be compared with the accessors on hand but not
  // followed.
  pci->releaseWindowAccessor(0, accessor);
  pci->releaseWindowAccessor(0, nullptr);
  EXPECT_EQ(pci->getOutstandingAccessors(), 0u);
  // One never given back goes with the set.
  EXPECT_NE(pci->getWindowAccessor(0, s), nullptr);
  EXPECT_EQ(s.getCode(), 0);
}

// Control lies 4 bytes below reset, signature 4 below control, and the interrupt offset 0x10 below
// signature.
TEST_F(ObjectSet, FpgaRegisterOffsetsAreFixed) {
  tStatus status;
  makeSet(status);
  auto* r = set_->getFpgaRegisterInfo();
  EXPECT_EQ(r->getFpgaBaseOffset(), 0u);
  EXPECT_EQ(r->getResetOffset(), 0x5FFFCu);
  EXPECT_EQ(r->getResetSize(), 0x20u);
  EXPECT_EQ(r->getControlOffset(), 0x5FFF8u);
  EXPECT_EQ(r->getSignatureOffset(), 0x5FFF4u);
  EXPECT_EQ(r->getInterruptOffset(), 0x5FFE4u);
}

// Each creation the set makes fails once in turn: the code is in the
// status, and deleting the set leaves nothing behind.
TEST_F(ObjectSet, EachCreationFailingOnceIsReportedAndCleanedUp) {
  struct Point {
    const char* name;
    // 0 means that the exact code is left open: some error must still be reported.
    int64_t code;
  };
  const Point points[] = {{host::fault::kMalloc, -52000},  {host::fault::kMutex, -52000},
                          {host::fault::kSpinLock, -52000}, {host::fault::kThread, -52008},
                          {host::fault::kReserveInterrupt, 0}, {"kix.tPageList_create", 0},
                          {"kix.tPageList_mapToKernel", 0}, {"kix.tSGL_create", 0},
                          {"kix.mapPhysicalToKernel", 0}};
  makeBoard();
  for (const Point& p : points) {
    // Call k is the one that fails, and k grows until a construction no longer gets that far. With
    // three calls to a point, k = 0, 1 and 2 each fail one, and k = 3 is not reached and ends the
    // loop.
    for (uint64_t k = 0;; ++k) {
      SCOPED_TRACE(std::string(p.name) + " call " + std::to_string(k));
      tStatus status;
      device_ = std::make_unique<BoardDeviceDouble>(*board_);
      // Taken after the device double is built and compared before it is reset, so its own blocks
      // do not count as left behind. makeSet would build both in one go and leave no room for
      // this.
      const uint64_t blocks = host::liveKernelBlocks();
      host::armFault(p.name, k, 1);
      set_ = new (VQ_NEW_ARGS(status)) TeshPrimitives(device_.get(), nullptr, status);
      // k counts from 0, so call k happened only if more than k calls were made. Without this, a
      // round in which nothing failed would be expected to report an error.
      const bool reached = host::faultPointCalls(p.name) > k;
      // Disarmed before the delete, so that the fault can hit the construction but not the
      // teardown.
      host::disarmFault(p.name);
      if (p.code != 0 && reached) {
        EXPECT_EQ(status.getCode(), p.code);
      }
      if (reached) {
        EXPECT_NE(status.getCode(), 0);
      }
      delete set_;
      set_ = nullptr;
      EXPECT_EQ(host::liveKernelBlocks(), blocks);
      EXPECT_EQ(host::liveInterruptReservations(), 0u);
      EXPECT_EQ(secondaryThreads(), 0u);
      device_.reset();
      // The limit stops a creation that would keep reaching the point however large k gets.
      if (!reached || k > 200) break;
    }
  }
}

TEST_F(ObjectSet, ParentLooksUpEveryMemberById) {
  tStatus status;
  makeSet(status);
  ASSERT_EQ(status.getCode(), 0);
  FpgaParent parent(1, set_, status);
  struct Row {
    std::array<uint8_t, 16> id;
    void* expected;
  };
  // Two identifiers lead to the same FIFO manager, so the eight rows name seven objects.
  const Row rows[] = {
      {idBytes(0xda91a178, 0xa77b, 0x4f71, {0x9c, 0xbc, 0x17, 0xcb, 0xc2, 0x32, 0xd3, 0xe7}),
       set_->getBoardManager()},
      {idBytes(0x80ee0208, 0xfb3c, 0x4766, {0xbe, 0x1e, 0xb1, 0xf7, 0x45, 0x9c, 0xd6, 0xa7}),
       set_->getFpgaRegisterInfo()},
      {idBytes(0x407ba4d9, 0xd13d, 0x4560, {0x9e, 0xf7, 0x4f, 0xcf, 0xe0, 0x28, 0x61, 0xfb}),
       set_->getDownloadManager()->getLegacySupport()},
      {idBytes(0x8c4803d6, 0x4847, 0x4ba9, {0xb8, 0x38, 0x94, 0xa2, 0xf6, 0x3f, 0x1e, 0x67}),
       set_->getInterruptManager()},
      {idBytes(0x7c7f18fe, 0x3c96, 0x11e1, {0xa6, 0xab, 0x01, 0x9e, 0x74, 0x24, 0x01, 0x9b}),
       set_->getFifoManager()},
      {idBytes(0xb9da55c0, 0x695f, 0x4938, {0xa5, 0xcf, 0x0e, 0x5e, 0x18, 0x9b, 0xb7, 0xae}),
       set_->getFifoManager()},
      {idBytes(0x744c0a76, 0x4b44, 0x450d, {0xbb, 0x64, 0x60, 0xc7, 0xb0, 0xf9, 0xb0, 0xdc}),
       set_->getDeviceInfo()},
      {idBytes(0x403aa15c, 0xa123, 0x4586, {0x97, 0x9b, 0xe0, 0xc8, 0x9c, 0x6e, 0x39, 0xff}),
       set_->getPciDeviceInfo()},
  };
  for (const Row& r : rows) {
    tStatus s;
    EXPECT_EQ(parent.getInterface(r.id.data(), s), r.expected);
    EXPECT_EQ(s.getCode(), 0);
    // Were an expected pointer null, a lookup that found nothing would pass the comparison above.
    ASSERT_NE(r.expected, nullptr);
  }
  // The board manager's identifier byte by byte, as a caller passes it: the
  // first three fields little-endian, the last eight bytes in order.
  const uint8_t boardManagerId[16] = {0x78, 0xa1, 0x91, 0xda, 0x7b, 0xa7, 0x71, 0x4f,
                                      0x9c, 0xbc, 0x17, 0xcb, 0xc2, 0x32, 0xd3, 0xe7};
  EXPECT_EQ(std::memcmp(boardManagerId, rows[0].id.data(), 16), 0);
  tStatus s;
  EXPECT_EQ(parent.getInterface(boardManagerId, s), set_->getBoardManager());
  // Any one byte off, the last one included, matches nothing.
  for (int i = 0; i < 16; ++i) {
    uint8_t id[16];
    std::memcpy(id, boardManagerId, 16);
    // Flips the lowest bit of one byte in a fresh copy: for i = 0, 0x78 becomes 0x79 and the other
    // 15 bytes stay right.
    id[i] ^= 0x01;
    // A new status each time, because a lookup given one that already holds an error returns null
    // without searching, as checked below.
    tStatus miss;
    EXPECT_EQ(parent.getInterface(id, miss), nullptr) << i;
    EXPECT_EQ(miss.getCode(), -63193) << i;
  }
  // A status that holds an error: null, nothing added.
  tStatus failed;
  failed.code = -52000;
  EXPECT_EQ(parent.getInterface(boardManagerId, failed), nullptr);
  EXPECT_EQ(failed.getCode(), -52000);
  // Detached from the set (the set is about to go): nothing to hand out
  // for any identifier; attached again, every row answers.
  parent.detach();
  for (const Row& r : rows) {
    tStatus detached;
    EXPECT_EQ(parent.getInterface(r.id.data(), detached), nullptr);
    EXPECT_EQ(detached.getCode(), -63193);
  }
  parent.attach(set_);
  for (const Row& r : rows) {
    tStatus attached;
    EXPECT_EQ(parent.getInterface(r.id.data(), attached), r.expected);
    EXPECT_EQ(attached.getCode(), 0);
  }
}

TEST_F(ObjectSet, ParentControlAndDefaults) {
  tStatus status;
  makeSet(status);
  FpgaParent parent(1, set_, status);
  EXPECT_EQ(parent.getDeviceID(), 1u);
  const auto id =
      idBytes(0x8c4803d6, 0x4847, 0x4ba9, {0xb8, 0x38, 0x94, 0xa2, 0xf6, 0x3f, 0x1e, 0x67});
  uint64_t out = 0;
  tStatus s;
  EXPECT_EQ(parent.control(0x87D, id.data(), 16, &out, 8, s), 0u);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_EQ(out, reinterpret_cast<uint64_t>(set_->getInterruptManager()));
  struct Case {
    uint32_t code;
    uint64_t inSize, outSize;
    bool nullIn, nullOut;
  };
  // Each row breaks one condition: an input or output one byte short, a null buffer, an output
  // size of 0, or, in the last row, a code that is not accepted.
  const Case bad[] = {{0x87D, 15, 8, false, false}, {0x87D, 16, 7, false, false},
                      {0x87D, 16, 8, true, false},  {0x87D, 16, 8, false, true},
                      {0x87E, 23, 8, false, false}, {0x87E, 24, 0, false, false},
                      {0x87F, 24, 8, false, false}};
  uint8_t in[24] = {};
  std::memcpy(in, id.data(), 16);
  for (const Case& c : bad) {
    SCOPED_TRACE(c.code);
    // A refused call must not write its output. In the null output row this variable is not passed
    // at all, so only the status is tested there.
    uint64_t untouched = 0xAAAA;
    tStatus t;
    parent.control(c.code, c.nullIn ? nullptr : in, c.inSize, c.nullOut ? nullptr : &untouched,
                   c.outSize, t);
    EXPECT_EQ(t.getCode(), -52005);
    EXPECT_EQ(untouched, 0xAAAAu);
  }
  tStatus r;
  // The same code and input with full sizes succeeds, so the refusals of 0x87E above come from the
  // sizes.
  parent.control(0x87E, in, 24, &out, 8, r);
  EXPECT_EQ(r.getCode(), 0);
  tStatus unknown;
  uint8_t zero[16] = {};
  EXPECT_EQ(parent.control(0x87D, zero, 16, &out, 8, unknown), 0u);
  EXPECT_EQ(unknown.getCode(), -63193);
  // A lookup that finds nothing leaves 0 in the output, whereas a refused call leaves the output
  // as it was.
  EXPECT_EQ(out, 0u);
  parent.start(r);
  parent.stop();
  parent.disconnect();
  EXPECT_EQ(r.getCode(), 0);
}

}  // namespace
}  // namespace vqtest
