// The start-up sequence and its four endings, termination and reopen, against a fake window
// system, fake views and a session host whose helper is a stand-in script.
#include "Kavro/app/app_delegate.h"

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "Kavro/controller/terminal_tabs_fakes.h"
#include "Kavro/update/update_test_fakes.h"

namespace kavro {
namespace {

using namespace kavro::fakes;

// Runs a real AppDelegate against a platform that records what it is asked, and judges it by those
// records and by the files it leaves in a temporary directory. StartUp wires a session host, an
// Updates and the delegate to one FakePlatform, which builds real TerminalTabs whose environment
// reports into the same object. A test sets the scene first (files on disk, a held lock, the
// helper's sessions) and then calls applicationDidFinishLaunching, because the tabs' settings are
// read while the start runs. The workspace file carries tabs from one TerminalTabs to the next.
// Terminating is only recorded, so a test of the shutdown calls applicationWillTerminate itself.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Stands in for the desktop. Calls whose order matters go into `calls` as short words, so one
// comparison of the whole list also proves that nothing else was asked; the rest land in fields of
// their own.
class FakePlatform : public AppPlatform {
 public:
  explicit FakePlatform(std::shared_ptr<TerminalSessionHost> host) : host_(std::move(host)) {}

  void installMainMenu() override { calls.push_back("menu"); }
  std::shared_ptr<TerminalSessionHost> sessionHost() override {
    calls.push_back("host");
    return host_;
  }
  // Returns at once and keeps the callback, so a test can look at the state while the alert is
  // still up and then answer it by calling pendingAlert. The " / " appears only when there is an
  // informative text.
  void showAlert(const std::string& message, const std::string& informative, std::function<void()> dismissed) override {
    calls.push_back("alert " + message + (informative.empty() ? "" : " / " + informative));
    pendingAlert = std::move(dismissed);
  }
  // Nothing ends here: the delegate lives on, and its state can still be examined after a quit.
  void terminate() override { calls.push_back("terminate"); }
  // Kept out of `calls`, so tests check the status but not when it was set.
  void setExitStatus(int status) override { exitStatus = status; }
  void activateOtherInstance() override { calls.push_back("hand over"); }
  // Besides the delegate, tests call this directly to write a workspace for the start to find.
  // workspacePath and defersHelper are read at this moment, so changing them later has no effect
  // on tabs already made. The closures hold a bare `this`, which means the platform must outlive
  // the tabs.
  std::shared_ptr<TerminalTabs> makeTabs(std::shared_ptr<TerminalSessionHost> host) override {
    calls.push_back("tabs");
    EXPECT_EQ(host, host_);
    TerminalTabsEnvironment env = fakeViewsEnvironment(record);
    env.makeSession = [this](const TerminalCommand& c, const Uuid& id, const std::optional<std::string>& dir) {
      return idleSession(c, id, dir, memory);
    };
    env.poll = [] { return std::map<Uuid, TerminalSessionHost::State>{}; };
    // One entry for each call, not one for each pane, so a test can tell a single kill of two
    // panes from two kills.
    env.kill = [this](const std::vector<Uuid>& panes) { killed.push_back(panes); };
    env.beep = [] {};
    // An unexpected log line fails the test that caused it; a test that provokes failures sets
    // logsExpected first.
    env.log = [this](const std::string& line) {
      if (!logsExpected) ADD_FAILURE() << line;
    };
    // Runs the work inside the caller, so results are there when the call returns and no main loop
    // is needed.
    env.runOnMainQueue = [](std::function<void()> work) { work(); };
    env.defaults = &memory;
    env.alert = [this](const std::string& message, const std::string& informative) {
      tabAlerts.push_back(message + " / " + informative);
    };
    // Read when the tabs ask, not when they are made. Unset means no list was had from the helper,
    // which is different from an empty list, the answer of a helper that holds no sessions.
    env.sessionNames = [this] { return helperSessions; };
    env.killSessionsNamed = [this](const std::vector<std::string>& names) { killedNames.push_back(names); };
    // Without the flag the environment keeps whatever inBackground it came with. With it, both
    // halves are parked and the start stays unfinished until the test runs them.
    if (defersHelper)
      env.inBackground = [this](std::function<void()> work, std::function<void()> done) {
        background.emplace_back(std::move(work), std::move(done));
      };
    return std::make_shared<TerminalTabs>(std::move(env), TerminalWorkspaceStore(workspacePath), true);
  }
  void activate() override { calls.push_back("activate"); }
  void reportStartFailure(const std::string& message) override { calls.push_back("said " + message); }
  // Feeds each typed text to `connect` in turn and keeps the answers by position: a text is a
  // refusal, nullopt means the destination was accepted. An accepted one does not stop the loop.
  void runSshPrompt(std::function<std::optional<std::string>(const std::string&)> connect) override {
    for (const std::string& typed : typedDestinations) refusals.push_back(connect(typed));
  }
  void showAbout() override { calls.push_back("about"); }
  void openDirectory(const std::string& path) override { opened.push_back(path); }
  void showLicenses(const std::string& directory) override { shownLicenses.push_back(directory); }
  std::optional<std::string> resourceDirectory() override { return resources; }
  // Keeps the last value for each action, so a test sees the final state of the menu and not how
  // often it was set.
  void setChecked(const std::string& action, bool checked) override { checks[action] = checked; }
  void setEnabled(const std::string& action, bool enabled) override { enabled_[action] = enabled; }
  // The same store is given to the tabs and to Updates, so a setting changed through any of them
  // shows up in `memory`.
  UserDefaults& defaults() override { return memory; }

