/*
 * Checks the log through real files, comparing messages with their time stamps removed. The log
 * opens a relative file name, so the fixture moves the whole process into a fresh directory.
 * Level, stream and working directory are process-wide state, which each teardown puts back.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "helper/base/log.h"

namespace {

// Runs each test in its own temporary directory, where log files are written, with logging off
// before and after.
class Log : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vesk-log-XXXXXX";
    // mkdtemp fills in the template in place, so it needs a writable array.
    dir_ = mkdtemp(tmpl);
    cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    // Toggling at level 0 would open a log, hence the check; from any higher level it goes
    // straight to 0.
    if (log_get_level() != 0)
      log_toggle("test");
    log_close();
    // The process leaves the directory before it is removed.
    std::filesystem::current_path(cwd_);
    std::filesystem::remove_all(dir_);
  }
  std::vector<std::string> lines(const char *name) {
    char *path = log_file_name(name, (long)getpid());
    std::ifstream in(dir_ + "/" + path);
    free(path);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line))
      out.push_back(line);
    return out;
  }
  // The message part of a line, after the time stamp.
  static std::string message(const std::string &line) {
    // Matches seconds, a dot, six digits of microseconds and one space; the suffix of the match is
    // the message.
    static const std::regex stamp("^[0-9]+\\.[0-9]{6} ");
    std::smatch m;
    EXPECT_TRUE(std::regex_search(line, m, stamp)) << line;
    return m.suffix();
  }
  std::string dir_, cwd_;
};

TEST_F(Log, NothingIsWrittenWithoutVerbose) {
  log_open("client");
  log_debug("hello");
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
  // "^$" requires empty standard error: without a log, fatalx exits silently.
  EXPECT_EXIT(fatalx("gone"), testing::ExitedWithCode(1), "^$");
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST_F(Log, LinesAreStampedAndEncodedOnOneLine) {
  log_add_level();
  log_open("client");
  log_debug("plain text");
  log_debug("nl\n tab\t esc\033 cr\r bell\a bs\b vt\v ff\f back\\slash del\177 high\xc3\xa9");
  log_debug("%s: y out of range: %u", "grid_get_line", 7u);
  std::vector<std::string> got = lines("client");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(message(got[0]), "plain text");
  // Control characters come out in C style where one exists, otherwise in octal. The two UTF-8
  // bytes are escaped singly, as \303\251.
  EXPECT_EQ(message(got[1]),
            "nl\\n tab\\t esc\\033 cr\\r bell\\a bs\\b vt\\v ff\\f back\\\\slash del\\177 "
            "high\\303\\251");
  EXPECT_EQ(message(got[2]), "grid_get_line: y out of range: 7");

  char *path = log_file_name("client", (long)getpid());
  struct stat sb;
  ASSERT_EQ(stat(path, &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0600u);
  free(path);
}

TEST_F(Log, FatalWritesErrnoTextThenMessage) {
  log_add_level();
  log_open("server");
  // The statement runs in a child process, so errno is set inside it. The child inherits the open
  // log, and its lines land in the file named after the parent's process id, where lines() looks.
  EXPECT_EXIT(
      {
        errno = ENOENT;
        fatal("open %s", "x");
      },
      testing::ExitedWithCode(1), "^$");
  EXPECT_EXIT(fatalx("bad %d", 3), testing::ExitedWithCode(1), "^$");
  std::vector<std::string> got = lines("server");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(message(got[0]), "fatal: No such file or directory: open x");
  EXPECT_EQ(message(got[1]), "fatal: bad 3");
}

TEST_F(Log, ToggleOpensAndClosesTheLog) {
  log_toggle("server");
  EXPECT_EQ(log_get_level(), 1);
  log_debug("while on");
  log_toggle("server");
  EXPECT_EQ(log_get_level(), 0);
  log_debug("while off");
  std::vector<std::string> got = lines("server");
  // Three lines, not four: "while off" is dropped at level 0.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(message(got[0]), "log opened");
  EXPECT_EQ(message(got[1]), "while on");
  EXPECT_EQ(message(got[2]), "log closed");
}

TEST_F(Log, ExistingLinkIsNotFollowed) {
  char *path = log_file_name("client", (long)getpid());
  std::string target = dir_ + "/target";
  // The link dangles, so following it with O_CREAT would create the target, which the last check
  // would see.
  ASSERT_EQ(symlink(target.c_str(), path), 0);
  free(path);
  log_add_level();
  log_open("client");
  log_debug("secret");
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(Log, PrintFatalMessageGoesToStandardError) {
  // This message reaches standard error without any log being open.
  EXPECT_EXIT(print_fatal_message("couldn't create socket"), testing::ExitedWithCode(1),
              "^couldn't create socket\n$");
}

}  // namespace
