// An attached client on a real terminal showing a pane that runs a real program, driven through
// the server's loop in process: what the terminal shows reads back the same as the pane, and keys
// and a click typed on the terminal reach the program.
#include <event2/buffer.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/terminal/terminal.h"
#include "core/terminal/testing/screen_text.h"
#include "core/terminal/vt/terminal_stream.h"
#include "core/terminal/vt/terminal_stream_handler.h"
#include "helper/cmd/cmd_parse.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/ipc/server.h"
#include "helper/ipc/server_client.h"
#include "helper/screen/input.h"
#include "helper/screen/screen_test_util.h"
#include "helper/ipc/server_fn.h"
#include "helper/testing/session_test_util.h"
#include "helper/ipc/spawn.h"
#include "helper/session/window_size.h"
#include "helper/status/menu.h"
#include "helper/status/popup.h"
#include "helper/status/status.h"
#include "helper/ipc/screen_redraw.h"
#include "helper/testing/tty_test_util.h"
#include "tests/vesk_loop_util.h"

namespace {

class AttachedPane : public ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    TAILQ_INIT(&clients);
    struct winsize ws = {};
    ws.ws_row = 24;
    ws.ws_col = 80;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    fcntl(master, F_SETFL, O_NONBLOCK);
    corvath::Terminal::Options o;
    o.cols = 80;
    o.rows = 24;
    ASSERT_EQ(terminal.init(o), corvath::Terminal::InitError::none);

