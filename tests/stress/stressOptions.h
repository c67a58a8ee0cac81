// What one run of the board stress program does: its seed, the sizes of
// the threads' programs and the mix of steps, read from the command line
// (and VQ_STRESS_SEED). The command line of a run replays it.
#pragma once
#include <cstdint>
#include <string>

namespace vqstress {

struct StressOptions {
  uint64_t seed = 1;
  uint16_t model = 0;            // 0: chosen by the seed
  uint32_t users = 3;            // threads that open sessions and issue requests
  uint32_t userSteps = 40;       // steps of each user thread
  uint32_t pnpSteps = 6;         // transitions of the PnP thread
  uint32_t childSteps = 30;      // steps of the FPGA child driver's thread
  // Transitions the PnP thread may take.
  bool suspend = true;
  bool sleep = true;
  bool stop = true;
  bool reset = true;
  bool fatal = true;             // the board raises a fatal status word at a drawn step
  // Among the words drawn, those whose close code is 0 (only bits above
  // 43 set): the FPGA is un-programmed while the gate lets calls through.
  bool fatalOpenGate = true;
  bool child = true;             // the child driver runs FIFOs and reloads
  bool reload = true;            // the child driver reloads the FPGA now and then
  // The child driver leaves the board alone once it has been stopped and
  // started again (its parent then refers to the board-kit set of before).
  bool childQuietAfterStop = false;
  bool schedule = true;          // a seeded schedule
  uint32_t switchPerMille = 30;
  bool verbose = false;

  // The options as a command line that replays the run.
  std::string commandLine() const;
};

// Reads the options; false (with the reason on stderr) for a bad one.
// Arguments it does not know are left for GoogleTest.
bool parseOptions(int& argc, char** argv, StressOptions& options);
const StressOptions& options();
StressOptions& mutableOptions();

}  // namespace vqstress
