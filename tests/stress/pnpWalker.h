// The platform's power and PnP manager on a kernel thread: a walk of
// transitions drawn from the seed (suspend and resume, sleep and wake,
// stop and start, a reset request on a session of its own) with simulated
// pauses between them, every one ending back at ready. Before a sleep or
// a stop the FPGA child driver is stopped first, as the platform stops a
// child before its parent.
#pragma once

namespace vqstress {

class ChildDriver;
class StressRun;

void runPnpWalk(StressRun& run, ChildDriver* child);

}  // namespace vqstress
