// Kavro end to end: the real program and its real helper on a private Xvfb display and a private
// session bus, with private data, configuration and runtime folders. Start-up's endings, a second
// launch handed over or beside another login, the last window closing, unusable and unwritable
// workspace files, quitting and a termination that keeps every session for the next start, a
// pinned tab and a saved directory chosen from their menus, a held arrow key repeated fast or at
// the X server's own rate, and the mouse in a pane (wheel, clicks that select, a link opened with
// Ctrl, a program that reads the mouse).
// Keys and clicks come from the X server through xdotool.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/kavro_launch_util.h"
#include "Kavro/session/session_host.h"
#include "Kavro/support/bundle.h"
#include "Kavro/workspace/workspace_store.h"
#include "platform/ui/testing/xvfb.h"
#include "platform/testing/needs.h"

#include <X11/XKBlib.h>

namespace kavro {
namespace {

TEST_F(Launch, AMissingHelperOrAnUnsafeDirectoryEndsInAnAlertAndMakesNothing) {
  // A copy of the program without its helper beside it.
  ASSERT_EQ(mkdir((tmp_ + "/bin").c_str(), 0755), 0);
  std::string lonely = tmp_ + "/bin/Kavro";
  if (link(KAVRO_BINARY, lonely.c_str()) != 0) {
    ASSERT_TRUE(capture({"cp", KAVRO_BINARY, lonely}));
  }
  pid_t pid = start(lonely);
  std::string alert = waitForWindow(pid);
  ASSERT_FALSE(alert.empty()) << output(0);
  EXPECT_NE(output(0).find("The session helper is missing. Rebuild or reinstall Kavro to restore persistent "
                           "terminal sessions."),
            std::string::npos)
      << output(0);
  EXPECT_EQ(visibleWindows(pid).size(), 1u) << "the alert alone";
  ASSERT_TRUE(typeKeys(alert, {"Return"}));
  EXPECT_EQ(waitExit(pid), 0);
  EXPECT_FALSE(exists(privateDir_)) << "no private directory, no lock";

  // A private directory that others may read: said, and a start that failed.
  ASSERT_EQ(mkdir(privateDir_.c_str(), 0755), 0);
  pid = start();
  alert = waitForWindow(pid);
  ASSERT_FALSE(alert.empty()) << output(1);
  EXPECT_NE(output(1).find("Kavro could not open its private session directory. The folder \"" + privateDir_ +
                           "\" can be opened by other users"),
            std::string::npos)
      << output(1);
  ASSERT_TRUE(typeKeys(alert, {"Return"}));
  EXPECT_EQ(waitExit(pid), 1);
  EXPECT_FALSE(exists(privateDir_ + "/app.lock"));
  EXPECT_FALSE(exists(privateDir_ + "/vesk.conf"));
  EXPECT_FALSE(exists(workspacePath()));

  // Without a runtime directory the folder is in the temporary folder, where another user may
  // have made it first: it is refused, never used.
  if (getuid() != 0) return;
  char* made = g_dir_make_tmp("kavro-tmp-XXXXXX", nullptr);
  ASSERT_TRUE(made);
  std::string temporary = made;
  g_free(made);
  extraRemovals_.push_back(temporary);
  std::string foreign = TerminalSessionHost::directoryFor(nullptr, temporary.c_str());
  ASSERT_EQ(foreign, temporary + "/" + kBundleIdentifier + "-0");
  ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
  ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
  environment["XDG_RUNTIME_DIR"] = std::nullopt;
  environment["TMPDIR"] = temporary;
  pid = start();
  alert = waitForWindow(pid);
  ASSERT_FALSE(alert.empty()) << output(2);
  // Which folder, that it is not the user's, and what to do.
  EXPECT_NE(output(2).find("Kavro could not open its private session directory. The folder \"" + foreign +
                           "\" belongs to another user, and Kavro keeps its sessions only in a folder that is. Set "
                           "XDG_RUNTIME_DIR to a folder of your own, or remove that folder, then start Kavro again."),
            std::string::npos)
      << output(2);
  ASSERT_TRUE(typeKeys(alert, {"Return"}));
  EXPECT_EQ(waitExit(pid), 1);
  struct stat st {};
  ASSERT_EQ(lstat(foreign.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_FALSE(exists(foreign + "/app.lock"));
}

TEST_F(Launch, OneHelperTabASecondLaunchHandedOverTheLastWindowClosingAndQuitEndingTheSessions) {
  pid_t first = start();
  std::string window = waitForWindow(first);
  ASSERT_FALSE(window.empty()) << output(0);
  // One tab whose pane runs in its helper session, named in the workspace file.
  std::vector<Uuid> panes;
  ASSERT_TRUE(pollUntil([&] { return (panes = savedPanes()).size() == 1; })) << readFile(workspacePath());
  ASSERT_TRUE(pollUntil([&] { return host().poll().count(panes[0]) == 1; })) << output(0);
  EXPECT_TRUE(pollUntil([&] { return clientAttached(panes[0]); }));

  // A second launch finds the first on the bus: no window, and it ends at once.
  pid_t second = start();
  EXPECT_EQ(waitExit(second), 0) << output(1);
  EXPECT_EQ(kill(first, 0), 0) << "the first instance runs on";

  // Closing the last window ends the application as Quit does; the next launch opens a new tab.
  ASSERT_TRUE(typeKeys(window, {"super+shift+w"}));
  // Closing ends every pane's session first, then quits: under load that took over half a minute.
  EXPECT_EQ(waitExit(first, 90), 0) << output(0);
  EXPECT_EQ(host().poll().count(panes[0]), 0u) << "closing ends the sessions";
  EXPECT_EQ(host().sessionNames().value_or(std::vector<std::string>{}), std::vector<std::string>{});
  first = start();
  window = waitForWindow(first);
  ASSERT_FALSE(window.empty()) << output(2);
  ASSERT_TRUE(pollUntil([&] { return savedPanes().size() == 1 && savedPanes()[0] != panes[0]; }));

  // Super-D splits the pane, Super-Shift-K asks for an SSH destination and opens its tab.
  ASSERT_TRUE(typeKeys(window, {"super+d"}));
  ASSERT_TRUE(pollUntil([&] { return savedPanes().size() == 2; })) << readFile(workspacePath());
  ASSERT_TRUE(typeKeys(window, {"super+shift+k"}));
  std::string prompt = waitForWindow(first, 2);
  ASSERT_FALSE(prompt.empty());
  ASSERT_TRUE(capture({"xdotool", "windowfocus", "--sync", prompt, "type", "--delay", "20", "me@kavro.invalid"}));
  ASSERT_TRUE(typeKeys(prompt, {"Return"}));
  ASSERT_TRUE(pollUntil([&] {
    auto w = workspace();
    return w && w->list.tabs.size() == 2;
  })) << readFile(workspacePath());
  std::optional<TerminalWorkspace> saved = workspace();
  const TerminalWorkspace::Session& ssh = saved->sessions.at(saved->list.tabs[1].focused);
  EXPECT_EQ(ssh.kind, TerminalWorkspace::Session::Kind::ssh);
  EXPECT_EQ(ssh.destination, "me@kavro.invalid");

  // Quit from the menu's key: every pane's helper session ends, no unpinned tab is kept.
  panes = savedPanes();
  ASSERT_TRUE(typeKeys(waitForWindow(first), {"super+q"}));
  EXPECT_EQ(waitExit(first), 0) << output(2);
  for (const Uuid& pane : panes) EXPECT_EQ(host().poll().count(pane), 0u);
  ASSERT_TRUE(workspace());
  EXPECT_TRUE(workspace()->list.tabs.empty());
}

// Workspace files that no start can use, each of the ways a file goes wrong.
std::vector<std::pair<std::string, std::string>> unusableWorkspaces() {
  auto id = [] { return "\"" + Uuid::random().text() + "\""; };
  auto leaf = [](const std::string& pane, const std::string& slot) {
    return "{\"kind\":\"pane\",\"pane\":{\"id\":" + pane + ",\"slot\":" + slot + "}}";
  };
  auto split = [](const std::string& first, const std::string& second, const std::string& ratio) {
    return "{\"direction\":\"right\",\"first\":" + first + ",\"kind\":\"split\",\"ratio\":" + ratio +
           ",\"second\":" + second + "}";
  };
  struct Tab {
    std::string layout, focused;
    std::vector<std::string> panes;
  };
  auto file = [&](const std::vector<Tab>& tabs) {
    std::string list, sessions;
    std::string selected;
    for (const Tab& tab : tabs) {
      std::string tabID = id();
      if (selected.empty()) selected = tabID;
      list += std::string(list.empty() ? "" : ",") + "{\"focused\":" + tab.focused + ",\"id\":" + tabID +
              ",\"isPinned\":false,\"layout\":" + tab.layout + "}";
      for (const std::string& pane : tab.panes)
        sessions += std::string(sessions.empty() ? "" : ",") + pane + ":{\"kind\":\"local\"}";
    }
    return "{\"list\":{\"selectedID\":" + selected + ",\"tabs\":[" + list + "]},\"sessions\":{" + sessions +
           "},\"version\":1}";
  };
  auto twoPanes = [&](const std::string& ratio, const std::string& slot) {
    std::string a = id(), b = id();
    return file({{split(leaf(a, "1"), leaf(b, slot), ratio), a, {a, b}}});
  };
  auto oneTab = [&] {
    std::string a = id();
    return Tab{leaf(a, "1"), a, {a}};
  };
  // A balanced tree of `count` panes numbered from `slot`.
  std::function<std::string(int, int, std::vector<std::string>&)> tree = [&](int count, int slot,
                                                                              std::vector<std::string>& panes) {
    if (count == 1) {
      panes.push_back(id());
      return leaf(panes.back(), std::to_string(slot));
    }
    std::string first = tree(count / 2, slot, panes);
    return split(first, tree(count - count / 2, slot + count / 2, panes), "0.5");
  };

  std::vector<std::pair<std::string, std::string>> kinds;
  std::string whole = file({oneTab()});
  kinds.emplace_back("truncated", whole.substr(0, whole.size() / 2));
  std::string noise;
  GRand* rand = g_rand_new_with_seed(7);
  for (int i = 0; i < 4096; ++i) noise.push_back(static_cast<char>(g_rand_int_range(rand, 0, 256)));
  g_rand_free(rand);
  kinds.emplace_back("random bytes", noise);
  kinds.emplace_back("a ratio of -5", twoPanes("-5", "2"));
  kinds.emplace_back("a ratio of 1e308", twoPanes("1e308", "2"));
  kinds.emplace_back("a slot of -7", twoPanes("0.5", "-7"));
  {
    std::vector<std::string> panes{id()};
    std::string layout = leaf(panes[0], "1");
    for (int depth = 0; depth < 40; ++depth) {
      panes.push_back(id());
      layout = split(layout, leaf(panes.back(), std::to_string(depth + 2)), "0.5");
    }
    kinds.emplace_back("40 nested splits", file({{layout, panes[0], panes}}));
  }
  std::vector<Tab> many;
  for (int i = 0; i < 1000; ++i) many.push_back(oneTab());
  kinds.emplace_back("1000 tabs", file(many));
  std::vector<std::string> panes;
  std::string layout = tree(10000, 1, panes);
  kinds.emplace_back("10000 panes", file({{layout, panes[0], panes}}));
  // Valid JSON whose error quotes a value: two million characters after a terminal's title sequence.
  // Told whole, it once held the start-up in the alert's layout and wrote the sequence to stderr.
  kinds.emplace_back("a session kind of two million characters",
                     "{\"list\":{\"tabs\":[]},\"sessions\":{" + id() + ":{\"kind\":\"\\u001b]0;x\\u0007" +
                         std::string(2'000'000, 'A') + "\"}},\"version\":1}");
  return kinds;
}

TEST_F(Launch, ARejectedWorkspaceIsToldAndTheSessionsItLeftAreShownThenEndedAtQuit) {
  std::vector<std::pair<std::string, std::string>> kinds = unusableWorkspaces();
  ASSERT_TRUE(host().prepare().ok());
  std::string folder = tmp_ + "/data/" + kBundleIdentifier;
  ASSERT_EQ(g_mkdir_with_parents(folder.c_str(), 0700), 0);
  for (size_t i = 0; i < kinds.size(); ++i) {
    const auto& [name, bytes] = kinds[i];
    SCOPED_TRACE(name);
    ASSERT_TRUE(g_file_set_contents(workspacePath().c_str(), bytes.data(), static_cast<gssize>(bytes.size()), nullptr));
    // The shells of the tabs the file once held run on in the helper.
    std::set<Uuid> left{Uuid::random(), Uuid::random()};
    for (const Uuid& pane : left) {
      HostResult<TerminalSessionHost::RunResult> made = host().run(
          {"new-session", "-d", "-s", TerminalSessionHost::sessionName(pane), "-x", "80", "-y", "24", "/bin/sh"});
      ASSERT_TRUE(made.ok() && made.value->status == 0) << (made.ok() ? made.value->output : made.error.description());
    }

    pid_t pid = start();
    // The window and the alert over it, both within the screen's width however long the text.
    ASSERT_FALSE(waitForWindow(pid, 2).empty()) << output(i).substr(0, 2000);
    for (const std::string& shown : visibleWindows(pid)) EXPECT_LE(frame(shown).value_or(Frame{}).width, 1000) << shown;
    std::string said = "Kavro: Kavro could not restore its tabs. The saved workspace could not be used (";
    ASSERT_TRUE(pollUntil([&] { return output(i).find(said) != std::string::npos; }, 10)) << output(i).substr(0, 2000);
    size_t kept = output(i).find("; it was kept as \"" + folder + "/workspace.json.rejected-");
    ASSERT_NE(kept, std::string::npos) << output(i).substr(0, 2000);
    // What is said stays short and printable, whatever the file quoted.
    std::string line = output(i).substr(output(i).find(said));
    line = line.substr(0, line.find('\n'));
    EXPECT_LT(line.size(), 1000u) << line.substr(0, 2000);
    EXPECT_TRUE(std::none_of(line.begin(), line.end(), [](char c) { return c >= 0 && c < ' '; })) << line;
    std::string keptPath = output(i).substr(kept + 18);
    keptPath = keptPath.substr(0, keptPath.find('"'));
    EXPECT_EQ(readFile(keptPath), bytes) << keptPath;
    // No fresh tab: each session in a tab of its own, attached.
    for (const Uuid& pane : left) EXPECT_TRUE(pollUntil([&] { return clientAttached(pane); })) << output(i);
    ASSERT_TRUE(pollUntil([&] {
      std::vector<Uuid> saved = savedPanes();
      return std::set<Uuid>(saved.begin(), saved.end()) == left && saved.size() == 2;
    })) << readFile(workspacePath());

    // A termination request ends the sessions as Quit does (the bus may be slow to carry the menu's).
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(waitExit(pid), 0) << output(i);
    EXPECT_EQ(host().sessionNames().value_or(std::vector<std::string>{}), std::vector<std::string>{});
    (void)unlink(keptPath.c_str());
  }
}

// Fault: a named pipe as the settings file held the start for ever, with no window and no word.
TEST_F(Launch, ANamedPipeForTheSettingsFileIsSetAsideAndSaidAndTheWindowComes) {
  const std::string folder = tmp_ + "/config/kavro";
  ASSERT_EQ(g_mkdir_with_parents(folder.c_str(), 0700), 0);
  const std::string path = folder + "/defaults";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  pid_t pid = start();
  // The window and the alert over it.
  ASSERT_FALSE(waitForWindow(pid, 2).empty()) << output(0).substr(0, 2000);
  const std::string said = "Kavro: Kavro could not read all of its settings. The settings file \"" + path +
                           "\" could not be used (cannot read: a named pipe, not a regular file); it was kept as \"" +
                           path + ".rejected-";
  EXPECT_TRUE(pollUntil([&] { return output(0).find(said) != std::string::npos; }, 10)) << output(0).substr(0, 2000);
  struct stat st {};
  EXPECT_NE(lstat(path.c_str(), &st), 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_EQ(waitExit(pid), 0) << output(0);
}

TEST_F(Launch, TwoLoginsRunSideBySideAndALaunchThatCannotReachTheRunningOneSaysSo) {
  pid_t first = start();
  ASSERT_FALSE(waitForWindow(first).empty()) << output(0);
  std::vector<Uuid> panes;
  ASSERT_TRUE(pollUntil([&] { return (panes = savedPanes()).size() == 1; }));

  // Another login of the same user: a runtime directory and a session bus of its own.
  char* made = g_dir_make_tmp("kavro-run-XXXXXX", nullptr);
  ASSERT_TRUE(made);
  std::string otherRuntime = made;
  g_free(made);
  extraRemovals_.push_back(otherRuntime);
  std::string otherPrivate = otherRuntime + "/" + kBundleIdentifier;
  extraPrivateDirs_.push_back(otherPrivate);
  ASSERT_EQ(mkdir((tmp_ + "/data2").c_str(), 0700), 0);
  std::string otherBus = "unix:path=" + otherRuntime + "/bus";
  std::string address = "--address=" + otherBus;
  const char* busArgv[] = {"dbus-daemon", "--session", "--nofork", address.c_str(), nullptr};
  pid_t bus = -1;
  ASSERT_EQ(posix_spawnp(&bus, "dbus-daemon", nullptr, nullptr, const_cast<char**>(busArgv), environ), 0);
  started_.push_back(bus);
  ASSERT_TRUE(pollUntil([&] { return exists(otherRuntime + "/bus"); }));
  environment["XDG_RUNTIME_DIR"] = otherRuntime;
  environment["XDG_DATA_HOME"] = tmp_ + "/data2";
  environment["DBUS_SESSION_BUS_ADDRESS"] = otherBus;
  pid_t second = start();
  ASSERT_FALSE(waitForWindow(second).empty()) << output(1);
  TerminalSessionHost otherHost(KAVRO_HELPER, otherPrivate);
  std::map<Uuid, TerminalSessionHost::State> otherPanes;
  ASSERT_TRUE(pollUntil([&] { return (otherPanes = otherHost.poll()).size() == 1; })) << output(1);
  EXPECT_EQ(otherPanes.count(panes[0]), 0u);
  EXPECT_EQ(kill(first, 0), 0) << "the first runs on";
  EXPECT_EQ(host().poll().count(panes[0]), 1u);

  // A launch in the first login that cannot reach the first instance over a bus (its bus is
  // broken): it says why and fails at once, without a window, and the first runs on.
  environment.erase("XDG_RUNTIME_DIR");
  environment.erase("XDG_DATA_HOME");
  environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + tmp_ + "/no-bus";
  pid_t third = start();
  EXPECT_EQ(waitExit(third), 1) << output(2);
  EXPECT_NE(output(2).find("Kavro: Kavro is already running for this user. Another Kavro holds the lock in \"" +
                           privateDir_ + "\""),
            std::string::npos)
      << output(2);
  // The start-up ended the application before its main loop ran, which must not then be run.
  EXPECT_EQ(output(2).find("CRITICAL"), std::string::npos) << output(2);
  EXPECT_EQ(kill(first, 0), 0);

  ASSERT_EQ(kill(second, SIGTERM), 0);
  EXPECT_EQ(waitExit(second), 0) << output(1);
  ASSERT_EQ(kill(first, SIGTERM), 0);
  EXPECT_EQ(waitExit(first), 0) << output(0);
  EXPECT_EQ(host().poll().count(panes[0]), 0u);
}

TEST_F(Launch, AnUnwritableWorkspaceIsSaidOnceAndTheLastShellEndingEndsKavro) {
  // A file where the workspace's folder should be.
  std::string blocker = tmp_ + "/data/" + kBundleIdentifier;
  ASSERT_TRUE(g_file_set_contents(blocker.c_str(), "kept", -1, nullptr));
  pid_t pid = start();
  ASSERT_FALSE(waitForWindow(pid, 2).empty()) << output(0);
  std::string said = "Kavro: Kavro cannot save its tabs. Your tabs will not be restored: \"" + workspacePath() +
                     "\" cannot be written (Not a directory). Kavro keeps trying.";
  ASSERT_TRUE(pollUntil([&] { return output(0).find(said) != std::string::npos; }, 10)) << output(0);
  std::optional<Uuid> pane;
  ASSERT_TRUE(pollUntil([&] {
    std::optional<std::vector<std::string>> names = host().sessionNames();
    if (!names || names->size() != 1) return false;
    pane = TerminalSessionHost::paneOfSession((*names)[0]);
    return pane && clientAttached(*pane);
  }));
  // A few checkpoints later the failure has been tried again, and said only once.
  g_usleep(5 * G_USEC_PER_SEC);
  size_t first = output(0).find(said);
  EXPECT_EQ(output(0).find(said, first + 1), std::string::npos) << output(0);
  EXPECT_EQ(readFile(blocker), "kept");

  // Ctrl-D in the last shell (sent through the helper: the alert holds the keyboard) closes its
  // tab, and with it the window and Kavro.
  HostResult<TerminalSessionHost::RunResult> sent =
      host().run({"send-keys", "-t", TerminalSessionHost::paneTarget(*pane), "C-d"});
  ASSERT_TRUE(sent.ok() && sent.value->status == 0);
  EXPECT_EQ(waitExit(pid, 90), 0) << output(0);
  EXPECT_EQ(host().sessionNames().value_or(std::vector<std::string>{}), std::vector<std::string>{});
}

TEST_F(Launch, APreservingTerminationKeepsEverySessionForTheNextStart) {
  pid_t first = start();
  ASSERT_FALSE(waitForWindow(first).empty()) << output(0);
  std::vector<Uuid> panes;
  ASSERT_TRUE(pollUntil([&] { return (panes = savedPanes()).size() == 1; }));
  std::optional<std::string> shell;
  // Asked in the moment its session is being made, the helper has answered with an empty pid.
  ASSERT_TRUE(pollUntil([&] { return (shell = paneValue(panes[0], "#{pane_pid}")).value_or("") != ""; }));

  // What "Install and Relaunch" does: the flag is set, then the application is asked to end.
  std::string path = "/" + std::string(kBundleIdentifier);
  std::replace(path.begin(), path.end(), '.', '/');
  ASSERT_TRUE(capture({"env", "DBUS_SESSION_BUS_ADDRESS=" + Desktop::busAddress, "gdbus", "call", "--session",
                       "--dest", kBundleIdentifier, "--object-path", path, "--method", "org.gtk.Actions.Activate",
                       "test-preserve-sessions", "[]", "{}"}));
  EXPECT_EQ(waitExit(first), 0) << output(0);
  EXPECT_EQ(host().poll().count(panes[0]), 1u) << "the helper session outlives the process";
  EXPECT_EQ(savedPanes(), panes);

  // The next start attaches to the same program instead of making a session.
  pid_t second = start();
  ASSERT_FALSE(waitForWindow(second).empty()) << output(1);
  EXPECT_TRUE(pollUntil([&] { return clientAttached(panes[0]); }));
  EXPECT_EQ(paneValue(panes[0], "#{pane_pid}"), shell);

  // A termination signal is a termination request like Quit, and the flag is clear this time.
  std::optional<TerminalSessionHost::ProcessIdentity> program = TerminalSessionHost::processIdentity(std::stoi(*shell));
  ASSERT_TRUE(program);
  ASSERT_EQ(kill(second, SIGTERM), 0);
  EXPECT_EQ(waitExit(second), 0) << output(1);
  EXPECT_EQ(host().poll().count(panes[0]), 0u);
  EXPECT_TRUE(savedPanes().empty());
  // Kavro ends without tearing its terminals down, but the session's program ends with it and the
  // helper's server, left without sessions, ends too.
  EXPECT_TRUE(pollUntil([&] { return !TerminalSessionHost::isLive(*program); }, 10));
  EXPECT_TRUE(pollUntil([&] { return !host().sessionNames(); }, 10)) << "a helper server is left";
}


TEST_F(Launch, AKilledApplicationComesBackWithEveryTabAndSplitOnTheSamePrograms) {
  pid_t first = start();
  std::string window = waitForWindow(first);
  ASSERT_FALSE(window.empty()) << output(0);
  ASSERT_TRUE(pollUntil([&] { return savedPanes().size() == 1; })) << readFile(workspacePath());
  ASSERT_TRUE(typeKeys(window, {"super+d"}));
  ASSERT_TRUE(pollUntil([&] { return savedPanes().size() == 2; })) << readFile(workspacePath());
  ASSERT_TRUE(typeKeys(window, {"super+t"}));
  ASSERT_TRUE(pollUntil([&] {
    auto w = workspace();
    return w && w->list.tabs.size() == 2 && savedPanes().size() == 3;
  })) << readFile(workspacePath());
  std::vector<Uuid> panes = savedPanes();
  std::map<Uuid, std::string> programs;
  for (const Uuid& pane : panes) {
    std::optional<std::string> pid;
    ASSERT_TRUE(pollUntil([&] { return (pid = paneValue(pane, "#{pane_pid}")).value_or("") != ""; }));
    programs[pane] = *pid;
  }

  ASSERT_EQ(kill(first, SIGKILL), 0);
  waitExit(first);
  pid_t second = start();
  ASSERT_FALSE(waitForWindow(second).empty()) << output(1);
  for (const Uuid& pane : panes) EXPECT_TRUE(pollUntil([&] { return clientAttached(pane); }));
  EXPECT_EQ(savedPanes(), panes);
  for (const Uuid& pane : panes) EXPECT_EQ(paneValue(pane, "#{pane_pid}"), programs[pane]);
  ASSERT_TRUE(workspace());
  EXPECT_EQ(workspace()->list.tabs[0].layout.panes().size(), 2u);
}

TEST_F(Launch, ADirectoryNamedWithShellCharactersIsSavedASplitStartsThereAndANewTabAtHome) {
  std::string odd = tmp_ + "/a b\"$(x)#{y}";
  std::string window;
  std::vector<Uuid> panes;
  ASSERT_NO_FATAL_FAILURE(startInDirectory(odd, window, panes));

  ASSERT_TRUE(typeKeys(window, {"super+d"}));
  ASSERT_TRUE(pollUntil([&] { return savedPanes().size() == 2; }));
  Uuid split = savedPanes()[1] == panes[0] ? savedPanes()[0] : savedPanes()[1];
  EXPECT_TRUE(pollUntil([&] { return paneValue(split, "#{pane_current_path}") == odd; }));
  EXPECT_TRUE(pollUntil([&] { return directoryOf(split) == odd; })) << readFile(workspacePath());

  // A new tab does not take the selected pane's directory: it starts at home.
  ASSERT_TRUE(typeKeys(window, {"super+t"}));
  ASSERT_TRUE(pollUntil([&] { return savedPanes().size() == 3; })) << readFile(workspacePath());
  Uuid tab = savedPanes().back();
  EXPECT_TRUE(pollUntil([&] { return paneValue(tab, "#{pane_current_path}") == tmp_ + "/home"; }))
      << paneValue(tab, "#{pane_current_path}").value_or("no pane");
}

TEST_F(Launch, APinnedTabComesBackPinnedWithANewShellAfterTheWindowClosed) {
  pid_t pid = start();
  std::string window = waitForWindow(pid);
  ASSERT_FALSE(window.empty()) << output(0);
  std::vector<Uuid> panes;
  ASSERT_TRUE(pollUntil([&] { return (panes = savedPanes()).size() == 1; }));
  std::optional<std::string> shell;
  ASSERT_TRUE(pollUntil([&] { return (shell = paneValue(panes[0], "#{pane_pid}")).value_or("") != ""; }));

  ASSERT_TRUE(chooseFromTabMenu(pid, window, pinRow, [&] {
    auto w = workspace();
    return w && w->list.tabs.size() == 1 && w->list.tabs[0].isPinned;
  })) << readFile(workspacePath());
  // An unpinned tab beside it is not kept.
  ASSERT_TRUE(typeKeys(window, {"super+t"}));
  ASSERT_TRUE(pollUntil([&] { return savedPanes().size() == 2; })) << readFile(workspacePath());

  // The close button, first of the window's buttons at the head of the sidebar, ends the
  // application; the pinned tab is kept for the next start. A click that comes before the window
  // takes the pointer is lost: it is tried again.
  std::optional<Frame> origin = frame(window);
  ASSERT_TRUE(origin);
  bool closed = false;
  for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
    ASSERT_TRUE(clickAt(origin->x + 36, origin->y + 55));
    closed = pollUntil([&] { return visibleWindows(pid).empty(); }, 20);
  }
  ASSERT_TRUE(closed);
  EXPECT_EQ(waitExit(pid, 90), 0) << output(0);
  EXPECT_EQ(host().poll().count(panes[0]), 0u) << "closing ends the sessions";
  pid = start();
  ASSERT_FALSE(waitForWindow(pid).empty()) << output(1);
  ASSERT_TRUE(pollUntil([&] {
    auto w = workspace();
    return w && w->list.tabs.size() == 1 && w->list.tabs[0].isPinned && savedPanes().size() == 1;
  })) << readFile(workspacePath());
  std::optional<std::string> next;
  Uuid pane = savedPanes()[0];
  ASSERT_TRUE(pollUntil([&] { return (next = paneValue(pane, "#{pane_pid}")).value_or("") != ""; }));
  EXPECT_NE(next, shell) << "a new shell";
}

TEST_F(Launch, ASavedDirectoryTakenWithOptionClickMovesTheFocusedPaneThere) {
  std::string saved = tmp_ + "/saved dir";
  std::string window;
  std::vector<Uuid> panes;
  ASSERT_NO_FATAL_FAILURE(startInDirectory(saved, window, panes));
  pid_t pid = started_.back();

  ASSERT_TRUE(chooseFromTabMenu(pid, window, saveDirectoryRow, [&] {
    return readFile(tmp_ + "/config/kavro/defaults").find("saved dir") != std::string::npos;
  }));

  // A split starts in the same directory; its shell then goes elsewhere.
  ASSERT_TRUE(typeKeys(window, {"super+d"}));
  ASSERT_TRUE(pollUntil([&] { return savedPanes().size() == 2; }));
  Uuid split = savedPanes()[1] == panes[0] ? savedPanes()[0] : savedPanes()[1];
  ASSERT_TRUE(pollUntil([&] { return paneValue(split, "#{pane_current_path}") == saved; }));
  ASSERT_TRUE(typeLine(window, "cd /"));
  ASSERT_TRUE(pollUntil([&] { return paneValue(split, "#{pane_current_path}") == "/"; }));

  // The saved-directories button beside the window buttons; its first row is the directory.
  auto firstRow = [](const Frame& menu) { return menu.y + 24; };
  EXPECT_TRUE(chooseFromMenu(pid, window, 160, 55, 1, firstRow, {"alt"},
                             [&] { return paneValue(split, "#{pane_current_path}") == saved; }));
  EXPECT_EQ(savedPanes().size(), 2u) << "a change of directory, not a split";
  EXPECT_EQ(paneValue(panes[0], "#{pane_current_path}"), saved);
}

// The menu's commands on live panes: what a key does is read back from the helper's panes.
class Commands : public Launch {
 protected:
  std::string screen(const Uuid& pane) {
    HostResult<TerminalSessionHost::RunResult> r =
        host().run({"capture-pane", "-p", "-t", TerminalSessionHost::paneTarget(pane)});
    return r.ok() && r.value->status == 0 ? r.value->output : "";
  }
  bool shows(const Uuid& pane, const std::string& text) { return screen(pane).find(text) != std::string::npos; }
  // The pane the typed line reached: its echo shows there and in no other pane.
  void expectTypedInto(const std::string& window, const Uuid& pane, const std::vector<Uuid>& others,
                       const std::string& mark) {
    SCOPED_TRACE(mark);
    ASSERT_TRUE(typeLine(window, "echo " + mark));
    EXPECT_TRUE(pollUntil([&] { return shows(pane, mark); })) << screen(pane);
    for (const Uuid& other : others) EXPECT_FALSE(shows(other, mark)) << screen(other);
  }
  // The first tab's panes in the layout's order: a split's first side before its second.
  std::vector<Uuid> firstTabPanes() {
    std::vector<Uuid> ids;
    if (auto w = workspace(); w && !w->list.tabs.empty())
      for (const tabs::Pane& pane : w->list.tabs[0].layout.panes()) ids.push_back(pane.id);
    return ids;
  }
  void startOnePane(std::string& window, Uuid& pane) {
    pid_t pid = start();
    window = waitForWindow(pid);
    ASSERT_FALSE(window.empty()) << output(0);
    std::vector<Uuid> panes;
    ASSERT_TRUE(pollUntil([&] { return (panes = savedPanes()).size() == 1; })) << output(0);
    pane = panes[0];
    ASSERT_TRUE(pollUntil([&] { return clientAttached(pane) && !screen(pane).empty(); }))
        << "attached: " << clientAttached(pane) << ", screen: " << screen(pane) << "\n" << output(0);
  }
  bool activate(const std::string& action) {
    std::string path = "/" + std::string(kBundleIdentifier);
    std::replace(path.begin(), path.end(), '.', '/');
    return capture({"env", "DBUS_SESSION_BUS_ADDRESS=" + Desktop::busAddress, "gdbus", "call", "--session", "--dest",
                    kBundleIdentifier, "--object-path", path, "--method", "org.gtk.Actions.Activate", action, "[]",
                    "{}"})
        .has_value();
  }
};

TEST_F(Commands, ClearEndsTheHistoryAndASplitDownTakesTheTyping) {
  std::string window;
  Uuid top;
  ASSERT_NO_FATAL_FAILURE(startOnePane(window, top));

  // Super-K clears the pane and the helper's history of it.
  ASSERT_TRUE(typeLine(window, "seq 1 500"));
  ASSERT_TRUE(pollUntil([&] { return shows(top, "\n500\n"); })) << screen(top);
  ASSERT_NE(paneValue(top, "#{history_size}"), "0");
  ASSERT_TRUE(typeKeys(window, {"super+k"}));
  EXPECT_TRUE(pollUntil([&] { return paneValue(top, "#{history_size}") == "0"; }));
  EXPECT_TRUE(pollUntil([&] { return !shows(top, "499"); })) << screen(top);

  // Super-Shift-D splits down: the new pane below, and the typing goes to it.
  ASSERT_TRUE(typeKeys(window, {"super+shift+d"}));
  ASSERT_TRUE(pollUntil([&] { return firstTabPanes().size() == 2; })) << readFile(workspacePath());
  const Uuid bottom = firstTabPanes()[1];
  ASSERT_EQ(firstTabPanes()[0], top);
  EXPECT_EQ(workspace()->list.tabs[0].layout.direction(), tabs::Direction::down);
  ASSERT_TRUE(pollUntil([&] { return clientAttached(bottom) && !screen(bottom).empty(); }));
  expectTypedInto(window, bottom, {top}, "typed-below");
}

// Keys typed while a new split's session was still being made were dropped.
TEST_F(Commands, KeysTypedRightAfterASplitReachItsShell) {
  std::string window;
  Uuid first;
  ASSERT_NO_FATAL_FAILURE(startOnePane(window, first));
  // The split and a line at once: every key is in before the helper has made the session. The
  // shell prints "abcd" only when every key of the line came, in order.
  ASSERT_TRUE(typeKeys(window, {"super+d", "e", "c", "h", "o", "space", "a", "b", "quotedbl", "quotedbl", "c", "d",
                                "Return"}));
  ASSERT_TRUE(pollUntil([&] { return firstTabPanes().size() == 2; })) << readFile(workspacePath());
  const Uuid split = firstTabPanes()[1];
  EXPECT_TRUE(pollUntil([&] { return shows(split, "\nabcd\n"); })) << screen(split);
  EXPECT_FALSE(shows(first, "abcd")) << screen(first);
}

TEST_F(Commands, PaneKeysMoveTheTypingByPlaceAndInOrder) {
  std::string window;
  Uuid top;
  ASSERT_NO_FATAL_FAILURE(startOnePane(window, top));
  // A pane below, and one beside that, so that every arrow has somewhere to go.
  ASSERT_TRUE(typeKeys(window, {"super+shift+d"}));
  ASSERT_TRUE(pollUntil([&] { return firstTabPanes().size() == 2; })) << readFile(workspacePath());
  const Uuid bottom = firstTabPanes()[1];
  ASSERT_TRUE(typeKeys(window, {"super+d"}));
  ASSERT_TRUE(pollUntil([&] { return firstTabPanes().size() == 3; })) << readFile(workspacePath());
  std::vector<Uuid> three = firstTabPanes();
  ASSERT_EQ(three[0], top);
  ASSERT_EQ(three[1], bottom);
  const Uuid right = three[2];
  ASSERT_TRUE(pollUntil([&] { return clientAttached(right) && !screen(right).empty(); }));

  struct Step {
    const char* keys;
    Uuid pane;
    const char* mark;
  };
  const Step steps[] = {
      {"super+alt+Left", bottom, "went-left"},      {"super+alt+Right", right, "went-right"},
      {"super+alt+Up", top, "went-up"},             {"super+alt+Down", bottom, "went-down"},
      {"super+bracketright", right, "went-next"},   {"super+bracketright", top, "wrapped-next"},
      {"super+bracketleft", right, "wrapped-prev"}, {"super+bracketleft", bottom, "went-prev"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.keys);
    ASSERT_TRUE(typeKeys(window, {step.keys}));
    std::vector<Uuid> others;
    for (const Uuid& p : three)
      if (p != step.pane) others.push_back(p);
    expectTypedInto(window, step.pane, others, step.mark);
  }
}

TEST_F(Commands, AboutAndAcknowledgementsShowTheirWindows) {
  pid_t pid = start();
  ASSERT_FALSE(waitForWindow(pid).empty()) << output(0);
  ASSERT_TRUE(activate("about"));
  std::string about = waitForWindow(pid, 2);
  ASSERT_FALSE(about.empty()) << output(0);
  EXPECT_EQ(capture({"xdotool", "getwindowname", about}), "About Kavro\n");

  // The build tree ships the libraries' licences beside the program, so they are shown in a
  // window rather than handed to a file manager the machine may not have.
  ASSERT_TRUE(activate("acknowledgements"));
  EXPECT_TRUE(pollUntil([&] {
    for (const std::string& w : visibleWindows(pid))
      if (capture({"xdotool", "getwindowname", w}) == "Acknowledgements\n") return true;
    return false;
  })) << output(0);
}

// The X server's own key repeat made slow while the object lives: 200 ms before the first
// repeat, then two a second, so that nearly every repeat of a held key is the view's own.
class SlowKeyRepeat {
 public:
  SlowKeyRepeat() : display_(XOpenDisplay(nullptr)) {
    if (display_ && XkbGetAutoRepeatRate(display_, XkbUseCoreKbd, &delay_, &interval_))
      set_ = XkbSetAutoRepeatRate(display_, XkbUseCoreKbd, 200, 500);
    if (display_) XSync(display_, False);
  }
  ~SlowKeyRepeat() {
    if (set_) XkbSetAutoRepeatRate(display_, XkbUseCoreKbd, delay_, interval_);
    if (display_) XCloseDisplay(display_);
  }
  bool ready() const { return set_; }

 private:
  Display* display_;
  unsigned delay_ = 0, interval_ = 0;
  bool set_ = false;
};

TEST_F(Commands, AHeldArrowRepeatsSixtyTimesASecondWithFasterCursorMovementAndAtTheSystemsRateWithout) {
  SlowKeyRepeat slow;
  ASSERT_TRUE(slow.ready());
  std::string window;
  Uuid pane;
  ASSERT_NO_FATAL_FAILURE(startOnePane(window, pane));
  ASSERT_TRUE(typeLine(window, "stty raw -echo; cat -v"));
  // A login shell's start-up files may keep it a while before it reads the line.
  ASSERT_TRUE(pollUntil([&] { return paneValue(pane, "#{pane_current_command}") == "cat"; }, 120))
      << paneValue(pane, "#{pane_current_command}").value_or("none") << "\n" << screen(pane);
  // All cat showed, its lines joined, and the part of it between two marks typed into it.
  auto shown = [&] {
    HostResult<TerminalSessionHost::RunResult> r =
        host().run({"capture-pane", "-p", "-J", "-S", "-", "-t", TerminalSessionHost::paneTarget(pane)});
    std::string text = r.ok() && r.value->status == 0 ? r.value->output : "";
    std::erase(text, '\n');
    return text;
  };
  auto between = [&](const std::string& from, const std::string& to) {
    const std::string text = shown();
    const size_t start = text.rfind(from);
    if (start == std::string::npos) return std::string();
    const size_t end = text.find(to, start);
    return text.substr(start + from.size(), end == std::string::npos ? std::string::npos : end - start - from.size());
  };
  auto typeMark = [&](const std::string& mark) {
    return capture({"xdotool", "windowfocus", "--sync", window, "type", mark}) &&
           pollUntil([&] { return shown().find(mark) != std::string::npos; });
  };
  auto arrows = [](const std::string& text) {
    size_t n = 0;
    for (size_t at = text.find("^[[C"); at != std::string::npos; at = text.find("^[[C", at + 1)) ++n;
    return n;
  };
  // Holds Right for about three seconds; how long it was held, in seconds. On a loaded machine the
  // software renderer has held the main loop for two seconds at once, the key's press, repeats and
  // release then all handled after it: three leave a second of repeats to count at the least.
  auto holdRight = [&] {
    const gint64 start = g_get_monotonic_time();
    EXPECT_TRUE(capture({"xdotool", "windowfocus", "--sync", window, "keydown", "Right", "sleep", "3", "keyup", "Right"}));
    return double(g_get_monotonic_time() - start) / G_USEC_PER_SEC;
  };

  // A first hold draws what the arrows show for the first time; on a software renderer that may
  // hold the main loop longer than the repeat makes up for.
  (void)holdRight();
  // On by default: 60 a second from the X server's first repeat, 200 ms into the hold, on. A
  // loaded machine's long frames may cost some.
  ASSERT_TRUE(typeMark("[one]"));
  double held = holdRight();
  ASSERT_TRUE(typeMark("[two]"));
  const size_t fast = arrows(between("[one]", "[two]"));
  EXPECT_GE(fast, 40u) << "held for " << held << " s: " << shown();
  EXPECT_LE(fast, size_t(1 + 60 * held + 2)) << "held for " << held << " s: " << shown();
  // The release stopped it: nothing comes after it. The next mark goes the keyboard's way after
  // the release, so a repeat that went on would stand before it (or in it, and the mark would not
  // show); one that went on after it would be counted in the slow hold's arrows below.
  ASSERT_TRUE(typeMark("[three]")) << "[three] never showed whole: " << shown();
  EXPECT_EQ(between("[two]", "[three]"), "") << shown();

  // Off: the press and the X server's own repeats, two a second.
  ASSERT_TRUE(activate("toggle-fast-cursor-repeat"));
  ASSERT_TRUE(pollUntil([&] {
    return readFile(tmp_ + "/config/kavro/defaults").find("Kavro.FastCursorRepeat=false") != std::string::npos;
  }));
  held = holdRight();
  ASSERT_TRUE(typeMark("[four]"));
  const size_t slowly = arrows(between("[three]", "[four]"));
  EXPECT_GE(slowly, 2u) << "held for " << held << " s";
  EXPECT_LE(slowly, size_t(1 + 2 * held + 1)) << "held for " << held << " s";
}


// The mouse in a pane, as a pointer and a wheel on the X server make it: one notch scrolls the
// helper's history five lines; a triple click selects the line under the pointer and Copy puts
// it on the clipboard; Shift with a double click extends the selection in copy mode; a Ctrl+click on
// a program's link opens it with the desktop's handler for its scheme; and a program that turned
// mouse reporting on gets a drag and stays out of copy mode.
TEST_F(Commands, TheMouseScrollsSelectsOpensLinksAndReachesPrograms) {
  // The desktop's handler for web links: a script that notes what it was asked to open.
  const std::string opened = tmp_ + "/opened", opener = tmp_ + "/opener";
  ASSERT_TRUE(g_file_set_contents(opener.c_str(), ("#!/bin/sh\necho \"$1\" >> " + opened + "\n").c_str(), -1, nullptr));
  ASSERT_EQ(chmod(opener.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((tmp_ + "/data/applications").c_str(), 0700), 0);
  const std::string entry = "[Desktop Entry]\nType=Application\nName=Opener\nExec=" + opener +
                            " %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n";
  ASSERT_TRUE(g_file_set_contents((tmp_ + "/data/applications/kavro-test-opener.desktop").c_str(), entry.c_str(), -1,
                                  nullptr));
  ASSERT_TRUE(g_file_set_contents((tmp_ + "/config/mimeapps.list").c_str(),
                                  "[Default Applications]\nx-scheme-handler/https=kavro-test-opener.desktop\n", -1,
                                  nullptr));

  std::string window;
  Uuid pane;
  ASSERT_NO_FATAL_FAILURE(startOnePane(window, pane));
  std::optional<Frame> f = frame(window);
  ASSERT_TRUE(f);
  // A point well inside the terminal, right of the sidebar.
  const int px = f->x + f->width * 2 / 3, py = f->y + f->height / 2;
  auto value = [&](const std::string& format) { return paneValue(pane, format).value_or("?"); };
  auto xdo = [&](std::vector<std::string> argv) {
    argv.insert(argv.begin(), "xdotool");
    return capture(argv).has_value();
  };
  auto clipboard = [&] { return capture({"xclip", "-o", "-selection", "clipboard"}).value_or(""); };
  auto count = [](const std::string& text, const std::string& word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
  };

  // The wheel: one notch, five lines.
  // Under load the window may take the keyboard a little after it shows: the first line is typed
  // again until the shell has it.
  bool listed = false;
  for (int attempt = 0; attempt < 3 && !listed; ++attempt) {
    ASSERT_TRUE(typeLine(window, "seq 1 300"));
    listed = pollUntil([&] { return shows(pane, "\n300\n"); }, 20);
  }
  ASSERT_TRUE(listed) << screen(pane);
  ASSERT_TRUE(xdo({"mousemove", std::to_string(px), std::to_string(py), "sleep", "0.5", "click", "4"}));
  EXPECT_TRUE(pollUntil([&] { return value("#{scroll_position}") == "5"; }, 10)) << value("#{scroll_position}");
  ASSERT_TRUE(xdo({"click", "4"}));
  EXPECT_TRUE(pollUntil([&] { return value("#{scroll_position}") == "10"; }, 10)) << value("#{scroll_position}");
  g_usleep(500'000);
  EXPECT_EQ(value("#{scroll_position}"), "10");
  // A key leaves copy mode and reaches the shell.
  ASSERT_TRUE(typeLine(window, "clear; for i in $(seq 1 60); do echo kavro-line-mark; done"));
  ASSERT_TRUE(pollUntil([&] { return value("#{pane_in_mode}") == "0" && count(screen(pane), "kavro-line-mark\n") > 10; }))
      << screen(pane);

  // Clicks at the point until they select and Copy puts what `copied` wants on the clipboard. The
  // helper counts repeated clicks within its own interval, which a loaded machine may stretch:
  // a try that came out as another count leaves copy mode with a click and starts again.
  auto selectAndCopy = [&](int clicks, const std::function<bool(const std::string&)>& copied) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (value("#{pane_in_mode}") == "1") {
        (void)xdo({"click", "1"});
        pollUntil([&] { return value("#{pane_in_mode}") == "0"; }, 5);
        g_usleep(600'000);
      }
      if (!xdo({"mousemove", std::to_string(px), std::to_string(py), "sleep", "0.3", "click", "--repeat",
                std::to_string(clicks), "--delay", "80", "1"}))
        return false;
      if (!pollUntil([&] { return value("#{pane_in_mode}#{selection_present}") == "11"; }, 5)) continue;
      if (typeKeys(window, {"super+c"}) && pollUntil([&] { return copied(clipboard()); }, 5)) return true;
    }
    return false;
  };
  // A triple click, then Copy: the one line under the pointer.
  EXPECT_TRUE(selectAndCopy(3, [](const std::string& c) { return c == "kavro-line-mark\n" || c == "kavro-line-mark"; }))
      << clipboard();
  // A double click selects a word; Shift with a double click three lines lower grows the selection
  // over them, still in copy mode.
  ASSERT_TRUE(selectAndCopy(2, [](const std::string& c) {
    return c == "kavro" || c == "line" || c == "mark";
  })) << clipboard();
  ASSERT_TRUE(xdo({"mousemove", std::to_string(px), std::to_string(py + 60), "sleep", "0.5", "keydown", "shift",
                   "click", "--repeat", "2", "--delay", "120", "1", "keyup", "shift"}));
  // The selection has grown from the word to the line of the click, still in copy mode.
  const std::string grownFormat = "#{pane_in_mode}#{selection_present}#{scroll_position} #{selection_start_y} #{selection_end_y}";
  EXPECT_TRUE(pollUntil([&] {
    char state[8] = {};
    int top = 0, bottom = 0;
    return std::sscanf(value(grownFormat).c_str(), "%7s %d %d", state, &top, &bottom) == 3 &&
           std::string(state) == "110" && std::abs(bottom - top) >= 1;
  }, 20)) << value(grownFormat);
  ASSERT_TRUE(typeKeys(window, {"super+c"}));
  EXPECT_TRUE(pollUntil([&] { return count(clipboard(), "kavro-line-mark") >= 2; }, 10)) << clipboard();

  // A program that reads the mouse gets the drag; the pane stays out of copy mode.
  ASSERT_TRUE(typeLine(window, "clear; printf '\\033[?1002h\\033[?1006h'; stty raw -echo; cat -v"));
  ASSERT_TRUE(pollUntil([&] { return value("#{mouse_any_flag}#{pane_current_command}") == "1cat"; }))
      << value("#{mouse_any_flag}#{pane_current_command}");
  ASSERT_TRUE(xdo({"mousemove", std::to_string(px), std::to_string(py), "sleep", "0.3", "mousedown", "1", "sleep",
                   "0.2", "mousemove", std::to_string(px + 40), std::to_string(py + 40), "sleep", "0.2", "mouseup",
                   "1"}));
  EXPECT_TRUE(pollUntil([&] { return shows(pane, "^[[<32;"); }, 10)) << screen(pane);
  EXPECT_EQ(value("#{pane_in_mode}"), "0");
}

TEST_F(Commands, ACtrlClickOnAProgramsLinkOpensIt) {
  // The desktop's handler for web links: a script that notes what it was asked to open.
  const std::string opened = tmp_ + "/opened", opener = tmp_ + "/opener";
  ASSERT_TRUE(g_file_set_contents(opener.c_str(), ("#!/bin/sh\necho \"$1\" >> " + opened + "\n").c_str(), -1, nullptr));
  ASSERT_EQ(chmod(opener.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((tmp_ + "/data/applications").c_str(), 0700), 0);
  const std::string entry = "[Desktop Entry]\nType=Application\nName=Opener\nExec=" + opener +
                            " %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n";
  ASSERT_TRUE(g_file_set_contents((tmp_ + "/data/applications/kavro-test-opener.desktop").c_str(), entry.c_str(), -1,
                                  nullptr));
  ASSERT_TRUE(g_file_set_contents((tmp_ + "/config/mimeapps.list").c_str(),
                                  "[Default Applications]\nx-scheme-handler/https=kavro-test-opener.desktop\n", -1,
                                  nullptr));

  std::string window;
  Uuid pane;
  ASSERT_NO_FATAL_FAILURE(startOnePane(window, pane));
  std::optional<Frame> f = frame(window);
  ASSERT_TRUE(f);
  // A point well inside the terminal, right of the sidebar.
  const int px = f->x + f->width * 2 / 3, py = f->y + f->height / 2;
  auto value = [&](const std::string& format) { return paneValue(pane, format).value_or("?"); };
  auto xdo = [&](std::vector<std::string> argv) {
    argv.insert(argv.begin(), "xdotool");
    return capture(argv).has_value();
  };
  auto count = [](const std::string& text, const std::string& word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
  };

  // A program's link: one link long enough to fill every row of the screen, whatever its width,
  // so that the point clicked is on it. (Lines of a shorter link wrap and leave the ends of
  // every other row empty; a click there rightly opens nothing.)
  ASSERT_TRUE(typeLine(window, "clear; printf '\\033]8;;https://osc8.kavro.invalid/x\\033\\\\%06000d\\033]8;;\\033\\\\\\n' 0"));
  ASSERT_TRUE(pollUntil([&] { return value("#{pane_in_mode}") == "0" && count(screen(pane), "0000000000") > 10; }))
      << screen(pane);
  ASSERT_TRUE(xdo({"mousemove", std::to_string(px), std::to_string(py), "sleep", "0.5", "keydown", "ctrl", "sleep",
                   "0.3", "mousemove", std::to_string(px + 5), std::to_string(py), "sleep", "0.3", "click", "1",
                   "keyup", "ctrl"}));
  EXPECT_TRUE(pollUntil([&] { return readFile(opened) == "https://osc8.kavro.invalid/x\n"; }, 15)) << readFile(opened);
  EXPECT_EQ(value("#{pane_in_mode}"), "0");

}

// The keys and clipboards of a Linux desktop on one live pane: the keyboard and menu paste of the
// clipboard, Shift-Insert's paste of PRIMARY, the keys that scroll or switch tabs leaving nothing
// at the prompt, F10 reaching the program, auto-typed text arriving whole, and the tab keys.
TEST_F(Commands, KeysAndClipboardsAsALinuxDesktopHasThem) {
  std::string window;
  Uuid pane;
  ASSERT_NO_FATAL_FAILURE(startOnePane(window, pane));
  auto offer = [&](const std::string& selection, const std::string& text) {
    std::string file = tmp_ + "/offered";
    std::ofstream(file) << text;
    // xclip stays behind as the selection's owner until another takes it.
    return capture({"sh", "-c", "xclip -selection " + selection + " -i '" + file + "' >/dev/null 2>&1"}).has_value();
  };
  auto ran = [&](const std::string& output) { return pollUntil([&] { return shows(pane, "\n" + output + "\n"); }); };

  // Scrolling and tab keys at the prompt leave nothing on its line: the line typed after them runs.
  ASSERT_TRUE(typeKeys(window, {"shift+Prior", "shift+Next", "shift+Home", "shift+End", "ctrl+Prior", "ctrl+Next"}));
  ASSERT_TRUE(pollUntil([&] { return paneValue(pane, "#{pane_in_mode}") == "0"; }));
  ASSERT_TRUE(typeLine(window, "echo keys-wh''ole"));
  EXPECT_TRUE(ran("keys-whole")) << screen(pane);
  // Shift-Insert pastes the PRIMARY selection of another program.
  ASSERT_TRUE(offer("primary", "echo from-prim''ary"));
  ASSERT_TRUE(typeKeys(window, {"shift+Insert"}));
  // The paste comes once the selection's owner answered: Return must not come before it.
  ASSERT_TRUE(pollUntil([&] { return shows(pane, "echo from-prim''ary"); })) << screen(pane);
  ASSERT_TRUE(typeKeys(window, {"Return"}));
  EXPECT_TRUE(ran("from-primary")) << screen(pane);

  // Shift-Page Up scrolls the history through the helper's copy mode; Shift-End goes back down.
  // The page shown is the history alone: no position indicator of the mode covers its top line.
  ASSERT_TRUE(typeLine(window, "seq 1 300"));
  ASSERT_TRUE(ran("300"));
  ASSERT_TRUE(typeKeys(window, {"shift+Prior"}));
  EXPECT_TRUE(pollUntil([&] { return paneValue(pane, "#{pane_in_mode} #{scroll_position}") > "1 0"; }))
      << paneValue(pane, "#{pane_in_mode} #{scroll_position}").value_or("none");
  {
    std::istringstream page(screen(pane));
    std::vector<std::string> lines;
    for (std::string line; std::getline(page, line);) lines.push_back(line);
    ASSERT_GT(lines.size(), 2u);
    for (size_t i = 0; i < lines.size(); i++) {
      EXPECT_EQ(lines[i].find_first_not_of("0123456789"), std::string::npos) << "line " << i << ": " << lines[i];
      if (i > 0) EXPECT_EQ(std::atoi(lines[i].c_str()), std::atoi(lines[i - 1].c_str()) + 1) << "line " << i;
    }
  }
  ASSERT_TRUE(typeKeys(window, {"shift+End"}));
  EXPECT_TRUE(pollUntil([&] { return paneValue(pane, "#{pane_in_mode}") == "0"; }));
  // Shift-Home goes to the top of the history, its first line shown as it stands.
  ASSERT_TRUE(typeKeys(window, {"shift+Home"}));
  EXPECT_TRUE(pollUntil([&] { return paneValue(pane, "#{pane_in_mode}") == "1"; }));
  HostResult<TerminalSessionHost::RunResult> history =
      host().run({"capture-pane", "-p", "-M", "-S", "-", "-E", "-", "-t", TerminalSessionHost::paneTarget(pane)});
  ASSERT_TRUE(history.ok() && history.value->status == 0);
  std::string shown = screen(pane), first = history.value->output;
  EXPECT_EQ(shown.substr(0, shown.find('\n')), first.substr(0, first.find('\n'))) << shown;
  ASSERT_TRUE(typeKeys(window, {"shift+End"}));
  EXPECT_TRUE(pollUntil([&] { return paneValue(pane, "#{pane_in_mode}") == "0"; }));

  // The clipboard, by the key and by the menu's item, which pastes what another program copied.
  ASSERT_TRUE(offer("clipboard", "echo by-the-k''ey"));
  ASSERT_TRUE(typeKeys(window, {"ctrl+shift+v"}));
  ASSERT_TRUE(pollUntil([&] { return shows(pane, "echo by-the-k''ey"); })) << screen(pane);
  ASSERT_TRUE(typeKeys(window, {"Return"}));
  EXPECT_TRUE(ran("by-the-key")) << screen(pane);
  ASSERT_TRUE(offer("clipboard", "echo by-the-me''nu"));
  std::string path = "/" + std::string(kBundleIdentifier);
  std::replace(path.begin(), path.end(), '.', '/');
  ASSERT_TRUE(capture({"env", "DBUS_SESSION_BUS_ADDRESS=" + Desktop::busAddress, "gdbus", "call", "--session",
                       "--dest", kBundleIdentifier, "--object-path", path + "/window/1", "--method",
                       "org.gtk.Actions.Activate", "paste", "[]", "{}"}));
  ASSERT_TRUE(pollUntil([&] { return shows(pane, "echo by-the-me''nu"); })) << screen(pane);
  ASSERT_TRUE(typeKeys(window, {"Return"}));
  EXPECT_TRUE(ran("by-the-menu")) << screen(pane);
  // Copy puts the pane's selection on the clipboard for other programs.
  ASSERT_TRUE(typeKeys(window, {"ctrl+shift+a", "ctrl+shift+c"}));
  EXPECT_TRUE(pollUntil([&] {
    return capture({"xclip", "-o", "-selection", "clipboard"}).value_or("").find("by-the-menu") != std::string::npos;
  }));

  // F10 is the program's.
  ASSERT_TRUE(typeLine(window, "stty raw -echo; cat -v"));
  ASSERT_TRUE(pollUntil([&] { return paneValue(pane, "#{pane_current_command}") == "cat"; }, 60));
  ASSERT_TRUE(typeKeys(window, {"F10"}));
  EXPECT_TRUE(pollUntil([&] { return shows(pane, "^[[21~"); })) << screen(pane);
  ASSERT_TRUE(typeKeys(window, {"ctrl+c"}));

  // The tab keys: Alt with a digit, Control-Page Up/Down, Control-(Shift-)Tab, and Super's too.
  ASSERT_TRUE(typeKeys(window, {"ctrl+shift+t"}));
  ASSERT_TRUE(pollUntil([&] { return workspace() && workspace()->list.tabs.size() == 2; }));
  auto selected = [&](size_t index) {
    return pollUntil([&] {
      auto w = workspace();
      return w && w->list.tabs.size() == 2 && w->list.selectedID == w->list.tabs[index].id;
    });
  };
  ASSERT_TRUE(selected(1));
  const std::pair<const char*, size_t> steps[] = {
      {"alt+1", 0}, {"ctrl+Next", 1}, {"ctrl+Prior", 0}, {"ctrl+Tab", 1}, {"ctrl+shift+Tab", 0},
      {"alt+2", 1}, {"super+1", 0}, {"super+shift+bracketright", 1}, {"super+shift+bracketleft", 0},
  };
  for (const auto& [keys, index] : steps) {
    SCOPED_TRACE(keys);
    ASSERT_TRUE(typeKeys(window, {keys}));
    EXPECT_TRUE(selected(index)) << readFile(workspacePath());
  }
}

// A selection made with the mouse in a pane was never offered as PRIMARY, and the middle button
// typed only the pane's own selection, never another program's PRIMARY.
TEST_F(Commands, ADragInAPaneIsPrimaryAndTheMiddleButtonPastesAnotherProgramsPrimary) {
  std::string window;
  Uuid pane;
  ASSERT_NO_FATAL_FAILURE(startOnePane(window, pane));
  std::optional<Frame> f = frame(window);
  ASSERT_TRUE(f);
  const int px = f->x + f->width * 2 / 3, py = f->y + f->height / 2;
  auto primary = [&] { return capture({"timeout", "10", "xclip", "-o", "-selection", "primary"}).value_or(""); };
  auto ran = [&](const std::string& output) { return pollUntil([&] { return shows(pane, "\n" + output + "\n"); }); };
  // Rows full of words, so that a drag anywhere over the middle of the pane goes over some.
  ASSERT_TRUE(
      typeLine(window, "clear; for i in $(seq 1 60); do printf 'kavro-primary-mark %.0s' $(seq 1 12); echo; done"));
  ASSERT_TRUE(pollUntil([&] { return shows(pane, "kavro-primary-mark kavro-primary-mark"); })) << screen(pane);
  // A drag over two rows: PRIMARY holds it once the button is up, with no copy asked for.
  ASSERT_TRUE(capture({"xdotool", "mousemove", std::to_string(px - 200), std::to_string(py), "sleep", "0.3",
                       "mousedown", "1", "mousemove", std::to_string(px - 100), std::to_string(py + 10), "sleep",
                       "0.2", "mousemove", std::to_string(px + 100), std::to_string(py + 30), "sleep", "0.3",
                       "mouseup", "1"}));
  std::string held;
  EXPECT_TRUE(pollUntil([&] { return (held = primary()).find("kavro-primary-mark") != std::string::npos; })) << held;
  // Another program's PRIMARY (xclip stays behind as its owner): the middle button pastes it at
  // the prompt, out of the selection's copy mode.
  const std::string file = tmp_ + "/offered";
  std::ofstream(file) << "echo from-another-prim''ary";
  ASSERT_TRUE(capture({"sh", "-c", "xclip -selection primary -i '" + file + "' >/dev/null 2>&1"}));
  ASSERT_TRUE(pollUntil([&] { return primary() == "echo from-another-prim''ary"; }));
  ASSERT_TRUE(capture({"xdotool", "mousemove", std::to_string(px), std::to_string(py), "click", "2"}));
  ASSERT_TRUE(pollUntil([&] { return shows(pane, "echo from-another-prim''ary"); })) << screen(pane);
  ASSERT_TRUE(typeKeys(window, {"Return"}));
  EXPECT_TRUE(ran("from-another-primary")) << screen(pane);
}

// Auto-typed text arrives whole and in order, though the typing tool maps each character onto
// the same spare key a moment before pressing it. Kavro runs here without any locale, as from a
// bare X session: the shell still reads UTF-8.
TEST_F(Commands, AutoTypedTextArrivesWhole) {
  std::string window;
  Uuid pane;
  ASSERT_NO_FATAL_FAILURE(startOnePane(window, pane));
  auto ran = [&](const std::string& output) { return pollUntil([&] { return shows(pane, "\n" + output + "\n"); }); };
  // Auto-typed text: every character on a keycode the typing tool remaps for it.
  const std::string typed = "\xc3\xbc \xc3\xa4 \xc3\xb6 \xc3\x9f \xc3\xb1 \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xc3\xbc";
  ASSERT_TRUE(capture({"xdotool", "windowfocus", "--sync", window, "type", "--delay", "50", "echo '" + typed + "'"}));
  ASSERT_TRUE(typeKeys(window, {"Return"}));
  EXPECT_TRUE(ran(typed)) << screen(pane);

}

}  // namespace
}  // namespace kavro
