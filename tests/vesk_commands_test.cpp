// The session commands end to end: the built kavro-vesk on a private socket, command lines with
// their exact output, errors and exit status; targets over a fixture of sessions, windows and
// panes; configuration files with mistakes; and the application's configuration text.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/vesk_test_util.h"

namespace {

using vesk_test::Result;
using vesk_test::writeFile;

// The first 57 lines of the application's configuration text; the last 21 repeat lines 37 to 57
// for the vi copy-mode table.
const char *const kAppConfigHead[] = {
    "set -g status off",
    "set -g prefix None",
    "set -g prefix2 None",
    "set -g mouse on",
    "set -g mode-keys emacs",
    "# Vim recognizes this screen variant's bracketed paste capabilities, including over SSH.",
    "set -g default-terminal screen.xterm-256color",
    "set -s terminal-features[100] 'xterm-256color:RGB'",
    "set -g history-limit 10000",
    "# Whole-screen clears from local or remote shells also discard retained output.",
    "set -gw @kavro-clear-scrollback on",
    "set -g remain-on-exit on",
    "set -g remain-on-exit-format ''",
    "set -g destroy-unattached off",
    "set -s exit-unattached off",
    "set -s escape-time 0",
    "set -g set-titles on",
    "set -g set-titles-string '#{pane_title}'",
    "set -g allow-rename off",
    "set -g focus-events on",
    "set -s set-clipboard off",
    "set -g copy-mode-selection-style 'bg=#3f638b,fg=#e5e5e5'",
    "unbind-key -a -T root",
    "# Capability comes from the running server; an app update may reconnect to an older helper.",
    "bind-key -T root S-MouseDown1Pane { copy-mode -eH; if-shell -F '#{kavro_selection_extension}' { send-keys -X extend-selection } { send-keys -X cancel } }",
    "bind-key -T root MouseDrag1Pane if-shell -F '#{||:#{pane_in_mode},#{mouse_any_flag}}' { send-keys -M } { copy-mode -MeH }",
    "bind-key -T root S-MouseDrag1Pane copy-mode -MeH",
    "bind-key -T root M-MouseDrag1Pane { copy-mode -MeH; send-keys -X rectangle-on }",
    "bind-key -T root DoubleClick1Pane if-shell -F '#{||:#{pane_in_mode},#{mouse_any_flag}}' { send-keys -M } { copy-mode -eH; send-keys -X select-word }",
    "bind-key -T root S-DoubleClick1Pane { copy-mode -eH; if-shell -F '#{kavro_selection_extension}' { send-keys -X extend-selection } { send-keys -X select-word } }",
    "bind-key -T root TripleClick1Pane if-shell -F '#{||:#{pane_in_mode},#{mouse_any_flag}}' { send-keys -M } { copy-mode -eH; send-keys -X select-line }",
    "bind-key -T root S-TripleClick1Pane { copy-mode -eH; if-shell -F '#{kavro_selection_extension}' { send-keys -X extend-selection } { send-keys -X select-line } }",
    "bind-key -T root WheelUpPane if-shell -F '#{||:#{pane_in_mode},#{mouse_any_flag}}' { send-keys -M } { if-shell -F '#{alternate_on}' { send-keys -t= -N 3 Up } { copy-mode -eH; send-keys -N 5 -X scroll-up } }",
    "bind-key -T root S-WheelUpPane if-shell -F '#{||:#{pane_in_mode},#{mouse_any_flag}}' { send-keys -M } { if-shell -F '#{alternate_on}' { send-keys -t= -N 3 Up } { copy-mode -eH; send-keys -N 5 -X scroll-up } }",
    "bind-key -T root WheelDownPane if-shell -F '#{&&:#{alternate_on},#{?#{||:#{pane_in_mode},#{mouse_any_flag}},0,1}}' { send-keys -t= -N 3 Down } { send-keys -M }",
    "bind-key -T root S-WheelDownPane if-shell -F '#{&&:#{alternate_on},#{?#{||:#{pane_in_mode},#{mouse_any_flag}},0,1}}' { send-keys -t= -N 3 Down } { send-keys -M }",
    "unbind-key -a -T copy-mode",
    "bind-key -T copy-mode MouseDown1Pane { send-keys -X clear-selection; send-keys -X rectangle-off; if-shell -F '#{==:#{scroll_position},0}' { send-keys -X cancel } }",
    "bind-key -T copy-mode S-MouseDown1Pane if-shell -F '#{kavro_selection_extension}' { send-keys -X extend-selection } { send-keys -X clear-selection; send-keys -X rectangle-off; if-shell -F '#{==:#{scroll_position},0}' { send-keys -X cancel } }",
    "bind-key -T copy-mode M-MouseDown1Pane { send-keys -X clear-selection; if-shell -F '#{==:#{scroll_position},0}' { send-keys -X cancel } }",
    "bind-key -T copy-mode MouseDrag1Pane send-keys -X begin-selection",
    "bind-key -T copy-mode S-MouseDrag1Pane if-shell -F '#{kavro_selection_extension}' { send-keys -X extend-selection -d } { send-keys -X begin-selection }",
    "bind-key -T copy-mode M-MouseDrag1Pane { send-keys -X begin-selection; send-keys -X rectangle-on }",
    "bind-key -T copy-mode MouseDragEnd1Pane send-keys -X stop-selection",
    "bind-key -T copy-mode S-MouseDragEnd1Pane send-keys -X stop-selection",
    "bind-key -T copy-mode M-MouseDragEnd1Pane send-keys -X stop-selection",
    "bind-key -T copy-mode DoubleClick1Pane send-keys -X select-word",
    "bind-key -T copy-mode S-DoubleClick1Pane if-shell -F '#{kavro_selection_extension}' { send-keys -X extend-selection } { send-keys -X select-word }",
    "bind-key -T copy-mode TripleClick1Pane send-keys -X select-line",
    "bind-key -T copy-mode S-TripleClick1Pane if-shell -F '#{kavro_selection_extension}' { send-keys -X extend-selection } { send-keys -X select-line }",
    "bind-key -T copy-mode WheelUpPane send-keys -N 5 -X scroll-up",
    "bind-key -T copy-mode WheelDownPane send-keys -N 5 -X scroll-down",
    "bind-key -T copy-mode S-WheelUpPane send-keys -N 5 -X scroll-up",
    "bind-key -T copy-mode S-WheelDownPane send-keys -N 5 -X scroll-down",
    "bind-key -T copy-mode M-WheelUpPane send-keys -N 5 -X scroll-up",
    "bind-key -T copy-mode M-WheelDownPane send-keys -N 5 -X scroll-down",
    "bind-key -T copy-mode Any if-shell -F '#{==:#{mouse_pane},}' { send-keys -X cancel; send-keys }",
};

std::string appConfig() {
  std::vector<std::string> lines(std::begin(kAppConfigHead), std::end(kAppConfigHead));
  for (size_t i = 36; i < 57; i++) {
    std::string vi = lines[i];
    // The search must succeed: on a line without this text, find gives npos and replace throws
    // std::out_of_range. The "-T " in the pattern ties the match to the table name, so a copy-mode
    // command inside a binding's body would not be taken for it.
    size_t at = vi.find("-T copy-mode");
    // The 12 is the length of "-T copy-mode". The replacement has 15 characters, so each of the 21
    // copies is 3 bytes longer than its source line, 63 bytes in all.
    vi.replace(at, 12, "-T copy-mode-vi");
    lines.push_back(vi);
  }
  std::string text;
  // The last line gets its newline too, so the number of newlines equals the number of lines,
  // which the test of this text counts.
  for (const auto &l : lines)
    text += l + "\n";
  return text;
}

// googletest builds a new fixture object for each test, so a path set in conf_ does not carry over
// to the next one. The expected texts rely on a fresh server as well: ids such as $0 and default
// names such as 2 count up from the first session made in the same test.
class VeskCommands : public vesk_test::ServerTest {
 protected:
  VeskCommands() : ServerTest("/tmp/vesk-cmd-") {}
};

// The steps share one server and build on each other, so a step added in the middle can change
// what later ones expect. The unnamed session comes out as 2 because alpha and alpine took 0 and
// 1; the two refused requests between them used up no number.
TEST_F(VeskCommands, SessionsAreMadeFoundRenamedListedAndKilled) {
  // Near the end, -a with -t alpha would take both other sessions, but the filter narrows it to
  // the one named 2, so beta is still listed afterwards and needs a kill of its own. Listings come
  // out in name order, with 2 ahead of alpha.
  steps({
      {{"new-session", "-d", "-s", "alpha", "-x", "100", "-y", "30"}, 0, "", ""},
      {{"has-session", "-t", "alpha"}, 0, "", ""},
      {{"has-session", "-t", "nosuch"}, 1, "", "can't find session: nosuch\n"},
      {{"new-session", "-d", "-s", "alpha"}, 1, "", "duplicate session: alpha\n"},
      // -A attaches to the existing session instead, which needs a terminal.
      {{"new-session", "-A", "-s", "alpha"}, 1, "", "open terminal failed: not a terminal\n"},
      {{"new-session", "-d", "-s", "alpine", "-P"}, 0, "alpine:\n", ""},
      {{"new-session", "-d", "-P", "-F", "#{session_name} #{window_width}x#{window_height}"},
       0, "2 80x24\n", ""},
      {{"display-message", "-p", "-t", "alpha", "#{window_width}x#{window_height}"}, 0,
       "100x30\n", ""},
      {{"show-options", "-t", "alpha", "default-size"}, 0, "default-size 100x30\n", ""},
      {{"list-windows", "-t", "alpha", "-F", "#{window_width}x#{window_height}"}, 0, "100x30\n",
       ""},
      // A prefix of two session names matches neither.
      {{"has-session", "-t", "alp"}, 1, "", "can't find session: alp\n"},
      {{"rename-session", "-t", "alpine", "beta"}, 0, "", ""},
      {{"rename-session", "-t", "beta", "alpha"}, 1, "", "duplicate session: alpha\n"},
      {{"list-sessions", "-F", "#{session_name} #{session_windows}"}, 0,
       "2 1\nalpha 1\nbeta 1\n", ""},
      {{"list-sessions", "-F", "#{session_name}", "-f", "#{m:b*,#{session_name}}"}, 0, "beta\n",
       ""},
      {{"kill-session", "-f", "x"}, 1, "", "-f only valid with -a\n"},
      {{"kill-session", "-a", "-t", "alpha", "-f", "#{==:#{session_name},2}"}, 0, "", ""},
      {{"list-sessions", "-F", "#{session_name}"}, 0, "alpha\nbeta\n", ""},
      {{"kill-session", "-t", "beta"}, 0, "", ""},
      {{"list-sessions", "-F", "#{session_name}"}, 0, "alpha\n", ""},
  });
}

// Every command of the table runs for real: run bare (no arguments) from a command client
// against a server holding sessions, each answers with its own output or error, never a
// placeholder, and the server survives it. The table is taken in slices, each against a server of
// its own, so that the slices run side by side; the last slice ends with kill-server, which ends
// the server.
constexpr size_t kCommandSlices = 4;

// The parameter is the index of a slice, from 0 to kCommandSlices - 1. Deriving from VeskCommands
// gives each slice the same fixture as the plain tests.
class VeskEveryCommand : public VeskCommands, public testing::WithParamInterface<size_t> {};

// The exit status of a bare command is left unchecked, since a command that needs arguments is
// right to refuse. What counts is that its error is not a placeholder and that the server still
// answers list-sessions afterwards.
TEST_P(VeskEveryCommand, RunsAndTheServerSurvivesItsBareForm) {
  const size_t slice = GetParam();
  // cat waits for input on its pane's terminal and so does not end by itself, and exec puts it in
  // the place of the shell. The session thus stays until some command kills it.
  ASSERT_EQ(run({"new-session", "-d", "-s", "a", "-x", "40", "-y", "10", "exec cat"}).status, 0);
  // The names come from the binary under test, so a command added to its table is covered without
  // an edit here.
  Result names = run({"list-commands", "-F", "#{command_list_name}"});
  ASSERT_EQ(names.status, 0) << names.err;
  std::vector<std::string> commands;
  std::istringstream lines(names.out);
  for (std::string line; std::getline(lines, line);)
    commands.push_back(line);
  // Guards against a listing that is cut short: with few or no names the loop below would check
  // next to nothing and still pass.
  ASSERT_GT(commands.size(), 80u);
  // Multiplying before dividing spreads the remainder and makes one slice's end the next one's
  // start. With 90 commands the bounds are 0, 22, 45, 67 and 90, so no command is left out or run
  // twice, and the last slice ends exactly at the size.
  const size_t first = commands.size() * slice / kCommandSlices;
  const size_t last = commands.size() * (slice + 1) / kCommandSlices;
  // The sessions listed after each command tell both that the server is alive and how many
  // sessions the next command finds.
  Result alive = run({"list-sessions", "-F", "x"});
  // The loop reads alive.out before it runs its first command, so this first listing has to be
  // good. The format x prints one line for each session, which lets newlines stand for sessions.
  ASSERT_EQ(alive.status, 0) << alive.err;
  for (size_t i = first; i < last; i++) {
    const std::string &name = commands[i];
    // Running it here would fail the check that follows each command, so it is kept for the end of
    // the last slice.
    if (name == "kill-server")
      continue;
    // Keep two sessions of two panes alive, so commands that kill what they find leave a server.
    for (size_t n = std::count(alive.out.begin(), alive.out.end(), '\n'); n < 2; n++) {
      // The count starts from the newlines in the last listing: "x\n" counts 1 and adds one
      // session, while two lines or more add none. The -d is needed because a command client has
      // no terminal to attach to.
      ASSERT_EQ(run({"new-session", "-d", "-x", "40", "-y", "10", "exec cat"}).status, 0);
      ASSERT_EQ(run({"split-window", "-d", "exec cat"}).status, 0);
    }
    // The command gets its name and nothing else, so it has to find its own target among the
    // sessions, or refuse.
    Result r = run({name});
    EXPECT_EQ(r.err.find("not implemented"), std::string::npos) << name << ": " << r.err;
    // This listing replaces the old one even when the command killed sessions, so the next turn
    // tops up from the true number.
    alive = run({"list-sessions", "-F", "x"});
    EXPECT_EQ(alive.status, 0) << "the server died running " << name << ": " << alive.err;
    // Stopping at the first loss keeps the report on the command that caused it. Going on could
    // start a new server through new-session and blur which command was at fault.
    if (alive.status != 0)
      return;
  }
  // Only one slice may do this, and only after its loop, because nothing else in the test can run
  // once the server has ended.
  if (slice + 1 == kCommandSlices) {
    EXPECT_EQ(run({"kill-server"}).status, 0);
    // With the server gone there is no session to find, so a status of zero here would mean that
    // kill-server had left it running.
    EXPECT_NE(run({"has-session"}).status, 0);
  }
}

// Range leaves out its end value, so the slices are 0, 1, 2 and 3. The same constant must bound
// this range and divide the table: with fewer parameters some commands would go untested, with
// more the slice bounds would run past the list.
INSTANTIATE_TEST_SUITE_P(TableSlices, VeskEveryCommand, testing::Range<size_t>(0, kCommandSlices));

// A width of 0 is too small and 65536 too large, while 12z is refused as no number at all. A width
// given as - falls back to 80 here. Without -d, a new session and an attach both fail for want of
// a terminal.
TEST_F(VeskCommands, NewSessionRefusesBadSizesAndAttachingWithoutATerminal) {
  // The unnamed session made with -x - does quiet work at the end: killing the group takes both 0
  // and g, and this one keeps the server up, so the last step can be told that 0 is not found. The
  // window added through g shows up as index 1 in session 0, since the two share their windows.
  steps({
      {{"new-session", "-d", "-s", "0"}, 0, "", ""},
      {{"new-session", "-d", "-x", "0"}, 1, "", "width too small\n"},
      {{"new-session", "-d", "-x", "65536"}, 1, "", "width too large\n"},
      {{"new-session", "-d", "-y", "12z"}, 1, "", "height invalid\n"},
      {{"new-session", "-d", "-x", "-", "-P", "-F", "#{window_width}"}, 0, "80\n", ""},
      {{"new-session", "-t", "0", "-n", "x"}, 1, "", "command or window name given with target\n"},
      {{"new-session", "-d", "-s", "a\xff"}, 1, "", "invalid session name: a\xff\n"},
      {{"new-session"}, 1, "", "open terminal failed: not a terminal\n"},
      {{"attach-session", "-t", "0"}, 1, "", "open terminal failed: not a terminal\n"},
      // Grouped sessions share their windows.
      {{"new-session", "-d", "-t", "0", "-s", "g", "-P", "-F", "#{session_group}"}, 0, "0\n", ""},
      {{"new-window", "-d", "-t", "g:"}, 0, "", ""},
      {{"list-windows", "-t", "0", "-F", "#{window_index}"}, 0, "0\n1\n", ""},
      {{"kill-session", "-g", "-t", "g"}, 0, "", ""},
      {{"has-session", "-t", "0"}, 1, "", "can't find session: 0\n"},
  });
}

// The parts of a new session each refuse what they cannot use and take what they are given:
// the window's and the group's names, a group named by a session, by its group or by a name no
// session has, a size given in one direction only, and the environment.
TEST_F(VeskCommands, NewSessionNamesGroupsSizesAndEnvironment) {
  // Joining f1 leads to its group, fresh, and the new session is called fresh-2 because zero and
  // f1 took 0 and 1. Joining zero, which had no group, makes a group of that name and puts zero
  // itself in it, hence the line "zero zero". With a width of 120 alone, the height keeps its
  // default of 24.
  steps({
      {{"new-session", "-d", "-s", "zero"}, 0, "", ""},
      {{"new-session", "-d", "-s", "a", "-n", "bad\xff"}, 1, "", "invalid window name: bad\xff\n"},
      {{"new-session", "-d", "-t", "bad\xff"}, 1, "", "invalid session group name: bad\xff\n"},
      {{"new-session", "-d", "-t", "fresh", "-s", "f1", "-P", "-F", "#{session_group}"}, 0,
       "fresh\n", ""},
      // Without -s, a session joining a group is named after the group.
      {{"new-session", "-d", "-t", "f1", "-P", "-F",
        "#{session_group}|#{m:fresh-*,#{session_name}}"},
       0, "fresh|1\n", ""},
      {{"new-session", "-d", "-t", "zero", "-s", "g2", "-P", "-F",
        "#{session_group}|#{session_name}"},
       0, "zero|g2\n", ""},
      {{"list-sessions", "-F", "#{session_name} #{session_group}", "-f", "#{session_grouped}"}, 0,
       "f1 fresh\nfresh-2 fresh\ng2 zero\nzero zero\n", ""},
      {{"new-session", "-d", "-s", "sz", "-x", "120", "-P", "-F",
        "#{window_width}x#{window_height}"},
       0, "120x24\n", ""},
      {{"show-options", "-t", "sz", "default-size"}, 0, "default-size 120x24\n", ""},
      {{"new-session", "-d", "-s", "env", "-e", "KAVRO_X=1"}, 0, "", ""},
      {{"show-environment", "-t", "env", "KAVRO_X"}, 0, "KAVRO_X=1\n", ""},
  });
}

// An empty command ran as "sh -c ''", which ended at once: the first session went, and the
// server with it.
TEST_F(VeskCommands, AnEmptyCommandRunsTheShell) {
  // The new window lands at index 1, which is why the split aims at e:1. Window 0 then has one
  // pane and window 1 two, giving three lines, each with an empty start command and a pane that is
  // still alive.
  steps({
      {{"new-session", "-d", "-s", "e", ""}, 0, "", ""},
      {{"display-message", "-p", "-t", "e", "#{pane_start_command}|#{pane_dead}"}, 0, "|0\n", ""},
      {{"new-window", "-d", "-t", "e:", ""}, 0, "", ""},
      {{"split-window", "-d", "-t", "e:1", ""}, 0, "", ""},
      {{"list-panes", "-s", "-t", "e", "-F", "#{pane_start_command}|#{pane_dead}"}, 0,
       "|0\n|0\n|0\n", ""},
  });
}

// Indexes are the thread through these steps. With windows 0 and 5 in place, -a after 0 takes the
// free index 1, while -b at 5 takes 5 itself and pushes the window named five to 6. With -S, a
// target index already in use is no error, and the window there keeps its name, as the rename of
// s:after shows.
TEST_F(VeskCommands, WindowsAndPanesAreMadeWhereTheFlagsSay) {
  // Window 0 ends with panes 0 to 3: the first one, two splits and the floating modal pane. The
  // refused requests in between add none. Respawning a pane that still runs needs -k, and the
  // error spells out the pane or window it found.
  steps({
      {{"new-session", "-d", "-s", "s", "-n", "one"}, 0, "", ""},
      {{"new-window", "-d", "-t", "s:5", "-n", "five", "-P"}, 0, "s:5.0\n", ""},
      {{"new-window", "-d", "-t", "s:0", "-n", "x"}, 1, "", "create window failed: index 0 in use\n"},
      {{"new-window", "-d", "-a", "-t", "s:0", "-n", "after", "-P"}, 0, "s:1.0\n", ""},
      {{"new-window", "-d", "-b", "-t", "s:5", "-n", "before", "-P"}, 0, "s:5.0\n", ""},
      {{"list-windows", "-t", "s", "-F", "#{window_index} #{window_name} #{line}"}, 0,
       "0 one 4\n1 after 4\n5 before 4\n6 five 4\n", ""},
      {{"new-window", "-d", "-t", "s", "-E", "ls"}, 1, "", "command cannot be given for empty pane\n"},
      {{"new-window", "-t", "s:1", "-S", "-n", "ignored"}, 0, "", ""},
      {{"rename-window", "-t", "s:after", "renamed"}, 0, "", ""},
      {{"new-window", "-d", "-t", "s:9", "-n", "renamed"}, 0, "", ""},
      {{"new-window", "-S", "-n", "renamed", "-t", "s"}, 1, "", "multiple windows named renamed\n"},
      {{"split-window", "-d", "-t", "s:0", "-h", "-P", "-F", "#{pane_index}"}, 0, "1\n", ""},
      {{"split-window", "-d", "-t", "s:0", "-E", "ls"}, 1, "", "command cannot be given for empty pane\n"},
      {{"split-window", "-d", "-t", "s:0", ""}, 0, "", ""},
      {{"list-panes", "-t", "s:0", "-F", "#{pane_index} #{pane_dead}"}, 0, "0 0\n1 0\n2 0\n", ""},
      {{"new-pane", "-d", "-t", "s:0", "-L", "-O"}, 1, "", "modal pane must be floating\n"},
      {{"new-pane", "-d", "-t", "s:0", "-O", "-P", "-F", "#{pane_floating_flag}"}, 0, "1\n", ""},
      {{"new-pane", "-d", "-t", "s:0", "-O"}, 1, "", "window already has a modal pane\n"},
      {{"respawn-pane", "-t", "s:0.0"}, 1, "",
       "respawn pane failed: pane s:0.0 still active\n"},
      {{"respawn-pane", "-k", "-t", "s:0.0"}, 0, "", ""},
      {{"respawn-window", "-t", "s:5"}, 1, "",
       "respawn window failed: window s:5 still active\n"},
      {{"list-panes", "-a", "-F", "#{session_name}:#{window_index}.#{pane_index}", "-f",
        "#{==:#{window_index},0}"},
       0, "s:0.0\ns:0.1\ns:0.2\ns:0.3\n", ""},
  });
}

// The current window of main stays at 0 and its active pane at 0, because all later windows and
// panes are made with -d. The relative targets count from there: main:+ is window 3, main:+2 is
// window 4 and main:0.+ is pane 1.
TEST_F(VeskCommands, TargetsResolveOverAFixture) {
  // The order of these steps fixes the ids used below. Windows @0, @1 and @2 are main's 0, 3 and
  // 4, holding panes %0, %1 and %2, and the later split makes %3 in window 0. So @1 prints 3, and
  // %2 is not found under main:0 because it lives in window 4.
  steps({
      {{"new-session", "-d", "-s", "main", "-n", "editor"}, 0, "", ""},
      {{"new-window", "-d", "-t", "main:3", "-n", "logs"}, 0, "", ""},
      {{"new-window", "-d", "-t", "main:4", "-n", "logs2"}, 0, "", ""},
      {{"split-window", "-d", "-t", "main:0"}, 0, "", ""},
      {{"new-session", "-d", "-s", "mainly"}, 0, "", ""},
      {{"new-session", "-d", "-s", "other"}, 0, "", ""},
  });
  // An exact name wins over a prefix: main is found although mainly begins with it, and main:logs
  // although logs2 does. A prefix or pattern that fits two names finds nothing, as with ma* and
  // main:log, and a leading = turns prefix matching off.
  struct Case {
    const char *command;
    // For pane targets, respawn-pane serves as a probe: without -k it refuses a running pane and
    // names it, so the error text tells which pane the target resolved to and nothing is changed.
    const char *target;
    int status;
    std::string out, err;
  } cases[] = {
      {"has-session", "main", 0, "", ""},
      {"has-session", "=main", 0, "", ""},
      {"has-session", "=mai", 1, "", "can't find session: mai\n"},
      {"has-session", "oth", 0, "", ""},
      {"has-session", "m*ly", 0, "", ""},
      {"has-session", "ma*", 1, "", "can't find session: ma*\n"},
      {"has-session", "$0", 0, "", ""},
      {"has-session", "$99", 1, "", "can't find session: $99\n"},
      {"list-windows", "main", 0, "editor\nlogs\nlogs2\n", ""},
      {"list-panes", "main:3", 0, "3\n", ""},
      {"list-panes", "main:logs", 0, "3\n", ""},
      {"list-panes", "main:log", 1, "", "can't find window: log\n"},
      {"list-panes", "main:=logs2", 0, "4\n", ""},
      {"list-panes", "main:=log", 1, "", "can't find window: log\n"},
      {"list-panes", "main:^", 0, "0\n0\n", ""},
      {"list-panes", "main:$", 0, "4\n", ""},
      {"list-panes", "main:{end}", 0, "4\n", ""},
      {"list-panes", "main:+", 0, "3\n", ""},
      {"list-panes", "main:+2", 0, "4\n", ""},
      {"list-panes", "main:7", 1, "", "can't find window: 7\n"},
      {"list-panes", "main:l*2", 0, "4\n", ""},
      {"list-panes", "@1", 0, "3\n", ""},
      {"list-panes", "@99", 1, "", "can't find window: @99\n"},
      {"list-panes", "nosuch:0", 1, "", "can't find session: nosuch\n"},
      // A bare name for a window target is tried as a session name too.
      {"list-panes", "other", 0, "0\n", ""},
      {"respawn-pane", "main:0.9", 1, "", "can't find pane: 9\n"},
      {"respawn-pane", "main:0.{bottom}", 1, "", "respawn pane failed: pane main:0.1 still active\n"},
      {"respawn-pane", "main:0.{top}", 1, "", "respawn pane failed: pane main:0.0 still active\n"},
      {"respawn-pane", "%1", 1, "", "respawn pane failed: pane main:3.0 still active\n"},
      {"respawn-pane", "main:0.+", 1, "", "respawn pane failed: pane main:0.1 still active\n"},
      {"respawn-pane", "main:0.%0", 1, "", "respawn pane failed: pane main:0.0 still active\n"},
      {"respawn-pane", "main:0.%2", 1, "", "can't find pane: %2\n"},
      {"respawn-pane", "%99", 1, "", "can't find pane: %99\n"},
      {"respawn-pane", "~", 1, "", "no marked target\n"},
      {"respawn-pane", "{mouse}", 1, "", "no mouse target\n"},
      {"respawn-pane", "{current}", 1, "", "no current client\n"},
      {"new-window", "main:3.1", 1, "", "can't specify pane here\n"},
  };
  // No case alters the fixture: the commands look, list or are refused. They can therefore stand
  // in any order, and a new case should keep to that.
  for (const auto &c : cases) {
    // Puts the command and target into the failure message, since the checks below have the same
    // line for all cases.
    SCOPED_TRACE(std::string(c.command) + " " + c.target);
    std::vector<std::string> words = {c.command, "-t", c.target};
    // Printing the window's index for each of its panes shows which window was found: main:^ gives
    // 0 twice because window 0 was split, main:3 gives 3 once.
    if (std::string(c.command) == "list-panes")
      words.insert(words.end(), {"-F", "#{window_index}"});
    if (std::string(c.command) == "list-windows")
      words.insert(words.end(), {"-F", "#{window_name}"});
    Result r = run(words);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// A hook's command names no target and so acts on what was just made, not on the current window:
// -d leaves w0 current in session a, yet the new window is the one renamed.
TEST_F(VeskCommands, CreationCommandsRunTheirAfterHooksOnWhatTheyMade) {
  // Session a keeps its name because it was made before the hooks were set. Session b becomes
  // hooked, while its first window stays w0: a window that comes with a new session does not run
  // after-new-window.
  steps({
      {{"new-session", "-d", "-s", "a", "-n", "w0"}, 0, "", ""},
      {{"set-option", "-g", "after-new-window[0]", "rename-window made"}, 0, "", ""},
      {{"set-option", "-g", "after-new-session[0]", "rename-session hooked"}, 0, "", ""},
      {{"new-window", "-d", "-t", "a:"}, 0, "", ""},
      {{"new-session", "-d", "-s", "b", "-n", "w0"}, 0, "", ""},
      {{"list-windows", "-a", "-F", "#{session_name}:#{window_index} #{window_name}"}, 0,
       "a:0 w0\na:1 made\nhooked:0 w0\n", ""},
  });
}

// A table exists as long as it holds a binding, so the same unbind-key that works once fails the
// second time for lack of the table. In the group with -q, the failing first command also stops
// the bind-key of y, and the next step proves it by finding no table named mine.
TEST_F(VeskCommands, KeyBindingCommandsCheckKeysAndTables) {
  steps({
      {{"new-session", "-d", "-s", "s"}, 0, "", ""},
      {{"bind-key", "Nokey", "new-window"}, 1, "", "unknown key: Nokey\n"},
      {{"bind-key", "-T", "mine", "C-x", "new-window", ";", "split-window"}, 0, "", ""},
      {{"unbind-key", "-a", "-T", "mine", "x"}, 1, "", "key given with -a\n"},
      {{"unbind-key", "-T", "mine"}, 1, "", "missing key\n"},
      {{"unbind-key", "-T", "mine", "C-x"}, 0, "", ""},
      // The last binding gone, the table went with it.
      {{"unbind-key", "-T", "mine", "C-x"}, 1, "", "table mine doesn't exist\n"},
      // Quiet, but still a failure: the rest of its group is dropped and the client exits 1.
      {{"unbind-key", "-q", "-T", "mine", "C-x", ";", "bind-key", "-T", "mine", "y", "new-window"},
       1, "", ""},
      {{"unbind-key", "-T", "mine", "y"}, 1, "", "table mine doesn't exist\n"},
      {{"unbind-key", "-a", "-T", "nosuch"}, 1, "", "table nosuch doesn't exist\n"},
      {{"unbind-key", "-a", "-n"}, 0, "", ""},
      // Every client sits in a key table, root by default: removing root leaves the client that
      // removed it in a new, empty root table.
      {{"unbind-key", "-a", "-n"}, 0, "", ""},
  });
}

TEST_F(VeskCommands, ConfigurationMistakesGiveCausesWithFileAndLine) {
  std::string bad = dir_.path() + "/bad.conf";
  writeFile(bad, "set -g status off\nset -g no-such-option 1\nbind x new-window\nbind Nokey new-window\nset -g @b 1\n");
  std::string syntax = dir_.path() + "/syntax.conf";
  writeFile(syntax, "set -g @a 1\n\nif {\n");
  std::string nested = dir_.path() + "/nested.conf";
  // The file sources itself, so only the limit on nesting ends it. Its path is written without
  // quotes and must therefore hold no spaces.
  writeFile(nested, "source-file " + nested + "\n");
  steps({
      {{"new-session", "-d", "-s", "s"}, 0, "", ""},
      // A failing command does not stop the later lines.
      {{"source-file", bad}, 1, "", "invalid option: no-such-option\nunknown key: Nokey\n"},
      {{"show-options", "-g", "status"}, 0, "status off\n", ""},
      {{"show-options", "-g", "@b"}, 0, "@b 1\n", ""},
      // A parse error rejects the whole file: @a is not set.
      // Parse errors are printed as output, with the file and line.
      {{"source-file", syntax}, 1, syntax + ":4: syntax error\n", ""},
      {{"show-options", "-gq", "@a"}, 0, "", ""},
      // A glob error gives its text first, then the argument.
      {{"source-file", dir_.path() + "/missing.conf"}, 1, "",
       "No such file or directory: " + dir_.path() + "/missing.conf\n"},
      {{"source-file", "-q", dir_.path() + "/missing*.conf"}, 0, "", ""},
      {{"source-file", "-n", bad}, 0, "", ""},
      {{"source-file", nested}, 1, "", "too many nested files\n"},
  });
}

// A mistake in the startup file fails neither the start nor the first command: new-session exits
// with 0 and prints nothing. The good line before the mistake is in force, and the cause waits on
// the server until a source-file prints it as output, still with status 0.
TEST_F(VeskCommands, StartupFilesLoadBeforeTheFirstCommandsAndKeepTheirCauses) {
  std::string bad = dir_.path() + "/start.conf";
  writeFile(bad, "set -g status off\nset -g history-limit x\n");
  // This has to come before the first step, because that step starts the server and the startup
  // file is read then.
  conf_ = bad;
  steps({
      {{"new-session", "-d", "-s", "s"}, 0, "", ""},
      {{"show-options", "-g", "status"}, 0, "status off\n", ""},
      // The kept causes are printed by the next source-file.
      {{"source-file", "/dev/null"}, 0, bad + ":2: value is invalid: x\n", ""},
  });
}

// Silence is the proof here. Causes kept from startup would be printed by the next source-file, so
// the empty output of the first one covers both the startup and a second load of the same text
// into a running server.
TEST_F(VeskCommands, TheApplicationConfigurationLoadsWithoutACause) {
  std::string text = appConfig();
  // The size and the 78 lines, 57 plus 21, pin the text, so a change to the table must update them
  // too. One character added to a copy-mode line counts twice, as the line is repeated for vi, and
  // one added to an earlier line counts once.
  ASSERT_EQ(text.size(), 6704u);
  ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 78);
  conf_ = dir_.path() + "/vesk.conf";
  writeFile(conf_, text);
  steps({
      {{"new-session", "-d", "-s", "app"}, 0, "", ""},
      {{"show-options", "-g", "status"}, 0, "status off\n", ""},
      {{"show-options", "-g", "prefix"}, 0, "prefix None\n", ""},
      {{"source-file", conf_}, 0, "", ""},
      {{"source-file", "/dev/null"}, 0, "", ""},
  });
}

}  // namespace

namespace vesk_test {

// The application's configuration text, for the tests that drive it with a real client.
std::string applicationConfiguration() { return appConfig(); }

}  // namespace vesk_test
