// Fault runs: every allocation of the host's bring-up failing once, and each
// instruction of bring-up, commit, start, stop, download, configure and
// fetch failing once, with what the engines keep for the next call.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "engineRig.h"

namespace {

using host::EngineLayout;
using nVQKORAS100::tStatus;
using vqtest::EngineRig;
using vqzorvikkbd::ZorvikHXFpga;

constexpr int64_t kFailed = static_cast<int32_t>(0xbffa818eu);   // the port: completed with error
constexpr uint64_t A = 0x1000;

using FaultTest = vqtest::EngineTest;

EngineLayout smallBoard() {
  EngineLayout l = EngineLayout::oneChannel();
  return l;
}

std::unique_ptr<EngineRig> smallRig() {
  auto r = std::make_unique<EngineRig>(smallBoard());
  r->fpga.channel(0).setRegister20(0x0000000300000007ull);   // a table of 4 words
  return r;
}

uint64_t engineTotal(ZorvikHXFpga& h) {
  return h.getNumChannelEngines() + h.getNumFixedDacEngines() + h.getNumNcoEngines() +
         h.getNumWfmEngines() + h.getNumFrequencyListEngines() + h.getNumBrevSyncEngines() +
         h.getNumTriggerSyncEngines();
}

TEST_F(FaultTest, EachAllocationOfBringUpFailingOnce) {
  uint64_t full = 0;
  {
    auto r = smallRig();
    ASSERT_EQ(r->bringUp(), 0);
    full = engineTotal(*r->engines);
  }
  uint64_t failed = 0;
  for (uint64_t k = 0;; ++k) {
    auto r = smallRig();
    host::armFault(host::fault::kMalloc, k);
    const int64_t code = r->bringUp();
    const bool hit = host::faultPointCalls(host::fault::kMalloc) > k;
    host::disarmFault(host::fault::kMalloc);
    if (!hit) break;
    ++failed;
    // The array or engine object: -52000; inside an engine: its slot empty.
    if (code == 0) {
      EXPECT_LT(engineTotal(*r->engines), full) << "allocation " << k;
    } else {
      EXPECT_EQ(code, -52000) << "allocation " << k;
    }
  }
  EXPECT_GT(failed, 10u);
}

TEST_F(FaultTest, EachInstructionOfBringUpFailingOnce) {
  uint64_t full = 0, count = 0, discovery = 0;
  {
    auto r = smallRig();
    const uint64_t from = r->mark();
    ASSERT_EQ(r->bringUp(), 0);
    full = engineTotal(*r->engines);
    count = r->mark() - from;
    // Discovery's own failures belong to its tests: from the first
    // instruction to an engine block on.
    const auto log = r->rig.model.log();
    while (discovery < log.size() && log[from + discovery].subsystem == 0) ++discovery;
  }
  ASSERT_GT(count, discovery + 20);
  for (uint64_t k = discovery + 1; k <= count; ++k) {
    auto r = smallRig();
    r->rig.model.failInstruction(r->mark() + k, 0);
    // Contained: the engine that met the failure (and, the port keeping its
    // failure, every later one) is dropped without a code.
    EXPECT_EQ(r->bringUp(), 0) << "instruction " << k;
    EXPECT_LT(engineTotal(*r->engines), full) << "instruction " << k;
  }
}

// What the blocks hold: every written register of the channel and list
// blocks, the NCO table, the list slots and trigger sync.
std::map<std::string, uint64_t> hardware(EngineRig& r) {
  std::map<std::string, uint64_t> out;
  for (uint64_t reg = 5; reg <= 32; ++reg) out["ch" + std::to_string(reg)] = r.fpga.channel(0).lastWritten(reg);
  for (uint64_t i = 0; i < 4; ++i) out["table" + std::to_string(i)] = r.fpga.channel(0).tableWord(i);
  for (uint64_t reg : {3, 4, 7}) out["fl" + std::to_string(reg)] = r.fpga.frequencyList(0).lastWritten(reg);
  for (uint64_t i = 0; i < 2; ++i) {
    const auto& e = r.fpga.frequencyList(0).slot(i);
    out["slot" + std::to_string(i)] = e.r6 ^ e.r8 ^ e.r11 ^ e.r12 ^ e.r13 ^ e.r14 ^ e.r15;
  }
  out["ts"] = r.fpga.triggerSync(0).lastWritten(0);
  return out;
}

void stage(ZorvikHXFpga& h) {
  tStatus s;
  vqzorvikkbdtypes::NcoSettings nco{};
  nco.reg6Word = 0x1234;
  nco.reg27Word = 5;
  nco.flag50 = true;
  h.deployNcoSettings(0, &nco, s);
  const uint32_t table[4] = {1, 2, 3, 4};
  h.deployNcoBuffer(0, table, 4, s);
  h.deployFixedDacEngineSettings(0, 0x2222, s);
  const vqzorvikkbdtypes::DigitalCorrectionSettings corr{100, 7};
  h.deployDigitalCorrectionSettings(0, &corr, s);
  std::vector<vqzorvikkbdtypes::FrequencyListData> list(2, vqzorvikkbd::FrequencyListEngine::defaultEntry());
  list[1].reg14Word = 9;
  h.getFrequencyListEngine(0, s)->deployData(list.data(), 2, 3, s);
  const uint32_t settings = 0x42;
  h.getFrequencyListEngine(0, s)->deploySettings(&settings);
  const vqzorvikkbdtypes::TriggerSyncSettings ts{true, 1, 1};
  h.getTriggerSyncEngine(0, s)->deploySettings(&ts, s);
  ASSERT_EQ(s.getCode(), 0);
}

TEST_F(FaultTest, EachInstructionOfACommitFailingOnce) {
  std::map<std::string, uint64_t> clean;
  uint64_t count = 0;
  {
    auto r = smallRig();
    ASSERT_EQ(r->bringUp(), 0);
    stage(*r->engines);
    const uint64_t from = r->mark();
    tStatus s;
    r->engines->commit(false, s);
    ASSERT_EQ(s.getCode(), 0);
    count = r->mark() - from;
    clean = hardware(*r);
  }
  ASSERT_GT(count, 20u);
  for (uint64_t k = 1; k <= count; ++k) {
    auto r = smallRig();
    ASSERT_EQ(r->bringUp(), 0);
    stage(*r->engines);
    r->rig.model.failInstruction(r->mark() + k, 0);
    tStatus s;
    r->engines->commit(false, s);
    EXPECT_EQ(s.getCode(), kFailed) << "instruction " << k;
    tStatus again;
    r->port->recover(again);
    // The register that failed stays pending, the copy stale: the next
    // unforced commit completes the work, and the one after writes nothing.
    r->engines->commit(false, again);
    EXPECT_EQ(again.getCode(), 0) << "instruction " << k;
    EXPECT_EQ(hardware(*r), clean) << "instruction " << k;
    const uint64_t before = r->mark();
    r->engines->commit(false, again);
    EXPECT_EQ(r->mark(), before) << "instruction " << k;
  }
}

TEST_F(FaultTest, FailedStartsAndStopsKeepTheRecord) {
  for (uint32_t type : {0u, 1u, 2u, 3u}) {
    auto r = smallRig();
    ASSERT_EQ(r->bringUp(), 0);
    ZorvikHXFpga& h = *r->engines;
    r->rig.model.failInstruction(r->mark() + 1, 0);
    tStatus s;
    h.initiateEngine(type, A, 0, s);
    EXPECT_EQ(s.getCode(), kFailed);
    EXPECT_EQ(h.getRunningEngine(0).engineType, vqzorvikkbd::kEngineNone) << type;
    tStatus ok;
    r->port->recover(ok);
    h.initiateEngine(type, A, 0, ok);
    ASSERT_EQ(ok.getCode(), 0);
    // Each instruction of the stop failing once: the record stays, the
    // next stop completes.
    r->rig.model.failInstruction(r->mark() + 1, 0);
    tStatus stop;
    h.abortEngine(A, 0, stop);
    EXPECT_EQ(stop.getCode(), kFailed);
    EXPECT_TRUE(h.isEngineRunning(type, A, 0, ok)) << type;
    r->port->recover(ok);
    h.abortSessionEngines(A, ok);
    EXPECT_EQ(ok.getCode(), 0);
    EXPECT_EQ(h.getRunningEngine(0).engineType, vqzorvikkbd::kEngineNone);
  }
}

// A one-shot operation failing at each of its instructions, then run again
// after the port recovered: it must write what a clean run writes.
// Instructions of a batch that wait for no acknowledgement cannot report
// a failure to the driver: only acknowledged ones are failed.
template <class State>
void eachInstructionOf(const std::function<void(EngineRig&, tStatus&)>& op, uint16_t uid,
                       const State& state) {
  auto clean = state(*smallRig());
  uint64_t count = 0;
  std::vector<bool> acked;
  {
    auto r = smallRig();
    ASSERT_EQ(r->bringUp(), 0);
    const uint64_t from = r->mark();
    tStatus s;
    op(*r, s);
    ASSERT_EQ(s.getCode(), 0);
    count = r->mark() - from;
    clean = state(*r);
    const auto log = r->rig.model.log();
    for (uint64_t i = from; i < log.size(); ++i) acked.push_back(log[i].ack || log[i].read);
  }
  for (uint64_t k = 1; k <= count; ++k) {
    if (!acked[k - 1]) continue;
    auto r = smallRig();
    ASSERT_EQ(r->bringUp(), 0);
    r->rig.model.failInstruction(r->mark() + k, 0);
    tStatus s;
    op(*r, s);
    EXPECT_EQ(s.getCode(), kFailed) << uid << " instruction " << k;
    tStatus again;
    r->port->recover(again);
    op(*r, again);
    EXPECT_EQ(again.getCode(), 0);
    EXPECT_EQ(state(*r), clean) << uid << " instruction " << k;
  }
}

TEST_F(FaultTest, EachInstructionOfADownloadConfigureAndFetch) {
  const auto lastWrites = [](uint16_t uid) {
    return [uid](EngineRig& r) {
      std::vector<uint64_t> out;
      for (uint32_t reg = 0; reg < 32; ++reg) {
        const uint64_t base = r.fpga.baseOf(uid, 0);
        uint64_t last = 0;
        for (const host::Instruction& in : r.rig.model.log()) {
          if (!in.read && in.address == base + reg) last = in.data;
        }
        out.push_back(last);
      }
      return out;
    };
  };
  eachInstructionOf(
      [](EngineRig& r, tStatus& s) {
        tStatus own;
        r.engines->getWfmEngine(0, own)->getCommandControl(own)->initiateDownload(
            {1, 2, 1, 3, 5, 100, 4}, s);
      },
      101, lastWrites(101));
  // A failed configuration leaves the synchroniser unconfigured: the same
  // words are written again.
  eachInstructionOf(
      [](EngineRig& r, tStatus& s) {
        tStatus own;
        r.engines->getBrevSync(0, own)->configureBrev(1, 2, s);
      },
      701, lastWrites(701));
  eachInstructionOf(
      [](EngineRig& r, tStatus& s) {
        tStatus own;
        vqzorvikkbd::BrevSynchronizer* b = r.engines->getBrevSync(0, own);
        b->enableTdc(s);
        b->sendSyncPulse(s);
        vqzorvikkbdtypes::tFixedPointValue x{}, y{};
        uint64_t z = 0;
        b->fetchSyncMeasurement(5, &x, &y, &z, s);
        if (s.getCode() == 0) {
          EXPECT_EQ(x.raw, y.raw);
        }
      },
      108, [](EngineRig& r) { return std::make_pair(r.fpga.tdc(0).enabled(), r.fpga.tdc(0).ready()); });
}

}  // namespace
