#include "Kavro/session/session_host.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Kavro/session/helper_configuration.h"
#include "Kavro/support/bundle.h"
#include "Kavro/session/session_test_util.h"

namespace kavro {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// The permission bits of the entry itself: `lstat` does not follow a link. A missing path gives 0,
// which no expected mode equals, so an absent file fails the comparison too.
mode_t modeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(SessionHost, PrepareMakesThePrivateDirectoryAndWritesTheConfiguration) {
  TempDir tmp;
  std::string helper = testing::writeStandInHelper(tmp.path());
  TerminalSessionHost host(helper, tmp / "private");
  HostResult<Done> r = host.prepare();
  ASSERT_TRUE(r.ok()) << r.error.description();
  EXPECT_EQ(modeOf(tmp / "private"), 0700u);
  EXPECT_EQ(modeOf(tmp / "private/vesk.conf"), 0600u);
  std::string text = readFile(tmp / "private/vesk.conf");
  // The size and the line count are pinned beside the text itself, so a deliberate change of the
  // configuration has to update 7665 and 92 as well.
  EXPECT_EQ(text.size(), 7665u);
  EXPECT_EQ(text, kHelperConfigurationText);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 92);
  EXPECT_EQ(text.back(), '\n');
  // A file that holds the configuration already is kept; any other is rewritten whole.
  struct stat before {}, after {};
  ASSERT_EQ(stat((tmp / "private/vesk.conf").c_str(), &before), 0);
  ASSERT_TRUE(host.prepare().ok());
  ASSERT_EQ(stat((tmp / "private/vesk.conf").c_str(), &after), 0);
  // The same inode shows that the second `prepare` did not put a new file in the old one's place.
  EXPECT_EQ(after.st_ino, before.st_ino);
  // Each case breaks one condition for keeping the file: wrong text, right text that others can
  // read, and right text of the same length with one byte changed, which a comparison of sizes
  // alone would miss.
  for (auto [text, mode] : {std::pair<std::string, mode_t>{"stale", 0600}, {std::string(kHelperConfigurationText), 0644},
                            {std::string(kHelperConfigurationText).replace(10, 1, "#"), 0600}}) {
    writeFile(tmp / "private/vesk.conf", text, mode);
    ASSERT_TRUE(host.prepare().ok());
    EXPECT_EQ(readFile(tmp / "private/vesk.conf"), kHelperConfigurationText);
    EXPECT_EQ(modeOf(tmp / "private/vesk.conf"), 0600u);
  }

  // Five words come before the request's own. The scripts of `Runner` drop them with `shift 5`, so
  // a word added here must be counted there.
  EXPECT_EQ(host.baseArguments(), (std::vector<std::string>{"-u", "-S", tmp / "private/server.sock", "-f",
                                                            tmp / "private/vesk.conf"}));
}

