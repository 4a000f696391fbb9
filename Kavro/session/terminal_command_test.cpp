#include "Kavro/session/terminal_command.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "Kavro/session/local_shell.h"
#include "Kavro/session/session_test_util.h"

namespace kavro {
namespace {

// Asks `done` until it holds, for 30 s at most.
bool pollUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(TerminalCommand, LocalShellFallsBackThroughTheCandidates) {
  testing::TempDir tmp;
  std::string shell = tmp / "fish";
  testing::writeFile(shell, "#!/bin/sh\n", 0755);
  testing::writeFile(tmp / "plain", "", 0644);

  TerminalCommand given = TerminalCommand::local(shell, {{"TERM", "dumb"}, {"KEEP", "1"}});
  EXPECT_EQ(given.arguments, (std::vector<std::string>{shell, "-l", "-i"}));
  EXPECT_EQ(given.title, "fish");
  EXPECT_EQ(given.symbol, "terminal");
  EXPECT_EQ(given.kind, TerminalCommand::Kind::local);
  EXPECT_EQ(given.environment, (TerminalCommand::Environment{{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"},
                                                             {"TERM_PROGRAM", "Kavro"}, {"SHELL", shell}, {"KEEP", "1"},
                                                             {"LANG", "C.UTF-8"}}));

  // Relative, missing and not executable candidates are skipped.
  TerminalCommand fromEnv = TerminalCommand::local(std::string("zsh"), {{"SHELL", shell}});
  EXPECT_EQ(fromEnv.arguments[0], shell);
  std::string zshOrSh = g_file_test("/bin/zsh", G_FILE_TEST_IS_EXECUTABLE) ? "/bin/zsh" : "/bin/sh";
  EXPECT_EQ(TerminalCommand::local(tmp / "plain", {{"SHELL", "zsh"}}).arguments[0], zshOrSh);
  EXPECT_EQ(TerminalCommand::local(std::nullopt, {}).environment.at("SHELL"), zshOrSh);
}

// Every new tab read the password database and looked at the candidate shells on the main thread.
TEST(LocalShell, IsLookedUpOffTheCallersThreadOnceAtATimeAndANewTabTakesTheLastAnswer) {
  // A password database that answers while it is open; shared with the look-up's thread, which
  // may outlive the test.
  struct Database {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    std::string answer = "/usr/bin/fish";
    int lookUps = 0;
    int waiting = 0;
    bool offThread = true;
  };
  auto db = std::make_shared<Database>();
  const std::thread::id caller = std::this_thread::get_id();
  LocalShell shell(
      [db, caller](const TerminalCommand::Environment&) {
        std::unique_lock<std::mutex> lock(db->mutex);
        ++db->lookUps;
        db->offThread = db->offThread && std::this_thread::get_id() != caller;
        ++db->waiting;
        db->changed.wait(lock, [&] { return db->open; });
        --db->waiting;
        return db->answer;
      },
      std::chrono::milliseconds(50));
  auto lookUps = [&] {
    std::lock_guard<std::mutex> lock(db->mutex);
    return db->lookUps;
  };
  auto open = [&](bool opened) {
    {
      std::lock_guard<std::mutex> lock(db->mutex);
      db->open = opened;
    }
    db->changed.notify_all();
  };
  // A database that does not answer: the first tab waits its bound, then runs the last candidate;
  // asking again starts no second look-up beside the first.
  shell.refresh();
  shell.refresh();
  EXPECT_EQ(shell.shell(), LocalShell::kFallback);
  EXPECT_EQ(lookUps(), 1);
  // It answers: from then on a tab takes the last answer at once, and each has it looked up again
  // for the next one.
  open(true);
  std::string got;
  ASSERT_TRUE(pollUntil([&] { return (got = shell.shell()) == "/usr/bin/fish"; })) << got;
  {
    std::lock_guard<std::mutex> lock(db->mutex);
    db->answer = "/bin/zsh";
  }
  ASSERT_TRUE(pollUntil([&] { return (got = shell.shell()) == "/bin/zsh"; })) << got;
  // Held again: a tab still takes the last answer without waiting, and one look-up waits.
  open(false);
  auto waiting = [&] {
    std::lock_guard<std::mutex> lock(db->mutex);
    return db->waiting;
  };
  ASSERT_TRUE(pollUntil([&] { return shell.shell() == "/bin/zsh" && waiting() == 1; }));
  const int held = lookUps();
  EXPECT_EQ(shell.shell(), "/bin/zsh");
  EXPECT_EQ(shell.shell(), "/bin/zsh");
  EXPECT_EQ(lookUps(), held) << "one look-up at a time";
  {
    std::lock_guard<std::mutex> lock(db->mutex);
    EXPECT_TRUE(db->offThread);
  }
  open(true);
}

// The look-up's thread read the process's environment while the main thread changed it, and a
// change freed the array it was reading.
TEST(LocalShell, TheLookUpIsGivenTheEnvironmentAsItWasWhenAskedFor) {
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
  };
  auto gate = std::make_shared<Gate>();
  const char* before = getenv("SHELL");
  const std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;
  setenv("SHELL", "/bin/asked-for", 1);
  LocalShell shell(
      [gate](const TerminalCommand::Environment& environment) {
        std::unique_lock<std::mutex> lock(gate->mutex);
        gate->changed.wait(lock, [&] { return gate->open; });
        // One look-up at a time through: a later one waits until the end of the test.
        gate->open = false;
        auto it = environment.find("SHELL");
        return it == environment.end() ? std::string("none") : it->second;
      },
      std::chrono::milliseconds(50));
  shell.refresh();
  // Changed before the look-up reads anything: it still answers for the environment it was asked in.
  setenv("SHELL", "/bin/changed-since", 1);
  {
    std::lock_guard<std::mutex> lock(gate->mutex);
    gate->open = true;
  }
  gate->changed.notify_all();
  std::string got;
  EXPECT_TRUE(pollUntil([&] { return (got = shell.shell()) == "/bin/asked-for"; })) << got;
  {
    std::lock_guard<std::mutex> lock(gate->mutex);
    gate->open = true;
  }
  gate->changed.notify_all();
  if (kept)
    setenv("SHELL", kept->c_str(), 1);
  else
    unsetenv("SHELL");
}

// The shell a new tab runs is the one the password database and the candidates give, as before.
TEST(LocalShell, TheApplicationsIsTheLoginShellChosenAsEver) {
  std::optional<std::string> login;
  if (struct passwd* pw = getpwuid(getuid()); pw && pw->pw_shell && *pw->pw_shell) login = pw->pw_shell;
  const TerminalCommand expected = TerminalCommand::local(login, TerminalCommand::processEnvironment());
  EXPECT_EQ(TerminalCommand::lookUpShell(TerminalCommand::processEnvironment()), expected.arguments[0]);
  EXPECT_EQ(TerminalCommand::localShell(), expected);
  EXPECT_EQ(TerminalCommand::localShell(), expected) << "the second from the first's look-up";
}

// The shell gets a UTF-8 locale only when it was given none at all.
TEST(TerminalCommand, ALocalShellWithoutALocaleGetsUtf8) {
  const struct {
    TerminalCommand::Environment given;
    std::optional<std::string> lang;
  } cases[] = {
      {{}, "C.UTF-8"},
      {{{"LANG", ""}}, "C.UTF-8"},
      {{{"LANG", "de_DE.UTF-8"}}, "de_DE.UTF-8"},
      {{{"LC_ALL", "C"}}, std::nullopt},
      {{{"LC_CTYPE", "fr_FR.UTF-8"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    const TerminalCommand::Environment env = TerminalCommand::local(std::nullopt, c.given).environment;
    const auto lang = env.find("LANG");
    EXPECT_EQ(lang == env.end() ? std::nullopt : std::optional<std::string>(lang->second), c.lang)
        << (c.given.empty() ? "none" : c.given.begin()->first);
  }
}

TEST(TerminalCommand, SshDestinationsAcceptedAndRefused) {
  for (const char* ok : {"host", "my-alias_2", "first.last@example.com", "192.168.1.10", "[::1]", "fe80::1%eth0",
                         "[fe80::1%en0]", "u@[2001:db8::1]"}) {
    std::optional<TerminalCommand> c = TerminalCommand::ssh(ok, {{"X", "1"}});
    ASSERT_TRUE(c) << ok;
    EXPECT_EQ(c->title, ok);
    EXPECT_EQ(c->symbol, "cloud");
    EXPECT_EQ(c->kind, TerminalCommand::Kind::ssh);
    EXPECT_EQ(c->arguments, (std::vector<std::string>{"/usr/bin/ssh", "-t", "--", ok}));
    EXPECT_EQ(c->environment, (TerminalCommand::Environment{{"X", "1"}, {"TERM", "xterm-256color"},
                                                            {"COLORTERM", "truecolor"}, {"TERM_PROGRAM", "Kavro"}}));
  }
  const std::string refused[] = {"", "-oProxyCommand=x", "-u@host", "user@-host", "@host", "user@", "a@b@c",
                                 "my host", "a\tb", "[hostname]", "[::1", "::1]", "fe80::1%", "fe80::1%-x",
                                 "h\xC3\xA9st", std::string(1025, 'a'), "a\xE2\x80\x8B" "b", "gg::1",
                                 "u!@host", std::string("a\0b", 3)};
  for (const std::string& bad : refused) EXPECT_FALSE(TerminalCommand::ssh(bad, {})) << bad;
  EXPECT_TRUE(TerminalCommand::ssh(std::string(1024, 'a'), {}));
}

}  // namespace
}  // namespace kavro
