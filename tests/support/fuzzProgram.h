// A program of steps on one simulated board, read from fuzzer bytes, and
// the checks after every step. The real driver runs with its own primitive
// set: sessions open and close, I/O-control calls of any code with exact,
// near or wild sizes, records from the input with counts, indices and user
// buffers biased to their edges, bad user addresses, reset, sleep and
// wake, a fatal board status through the interrupt path, an FPGA reload
// through the child driver and hardware fault switches. A failed check
// aborts the process.
#pragma once
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

namespace vqzorvikkbd {
class ZorvikDevice;
}

namespace vqfuzz {

// The codes the driver may answer with (in the call's result or in an
// out-record's status).
const std::set<int64_t>& definedCodes();
// In that list or in the range of one of the driver's code families.
bool isDefinedCode(int64_t code);

// The board a program runs on stays bound between programs unless a step
// left lasting damage (fatal status, sleep, reload, fault switch, sticky
// error); then it is removed and the driver unloaded, with every book
// checked, and the next program binds a fresh one. `fresh` binds and
// unloads around every program (slower; the same input gives the same run).
void runProgram(const uint8_t* data, size_t size, bool fresh);
// Removes a board still bound and unloads the driver, checking the books.
void finish();
// A failed check: its reason on stderr (and appended to the file
// VQ_FUZZ_FAILURE_LOG names), then abort.
[[noreturn]] void fail(const std::string& what);

// The FPGA child driver's reload of the model's own image: the name-based
// download entry found through the FPGA parent's interface lookup. The
// download's status; -52006 when the board has no child (yet).
int64_t reloadThroughChild(vqzorvikkbd::ZorvikDevice* device, uint16_t model);

}  // namespace vqfuzz
