// kavro-vesk in a real terminal: the client reads its terminal's description through terminfo
// and sends it with its identification; an unknown terminal is refused before anything starts.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/vesk_attach_util.h"
#include "tests/vesk_test_util.h"

namespace {

struct PtyRun {
  std::string output;
  int status = -1;
};

// Runs the helper on a new 80x24 pty and reads what it writes there until it exits.
PtyRun runInPty(const std::vector<std::string> &args, const std::vector<std::string> &env,
                struct termios *after = nullptr) {
  int master;
  pid_t pid = vesk_test::spawnInPty(args, env, &master);
  PtyRun run;
  EXPECT_GT(pid, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    struct pollfd pfd = {master, POLLIN, 0};
    int n = poll(&pfd, 1, 100);
    if (n > 0) {
      char buf[4096];
      ssize_t got = read(master, buf, sizeof buf);
      if (got <= 0)
        break;
      run.output.append(buf, (size_t)got);
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "helper did not finish";
      kill(pid, SIGKILL);
      break;
    }
  }
  if (after != nullptr)
    tcgetattr(master, after);
  waitpid(pid, &run.status, 0);
  close(master);
  return run;
}

TEST(VeskAttach, UnknownTerminalIsRefusedByTheClient) {
  vesk_test::TempDir dir("/tmp/vesk-attach-");
  std::vector<std::string> env = vesk_test::baseEnv(dir.path());
  env.push_back("TERM=no-such-terminal");
  PtyRun run = runInPty({"kavro-vesk"}, env);
  EXPECT_EQ(run.output, "missing or unsuitable terminal: no-such-terminal\r\n");
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 1);
}

// The server takes the client's terminal at identification; a command client that does not
// attach leaves the terminal exactly as it found it.
TEST(VeskAttach, CommandClientInATerminalLeavesItAlone) {
  vesk_test::TempDir dir("/tmp/vesk-attach-");
  std::vector<std::string> env = vesk_test::baseEnv(dir.path());
  env.push_back("TERM=xterm-256color");
  struct termios after;
  PtyRun run = runInPty({"kavro-vesk", "start-server", ";", "kill-server"},
                        env, &after);
  ASSERT_TRUE(WIFEXITED(run.status));
  // Nothing but what the commands print: no terminal set-up was sent.
  EXPECT_EQ(run.output.find('\033'), std::string::npos) << run.output;
  EXPECT_TRUE(after.c_lflag & ICANON);
  EXPECT_TRUE(after.c_lflag & ECHO);
}

}  // namespace

namespace {

// At the highest debug level the server logs everything drawn to clients: what panes show, so
// the log is readable by its owner only.
TEST(VeskAttach, TerminalOutputLogIsPrivate) {
  vesk_test::TempDir dir("/tmp/vesk-attach-");
  std::vector<std::string> env = vesk_test::baseEnv(dir.path());
  env.push_back("TERM=xterm-256color");
  std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  PtyRun run = runInPty({"kavro-vesk", "-vv", "-S", dir.path() + "/sock", "start-server", ";",
                         "kill-server"},
                        env);
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(WIFEXITED(run.status));
  int logs = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
    std::string name = entry.path().filename();
    if (name.rfind("vesk-out-", 0) != 0)
      continue;
    logs++;
    struct stat sb;
    ASSERT_EQ(stat(entry.path().c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, 0600u);
  }
  EXPECT_EQ(logs, 1);
}

}  // namespace

namespace {

// A client attached on a real pty, driven by what is typed there: the prefix key and a binding
// act on the session, as another client's list-windows shows.
class VeskAttachedKeys : public vesk_test::AttachedClientTest {
 protected:
  VeskAttachedKeys() : AttachedClientTest("/tmp/vesk-keys-", "", {"new-session", "cat"}) {}

