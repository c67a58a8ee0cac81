#include "vqifw/ContextInterface.h"
#include "vqifw/InstructionTarget.h"

namespace vqifw {

// The interfaces' vtables live here, in the driver object.
InstructionTarget::~InstructionTarget() {}
ContextInterface::~ContextInterface() {}

}  // namespace vqifw
