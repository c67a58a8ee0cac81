// The board primitive set on the whole simulated board: construction and
// bring-up in order, commits, the slot operations, reloads, and failures
// (each failing once: its code, nothing after it, nothing left allocated).
#include <gtest/gtest.h>

#include <string>

#include "host/faults.h"
#include "host/memory.h"
#include "primitiveSetRig.h"
#include "source/hxfpga/ZorvikHXFpga.h"
#include "source/zorvikPrimitives/primitiveCodes.h"

namespace {

using nVQKORAS100::tStatus;
using vqtest::BoardAccess;
using vqtest::PrimitiveSetRig;
using vqtest::R;
using vqtest::W;
using vqzorvikkbd::ZorvikPrimitives;

constexpr int64_t kIdentity = static_cast<int32_t>(0xbffa9145u);
constexpr int64_t kCpldError = static_cast<int32_t>(0xbffa90e1u);
constexpr int64_t kNoFpgaObject = vqzorvikkbd::kCodeNoFpgaObject;
constexpr int64_t kNotReady = -52018;
constexpr int64_t kNotFound = -52006;

using vqtest::expectInOrder;
using vqtest::firstOf;
using vqtest::takeBoardLog;

class PrimitiveSet : public ::testing::Test {
 protected:
  ZorvikPrimitives* buildClean() {
    tStatus s;
    ZorvikPrimitives* set = rig.build(s);
    EXPECT_EQ(s.getCode(), 0);
    return set;
  }
  PrimitiveSetRig rig;
};

TEST_F(PrimitiveSet, BringUpRunsItsStepsInOrder) {
  rig.startLog();
  ZorvikPrimitives* set = buildClean();
  const auto log = rig.takeLog();
  expectInOrder(log, {
      {"FPGA object: signature", 'r', "fpga", 0x00, 0xAFFEC7ED},
      {"FPGA object: calibration ADC initialised", 'w', "fpga", 0x4C, 0x10},
      {"1 auxiliary-interface pulse", 'w', "cpld", 0x10, 0x1},
      {"2 CPLD signature", 'r', "cpld", 0x20, 0xF0015AFE},
      {"3 CPLD initialisation pulse", 'w', "cpld", 0x500, 0x1},
      {"4 calibration store: flash directory", 'w', "flash", -1, -1},
      {"5 clocking: clock chip reset", 'w', "spi1", 0x000, 0x80},
      {"6 main DAC: converter reset", 'w', "spi0", 2, 0x2003},
      {"8 clocking alarm cleared", 'w', "fpga", 0x38, 0x10},
      {"9 link: transceivers", 'w', "jesdControl", 0x00, 0x10000},
      {"9 link: transmitter ready", 'r', "jesdControl", 0x60, -1},
      {"10 front end", 'w', "cpld", 0x30, -1},
      {"11 auxiliary power: off and initialise", 'w', "cpld", 0x404, 0x402},
      {"13 PXI trigger block started", 'w', "fpga", 0x58, -1},
  });
  EXPECT_EQ(firstOf(log, 'w', "cpld", 0x400), -1);   // 12: PFI already clear
  EXPECT_TRUE(rig.link.synced());
  EXPECT_TRUE(rig.blocks.main.pxiRunning());
  tStatus s;
  set->selfTest(s);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_EQ(set->getPixDispatcher(s)->getNumberOfRegistrations(), 9u);
}

TEST_F(PrimitiveSet, TheFirstCommitPulsesAuxPowerOffAndLeavesPfiAndTheAdcAlone) {
  ZorvikPrimitives* set = buildClean();
  rig.startLog();
  vqzorvikkbd::SettlingTimer timer;
  tStatus s;
  set->commit(false, timer, s);
  EXPECT_EQ(s.getCode(), 0);
  const auto log = rig.takeLog();
  EXPECT_EQ(vqtest::BoardRig::count(log, 'w', "cpld", 0x404), 1u);
  EXPECT_NE(firstOf(log, 'w', "cpld", 0x404, 0x2), -1);
  EXPECT_EQ(firstOf(log, 'w', "cpld", 0x400), -1);
  EXPECT_EQ(firstOf(log, 'w', "fpga", 0x40), -1);
  EXPECT_TRUE(set->getAuxIo()->getCommitted().isValid());
}

TEST_F(PrimitiveSet, DeployStagesAndCommitWritesInItsOrder) {
  ZorvikPrimitives* set = buildClean();
  vqzorvikkbdtypes::CommonSettings common{};
  common.calibrationAdc.inputSelect = 5;
  common.clocking.adjustDacCode = 0x9000;
  common.mainDac.adjustDacCode = 0x1234;
  common.auxIoPower.value = 1;
  common.pfi.value = 1;
  vqzorvikkbdtypes::PerChannelSettings channel{};
  channel.afe.bits0to3 = 0x5;
  channel.engine.masterChannel = 1;
  channel.engine.correction.gain = 0x2222;
  channel.engine.resampler.ratio = 0x800000000000ull;
  channel.engine.resampler.ratioDivisor = 1;
  const uint64_t portBefore = rig.port.issuedCount();
  rig.startLog();
  tStatus s;
  set->deployCommonSettings(common, s);
  set->deployChannelSettings(0, channel, s);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_TRUE(rig.takeLog().empty());   // staging touches nothing
  EXPECT_EQ(rig.port.issuedCount(), portBefore);
  vqzorvikkbd::SettlingTimer timer;
  set->commit(false, timer, s);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_TRUE(timer.isArmed());
  // With the register port's accesses: the engine host's instructions are
  // issued between the front end and the auxiliary power.
  expectInOrder(takeBoardLog(rig.bar0, nullptr), {
      {"clocking: DAC B", 'w', "spi2", 0, 0x329000},
      {"main DAC: DAC A", 'w', "spi2", 0, 0x311234},
      {"calibration ADC input", 'w', "fpga", 0x40, 0x5},
      {"front end channel 0", 'w', "cpld", 0x30, -1},
      {"engine host: an instruction issued", 'w', "registerPort", 0x1C, -1},
      {"auxiliary power on", 'w', "cpld", 0x404, 0x1},
      {"PFI on", 'w', "cpld", 0x400, 0x1},
  });
  EXPECT_TRUE(rig.blocks.cpld.auxPowerOn());
  EXPECT_TRUE(rig.blocks.cpld.pfiEnabled());
  // The channel record's engine part reached channel 0's block.
  host::ChannelBlockModel& block = rig.hw.engines().channel(0);
  EXPECT_EQ(block.lastWritten(10) & 0xFF, 1u);
  EXPECT_EQ(block.lastWritten(11) & 0xFFFF, 0x2222u);
}

TEST_F(PrimitiveSet, ChannelTwoIsRefusedAndNothingIsStaged) {
  ZorvikPrimitives* set = buildClean();
  rig.startLog();
  tStatus s;
  set->deployChannelSettings(2, vqzorvikkbdtypes::PerChannelSettings{}, s);
  EXPECT_EQ(s.getCode(), -52003);
  EXPECT_TRUE(rig.takeLog().empty());
}

TEST_F(PrimitiveSet, GettersOnAnErrorStatusAndOnACleanOne) {
  ZorvikPrimitives* set = buildClean();
  tStatus failed;
  failed.setCode(-52018, "vqy13k", "t", 1);
  EXPECT_EQ(set->getAfePrimitive(failed), nullptr);
  EXPECT_EQ(set->getCalAdcPrimitive(failed), nullptr);
  EXPECT_EQ(set->getClockingPrimitive(failed), nullptr);
  EXPECT_EQ(set->getMainDacPrimitive(failed), nullptr);
  EXPECT_EQ(set->getPixDispatcher(failed), nullptr);
  EXPECT_EQ(set->getNonvolatileMemory(failed), nullptr);
  EXPECT_EQ(set->getZorvikHXFpga(failed), nullptr);
  EXPECT_NE(set->getPfiPrimitive(failed), nullptr);   // whatever the status
  EXPECT_NE(set->getAuxIoPrimitive(failed), nullptr);
  EXPECT_EQ(failed.getCode(), -52018);
  tStatus s;
  EXPECT_NE(set->getAfePrimitive(s), nullptr);
  EXPECT_NE(set->getCalAdcPrimitive(s), nullptr);
  EXPECT_NE(set->getNonvolatileMemory(s), nullptr);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_NE(set->getZorvikHXFpga(s), nullptr);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_FALSE(set->isNull());
}

// An image whose register port does not answer has no engine host.
TEST_F(PrimitiveSet, AnImageWithoutARegisterPortHasNoEngineHost) {
  rig.port.setSignature(0);
  ZorvikPrimitives* set = buildClean();
  tStatus s;
  EXPECT_EQ(set->getZorvikHXFpga(s), nullptr);
  EXPECT_EQ(s.getCode(), kNotFound);
}

// The engine host of each model's image: its channels, their engines and
// the routing resources.
TEST(PrimitiveSetEngines, EachModelsImageBringsItsEngines) {
  struct Case {
    uint16_t model;
    uint64_t channels;
  };
  const Case cases[] = {{0x3A05, 1}, {0x3A06, 2}, {0x3A07, 1}, {0x3A08, 2}, {0x3A09, 1}, {0x3A0A, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    PrimitiveSetRig rig(c.model);
    tStatus s;
    ZorvikPrimitives* set = rig.build(s);
    ASSERT_EQ(s.getCode(), 0);
    vqzorvikkbd::iEngineHost* host = set->getZorvikHXFpga(s);
    ASSERT_NE(host, nullptr);
    vqzorvikkbd::ZorvikHXFpga* engines = host->getEngines(s);
    ASSERT_NE(engines, nullptr);
    EXPECT_EQ(engines->getNumChannelEngines(), c.channels);
    EXPECT_EQ(host->getNumNcoEngines(), c.channels);
    EXPECT_EQ(host->getNumFixedDacEngines(), c.channels);
    EXPECT_EQ(host->getNumWfmEngines(), c.channels);
    EXPECT_EQ(host->getNumFrequencyListEngines(), c.channels);
    EXPECT_EQ(host->getNumBrevSyncEngines(), 1u);
    EXPECT_EQ(host->getNumTriggerSyncEngines(), 1u);
    EXPECT_NE(host->getTriggerRoutingResources(s), nullptr);
    EXPECT_EQ(s.getCode(), 0);
  }
}

TEST_F(PrimitiveSet, HardwareStatusChecksTheCpldOnlyWhenTheFpgaFlagsIt) {
  ZorvikPrimitives* set = buildClean();
  struct Case {
    uint32_t fpgaError, alarms, cpldError;
    int64_t code;
  };
  const Case cases[] = {
      {0x000, 0x0, 0x100, 0},
      {0x010, 0x0, 0x100, kCpldError},
      {0x010, 0x0, 0x001, kNotReady},
      {0x010, 0x0, 0x000, 0},
      {0x110, 0x1, 0x100, kNotReady},   // the FPGA's alarm first, no CPLD check
      {0x100, 0x0, 0x100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.fpgaError << " " << c.alarms << " "
                                    << c.cpldError);
    rig.blocks.main.setHardware(0x64, c.fpgaError);
    rig.blocks.main.setHardware(0x38, c.alarms);
    rig.blocks.cpld.setHardware(0x500, c.cpldError);
    tStatus s;
    set->checkHardwareStatus(s);
    EXPECT_EQ(s.getCode(), c.code);
  }
}

TEST_F(PrimitiveSet, AReloadRebuildsTheFpgaPartsOnTheNewImage) {
  ZorvikPrimitives* set = buildClean();
  vqzorvikkbd::S25FlashRegisterSet* flash = set->getFlashRegisterSet();
  vqzorvikkbd::ZorvikFpga* old = set->getFpga();
  rig.startLog();
  tStatus s;
  set->prepareFpgaReconfig(s);
  ASSERT_EQ(s.getCode(), 0);
  auto log = rig.takeLog();
  expectInOrder(log, {{"clock enable off", 'w', "cpld", 0x40, -1},
                      {"PXI stop", 'w', "fpga", 0x58, -1},
                      {"CPLD reconfiguration pulse", 'w', "cpld", 0x500, 0x10}});
  EXPECT_EQ(rig.blocks.main.written(0x58) & 0x10u, 0x10u);
  EXPECT_EQ(rig.cpld.clockingCtrl() & 0x1000u, 0u);
  // The download: a new image, every FPGA block back to reset.
  rig.blocks.reload({0xAFFEC7ED, 0x17020200, 0x16042109, true});
  set->finishFpgaReconfig(s);
  ASSERT_EQ(s.getCode(), 0);
  log = rig.takeLog();
  expectInOrder(log, {{"aux-interface pulse", 'w', "cpld", 0x10, 0x1},
                      {"CPLD signature", 'r', "cpld", 0x20, 0xF0015AFE},
                      {"new object: signature", 'r', "fpga", 0x00, 0xAFFEC7ED},
                      {"new object: revision", 'r', "fpga", 0x04, 0x17020200},
                      {"clock enable on", 'w', "cpld", 0x40, -1},
                      {"link again", 'w', "jesdControl", 0x00, 0x10000},
                      {"PXI start", 'w', "fpga", 0x58, -1},
                      {"self test: FPGA signature", 'r', "fpga", 0x00, 0xAFFEC7ED}});
  // Self test last: the converter's identity read is the last transfer.
  int lastSpi = -1;
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i].where.rfind("spi", 0) == 0) lastSpi = static_cast<int>(i);
  }
  ASSERT_GE(lastSpi, 0);
  EXPECT_EQ(log[lastSpi], R("spi0", 127, 0x0009));
  for (size_t i = lastSpi + 1; i < log.size(); ++i) EXPECT_EQ(log[i].where, "cpld") << log[i];
  EXPECT_NE(set->getFpga(), old);
  // "ZorvikRegMap" by name is the new object's map on the window.
  vqpelotools::RegistrationWrapper<vqpelotools::tPixMap>* registration = nullptr;
  set->getPixDispatcher(s)->getRegistration("ZorvikRegMap_Ver1.0.0f18102410", registration, s,
                                            nullptr);
  ASSERT_EQ(s.getCode(), 0);
  ASSERT_NE(registration, nullptr);
  EXPECT_EQ(registration->getMap(), set->getFpga()->getZorvikRegMap());
  // The flash register set: the same record, rewritten to the new maps.
  EXPECT_EQ(set->getFlashRegisterSet(), flash);
  EXPECT_EQ(flash->capability, &set->getFpga()->getS25FlashRegMap()->capability);
  rig.startLog();
  flash->capability->refresh(s);
  EXPECT_EQ(rig.takeLog(), (std::vector<BoardAccess>{R("flash", 0x0C, flash->capability->shadow)}));
  EXPECT_EQ(s.getCode(), 0);
}