    ASSERT_EQ(t.open_terminal("xterm-256color", TestTty::read_caps("xterm-256color")), "");
    tty_term_free(t.tty->term);
    t.tty->term = nullptr;
    evbuffer_free(t.tty->out);
    evbuffer_free(t.tty->in);
    t.tty->out = t.tty->in = nullptr;
    t.c->fd = slave;
    t.c->queue = cmdq_new();
    TAILQ_INIT(&t.c->input_requests);
    status_init(t.c);
    ASSERT_EQ(tty_init(t.tty, t.c), 0);
    tty_resize(t.tty);
    t.tty->tio.c_cc[VERASE] = 0x7f;
    t.c->flags |= CLF_TERMINAL | CLF_ATTACHED | CLF_UTF8;
    TAILQ_INSERT_TAIL(&clients, t.c, entry);
    char *cause = nullptr;
    ASSERT_EQ(tty_open(t.tty, &cause), 0);
    t.tty->flags |= TTYF_ALL_REQUESTS;
  }
  void TearDown() override {
    server_client_set_session(t.c, nullptr);
    TAILQ_REMOVE(&clients, t.c, entry);
    tty_close(t.tty);
    redraw_free_scene(t.c->scene);
    t.c->scene = nullptr;
    t.tty->out = evbuffer_new();
    t.tty->in = evbuffer_new();
    status_message_clear(t.c);
    status_free(t.c);
    cmdq_free(t.c->queue);
    t.c->fd = -1;
    close(slave);
    close(master);
    ObjectWorld::TearDown();
  }

  // A new session holding one window whose pane runs `command` through the shell, attached to
  // the client; null (and the test failed) when the window cannot be spawned.
  struct winlink *attach_window(const char *session_name, std::string command) {
    struct session *s = new_session(session_name);
    char *cause;
    struct winlink *wl = vesk_test::spawnWindow(s, {std::move(command)}, 0, nullptr, &cause);
    if (wl == nullptr) {
      ADD_FAILURE() << "spawn_window: " << (cause != nullptr ? cause : "");
      return nullptr;
    }
    server_client_set_session(t.c, s);
    return wl;
  }

  // The server's loop in process: children, the client's queue, the client loop, then events;
  // whatever reaches the terminal is read into the core's terminal.
  bool run_until(const std::function<bool()> &done) {
    return vesk_test::runServerUntil(done, [this] {
      cmdq_next(t.c);
      server_client_loop();
      drain();
    });
  }
  void drain() {
    char buf[65536];
    for (;;) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0)
        break;
      stream.nextSlice(std::string_view(buf, (size_t)n));
    }
  }
  void type(const std::string &keys) {
    ASSERT_EQ(write(master, keys.data(), keys.size()), (ssize_t)keys.size());
  }
  // The terminal takes a new size: as on MSG_RESIZE, the size is read again, the windows follow
  // and the client is redrawn.
  void resize_terminal(uint16_t cols, uint16_t rows) {
    struct winsize ws = {};
    ws.ws_row = rows;
    ws.ws_col = cols;
    ASSERT_EQ(ioctl(master, TIOCSWINSZ, &ws), 0);
    corvath::Terminal::ResizeRequest request;
    request.cols = cols;
    request.rows = rows;
    ASSERT_EQ(terminal.resize(request), corvath::Terminal::ResizeError::none);
    tty_resize(t.tty);
    recalculate_sizes();
    tty_update_client_offset(t.c);
    t.c->flags |= CLF_REDRAW_ALL;
  }
  // Parses a command line and appends it to the client's queue, as a key binding would; returns
  // the parse error, empty when it parsed.
  std::string queue(const char *command) {
    char *error = nullptr;
    if (cmd_parse_and_append(command, nullptr, t.c, nullptr, &error) == CMD_PARSE_SUCCESS)
      return "";
    std::string text = error != nullptr ? error : "parse failed";
    free(error);
    return text;
  }
  struct Refusal {
    const char *command;
    const char *message;
  };
  // Each refused command's message reaches the client and opens nothing; then the command line
  // `last` (one that opens nothing either, then renames the window "done") runs on.
  void expect_refusals(struct winlink *wl, const std::vector<Refusal> &cases, const char *last,
                       const std::function<bool()> &nothing_open) {
    for (auto &tc : cases) {
      ASSERT_EQ(queue(tc.command), "");
      ASSERT_TRUE(run_until([&] { return last_message() == tc.message; }))
          << tc.command << ": " << last_message();
      EXPECT_TRUE(nothing_open()) << tc.command;
    }
    ASSERT_EQ(queue(last), "");
    ASSERT_TRUE(run_until([&] { return std::string(wl->window->name) == "done"; }));
    EXPECT_TRUE(nothing_open()) << last;
  }
  // The newest entry of the server's message log, where an attached client's errors land.
  static std::string last_message() {
    struct message_entry *m = TAILQ_LAST(&message_log, message_list);
    return m != nullptr ? m->msg : "";
  }
  std::string shown(unsigned int y) { return corvath::testing::rowText(terminal.screen(), y); }
  std::string pane_row(struct window_pane *wp, unsigned int y) {
    std::string r = screen_rows(wp->screen)[y];
    while (!r.empty() && r.back() == ' ')
      r.pop_back();
    return r;
  }
  // The rows the terminal shows differently from the pane, each as both have it.
  std::string differing_rows(struct window_pane *wp) {
    std::string out;
    for (unsigned int y = 0; y < wp->sy; y++) {
      if (shown(y) != pane_row(wp, y))
        out += "row " + std::to_string(y) + " |" + shown(y) + "| for |" + pane_row(wp, y) + "|\n";
    }
    return out;
  }
  bool same_as_pane(struct window_pane *wp) {
    for (unsigned int y = 0; y < wp->sy; y++) {
      if (shown(y) != pane_row(wp, y))
        return false;
    }
    return true;
  }

  int master = -1, slave = -1;
  TestTty t;
  corvath::Terminal terminal;
  corvath::TerminalStreamHandler handler{terminal};
  corvath::TerminalStream stream{handler};
};