TEST(SessionHost, PrepareRefusesADirectoryThatIsNotOursAloneAndChangesNothing) {
  struct Case {
    const char* name;
    const char* what;
    std::function<void(const std::string&)> make;
  };
  // `what` is the middle of the advice sentence checked below, so it has to match the host's
  // wording exactly. `mkdir` is subject to the umask, hence the `chmod` that makes 0755 certain.
  std::vector<Case> cases = {
      {"mode 0755", "can be opened by other users",
       [](const std::string& p) { mkdir(p.c_str(), 0755); chmod(p.c_str(), 0755); }},
      {"a file", "is not a folder", [](const std::string& p) { writeFile(p, "x", 0700); }},
      {"a link to a good directory", "is not a folder",
       [](const std::string& p) {
         // The target would pass by itself, being a directory of ours with mode 0700, so the
         // refusal can only come from the link.
         std::string target = p + "-target";
         mkdir(target.c_str(), 0700);
         ASSERT_EQ(symlink(target.c_str(), p.c_str()), 0);
       }},
  };
  // Only root can give a folder away, so this case joins the list only when the tests run as root.
  if (getuid() == 0) {
    cases.push_back({"another owner", "belongs to another user", [](const std::string& p) {
                       mkdir(p.c_str(), 0700);
                       struct passwd* nobody = getpwnam("nobody");
                       ASSERT_NE(nobody, nullptr);
                       ASSERT_EQ(chown(p.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
                     }});
  }
  for (const Case& c : cases) {
    TempDir tmp;
    std::string dir = tmp / "private";
    c.make(dir);
    // `lstat` here and after the call, so that for the link case it is the link that is compared
    // and not its target.
    struct stat before;
    ASSERT_EQ(lstat(dir.c_str(), &before), 0);
    TerminalSessionHost host(testing::writeStandInHelper(tmp.path()), dir);
    HostResult<Done> r = host.prepare();
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error.kind, HostError::Kind::unsafeDirectory) << c.name;
    EXPECT_EQ(r.error.description(), "Kavro could not open its private session directory.");
    // Which folder, what is wrong with it, and what to do.
    EXPECT_EQ(r.error.advice(), "The folder \"" + dir + "\" " + c.what +
                                    ", and Kavro keeps its sessions only in a folder that is. Set XDG_RUNTIME_DIR to "
                                    "a folder of your own, or remove that folder, then start Kavro again.")
        << c.name;
    struct stat after;
    ASSERT_EQ(lstat(dir.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
    EXPECT_EQ(after.st_uid, before.st_uid) << c.name;
    // This test follows links, so in the link case it also shows that nothing was written into the
    // target directory.
    EXPECT_FALSE(g_file_test((dir + "/vesk.conf").c_str(), G_FILE_TEST_EXISTS)) << c.name;
    EXPECT_FALSE(host.acquireApplicationLock().ok()) << c.name;
  }
}

// A full runtime folder was said only as "The terminal couldn't start.".
TEST(SessionHost, AFullFolderIsSaidAsSuchWithWhatToDo) {
  if (getuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  TempDir tmp;
  const std::string full = tmp / "run";
  ASSERT_EQ(mkdir(full.c_str(), 0700), 0);
  if (mount("tmpfs", full.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
    GTEST_SKIP() << "no tmpfs could be mounted: " << g_strerror(errno);
  // Declared after `tmp` and therefore destroyed before it, on a failed assertion too. The
  // detaching unmount works even while a file in the folder is still open.
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{full};
  // Appends blocks until one no longer fits. The flush after each block matters: without it the
  // data could sit in the stdio buffer and the full disk would go unnoticed by the loop.
  auto fill = [&] {
    std::string block(4096, 'x');
    writeFile(full + "/filler", "", 0600);
    FILE* f = fopen((full + "/filler").c_str(), "a");
    while (f && fwrite(block.data(), 1, block.size(), f) == block.size() && fflush(f) == 0) {
    }
    if (f) fclose(f);
  };
  const std::string advice = "Kavro keeps its sessions' files there. Free some space in it, then try again.";

  // Full before the first start: the configuration cannot be written.
  {
    TerminalSessionHost host(testing::writeStandInHelper(tmp.path()), full + "/first");
    fill();
    HostResult<Done> r = host.prepare();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error.description(), "No space left in " + full + "/first.");
    EXPECT_EQ(r.error.advice(), advice);
    EXPECT_FALSE(host.acquireApplicationLock().ok());
    // Makes room again, so that the second half can get through `prepare` and fail only at the
    // attach.
    ASSERT_EQ(unlink((full + "/filler").c_str()), 0);
  }
  // Full once the configuration is there: a new pane's session cannot be asked for.
  TerminalSessionHost host(testing::writeStandInHelper(tmp.path()), full + "/later");
  // `prepare` has to succeed before the folder is filled; otherwise this would repeat the case
  // above instead of reaching the attach.
  ASSERT_TRUE(host.prepare().ok());
  fill();
  HostResult<std::vector<std::string>> attached =
      host.attach(Uuid::random(), TerminalCommand::local("/bin/sh", {}), std::nullopt, false);
  ASSERT_FALSE(attached.ok());
  EXPECT_EQ(attached.error.description(), "No space left in " + full + "/later.");
  EXPECT_EQ(attached.error.advice(), advice);
}

TEST(SessionHost, ThePrivateDirectoryIsInTheLoginsRuntimeDirectoryWhenItIsTheUsersAlone) {
  TempDir tmp;
  std::string id = std::string(kBundleIdentifier), uid = std::to_string(getuid());
  ASSERT_EQ(mkdir((tmp / "run").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((tmp / "open").c_str(), 0755), 0);
  ASSERT_EQ(symlink((tmp / "run").c_str(), (tmp / "link").c_str()), 0);
  writeFile(tmp / "file", "", 0600);
  // In the runtime directory the name is the bundle id alone. The fallbacks below add the user id,
  // because the temporary folder is shared between users.
  EXPECT_EQ(TerminalSessionHost::directoryFor((tmp / "run").c_str(), nullptr), tmp / "run" + "/" + id);
  // Otherwise a folder of the user's own in the temporary folder, checked when it is prepared.
  for (const std::string& runtime : {tmp / "open", tmp / "link", tmp / "file", tmp / "missing", std::string("run")})
    EXPECT_EQ(TerminalSessionHost::directoryFor(runtime.c_str(), nullptr), "/tmp/" + id + "-" + uid) << runtime;
  EXPECT_EQ(TerminalSessionHost::directoryFor(nullptr, nullptr), "/tmp/" + id + "-" + uid);
  // Trailing slashes are dropped, so "t//" gives "t/<id>-<uid>". The folder "t" does not exist:
  // the choice of a temporary folder does not depend on that.
  EXPECT_EQ(TerminalSessionHost::directoryFor(nullptr, (tmp / "t//").c_str()), tmp / "t" + "/" + id + "-" + uid);
  EXPECT_EQ(TerminalSessionHost::directoryFor(nullptr, "relative"), "/tmp/" + id + "-" + uid);
  // The root folder keeps its one slash: the result begins with "/" and not with "//".
  EXPECT_EQ(TerminalSessionHost::directoryFor(nullptr, "/"), "/" + id + "-" + uid);
}

TEST(SessionHost, MissingHelperIsUnavailableEverywhere) {
  TempDir tmp;
  TerminalSessionHost host(tmp / "kavro-vesk", tmp / "private");
  HostResult<Done> prepared = host.prepare();
  ASSERT_FALSE(prepared.ok());
  EXPECT_EQ(prepared.error.description(), "The session helper is missing. Rebuild or reinstall Kavro.");
  EXPECT_EQ(host.run({"has-session"}).error.kind, HostError::Kind::unavailable);
  writeFile(tmp / "kavro-vesk", "#!/bin/sh\n", 0644);  // present but not executable
  EXPECT_EQ(host.run({"has-session"}).error.kind, HostError::Kind::unavailable);
  // The requests built on `run` turn the missing helper into an empty answer instead of an error.
  EXPECT_FALSE(host.paneState(Uuid::random()));
  EXPECT_TRUE(host.poll().empty());
}

TEST(SessionHost, TheLockIsHeldOncePerDirectory) {
  TempDir tmp;
  std::string helper = testing::writeStandInHelper(tmp.path());
  TerminalSessionHost first(helper, tmp / "private");
  HostResult<bool> mine = first.acquireApplicationLock();
  ASSERT_TRUE(mine.ok()) << mine.error.description();
  EXPECT_TRUE(*mine.value);
  EXPECT_EQ(modeOf(tmp / "private/app.lock"), 0600u);
  // Removing the file shows that a second call does not open it again.
  unlink((tmp / "private/app.lock").c_str());
  // A repeated call by the holder answers true from what the host already holds.
  EXPECT_TRUE(*first.acquireApplicationLock().value);
  EXPECT_FALSE(g_file_test((tmp / "private/app.lock").c_str(), G_FILE_TEST_EXISTS));

  TempDir other;
  // Two hosts in one process still contend. A lock owned by the process, such as an `fcntl` record
  // lock, would be granted to both.
  TerminalSessionHost a(helper, other / "private");
  TerminalSessionHost b(helper, other / "private");
  EXPECT_TRUE(*a.acquireApplicationLock().value);
  HostResult<bool> second = b.acquireApplicationLock();
  // A lock held elsewhere is an answer, false, and not an error; errors are for a folder that
  // cannot be used.
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(*second.value);
}

// A helper stand-in of our own making, so the runner is checked without the real helper.
class Runner : public ::testing::Test {
 protected:
  // The tests here call `run` without `prepare`, so the private directory is made for them.
  void SetUp() override { mkdir((tmp_ / "private").c_str(), 0700); }
  // Writes the script as the helper, behind a `shift 5` that removes the base arguments. A second
  // call in one test replaces the script for the earlier host too, as both use the same path. The
  // host cannot be copied, so it is built directly in the caller's variable.
  TerminalSessionHost hostRunning(const std::string& script) {
    writeFile(tmp_ / "kavro-vesk", "#!/bin/sh\nshift 5\n" + script, 0755);
    return TerminalSessionHost(tmp_ / "kavro-vesk", tmp_ / "private");
  }
  TempDir tmp_;
};

TEST_F(Runner, PassesTheWordsAndEnvironmentAndReturnsStatusAndOutput) {
  TerminalSessionHost host = hostRunning(
      "for a in \"$@\"; do printf '<%s>' \"$a\"; done\n"
      "printf '|%s|%s|%s|' \"$A\" \"${VESK-unset}\" \"${VESK_PANE-unset}\"\n"
      "echo err >&2\n"
      "read line && echo stdin-had-data\n"
      "exit 3\n");
  HostResult<TerminalSessionHost::RunResult> r =
      host.run({"a b", ";", ""}, TerminalCommand::Environment{{"A", "1"}, {"VESK", "x"}, {"VESK_PANE", "y"}});
  ASSERT_TRUE(r.ok()) << r.error.description();
  EXPECT_EQ(r.value->status, 3);
  // The words arrive unsplit, the empty one included. "err" shows that standard error is part of
  // the output, and the absence of "stdin-had-data" that `read` met the end of input at once.
  EXPECT_EQ(r.value->output, "<a b><;><>|1|unset|unset|err\n");

  // Without an environment argument the child gets the process's own: the probe must come through
  // while the two helper variables must not.
  g_setenv("VESK", "/tmp/sock,1,2", TRUE);
  g_setenv("VESK_PANE", "%1", TRUE);
  g_setenv("KAVRO_RUNNER_PROBE", "seen", TRUE);
  TerminalSessionHost own = hostRunning("printf '%s|%s|%s' \"${VESK-unset}\" \"${VESK_PANE-unset}\" \"$KAVRO_RUNNER_PROBE\"\n");
  r = own.run({});
  // Unset before the assertions, so a failure does not leave the variables to later tests.
  g_unsetenv("VESK");
  g_unsetenv("VESK_PANE");
  g_unsetenv("KAVRO_RUNNER_PROBE");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value->output, "unset|unset|seen");
}

TEST_F(Runner, InvalidUtf8BecomesReplacementCharacters) {
  TerminalSessionHost host = hostRunning("printf 'a\\377b\\342\\202c\\360\\237\\230\\200'\n");
  HostResult<TerminalSessionHost::RunResult> r = host.run({});
  ASSERT_TRUE(r.ok());
  // The lone byte 377 and the cut-off pair 342 202 become one U+FFFD each, while the complete
  // four-byte character stays. The literal is split because "b" and "c" are hex digits and would
  // be read as part of the escape before them.
  EXPECT_EQ(r.value->output, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xF0\x9F\x98\x80");
}

TEST_F(Runner, AGrandchildHoldingThePipeDoesNotHoldTheAnswer) {
  TerminalSessionHost host =
      hostRunning("echo before\nsleep 60 &\necho $! > \"$(dirname \"$0\")/grandchild\"\necho after\nexit 0\n");
  // Were the answer held until the pipe closes, the run would end only at the run limit.
  HostResult<TerminalSessionHost::RunResult> r = host.run({});
  // The sleeper inherited the output pipe and would live on for a minute, so it is ended before
  // any assertion can leave the test.
  std::string grandchild = readFile(tmp_ / "grandchild");
  if (!grandchild.empty()) ::kill(std::stoi(grandchild), SIGKILL);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value->output, "before\nafter\n");
}

TEST_F(Runner, AStalledHelperIsKilledAndTheRequestTimesOut) {
  // `exec` makes the sleeper the helper process itself, so the kill reaches it. The line printed
  // before the stall does not turn the run into an answer.
  TerminalSessionHost host = hostRunning("echo partial\nexec sleep 60\n");
  host.setRunTimeout(std::chrono::milliseconds(300));
  HostResult<TerminalSessionHost::RunResult> r = host.run({});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error.code, ETIMEDOUT);
  EXPECT_FALSE(host.paneState(Uuid::random()));
}

TEST_F(Runner, OutputPastTheCapIsNoAnswer) {
  // One byte over the limit: 64 << 20 is 67108864, so 67108865 bytes are written.
  TerminalSessionHost host =
      hostRunning("head -c " + std::to_string(TerminalSessionHost::kMaxOutputBytes + 1) + " /dev/zero\n");
  HostResult<TerminalSessionHost::RunResult> r = host.run({});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error.code, EFBIG);
}

TEST_F(Runner, LongOutputArrivesWhole) {
  // 300000 bytes are more than a Linux pipe holds by default (64 KiB), so the output must be
  // drained while the helper is still writing.
  TerminalSessionHost host = hostRunning("head -c 300000 /dev/zero | tr '\\0' x\n");
  HostResult<TerminalSessionHost::RunResult> r = host.run({});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value->output, std::string(300000, 'x'));
}

}  // namespace
}  // namespace kavro
