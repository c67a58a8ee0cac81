// The FPGA's child device: created once after the FPGA loaded, its
// identity, and its parent's control operation.
#include <atomic>

#include "boardDeviceFixture.h"
#include "host/busServices.h"
#include "source/ZorvikFpgaChild.h"

namespace vqtest {
namespace {

using vqzorvikkbd::nVQBUS_1_1::tTeshPdo;
using vqzorvikkbd::nVQKORA000::tChildDevice;
using vqzorvikkbd::nVQKORA000::tEventDescriptor;

class FpgaChild : public BoardDeviceTest {
 protected:
  std::vector<void*> children() {
    host::settleBusServices();
    return host::childPDOs(board()->getPhysicalDeviceObject());
  }
};

TEST_F(FpgaChild, OneChildPerBoardWithItsIdentityAndNoSecond) {
  for (uint16_t model : {0x3A05, 0x3A09}) {
    makeBoard(model);
    ASSERT_EQ(bind(), 0);
    const auto pdos = children();
    ASSERT_EQ(pdos.size(), 1u);
    auto* object = static_cast<nDVX_tDeviceObject*>(pdos[0]);
    ASSERT_NE(object->idList, nullptr);
    EXPECT_STREQ(object->idList[0], "fpga:vd:7E57:0001");
    EXPECT_EQ(object->idList[1], nullptr);
    auto* child = static_cast<tTeshPdo*>(tChildDevice::fromPDO(pdos[0]));
    const auto& info = board()->getPCIInfo();
    char location[40];
    std::snprintf(location, sizeof location, "fpga:%02X%02X%02X%02X", 0, info.busNumber,
                  info.deviceNumber, info.functionNumber);
    EXPECT_STREQ(child->locationId(), location);
    EXPECT_TRUE(board()->isChildCreated());
    board()->enumerateChildren(tEventDescriptor());
    EXPECT_EQ(children().size(), 1u) << "a second enumeration creates nothing";
    remove();
    release();
    boards_.clear();
  }
}

TEST_F(FpgaChild, AFailedLoadNeverCreatesTheChild) {
  makeBoard(0x3A05).bridge().faults().programmingFails = true;
  ASSERT_EQ(offer(boards_.back()->function(), kContextWord, false), 0);
  waitForStartup();
  board()->enumerateChildren(tEventDescriptor());
  EXPECT_TRUE(children().empty());
  EXPECT_FALSE(board()->isChildCreated());
}

// Asked for while the FPGA is loaded but FPGA-ready not yet signalled (the
// start-up thread still building the primitive set), enumeration creates
// nothing; the start-up thread's own request afterwards creates the child.
TEST_F(FpgaChild, EnumerationBeforeTheFpgaIsReadyCreatesNothing) {
  // The start-up thread may build the set before add device has returned
  // the device to the test: the hook waits until the test hands it over.
  static std::atomic<vqzorvikkbd::ZorvikDevice*> handedOver{nullptr};
  static struct {
    int asked = 0;
    bool readyThen = true;
    bool createdThen = true;
  } seen;
  handedOver = nullptr;
  seen = {};
  primitiveSetDoubleConfig().duringConstruction = [] {
    ++seen.asked;
    for (int i = 0; i < 100000 && handedOver.load() == nullptr; ++i) nVQKIX250_sleepTimeout(1000);
    vqzorvikkbd::ZorvikDevice* device = handedOver.load();
    if (device == nullptr) return;
    seen.readyThen = device->isFpgaReady();
    device->enumerateChildren(tEventDescriptor());
    seen.createdThen = device->isChildCreated();
  };
  makeBoard(0x3A05);
  ASSERT_EQ(offer(boards_.back()->function(), kContextWord, false), 0);
  handedOver = board();
  waitForStartup();
  ASSERT_EQ(seen.asked, 1);
  EXPECT_FALSE(seen.readyThen);
  EXPECT_FALSE(seen.createdThen);
  EXPECT_EQ(children().size(), 1u);
  EXPECT_TRUE(board()->isChildCreated());
}

TEST_F(FpgaChild, TheParentsControlChecksItsBuffers) {
  ASSERT_EQ(bind(), 0);
  const auto pdos = children();
  ASSERT_EQ(pdos.size(), 1u);
  auto* parent = static_cast<vqzorvikkbd::nVQK9K_1_1::tFpgaParent*>(
      tChildDevice::fromPDO(pdos[0])->getInterfaceForChild());
  EXPECT_EQ(parent->getDeviceID(), 1u);
  uint8_t in[24] = {};
  uint64_t out = 0xA5A5A5A5A5A5A5A5ull;
  const struct {
    uint32_t code;
    uint64_t inSize, outSize;
    int64_t expected;
  } cases[] = {
      {0x87D, 15, 8, -52005}, {0x87D, 16, 7, -52005}, {0x87D, 16, 8, -63193},
      {0x87E, 23, 8, -52005}, {0x87E, 24, 0, -52005}, {0x87E, 24, 8, 0},
      {0x87F, 24, 8, -52005},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    nVQKORAS100::tStatus status;
    out = 0xA5A5A5A5A5A5A5A5ull;
    EXPECT_EQ(parent->control(c.code, in, c.inSize, &out, c.outSize, status), 0u);
    EXPECT_EQ(status.getCode(), c.expected);
    if (c.expected == -52005) {
      EXPECT_EQ(out, 0xA5A5A5A5A5A5A5A5ull) << "output touched";
    }
  }
}

// Stopping frees the board kit's objects: until a new start has loaded the
// FPGA again the parent has nothing to hand out, and afterwards it hands
// out the new objects.
TEST_F(FpgaChild, AStoppedBoardsParentHandsOutNothingUntilTheNextStart) {
  ASSERT_EQ(bind(), 0);
  auto pdos = children();
  ASSERT_EQ(pdos.size(), 1u);
  auto* parent = static_cast<vqzorvikkbd::nVQK9K_1_1::tFpgaParent*>(
      tChildDevice::fromPDO(pdos[0])->getInterfaceForChild());
  // da91a178-a77b-4f71-9cbc-17cbc232d3e7: the board manager.
  const uint8_t boardManagerId[16] = {0x78, 0xa1, 0x91, 0xda, 0x7b, 0xa7, 0x71, 0x4f,
                                      0x9c, 0xbc, 0x17, 0xcb, 0xc2, 0x32, 0xd3, 0xe7};
  auto lookUp = [&](uint64_t& out) {
    nVQKORAS100::tStatus status;
    out = 0xA5A5A5A5A5A5A5A5ull;
    parent->control(0x87D, boardManagerId, 16, &out, 8, status);
    return status.getCode();
  };
  uint64_t out = 0;
  ASSERT_EQ(lookUp(out), 0);
  ASSERT_EQ(out, reinterpret_cast<uint64_t>(board()->getBoardKitObjects()->getBoardManager()));

  using vqzorvikkbd::nVQKORA000::tDeviceCore;
  nVQKORAS100::tStatus walk;
  ASSERT_TRUE(board()->changePnPState(tEventDescriptor(), tDeviceCore::kPnPStateNotStarted, 2,
                                      false, walk));
  ASSERT_EQ(board()->getBoardKitObjects(), nullptr);
  EXPECT_EQ(lookUp(out), -63193);
  EXPECT_EQ(out, 0u) << "a pointer handed out after the objects went";

  ASSERT_TRUE(board()->changePnPState(tEventDescriptor(), tDeviceCore::kPnPStateReady, 2, false,
                                      walk));
  waitForStartup();
  pdos = children();
  ASSERT_EQ(pdos.size(), 1u);
  EXPECT_EQ(tChildDevice::fromPDO(pdos[0])->getInterfaceForChild(), parent);
  ASSERT_NE(board()->getBoardKitObjects(), nullptr);
  EXPECT_EQ(lookUp(out), 0);
  EXPECT_EQ(out, reinterpret_cast<uint64_t>(board()->getBoardKitObjects()->getBoardManager()));
}

}  // namespace
}  // namespace vqtest