  bool windows_become(const std::string &format, const std::string &want) {
    return becomes({"list-windows", "-F", format}, want);
  }
};

TEST_F(VeskAttachedKeys, PrefixAndBindingsActOnTheSession) {
  ASSERT_TRUE(windows_become("#{window_index}", "0\n"));

  // C-b c: a new window, which becomes the current one.
  type("\002c");
  ASSERT_TRUE(windows_become("#{window_index}#{window_active}", "00\n11\n"));

  // A binding another client made: C-b X renames window 0. The prefix alone leaves the client
  // in the prefix table, as the client list shows.
  command({"bind-key", "-T", "prefix", "X", "rename-window", "-t", ":0", "zero"});
  type("\002");
  ASSERT_TRUE(becomes({"list-clients", "-F", "#{client_key_table} #{client_prefix}"},
                      "prefix 1\n"));
  type("X");
  ASSERT_TRUE(windows_become("#{?#{==:#{window_index},0},#{window_name},-}", "zero\n-\n"));
  EXPECT_EQ(command({"list-clients", "-F", "#{client_key_table} #{client_prefix}"}), "root 0\n");
  command({"bind-key", "-T", "root", "Y", "rename-window", "-t", ":0", "root-y"});
  type("Y");
  ASSERT_TRUE(windows_become("#{?#{==:#{window_index},0},#{window_name},-}", "root-y\n-\n"));

  // switch-client -T puts the client in a table of bindings: its next key is looked up there,
  // and the client returns to root after it.
  command({"bind-key", "-T", "move", "Z", "rename-window", "-t", ":0", "moved"});
  command({"switch-client", "-T", "move"});
  ASSERT_TRUE(becomes({"list-clients", "-F", "#{client_key_table}"}, "move\n"));
  type("Z");
  ASSERT_TRUE(windows_become("#{?#{==:#{window_index},0},#{window_name},-}", "moved\n-\n"));
  EXPECT_EQ(command({"list-clients", "-F", "#{client_key_table}"}), "root\n");
}

}  // namespace

namespace {

// A client killed while its keys waited in its queue behind a running command kept its session:
// the keys ran after that session had been freed, and read it.
class VeskKilledClient : public vesk_test::AttachedClientTest {
 protected:
  VeskKilledClient()
      : AttachedClientTest("/tmp/vesk-killed-", "set -g exit-empty off\n",
                           {"new-session", "-s", "s", "cat"}) {}
};

TEST_F(VeskKilledClient, KeysQueuedBehindACommandOutliveItsSession) {
  ASSERT_TRUE(becomes({"list-clients", "-F", "#{client_session}"}, "s\n"));
  command({"new-session", "-d", "-s", "other", "cat"});
  std::string started = dir_.path() + "/started", go = dir_.path() + "/go";
  command({"bind-key", "-n", "F5", "run-shell",
           "touch " + started + "; while [ ! -e " + go + " ]; do sleep 0.05; done", "\\;",
           "suspend-client"});
  // F5 holds the client's queue until go exists; the rest of its binding and the keys after it
  // wait behind it.
  type("\033[15~abc\002c\002z");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(started) && std::chrono::steady_clock::now() < deadline)
    drain(50);
  ASSERT_TRUE(std::filesystem::exists(started)) << "the binding's command never started";
  kill(pid_, SIGKILL);
  int status;
  waitpid(pid_, &status, 0);
  ASSERT_TRUE(becomes({"list-clients"}, ""));
  // Another client is attached when the queue goes on: neither the killed client's binding
  // (suspend-client) nor its prefix keys (a new window, suspend) act on it.
  int other_master = -1;
  std::vector<std::string> args = {"kavro-vesk", "-S", sock_, "-f", conf_, "attach", "-t", "other"};
  pid_t other = vesk_test::spawnInPty(args, env_, &other_master);
  ASSERT_GT(other, 0);
  auto drain_other = [&] {
    char buf[4096];
    struct pollfd pfd = {other_master, POLLIN, 0};
    while (poll(&pfd, 1, 0) > 0 && read(other_master, buf, sizeof buf) > 0) {
    }
  };
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (command({"list-clients", "-F", "#{client_session}"}) != "other\n" &&
         std::chrono::steady_clock::now() < deadline)
    drain_other();
  command({"kill-session", "-t", "s"});
  vesk_test::writeFile(go, "");
  // The queue goes on once the command ends; the server is still there after it.
  EXPECT_TRUE(becomes({"display-message", "-p", "#{session_name} #{server_sessions}"},
                      "other 1\n"));
  drain_other();
  EXPECT_EQ(command({"list-windows", "-a", "-F", "#{session_name}:#{window_index}"}),
            "other:0\n");
  EXPECT_EQ(command({"list-clients", "-F", "#{client_session} #{client_flags}"}).find("suspended"),
            std::string::npos);
  kill(other, SIGKILL);
  waitpid(other, &status, 0);
  close(other_master);
}