TEST_F(AttachedPane, TheTerminalShowsThePaneAndKeysAndClicksReachTheProgram) {
  struct winlink *wl = attach_window(
      "attached", "stty -echo; printf 'ready\\033[?1000h\\033[?1006h\\r\\n'; exec cat -v");
  ASSERT_NE(wl, nullptr);
  struct window_pane *wp = wl->window->active;

  ASSERT_TRUE(run_until([&] { return pane_row(wp, 0) == "ready" && same_as_pane(wp); }))
      << shown(0) << " | " << pane_row(wp, 0);

  type("hello\r");
  ASSERT_TRUE(run_until([&] { return pane_row(wp, 1) == "hello" && same_as_pane(wp); }))
      << shown(1) << " | " << pane_row(wp, 1);

  // A click at terminal column 4, row 2 is reported to the program at its own position.
  type("\033[<0;5;3M\r");
  ASSERT_TRUE(run_until([&] { return pane_row(wp, 2) == "^[[<0;5;3M" && same_as_pane(wp); }))
      << shown(2) << " | " << pane_row(wp, 2);

  // The terminal grows: the window and the pane follow.
  ASSERT_NO_FATAL_FAILURE(resize_terminal(100, 30));
  ASSERT_TRUE(run_until([&] { return wp->sx == 100 && same_as_pane(wp); }))
      << wp->sx << "x" << wp->sy;
  type("wider\r");
  ASSERT_TRUE(run_until([&] { return pane_row(wp, 3) == "wider" && same_as_pane(wp); }))
      << shown(3) << " | " << pane_row(wp, 3);
}

// display-menu on an attached client: the menu is drawn over the window, takes the keys, and
// the chosen item's command runs with a program's text as data, not as command text.
TEST_F(AttachedPane, AMenuIsDrawnTakesTheKeysAndRunsTheChosenItem) {
  struct winlink *wl =
      attach_window("menus", "printf '\\033]2;x\"; kill-server; \"#{host}\\007'; exec cat");
  ASSERT_NE(wl, nullptr);
  struct window *w = wl->window;
  struct window_pane *wp = w->active;
  ASSERT_TRUE(run_until([&] { return wp->base.title != nullptr &&
                                     std::string(wp->base.title).find("kill") !=
                                         std::string::npos; }));

  const char *menu_cmd =
      "display-menu -x 2 -y 10 -T Pick First 1 'rename-window one' '' -Disabled 2 "
      "'rename-window two' Title t 'rename-window #{pane_title}'";
  ASSERT_EQ(queue(menu_cmd), "");
  // Started by no mouse event: the first item is highlighted; the box starts at column 2 and
  // its top row is 10 - height (6) = 4.
  ASSERT_TRUE(run_until([&] { return w->menu != nullptr && shown(5).rfind("  │ First", 0) == 0; }))
      << last_message() << shown(4) << "|" << shown(5);
  EXPECT_EQ(shown(4).rfind("  ┌─Pick", 0), 0u) << shown(4);
  EXPECT_NE(shown(7).find("Disabled"), std::string::npos) << shown(7);

  // The key of a disabled item does nothing; Down skips it and the separator; Enter chooses.
  type("2");
  type("\033[B");
  type("\r");
  ASSERT_TRUE(run_until([&] { return w->menu == nullptr && cmdq_next(t.c) == 0; }));
  ASSERT_TRUE(run_until([&] { return std::string(w->name) == std::string(wp->base.title); }))
      << w->name;
  EXPECT_EQ(std::string(w->name), "x\"; kill-server; \"#{host}");
  EXPECT_TRUE(run_until([&] { return shown(5).find("First") == std::string::npos; }))
      << "the menu stays on the terminal: " << shown(5);

  // q closes a menu without running anything.
  ASSERT_EQ(queue(menu_cmd), "");
  ASSERT_TRUE(run_until([&] { return w->menu != nullptr; }));
  type("q");
  ASSERT_TRUE(run_until([&] { return w->menu == nullptr; }));
  EXPECT_EQ(std::string(w->name), "x\"; kill-server; \"#{host}");
}

// display-menu's refusals reach the attached client's messages; a menu without items is none.
TEST_F(AttachedPane, DisplayMenuReportsBadArguments) {
  struct winlink *wl = attach_window("menuerrors", "exec cat");
  ASSERT_NE(wl, nullptr);
  expect_refusals(
      wl,
      {
          {"display-menu -C x a 1 b", "test message: Starting choice invalid"},
          {"display-menu a 1", "test message: Not enough arguments"},
          {"display-menu -b bogus a 1 b", "test message: Menu-border-lines unknown value: bogus"},
      },
      "display-menu '' ; rename-window done", [&] { return wl->window->menu == nullptr; });
}

