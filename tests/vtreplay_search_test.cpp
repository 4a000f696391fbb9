// vtreplay's --format and --search modes as a program: the formatter's exact bytes, and the
// reports of a real search thread.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Runs vtreplay with `args` and the file holding `input` as its last argument; returns standard
// output.
std::string runOnFile(const std::string& args, const std::string& input, int* status = nullptr) {
  char path[] = "/tmp/vtreplay_search_test_XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  // The temporary stream is closed at the end of this statement, so the input is complete before
  // vtreplay opens the file.
  std::ofstream(path, std::ios::binary) << input;
  const std::string cmd = std::string(VTREPLAY_BINARY) + " " + args + " " + path;
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose waits for the program to end and gives a wait status, not a plain exit code, so callers
  // compare it with zero.
  const int st = pclose(p);
  if (status) *status = st;
  close(fd);
  unlink(path);
  return out;
}

TEST(VtreplayFormat, WritesTheFormatterBytesOnly) {
  const std::string input = "ab\r\n\x1b[1mc\x1b[0m";
  EXPECT_EQ(runOnFile("--cols 5 --rows 3 --format plain", input), "ab\nc");
  // The third, blank row stays as the closing line break here, where the plain form drops it.
  EXPECT_EQ(runOnFile("--cols 5 --rows 3 --format vt", input),
            "ab\r\n\x1b[0m\x1b[1mc\x1b[0m\r\n");
  EXPECT_EQ(runOnFile("--cols 5 --rows 3 --format html", "a<b"),
            "<div style=\"font-family: monospace; white-space: pre;\">a&lt;b</div>");
  EXPECT_EQ(runOnFile("--cols 5 --rows 3 --format vt --trim --extras cursor_position", "ab"),
            "ab\x1b[1;3H");
}

TEST(VtreplayFormat, SelectionCountsRowsFromTheOldestHistoryRow) {
  std::string input;
  for (int i = 0; i < 10; ++i) input += "line" + std::to_string(i) + "\r\n";
  // Points are column,row, from zero, and the end cell is included: 0,2 to 3,3 takes all of row 2
  // and columns 0 to 3 of row 3. With rect, columns 1 to 2 are cut from each of rows 2 to 4.
  EXPECT_EQ(runOnFile("--cols 10 --rows 3 --format plain --select 0,2:3,3", input), "line2\nline");
  EXPECT_EQ(runOnFile("--cols 10 --rows 3 --format plain --select 1,2:2,4:rect", input), "in\nin\nin");
}

TEST(VtreplayFormat, ColorsPassThePalette) {
  const std::string out = runOnFile("--cols 4 --rows 1 --format vt --colors", "\x1b[31mx");
  EXPECT_NE(out.find("\x1b[38;2;"), std::string::npos) << out;
}

TEST(VtreplayFormat, RefusesBadArguments) {
  int status = 0;
  runOnFile("--format rtf", "", &status);
  EXPECT_NE(status, 0);
  runOnFile("--format vt --extras bogus", "", &status);
  EXPECT_NE(status, 0);
  runOnFile("--format plain --select 1,2", "", &status);
  EXPECT_NE(status, 0);
}

TEST(VtreplaySearch, CountsViewportAndSelections) {
  std::string input;
  for (int i = 0; i < 30; ++i) input += (i % 10 == 0 ? "Foo " : "bar ") + std::to_string(i) + "\r\n";
  const std::string out =
      runOnFile("--cols 10 --rows 4 --search foo --search-select next --search-select previous", input);
  // "foo" finds "Foo" whatever the case. Selection index 0 is the newest match, on row 20;
  // stepping to the previous one from there wraps round to index 2, the oldest.
  EXPECT_EQ(out,
            "bar 27\nbar 28\nbar 29\n\n"
            "search: 3 matches\n"
            // The viewport's window holds whole pages: here one page holds every row.
            "viewport: 0,0-0,2\nviewport: 10,0-10,2\nviewport: 20,0-20,2\n"
            "selected: 0 20,0-20,2\n"
            "selected: 2 0,0-0,2\n");
}

TEST(VtreplaySearch, ViewportMatchesAndWrappedNeedle) {
  const std::string out = runOnFile("--cols 5 --rows 3 --search cdef", "abcdefg\r\nxx");
  // At 5 columns the needle starts at row 0, column 2 and ends at row 1, column 0: points here are
  // row,column, unlike those of --select.
  EXPECT_EQ(out, "abcde\nfg\nxx\nsearch: 1 matches\nviewport: 0,2-1,0\n");
}

}  // namespace

namespace {

TEST(VtreplayRecord, PrintsEventsAfterTheScreen) {
  const std::string out =
      runOnFile("--cols 6 --rows 2 --record", "ab\x1b[2;3H\x1b]2;t\x07\x1bPq12\x1b\\\x1b[?25h");
  // After the kind come the cursor's row,column before the event is applied, then the scrolling
  // region's top, bottom, left and right. The two data bytes of the DCS string take numbers 3 and
  // 4 but print no line.
  EXPECT_EQ(out,
            "ab\n\n"
            "event 0 csi 0,2 0,1,0,5 2;3 H\n"
            "event 1 osc 1,2 0,1,0,5 change_window_title \n"
            "  data=t\n"
            "event 2 dcs 1,2 0,1,0,5 terminal.Parser.Action{ .dcs_hook = .{ .intermediates = "
            "{ ... }, .params = { ... }, .final = 113 } }\n"
            "event 5 dcs 1,2 0,1,0,5 terminal.Parser.Action{ .dcs_unhook = void }\n"
            "event 6 esc 1,2 0,1,0,5 \\\n"
            "event 7 csi 1,2 0,1,0,5 ? 25 h\n");
}

TEST(VtreplayRecord, CapacityFilterAndExclusion) {
  std::string input;
  for (int i = 0; i < 5; ++i) input += "\x1b[" + std::to_string(i) + "m";
  // The literal is split because a hex escape takes in every hex digit after it, so "\x1b7" would
  // be one number too large for a char.
  input += "\x1b" "7";
  // The event left keeps its number in the stream, 3, though the ones before it are hidden.
  EXPECT_EQ(runOnFile("--cols 4 --rows 1 --record --record-filter 3 --record-exclude esc_dispatch", input),
            "\nevent 3 csi 0,0 0,0,0,3 3 m\n");
  int status = 0;
  runOnFile("--record --record-exclude bogus", "", &status);
  EXPECT_NE(status, 0);
}

}  // namespace
