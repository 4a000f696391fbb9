// Runs the built kavro-vesk with chosen arguments and environment and checks what it prints, its
// exit status and the socket directory it makes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/vesk_test_util.h"

namespace {

using vesk_test::baseEnv;
using vesk_test::Child;
using vesk_test::spawnHelper;
using vesk_test::TempDir;
using vesk_test::uid;

using RunResult = vesk_test::Result;

// Runs the helper with argv (argv[0] included) and exactly the environment given.
RunResult run(const std::vector<std::string> &args, const std::vector<std::string> &env) {
  // The exit status, standard output and standard error come back separately, so the tests can
  // check that a text went to the right stream as well as what it says.
  Child c = spawnHelper(args, env);
  return vesk_test::collect(c, 10000);
}

// The same text is expected on standard output with status 0 when -h asks for it, and on standard
// error with status 1 when the arguments are refused.
const std::string kUsage =
    "usage: kavro-vesk [-2CDhlNuVv] [-c shell-command] [-f file] [-L socket-name]\n"
    "            [-S socket-path] [-T features] [command [flags]]\n";

// The name prefix of the temporary directories these tests make.
const char kTmpPrefix[] = "/tmp/vesk-cli-";

// The refused rows include combinations as well as unknown flags: -c together with a command, and
// -D together with a command. The last row changes only argv[0], and the usage must still print
// the plain program name.
TEST(VeskCli, VersionAndUsageTexts) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {{"kavro-vesk", "-V"}, 0, "vesk 3.8\n", ""},
      {{"kavro-vesk", "-h"}, 0, kUsage, ""},
      {{"kavro-vesk", "-x"}, 1, "", kUsage},
      {{"kavro-vesk", "-d"}, 1, "", kUsage},
      {{"kavro-vesk", "-U"}, 1, "", kUsage},
      {{"kavro-vesk", "-c", "ls", "new-session"}, 1, "", kUsage},
      {{"kavro-vesk", "-D", "new-session"}, 1, "", kUsage},
      {{"/some/dir/kavro-vesk", "-h"}, 0, kUsage, ""},
  };
  TempDir tmp(kTmpPrefix);
  for (const auto &c : cases) {
    RunResult r = run(c.args, baseEnv(tmp.path()));
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(VeskCli, DefaultSocketDirectoryIsCreatedPrivate) {
  TempDir tmp(kTmpPrefix);
  RunResult r = run({"kavro-vesk", "ls"}, baseEnv(tmp.path()));
  std::string dir = tmp.path() + "/vesk-" + uid();
  struct stat sb;
  // lstat looks at the entry itself, so a symbolic link put there would fail the directory check
  // below.
  ASSERT_EQ(lstat(dir.c_str(), &sb), 0);
  EXPECT_TRUE(S_ISDIR(sb.st_mode));
  // The mask keeps the set-id and sticky bits too, so the mode must be exactly 0700 with none of
  // them set.
  EXPECT_EQ(sb.st_mode & 07777, 0700u);
  EXPECT_EQ(sb.st_uid, getuid());
  // No server is running there, so the client says where it looked.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error connecting to " + dir + "/default (No such file or directory)\n");
}

TEST(VeskCli, SocketDirectoryModes) {
  struct Case {
    mode_t mode;
    bool accepted;
  } cases[] = {
      {0700, true},
      {0770, true},  // group bits are allowed
      {0750, true},
      {0701, false},
      {0707, false},
      {0777, false},
  };
  for (const auto &c : cases) {
    // Each mode gets a new temporary directory because the socket directory has the same name
    // every time, and a second mkdir of it would fail.
    TempDir tmp(kTmpPrefix);
    std::string dir = tmp.path() + "/vesk-" + uid();
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    // mkdir's mode is cut down by the umask, while chmod sets it exactly. With a umask of 022,
    // asking mkdir for 0770 would leave 0750 and test the wrong row.
    ASSERT_EQ(chmod(dir.c_str(), c.mode), 0);
    RunResult r = run({"kavro-vesk", "-L", "work", "ls"}, baseEnv(tmp.path()));
    // The trace prints the mode in decimal: 0701 shows as 449.
    SCOPED_TRACE(c.mode);
    // The status is 1 either way, since an accepted directory still has no server in it. Only the
    // message tells the two outcomes apart.
    EXPECT_EQ(r.status, 1);
    if (c.accepted)
      EXPECT_EQ(r.err, "error connecting to " + dir + "/work (No such file or directory)\n");
    else
      EXPECT_EQ(r.err, "directory " + dir + " has unsafe permissions\n");
  }
}

TEST(VeskCli, SocketDirectoryOwnedBySomeoneElseIsRefused) {
  if (getuid() != 0)
    GTEST_SKIP() << "giving a directory to another user needs root";
  TempDir tmp(kTmpPrefix);
  std::string dir = tmp.path() + "/vesk-" + uid();
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  // The mode stays 0700, which the mode test accepts, so the owner is the only reason left for the
  // refusal.
  ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
  RunResult r = run({"kavro-vesk", "ls"}, baseEnv(tmp.path()));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "directory " + dir + " has unsafe permissions\n");
}

