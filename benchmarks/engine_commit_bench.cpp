// Forced commits of a 1024-entry frequency list and a 16384-word NCO table
// through the engines, the instruction accessor, the register port and its
// model, against the same instructions handed straight to the register port
// over the same model (the port's own cost, without the engines').
#include <benchmark/benchmark.h>

#include <vector>

#include "engineRig.h"
#include "ratioReporter.h"

namespace {

using nVQKORAS100::tStatus;

// The constructor sets up one channel, fills a frequency list and an NCO table to full size and
// deploys both without committing them, so the benchmarks decide when a commit happens. Every
// member but ok is usable only if ok is true, which is why the callers test it first.
struct Bench {
  Bench() : r(host::EngineLayout::oneChannel()) {
    // The upper half holds the word count less one: 0x3FFF is 16383, giving 16384 words, the size
    // of the table deployed below.
    r.fpga.channel(0).setRegister20(0x00003FFF00000007ull);   // 16384 words
    r.bringUp();
    tStatus s;
    channel = r.engines->getChannelEngine(0, s);
    list = r.engines->getFrequencyListEngine(0, s);
    std::vector<vqzorvikkbdtypes::FrequencyListData> entries(1024, vqzorvikkbd::FrequencyListEngine::defaultEntry());
    // Writing the index into each entry makes all 1024 entries differ from one another.
    for (uint64_t i = 0; i < entries.size(); ++i) entries[i].reg6Word = i;
    list->deployData(entries.data(), entries.size(), 1, s);
    std::vector<uint32_t> table(16384);
    for (uint32_t i = 0; i < table.size(); ++i) table[i] = i * 7;
    channel->deployNcoBuffer(table.data(), table.size(), s);
    ok = s.isNotFatal() && channel != nullptr && list != nullptr;
  }
  // The instructions one call issues, as the port received them.
  std::vector<std::pair<vqifw::WriteInstruction, bool>> record(void (*op)(Bench&, tStatus&)) {
    // The mark is the model's log position before the call, so the copy below takes just what op
    // added. If the log stood at 500 and op issued 20 instructions, entries 500 to 519 are
    // returned.
    const uint64_t from = r.mark();
    tStatus s;
    op(*this, s);
    std::vector<std::pair<vqifw::WriteInstruction, bool>> out;
    const auto log = r.rig.model.log();
    for (uint64_t i = from; i < log.size(); ++i) {
      out.push_back({{log[i].subsystem, log[i].address, log[i].data}, log[i].ack});
    }
    return out;
  }
  vqtest::EngineRig r;
  vqzorvikkbd::ZorvikVqWavoEngine* channel = nullptr;
  vqzorvikkbd::FrequencyListEngine* list = nullptr;
  bool ok = false;
};

// Nothing is deployed between iterations, so the commit has to be a forced one; the same holds for
// the table.
void commitList(Bench& b, tStatus& s) { b.list->commit(true, s); }
void commitTable(Bench& b, tStatus& s) { b.channel->commit(true, s); }

void throughEngines(benchmark::State& state, void (*op)(Bench&, tStatus&)) {
  Bench b;
  if (!b.ok) state.SkipWithError("bring-up failed");
  tStatus s;
  // One status serves all iterations and is tested after the loop, which keeps the test out of the
  // measured time.
  for (auto _ : state) op(b, s);
  if (s.isFatal()) state.SkipWithError("commit failed");
}

void straightToThePort(benchmark::State& state, void (*op)(Bench&, tStatus&)) {
  Bench b;
  if (!b.ok) state.SkipWithError("bring-up failed");
  // The operation runs once, untimed, to capture its instructions. Each timed iteration below
  // replays that whole list, so it compares directly with one commit through the engines.
  const auto instructions = b.record(op);
  tStatus s;
  for (auto _ : state) {
    // Instructions go to the port one at a time, each with the acknowledge flag it was logged
    // with, since acknowledged and plain writes may differ in cost.
    for (const auto& [in, ack] : instructions) b.r.port->write(&in, ack, s, 1000);
  }
  if (s.isFatal()) state.SkipWithError("write failed");
}

void BM_ListCommitThroughEngines(benchmark::State& st) { throughEngines(st, commitList); }
void BM_ListInstructionsStraightToPort(benchmark::State& st) { straightToThePort(st, commitList); }
void BM_TableCommitThroughEngines(benchmark::State& st) { throughEngines(st, commitTable); }
void BM_TableInstructionsStraightToPort(benchmark::State& st) { straightToThePort(st, commitTable); }
BENCHMARK(BM_ListCommitThroughEngines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListInstructionsStraightToPort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableCommitThroughEngines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableInstructionsStraightToPort)->Unit(benchmark::kMillisecond);

}  // namespace

// In each pair the compared benchmark comes first and its baseline second; 3 ms through the
// engines against 2 ms straight to the port prints 1.5.
int main(int argc, char** argv) {
  // Goal: 1.5 or less for both.
  return vqbench::runWithRatioPairs(
      argc, argv,
      {{"BM_ListCommitThroughEngines", "BM_ListInstructionsStraightToPort"},
       {"BM_TableCommitThroughEngines", "BM_TableInstructionsStraightToPort"}});
}