  std::vector<std::string> calls;
  std::function<void()> pendingAlert;
  // Filled by the fake views; `presented` counts how often a window was brought up.
  Record record;
  MemoryDefaults memory;
  std::vector<std::vector<Uuid>> killed;
  std::string workspacePath;
  std::vector<std::string> typedDestinations;
  std::vector<std::optional<std::string>> refusals;
  std::vector<std::string> opened;
  std::vector<std::string> shownLicenses;
  std::optional<std::string> resources;
  std::map<std::string, bool> checks;
  int exitStatus = 0;
  bool logsExpected = false;
  std::vector<std::string> tabAlerts;
  std::optional<std::vector<std::string>> helperSessions;
  std::vector<std::vector<std::string>> killedNames;
  std::map<std::string, bool> enabled_;
  // With defersHelper, what the tabs ask of the helper waits in `background` until the test runs it.
  bool defersHelper = false;
  std::vector<std::pair<std::function<void()>, std::function<void()>>> background;

 private:
  std::shared_ptr<TerminalSessionHost> host_;
};

// Gives each test a fresh directory with a working helper, and a delegate that has not been
// started. The private directory is only named here, not made, which lets a test check that a
// failed start left it alone.
class StartUp : public ::testing::Test {
 protected:
  StartUp() {
    char* made = g_dir_make_tmp("kavro-app-XXXXXX", nullptr);
    tmp_ = made;
    g_free(made);
    helper_ = tmp_ + "/kavro-vesk";
    // The stream is a temporary, closed at the end of this statement, so the script is complete on
    // disk before its mode is set.
    std::ofstream(helper_) << "#!/bin/sh\nexit 0\n";
    // The execute bit matters: a helper without it counts as missing and the start stops there.
    chmod(helper_.c_str(), 0755);
    privateDir_ = tmp_ + "/private";
    host_ = std::make_shared<TerminalSessionHost>(helper_, privateDir_);
    platform_ = std::make_unique<FakePlatform>(host_);
    // The data folder does not exist yet. Saving a workspace makes it, but a test that writes the
    // file by hand has to make the folder first.
    platform_->workspacePath = tmp_ + "/data/workspace.json";
    // A bundle that names no release service: the service is never configured.
    Updates::Environment env;
    env.bundle = platform::update::Bundle(tmp_);
    env.defaults = &platform_->memory;
    env.popup = std::make_unique<kavro::testing::RecordingPopup>();
    // Drops the informative text, so an alert from Updates is recorded by its message alone,
    // unlike one that comes through showAlert.
    env.alert = [this](const std::string& m, const std::string&) { platform_->calls.push_back("alert " + m); };
    updates_ = std::make_unique<Updates>(std::move(env));
    delegate_ = std::make_unique<AppDelegate>(*platform_, *updates_);
  }
  ~StartUp() override {
    // The delegate goes before the directory does, since its lock file and workspace lie in there.
    delegate_.reset();
    std::error_code error;
    // remove_all reports failure both through its return value, the largest uintmax_t, and through
    // `error`; either one fails the test, so no directory is left behind unnoticed.
    if (std::filesystem::remove_all(tmp_, error) == static_cast<std::uintmax_t>(-1) || error)
      ADD_FAILURE() << "could not remove " << tmp_ << ": " << error.message();
  }

