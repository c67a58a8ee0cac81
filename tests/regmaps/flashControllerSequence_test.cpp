// The flash controller's map as the calibration store drives it: five
// register handles (address, read data, write data, capability, control),
// an idle wait, an address, a started command and the data word read back,
// with the writes the controller sees.
#include <gtest/gtest.h>

#include "boardMapSupport.h"
#include "host/violations.h"
#include "zorvikRegMaps/S25FlashRegMap.h"

namespace {

using namespace boardmaps;
using zorvikRegMaps::tS25FlashRegMap;

class FlashSequence : public ::testing::Test {
 protected:
  WindowRig rig;
  tS25FlashRegMap map{&rig.flash, 0, 0, 0xFFFFFFFF};
  // The store's handles, in its order.
  tS25FlashRegMap::tPlainRegister* address = &map.address;
  tS25FlashRegMap::tPlainRegister* readData = &map.readData;
  tS25FlashRegMap::tPlainRegister* writeData = &map.writeData;
  tS25FlashRegMap::tPlainRegister* capability = &map.capability;
  tS25FlashRegMap::tS25ControlStatusReg* control = &map.controlStatus;
  const uint64_t base = host::kFlashControllerOffset;

  // Refreshes the control register until bit 12 reads 1; the reads it took.
  int waitIdle(tStatus& s, int limit = 10) {
    for (int reads = 1; reads <= limit; ++reads) {
      control->refresh(s);
      if (s.isFatal()) return -1;
      if (control->shadow & 0x1000) return reads;
    }
    return -1;
  }
  void setField(pix::tRegister<tS25FlashRegMap>& r, uint32_t mask, uint32_t lsb, uint64_t v,
                tStatus& s) {
    tS25FlashRegMap::mergeField(r, mask, lsb, mask == (mask & -mask), v, s);
  }
};

TEST_F(FlashSequence, IdleWaitAddressCommandAndDataWord) {
  rig.blocks.flash.setHardware(0x0C, 0x10100);   // largest count 256, flag bit 16
  rig.blocks.flash.setHardware(0x08, 0xC0FFEE42);
  rig.blocks.flash.setBusyReads(2);
  tStatus s;
  capability->refresh(s);
  EXPECT_EQ(capability->shadow & 0xFFFF, 0x100u);
  EXPECT_EQ(bar0Accesses(), (std::vector<Access>{{'r', base + 0x0C, 0x10100}}));

  EXPECT_EQ(waitIdle(s), 1);   // idle before anything was started
  setField(*address, 0xFFFFFFFF, 0, 0x123400, s);
  address->flush(s, false);
  // Count, command, then the start strobe.
  setField(*control, 0xFFFF0000, 16, 4, s);
  setField(*control, 0xFF, 0, 0x03, s);
  setField(*control, 0x100, 8, 1, s);
  control->flush(s, false);
  EXPECT_EQ(control->shadow & 0x100, 0u) << "the strobe clears in the shadow";
  EXPECT_EQ(control->dirty, 0);
  EXPECT_EQ(waitIdle(s), 3);   // busy for two status reads
  readData->refresh(s);
  EXPECT_EQ(readData->shadow, 0xC0FFEE42u);
  EXPECT_EQ(s.getCode(), 0);
  // Bit 12 came back from the refresh and is written back as 1; the
  // controller ignores it.
  EXPECT_EQ(bar0Accesses(), (std::vector<Access>{
                                {'r', base + 0x10, 0x1000},
                                {'w', base + 0x00, 0x123400},
                                {'w', base + 0x10, 0x41103},
                                {'r', base + 0x10, 0x40003},
                                {'r', base + 0x10, 0x40003},
                                {'r', base + 0x10, 0x41003},
                                {'r', base + 0x08, 0xC0FFEE42},
                            }));
  EXPECT_EQ(rig.blocks.flash.commands(),
            (std::vector<host::FlashControllerBlock::Command>{{0x03, 4, 0x123400, 0}}));

  // The next command at the same address: the clean, unchanged address
  // register is not written again; the write data register is.
  setField(*address, 0xFFFFFFFF, 0, 0x123400, s);
  address->flush(s, false);
  setField(*writeData, 0xFFFFFFFF, 0, 0xA5A5A5A5, s);
  writeData->flush(s, false);
  setField(*control, 0xFF, 0, 0x02, s);
  setField(*control, 0x100, 8, 1, s);
  control->flush(s, false);
  EXPECT_EQ(waitIdle(s), 3);
  EXPECT_EQ(offsetsOf(bar0Accesses(), 'w', base), (std::vector<uint64_t>{0x04, 0x10}));
  ASSERT_FALSE(rig.blocks.flash.commands().empty());
  EXPECT_EQ(rig.blocks.flash.commands().back(),
            (host::FlashControllerBlock::Command{0x02, 4, 0x123400, 0xA5A5A5A5}));
  EXPECT_EQ(s.getCode(), 0);
}

// The controller reports what the store must never do.
TEST_F(FlashSequence, ModelReportsAStartWhileBusyAndACountAboveTheCapability) {
  rig.blocks.flash.setHardware(0x0C, 0x10);
  rig.blocks.flash.setBusyReads(host::FlashControllerBlock::kForever);
  tStatus s;
  setField(*control, 0xFFFF0000, 16, 0x11, s);
  setField(*control, 0x100, 8, 1, s);
  control->flush(s, false);
  std::vector<std::string> v = host::takeViolations();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_NE(v[0].find("above the largest"), std::string::npos) << v[0];
  EXPECT_EQ(waitIdle(s, 5), -1) << "busy for ever";
  setField(*control, 0x100, 8, 1, s);
  control->flush(s, false);
  v = host::takeViolations();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_NE(v[0].find("busy"), std::string::npos) << v[0];
  EXPECT_EQ(rig.blocks.flash.commands().size(), 1u);
}

}  // namespace