// display-popup on an attached client: the program's output is drawn inside a border over the
// window, -C closes it, and with -E the popup closes when the program exits.
TEST_F(AttachedPane, APopupRunsItsProgramInsideABorder) {
  struct winlink *wl = attach_window("popups", "exec cat");
  ASSERT_NE(wl, nullptr);

  ASSERT_EQ(queue("display-popup -x 10 -y 8 -w 20 -h 5 -T Pop 'echo hi; sleep 30'"), "");
  // Top row 8 - 5 = 3; the box starts at column 10 and the content one in.
  ASSERT_TRUE(run_until([&] { return shown(4).find("│hi") == 10; }))
      << last_message() << "\n" << shown(3) << "\n" << shown(4);
  EXPECT_EQ(shown(3).find("┌"), 10u) << shown(3);
  EXPECT_NE(shown(3).find("Pop"), std::string::npos) << shown(3);
  EXPECT_EQ(shown(7).find("└"), 10u) << shown(7);
  EXPECT_TRUE(popup_present(t.c));

  type("\033");
  ASSERT_TRUE(run_until([&] { return !popup_present(t.c) && shown(4).find("hi") ==
                                                                std::string::npos; }))
      << shown(4);

  // -E: the popup goes when its program exits; -C closes one whose program still runs.
  ASSERT_EQ(queue("display-popup -E -w 20 -h 5 'read x; echo $x'"), "");
  ASSERT_TRUE(run_until([&] { return popup_present(t.c); }));
  type("bye\r");
  ASSERT_TRUE(run_until([&] { return !popup_present(t.c); }));
  ASSERT_EQ(queue("display-popup -w 20 -h 5 'sleep 30' ; display-popup -C"), "");
  ASSERT_TRUE(run_until([&] { return cmdq_next(t.c) == 0 && !popup_present(t.c); }));

  // Two or more words run as an argument vector; they once ran nothing and left the box empty.
  ASSERT_EQ(queue("display-popup -x 10 -y 8 -w 20 -h 5 sh -c 'echo vec; sleep 30'"), "");
  ASSERT_TRUE(run_until([&] { return shown(4).find("│vec") == 10; }))
      << last_message() << "\n" << shown(4);
  ASSERT_EQ(queue("display-popup -C"), "");
  ASSERT_TRUE(run_until([&] { return !popup_present(t.c); }));
  (void)wl;
}