  bool exists(const std::string& path) const { return access(path.c_str(), F_OK) == 0; }

  // The order of these members is the order of dependence: Updates points into the platform's
  // defaults, and the delegate uses both. Members are destroyed from last to first, so each one
  // goes before what it relies on.
  std::string tmp_, helper_, privateDir_;
  std::shared_ptr<TerminalSessionHost> host_;
  std::unique_ptr<FakePlatform> platform_;
  std::unique_ptr<Updates> updates_;
  std::unique_ptr<AppDelegate> delegate_;
};

TEST_F(StartUp, WithoutAWorkspaceOpensOneLoginShellTabInTheRunningOrder) {
  delegate_->applicationDidFinishLaunching();
  EXPECT_EQ(delegate_->launch(), AppDelegate::Launch::running);
  // The whole list is compared, so this also shows that a normal start raises no alert and does
  // not terminate.
  EXPECT_EQ(platform_->calls, (std::vector<std::string>{"menu", "host", "tabs", "activate"}));
  ASSERT_TRUE(delegate_->tabs());
  const TerminalTabList& list = delegate_->tabs()->list;
  ASSERT_EQ(list.tabs.size(), 1u);
  PaneViewPort* pane = delegate_->tabs()->paneView(list.tabs[0].focused);
  ASSERT_TRUE(pane);
  EXPECT_EQ(pane->session().command, TerminalCommand::localShell());
  EXPECT_GE(platform_->record.presented, 1);
  // The lock is held in the private directory the host prepared.
  EXPECT_TRUE(exists(privateDir_ + "/app.lock"));
  EXPECT_TRUE(exists(privateDir_ + "/vesk.conf"));
  EXPECT_TRUE(updates_->missingConfiguration()) << "the update service was started";
  // The check marks start from their values: fast cursor repeat is on; automatic updates, with no
  // release service configured, are neither ticked nor offered (they were shown ticked).
  EXPECT_EQ(platform_->checks, (std::map<std::string, bool>{{AppDelegate::kAutomaticUpdatesAction, false},
                                                            {AppDelegate::kFastCursorRepeatAction, true}}));
  EXPECT_EQ(platform_->enabled_, (std::map<std::string, bool>{{AppDelegate::kAutomaticUpdatesAction, false}}));
}

TEST_F(StartUp, ASavedWorkspaceIsRestoredWithoutAnExtraTab) {
  {
    // The tabs save as they open, which writes the file the delegate reads below. The block ends
    // their life first, so two sets of tabs never share the file.
    auto first = platform_->makeTabs(host_);
    first->openTab(TerminalCommand::localShell(), std::nullopt);
    first->openTab(TerminalCommand::localShell(), std::nullopt);
    ASSERT_EQ(first->lastSaved()->list.tabs.size(), 2u);
  }
  platform_->calls.clear();
  delegate_->applicationDidFinishLaunching();
  ASSERT_TRUE(delegate_->tabs());
  // Two and not three: the login shell tab is opened only when there is nothing to restore.
  EXPECT_EQ(delegate_->tabs()->list.tabs.size(), 2u);
  EXPECT_EQ(delegate_->tabs()->openPaneCount(), 2u);
}

TEST_F(StartUp, AMissingHelperAlertsAndQuitsBeforeTouchingTheDirectory) {
  ASSERT_EQ(unlink(helper_.c_str()), 0);
  delegate_->applicationDidFinishLaunching();
  EXPECT_EQ(delegate_->launch(), AppDelegate::Launch::helperMissing);
  EXPECT_EQ(platform_->calls,
            (std::vector<std::string>{"menu", "host",
                                      "alert The session helper is missing. / Rebuild or reinstall Kavro to restore "
                                      "persistent terminal sessions."}));
  // The helper is checked before the host prepares its directory, so this failure leaves nothing
  // on disk.
  EXPECT_FALSE(exists(privateDir_));
  // The application ends only once the alert is answered.
  ASSERT_TRUE(platform_->pendingAlert);
  platform_->pendingAlert();
  EXPECT_EQ(platform_->calls.back(), "terminate");
  EXPECT_FALSE(delegate_->tabs());
  // In a start that gets through, missingConfiguration turns true because the bundle names no
  // release service. Still false here, it shows that the start stopped before reaching Updates.
  EXPECT_FALSE(updates_->missingConfiguration()) << "the update service was not started";
}

TEST_F(StartUp, AHelperThatIsNotExecutableCountsAsMissing) {
  // The file is still there, but mode 0644 has no execute bit.
  ASSERT_EQ(chmod(helper_.c_str(), 0644), 0);
  delegate_->applicationDidFinishLaunching();
  EXPECT_EQ(delegate_->launch(), AppDelegate::Launch::helperMissing);
  EXPECT_FALSE(exists(privateDir_));
}

TEST_F(StartUp, AnUnsafeDirectoryAlertsAndQuits) {
  // Made before the host can make its own. Mode 0755 lets other users list and enter the folder,
  // which is enough for the host to refuse it.
  ASSERT_EQ(mkdir(privateDir_.c_str(), 0755), 0);
  delegate_->applicationDidFinishLaunching();
  EXPECT_EQ(delegate_->launch(), AppDelegate::Launch::lockFailed);
  ASSERT_EQ(platform_->calls.back(),
            "alert Kavro could not open its private session directory. / The folder \"" + privateDir_ +
                "\" can be opened by other users, and Kavro keeps its sessions only in a folder that is. Set "
                "XDG_RUNTIME_DIR to a folder of your own, or remove that folder, then start Kavro again.");
  // The refusal comes before the lock file is created, so nothing is put into a folder others can
  // open.
  EXPECT_FALSE(exists(privateDir_ + "/app.lock"));
  platform_->pendingAlert();
  EXPECT_EQ(platform_->calls.back(), "terminate");
  EXPECT_EQ(platform_->exitStatus, AppDelegate::kStartFailedStatus);
  EXPECT_FALSE(delegate_->tabs());
}

TEST_F(StartUp, ALockHeldByAnInstanceItCannotReachIsSaidAndEndsWithAFailure) {
  // Makes the private directory with the mode the host accepts, so that the lock file can be put
  // there and the start fails on the lock and not on the folder.
  ASSERT_TRUE(host_->prepare().ok());
  int other = open((privateDir_ + "/app.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(other, 0);
  // flock belongs to the open file, not to the process, so this second descriptor shuts the
  // delegate out although both are in one process. It has to stay open until the start has run;
  // closing it gives the lock up.
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  delegate_->applicationDidFinishLaunching();
  close(other);
  EXPECT_EQ(delegate_->launch(), AppDelegate::Launch::handedOver);
  // Said and ended at once: no alert waits for an answer.
  EXPECT_EQ(platform_->calls,
            (std::vector<std::string>{"menu", "host", "hand over",
                                      "said Kavro is already running for this user. Another Kavro holds the lock in \"" +
                                          privateDir_ + "\" and could not be asked to open a window here. Quit it first.",
                                      "terminate"}));
  EXPECT_FALSE(platform_->pendingAlert);
  EXPECT_EQ(platform_->exitStatus, AppDelegate::kStartFailedStatus);
  EXPECT_FALSE(delegate_->tabs());
  EXPECT_EQ(platform_->record.presented, 0);
}

TEST_F(StartUp, QuitEndsTheSessionsEvenAfterAPreservingRequestWasMade) {
  delegate_->applicationDidFinishLaunching();
  Uuid pane = delegate_->tabs()->list.tabs[0].focused;
  // Sets the preserving wish that an update would make; quit() must win over it, or the sessions
  // would outlive an explicit Quit.
  updates_->shouldPreserveSessionsOnTermination.set(true);
  delegate_->quit();
  EXPECT_FALSE(delegate_->preservesProcessesForTermination());
  EXPECT_EQ(platform_->calls.back(), "terminate");
  delegate_->applicationWillTerminate();
  // One kill holding one pane: the shell of the single tab the start opened.
  EXPECT_EQ(platform_->killed, (std::vector<std::vector<Uuid>>{{pane}}));
  EXPECT_TRUE(delegate_->tabs()->isStopping());
}

TEST_F(StartUp, APreservingTerminationKillsNothingAndKeepsTheWholeWorkspace) {
  delegate_->applicationDidFinishLaunching();
  updates_->shouldPreserveSessionsOnTermination.set(true);
  // The decision is taken at the first request and kept. The flag goes true, request, false,
  // request, and the answer stays true; reading it afresh each time would kill the sessions meant
  // to survive.
  delegate_->requestTermination();
  // A later request (a second signal) does not change what was decided.
  updates_->shouldPreserveSessionsOnTermination.set(false);
  delegate_->requestTermination();
  EXPECT_TRUE(delegate_->preservesProcessesForTermination());
  delegate_->applicationWillTerminate();
  EXPECT_TRUE(platform_->killed.empty());
  EXPECT_EQ(readWorkspaceFile(platform_->workspacePath).workspace->list.tabs.size(), 1u);
}

// The activation that follows every launch came while the start still waited for the helper's
// list of sessions, and opened a fresh tab beside the sessions the start then adopted.
TEST_F(StartUp, TheFirstWindowWaitsForTheHelpersSessionsAndAReopenMeanwhileOpensNothing) {
  platform_->defersHelper = true;
  Uuid stray = Uuid::random();
  // A session named after a pane id that no saved tab has, as one left over from an earlier run
  // would be.
  platform_->helperSessions = std::vector<std::string>{TerminalSessionHost::sessionName(stray)};
  delegate_->applicationDidFinishLaunching();
  ASSERT_TRUE(delegate_->tabs());
  EXPECT_TRUE(delegate_->tabs()->list.tabs.empty()) << "no window before the helper answers";
  // True is returned even though nothing opens.
  EXPECT_TRUE(delegate_->applicationShouldHandleReopen(false));
  EXPECT_TRUE(delegate_->tabs()->list.tabs.empty());
  ASSERT_EQ(platform_->background.size(), 1u);
  // The pair is moved out and the list cleared before anything runs, because work queued meanwhile
  // would grow the vector and move the closures being run.
  auto [work, done] = std::move(platform_->background.front());
  platform_->background.clear();
  // The order matters: the first half asks the helper, the second acts on the answer.
  work();
  done();
  // The adopted session takes the place of the fresh login shell, so there is one tab and not two.
  ASSERT_EQ(delegate_->tabs()->list.tabs.size(), 1u);
  EXPECT_EQ(delegate_->tabs()->list.tabs[0].focused, stray) << "the stray session, in a tab of its own";
  // Once the window is there a reopen brings it back as before.
  EXPECT_TRUE(delegate_->applicationShouldHandleReopen(false));
  EXPECT_EQ(delegate_->tabs()->list.tabs.size(), 1u);
}

// A desktop's New Tab that started Kavro came while the start still waited for the helper's list
// of sessions: its tab took the place of the start's own, and the window had one tab, not two.
TEST_F(StartUp, ANewTabAskedForWhileTheStartWaitsFollowsTheStartsOwnTab) {
  platform_->defersHelper = true;
  // An empty list, not an unset one: the helper answers that it has no sessions, so the start
  // opens its own tab.
  platform_->helperSessions = std::vector<std::string>{};
  delegate_->applicationDidFinishLaunching();
  ASSERT_TRUE(delegate_->tabs());
  // Remembered rather than dropped: the tab appears after the start's own, once the helper has
  // answered.
  delegate_->newTab();
  EXPECT_TRUE(delegate_->tabs()->list.tabs.empty()) << "no window before the helper answers";
  ASSERT_EQ(platform_->background.size(), 1u);
  auto [work, done] = std::move(platform_->background.front());
  platform_->background.clear();
  work();
  done();
  EXPECT_EQ(delegate_->tabs()->list.tabs.size(), 2u) << "the start's tab and the asked-for one";
  delegate_->newTab();
  EXPECT_EQ(delegate_->tabs()->list.tabs.size(), 3u) << "once shown, New Tab opens at once";
}

TEST_F(StartUp, ReopenLeavesAVisibleWindowAloneAndTheLastWindowClosingQuitsAsQuitDoes) {
  EXPECT_TRUE(delegate_->applicationShouldHandleReopen(false)) << "before start-up nothing happens";
  delegate_->applicationDidFinishLaunching();
  // Only the difference counts below, so the number the start itself reached does not matter.
  int presented = platform_->record.presented;
  EXPECT_TRUE(delegate_->applicationShouldHandleReopen(true));
  EXPECT_EQ(platform_->record.presented, presented);
  // A second launch's activation brings the visible windows to the front without a new window.
  platform_->calls.clear();
  delegate_->applicationDidReceiveActivation(true);
  EXPECT_EQ(platform_->record.presented, presented);
  EXPECT_EQ(platform_->calls, std::vector<std::string>{"activate"});

  // The close button or Close Window: a pinned tab is kept for the next start, as Quit keeps it.
  delegate_->tabs()->togglePin(delegate_->tabs()->list.tabs[0].id);
  delegate_->tabs()->openTab(TerminalCommand::localShell(), std::nullopt);
  // Closing the window must override a preserving request just as quit() does.
  updates_->shouldPreserveSessionsOnTermination.set(true);
  delegate_->tabs()->closeWindow();
  ASSERT_TRUE(delegate_->tabs()->list.tabs.empty());
  EXPECT_EQ(platform_->calls.back(), "terminate");
  EXPECT_FALSE(delegate_->preservesProcessesForTermination());
  delegate_->applicationWillTerminate();
  // The list in memory is empty by now, yet the file holds the pinned tab: what is saved for the
  // next start is not what is left on screen.
  std::optional<TerminalWorkspace> saved = readWorkspaceFile(platform_->workspacePath).workspace;
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->list.tabs.size(), 1u);
  EXPECT_TRUE(saved->list.tabs[0].isPinned);
}

TEST_F(StartUp, TheLastTabClosingQuitsButOneOfSeveralDoesNot) {
  delegate_->applicationDidFinishLaunching();
  delegate_->tabs()->openTab(TerminalCommand::localShell(), std::nullopt);
  // Two tabs less one leaves one, so the application stays. The same index below then names the
  // remaining tab, whose closing ends it.
  delegate_->tabs()->closeTabs({delegate_->tabs()->list.tabs[0].id});
  EXPECT_NE(platform_->calls.back(), "terminate");
  // The shell of the last pane ending (Ctrl-D) closes its tab the same way.
  delegate_->tabs()->closeTabs({delegate_->tabs()->list.tabs[0].id});
  EXPECT_EQ(platform_->calls.back(), "terminate");
}

TEST_F(StartUp, ARejectedWorkspaceIsToldAndTheSessionsItLeftComeBackInTabsOfTheirOwn) {
  ASSERT_EQ(g_mkdir_with_parents((tmp_ + "/data").c_str(), 0700), 0);
  // JSON cut off in the middle of its list, which cannot be parsed.
  std::ofstream(platform_->workspacePath) << "{\"version\":1,\"list\":{\"tabs\":[";
  Uuid first = Uuid::random(), second = Uuid::random();
  // Besides two panes' sessions, names no pane has: another spelling of an id, and a stranger.
  std::string lower = TerminalSessionHost::sessionName(Uuid::random());
  for (char& c : lower) c = static_cast<char>(g_ascii_tolower(c));
  platform_->helperSessions =
      std::vector<std::string>{TerminalSessionHost::sessionName(first), "scratch", lower,
                               TerminalSessionHost::sessionName(second)};
  delegate_->applicationDidFinishLaunching();
  ASSERT_EQ(delegate_->launch(), AppDelegate::Launch::running);

  ASSERT_EQ(platform_->tabAlerts.size(), 1u);
  const std::string& alert = platform_->tabAlerts[0];
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(alert.rfind(std::string(TerminalTabs::kRejectedWorkspaceMessage) + " / ", 0), 0u) << alert;
  // The rejected file is renamed with an ending the test does not know, so the folder is searched
  // for it. The name is copied into `kept` because GLib's string does not outlive the directory
  // handle.
  GDir* dir = g_dir_open((tmp_ + "/data").c_str(), 0, nullptr);
  std::string kept;
  while (const char* name = g_dir_read_name(dir))
    if (g_str_has_prefix(name, "workspace.json.rejected-")) kept = name;
  g_dir_close(dir);
  ASSERT_FALSE(kept.empty());
  EXPECT_NE(alert.find("\"" + tmp_ + "/data/" + kept + "\""), std::string::npos) << alert;

  // No fresh tab: the two sessions, one tab each, attached by their panes' ids.
  const TerminalTabList& list = delegate_->tabs()->list;
  ASSERT_EQ(list.tabs.size(), 2u);
  EXPECT_EQ(list.tabs[0].focused, first);
  EXPECT_EQ(list.tabs[1].focused, second);
  EXPECT_EQ(delegate_->tabs()->openPaneCount(), 2u);
  EXPECT_EQ(readWorkspaceFile(platform_->workspacePath).workspace->list.tabs.size(), 2u);

  // Quit ends the panes' sessions in one kill, and then whatever else the helper holds.
  delegate_->quit();
  delegate_->applicationWillTerminate();
  ASSERT_EQ(platform_->killed.size(), 1u);
  // Compared as sets, since the order of panes within the kill is not promised.
  EXPECT_EQ(std::set<Uuid>(platform_->killed[0].begin(), platform_->killed[0].end()), (std::set<Uuid>{first, second}));
  // These have no pane, so they are ended by name, in the order the helper listed them.
  EXPECT_EQ(platform_->killedNames, (std::vector<std::vector<std::string>>{{"scratch", lower}}));
}

TEST_F(StartUp, AStraySessionBesideARestoredWorkspaceGetsATabAndTheSelectionStays) {
  Uuid selectedTab;
  std::set<Uuid> saved;
  {
    auto first = platform_->makeTabs(host_);
    first->openTab(TerminalCommand::localShell(), std::nullopt);
    first->openTab(TerminalCommand::localShell(), std::nullopt);
    // Opening a tab selects it, so the first is selected again by hand; a selection moved by the
    // adopted tab would then show.
    first->selectTab(first->list.tabs[0].id);
    selectedTab = first->list.tabs[0].id;
    for (const auto& tab : first->list.tabs) saved.insert(tab.focused);
  }
  Uuid stray = Uuid::random();
  platform_->helperSessions = std::vector<std::string>{TerminalSessionHost::sessionName(stray)};
  // The helper also lists the sessions of the saved panes, which already have tabs. Two restored
  // and one stray make three tabs, not five, and the stray comes last although it is listed first.
  for (const Uuid& pane : saved) platform_->helperSessions->push_back(TerminalSessionHost::sessionName(pane));
  delegate_->applicationDidFinishLaunching();
  const TerminalTabList& list = delegate_->tabs()->list;
  ASSERT_EQ(list.tabs.size(), 3u);
  EXPECT_EQ(list.tabs[2].focused, stray);
  EXPECT_EQ(list.selectedID, selectedTab);
  EXPECT_TRUE(platform_->tabAlerts.empty());
}

TEST_F(StartUp, AnUnwritableWorkspaceIsToldOnceAndTriedAgain) {
  // A file where the workspace's folder should be: no save can succeed.
  ASSERT_EQ(g_mkdir_with_parents((tmp_ + "/data").c_str(), 0700), 0);
  // Changed before the start, since the path is read when the tabs are made.
  platform_->workspacePath = tmp_ + "/data/blocked/workspace.json";
  std::ofstream(tmp_ + "/data/blocked") << "not a folder";
  platform_->logsExpected = true;
  delegate_->applicationDidFinishLaunching();
  delegate_->tabs()->openTab(TerminalCommand::localShell(), std::nullopt);
  delegate_->tabs()->checkpoint();
  // The saves tried so far have failed, but the user is told once.
  ASSERT_EQ(platform_->tabAlerts.size(), 1u);
  EXPECT_EQ(platform_->tabAlerts[0], std::string(TerminalTabs::kUnsavedWorkspaceMessage) + " / Your tabs will not be restored: \"" +
                                         platform_->workspacePath + "\" cannot be written (Not a directory). Kavro keeps trying.");
  EXPECT_EQ(readFile(tmp_ + "/data/blocked"), "not a folder");
  // Once the folder can be made, the next save writes the file.
  ASSERT_EQ(unlink((tmp_ + "/data/blocked").c_str()), 0);
  delegate_->tabs()->checkpoint();
  std::optional<TerminalWorkspace> written = readWorkspaceFile(platform_->workspacePath).workspace;
  ASSERT_TRUE(written);
  EXPECT_EQ(written->list.tabs.size(), 2u);
  // The save that succeeds raises no further alert.
  EXPECT_EQ(platform_->tabAlerts.size(), 1u);
}

TEST_F(StartUp, TheSshPromptRefusesAnInvalidDestinationAndOpensAValidOneAsTyped) {
  delegate_->applicationDidFinishLaunching();
  // Three to refuse: nothing typed, a leading space, and a leading dash, which ssh would read as
  // an option and not as a host. The last is valid.
  platform_->typedDestinations = {"", " user@host", "-oProxyCommand=x", "me@build-box"};
  delegate_->newSSH();
  ASSERT_EQ(platform_->refusals.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(platform_->refusals[i], std::string(kInvalidDestinationText)) << i;
  EXPECT_EQ(platform_->refusals[3], std::nullopt);
  const TerminalTabList& list = delegate_->tabs()->list;
  // The start's tab and the one accepted destination; the refused ones opened nothing.
  ASSERT_EQ(list.tabs.size(), 2u);
  const TerminalSession& session = delegate_->tabs()->paneView(list.tabs[1].focused)->session();
  EXPECT_EQ(session.command.kind, TerminalCommand::Kind::ssh);
  EXPECT_EQ(session.command.title, "me@build-box");
  EXPECT_EQ(list.selectedID, list.tabs[1].id);
}

TEST_F(StartUp, MenuTogglesFlipTheirSettingsAndCheckMarks) {
  // Before the start there are no tabs, and the toggle must leave the defaults untouched.
  delegate_->toggleFastCursorRepeat();
  EXPECT_TRUE(platform_->memory.bools.empty()) << "nothing to set before the tabs exist";
  delegate_->applicationDidFinishLaunching();
  delegate_->toggleFastCursorRepeat();
  // at() throws when the key is absent, so this checks that the value was written as well as what
  // it is. The setting starts on, so one toggle stores false.
  EXPECT_EQ(platform_->memory.bools.at(TerminalSession::kFastCursorRepeatKey), false);
  EXPECT_FALSE(platform_->checks.at(AppDelegate::kFastCursorRepeatAction));
  delegate_->toggleAutomaticUpdates();
  EXPECT_FALSE(updates_->downloadsAutomatically.get());
  EXPECT_EQ(platform_->memory.bools.at(Updates::kAutomaticChecksKey), false);
  EXPECT_FALSE(platform_->checks.at(AppDelegate::kAutomaticUpdatesAction));
  // Without a release service the check ends in an alert from Updates, recorded by its message
  // alone.
  delegate_->checkForUpdates();
  EXPECT_EQ(platform_->calls.back(), "alert Updates aren\u2019t configured yet");
}

TEST_F(StartUp, AcknowledgementsShowTheLicencesOrElseOpenTheResources) {
  delegate_->acknowledgements();
  EXPECT_TRUE(platform_->opened.empty()) << "no resources, nothing opened";
  platform_->resources = tmp_;
  // A resource directory without a "licenses" folder is opened as it is. Once the folder exists,
  // the third call shows it instead, so each list below ends with one entry.
  delegate_->acknowledgements();
  ASSERT_EQ(mkdir((tmp_ + "/licenses").c_str(), 0755), 0);
  delegate_->acknowledgements();
  EXPECT_EQ(platform_->opened, (std::vector<std::string>{tmp_}));
  EXPECT_EQ(platform_->shownLicenses, (std::vector<std::string>{tmp_ + "/licenses"}));
}

}  // namespace
}  // namespace kavro