TEST(VeskCli, SocketDirectoryThatIsNotADirectory) {
  TempDir tmp(kTmpPrefix);
  std::string dir = tmp.path() + "/vesk-" + uid();
  {
    int fd = open(dir.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  RunResult r = run({"kavro-vesk", "ls"}, baseEnv(tmp.path()));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, dir + " is not a directory\n");

  // A symbolic link to a good directory is not followed.
  std::filesystem::remove(dir);
  std::string real = tmp.path() + "/real";
  // The target would pass if it were used directly, so the error can only come from the link.
  ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
  ASSERT_EQ(symlink(real.c_str(), dir.c_str()), 0);
  r = run({"kavro-vesk", "ls"}, baseEnv(tmp.path()));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, dir + " is not a directory\n");
}

// Nothing listens on these paths, so the connection error reveals which one was picked. A repeated
// -S or -L takes the last value, and -L wins over VESK. VESK counts up to its first comma:
// "/x/sock,123,4" gives /x/sock, and ",123,4" gives an empty path, which falls back to the default
// socket.
TEST(VeskCli, SocketPathChoices) {
  TempDir tmp(kTmpPrefix);
  std::string dir = tmp.path() + "/vesk-" + uid();
  struct Case {
    std::vector<std::string> args;
    std::string vesk;  // empty: unset
    std::string path;
  } cases[] = {
      {{"kavro-vesk", "-S", "/x/explicit", "ls"}, "", "/x/explicit"},
      {{"kavro-vesk", "-S", "/x/a", "-S", "/x/b", "ls"}, "", "/x/b"},
      {{"kavro-vesk", "ls"}, "/x/sock,123,4", "/x/sock"},
      {{"kavro-vesk", "ls"}, ",123,4", dir + "/default"},
      {{"kavro-vesk", "-L", "lbl", "ls"}, "/x/sock,123,4", dir + "/lbl"},
      {{"kavro-vesk", "-L", "a", "-L", "b", "ls"}, "", dir + "/b"},
  };
  for (const auto &c : cases) {
    // The environment is built again for each row, so one row's VESK does not carry over to the
    // next.
    auto env = baseEnv(tmp.path());
    if (!c.vesk.empty())
      env.push_back("VESK=" + c.vesk);
    RunResult r = run(c.args, env);
    SCOPED_TRACE(c.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error connecting to " + c.path + " (No such file or directory)\n");
  }
}

TEST(VeskCli, LocaleWithoutUtf8StillRuns) {
  // The helper falls back to C.UTF-8 for its own character handling whatever LANG says.
  TempDir tmp(kTmpPrefix);
  RunResult r = run({"kavro-vesk", "-V"}, {"LANG=C", "LC_ALL=C", "VESK_TMPDIR=" + tmp.path()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "vesk 3.8\n");
}

TEST(VeskCli, DebugLogIsPrivateAndNamedByRoleAndPid) {
  TempDir tmp(kTmpPrefix);
  std::string cwd = std::filesystem::current_path();
  // The log is looked for in the directory the helper starts in, which it inherits from this
  // process. The old directory is put back before any check, so a failure cannot leave later tests
  // running in a removed one.
  std::filesystem::current_path(tmp.path());
  RunResult r = run({"kavro-vesk", "-v", "-S", tmp.path() + "/none", "ls"}, baseEnv(tmp.path()));
  std::filesystem::current_path(cwd);
  EXPECT_EQ(r.status, 1);
  int logs = 0;
  for (const auto &entry : std::filesystem::directory_iterator(tmp.path())) {
    std::string name = entry.path().filename();
    if (name.rfind("vesk-client-", 0) != 0)
      continue;
    logs++;
    // The prefix matched above is 12 characters long, so taking the last four cannot run past the
    // start of the name.
    EXPECT_EQ(name.substr(name.size() - 4), ".log");
    struct stat sb;
    ASSERT_EQ(stat(entry.path().c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, 0600u);
  }
  // Without this count the test would pass when no log was written, because the checks in the loop
  // would never run.
  EXPECT_EQ(logs, 1);
}

}  // namespace