// A popup's program gets the typed keys and, over its content, the mouse at its own position;
// the border dragged with the first button moves the popup, with the third resizes it.
TEST_F(AttachedPane, APopupTakesKeysAndTheMouseAndIsDraggedByItsBorder) {
  struct winlink *wl = attach_window("popupmouse", "exec cat");
  ASSERT_NE(wl, nullptr);

  ASSERT_EQ(queue("display-popup -x 10 -y 8 -w 20 -h 5 \"stty -echo; printf "
                  "'ready\\033[?1000h\\033[?1006h\\r\\n'; exec cat -v\""),
            "");
  // The box covers columns 10 to 29 of rows 3 to 7; its content starts at (11, 4).
  ASSERT_TRUE(run_until([&] { return shown(4).find("│ready") == 10; }))
      << last_message() << "\n" << shown(3) << "\n" << shown(4);

  type("abc\r");
  ASSERT_TRUE(run_until([&] { return shown(5).find("│abc") == 10; })) << shown(5);
  // A click at terminal (13, 5) is content column 2, row 1; cat's line then scrolls the three
  // content rows up by one.
  type("\033[<0;14;6M\r");
  ASSERT_TRUE(run_until([&] { return shown(5).find("│^[[<0;3;2M") == 10; })) << shown(5);
  EXPECT_EQ(shown(4).find("│abc"), 10u) << shown(4);

  // Pressed on the top border at column 15 and dragged: the popup follows the pointer, five
  // columns right of its corner, here to (16, 6).
  type("\033[<0;16;4M");
  type("\033[<32;17;4M");
  type("\033[<32;22;7M");
  type("\033[<0;22;7m");
  ASSERT_TRUE(run_until([&] { return shown(6).find("┌") == 16 && shown(3).find("┌") ==
                                                                    std::string::npos; }))
      << shown(3) << "\n" << shown(6);
  EXPECT_EQ(shown(7).find("│abc"), 16u) << shown(7);
  // Dragged past the terminal's edge it stops there.
  type("\033[<0;17;7M");
  type("\033[<32;18;7M");
  type("\033[<32;80;24M");
  type("\033[<0;80;24m");
  ASSERT_TRUE(run_until([&] { return shown(23).find("└") == 60; })) << shown(23);
  EXPECT_EQ(shown(19).find("┌"), 60u) << shown(19);

  // The third button on the bottom border resizes: the corner follows the pointer, but not to
  // less than 3x3; the content follows the size.
  type("\033[<2;75;24M");
  type("\033[<34;75;24M");
  type("\033[<34;62;21M");  // too small: ignored
  type("\033[<34;70;23M");  // (69, 22): 9x3
  type("\033[<2;70;23m");
  ASSERT_TRUE(run_until([&] { return shown(19).find("┌───────┐") == 60 &&
                                     shown(21).find("└───────┘") == 60; }))
      << shown(19) << "\n" << shown(21);
  EXPECT_EQ(shown(23).find("└"), std::string::npos) << shown(23);
  // A right click on the left border does nothing.
  type("\033[<2;61;21M");
  type("\033[<2;61;21m");
  EXPECT_TRUE(run_until([&] { return cmdq_next(t.c) == 0; }));
  EXPECT_TRUE(popup_present(t.c));
  type("\033");
  ASSERT_TRUE(run_until([&] { return !popup_present(t.c); }));
  (void)wl;
}

// display-popup's refusals reach the attached client's messages; a popup too small for its
// border is not shown.
TEST_F(AttachedPane, DisplayPopupReportsBadArguments) {
  struct winlink *wl = attach_window("popuperrors", "exec cat");
  ASSERT_NE(wl, nullptr);
  expect_refusals(
      wl,
      {
          {"display-popup -h 0 true", "test message: Height too small"},
          {"display-popup -w 81 true", "test message: Width too large"},
          {"display-popup -b bogus true", "test message: Popup-border-lines unknown value: bogus"},
      },
      "display-popup -w 2 -h 5 true ; rename-window done", [&] { return !popup_present(t.c); });
}

// Output of a pane under an open menu does not draw over the menu.
TEST_F(AttachedPane, PaneOutputStaysUnderAnOpenMenu) {
  struct winlink *wl = attach_window("menuoutput",
                                     "read x; i=0; while [ $i -lt 15 ]; do "
                                     "echo XXXXXXXXXXXXXXXXXXXXXXXXX$i; i=$((i+1)); done; "
                                     "exec sleep 60");
  ASSERT_NE(wl, nullptr);
  struct window *w = wl->window;
  struct window_pane *wp = w->active;
  options_set_number(w->options, "automatic-rename", 0);

  ASSERT_EQ(queue("display-menu -x 2 -y 10 -T Pick First 1 'rename-window one'"), "");
  // One item: the box is rows 7 to 9 from column 2.
  ASSERT_TRUE(run_until([&] { return w->menu != nullptr && shown(8).rfind("  │ First", 0) == 0; }))
      << shown(8);
  // The program starts writing only now (the menu has the keys, so the line goes to the pane).
  ASSERT_EQ(write(wp->fd, "\n", 1), 1);
  // The echoed newline is row 0; the lines are rows 1 to 15, some under the menu's rows 7 to 9.
  ASSERT_TRUE(run_until([&] { return pane_row(wp, 15) == "XXXXXXXXXXXXXXXXXXXXXXXXX14" &&
                                     shown(15) == pane_row(wp, 15); }))
      << shown(15) << " | " << pane_row(wp, 15);
  EXPECT_EQ(shown(8).find("│ First"), 2u) << shown(8);
  EXPECT_EQ(shown(7).find("┌─Pick"), 2u) << shown(7);
  EXPECT_EQ(shown(11), pane_row(wp, 11));

  // The terminal narrows to 14 columns: the window follows and the menu (2 to 14) moves left
  // into it.
  unsigned int width = menu_width(w->menu);
  ASSERT_EQ(width, 13u);
  ASSERT_NO_FATAL_FAILURE(resize_terminal(14, 24));
  ASSERT_TRUE(run_until([&] { return w->sx == 14 && shown(7).find("┌─Pick") == 14 - width; }))
      << w->sx << " " << shown(7);
  EXPECT_EQ(menu_x(w->menu), 14 - width);
}

