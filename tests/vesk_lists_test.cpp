// The display, list, hook and environment commands end to end, and the automatic names and
// alerts they show: the built kavro-vesk on a private socket, with exact output, errors and exit
// status, including the application's own requests word for word.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/vesk_test_util.h"

namespace {

using vesk_test::Result;

// Adds only a path prefix to the shared base class, which supplies run, steps, runUntil and dir_.
// googletest builds a new fixture for each test, so every test body starts by creating the
// sessions it needs.
class VeskLists : public vesk_test::ServerTest {
 protected:
  VeskLists() : ServerTest("/tmp/vesk-lists-") {}
};

// The first characters matter: pane-0D... sorts before pane-7F..., and the query test below
// expects the row of session A first when panes are listed across all sessions.
const char *const kUuidA = "0D4E7A52-9C1B-4F7E-8A3D-6B2C1E0F9A11";
const char *const kUuidB = "7F00A1B2-C3D4-4E5F-8011-223344556677";

TEST_F(VeskLists, TheApplicationsPaneQueriesAnswerWordForWord) {
  std::string a = std::string("pane-") + kUuidA, b = std::string("pane-") + kUuidB;
  std::string pa = "=" + a + ":0.0", pb = "=" + b + ":0.0";
  // Five fields joined by four newlines, with one more newline after the printed text. An empty
  // field still keeps its line, so a live pane gives "0", two empty lines, then command and path,
  // and a missing target gives exactly five newlines.
  const std::string state =
      "#{pane_dead}\n#{pane_dead_status}\n#{pane_dead_signal}\n#{pane_current_command}\n"
      "#{pane_current_path}";
  // remain-on-exit has to be on before the second session starts. Its shell exits with 3 straight
  // away, and without the option the dead pane would not stay to be queried.
  steps({
      {{"new-session", "-d", "-s", a, "-c", dir_.path(), "-x", "100", "-y", "30", "sleep",
        "1000"},
       0, "", ""},
      {{"set", "-g", "remain-on-exit", "on"}, 0, "", ""},
      {{"new-session", "-d", "-s", b, "-c", dir_.path(), "sh", "-c", "exit 3"}, 0, "", ""},
  });
  // The dead pane's status is known once its program has been reaped.
  EXPECT_EQ(runUntil({"display-message", "-p", "-t", pb, "#{pane_dead}"}, "1\n"), "1\n");
  steps({
      {{"display-message", "-p", "-t", pa, state}, 0, "0\n\n\nsleep\n" + dir_.path() + "\n", ""},
      {{"display-message", "-p", "-t", pa, "#{pane_dead}\n#{pane_current_command}"},
       0, "0\nsleep\n", ""},
      {{"display-message", "-p", "-t", pa, "#{selection_present}"}, 0, "\n", ""},
      // A target that does not exist may be missing: every object's variable is empty.
      {{"display-message", "-p", "-t", "=pane-nosuch:0.0", state}, 0, "\n\n\n\n\n", ""},
  });
  // Only the first five characters are compared: "1", newline, "3", newline, newline. That pins
  // the dead flag, the exit status 3 and an empty signal, and leaves the command and path of the
  // dead pane unchecked.
  Result dead = run({"display-message", "-p", "-t", pb, state});
  EXPECT_EQ(dead.status, 0);
  EXPECT_EQ(dead.out.substr(0, 5), "1\n3\n\n");

  // The poll: one row per pane, sessions in name order, fields split by the unit separator.
  const std::string poll = "#{session_name}\x1f#{pane_dead}\x1f#{pane_dead_status}\x1f"
                           "#{pane_dead_signal}\x1f#{pane_current_command}\x1f"
                           "#{pane_current_path}\x1e";
  Result rows = run({"list-panes", "-a", "-F", poll});
  EXPECT_EQ(rows.status, 0);
  // The literal is split after the first separator because a C++ hex escape takes every hex digit
  // that follows it: written together, \x1f and 0 would be read as one escape. The row ends with
  // the format's own \x1e and then the newline that list-panes adds.
  std::string first = a + "\x1f" "0\x1f\x1f\x1fsleep\x1f" + dir_.path() + "\x1e\n";
  EXPECT_EQ(rows.out.substr(0, first.size()), first);
  // Starting at first.size() proves that B's row follows A's directly. The 5 counts separator,
  // "1", separator, "3", separator, so the comparison stops before the signal, command and path.
  EXPECT_EQ(rows.out.substr(first.size(), b.size() + 5), b + "\x1f" "1\x1f" "3\x1f");

  // Process ids differ from run to run, so the check covers just the session name plus three
  // characters: tab, "0", tab.
  Result procs = run({"list-panes", "-a", "-F",
                      "#{session_name}\t#{pane_dead}\t#{pane_pid}\t#{pid}"});
  EXPECT_EQ(procs.out.substr(0, a.size() + 3), a + "\t0\t");
}

TEST_F(VeskLists, DisplayMessageFormsAndErrors) {
  // Each form treats its text differently: -l prints it with no expansion, so %H and
  // #{session_name} come out as typed, -F expands it, and -j parses it as JSON and prints it back
  // without the spaces.
  steps({
      {{"new-session", "-d", "-s", "one", "-x", "80", "-y", "24", "sleep", "1000"}, 0, "", ""},
      {{"display-message", "-p", "-F", "x", "y"},
       1, "", "only one of -F or argument must be given\n"},
      {{"display-message", "-p", "-l", "%H #{session_name}"}, 0, "%H #{session_name}\n", ""},
      {{"display-message", "-p", "-t", "one", "-F", "#{session_name}"}, 0, "one\n", ""},
      {{"display-message", "-p", "-j", "{ \"a\" : \"b\", \"c\": 1 }"}, 0,
       "{\"a\":\"b\",\"c\":1}\n", ""},
      {{"display-message", "-p", "-d", "x", "hi"}, 1, "", "delay invalid\n"},
  });
  // For broken JSON the test asks for a failure, no output and some error text, without fixing the
  // wording of the message.
  Result bad = run({"display-message", "-p", "-j", "{"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err, "");
  // -a lists every variable as name=value.
  Result all = run({"display-message", "-a", "-t", "one"});
  EXPECT_EQ(all.status, 0);
  // The newline on each side makes this match a whole line, so a longer variable name that merely
  // ends in session_name cannot satisfy it.
  EXPECT_NE(all.out.find("\nsession_name=one\n"), std::string::npos);
  // The message log comes newest first: this very command, then the one before.
  Result messages = run({"show-messages"});
  EXPECT_EQ(messages.status, 0);
  size_t first_end = messages.out.find('\n');
  ASSERT_NE(first_end, std::string::npos);
  // The search is limited to the first line, since show-messages must have been logged before it
  // prints. It uses find rather than equality because other text comes before " command: ".
  EXPECT_NE(messages.out.substr(0, first_end).find(" command: show-messages"), std::string::npos);
  EXPECT_NE(messages.out.find(" command: display-message -a -t one\n"), std::string::npos);
  EXPECT_EQ(run({"show-messages", "-J"}).status, 0);
  // The default text names the session, window and pane, with the time.
  Result plain = run({"display-message", "-p", "-t", "one"});
  // The 33 characters run up to and including the opening parenthesis. The time comes after it and
  // changes, so it is cut off.
  EXPECT_EQ(plain.out.substr(0, 33), "[one] 0:sleep, current pane 0 - (");
}

// Sessions are created as bravo then alpha, and windows as 5 then 3, so a listing in creation
// order would differ from the name and index orders expected here.
TEST_F(VeskLists, ListsTakeSortOrdersAndReverse) {
  // Session alpha ends up with windows 0, 3 and 5, and window 3 with three panes. #{line} gives 3
  // on every row of both three-row lists, so it is not a running row number. The Key order
  // compares window indexes first and session names on a tie: both windows 0 come first, alpha
  // ahead of bravo. The pane filter leaves 3.1 alone because no other window of alpha has a second
  // pane. list-clients prints nothing, as every session is detached.
  steps({
      {{"new-session", "-d", "-s", "bravo", "-x", "80", "-y", "24", "sleep", "1000"}, 0, "", ""},
      {{"new-session", "-d", "-s", "alpha", "sleep", "1000"}, 0, "", ""},
      {{"new-window", "-d", "-t", "alpha:5", "-n", "zed", "sleep", "1000"}, 0, "", ""},
      {{"new-window", "-d", "-t", "alpha:3", "-n", "abc", "sleep", "1000"}, 0, "", ""},
      {{"split-window", "-d", "-t", "alpha:3", "sleep", "1000"}, 0, "", ""},
      {{"split-window", "-d", "-t", "alpha:3", "sleep", "1000"}, 0, "", ""},
      {{"list-sessions", "-F", "#{session_name}"}, 0, "alpha\nbravo\n", ""},
      {{"list-sessions", "-O", "name", "-r", "-F", "#{session_name}"}, 0, "bravo\nalpha\n", ""},
      {{"list-sessions", "-O", "order", "-r", "-F", "#{session_name}"}, 0, "bravo\nalpha\n", ""},
      {{"list-sessions", "-O", "nonsense"}, 1, "", "invalid sort order\n"},
      {{"list-windows", "-t", "alpha", "-O", "name", "-F", "#{window_name} #{line}"},
       0, "abc 3\nsleep 3\nzed 3\n", ""},
      {{"list-windows", "-t", "alpha", "-O", "index", "-r", "-F", "#{window_index}"},
       0, "5\n3\n0\n", ""},
      {{"list-windows", "-a", "-O", "Key", "-F", "#{session_name}:#{window_index}"},
       0, "alpha:0\nbravo:0\nalpha:3\nalpha:5\n", ""},
      {{"list-windows", "-O", "x"}, 1, "", "invalid sort order\n"},
      {{"list-panes", "-t", "alpha:3", "-F", "#{line}"}, 0, "3\n3\n3\n", ""},
      // Each split of the first pane goes in right after it: ids 0, 2, 1 by index.
      {{"list-panes", "-t", "alpha:3", "-O", "creation", "-r", "-F", "#{pane_index}"},
       0, "1\n2\n0\n", ""},
      {{"list-panes", "-a", "-O", "bogus"}, 1, "", "invalid sort order\n"},
      {{"list-panes", "-s", "-t", "alpha", "-f", "#{==:#{pane_index},1}", "-F",
        "#{window_index}.#{pane_index}"},
       0, "3.1\n", ""},
      {{"list-clients", "-O", "bogus"}, 1, "", "invalid sort order\n"},
      {{"list-clients"}, 0, "", ""},
  });
}

TEST_F(VeskLists, ListCommandsAndKeysUseTheDefaultFormats) {
  // Binding into table mine is enough to create it, while listing a table that has no bindings,
  // nowhere, is an error. Listed rows are aligned: the one without -r gets blanks in its place,
  // and x is padded to the width of C-y. With -r the order is reversed and -1 keeps one row, which
  // is C-y. A name that is not a key gives "invalid key", but F11, a real key with no binding,
  // gives "unknown key". Binding kill-server only stores it, so the server goes on answering.
  steps({
      {{"new-session", "-d", "-s", "one", "sleep", "1000"}, 0, "", ""},
      {{"list-commands", "select-layout"},
       0, "select-layout (selectl) [-Enop] [-t target-pane] [layout-name]\n", ""},
      {{"list-commands", "set-hook"},
       0, "set-hook [-agpERTuw] [-B name:what:format] [-t target-pane] [hook] [command]\n", ""},
      {{"list-commands", "-F", "#{command_list_name}", "lsk"}, 0, "list-keys\n", ""},
      {{"list-commands", "no-such-command"}, 1, "", "unknown command: no-such-command\n"},
      {{"bind-key", "-T", "mine", "x", "display-message", "hi"}, 0, "", ""},
      {{"bind-key", "-r", "-T", "mine", "C-y", "kill-server"}, 0, "", ""},
      {{"list-keys", "-T", "mine"},
       0,
       "bind-key    -T mine x   display-message hi\n"
       "bind-key -r -T mine C-y kill-server\n",
       ""},
      {{"list-keys", "-T", "mine", "-O", "index", "-r", "-1"},
       0, "bind-key -r -T mine C-y kill-server\n", ""},
      {{"bind-key", "-N", "Say hi", "-T", "prefix", "F12", "display-message", "hi"}, 0, "", ""},
      {{"list-keys", "-T", "prefix", "-N", "-P", "P", "F12"}, 0, "P F12 Say hi\n", ""},
      {{"list-keys", "-T", "nowhere"}, 1, "", "table nowhere doesn't exist\n"},
      {{"list-keys", "-T", "mine", "-O", "sideways"}, 1, "", "invalid sort order\n"},
      {{"list-keys", "Nonsense-Key-Name"}, 1, "", "invalid key: Nonsense-Key-Name\n"},
      {{"list-keys", "-T", "mine", "F11"}, 1, "", "unknown key: F11\n"},
  });
}

// A hook is proved by its effect on window names. Creating window 1 fires after-new-window, which
// renames window 0 to hooked. @renamer targets window 1, so it can run only after that window
// exists, and it runs when set-hook -R asks for it.
TEST_F(VeskLists, HooksAndEnvironmentWithTheirMessages) {
  steps({
      {{"new-session", "-d", "-s", "one", "-x", "80", "-y", "24", "sleep", "1000"}, 0, "", ""},
      {{"set-hook", "-g", "after-new-window", "rename-window -t one:0 hooked"}, 0, "", ""},
      {{"show-hooks", "-g", "after-new-window"},
       0, "after-new-window[0] rename-window -t one:0 hooked\n", ""},
      {{"new-window", "-d", "-t", "one", "sleep", "1000"}, 0, "", ""},
      {{"list-windows", "-t", "one", "-F", "#{window_name}"}, 0, "hooked\nsleep\n", ""},
      {{"set-hook", "-g", "-u", "after-new-window"}, 0, "", ""},
      {{"show-hooks", "-g", "after-new-window"}, 0, "after-new-window\n", ""},
      {{"set-hook", "-t", "one", "@renamer", "rename-window -t one:1 ran"}, 0, "", ""},
      {{"set-hook", "-R", "-t", "one", "@renamer"}, 0, "", ""},
      {{"list-windows", "-t", "one", "-F", "#{window_name}"}, 0, "hooked\nran\n", ""},
      {{"set-hook", "-E", "@myevent"}, 0, "", ""},
      {{"set-hook", "-E", "myevent"}, 1, "", "event name must start with @\n"},
      {{"set-hook", "-E"}, 1, "", "missing argument\n"},
      {{"set-hook", "-E", "@a", "b"}, 1, "", "too many arguments\n"},
      {{"set-hook"}, 1, "", "missing argument\n"},
      {{"set-hook", "-B", "plain::#{session_name}"},
       1, "", "monitor hook name must start with @\n"},
      {{"set-hook", "-B", "@nocolon"}, 1, "", "invalid subscription: @nocolon\n"},
      {{"set-hook", "-t", "one", "-B", "@watch:@*:#{window_name}", "display-message hi"},
       0, "", ""},
      {{"show-hooks", "-t", "one", "-B"}, 0, "@watch:@*:#{window_name}\n", ""},
      {{"set-hook", "-t", "one", "-u", "-B", "@watch"}, 0, "", ""},
      {{"show-hooks", "-t", "one", "-B"}, 0, "", ""},

      {{"set-environment", "-t", "one", "FOO", "a$b\"c`d\\e"}, 0, "", ""},
      {{"set-environment", "-t", "one", "-h", "SECRET", "x"}, 0, "", ""},
      {{"set-environment", "-t", "one", "-r", "GONE"}, 0, "", ""},
      {{"show-environment", "-t", "one", "FOO"}, 0, "FOO=a$b\"c`d\\e\n", ""},
      {{"show-environment", "-s", "-t", "one", "FOO"},
       0, "FOO=\"a\\$b\\\"c\\`d\\\\e\"; export FOO;\n", ""},
      {{"show-environment", "-t", "one", "GONE"}, 0, "-GONE\n", ""},
      {{"show-environment", "-s", "-t", "one", "GONE"}, 0, "unset GONE;\n", ""},
      {{"show-environment", "-h", "-t", "one"}, 0, "SECRET=x\n", ""},
      {{"show-environment", "-t", "one", "SECRET"}, 0, "", ""},
      {{"set-environment", "-t", "one", "-u", "FOO"}, 0, "", ""},
      {{"show-environment", "-t", "one", "FOO"}, 1, "", "unknown variable: FOO\n"},
      {{"set-environment", "-g", "A=B", "x"}, 1, "", "variable name contains =\n"},
      {{"set-environment", "-g", "", "x"}, 1, "", "empty variable name\n"},
      {{"set-environment", "-g", "-u", "A", "x"}, 1, "", "can't specify a value with -u\n"},
      {{"set-environment", "-g", "-r", "A", "x"}, 1, "", "can't specify a value with -r\n"},
      {{"set-environment", "-g", "A"}, 1, "", "no value specified\n"},
      {{"set-environment", "-t", "nosuch", "A", "x"}, 1, "", "no such session: nosuch\n"},
      {{"show-environment", "-t", "nosuch"}, 1, "", "no such session: nosuch\n"},
      {{"set-environment", "-g", "-F", "WHERE", "#{session_name}x"}, 0, "", ""},
      {{"show-environment", "-g", "WHERE"}, 0, "WHERE=onex\n", ""},
  });
}

TEST_F(VeskLists, WindowsAreNamedFromTheirActivePaneAndBellsMarkThem) {
  // The option and the bell hook come before the windows that depend on them: window 2 rings and
  // exits after about 0.3 seconds and must stay listed as dead. All new windows use -d, so window
  // 0 stays current and the bell falls in a window that is not.
  steps({
      {{"new-session", "-d", "-s", "one", "-x", "80", "-y", "24", "sleep", "1000"}, 0, "", ""},
      {{"set", "-g", "remain-on-exit", "on"}, 0, "", ""},
      {{"set-hook", "-g", "alert-bell", "set -g @rang yes"}, 0, "", ""},
      // The pane's leader becomes sleep while a child in its group keeps printing, so its
      // output makes the name be checked again until it is the new program's.
      {{"new-window", "-d", "-t", "one:1", "sh", "-c",
        "(while :; do sleep 0.2; echo; done) & exec sleep 1000"},
       0, "", ""},
      {{"new-window", "-d", "-t", "one:2", "sh", "-c", "sleep 0.3; printf '\\a'; exit 0"},
       0, "", ""},
      {{"new-window", "-d", "-t", "one:3", "-n", "fixed", "sh", "-c", "echo; sleep 1000"},
       0, "", ""},
  });
  // The name changes some time after new-window returns, so the test repeats the query instead of
  // asking once. The filter keeps window 1's row alone, which lets the whole output be compared.
  EXPECT_EQ(runUntil({"list-windows", "-t", "one:1", "-F", "#{window_name}", "-f",
                     "#{==:#{window_index},1}"},
                    "sleep\n"),
            "sleep\n");
  // A dead pane's window says so; a bell in a window that is not current marks it.
  EXPECT_EQ(runUntil({"list-windows", "-t", "one", "-f", "#{==:#{window_index},2}", "-F",
                     "#{window_name} #{window_bell_flag}"},
                    "sh[dead] 1\n"),
            "sh[dead] 1\n");
  // The flag shows that the bell was noticed, and this shows that the alert-bell hook ran as well.
  // The two are separate effects, so this one gets its own wait.
  EXPECT_EQ(runUntil({"show-options", "-gv", "@rang"}, "yes\n"), "yes\n");
  // A window named by hand keeps its name.
  EXPECT_EQ(run({"list-windows", "-t", "one", "-f", "#{==:#{window_index},3}", "-F",
                 "#{window_name} #{automatic-rename}"})
                .out,
            "fixed 0\n");
}

}  // namespace
