// Kavro end to end with a helper or a shell that does not behave: a helper's server stopped (the
// window answers, the pane says so, Quit and SIGTERM end Kavro at once), a main thread held past
// SIGTERM's grace, a disk that holds the workspace's writes, a shell that fails as it starts, and
// a pane's attach client killed.
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/kavro_launch_util.h"

namespace kavro {
namespace {

// The helper's server stopped (a debugger, a swapped-out machine): the window froze while every
// checkpoint waited for the helper, and Quit and SIGTERM took up to a minute.
TEST_F(Launch, AStoppedHelperLeavesTheWindowAnsweringSaysSoOnThePaneAndQuitEndsAtOnce) {
  environment["KAVRO_TRACE_STEPS"] = "1";
  pid_t pid = start();
  std::string window = waitForWindow(pid);
  ASSERT_FALSE(window.empty()) << output(0);
  std::vector<Uuid> panes;
  ASSERT_TRUE(pollUntil([&] { return (panes = savedPanes()).size() == 1; }));
  ASSERT_TRUE(pollUntil([&] { return clientAttached(panes[0]); }));
  std::optional<std::string> server = paneValue(panes[0], "#{pid}");
  ASSERT_TRUE(server && !server->empty());
  const pid_t helper = std::stoi(*server);
  auto said = [&](const std::string& step) {
    size_t n = 0;
    for (size_t at = output(0).find("kavro-step "); at != std::string::npos; at = output(0).find("kavro-step ", at + 1))
      if (output(0).compare(output(0).find(' ', at + 11) + 1, step.size() + 1, step + "\n") == 0) ++n;
    return n;
  };
  auto menuOpensWithin = [&](double seconds) {
    // The menu bar's File, 78 by 16 pixels into the window.
    std::optional<Frame> at = frame(window);
    if (!at || !capture({"xdotool", "mousemove", std::to_string(at->x + 78), std::to_string(at->y + 16)})) return false;
    gint64 asked = g_get_monotonic_time();
    if (!capture({"xdotool", "click", "1"})) return false;
    bool shown = pollUntil([&] { return shownMenu(pid, window).has_value(); });
    double took = double(g_get_monotonic_time() - asked) / G_USEC_PER_SEC;
    EXPECT_TRUE(shown) << "no menu";
    EXPECT_LE(took, seconds) << "the menu took " << took << " s";
    (void)capture({"xdotool", "key", "Escape"});
    pollUntil([&] { return !shownMenu(pid, window); });
    return shown && took <= seconds;
  };

  ASSERT_EQ(kill(helper, SIGSTOP), 0);
  // The pane says that the helper does not answer; the window goes on answering meanwhile.
  EXPECT_TRUE(pollUntil([&] { return said("helper-not-answering") == 1; })) << output(0);
  EXPECT_TRUE(menuOpensWithin(1.0));
  // The helper comes back: so does the pane, by itself.
  ASSERT_EQ(kill(helper, SIGCONT), 0);
  EXPECT_TRUE(pollUntil([&] { return said("helper-answering") == 1; })) << output(0);
  EXPECT_TRUE(pollUntil([&] { return clientAttached(panes[0]); }));

  // Stopped again, Quit ends Kavro within 2 s and leaves the sessions to the helper, as a
  // kill -9 would.
  ASSERT_EQ(kill(helper, SIGSTOP), 0);
  EXPECT_TRUE(pollUntil([&] { return said("helper-not-answering") == 2; })) << output(0);
  gint64 asked = g_get_monotonic_time();
  ASSERT_TRUE(typeKeys(window, {"super+q"}));
  std::optional<double> took = secondsUntilStopped(pid, asked);
  std::optional<int> status = waitExit(pid);
  ASSERT_EQ(kill(helper, SIGCONT), 0);
  EXPECT_EQ(status, 0) << output(0);
  ASSERT_TRUE(took) << "Kavro runs on after Quit";
  EXPECT_LE(*took, 2.0) << "Quit took " << *took << " s";
  EXPECT_EQ(host().poll().count(panes[0]), 1u) << "the session is left to the helper";
}

// SIGTERM ends Kavro within 2 s whatever holds its main thread: a quit through the main loop when
// the loop comes round, else the process's end as kill -9 would make it.
TEST_F(Launch, SigtermEndsKavroWithinTwoSecondsWithAStoppedHelperOrAHeldMainThread) {
  environment["KAVRO_TRACE_STEPS"] = "1";
  for (bool holdMainThread : {false, true}) {
    SCOPED_TRACE(holdMainThread ? "main thread held" : "helper stopped");
    size_t index = outputs_.size();
    pid_t pid = start();
    ASSERT_FALSE(waitForWindow(pid).empty()) << output(index);
    std::vector<Uuid> panes;
    ASSERT_TRUE(pollUntil([&] { return (panes = savedPanes()).size() == 1; }));
    ASSERT_TRUE(pollUntil([&] { return clientAttached(panes[0]); }));
    std::optional<std::string> server = paneValue(panes[0], "#{pid}");
    ASSERT_TRUE(server && !server->empty());
    const pid_t helper = std::stoi(*server);
    if (holdMainThread) {
      std::string path = "/" + std::string(kBundleIdentifier);
      std::replace(path.begin(), path.end(), '.', '/');
      // The call is answered only once the action returns: it is not waited for.
      (void)capture({"env", "DBUS_SESSION_BUS_ADDRESS=" + Desktop::busAddress, "gdbus", "call", "--session",
                     "--timeout", "1", "--dest", kBundleIdentifier, "--object-path", path, "--method",
                     "org.gtk.Actions.Activate", "test-hold-main-thread", "[]", "{}"});
    } else {
      ASSERT_EQ(kill(helper, SIGSTOP), 0);
    }
    gint64 asked = g_get_monotonic_time();
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    std::optional<double> took = secondsUntilStopped(pid, asked);
    std::optional<int> status = waitExit(pid);
    if (!holdMainThread) ASSERT_EQ(kill(helper, SIGCONT), 0);
    ASSERT_TRUE(status) << output(index);
    EXPECT_EQ(*status, holdMainThread ? 128 + SIGKILL : 0) << output(index);
    ASSERT_TRUE(took) << "Kavro runs on after SIGTERM";
    EXPECT_LE(*took, 2.0) << "SIGTERM took " << *took << " s";
    // Ended before the quit could end anything, the shell is not lost: its session waits in the
    // helper for the next start.
    if (holdMainThread) EXPECT_EQ(host().poll().count(panes[0]), 1u);
    // A workspace written whole, never half.
    EXPECT_TRUE(workspace()) << readFile(workspacePath());
    // The next start begins with no sessions of this one.
    (void)host().run({"kill-server"});
    ASSERT_TRUE(pollUntil([&] { return !host().sessionNames(); }));
    ASSERT_EQ(unlink(workspacePath().c_str()), 0);
  }
}

// Quit waited on the main thread for the workspace's writes, as long as a hung disk held them.
TEST_F(Launch, QuitWithTheWorkspacesWritesHeldEndsWithinItsBoundLeavingTheLastWholeFile) {
  environment["KAVRO_TRACE_STEPS"] = "1";
  pid_t pid = start();
  std::string window = waitForWindow(pid);
  ASSERT_FALSE(window.empty()) << output(0);
  std::vector<Uuid> panes;
  ASSERT_TRUE(pollUntil([&] { return (panes = savedPanes()).size() == 1; })) << output(0);
  std::string path = "/" + std::string(kBundleIdentifier);
  std::replace(path.begin(), path.end(), '.', '/');
  ASSERT_TRUE(capture({"env", "DBUS_SESSION_BUS_ADDRESS=" + Desktop::busAddress, "gdbus", "call", "--session",
                       "--dest", kBundleIdentifier, "--object-path", path, "--method", "org.gtk.Actions.Activate",
                       "test-hold-workspace-writes", "[]", "{}"}));
  // A split whose save waits behind the held write: its pane's session is there, the file is not.
  ASSERT_TRUE(typeKeys(window, {"super+d"}));
  ASSERT_TRUE(pollUntil([&] { return host().sessionNames().value_or(std::vector<std::string>{}).size() == 2; }))
      << output(0);
  EXPECT_EQ(savedPanes(), panes);
  gint64 asked = g_get_monotonic_time();
  ASSERT_TRUE(typeKeys(window, {"super+q"}));
  std::optional<double> took = secondsUntilStopped(pid, asked);
  EXPECT_EQ(waitExit(pid), 0) << output(0);
  ASSERT_TRUE(took) << "Kavro runs on after Quit";
  // The sessions' end (a second at most) and the writes' limit (two), with room for a loaded machine.
  EXPECT_LE(*took, 5.0) << "Quit took " << *took << " s";
  EXPECT_NE(output(0).find(" stop-writes-unfinished\n"), std::string::npos) << output(0);
  // The file is the last one written whole.
  EXPECT_EQ(savedPanes(), panes) << readFile(workspacePath());
}

// A login shell that failed as it started (a broken profile) closed its pane, and with the last
// one Kavro, after "Starting…" with nothing said.
TEST_F(Launch, AShellThatFailsAsItStartsStaysShownAndReturnStartsItAgain) {
  environment["KAVRO_TRACE_STEPS"] = "1";
  const std::vector<std::string> profiles = {tmp_ + "/home/.bash_profile", tmp_ + "/home/.profile"};
  for (const std::string& path : profiles)
    ASSERT_TRUE(g_file_set_contents(path.c_str(), "echo \"something is wrong\"; exit 1\n", -1, nullptr));
  pid_t pid = start();
  std::string window = waitForWindow(pid);
  ASSERT_FALSE(window.empty()) << output(0);
  std::vector<Uuid> panes;
  ASSERT_TRUE(pollUntil([&] { return (panes = savedPanes()).size() == 1; })) << output(0);
  ASSERT_TRUE(pollUntil([&] { return paneValue(panes[0], "#{pane_dead}") == "1"; }));
  // Kavro saw the end and kept the pane, with what the shell said.
  EXPECT_TRUE(pollUntil([&] { return output(0).find(" ended-pane-kept\n") != std::string::npos; })) << output(0);
  EXPECT_EQ(kill(pid, 0), 0) << "Kavro runs on";
  EXPECT_EQ(visibleWindows(pid).size(), 1u);
  HostResult<TerminalSessionHost::RunResult> shown =
      host().run({"capture-pane", "-p", "-t", TerminalSessionHost::paneTarget(panes[0])});
  ASSERT_TRUE(shown.ok());
  EXPECT_NE(shown.value->output.find("something is wrong"), std::string::npos) << shown.value->output;
  EXPECT_EQ(savedPanes(), panes);

  // Mended, Return starts the shell again in the same pane.
  for (const std::string& path : profiles) ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_TRUE(typeKeys(window, {"Return"}));
  EXPECT_TRUE(pollUntil([&] { return paneValue(panes[0], "#{pane_dead}") == "0"; }));
  EXPECT_TRUE(pollUntil([&] { return clientAttached(panes[0]); }));
  ASSERT_TRUE(typeKeys(window, {"super+q"}));
  EXPECT_EQ(waitExit(pid), 0) << output(0);
}

// A pane whose attach client alone was killed said "Session ended" while its shell ran on.
TEST_F(Launch, APaneWhoseAttachClientWasKilledReconnectsToTheSameShell) {
  pid_t pid = start();
  ASSERT_FALSE(waitForWindow(pid).empty()) << output(0);
  std::vector<Uuid> panes;
  ASSERT_TRUE(pollUntil([&] { return (panes = savedPanes()).size() == 1; }));
  ASSERT_TRUE(pollUntil([&] { return clientAttached(panes[0]); })) << "Kavro said: " << output(0);
  std::optional<std::string> shell;
  ASSERT_TRUE(pollUntil([&] { return (shell = paneValue(panes[0], "#{pane_pid}")).value_or("") != ""; }));
  // The pane's attach client, by the helper's list.
  auto client = [&]() -> std::optional<pid_t> {
    HostResult<TerminalSessionHost::RunResult> r = host().run({"list-clients", "-F", "#{client_pid} #{session_name}"});
    if (!r.ok()) return std::nullopt;
    std::istringstream lines(r.value->output);
    for (std::string line; std::getline(lines, line);)
      if (line.size() > line.find(' ') && line.substr(line.find(' ') + 1) == TerminalSessionHost::sessionName(panes[0]))
        return std::stoi(line.substr(0, line.find(' ')));
    return std::nullopt;
  };
  std::optional<pid_t> first = client();
  ASSERT_TRUE(first);
  ASSERT_EQ(kill(*first, SIGKILL), 0);
  std::optional<pid_t> next;
  EXPECT_TRUE(pollUntil([&] { return (next = client()) && *next != *first; })) << output(0);
  EXPECT_EQ(paneValue(panes[0], "#{pane_pid}"), shell) << "the same shell";
  EXPECT_EQ(kill(pid, 0), 0);
  EXPECT_EQ(savedPanes(), panes);
}

}  // namespace
}  // namespace kavro
