/*
 * Runs the driver's static initialisers for the first user and its exit list after the last one.
 * Initialisers and other code add exit entries through registerAtExit, which pushes at the head,
 * so the newest runs first.
 */
#include "vqkora/cppRuntime/cppRunTime.h"

#include "vqkora/cppNewDelete/newDelete.h"
#include "vqsdbg/vqsdbg.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

tAtExitEntry* gAtExitList = nullptr;

namespace {
uint32_t gRunTimeUsers = 0;
}

void initializeCPPRunTime() {
  if (gRunTimeUsers++ != 0) return;
  // The table is framed by null markers; run the entries last to first.
  uint64_t last = 1;
  while (gStaticInitializers[last] != nullptr) ++last;
  // With three initialisers last is 4, and the calls go to 3, 2 and 1, never to the null at 0.
  for (uint64_t i = last; i-- > 1;) gStaticInitializers[i]();
}

void runAtExitList(tAtExitEntry** listHead) {
  while (*listHead != nullptr) {
    // The entry is unlinked and its fields copied out before the call, so a function that
    // registers a further entry has it run by this same loop.
    tAtExitEntry* entry = *listHead;
    *listHead = entry->next;
    const tAtExitFunction function = entry->function;
    void* const argument = entry->argument;
    delete entry;
    function(argument);
  }
}

void finalizeCPPRunTime() {
  if (gRunTimeUsers == 0) return;
  if (--gRunTimeUsers != 0) return;
  runAtExitList(&gAtExitList);
}

int32_t registerAtExit(tAtExitFunction function, void* argument, tAtExitEntry** listHead) {
  auto* entry = new tAtExitEntry{*listHead, function, argument};
  if (entry == nullptr) return -1;
  *listHead = entry;
  return 0;
}

[[noreturn]] void pureVirtualCallTrap() {
  vqsdbg_printf("[%s|%s|%d] !!ASSERT!!\n", VQ_COMPONENT, __FILE__, __LINE__);
  vqsdbg_printf("BUG: A call to a pure virtual function was made!\n");
  const vqsdbg_AssertionRecord record = {__FILE__, __LINE__, "\n"};
  // The trap follows the hook so that control does not return to the caller even if the hook does.
  vqsdbg_configuration.assertionHook(&record, "ASSERT");
  __builtin_trap();
}

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd

extern "C" [[noreturn]] void __cxa_pure_virtual() {
  vqzorvikkbd::nVQKORA000::pureVirtualCallTrap();
}
