// The static objects of the driver. Each initialiser constructs its object
// in static storage and registers its destructor on the exit list; the
// driver has no compiler-run constructors, so nothing runs before the entry.
#include "source/nonvolatileMemory/staticPlaceholders.h"
#include "vqkora/cppRuntime/cppRunTime.h"
#include "vqkora/trace/tTrace.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

const tStaticInitializer gStaticInitializers[] = {
    nullptr,
    // Run last to first: the console destination exists before the trace.
    constructGlobalTrace,
    constructGlobalConsoleTraceDestination,
    // The calibration store's shared placeholder sections.
    constructNonvolatileMemoryPlaceholders,
    nullptr,
};

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
