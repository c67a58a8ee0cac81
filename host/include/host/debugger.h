// What the driver printed to the kernel debugger, captured for tests.
#pragma once
#include <string>
#include <vector>

namespace host {

// Every text handed to nVQKIX100_printToDebugger, in order.
std::vector<std::string> debuggerOutput();
std::vector<std::string> takeDebuggerOutput();   // returns and clears
void clearDebuggerOutput();
// Echo printed texts to stderr as well (the runner does).
void setDebuggerEcho(bool echo);

}  // namespace host
