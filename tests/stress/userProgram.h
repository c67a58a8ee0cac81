// One user-mode client of the board on a kernel thread: a program of
// steps drawn from the seed and its index, on sessions of its own. It
// opens and closes sessions, issues requests of every family with valid
// and invalid records, reserves and releases, starts and aborts engines,
// calculates, reserves and programs routes, creates and destroys its I/O
// notifier, and resets the board; every answer must be a defined code.
// It closes what it still holds at the end.
#pragma once
#include <cstdint>

namespace vqstress {

class StressRun;

void runUserProgram(StressRun& run, uint32_t index);

}  // namespace vqstress
