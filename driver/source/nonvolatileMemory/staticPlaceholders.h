// The placeholder sections shared by every board's store while it holds no
// section of a kind (before or after a failed set-up): built at module
// start-up, destroyed with the exit list.
#pragma once
#include "source/nonvolatileMemory/NullExternalCalSection.h"
#include "source/nonvolatileMemory/NullSelfCalSection.h"
#include "vqhevra/NullDataSection.h"

namespace vqzorvikkbd {

void constructNonvolatileMemoryPlaceholders();
vqhevra::NullDataSection* staticNullDataSection();
NullSelfCalSection* staticNullSelfCalSection();
NullExternalCalSection* staticNullExternalCalSection();

}  // namespace vqzorvikkbd
