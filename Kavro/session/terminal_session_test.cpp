/*
 * Drives TerminalSession through its life with real child processes in a PtySurface, first with no
 * host and then through a TerminalSessionHost that runs the binary named by VESK_BINARY. The
 * Sessions fixture supplies the surface factory, the stored defaults and a count of endings, and
 * HelperSessions adds a host with a temporary directory of its own. Many results come back through
 * the GLib main loop, so a test starts an action and then turns the loop until the state it wants
 * appears. Key equivalents, activity and the quoting of a cd line are checked from tables, with no
 * surface at all.
 */
#include "Kavro/session/terminal_session.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <thread>
#include <vector>

#include "Kavro/session/pty_surface.h"
#include "Kavro/session/session_test_util.h"

namespace kavro {
namespace {

using Phase = TerminalSession::Phase;
using EditCommand = TerminalSession::EditCommand;
using Activity = TerminalSession::Activity;
using testing::TempDir;

// Keeps numbers and booleans in separate maps, so one key can hold both. Strings are not kept:
// setString drops its value and stringValue reports none. The maps are public so that a test can
// read what a session stored.
class MemoryDefaults : public UserDefaults {
 public:
  std::optional<double> doubleValue(const std::string& key) const override {
    auto it = doubles.find(key);
    // The second branch names std::optional<double> because nullopt and a plain double have no
    // common type for the conditional. A missing key stays distinct from a stored 0, which the
    // font size test relies on.
    return it == doubles.end() ? std::nullopt : std::optional<double>(it->second);
  }
  std::optional<bool> boolValue(const std::string& key) const override {
    auto it = bools.find(key);
    return it == bools.end() ? std::nullopt : std::optional<bool>(it->second);
  }
  std::optional<std::string> stringValue(const std::string&) const override { return std::nullopt; }
  void setDouble(const std::string& key, double value) override { doubles[key] = value; }
  void setBool(const std::string& key, bool value) override { bools[key] = value; }
  void setString(const std::string&, const std::string&) override {}
  // The key does not say which type was stored under it, so both maps are cleared of it.
  void remove(const std::string& key) override {
    doubles.erase(key);
    bools.erase(key);
  }
  std::map<std::string, double> doubles;
  std::map<std::string, bool> bools;
};

// Offers one type, plain UTF-8 text, and only while hasText is set. Tests flip the flag between
// commands to make paste possible or not.
struct FakePasteboard : Pasteboard {
  bool canReadItem(const std::string& type) const override { return hasText && type == "public.utf8-plain-text"; }
  bool hasText = false;
};

struct CountingBeeper : Beeper {
  void beep() override { ++beeps; }
  int beeps = 0;
};

// Runs the main loop until `done` or 30 s.
bool mainLoopUntil(const std::function<bool()>& done) {
  // The deadline uses the monotonic clock, in microseconds, so a change of the wall clock cannot
  // shorten or stretch it. Each turn of the loop does not block, which lets `done` notice things
  // no main loop source announces, such as new output. `done` is asked once more after the loop,
  // so a condition with side effects must bear an extra call.
  gint64 end = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, FALSE), g_usleep(2000);
  return done();
}

using testing::drainMainQueue;

// The surface factory and onEnded both capture the fixture, so a session must not call them once
// the fixture is gone; the tests keep their sessions as locals. Sessions of one test share
// defaults_, so a setting stored by one is seen by the next, while each test starts with an empty
// store.
class Sessions : public ::testing::Test {
 protected:
  // Builds the session only. A test calls makeContentView before it uses pty(), since the surface
  // comes from the factory passed here.
  std::shared_ptr<TerminalSession> make(TerminalCommand command, std::shared_ptr<TerminalSessionHost> host = nullptr,
                                        std::optional<std::string> directory = std::nullopt) {
    auto session = std::make_shared<TerminalSession>(
        std::move(command), Uuid::random(), std::move(directory), std::move(host), defaults_,
        [this](const terminalkit::TerminalConfiguration& c) -> std::unique_ptr<terminalkit::TerminalSurface> {
          // Recorded before the refusal below, so configurations_ grows even when no surface is
          // handed out.
          configurations_.push_back(c);
          if (refuseSurface_) return nullptr;
          auto surface = std::make_unique<PtySurface>();
          // The surface starts at the initial size when there is one and at the ordinary size
          // otherwise: 13 with nothing stored, 15 once 15 has been stored. This is also the size
          // that actualSize returns to.
          surface->setConfiguredFontSize(c.initialFontSize.value_or(c.fontSize));
          return surface;
        });
    session->onEnded = [this] { ++ended_; };
    return session;
  }
  // The script goes to /bin/sh as a single -c argument, with an environment fixed here so that
  // PATH and TERM do not vary with the machine. The title "sh" is what a session shows again when
  // its program sets an empty title.
  static TerminalCommand shell(const std::string& script, TerminalCommand::Kind kind = TerminalCommand::Kind::local) {
    TerminalCommand command;
    command.kind = kind;
    command.title = "sh";
    command.arguments = {"/bin/sh", "-c", script};
    command.environment = {{"PATH", "/usr/bin:/bin"}, {"TERM", "xterm-256color"}};
    return command;
  }
  // The cast is unchecked and holds because the factory in make() creates nothing but PtySurface.
  // The session keeps ownership of the surface.
  static PtySurface* pty(const std::shared_ptr<TerminalSession>& s) { return static_cast<PtySurface*>(s->surface()); }

