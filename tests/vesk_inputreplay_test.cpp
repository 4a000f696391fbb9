// The vesk_inputreplay developer tool as a program: output of a pane's program in, the pane's
// rows, history, title, replies and typed keys out.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the tool with `args`, feeding `input` through a file; returns standard output.
std::string run(const std::string &args, const std::string &input, int *status = nullptr) {
  char path[] = "/tmp/vesk_inputreplay_test_XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  std::ofstream(path, std::ios::binary) << input;
  std::string cmd = std::string(VESK_INPUTREPLAY_BINARY) + " " + args + " " + path + " 2>/dev/null";
  FILE *p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    out.append(buf, n);
  int st = pclose(p);
  if (status != nullptr)
    *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  close(fd);
  unlink(path);
  return out;
}

TEST(VeskInputreplay, PrintsRowsHistoryTitleAndReplies) {
  EXPECT_EQ(run("--cols 10 --rows 2", "one\r\ntwo\r\nthree\033]2;tab\x01le\007\033[6n\033[c"),
            "two\nthree\nhistory: 1\ntitle: table\nreplies: \\e[2;6R\\e[?1;2c\n");
}

// Window size reports answered with a zero cell size where the server answers with the cell size
// its windows start with.
TEST(VeskInputreplay, WindowReportsUseTheServersDefaultCellSize) {
  EXPECT_EQ(run("--cols 10 --rows 2", "\033[14t\033[16t\033[18t"),
            "\n\nreplies: \\e[4;64;160t\\e[6;32;16t\\e[8;2;10t\n");
}

TEST(VeskInputreplay, CodesShowTheRenditionsOfEachRow) {
  EXPECT_EQ(run("--cols 10 --rows 2 --codes", "\033[1;31mred\033[m\r\nplain"),
            "\\e[1m\\e[31mred\nplain\n");
}

TEST(VeskInputreplay, SlicesDoNotChangeTheResult) {
  std::string input = "\033[1;31mab\xc3\xa9\033]2;t\007\033P$q q\033\\\033[5n";
  std::string whole = run("--cols 8 --rows 1", input);
  EXPECT_EQ(run("--cols 8 --rows 1 --slice 1", input), whole);
  EXPECT_EQ(run("--cols 8 --rows 1 --slice 3", input), whole);
}

TEST(VeskInputreplay, OptionsAreSetBeforeTheInputAndKeysTypedAfter) {
  EXPECT_EQ(run("--cols 4 --rows 1 --set allow-set-title=off --key Up --key C-a", "\033]2;x\007\033[?1h"),
            "\nkeys: \\eOA\\x01\n");
  EXPECT_EQ(run("--cols 4 --rows 1 --history 10", "1\r\n2\r\n3\033[2J"), "\nhistory: 3\n");
  EXPECT_EQ(run("--cols 4 --rows 1 --history 10 --set @kavro-clear-scrollback=on",
                "1\r\n2\r\n3\033[2J"),
            "\n");
}

TEST(VeskInputreplay, RefusesBadArguments) {
  int status = 0;
  run("--cols 0", "", &status);
  EXPECT_EQ(status, 2);
  run("--bogus", "", &status);
  EXPECT_EQ(status, 2);
  run("--set no-such-option=1", "", &status);
  EXPECT_EQ(status, 2);
  run("--key NoSuchKey", "", &status);
  EXPECT_EQ(status, 2);
}

}  // namespace
