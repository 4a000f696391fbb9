// sessionctl against the real helper on a private directory.

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs sessionctl as a child process and compares its exit code, standard output and standard
// error with exact text. The fixture makes a fresh temporary directory per test, run() puts the
// shared options in front of a command's words, and spawn() starts the process, waits for it and
// returns an Outcome. What one command leaves for the next lives outside the test process, so the
// order of calls within a test matters.
struct Outcome {
  int status = -1;
  std::string out, err;
};

class SessionCtl : public ::testing::Test {
 protected:
  SessionCtl() {
    char pattern[] = "/tmp/kvctl-XXXXXX";
    tmp_ = mkdtemp(pattern);
    dir_ = tmp_ + "/private";
  }
  ~SessionCtl() override {
    // The server has to stop before the directory that holds its socket is removed. The outcome is
    // ignored, so a test that started no server still tears down.
    std::vector<std::string> kill{VESK_BINARY, "-u", "-S", dir_ + "/server.sock", "kill-server"};
    spawn(kill);
    std::string rm = "rm -rf '" + tmp_ + "'";
    if (std::system(rm.c_str()) != 0) ADD_FAILURE() << "could not remove " << tmp_;
  }

  static Outcome spawn(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    // argv needs writable, null-terminated strings, which the const words cannot give. The copy
    // must not change once argv points into it.
    std::vector<std::string> copy = words;
    for (std::string& w : copy) argv.push_back(w.data());
    argv.push_back(nullptr);
    Outcome r;
    gchar *out = nullptr, *err = nullptr;
    gint status = 0;
    // Blocks until the child has ended. A failed start leaves status at -1, the value a death by
    // signal also gets, so neither passes for exit code 0.
    if (g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err, &status, nullptr)) {
      r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      r.out = out ? out : "";
      r.err = err ? err : "";
    }
    g_free(out);
    g_free(err);
    return r;
  }

  Outcome run(std::vector<std::string> words) {
    words.insert(words.begin(), {SESSIONCTL_BINARY, "--dir", dir_, "--helper", VESK_BINARY});
    return spawn(words);
  }

  std::string tmp_, dir_;
};

TEST_F(SessionCtl, LockIsHeldByOneProcessAtATime) {
  // Started by hand, because run() would wait for the holder to exit and the second attempt must
  // come while it is alive.
  std::vector<std::string> words{SESSIONCTL_BINARY, "--dir", dir_, "--helper", VESK_BINARY, "lock", "--hold", "60"};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  GPid holder = 0;
  gint holderOut = -1;
  // DO_NOT_REAP_CHILD leaves the process to the waitpid() below.
  ASSERT_TRUE(g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                                       &holder, nullptr, &holderOut, nullptr, nullptr));
  char first[6] = {};
  ASSERT_EQ(read(holderOut, first, 5), 5);  // blocks until the holder has the lock
  EXPECT_EQ(std::string(first), "true\n");
  Outcome second = run({"lock"});
  // SIGKILL leaves the holder no chance to release anything itself, and waitpid() makes sure it is
  // gone before the last attempt.
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  close(holderOut);
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.out, "false\n");
  EXPECT_EQ(run({"lock"}).out, "true\n");  // the lock ends with its process
}

TEST_F(SessionCtl, AttachStatePollAndKill) {
  const std::string id = "6F9619FF-8B86-4011-B42D-00C04FC964FF";
  Outcome attached = run({"attach", id, "--cwd", tmp_, "--", "/bin/sh", "-c", "exec sleep 1000"});
  ASSERT_EQ(attached.status, 0) << attached.err;
  // The printed command has one word per line. Its start and end are compared, the words between
  // are not.
  std::string tail = "attach-session\n-d\n-t\n=pane-" + id + "\n";
  ASSERT_GE(attached.out.size(), tail.size());
  EXPECT_EQ(attached.out.substr(attached.out.size() - tail.size()), tail);
  EXPECT_EQ(attached.out.substr(0, std::string(VESK_BINARY).size() + 4), std::string(VESK_BINARY) + "\n-u\n");

  std::string expected = id + " exited=0 status=none cwd=" + tmp_ + " command=sleep\n";
  Outcome state;
  // The command reads "sleep" once the shell has replaced itself, so the state is asked for every
  // 50 ms for up to 30 s.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((state = run({"state", id})).out != expected && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(state.out, expected);
  EXPECT_EQ(run({"poll"}).out, expected);
  EXPECT_EQ(run({"kill", id}).status, 0);
  EXPECT_EQ(run({"poll"}).out, "none\n");
  EXPECT_EQ(run({"state", id}).out, "none\n");
}

TEST_F(SessionCtl, CommandsAndErrors) {
  Outcome ssh = run({"command", "ssh", "me@example.org"});
  EXPECT_EQ(ssh.out, "kind=ssh title=me@example.org symbol=cloud\n/usr/bin/ssh\n-t\n--\nme@example.org\n");
  Outcome local = run({"command", "local", "/bin/sh"});
  EXPECT_EQ(local.out, "kind=local title=sh symbol=terminal\n/bin/sh\n-l\n-i\n");
  // A target that begins with a dash is refused with a message instead of being printed as an ssh
  // word.
  Outcome refused = run({"command", "ssh", "-oProxyCommand=x"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "Enter a hostname, SSH config alias, or user@host. Use ~/.ssh/config for ports, keys, and other options.\n");
  EXPECT_EQ(run({"cd-line", "dash", "/"}).out, "command cd -- '/'\n");
  EXPECT_EQ(run({"cd-line", "vim", "/"}).out, "refused\n");
  Outcome bad = run({"state", "not-a-uuid"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("usage"), std::string::npos);
  Outcome missing = spawn({SESSIONCTL_BINARY, "--dir", dir_, "--helper", tmp_ + "/none", "prepare"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "The session helper is missing. Rebuild or reinstall Kavro.\n");
}

}  // namespace