// -x W and -y W place a popup by the target window's entry in the status line.
TEST_F(AttachedPane, APopupIsPlacedByTheWindowsStatusEntry) {
  struct winlink *wl = attach_window("placed", "exec cat");
  ASSERT_NE(wl, nullptr);
  // "[placed] " is nine columns: the window's entry starts at column 9 of row 23.
  ASSERT_TRUE(run_until([&] { return shown(23).rfind("[placed] 0:", 0) == 0; })) << shown(23);

  ASSERT_EQ(queue("display-popup -x W -y W -w 10 -h 3 'sleep 30'"), "");
  // The bottom of the popup is the status line's row: rows 20 to 22.
  ASSERT_TRUE(run_until([&] { return shown(20).find("┌") == 9 && shown(22).find("└") == 9; }))
      << last_message() << "\n" << shown(20) << "\n" << shown(22);
  type("\033");
  ASSERT_TRUE(run_until([&] { return !popup_present(t.c); }));
  (void)wl;
}

// Text of the kinds the writer stores differently, in one rendition or another: wide characters,
// combining marks, Greek and ASCII words, broken UTF-8, 24-bit and 256 colours, tabs and line
// ends; with emoji (one that a selector widens), or with cursor moves, erased line ends and a
// wide character at the last column. (A sequence of emoji joined at the last column is reckoned
// differently by the client's terminal however it is drawn, so none is written.)
std::string mixedText(std::mt19937 &rng, size_t bytes, bool emoji) {
  static const char *const kWords[] = {
      "plain", "\u65e5\u672c\u8a9e", "caf\u00e9", "e\u0301t\u0301e\u0301", "\u03b1\u03b2\u03b3",
      "a\u030a\u0331", "x", "\xff", "\xe6\x97", "\U0001F600", "\u2764\uFE0F"};
  const size_t count = sizeof kWords / sizeof kWords[0] - (emoji ? 0 : 2);
  std::string out;
  while (out.size() < bytes) {
    switch (rng() % 9) {
    case 0:
      out += "\x1b[38;2;" + std::to_string(rng() % 256) + ";" + std::to_string(rng() % 256) + ";" +
             std::to_string(rng() % 256) + "m";
      break;
    case 1:
      out += "\x1b[48;5;" + std::to_string(rng() % 256) + (rng() % 2 ? ";1m" : ";4m");
      break;
    case 2:
      out += "\x1b[0m\r\n";
      break;
    case 3:
      if (!emoji)
        out += "\x1b[" + std::to_string(1 + rng() % 23) + ";" + std::to_string(1 + rng() % 80) +
               "H";
      break;
    case 4:
      out += emoji ? "\t" : "\x1b[K";
      break;
    case 5:
      if (!emoji)
        out += "\x1b[" + std::to_string(1 + rng() % 23) + ";80H\u6f22";
      break;
    default:
      // A broken character is followed by a space: a selector after its replacement joins it
      // in the pane, which the client's terminal need not do.
      for (int i = 0, n = 1 + (int)(rng() % 12); i < n; i++) {
        const char *word = kWords[rng() % count];
        out += std::string(word) + ((unsigned char)word[0] >= 0xe0 && strlen(word) < 3 ? " "
                                    : rng() % 3                                      ? " "
                                                                                     : "");
      }
      if (rng() % 2)
        out += "\r\n";
      break;
    }
  }
  return out;
}