// Fault fixed: with status lines at the top of a client whose view of a larger window cut a pane,
// clearing that pane counted the status lines twice and ended the server ("y too big").
class VeskLargerWindow : public vesk_test::AttachedClientTest {
 protected:
  VeskLargerWindow()
      : AttachedClientTest("/tmp/vesk-larger-",
                           "set -g exit-empty off\nset -g status 2\nset -g status-position top\n",
                           {"new-session", "-s", "s", "cat"}) {}
};

TEST_F(VeskLargerWindow, ClearingAPaneTheViewCutsKeepsTheServer) {
  ASSERT_TRUE(becomes({"list-clients", "-F", "#{client_session}"}, "s\n"));
  // The 80x24 client shows 22 rows of the 80x60 window from its top: the lower pane starts on
  // the view's last row and goes on past it.
  command({"resize-window", "-t", "s:", "-x", "80", "-y", "60"});
  command({"split-window", "-d", "-v", "-l", "39", "-t", "s:"});
  ASSERT_TRUE(becomes({"display-message", "-p", "-t", "s:0.1", "#{pane_top} #{window_height}"},
                      "21 60\n"));
  command({"respawn-pane", "-k", "-t", "s:0.1", "printf '\\033[2Jcleared'; exec cat"});
  std::string seen;
  EXPECT_TRUE(until([&] {
    seen = command({"capture-pane", "-p", "-t", "s:0.1"});
    return seen.find("cleared") != std::string::npos;
  })) << "the pane showed: " << seen;
  EXPECT_EQ(command({"display-message", "-p", "up"}), "up\n");
}

}  // namespace

namespace {

// The mouse on a client attached on a real pty: dragging the border between two panes with the
// first button resizes them through the default bindings (a press on the border, then each drag
// event updates the size until the release).
class VeskAttachedMouse : public vesk_test::AttachedClientTest {
 protected:
  VeskAttachedMouse()
      : AttachedClientTest("/tmp/vesk-mouse-", "set -g assume-paste-time 0\n",
                           {"new-session", "-s", "main", "cat"}) {}
};

TEST_F(VeskAttachedMouse, DraggingABorderResizesThePanes) {
  ASSERT_TRUE(becomes({"list-clients", "-F", "#{client_session}"}, "main\n"));
  command({"split-window", "-h", "-t", "main:", "cat"});
  const std::vector<std::string> widths = {"list-panes", "-t", "main:", "-F", "#{pane_width}"};
  ASSERT_TRUE(becomes(widths, "40\n39\n"));
  // The border is terminal column 40 (41 in the report's 1-based numbers).
  type("\033[<0;41;5M");
  type("\033[<32;36;5M");
  type("\033[<32;31;5M");
  type("\033[<0;31;5m");
  EXPECT_TRUE(becomes(widths, "30\n49\n")) << command(widths);
  // A drag that starts inside a pane leaves the sizes alone.
  type("\033[<0;10;5M");
  type("\033[<32;20;5M");
  type("\033[<0;20;5m");
  drain(200);
  EXPECT_EQ(command(widths), "30\n49\n");
}

// With Meta held, dragging inside a floating pane moves it by the mouse's movement (the default
// M-MouseDrag1Pane binding, move-pane -M).
TEST_F(VeskAttachedMouse, AMetaDragMovesAFloatingPane) {
  ASSERT_TRUE(becomes({"list-clients", "-F", "#{client_session}"}, "main\n"));
  command({"new-pane", "-x", "20", "-y", "6", "-X", "10", "-Y", "5", "-t", "main:", "cat"});
  const std::vector<std::string> place = {
      "list-panes", "-t", "main:", "-F", "#{?pane_floating_flag,#{pane_x} #{pane_y},}"};
  // -X and -Y place the border; the content starts one cell inside it.
  ASSERT_TRUE(becomes(place, "\n11 6\n")) << command(place);
  // Press inside the pane at column 15, row 7 (16 and 8 in the report), then drag with Meta.
  type("\033[<8;16;8M");
  type("\033[<40;19;10M");
  type("\033[<40;14;9M");
  type("\033[<8;14;9m");
  EXPECT_TRUE(becomes(place, "\n9 7\n")) << command(place);
}

// copy-mode -M starts a selection drag under the mouse also in a pane that is already in copy
// mode, and looks for the pane in the requesting client's session, not in the target's. The
// state is read while the button is still held (the default release binding leaves the mode).
TEST_F(VeskAttachedMouse, CopyModeMStartsADragInTheClientsSession) {
  ASSERT_TRUE(becomes({"list-clients", "-F", "#{client_session}"}, "main\n"));
  command({"new-session", "-d", "-s", "other", "cat"});
  command({"bind", "-n", "MouseDrag1Pane", "copy-mode", "-M", "-t", "other:"});
  command({"bind", "-T", "copy-mode", "MouseDrag1Pane", "copy-mode", "-M"});
  const std::vector<std::string> state = {
      "display-message", "-p", "-t", "main:",
      "#{pane_mode}:#{copy_cursor_x},#{copy_cursor_y}:#{?selection_start_x,sel,none}"};
  // Text on the first rows (each line is echoed, then printed by cat), for the cursor to move on.
  for (int i = 0; i < 3; i++)
    command({"send-keys", "-t", "main:", "abcdefghijklmnopqrstuvwxyz", "Enter"});
  ASSERT_TRUE(becomes({"display-message", "-p", "-t", "main:", "#{cursor_y}"}, "6\n"));

  // From the root table, with a target in another session: the pane under the mouse is entered
  // and the selection follows the mouse from the press.
  type("\033[<0;5;5M");
  type("\033[<32;10;5M");
  EXPECT_TRUE(becomes(state, "copy-mode:9,4:sel\n")) << command(state);
  type("\033[<0;10;5m");
  ASSERT_TRUE(becomes(state, ":,:none\n")) << command(state);

  // Already in copy mode: the drag starts all the same.
  command({"copy-mode", "-t", "main:"});
  ASSERT_TRUE(becomes({"display-message", "-p", "-t", "main:", "#{pane_mode}"}, "copy-mode\n"));
  type("\033[<0;5;3M");
  type("\033[<32;12;3M");
  EXPECT_TRUE(becomes(state, "copy-mode:11,2:sel\n")) << command(state);
  type("\033[<0;12;3m");
}

}  // namespace