  MemoryDefaults defaults_;
  std::vector<terminalkit::TerminalConfiguration> configurations_;
  bool refuseSurface_ = false;
  int ended_ = 0;
};

TEST_F(Sessions, WithoutAHostTheProgramsExitEndsTheSession) {
  struct Case {
    TerminalCommand::Kind kind;
    int status;
    Phase expected;
  };
  // ssh returns 255 for its own errors, such as a connection that could not be made, so ssh with
  // 255 is the one pair that counts as failed. A 1 from ssh is an ordinary status of the remote
  // command, and a local program may return 255 like any other number.
  const Case cases[] = {
      {TerminalCommand::Kind::local, 3, Phase::ended},
      {TerminalCommand::Kind::ssh, 255, Phase::failed},
      {TerminalCommand::Kind::ssh, 1, Phase::ended},
      {TerminalCommand::Kind::local, 255, Phase::ended},
      {TerminalCommand::Kind::local, 0, Phase::ended},
  };
  for (const Case& c : cases) {
    // The cases share one fixture, so the count starts again for each.
    ended_ = 0;
    // `read x` holds the shell until the newline sent below. Without it the program could exit
    // before the connected state has been checked.
    auto session = make(shell("read x; exit " + std::to_string(c.status), c.kind));
    ASSERT_TRUE(session->makeContentView());
    // Waiting to attach, the surface keeps what is typed for the program.
    EXPECT_TRUE(pty(session)->isInputEnabled());
    session->attach(false);
    EXPECT_EQ(session->phase.get(), Phase::connected);
    EXPECT_TRUE(session->hasStarted.get());
    EXPECT_TRUE(pty(session)->isInputEnabled());
    pty(session)->send("\n");
    ASSERT_TRUE(mainLoopUntil([&] { return session->phase.get() != Phase::connected; }));
    EXPECT_EQ(session->phase.get(), c.expected) << c.status;
    EXPECT_EQ(session->exitStatus.get(), c.status);
    // onEnded fires for an ordinary end only. A failed session does not report itself as ended.
    EXPECT_EQ(ended_, c.expected == Phase::ended ? 1 : 0);
    // A failure as soon as it started is one the pane stays to show.
    EXPECT_EQ(session->endedAtOnce(), c.status != 0) << c.status;
    EXPECT_FALSE(pty(session)->isInputEnabled());
  }
}

TEST_F(Sessions, StaleExitsAndTitlesAreDropped) {
  auto session = make(shell("exec sleep 1000"));
  ASSERT_TRUE(session->makeContentView());
  session->attach(false);
  // This handler belongs to the first attach. The second attach moves the generation from 1 to 2,
  // so a status reported through the old handler must change nothing, while the same 9 through the
  // current handler ends the session.
  terminalkit::TerminalSurface::ExitHandler stale = pty(session)->onExit();
  session->attach(true);  // the surface keeps running; the generation moves on
  EXPECT_EQ(session->generation(), 2);
  pty(session)->stop();
  stale(9);
  drainMainQueue();
  EXPECT_EQ(session->phase.get(), Phase::connected);
  pty(session)->onExit()(9);
  drainMainQueue();
  EXPECT_EQ(session->phase.get(), Phase::ended);
  EXPECT_EQ(session->exitStatus.get(), 9);

  std::vector<std::string> told;
  // An empty title falls back to the command's own, so "vim" followed by "" is told as "vim" and
  // then "sh". Both arrive although the session has already ended: it is terminate, below, that
  // stops titles.
  session->onTitle = [&](const std::string& t) { told.push_back(t); };
  pty(session)->onTitle()("vim");
  pty(session)->onTitle()("");
  drainMainQueue();
  EXPECT_EQ(told, (std::vector<std::string>{"vim", "sh"}));
  EXPECT_EQ(session->title.get(), "sh");
  // The title is reported before terminate but the main loop has not yet turned, so it is still on
  // its way when the session is terminated. It must then be dropped, leaving two titles told.
  pty(session)->onTitle()("late");
  session->terminate(true);
  drainMainQueue();
  EXPECT_EQ(session->title.get(), "sh");
  EXPECT_EQ(session->phase.get(), Phase::ended);
  EXPECT_EQ(told.size(), 2u);
}

TEST_F(Sessions, SurfaceConfigurationComesFromTheDefaults) {
  auto plain = make(shell("true"));
  ASSERT_TRUE(plain->makeContentView());
  // With nothing stored the configuration has no initial size at all, and the ordinary size of 13
  // applies.
  EXPECT_FALSE(configurations_.back().initialFontSize);
  EXPECT_EQ(configurations_.back().fontSize, 13.0);
  EXPECT_EQ(configurations_.back().scrollbackLines, 10000);
  EXPECT_TRUE(pty(plain)->usesFastCursorRepeat());
  EXPECT_FALSE(pty(plain)->allowsClipboardWrites());
  EXPECT_FALSE(pty(plain)->selectionHandler());  // no host: the surface keeps its own selection

  // A stored size of 0 is treated like no stored size: the initial size stays empty instead of
  // becoming 0.
  defaults_.setDouble(TerminalSession::kFontSizeKey, 0);
  defaults_.setBool(TerminalSession::kFastCursorRepeatKey, false);
  auto zero = make(shell("true"));
  ASSERT_TRUE(zero->makeContentView());
  EXPECT_FALSE(configurations_.back().initialFontSize);
  EXPECT_FALSE(pty(zero)->usesFastCursorRepeat());

  // A font size chosen in one pane is where the next pane's surface starts.
  pty(zero)->changeFontSize(terminalkit::TerminalFontSize::actual);
  zero->perform(EditCommand::bigger);
  zero->perform(EditCommand::bigger);
  // Each `bigger` adds one point and stores the result, so two steps from 13 leave 15 in the
  // defaults.
  EXPECT_EQ(defaults_.doubles[TerminalSession::kFontSizeKey], 15.0);
  auto next = make(shell("true"));
  ASSERT_TRUE(next->makeContentView());
  EXPECT_EQ(configurations_.back().initialFontSize, 15.0);
  // This surface was configured to start at 15, so going back to the actual size stores 15 again
  // and not 13.
  next->perform(EditCommand::actualSize);
  EXPECT_EQ(defaults_.doubles[TerminalSession::kFontSizeKey], 15.0);  // its configured start size

  refuseSurface_ = true;
  auto none = make(shell("true"));
  EXPECT_FALSE(none->makeContentView());
  EXPECT_EQ(none->phase.get(), Phase::failed);
  none->attach(false);  // nothing to attach
  // The generation counts attaches that had a surface to work on. This one had none, so it stays
  // at 0 and the phase stays failed.
  EXPECT_EQ(none->generation(), 0);
}

TEST_F(Sessions, EditCommandsWithoutAHost) {
  FakePasteboard pasteboard;
  auto session = make(shell("exec sleep 1000"));
  session->pasteboard = &pasteboard;
  session->perform(EditCommand::copy);  // no surface: nothing
  ASSERT_TRUE(session->makeContentView());
  pasteboard.hasText = true;
  // Text is on the pasteboard here, so it is the phase alone that stops the paste.
  session->perform(EditCommand::paste);  // waiting
  EXPECT_EQ(pty(session)->pastes, 0);
  session->attach(false);
  pasteboard.hasText = false;
  session->perform(EditCommand::paste);  // no text on the pasteboard
  EXPECT_EQ(pty(session)->pastes, 0);
  pasteboard.hasText = true;
  session->perform(EditCommand::paste);
  EXPECT_EQ(pty(session)->pastes, 1);
  session->perform(EditCommand::copy);
  session->perform(EditCommand::selectAll);
  session->perform(EditCommand::clear);
  // Copy was asked for twice, but the first time there was no surface to receive it, so one copy
  // is counted.
  EXPECT_EQ(pty(session)->copies, 1);
  EXPECT_EQ(pty(session)->selectAlls, 1);
  EXPECT_EQ(pty(session)->clears, 1);
  session->terminate(true);
  // The surface outlives terminate, which is why its counters can still be read. The paste count
  // staying at 1 shows that the phase is checked before the surface is reached.
  session->perform(EditCommand::paste);  // ended
  EXPECT_EQ(pty(session)->pastes, 1);
  EXPECT_FALSE(pty(session)->isRunning());
}

TEST_F(Sessions, PolledStatesUpdateTheSession) {
  auto session = make(shell("exec sleep 1000"), nullptr, "/start");
  using State = TerminalSessionHost::State;
  // The four values, in order, say whether the pane's program has ended, its exit status, its
  // directory and its foreground command. The directory is taken even before the session is
  // attached.
  session->applyPaneState(State{false, std::nullopt, "/tmp", "vim"});
  EXPECT_EQ(session->workingDirectory.get(), "/tmp");
  EXPECT_FALSE(session->foregroundCommand.get());  // only kept while connected
  ASSERT_TRUE(session->makeContentView());
  session->attach(false);
  // A state without a directory leaves the last known one in place.
  session->applyPaneState(State{false, std::nullopt, std::nullopt, "vim"});
  EXPECT_EQ(session->foregroundCommand.get(), "vim");
  EXPECT_EQ(session->workingDirectory.get(), "/tmp");
  // No state at all means that the poll had nothing for this pane. The foreground command is
  // forgotten, but the session stays connected and keeps its directory, so one missing answer does
  // not end it.
  session->applyPaneState(std::nullopt);
  EXPECT_FALSE(session->foregroundCommand.get());
  EXPECT_EQ(session->phase.get(), Phase::connected);
  EXPECT_EQ(session->workingDirectory.get(), "/tmp");
  // The last state still updates the directory before the session is left ended with status 4, and
  // onEnded is called once.
  session->applyPaneState(State{true, 4, "/var", std::nullopt});
  EXPECT_EQ(session->phase.get(), Phase::ended);
  EXPECT_EQ(session->exitStatus.get(), 4);
  EXPECT_EQ(session->workingDirectory.get(), "/var");
  EXPECT_EQ(ended_, 1);
}

TEST(SessionKeys, KeyEquivalents) {
  struct Case {
    std::optional<std::string> characters;
    KeyModifiers modifiers;
    std::optional<EditCommand> expected;
  };
  // The flags run shift, control, a third one, command. The table refuses both combinations that
  // set the third flag, even where the rest would match.
  KeyModifiers cmd{false, false, false, true}, cmdShift{true, false, false, true};
  KeyModifiers ctrl{false, true, false, false}, ctrlShift{true, true, false, false};
  // Letters match in either case, as "C" with Command shows. Shift has to match as well: Command
  // with "c" copies, while Command-Shift with "c" is left alone. With Control, "=" works with or
  // without Shift, but "0" does not take it.
  const Case cases[] = {
      {"c", cmd, EditCommand::copy},        {"C", cmd, EditCommand::copy},
      {"v", cmd, EditCommand::paste},       {"a", cmd, EditCommand::selectAll},
      {"k", cmd, EditCommand::clear},       {"=", cmdShift, EditCommand::bigger},
      {"+", cmd, EditCommand::bigger},      {"-", cmd, EditCommand::smaller},
      {"0", cmd, EditCommand::actualSize},  {"c", cmdShift, std::nullopt},
      {"-", cmdShift, std::nullopt},        {"c", {false, false, true, true}, std::nullopt},
      {"c", {false, true, false, true}, std::nullopt}, {"c", {}, std::nullopt},
      {std::nullopt, cmd, std::nullopt},    {"x", cmd, std::nullopt},
      // The Linux forms: Control-Shift with the letters, Control with the size keys.
      {"c", ctrlShift, EditCommand::copy},  {"v", ctrlShift, EditCommand::paste},
      {"a", ctrlShift, EditCommand::selectAll}, {"k", ctrlShift, EditCommand::clear},
      {"=", ctrl, EditCommand::bigger},     {"=", ctrlShift, EditCommand::bigger},
      {"+", ctrl, EditCommand::bigger},     {"-", ctrl, EditCommand::smaller},
      {"0", ctrl, EditCommand::actualSize}, {"0", ctrlShift, std::nullopt},
      // Control-letter is the program's: Control-C interrupts, Control-V quotes.
      {"c", ctrl, std::nullopt},            {"v", ctrl, std::nullopt},
      {"c", {true, true, true, false}, std::nullopt}, {"c", {true, true, false, true}, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TerminalSession::commandForKeyEquivalent(c.characters, c.modifiers), c.expected)
        << c.characters.value_or("none") << c.modifiers.shift;
}

TEST(SessionActivity, ForegroundProgramsAreClassified) {
  struct Case {
    TerminalCommand::Kind kind;
    std::optional<std::string> foreground;
    Activity expected;
  };
  // The name is cut down before it is looked up: a login shell's leading dash goes, as do
  // directories and a trailing slash, so "/usr/bin/tail/" is reported as "tail". Only logs and
  // running programs carry a name, kept in its own case, as "Vim" is. An ssh session stays remote
  // whatever runs in front.
  const Case cases[] = {
      {TerminalCommand::Kind::local, std::nullopt, {Activity::Kind::shell, ""}},
      {TerminalCommand::Kind::local, "-zsh", {Activity::Kind::shell, ""}},
      {TerminalCommand::Kind::local, "/usr/bin/ssh", {Activity::Kind::remote, ""}},
      {TerminalCommand::Kind::local, "mosh-client", {Activity::Kind::remote, ""}},
      {TerminalCommand::Kind::local, "journalctl", {Activity::Kind::logs, "journalctl"}},
      {TerminalCommand::Kind::local, "/usr/bin/tail/", {Activity::Kind::logs, "tail"}},
      {TerminalCommand::Kind::local, "Vim", {Activity::Kind::running, "Vim"}},
      {TerminalCommand::Kind::local, "xonsh", {Activity::Kind::shell, ""}},
      {TerminalCommand::Kind::ssh, "vim", {Activity::Kind::remote, ""}},
  };
  MemoryDefaults defaults;
  for (const Case& c : cases) {
    TerminalCommand command;
    command.kind = c.kind;
    // Neither a host nor a surface factory is given, since activity() works from the command's
    // kind, the phase and the foreground command. The phase is set by hand because no attach will
    // set it.
    TerminalSession session(command, Uuid::random(), std::nullopt, nullptr, defaults, nullptr);
    session.phase.set(Phase::connected);
    session.foregroundCommand.set(c.foreground);
    EXPECT_EQ(session.activity(), c.expected) << c.foreground.value_or("none");
  }
}

TEST(SessionDirectory, TheCdLineQuotesForEveryShellAndRefusesTheRest) {
  TempDir tmp;
  // One name for each quoting problem: a space, a single quote and a backslash. The directories
  // are really made, because a missing path and a plain file are both refused.
  std::string spaced = tmp / "a b", quoted = tmp / "it's", slashed = tmp / "x\\y";
  for (const std::string& d : {spaced, quoted, slashed}) ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
  testing::writeFile(tmp / "file", "");
  struct Case {
    std::string shell, path;
    std::optional<std::string> expected;
  };
  // zsh and bash get `builtin cd`, while sh and dash get `command cd`, as dash has no `builtin`.
  // The `--` stops a path from being read as an option. A quote inside the path closes the quoted
  // part, adds an escaped quote and opens it again, so it's becomes 'it'\''s'. A backslash is
  // likewise put outside the quotes and doubled. Shell names are matched by case here, so "Zsh" is
  // refused.
  const Case cases[] = {
      {"zsh", spaced, "builtin cd -- '" + spaced + "'"},
      {"/bin/dash", spaced, "command cd -- '" + spaced + "'"},
      {"-bash", quoted, "builtin cd -- '" + tmp.path() + "/it'\\''s'"},
      {"sh", slashed, "command cd -- '" + tmp.path() + "/x'\\\\'y'"},
      {"vim", spaced, std::nullopt},
      {"Zsh", spaced, std::nullopt},
      {"zsh", "relative", std::nullopt},
      {"zsh", tmp / "file", std::nullopt},
      {"zsh", tmp / "missing", std::nullopt},
      {"zsh", spaced + "\n", std::nullopt},
      {"zsh", spaced + "\xE2\x80\xA8", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TerminalSession::changeDirectoryLine(c.shell, c.path), c.expected) << c.shell << " " << c.path;
}

// The whole road: a session attached through the real helper, its attach command run in a pty.
class HelperSessions : public Sessions {
 protected:
  HelperSessions() : host_(std::make_shared<TerminalSessionHost>(VESK_BINARY, tmp_ / "private")) {}
  // Ends the helper's server, so that panes left by a test do not live on after it. A destructor's
  // body runs before the members are destroyed, so host_ and its directory are still there.
  ~HelperSessions() override { (void)host_->run({"kill-server"}); }
  // A session whose host has no helper binary, so every attach of it fails.
  std::shared_ptr<TerminalSession> withoutHelper() {
    auto broken = std::make_shared<TerminalSessionHost>(tmp_ / "missing-helper", tmp_ / "private");
    auto failing = make(shell("true"), broken);
    // An ASSERT returns without a value, which a function that returns a session cannot do, so
    // this is an EXPECT. The view can be made because the surface does not need the helper.
    EXPECT_TRUE(failing->makeContentView());
    return failing;
  }
  // Must stay declared before host_: members are initialised in this order, and the host's path is
  // built from tmp_. They are destroyed in reverse, so this reference to the host goes before the
  // directory does.
  TempDir tmp_;
  std::shared_ptr<TerminalSessionHost> host_;
};

TEST_F(HelperSessions, AttachRunsInTheSurfaceAndFollowsThePane) {
  // The echo gives the test a text to look for, and the shell that replaces the script keeps the
  // pane alive for the rest of it.
  auto session = make(shell("echo pane-says-hi; exec /bin/sh"), host_, tmp_.path());
  ASSERT_TRUE(session->makeContentView());
  ASSERT_TRUE(pty(session)->selectionHandler());
  session->attach(false);
  EXPECT_EQ(session->phase.get(), Phase::waiting) << "the helper answers on the main loop, later";
  ASSERT_TRUE(mainLoopUntil([&] { return session->phase.get() != Phase::waiting; }));
  ASSERT_EQ(session->phase.get(), Phase::connected) << "attach failed";
  ASSERT_TRUE(mainLoopUntil([&] { return pty(session)->output().find("pane-says-hi") != std::string::npos; }))
      << pty(session)->output();
  EXPECT_FALSE(pty(session)->hasSelection());

  // A change of directory typed into the pane's shell, through a name that needs quoting.
  std::string target = tmp_ / "it's x\\y";
  ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
  // The cd line is only made for a known shell, so the test waits until the helper names one in
  // the foreground before asking for the change.
  ASSERT_TRUE(mainLoopUntil([&] { return host_->foregroundCommand(session->id) == "sh"; }));
  std::vector<bool> typed;
  auto note = [&](bool sent) { typed.push_back(sent); };
  session->changeDirectory(target, note);
  ASSERT_TRUE(mainLoopUntil([&] { return typed.size() == 1; }));
  EXPECT_TRUE(typed[0]);
  // A line that was typed may not have been run yet, so one refresh could still report the old
  // directory. Each round asks again, waits for that answer and compares it with the target.
  EXPECT_TRUE(mainLoopUntil([&] {
    bool refreshed = false;
    session->refreshWorkingDirectory([&] { refreshed = true; });
    return mainLoopUntil([&] { return refreshed; }) && session->workingDirectory.get() == target;
  }));
  EXPECT_EQ(session->activity(), (Activity{Activity::Kind::shell, ""}));
  // Looked at off the main thread, with the helper's answer: refused then.
  session->changeDirectory(tmp_.path() + "/missing", note);
  ASSERT_TRUE(mainLoopUntil([&] { return typed.size() == 2; }));
  EXPECT_FALSE(typed[1]);

  // The attach client killed while the pane lives: a new one attaches by itself...
  const pid_t first = pty(session)->pid();
  kill(first, SIGKILL);
  // All three conditions are needed, since the generation can move on before the new client runs.
  // The changed pid shows that this is a new process and not the one just killed.
  ASSERT_TRUE(mainLoopUntil([&] {
    return session->generation() == 2 && pty(session)->isRunning() && pty(session)->pid() != first;
  }));
  EXPECT_EQ(session->phase.get(), Phase::connected);
  EXPECT_FALSE(session->connectionLost.get());
  EXPECT_EQ(ended_, 0);
  // ...once: lost again at once, the pane says that its connection was lost, and Return (an
  // attach asking for a restart) reconnects it.
  kill(pty(session)->pid(), SIGKILL);
  ASSERT_TRUE(mainLoopUntil([&] { return session->phase.get() != Phase::connected; }));
  EXPECT_EQ(session->phase.get(), Phase::failed);
  EXPECT_TRUE(session->connectionLost.get());
  session->changeDirectory(target, note);
  // Checked without turning the loop: a session that is not connected refuses at once, within the
  // call.
  ASSERT_EQ(typed.size(), 3u);
  EXPECT_FALSE(typed[2]);
  session->attach(true);
  ASSERT_TRUE(mainLoopUntil([&] { return session->phase.get() == Phase::connected; }));
  // The automatic attach made it 2 and this one makes it 3. Losing the connection did not count.
  EXPECT_EQ(session->generation(), 3);
  EXPECT_FALSE(session->connectionLost.get());

  // The pane's program ends: the poll reports it and the session ends with its status.
  ASSERT_TRUE(host_->typeLine(session->id, "exit 4"));
  ASSERT_TRUE(mainLoopUntil([&] {
    std::map<Uuid, TerminalSessionHost::State> polled = host_->poll();
    // The id is looked for first because operator[] would insert an empty state for a missing
    // pane, which is not the same as having no state.
    session->applyPaneState(polled.count(session->id) ? std::optional(polled[session->id]) : std::nullopt);
    return session->phase.get() != Phase::connected;
  }));
  EXPECT_EQ(session->phase.get(), Phase::ended);
  EXPECT_EQ(session->exitStatus.get(), 4);
  EXPECT_EQ(ended_, 1);
  EXPECT_TRUE(pty(session)->isInputEnabled());  // the attach client still shows the dead pane

  session->terminate(false);
  // The client is stopped by the time terminate returns, whereas the pane goes when the helper has
  // dealt with it, so only the pane is waited for.
  EXPECT_FALSE(pty(session)->isRunning());
  EXPECT_TRUE(mainLoopUntil([&] { return host_->poll().count(session->id) == 0; }));
}

// Copying the pane's selection and pasting over copy mode waited for three helper runs on the main
// thread; they answer on the main loop, and a paste waits for copy mode to end first.
TEST_F(HelperSessions, CopyAndPasteAskTheHelperOffTheMainThread) {
  FakePasteboard pasteboard;
  pasteboard.hasText = true;
  auto session = make(shell("echo copy-me-please; exec /bin/sh"), host_, tmp_.path());
  session->pasteboard = &pasteboard;
  ASSERT_TRUE(session->makeContentView());
  session->attach(false);
  ASSERT_TRUE(mainLoopUntil([&] { return session->phase.get() == Phase::connected; }));
  ASSERT_TRUE(mainLoopUntil([&] { return pty(session)->output().find("copy-me-please") != std::string::npos; }));
  std::optional<terminalkit::TerminalSelectionHandler> handler = pty(session)->selectionHandler();
  ASSERT_TRUE(handler && handler->copySelectedText);

  // Asks the helper directly and waits for its answer, so the check does not rest on what the
  // session believes about copy mode.
  auto inMode = [&] {
    HostResult<TerminalSessionHost::RunResult> r =
        host_->run({"display-message", "-p", "-t", TerminalSessionHost::paneTarget(session->id), "#{pane_in_mode}"});
    return r.ok() && r.value->output == "1\n";
  };
  handler->selectAll();
  ASSERT_TRUE(mainLoopUntil(inMode));
  // The outer optional says whether the callback has run and the inner one whether it brought any
  // text. A single optional could not tell "not answered yet" from "nothing selected".
  std::optional<std::optional<std::string>> copied;
  handler->copySelectedText([&](std::optional<std::string> text) { copied = text; });
  EXPECT_FALSE(copied) << "answered later, on the main loop";
  ASSERT_TRUE(mainLoopUntil([&] { return copied.has_value(); }));
  ASSERT_TRUE(*copied);
  EXPECT_NE((*copied)->find("copy-me-please"), std::string::npos) << **copied;
  EXPECT_EQ(handler->selectedText(), *copied) << "what was last copied";
  // Menus ask whether there is a selection: the last answer, and a new one is asked for.
  EXPECT_TRUE(handler->hasSelection());

  // The paste goes on once the helper has left copy mode, not before.
  session->perform(EditCommand::paste);
  EXPECT_EQ(pty(session)->pastes, 0);
  ASSERT_TRUE(mainLoopUntil([&] { return pty(session)->pastes == 1; }));
  EXPECT_FALSE(inMode());
  session->terminate(false);
}

// Select All by its key left PRIMARY as it was: the read of the selection that follows it ran
// beside the Select All and often reached the helper first, finding nothing selected.
TEST_F(HelperSessions, AReadOfTheSelectionRightAfterSelectAllFindsEverythingSelected) {
  auto session = make(shell("echo select-me-now; exec /bin/sh"), host_, tmp_.path());
  ASSERT_TRUE(session->makeContentView());
  session->attach(false);
  ASSERT_TRUE(mainLoopUntil([&] { return session->phase.get() == Phase::connected; }));
  ASSERT_TRUE(mainLoopUntil([&] { return pty(session)->output().find("select-me-now") != std::string::npos; }));
  std::optional<terminalkit::TerminalSelectionHandler> handler = pty(session)->selectionHandler();
  ASSERT_TRUE(handler && handler->readSelectedText && handler->selectAll);
  // Each round leaves copy mode first, so that every read has only its own Select All to find.
  for (int round = 0; round < 5; ++round) {
    host_->cancelCopyMode(session->id);
    std::optional<std::optional<std::string>> read;
    handler->selectAll();
    // Called straight after selectAll, with no turn of the loop between them. Waiting here would
    // let the Select All finish first and hide the ordering this test is about.
    handler->readSelectedText([&](std::optional<std::string> text) { read = text; });
    ASSERT_TRUE(mainLoopUntil([&] { return read.has_value(); })) << "round " << round;
    ASSERT_TRUE(*read) << "round " << round << ": nothing was selected yet";
    EXPECT_NE((*read)->find("select-me-now"), std::string::npos) << **read;
  }
  session->terminate(false);
}

// Edit > Copy was offered with nothing selected: what the menu offers follows the helper's
// selection, the menu told when an answer changed it, and Paste follows the pasteboard.
TEST_F(HelperSessions, TheEditMenuOffersCopyAsTheHelpersSelectionComesAndGoes) {
  FakePasteboard pasteboard;
  auto session = make(shell("echo select-me; exec /bin/sh"), host_, tmp_.path());
  session->pasteboard = &pasteboard;
  int told = 0;
  session->onSelectionPresenceChanged = [&] { ++told; };
  ASSERT_TRUE(session->makeContentView());
  session->attach(false);
  ASSERT_TRUE(mainLoopUntil([&] { return session->phase.get() == Phase::connected; }));
  ASSERT_TRUE(mainLoopUntil([&] { return pty(session)->output().find("select-me") != std::string::npos; }));

  EXPECT_FALSE(session->canPerform(EditCommand::copy));
  EXPECT_FALSE(session->canPerform(EditCommand::paste)) << "nothing to paste";
  // The pasteboard is asked on the spot, so paste becomes available without turning the loop,
  // unlike copy.
  pasteboard.hasText = true;
  EXPECT_TRUE(session->canPerform(EditCommand::paste));
  EXPECT_TRUE(session->canPerform(EditCommand::selectAll));

  // A selection made in the helper: the menu hears of it once the helper has answered.
  host_->selectAll(session->id);
  ASSERT_TRUE(mainLoopUntil([&] { return session->canPerform(EditCommand::copy); }));
  EXPECT_GE(told, 1);
  // The number of notices so far is not fixed, so it is noted here and the second half asks for at
  // least one more.
  const int toldBefore = told;
  // The selection goes (copy mode left, as a key typed into the pane does).
  host_->cancelCopyMode(session->id);
  ASSERT_TRUE(mainLoopUntil([&] { return !session->canPerform(EditCommand::copy); }));
  EXPECT_GT(told, toldBefore);
  session->terminate(false);
}

// Work given for the helper's answer runs once, on the attaching thread (it is the toolkit's),
// and the answer it overlapped is the one the session acts on, a refusal as well as a pane.
TEST_F(HelperSessions, WorkWhileTheHelperAnswersRunsOnceOnTheAttachingThread) {
  std::vector<std::thread::id> ran;
  auto work = [&] { ran.push_back(std::this_thread::get_id()); };
  // The work is handed to the class and not to a session, so the next attach takes it, whichever
  // session makes it. That is why it can be given before the session exists.
  TerminalSession::doWhileNextHelperAnswers(work);
  auto session = make(shell("echo overlapped; exec /bin/sh"), host_, tmp_.path());
  ASSERT_TRUE(session->makeContentView());
  session->attach(false);
  EXPECT_TRUE(mainLoopUntil([&] { return session->phase.get() == Phase::connected; }));
  EXPECT_TRUE(mainLoopUntil([&] { return pty(session)->output().find("overlapped") != std::string::npos; }))
      << pty(session)->output();
  // Comparing the whole list checks two things at once: the work ran exactly once, and on this
  // thread.
  EXPECT_EQ(ran, std::vector<std::thread::id>{std::this_thread::get_id()});

  auto failing = withoutHelper();
  testing::LogRecorder recorder;
  // The recorder is a local of this test, so the previous sink has to be put back before it goes
  // out of scope.
  platform::oslog::Sink* previous = platform::oslog::setSink(&recorder);
  failing->attach(false);
  EXPECT_EQ(ran.size(), 1u);  // taken by the first attach
  EXPECT_TRUE(mainLoopUntil([&] { return recorder.lines.size() == 1; }));
  TerminalSession::doWhileNextHelperAnswers(work);
  failing->attach(false);
  // The phase is already failed from the first attempt and cannot show that the second one has
  // finished. The second log line can.
  EXPECT_TRUE(mainLoopUntil([&] { return recorder.lines.size() == 2; }));
  platform::oslog::setSink(previous);
  EXPECT_EQ(ran.size(), 2u);
  EXPECT_EQ(failing->phase.get(), Phase::failed);
  EXPECT_EQ(recorder.lines.size(), 2u);
  session->terminate(false);
}

// Work for an attach's answer waits for the attach: the server's start before it leaves it, and
// where both are waiting at an attach, the helper's work runs first.
TEST_F(HelperSessions, WorkWhileTheAttachAnswersWaitsForTheAttachItself) {
  std::vector<std::string> ran;
  TerminalSession::doWhileNextHelperAnswers([&] { ran.push_back("helper"); });
  TerminalSession::doWhileNextAttachAnswers([&] { ran.push_back("attach"); });
  auto session = make(shell("exec /bin/sh"), host_, tmp_.path());
  ASSERT_TRUE(session->makeContentView());
  // Takes the helper's work and leaves the attach's. The list is checked before the loop turns, so
  // the work has run inside this call.
  session->prepareAttach();
  EXPECT_EQ(ran, std::vector<std::string>{"helper"});
  session->attach(false);
  EXPECT_EQ(ran, (std::vector<std::string>{"helper", "attach"}));
  EXPECT_TRUE(mainLoopUntil([&] { return session->phase.get() == Phase::connected; }));

  ran.clear();
  TerminalSession::doWhileNextHelperAnswers([&] { ran.push_back("helper"); });
  TerminalSession::doWhileNextAttachAnswers([&] { ran.push_back("attach"); });
  auto second = make(shell("exec /bin/sh"), host_, tmp_.path());
  ASSERT_TRUE(second->makeContentView());
  // No prepareAttach this time, so both pieces of work are still waiting when the attach begins.
  second->attach(false);
  EXPECT_EQ(ran, (std::vector<std::string>{"helper", "attach"}));
  EXPECT_TRUE(mainLoopUntil([&] { return second->phase.get() == Phase::connected; }));
  session->terminate(false);
  second->terminate(false);
}

TEST_F(HelperSessions, AFailedAttachIsLoggedAndClearFailureBeeps) {
  CountingBeeper beeper;
  auto session = make(shell("exec sleep 1000"), host_);
  session->beeper = &beeper;
  ASSERT_TRUE(session->makeContentView());
  // The session has not been attached, so its pane does not exist yet and the helper refuses. The
  // refusal comes back later, hence the wait for the beep.
  session->perform(EditCommand::clear);  // no such pane in the helper
  EXPECT_TRUE(mainLoopUntil([&] { return beeper.beeps == 1; }));
  EXPECT_EQ(pty(session)->clears, 0);  // no fallback to the surface's clear

  auto failing = withoutHelper();
  testing::LogRecorder recorder;
  platform::oslog::Sink* previous = platform::oslog::setSink(&recorder);
  failing->attach(false);
  // The log is compared as soon as the phase shows failed, so the line must be written no later
  // than the phase changes.
  EXPECT_TRUE(mainLoopUntil([&] { return failing->phase.get() == Phase::failed; }));
  platform::oslog::setSink(previous);
  EXPECT_EQ(recorder.lines, std::vector<std::string>{
                                "Could not attach terminal session: The session helper is missing. Rebuild or "
                                "reinstall Kavro."});
  EXPECT_EQ(failing->phase.get(), Phase::failed);
  // A surface waiting to attach keeps its input enabled, but after a failed attach there is no
  // program for the typing to reach.
  EXPECT_FALSE(pty(failing)->isInputEnabled());
  EXPECT_FALSE(pty(failing)->isRunning());
}

}  // namespace
}  // namespace kavro