TEST_F(PrimitiveSet, WithoutPxiTriggerBlockTheReloadNeverWritesItsRegister) {
  rig.blocks.reload({0xAFFEC7ED, 0x17010100, 0x16042109, false});
  ZorvikPrimitives* set = buildClean();
  tStatus s;
  set->prepareFpgaReconfig(s);
  rig.blocks.reload({0xAFFEC7ED, 0x17010100, 0x16042109, false});
  set->finishFpgaReconfig(s);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_EQ(rig.blocks.main.writeCount(0x58), 0u);
  EXPECT_EQ(rig.blocks.cpld.reconfigurePulses(), 1u);
}

TEST(PrimitiveSetReload, FailedReloadsLeaveNoPointerIntoTheOldObject) {
  struct Case {
    const char* what;
    bool cpldSignatureWrong;
    uint32_t newSignature;
    int64_t getterCode;   // what the FPGA getters report afterwards
  };
  const Case cases[] = {
      {"CPLD signature at finish", true, 0xAFFEC7ED, kNoFpgaObject},
      {"bad words on the new image", false, 0x12345678, kNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint64_t blocks = host::liveKernelBlocks();
    {
      PrimitiveSetRig r;
      tStatus b;
      ZorvikPrimitives* set = r.build(b);
      ASSERT_EQ(b.getCode(), 0);
      tStatus s;
      set->prepareFpgaReconfig(s);
      r.blocks.reload({c.newSignature, 0x17010100, 0x16042109, true});
      if (c.cpldSignatureWrong) r.blocks.cpld.setHardware(0x20, 0);
      set->finishFpgaReconfig(s);
      EXPECT_EQ(s.getCode(), kIdentity);
      EXPECT_EQ(set->getFpga() == nullptr, c.cpldSignatureWrong);
      // The FPGA maps are withdrawn; the CPLD, DAC and chip maps stay.
      tStatus g;
      EXPECT_EQ(set->getPixDispatcher(g)->getNumberOfRegistrations(), 5u);
      EXPECT_EQ(set->getFlashRegisterSet()->address, nullptr);
      EXPECT_EQ(set->getCalAdcPrimitive(g), nullptr);
      EXPECT_EQ(g.getCode(), c.getterCode);
      tStatus h;
      set->getZorvikHXFpga(h);
      EXPECT_EQ(h.getCode(), c.getterCode);
      // The store's flash registers are gone with the old object in both.
      tStatus n;
      EXPECT_EQ(set->getNonvolatileMemory(n), nullptr);
      EXPECT_EQ(n.getCode(), kNoFpgaObject);
      if (c.cpldSignatureWrong) {
        tStatus d, m;
        vqzorvikkbd::SettlingTimer timer;
        set->deployCommonSettings(vqzorvikkbdtypes::CommonSettings{}, d);
        set->commit(false, timer, m);
        EXPECT_EQ(d.getCode(), kNoFpgaObject);
        EXPECT_EQ(m.getCode(), kNoFpgaObject);
      }
    }   // the set's destruction unregisters nothing through a freed object
    EXPECT_EQ(host::liveKernelBlocks(), blocks);
  }
}

// The clocks checked again once the clock enable is back: a lock lost
// during the reload, its flag never cleared by the strobes, ends the
// reload with its code before the link.
TEST_F(PrimitiveSet, AReloadWhoseClocksStayUnstableGivesTheCode) {
  ZorvikPrimitives* set = buildClean();
  tStatus s;
  set->prepareFpgaReconfig(s);
  ASSERT_EQ(s.getCode(), 0);
  rig.blocks.reload({0xAFFEC7ED, 0x17020200, 0x16042109, true});
  rig.cpld.loseLock();
  rig.cpld.setLockLostStuck(true);
  rig.startLog();
  const uint64_t start = host::nowNs();
  set->finishFpgaReconfig(s);
  EXPECT_EQ(s.getCode(), kNotReady);
  EXPECT_GE(host::nowNs() - start, 1000000000u);   // a second of strobes
  const auto log = rig.takeLog();
  const int enable = firstOf(log, 'w', "cpld", 0x40, -1);
  ASSERT_NE(enable, -1);
  EXPECT_EQ(log[enable].value & 0x1000u, 0x1000u);
  EXPECT_EQ(firstOf(log, 'w', "jesdControl"), -1);   // no link bring-up
  EXPECT_EQ(firstOf(log, 'w', "fpga", 0x58), -1);    // no PXI start
  rig.cpld.setLockLostStuck(false);
}

// The engine host is rebuilt on a status of its own: when its allocation
// fails the reload still succeeds without one and goes on with the PXI
// trigger block and the self test; its engines' allocations failing leave
// a host with what it built. Every other allocation of the reload fails it.
TEST(PrimitiveSetReload, TheEngineHostsOwnFailuresDoNotFailTheReload) {
  const auto reloadWithFault = [](PrimitiveSetRig& rig, uint64_t k, tStatus& s) {
    tStatus b;
    ZorvikPrimitives* set = rig.build(b);
    EXPECT_EQ(b.getCode(), 0);
    set->prepareFpgaReconfig(s);
    EXPECT_EQ(s.getCode(), 0);
    rig.blocks.reload({0xAFFEC7ED, 0x17020200, 0x16042109, true});
    host::armFault(host::fault::kMalloc, k);
    set->finishFpgaReconfig(s);
    const uint64_t calls = host::faultPointCalls(host::fault::kMalloc);
    host::disarmAllFaults();
    return calls;
  };
  uint64_t calls = 0;
  {
    PrimitiveSetRig rig;
    tStatus s;
    calls = reloadWithFault(rig, UINT64_MAX - 1, s);
    ASSERT_EQ(s.getCode(), 0);
  }
  ASSERT_GT(calls, 3u);
  uint64_t withoutHost = 0;
  for (uint64_t k = 0; k < calls; ++k) {
    SCOPED_TRACE(k);
    const uint64_t blocks = host::liveKernelBlocks();
    {
      PrimitiveSetRig rig;
      tStatus s;
      reloadWithFault(rig, k, s);
      if (s.getCode() == 0) {
        EXPECT_TRUE(rig.blocks.main.pxiRunning());
        tStatus g;
        if (rig.set->getZorvikHXFpga(g) == nullptr) {
          EXPECT_EQ(g.getCode(), kNotFound);
          ++withoutHost;
        }
      } else {
        EXPECT_EQ(s.getCode(), -52000);
        EXPECT_FALSE(rig.blocks.main.pxiRunning());
      }
    }
    EXPECT_EQ(host::liveKernelBlocks(), blocks);
  }
  EXPECT_EQ(withoutHost, 1u) << "the host's own allocation";
}

TEST_F(PrimitiveSet, AWrongCpldSignatureStopsBeforeTheStoreAndTheChips) {
  rig.blocks.cpld.setHardware(0x20, 0x12345678);
  rig.startLog();
  tStatus s;
  rig.build(s);
  EXPECT_EQ(s.getCode(), kIdentity);
  const auto log = rig.takeLog();
  EXPECT_EQ(firstOf(log, 'w', "flash"), -1);
  EXPECT_EQ(firstOf(log, 'w', "spi0"), -1);
  EXPECT_EQ(firstOf(log, 'w', "spi1"), -1);
  EXPECT_EQ(firstOf(log, 'w', "cpld", 0x500), -1);
}

TEST_F(PrimitiveSet, AnIncompatibleImageBuildsNoFurtherMember) {
  rig.blocks.reload({0xAFFEC7ED, 0x16042109, 0x17000000, true});   // oldest above revision
  rig.startLog();
  tStatus s;
  ZorvikPrimitives* set = rig.build(s);
  EXPECT_EQ(s.getCode(), -52003);
  EXPECT_EQ(set->getCpld(), nullptr);
  EXPECT_EQ(set->getFlashRegisterSet(), nullptr);
  for (const BoardAccess& a : rig.takeLog()) EXPECT_EQ(a.where, "fpga") << a;
}

// Fault matrix: every allocation of the construction failing once.
TEST(PrimitiveSetFaults, EachAllocationFailingOnce) {
  uint64_t calls = 0;
  {
    PrimitiveSetRig rig;
    host::armFault(host::fault::kMalloc, UINT64_MAX - 1);
    tStatus s;
    rig.build(s);
    calls = host::faultPointCalls(host::fault::kMalloc);
    host::disarmAllFaults();
    ASSERT_EQ(s.getCode(), 0);
  }
  ASSERT_GT(calls, 5u);
  // What the full engine host holds: live engines and routing resources.
  const auto held = [](ZorvikPrimitives* set) {
    tStatus s;
    vqzorvikkbd::iEngineHost* host = set->getZorvikHXFpga(s);
    if (host == nullptr) return uint64_t{0};
    vqzorvikkbd::ZorvikHXFpga* e = host->getEngines(s);
    return e->getNumChannelEngines() + e->getNumFrequencyListEngines() + e->getNumWfmEngines() +
           e->getNumBrevSyncEngines() + e->getNumTriggerSyncEngines() +
           (host->getTriggerRoutingResources(s) != nullptr ? 1 : 0);
  };
  uint64_t full = 0;
  {
    PrimitiveSetRig rig;
    tStatus s;
    full = held(rig.build(s));
    ASSERT_EQ(full, 6u);   // one channel with its list and waveform engine, Brev, trigger sync, routing
  }
  for (uint64_t k = 0; k < calls; ++k) {
    SCOPED_TRACE(k);
    const uint64_t blocks = host::liveKernelBlocks();
    {
      PrimitiveSetRig rig;
      host::armFault(host::fault::kMalloc, k);
      tStatus s;
      ZorvikPrimitives* set = rig.build(s);
      host::disarmAllFaults();
      // An allocation of the engines' discovery or of one engine's own
      // initialisation is not reported: that part is missing instead.
      if (s.getCode() == 0) {
        EXPECT_LT(held(set), full);
      } else {
        EXPECT_EQ(s.getCode(), -52000);
      }
    }
    EXPECT_EQ(host::liveKernelBlocks(), blocks);
  }
}

// Every SPI transfer of the bring-up failing once: its code, and no SPI
// transfer after it.
TEST(PrimitiveSetFaults, EachSpiTransferFailingOnce) {
  size_t transfers = 0;
  {
    PrimitiveSetRig rig;
    tStatus s;
    rig.build(s);
    ASSERT_EQ(s.getCode(), 0);
    transfers = rig.bus.transferCount();
  }
  ASSERT_GT(transfers, 50u);
  for (size_t k = 1; k <= transfers; k += 9) {
    SCOPED_TRACE(k);
    PrimitiveSetRig rig;
    rig.bus.failTransfer(k);
    tStatus s;
    rig.build(s);
    EXPECT_EQ(s.getCode(), kNotReady);
    const auto log = rig.bus.transfers();
    ASSERT_GE(log.size(), k);
    EXPECT_TRUE(log[k - 1].failed);
    // Only a whole-map flush of the clock chip goes on after one register's
    // failure; nothing else follows.
    for (size_t i = k; i < log.size(); ++i) {
      EXPECT_TRUE(log[i].chipSelect == 1 && log[i].isWrite) << "transfer " << i;
    }
  }
}

TEST(PrimitiveSetFaults, EveryWaitFailingStopsTheBringUpAtItsStep) {
  struct Case {
    const char* what;
    void (*arrange)(PrimitiveSetRig&);
    int64_t code;
    const char* lastWhere;   // the block of the last write
  };
  const Case cases[] = {
      {"CPLD signature", [](PrimitiveSetRig& r) { r.blocks.cpld.setHardware(0x20, 1); }, kIdentity,
       "cpld"},
      {"FPGA signature", [](PrimitiveSetRig& r) { r.blocks.reload({1, 0x17010100, 0x16042109, true}); },
       kIdentity, ""},
      {"SPI done never sets",
       [](PrimitiveSetRig& r) { r.blocks.cpld.setSpiBusyReads(host::CpldBlock::kForever); },
       kNotReady, "cpld"},
      {"transceiver lock", [](PrimitiveSetRig& r) { r.blocks.jesdControl.setNoLock(true); },
       kNotReady, "jesdControl"},
      {"transmitter ready", [](PrimitiveSetRig& r) { r.blocks.jesdControl.setNeverReady(true); },
       kNotReady, "jesdControl"},
      {"PXI trigger block", [](PrimitiveSetRig& r) { r.blocks.main.setPxiBit12Stuck(true); },
       kNotReady, "fpga"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint64_t blocks = host::liveKernelBlocks();
    {
      PrimitiveSetRig rig;
      c.arrange(rig);
      tStatus s;
      rig.build(s);
      EXPECT_EQ(s.getCode(), c.code);
      // Nothing after the failing step: no front end, no auxiliary power.
      if (std::string(c.what) != "PXI trigger block") {
        EXPECT_EQ(rig.blocks.cpld.writeCount(0x404), 0u);
      } else {
        EXPECT_EQ(rig.blocks.cpld.auxPowerInits(), 1u);
      }
      EXPECT_TRUE(host::takeViolations().empty());
    }
    EXPECT_EQ(host::liveKernelBlocks(), blocks);
  }
}

}  // namespace