namespace vesk_test {
std::string applicationConfiguration();
}

namespace {

// The application's own configuration with a client on a real pty, fed the reports that the
// application's terminal sends for the mouse. The pane's program prints three lines and then
// echoes what it reads, visibly (cat -v on a raw terminal); with "mouse" as its argument it first
// turns mouse reporting on.
class VeskAppMouse : public vesk_test::AttachedClientTest {
 protected:
  explicit VeskAppMouse(const std::string &program)
      : AttachedClientTest("/tmp/vesk-appmouse-", vesk_test::applicationConfiguration(),
                           {"new-session", "-s", "m", program}) {}

  std::string state() {
    return command({"display-message", "-p", "-t", "m:",
                    "#{pane_in_mode}:#{selection_present}:#{scroll_position}"});
  }
  // The selected text, copied into a buffer; the pane stays in copy mode.
  std::string selection() {
    command({"send-keys", "-t", "m:", "-X", "copy-selection-no-clear"});
    return command({"show-buffer"});
  }
  void ready() {
    ASSERT_TRUE(becomes({"list-clients", "-F", "#{client_session}"}, "m\n"));
    ASSERT_TRUE(becomes({"display-message", "-p", "-t", "m:", "#{cursor_y}"}, "3\n"))
        << command({"capture-pane", "-p", "-t", "m:"});
  }
};

constexpr const char *kLines = "printf 'alpha one\\nbeta two\\ngamma three\\n'; ";

class VeskAppMouseProgram : public VeskAppMouse {
 protected:
  VeskAppMouseProgram()
      : VeskAppMouse(std::string("sh -c \"") + kLines +
                     "printf '\\033[?1002h\\033[?1006h'; stty raw -echo; exec cat -v\"") {}
};

class VeskAppMouseShell : public VeskAppMouse {
 protected:
  VeskAppMouseShell() : VeskAppMouse(std::string("sh -c \"") + kLines + "stty raw -echo; exec cat -v\"") {}
};

// A program that turned mouse reporting on gets drags and double clicks; the pane never enters
// copy mode for them. With Shift the terminal selects all the same.
TEST_F(VeskAppMouseProgram, DragsAndDoubleClicksGoToTheProgram) {
  ready();
  type("\033[<0;3;2M\033[<32;6;2M\033[<32;8;3M\033[<0;8;3m");
  type("\033[<0;4;1M\033[<0;4;1m\033[<0;4;1M\033[<0;4;1m");
  // The double click is made out only after the click interval: the program has both once it shows
  // them.
  std::string screen;
  EXPECT_TRUE(until([&] {
    screen = command({"capture-pane", "-p", "-t", "m:"});
    return screen.find("^[[<32;8;3M") != std::string::npos && screen.find("^[[<0;4;1m^[[<0;4;1M") != std::string::npos;
  })) << screen;
  EXPECT_EQ(state(), "0::\n");

  type("\033[<4;1;2M\033[<36;6;2M\033[<4;6;2m");
  ASSERT_TRUE(becomes({"display-message", "-p", "-t", "m:", "#{pane_in_mode}"}, "1\n"));
  EXPECT_EQ(selection(), "beta ");
}

// Without a program asking for the mouse: a triple click selects the line under the pointer; a
// double click a word, and Shift with a double click or a drag extends that selection, staying in
// copy mode.
TEST_F(VeskAppMouseShell, TripleClicksSelectLinesAndShiftExtends) {
  ready();
  const std::vector<std::string> selecting = {"display-message", "-p", "-t", "m:",
                                              "#{pane_in_mode}:#{selection_present}"};
  type("\033[<0;3;2M\033[<0;3;2m\033[<0;3;2M\033[<0;3;2m\033[<0;3;2M\033[<0;3;2m");
  ASSERT_TRUE(becomes(selecting, "1:1\n")) << state();
  EXPECT_EQ(selection(), "beta two");

  // A click leaves copy mode; a double click on "two" selects it.
  type("\033[<0;8;2M\033[<0;8;2m\033[<0;8;2M\033[<0;8;2m");
  std::string selected;
  EXPECT_TRUE(until([&] { return (selected = selection()) == "two"; })) << selected;
  ASSERT_TRUE(becomes(selecting, "1:1\n")) << state();

  // Shift and a double click on the third line: the selection now runs to the click.
  type("\033[<4;3;3M\033[<4;3;3m\033[<4;3;3M\033[<4;3;3m");
  EXPECT_TRUE(until([&] { return (selected = selection()) == "two\nga"; })) << selected;
  EXPECT_EQ(state(), "1:1:0\n");

  // Shift and a drag: the end follows the pointer back to the first line.
  type("\033[<4;6;3M\033[<36;4;1M\033[<4;4;1m");
  EXPECT_TRUE(until([&] { return (selected = selection()) == "ha one\nbeta "; })) << selected;
  EXPECT_EQ(state(), "1:1:0\n");
}

class VeskAppMousePager : public VeskAppMouse {
 protected:
  // A program on the alternate screen that reads no mouse, with the cursor keys in application
  // mode as a pager sets them.
  VeskAppMousePager()
      : VeskAppMouse("sh -c \"printf '\\033[?1049h\\033[?1h'; stty raw -echo; exec cat -v\"") {}
};

// A pager or a manual on the alternate screen has no history to scroll and reads no mouse: each
// wheel notch gives it three cursor keys, in the mode it set, and the pane stays out of copy mode.
TEST_F(VeskAppMousePager, TheWheelGivesAProgramOnTheAlternateScreenCursorKeys) {
  ASSERT_TRUE(becomes({"list-clients", "-F", "#{client_session}"}, "m\n"));
  ASSERT_TRUE(becomes({"display-message", "-p", "-t", "m:", "#{alternate_on}"}, "1\n"));
  type("\033[<64;5;5M");
  type("\033[<65;5;5M");
  type("\033[<68;5;5M");  // Shift with the wheel up
  std::string screen;
  EXPECT_TRUE(until([&] {
    screen = command({"capture-pane", "-p", "-t", "m:"});
    return screen.find("^[OA^[OA^[OA^[OB^[OB^[OB^[OA^[OA^[OA") != std::string::npos;
  })) << screen;
  EXPECT_EQ(state(), "0::\n");
}

class VeskAppMouseHistory : public VeskAppMouse {
 protected:
  VeskAppMouseHistory() : VeskAppMouse("sh -c \"seq 1 100; exec cat\"") {}
};

// Every wheel event moves the history five lines, the one that enters copy mode as well.
TEST_F(VeskAppMouseHistory, EachWheelEventScrollsFiveLines) {
  ASSERT_TRUE(becomes({"display-message", "-p", "-t", "m:", "#{history_size}"}, "77\n"));
  const std::vector<std::string> position = {"display-message", "-p", "-t", "m:", "#{scroll_position}"};
  type("\033[<64;5;5M");
  EXPECT_TRUE(becomes(position, "5\n")) << command(position);
  type("\033[<64;5;5M");
  EXPECT_TRUE(becomes(position, "10\n")) << command(position);
  type("\033[<65;5;5M");
  EXPECT_TRUE(becomes(position, "5\n")) << command(position);
}

}  // namespace
