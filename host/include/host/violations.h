// Kernel-rule violations seen by the stand-in layers (sleeping under a spin
// lock, releasing a lock not held, freeing foreign memory, ...). They do not
// stop the process; the test support fails the running test on any.
#pragma once
#include <string>
#include <vector>

namespace host {

void reportViolation(const std::string& what);
std::vector<std::string> takeViolations();   // returns and clears

}  // namespace host