// How each cell of the terminal's first rows looks: its character, width, colours and
// attributes, and each row's text with what joins its characters.
std::vector<std::string> looks(corvath::Terminal &term, unsigned int rows, unsigned int cols) {
  std::vector<std::string> out;
  for (unsigned int y = 0; y < rows; y++) {
    out.push_back(corvath::testing::rowText(term.screen(), y));
    std::optional<corvath::Pin> pin = term.screen().activePin(0, y);
    if (!pin) {
      out.push_back("no row");
      continue;
    }
    const corvath::Page &page = pin->node->data;
    const corvath::Cell *cells = page.cells(pin->rowRef());
    for (unsigned int x = 0; x < cols; x++) {
      const corvath::Cell &c = cells[x];
      corvath::Style st;
      if (c.tag() == corvath::Cell::Tag::bg_color_palette)
        st.bg = corvath::Style::Color::palette((uint8_t)(c.raw >> 2));
      else if (c.tag() == corvath::Cell::Tag::bg_color_rgb)
        st.bg = corvath::Style::Color::rgb((uint8_t)(c.raw >> 2), (uint8_t)(c.raw >> 10),
                                           (uint8_t)(c.raw >> 18));
      else if (c.styleId() != 0)
        st = page.styles.get(page.memory, c.styleId());
      uint32_t cp = c.hasText() ? c.codepoint() : ' ';
      if (cp == ' ')
        st.fg = {};  // a blank's foreground shows nowhere
      char b[112];
      snprintf(b, sizeof b, "%u,%u U+%X w%d fg %d:%d,%d,%d bg %d:%d,%d,%d attr %x", x, y, cp,
               (int)c.wide(), st.fg.tag, st.fg.a, st.fg.b, st.fg.c, st.bg.tag, st.bg.a, st.bg.b,
               st.bg.c, st.flags);
      out.push_back(b);
    }
  }
  return out;
}

// A flooding pane draws the lines its characters land on whole when the writer flushes, instead
// of each character as it is stored. Written in slices (characters cut between them), the text
// leaves the terminal with the pane's text, and with the cells the client redrawn whole shows.
TEST_F(AttachedPane, AFloodingPaneEndsOnWhatTheClientRedrawnWholeShows) {
  struct winlink *wl = attach_window("flood", "exec cat");
  ASSERT_NE(wl, nullptr);
  struct window_pane *wp = wl->window->active;
  ASSERT_TRUE(run_until([&] { return shown(23).rfind("[flood] 0:", 0) == 0; })) << shown(23);

  std::mt19937 rng(90);
  for (int round = 0; round < 4; round++) {
    const std::string text = "\x1b[0m\x1b[H\x1b[2J" + mixedText(rng, 30000, round % 2 == 1);
    for (size_t off = 0; off < text.size();) {
      size_t n = std::min(text.size() - off, (size_t)(1 + rng() % 3000));
      // Only while parsing: the pane has no reader thread, which the loop would look for.
      wp->read_threaded = 1;
      input_parse_buffer(wp, reinterpret_cast<const unsigned char *>(text.data()) + off, n);
      wp->read_threaded = 0;
      off += n;
      ASSERT_TRUE(run_until([&] { return evbuffer_get_length(t.tty->out) == 0; }));
    }
    // The client's terminal does not let a selector widen a character, so with emoji its rows
    // hold a blank after each such one: the text is compared without them.
    if (round % 2 == 0)
      ASSERT_TRUE(run_until([&] { return same_as_pane(wp); }))
          << "round " << round << ":\n" << differing_rows(wp);
    std::vector<std::string> drawn = looks(terminal, wp->sy, wp->sx);
    t.c->flags |= CLF_REDRAW_ALL;
    ASSERT_TRUE(run_until([&] {
      return !(t.c->flags & CLF_REDRAW_ALL) && evbuffer_get_length(t.tty->out) == 0;
    }));
    std::vector<std::string> redrawn = looks(terminal, wp->sy, wp->sx);
    ASSERT_EQ(drawn.size(), redrawn.size());
    for (size_t i = 0; i < drawn.size(); i++)
      ASSERT_EQ(drawn[i], redrawn[i]) << "round " << round << ", entry " << i;
  }
}

}  // namespace
