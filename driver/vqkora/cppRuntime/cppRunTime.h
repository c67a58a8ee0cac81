// Run-time support: static initialisers at load, the exit list at unload,
// and the pure virtual trap.
#pragma once
#include <stdint.h>

namespace vqzorvikkbd {
namespace nVQKORA000 {

typedef void (*tAtExitFunction)(void* argument);

struct tAtExitEntry {
  tAtExitEntry* next;
  tAtExitFunction function;
  void* argument;
};

// The driver's one exit list.
extern tAtExitEntry* gAtExitList;

typedef void (*tStaticInitializer)();
// Null-framed table of static initialisers, run from last to first.
extern const tStaticInitializer gStaticInitializers[];

void initializeCPPRunTime();
void finalizeCPPRunTime();
// 0, or -1 when the entry cannot be allocated.
int32_t registerAtExit(tAtExitFunction function, void* argument, tAtExitEntry** listHead);
[[noreturn]] void pureVirtualCallTrap();

// Runs the entries of a list newest first (each entry is freed before its
// function runs). Exposed for tests of the list itself.
void runAtExitList(tAtExitEntry** listHead);

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
