/*
 * Drives tTrace through a recording destination and compares the exact strings that arrive:
 * headers, nesting, number formats, hex dumps, overlong text, suppression and destination
 * switches. Text gathers after beginLine and reaches the destination at endLine, or earlier when
 * it grows too long, so the recorded lines are compared after endLine. The last two tests read the
 * simulated debugger's output instead, first from the console destination and then from the global
 * trace of a loaded driver.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driverTypeInfo.h"
#include "host/debugger.h"
#include "host/driverRegistry.h"
#include "host/faults.h"
#include "host/time.h"
#include "vqkora/kix/nVQKIX_thread.h"
#include "vqkora/status/statusCodes.h"
#include "vqkora/trace/assertion.h"
#include "vqkora/trace/tTrace.h"

using nVQKORAS100::tStatus;
using namespace vqzorvikkbd::nVQKORA000;

VQ_DRIVER_TYPEINFO(gTraceDestinationTypeInfo, "N11vqzorvikkbd10nVQKORA00017tTraceDestinationE");

namespace {

// Keeps what the trace hands over.
class RecordingDestination : public tTraceDestination {
 public:
  explicit RecordingDestination(std::string name, bool accepts = true)
      : name_(std::move(name)), accepts_(accepts) {}
  void writeLine(const char* text) override { lines.emplace_back(text); }
  void write(const char* text, uint64_t length) override { lines.emplace_back(text, length); }
  void describe(char*, uint64_t, uint64_t*) override {}
  bool activate() override {
    ++activations;
    return accepts_;
  }
  void deactivate() override { ++deactivations; }
  const char* name() const override { return name_.c_str(); }

  std::vector<std::string> lines;
  int activations = 0;
  int deactivations = 0;

 private:
  std::string name_;
  bool accepts_;
};

class Trace : public testing::Test {
 protected:
  // destination has to stand before trace, which takes its address: members are built in this
  // order and destroyed in reverse, so destination outlives the trace.
  RecordingDestination destination{"recorder"};
  tTrace trace{&destination};

  // The default header: cut or padded with '-' to 49 characters, then "] ".
  static std::string header(const std::string& fields) {
    // The cut comes first, so the padding count can't go below zero. "[vqy13k--7--file.cpp" has 20
    // characters and gets 29 dashes; with "] " the header is 51 long.
    std::string h = fields.substr(0, 49);
    return h + std::string(49 - h.size(), '-') + "] ";
  }
};

TEST_F(Trace, DefaultHeaderShowsComponentNumberAndBaseName) {
  // The path mixes both separators, and the header shows just what follows the last one.
  trace.beginLine("vqy13k", 0x0100C000, 7, "vqkora/trace\\sub/file.cpp", 12, tTrace::kModeLine);
  trace.write("hello");
  trace.endLine();
  EXPECT_EQ(destination.lines,
            (std::vector<std::string>{header("[vqy13k--7--file.cpp") + "hello\n"}));
}

TEST_F(Trace, HeaderFieldsInTheirOrder) {
  trace.setHeaderVersion(true);
  trace.setHeaderThreadId(true);
  trace.setHeaderLine(true);
  trace.setFullPath(true);
  trace.setLimitHeaderWidth(false);
  // The version word is read digit by digit: 0x0100C00C gives 1, 0, 0, then f for the C and 12
  // from the low bits. Below, 0x02134005 gives 2.1.3a5, with a for the 4.
  trace.beginLine("cmp", 0x0100C000 | 12, 3, "a/b.cpp", 99, tTrace::kModeLine);
  trace.endLine();
  char id[32];
  std::snprintf(id, sizeof id, "0x%llX", static_cast<unsigned long long>(nVQKIX100_getThreadID()));
  EXPECT_EQ(destination.lines,
            (std::vector<std::string>{"[cmp--1.0.0f12--3--a/b.cpp--" + std::string(id) + "--99] \n"}));

  destination.lines.clear();
  host::SimulatedTime simulated;
  trace.setHeaderTimer(true);
  // With the thread id off, the timer count stands alone between file and line; it is in
  // milliseconds, hence the division below.
  trace.setHeaderThreadId(false);
  trace.beginLine("cmp", 0x02134005, 3, "a/b.cpp", 99, tTrace::kModeLine);
  trace.endLine();
  const std::string count = std::to_string(host::kSimulatedStartNs / 1000000);
  EXPECT_EQ(destination.lines,
            (std::vector<std::string>{"[cmp--2.1.3a5--3--a/b.cpp--" + count + "--99] \n"}));
}

TEST_F(Trace, HeaderWidthLimitAndEmptyHeaders) {
  // Sixty characters overrun the limit: the bracket and 48 of them make 49, then "] " closes the
  // header. With no fields left, blanks replace brackets and dashes: 49 + 2 with the limit, just 2
  // without.
  const std::string longName(60, 'c');
  trace.beginLine(longName.c_str(), 0, 1, "f.cpp", 1, tTrace::kModeLine);
  trace.endLine();
  trace.setHeaderComponent(false);
  trace.setHeaderNumber(false);
  trace.setHeaderFile(false);
  trace.beginLine("x", 0, 1, "f.cpp", 1, tTrace::kModeLine);
  trace.endLine();
  trace.setLimitHeaderWidth(false);
  trace.beginLine("x", 0, 1, "f.cpp", 1, tTrace::kModeLine);
  trace.endLine();
  EXPECT_EQ(destination.lines, (std::vector<std::string>{
                                   std::string("[").append(48, 'c').append("] \n"),
                                   std::string(49, ' ') + "  \n",
                                   "  \n",
                               }));
}

TEST_F(Trace, ScopesIndentByNesting) {
  trace.setHeaderComponent(false);
  trace.setHeaderNumber(false);
  trace.setHeaderFile(false);
  trace.setLimitHeaderWidth(false);
  tStatus status;
  status.code = kStatusOutOfMemory;
  int object = 0;
  // Entering writes "{" at the current depth and then deepens it; leaving steps back first, so
  // each "}" lines up with its "{". A step is two blanks, added to the two of the empty header. A
  // null object or status drops its field.
  trace.traceScopeEnter("c", 0, 0, "f", 1, &object, &status);
  trace.beginLine("c", 0, 0, "f", 2, tTrace::kModeLine);
  trace.write("inside");
  trace.endLine();
  trace.traceScopeEnter("c", 0, 0, "f", 3, nullptr, nullptr);
  EXPECT_EQ(trace.getNestingDepth(), 2);
  trace.traceScopeExit("c", 0, 0, "f", 4, nullptr, nullptr, "inner");
  trace.traceScopeExit("c", 0, 0, "f", 5, &object, &status, "outer");
  EXPECT_EQ(trace.getNestingDepth(), 0);

  char address[32];
  std::snprintf(address, sizeof address, "0x%llX",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&object)));
  const std::string fields = "this=" + std::string(address) + "; tStatus code=-52000; ";
  EXPECT_EQ(destination.lines, (std::vector<std::string>{
                                   "  " + fields + "{\n",
                                   "    inside\n",
                                   "    {\n",
                                   "    } inner\n",
                                   "  " + fields + "} outer\n",
                               }));
}

TEST_F(Trace, TextOutputs) {
  trace.setHeaderComponent(false);
  trace.setHeaderNumber(false);
  trace.setHeaderFile(false);
  trace.setLimitHeaderWidth(false);
  trace.beginLine(nullptr, 0, 0, nullptr, 0, tTrace::kModeLine);
  // A count cuts the text: 7 leaves "counted". Wide characters are reduced to their low byte, so
  // U+0141 becomes 0x41, which is 'A'.
  trace.write("s").write(' ').write("counted-text", 7).write(' ').writeWide(L"w\u0141de");
  trace.write(' ').writeBool(true).write(' ').writeBool(false).write(' ');
  trace.writeUnsigned(255, 16).write(' ').writeUnsigned(255, 8).write(' ').writeUnsigned(42);
  // The magnitude of INT64_MIN doesn't fit int64_t, so it has to be formed unsigned, with the sign
  // put in front.
  trace.write(' ').writeSigned(-5).write(' ').writeSigned(INT64_MIN, 16).write(' ');
  trace.printf("%d/%s", 3, "p");
  trace.endLine();
  EXPECT_EQ(destination.lines,
            (std::vector<std::string>{"  s counted L\"wAde\" true(1) false(0) 0xFF 8#377 42 -5 "
                                      "-0x8000000000000000 3/p\n"}));
}

TEST_F(Trace, StatusRecordsShowTheirPrintText) {
  trace.setEnabled(true);
  trace.setHeaderComponent(false);
  trace.setHeaderNumber(false);
  trace.setHeaderFile(false);
  trace.setLimitHeaderWidth(false);
  tStatus status;
  status.code = kStatusTimedOut;
  trace.beginLine(nullptr, 0, 0, nullptr, 0, tTrace::kModeLine);
  // The status prints as whole lines of its own: the open line, still just an empty header, is
  // sent first, and the closing endLine then adds a bare newline.
  trace.writeStatus(status);
  trace.endLine();
  EXPECT_EQ(destination.lines,
            (std::vector<std::string>{"  \n", "tStatus contents:\n", "\tcode = -52007\n", "\n"}));
}

TEST_F(Trace, PrintfOverflowIsMarked) {
  trace.setEnabled(true);
  trace.setHeaderComponent(false);
  trace.setHeaderNumber(false);
  trace.setHeaderFile(false);
  trace.setLimitHeaderWidth(false);
  trace.beginLine(nullptr, 0, 0, nullptr, 0, tTrace::kModeLine);
  // Of 300 characters the first 255 are kept, and the marker goes before them, not after.
  trace.printf("%s", std::string(300, 'o').c_str());
  trace.endLine();
  const std::string all = [&] {
    std::string s;
    for (const std::string& l : destination.lines) s += l;
    return s;
  }();
  EXPECT_EQ(all, "  !!Formatted string exceeds kMaxTraceLine characters!!" + std::string(255, 'o') + "\n");
}

TEST_F(Trace, LongLinesReachTheDestinationInParts) {
  trace.setHeaderComponent(false);
  trace.setHeaderNumber(false);
  trace.setHeaderFile(false);
  trace.setLimitHeaderWidth(false);
  trace.setIndentByNesting(false);
  trace.beginLine(nullptr, 0, 0, nullptr, 0, tTrace::kModeLine);
  // Two header blanks and 251 characters fill the first part; the other 47 follow with the
  // newline. So a destination can't take each call as a complete line.
  trace.write(std::string(298, 'a').c_str());
  trace.endLine();
  EXPECT_EQ(destination.lines,
            (std::vector<std::string>{"  " + std::string(251, 'a'), std::string(47, 'a') + "\n"}));
}

TEST_F(Trace, HexDumpOfFiveBytesInGroupsOfFour) {
  // Groups of four print as little-endian words, so 41 42 43 44 shows as 44434241. The fifth byte
  // opens a group whose three missing bytes are marked by X, and 0x05 prints as a dot.
  const unsigned char data[5] = {'A', 'B', 'C', 'D', 0x05};
  trace.hexDump(data, sizeof data, 4);
  char address[16];
  std::snprintf(address, sizeof address, "%08llX",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(data) & 0xffffffffu));
  EXPECT_EQ(destination.lines,
            (std::vector<std::string>{std::string(address) +
                                      ": 44434241 05XXXXXX XXXXXXXX XXXXXXXX: ABCD.\n"}));
}

TEST_F(Trace, HexDumpGroupSizes) {
  unsigned char data[18];
  for (int i = 0; i < 18; ++i) data[i] = static_cast<unsigned char>(0x30 + i);
  auto strip = [](std::vector<std::string> lines) {
    for (std::string& l : lines) l = l.substr(8);   // the address
    return lines;
  };
  // A row holds 16 bytes, so 18 make two rows. Pairs are swapped, 30 31 giving 3130, while groups
  // of 3 stay in memory order, 303132, and leave a single byte at the row's end. A group size of 0
  // acts as 1.
  trace.hexDump(data, 18, 2);
  EXPECT_EQ(strip(destination.lines),
            (std::vector<std::string>{": 3130 3332 3534 3736 3938 3B3A 3D3C 3F3E: 0123456789:;<=>?\n",
                                      ": 4140 XXXX XXXX XXXX XXXX XXXX XXXX XXXX: @A\n"}));
  destination.lines.clear();
  trace.hexDump(data, 3, 16);   // the group shrinks to the length
  EXPECT_EQ(strip(destination.lines), (std::vector<std::string>{": 303132 XXXXXX XXXXXX XXXXXX XXXXXX XX: 012\n"}));
  destination.lines.clear();
  trace.hexDump(data, 16, 3);
  EXPECT_EQ(strip(destination.lines),
            (std::vector<std::string>{": 303132 333435 363738 393A3B 3C3D3E 3F: 0123456789:;<=>?\n"}));
  destination.lines.clear();
  trace.hexDump(data, 2, 0);
  EXPECT_EQ(strip(destination.lines),
            (std::vector<std::string>{
                ": 30 31 XX XX XX XX XX XX XX XX XX XX XX XX XX XX: 01\n"}));
}

TEST_F(Trace, DisabledOrSuppressedWritesNothing) {
  trace.setEnabled(false);
  trace.beginLine("c", 0, 0, "f", 0, tTrace::kModeLine);
  trace.write("x").hexDump("abc", 3, 1);
  trace.endLine();
  EXPECT_TRUE(destination.lines.empty());
  trace.setEnabled(true);
  // Suppression lasts for one line: its text is dropped and the next endLine resets the flag,
  // while setEnabled(false) above outlasts endLine.
  trace.setLineSuppressed(true);
  trace.write("hidden");
  trace.endLine();   // clears the suppression
  EXPECT_FALSE(trace.getLineSuppressed());
  EXPECT_TRUE(destination.lines.empty());
}

TEST_F(Trace, SetDestinationAnnouncesAndSwitchesWhenAccepted) {
  RecordingDestination refusing("refusing", false);
  // The current destination gets the announcement even if the new one refuses. The return value is
  // the destination held before the call in both cases, so getDestination() has to tell whether
  // the switch took place.
  EXPECT_EQ(trace.setDestination(&refusing), &destination);
  EXPECT_EQ(trace.getDestination(), &destination);
  EXPECT_EQ(refusing.activations, 1);

  RecordingDestination next("next");
  EXPECT_EQ(trace.setDestination(&next), &destination);
  EXPECT_EQ(trace.getDestination(), &next);
  EXPECT_EQ(destination.deactivations, 1);
  EXPECT_EQ(destination.lines, (std::vector<std::string>{
                                   "Switching trace destination to refusing\n",
                                   "Switching trace destination to next\n",
                               }));
  // The same destination again: announced, not re-activated.
  EXPECT_EQ(trace.setDestination(&next), &next);
  EXPECT_EQ(next.activations, 1);
  EXPECT_EQ(next.lines, (std::vector<std::string>{"Switching trace destination to next\n"}));
}

TEST_F(Trace, MutexIsCreatedOnceAndSerialisesLines) {
  tStatus failed;
  {
    // The fault ends with this block, so the creation fails here and works below. A failure leaves
    // the trace without a mutex.
    host::FaultScope noMutex(host::fault::kMutex);
    trace.createMutex(failed);
  }
  EXPECT_EQ(failed.getCode(), kStatusOutOfMemory);
  EXPECT_FALSE(trace.hasMutex());

  tStatus status;
  trace.createMutex(status);
  ASSERT_EQ(status.getCode(), 0);
  EXPECT_TRUE(trace.hasMutex());
  trace.createMutex(status);   // once only
  for (int i = 0; i < 2; ++i) {
    trace.beginLine("c", 0, 0, "f", 0, tTrace::kModeLine);
    trace.endLine();
  }
  EXPECT_EQ(destination.lines.size(), 2u);
  trace.destroyMutex();
  EXPECT_FALSE(trace.hasMutex());
}

TEST_F(Trace, AssertionReportsByKind) {
  // "default" gives the plain failure text and "warning" its own word, while "range" is named in
  // brackets. The header's number is 0, as the caller passes none.
  reportAssertion(trace, "default", "src/a.cpp", 3, "vqy13k", "x > 0");
  reportAssertion(trace, "warning", "src/a.cpp", 4, "vqy13k", "y");
  reportAssertion(trace, "range", "src/a.cpp", 5, "vqy13k", "z");
  const std::string h = header("[vqy13k--0--a.cpp");
  EXPECT_EQ(destination.lines, (std::vector<std::string>{
                                   h + "ASSERTION FAILED: x > 0\n",
                                   h + "ASSERTION WARNING: y\n",
                                   h + "ASSERTION FAILED (range): z\n",
                               }));
}

TEST(ConsoleTraceDestination, PrintsThroughTheDebugger) {
  host::clearDebuggerOutput();
  tConsoleTraceDestination console;
  console.writeLine("one line\n");
  console.write("abcdef", 3);
  console.write("xy", 0);
  EXPECT_EQ(host::takeDebuggerOutput(), (std::vector<std::string>{"one line\n", "abc", ""}));
  EXPECT_STREQ(console.name(), "vqsdbg_printf");
  EXPECT_TRUE(console.activate());

  char buffer[64];
  uint64_t needed = 0;
  // needed counts the whole text with its terminator, 19 + 1, even if the buffer is too small. The
  // text is then cut but still terminated: 6 bytes hold " --de" and the null.
  console.describe(buffer, sizeof buffer, &needed);
  EXPECT_STREQ(buffer, " --destination kora");
  EXPECT_EQ(needed, 20u);
  char small[6];
  console.describe(small, sizeof small, &needed);
  EXPECT_STREQ(small, " --de");
  EXPECT_EQ(needed, 20u);
}

TEST(GlobalTrace, ReportsGoToTheDebuggerWhileLoaded) {
  reportAssertion("default", "f.cpp", 1, "vqy13k", "not loaded");   // no trace: nothing
  ASSERT_EQ(host::loadDriver(), 0);
  // Cleared after the load, so that anything printed up to here stays out of the comparison.
  host::clearDebuggerOutput();
  reportAssertion("warning", "dir/f.cpp", 1, "vqy13k", "loaded");
  EXPECT_EQ(host::takeDebuggerOutput(),
            (std::vector<std::string>{"[vqy13k--0--f.cpp" + std::string(32, '-') +
                                      "] ASSERTION WARNING: loaded\n"}));
  host::unloadDriver();
}

}  // namespace
