/*
 * Drives the debug printing functions and compares the text they produce, character for character,
 * with lines built here. Ordinary output is collected by the host and read back through the
 * fixture, which clears the store before a test so that lines from an earlier one can't be
 * counted. Field writing, the level threshold and the line formatters are checked against their
 * size limits. The death tests then follow the halting paths, where a child process ends and its
 * error output is matched instead of the collected lines.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/debugger.h"
#include "vqkora/cppRuntime/cppRunTime.h"
#include "vqkora/trace/assertion.h"
#include "vqsdbg/vqsdbg.h"

using namespace vqzorvikkbd::nVQKORA000;

namespace {

class DebugPrint : public testing::Test {
 protected:
  void SetUp() override { host::clearDebuggerOutput(); }
  // Takes the lines out of the store, so a second call returns what was printed since the first.
  // The loop over suffixes below relies on this when it expects exactly one line per pass.
  std::vector<std::string> printed() { return host::takeDebuggerOutput(); }
};

// Ties the returned count to the characters before the terminator, so a field that is cut short
// must report its shortened length. The room passed in must not exceed the 256 bytes of the local
// buffer.
std::string field(const char* text, uint32_t width, char fill, uint64_t room = 256) {
  char buffer[256];
  const uint64_t n = vqsdbg_writeField(buffer, room, text, width, fill);
  EXPECT_EQ(n, std::string(buffer).size());
  return buffer;
}

// The prefix the line formatters write for a position.
std::string prefix(const std::string& file, uint32_t line) {
  // Rebuilds the format independently of the tested code: the file keeps its last 32 characters
  // and the line number its last 4 digits, shorter ones being filled on the left. The result is 1
  // + 10 + 1 + 32 + 1 + 4 + 2 = 51 characters for any arguments.
  std::string f = file.size() > 32 ? file.substr(file.size() - 32) : std::string(32 - file.size(), ' ') + file;
  std::string l = std::to_string(line);
  l = l.size() < 4 ? std::string(4 - l.size(), '0') + l : l.substr(l.size() - 4);
  return "[    vqy13k|" + f + "|" + l + "] ";
}

TEST_F(DebugPrint, PrintfCutsAt255Characters) {
  const std::string text(300, 'q');
  vqsdbg_printf("%s", text.c_str());
  // A short line after the cut one shows that nothing of the long text carries over.
  vqsdbg_printf("%d-%s", 7, "x");
  EXPECT_EQ(printed(), (std::vector<std::string>{std::string(255, 'q'), "7-x"}));
}

// Text that is too long loses its start: 12345 in four columns becomes 2345. Null counts as empty
// text and yields fill alone. With room for 3 bytes, 0007 comes out as 00, because the last byte
// goes to the terminator.
TEST_F(DebugPrint, FieldsAlignRightAndKeepTheirTail) {
  EXPECT_EQ(field("vqy13k", 10, ' '), "    vqy13k");
  EXPECT_EQ(field("component13", 10, ' '), "omponent13");
  EXPECT_EQ(field("abcdefghijklm", 10, ' '), "defghijklm");
  EXPECT_EQ(field("7", 4, '0'), "0007");
  EXPECT_EQ(field("12345", 4, '0'), "2345");
  EXPECT_EQ(field("", 3, '*'), "***");
  EXPECT_EQ(field(nullptr, 2, '0'), "00");
  // Cut to the room the caller has.
  EXPECT_EQ(field("7", 4, '0', 3), "00");
  // With no room even the terminator must not be written, so the marker has to survive.
  char untouched = 'u';
  EXPECT_EQ(vqsdbg_writeField(&untouched, 0, "x", 4, '0'), 0u);
  EXPECT_EQ(untouched, 'u');
}

TEST_F(DebugPrint, ConfigurationWritersBuildThePrefix) {
  const vqsdbg_LinePrefix where{"vqkora/trace/tTrace.cpp", 7, "\n"};
  std::string line;
  char buffer[64];
  // The writers depend on table order, and each overwrites the buffer, so the pieces are gathered
  // in line. The 13-letter component loses its first three letters, and the 23-character file name
  // gets nine spaces in front.
  for (vqsdbg_FieldWriter writer : vqsdbg_configuration.prefixWriters) {
    writer(buffer, sizeof buffer, "abcdefghijklm", where);
    line += buffer;
  }
  EXPECT_EQ(line, "[defghijklm|         vqkora/trace/tTrace.cpp|0007] ");
  EXPECT_EQ(vqsdbg_configuration.printThreshold, 4096u);
}

TEST_F(DebugPrint, PrintLevelHonoursTheThreshold) {
  vqsdbg_VarLine line(vqsdbg_LinePrefix{"a/b.cpp", 7, "\n"});
  vqsdbg_printLevel(4095, line, "hidden %d", 1);
  EXPECT_TRUE(printed().empty());
  vqsdbg_printLevel(4096, line, "shown %d", 2);
  // A level with all bits set still prints, so it must not be taken for a negative number below
  // the threshold.
  vqsdbg_printLevel(0xffffffff, line, "%s", "top");
  EXPECT_EQ(printed(), (std::vector<std::string>{prefix("a/b.cpp", 7) + "shown 2\n",
                                                 prefix("a/b.cpp", 7) + "top\n"}));
}

TEST_F(DebugPrint, LineFormatterKeepsRoomForTheSuffix) {
  const std::string longFile(40, 'f');
  vqsdbg_VarLine line(vqsdbg_LinePrefix{longFile.c_str(), 123456, "<end>\n"});
  line.format("%s", std::string(400, 'm').c_str());
  const std::vector<std::string> out = printed();
  ASSERT_EQ(out.size(), 1u);
  const std::string head = prefix(longFile, 123456);
  EXPECT_EQ(head, "[    vqy13k|" + std::string(32, 'f') + "|3456] ");
  // The prefix takes 51 characters and the suffix 6, which leaves 255 - 51 - 6 = 198 of the 400
  // message characters.
  EXPECT_EQ(out[0], head + std::string(255 - 6 - head.size(), 'm') + "<end>\n");
  EXPECT_EQ(out[0].size(), 255u);
}

TEST_F(DebugPrint, LineToBufferFillsTheCallersBufferOnly) {
  char buffer[80];
  vqsdbg_VarLineToBuffer line(vqsdbg_LinePrefix{"x.cpp", 42, "!"}, buffer, sizeof buffer);
  line.format("value %d", 5);
  EXPECT_EQ(std::string(buffer), prefix("x.cpp", 42) + "value 5!");
  // Using the same object again replaces the earlier line rather than appending to it.
  vqsdbg_printLevel(4096, line, "again");
  EXPECT_EQ(std::string(buffer), prefix("x.cpp", 42) + "again!");
  EXPECT_TRUE(printed().empty());

  // Ten bytes hold nine characters and the terminator, so the cut falls inside the component.
  // Unlike in the 255-character line, the suffix is lost here too.
  char small[10];
  vqsdbg_VarLineToBuffer cut(vqsdbg_LinePrefix{"x.cpp", 42, "!"}, small, sizeof small);
  cut.format("value");
  EXPECT_EQ(std::string(small), "[    vqy1");
}

// The suffix always fits: a null suffix is none, one that leaves no room
// after the prefix drops the message, and one longer than the line keeps
// its first 255 characters. A buffer without room takes nothing.
TEST_F(DebugPrint, SuffixesThatLeaveNoRoomAndBuffersWithout) {
  const std::string head = prefix("x.cpp", 7);
  struct Case {
    const char* name;
    const char* suffix;
    std::string want;
  };
  // 255 - 51 = 204 characters, the longest suffix that still leaves the prefix whole.
  const std::string tight(255 - head.size(), 's');
  const std::string huge(300, 'h');
  const Case cases[] = {
      {"null suffix", nullptr, head + "msg"},
      {"suffix fills the rest", tight.c_str(), head + tight},
      {"suffix past the line", huge.c_str(), std::string(255, 'h')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vqsdbg_VarLine line(vqsdbg_LinePrefix{"x.cpp", 7, c.suffix});
    line.format("msg");
    EXPECT_EQ(printed(), std::vector<std::string>{c.want});
  }
  char untouched[4] = {'a', 'b', 'c', '\0'};
  vqsdbg_VarLineToBuffer none(vqsdbg_LinePrefix{"x.cpp", 7, "!"}, nullptr, 16);
  none.format("msg");
  vqsdbg_VarLineToBuffer empty(vqsdbg_LinePrefix{"x.cpp", 7, "!"}, untouched, 0);
  empty.format("msg");
  EXPECT_EQ(std::string(untouched), "abc");
  EXPECT_EQ(vqsdbg_writeField(untouched, 0, "xyz", 2, '.'), 0u);
  EXPECT_TRUE(printed().empty());
}

using DebugPrintDeathTest = DebugPrint;

// EXPECT_DEATH runs its statement in a child process and matches a regular expression against the
// child's error output. A given record supplies the halt position; without one the hook reports
// its own, and null text becomes "halt".
TEST_F(DebugPrintDeathTest, AssertionHookHaltsWithTheRecordOrItsOwnPosition) {
  const vqsdbg_AssertionRecord record{"some/file.cpp", 77, "\n"};
  EXPECT_DEATH(vqsdbg_configuration.assertionHook(&record, "why"),
               "KORA halt: vqy13k some/file.cpp:77 why");
  EXPECT_DEATH(vqsdbg_configuration.assertionHook(nullptr, nullptr),
               "KORA halt: vqy13k vqsdbg/vqsdbg.cpp:341 halt");
}

TEST_F(DebugPrintDeathTest, PureVirtualTrapPrintsAndHalts) {
  // The echo is switched on inside the statement, so the setting stays in the child, whose error
  // stream must carry the printed lines for the pattern to match. The line number is left open so
  // that edits to the runtime source don't break the test.
  EXPECT_DEATH(
      {
        host::setDebuggerEcho(true);
        pureVirtualCallTrap();
      },
      "\\[vqy13k\\|vqkora/cppRuntime/cppRunTime.cpp\\|[0-9]+\\] !!ASSERT!!\n"
      "BUG: A call to a pure virtual function was made!\n"
      "KORA halt: vqy13k vqkora/cppRuntime/cppRunTime.cpp:[0-9]+ ASSERT");
}

TEST_F(DebugPrintDeathTest, PlatformAssertionPrintsTheConditionAndHalts) {
  EXPECT_DEATH(
      {
        host::setDebuggerEcho(true);
        platformAssertionFailed("vqkora/x.cpp", 9, "ASSERT(a < b)");
      },
      "\\[vqy13k\\|vqkora/x.cpp\\|9\\] !!ASSERT!!\n"
      "\\[    vqy13k\\| +vqkora/x.cpp\\|0009\\] ASSERT\\(a < b\\)\n"
      "KORA halt: vqy13k vqkora/x.cpp:9 ASSERT\\(a < b\\)");
}

TEST_F(DebugPrintDeathTest, AssertionBreakHaltsExceptForWarnings) {
  // Called directly in the test process: if a warning halted, the whole test program would end
  // here.
  assertionBreak("warning");
  EXPECT_DEATH(assertionBreak("default"), "KORA halt: vqy13k vqsdbg/vqsdbg.cpp:341 KORA debug break");
  EXPECT_DEATH(assertionBreak("fatal"), "KORA debug break");
}

}  // namespace
