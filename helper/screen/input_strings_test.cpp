/*
 * Each test feeds raw escape sequences to an InputPane and checks what they leave behind: screen
 * titles, links and marks, options, paste buffers, events or bytes bound for the terminal. Two
 * recorders watch the side effects. They register in their constructor with a pointer to
 * themselves and unregister in their destructor, so one must be alive before the feed it observes.
 * Tests that try several inputs build a fresh pane for each, so one case's state cannot pass for
 * another's result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helper/session/paste.h"
#include "helper/ipc/event_payload.h"
#include "helper/ipc/events.h"
#include "helper/screen/hyperlinks.h"
#include "helper/testing/input_test_util.h"
#include "helper/tty/tty.h"

namespace {

// Names of the events fired while it lives, for the names it was given.
class EventLog {
 public:
  // Every sink shares this object as its data, so events of different names land in one list in
  // the order they fire. The handles are kept because the destructor needs them to unregister.
  explicit EventLog(std::vector<const char *> names) {
    for (const char *name : names)
      sinks_.push_back(events_add_sink(name, record, this));
  }
  ~EventLog() {
    for (struct event_sink *sink : sinks_)
      events_remove_sink(sink);
  }
  std::vector<std::string> fired;
  std::vector<int> statuses;  // "command_status" of each event, -1 without one
  std::vector<std::string> items;  // the names of each event's items

 private:
  static void record(const char *name, struct event_payload *ep, void *data) {
    auto *self = static_cast<EventLog *>(data);
    self->fired.push_back(name);
    int status;
    // A return of 0 means the item was found; status is read only then, since nothing else
    // initialises it.
    self->statuses.push_back(event_payload_get_int(ep, "command_status", &status) == 0 ? status
                                                                                       : -1);
    std::string names;
    // Names are joined in the payload's own iteration order, so expected strings depend on that
    // order too.
    for (struct event_payload_item *item = event_payload_first(ep); item != nullptr;
         item = event_payload_next(item))
      names += std::string(names.empty() ? "" : " ") + event_payload_item_name(item);
    self->items.push_back(names);
  }
  std::vector<struct event_sink *> sinks_;
};

// Raw strings and selections that reach the pane's terminals.
class TtyLog {
 public:
  TtyLog() { tty_write_set_sink(record, this); }
  // Sets the sink to null rather than restoring an earlier one, so a second log alive at the same
  // time would stop recording as well.
  ~TtyLog() { tty_write_set_sink(nullptr, nullptr); }
  std::vector<std::string> raw;
  std::vector<std::string> selections;

 private:
  static void record(tty_cmd_fn fn, struct tty_ctx *ctx, void *data) {
    auto *self = static_cast<TtyLog *>(data);
    // Both commands carry a pointer and a length, so the bytes are copied by count and not up to a
    // NUL. Other drawing commands are ignored.
    if (fn == tty_cmd_rawstring)
      self->raw.emplace_back(static_cast<const char *>(ctx->ptr), ctx->num);
    else if (fn == tty_cmd_setselection)
      self->selections.emplace_back(static_cast<const char *>(ctx->ptr), ctx->num);
  }
};

TEST(InputOsc, TitlesAreNeutralisedAndInvalidOnesRefused) {
  InputPane pane;
  EventLog events({"pane-title-changed"});
  // The # of "#(" becomes "_", so the title can't later expand as a format. The tab is dropped,
  // not replaced: space, tab, space leaves two spaces.
  pane.feed("\033]0;run #(rm -rf) \t now\007");
  EXPECT_STREQ(pane.base_screen()->title, "run _(rm -rf)  now");
  // A byte that is not UTF-8 and a DEL each refuse the whole title. The old one stays and no event
  // fires, so the count below is still 1.
  pane.feed("\033]2;bad \xff title\007\033]2;bad \177 title\007");
  EXPECT_STREQ(pane.base_screen()->title, "run _(rm -rf)  now");
  EXPECT_EQ(events.fired.size(), 1u);

  options_set_number(pane.pane()->options, "allow-set-title", 0);
  pane.feed("\033]2;ignored\007");
  EXPECT_STREQ(pane.base_screen()->title, "run _(rm -rf)  now");
}

TEST(InputOsc, ApcSetsTheTitleAndOscSevenThePath) {
  InputPane pane;
  pane.feed("\033_apc title\033\\\033]7;file://host/tmp\007");
  EXPECT_STREQ(pane.base_screen()->title, "apc title");
  EXPECT_STREQ(pane.base_screen()->path, "file://host/tmp");
}

// A command number that wraps around 32 bits must not act as a known command.
TEST(InputOsc, AnOverflowingCommandNumberIsUnknown) {
  InputPane pane;
  options_set_number(global_options, "set-clipboard", 2);
  EventLog events({"pane-set-clipboard"});
  // 4294967348 is 2^32 + 52 and 18446744073709551668 is 2^64 + 52, so either would turn into 52,
  // the clipboard command, if the number wrapped.
  pane.feed("\033]4294967348;c;aGk=\007\033]18446744073709551668;c;aGk=\007");
  EXPECT_TRUE(events.fired.empty());
  pane.feed("\033]52;c;aGk=\007");
  EXPECT_EQ(events.fired.size(), 1u);
  // Only the real command stored a buffer.
  struct paste_buffer *pb = paste_get_top(nullptr);
  ASSERT_NE(pb, nullptr);
  EXPECT_EQ(paste_walk(pb), nullptr);
  // Paste buffers do not belong to the pane, and the clipboard test expects to find none for
  // settings 0 and 1.
  paste_free(pb);
}

TEST(InputOsc, HyperlinksTakeAnIdOrAreAnonymous) {
  // The text before the semicolon is a colon-separated list in which keys other than id are
  // skipped. A DEL in an id is stored as the four characters \177, and an empty id equals none. A
  // repeated id, a missing semicolon or an empty URI gives no link.
  struct {
    const char *osc;
    bool linked;
    const char *id;
  } cases[] = {
      {"id=a;http://x", true, "a"},
      {"foo=1:id=b:bar=2;http://x", true, "b"},
      {"id=abcdefghijklmnopq:x=1;http://x", true, "abcdefghijklmnopq"},
      {"x=1:id=c\x7f;http://x", true, "c\\177"},
      {";http://x", true, ""},
      {"id=;http://x", true, ""},
      {"id=a:id=b;http://x", false, nullptr},
      {"no-semicolon", false, nullptr},
      {";", false, nullptr},
  };
  for (const auto &c : cases) {
    InputPane pane;
    // The trailing x is printed while the link is open, so cell 0,0 shows which link was current.
    pane.feed(std::string("\033]8;") + c.osc + "\033\\x");
    unsigned int link = pane.cell(0, 0).link;
    EXPECT_EQ(link != 0, c.linked) << c.osc;
    if (link == 0)
      continue;
    const char *uri, *id;
    ASSERT_TRUE(hyperlinks_get(pane.base_screen()->hyperlinks, link, &uri, &id, nullptr));
    EXPECT_STREQ(uri, "http://x") << c.osc;
    EXPECT_STREQ(id, c.id) << c.osc;
  }
}

// Anonymous links grew the set without limit.
TEST(InputOsc, NewLinksPastTheCapAreRefused) {
  InputPane pane;
  std::string many;
  for (int i = 0; i < 20000; i++)
    many += "\033]8;;http://x\033\\";
  pane.feed(many + "x");
  // A refused link leaves the text unlinked; it does not fall back to the last link accepted.
  EXPECT_EQ(pane.cell(0, 0).link, 0u);
  // Nothing is checked after this; closing a link and opening one with an id only have to get
  // through once the cap was hit.
  pane.feed("\033]8;;\033\\\033]8;id=old;http://y\033\\");
}

TEST(InputOsc, ProgressBarStatesAndValues) {
  struct {
    const char *arg;
    int state, value;  // state -1: unchanged
  } cases[] = {
      {"4;1;100", 1, 100}, {"4;1;007", 1, 7},  {"4;3", 3, -1},     {"4;2;", 2, -1},
      {"4;1;101", -1, 0},  {"4;5", -1, 0},     {"4;1;5x", -1, 0},  {"4;", -1, 0},
      {"5", -1, 0},        {"4;12", -1, 0},
  };
  for (const auto &c : cases) {
    InputPane pane;
    // Start values no accepted sequence gives together, so a refused one shows as unchanged:
    // "4;1;101" is over 100 and leaves -1 and 0.
    pane.base_screen()->progress_state = -1;
    pane.base_screen()->progress_value = 0;
    pane.feed(std::string("\033]9;") + c.arg + "\007");
    EXPECT_EQ(pane.base_screen()->progress_state, c.state) << c.arg;
    if (c.state != -1 && c.value != -1) {
      EXPECT_EQ(pane.base_screen()->progress_value, c.value) << c.arg;
    }
  }
}

TEST(InputOsc, PromptMarksMarkTheLineAndTimeTheCommand) {
  // A number up to 255 is the status itself. Text that is no number, or 300, counts as 255, while
  // an absent or empty field, or a key=value one, counts as 0.
  struct {
    const char *end;
    int status;
  } cases[] = {{"D;127", 127}, {"D;abc", 255}, {"D;x=1", 0}, {"D", 0}, {"D;", 0}, {"D;300", 255},
               {"D;0;aid=1", 0}};
  for (const auto &c : cases) {
    InputPane pane;
    EventLog events({"pane-shell-prompt", "pane-command-started", "pane-command-finished"});
    // "$ " puts the B mark at column 2 and "ls" puts C at column 4. The output takes the next row,
    // so D lands two rows below the prompt.
    pane.feed(std::string("\033]133;A\007$ \033]133;B\007ls\033]133;C\007\r\nout\r\n\033]133;") +
              c.end + "\007");
    EXPECT_EQ(events.fired, (std::vector<std::string>{"pane-shell-prompt", "pane-command-started",
                                                      "pane-command-finished"}))
        << c.end;
    EXPECT_EQ(events.statuses.back(), c.status) << c.end;
    // Made only as a sink reads them, they must still all be there, once.
    EXPECT_EQ(events.items, (std::vector<std::string>{
                                "event pane window",
                                "command_duration command_start_time event pane window",
                                "command_duration command_end_time command_start_time "
                                "command_status event pane window"}))
        << c.end;
    EXPECT_EQ(pane.pane()->command_status, c.status) << c.end;
    EXPECT_FALSE(pane.pane()->flags & PANE_COMMANDRUNNING);

    struct grid *gd = pane.base_screen()->grid;
    // Grid lines count from the oldest history line, so hsize is the first line on the screen.
    const struct grid_line *first = grid_get_line(gd, gd->hsize);
    EXPECT_TRUE(first->flags & GRID_LINE_START_PROMPT);
    EXPECT_TRUE(first->flags & GRID_LINE_START_COMMAND);
    EXPECT_TRUE(first->flags & GRID_LINE_START_OUTPUT);
    EXPECT_EQ(grid_line_get_marks(first).command_x, 2);
    EXPECT_EQ(grid_line_get_marks(first).output_x, 4);
    const struct grid_line *last = grid_get_line(gd, gd->hsize + 2);
    EXPECT_TRUE(last->flags & GRID_LINE_END_OUTPUT);
    EXPECT_EQ(grid_line_get_marks(last).exit_status, c.status);
  }

  InputPane pane;
  // k=s marks a secondary prompt, k=i an ordinary one.
  pane.feed("\033]133;P;k=s\007\r\n\033]133;P;k=i\007");
  struct grid *gd = pane.base_screen()->grid;
  EXPECT_TRUE(grid_get_line(gd, gd->hsize)->flags & GRID_LINE_SECOND_PROMPT);
  EXPECT_TRUE(grid_get_line(gd, gd->hsize + 1)->flags & GRID_LINE_START_PROMPT);
}

TEST(InputOsc, ClipboardIsSetOnlyWhenTheOptionIsOn) {
  for (int setting : {0, 1, 2}) {
    InputPane pane;
    options_set_number(global_options, "set-clipboard", setting);
    TtyLog tty;
    EventLog events({"pane-set-clipboard"});
    // Of the three, only the first has valid base64 data; "!!!" does not decode and the last has
    // no data field. That is why setting 2 yields one selection and one event.
    pane.feed("\033]52;pcx;aGVsbG8=\007\033]52;c;!!!\007\033]52;c\007");
    if (setting == 2) {
      EXPECT_EQ(tty.selections, std::vector<std::string>{"hello"});
      EXPECT_EQ(events.fired.size(), 1u);
      // The copy is kept as the newest paste buffer.
      struct paste_buffer *pb = paste_get_top(nullptr);
      ASSERT_NE(pb, nullptr);
      size_t size;
      const char *data = paste_buffer_data(pb, &size);
      EXPECT_EQ(std::string(data, size), "hello");
      paste_free(pb);
    } else {
      EXPECT_TRUE(paste_is_empty()) << setting;
      EXPECT_TRUE(tty.selections.empty()) << setting;
      EXPECT_TRUE(events.fired.empty()) << setting;
    }
  }
}

TEST(InputOsc, PaletteColoursAndTheirResets) {
  InputPane pane;
  // One sequence may set several entries, as index and colour pairs.
  pane.feed("\033]4;1;#ff0000;2;#00ff00\007");
  struct colour_palette *p = &pane.pane()->palette;
  EXPECT_NE(colour_palette_get(p, 1 | COLOUR_FLAG_256), -1);
  EXPECT_NE(colour_palette_get(p, 2 | COLOUR_FLAG_256), -1);
  pane.feed("\033]104;1\007");
  EXPECT_EQ(colour_palette_get(p, 1 | COLOUR_FLAG_256), colour_palette_get(p, COLOUR_FLAG_256 | 1));
  // Neither argument names a palette entry: 256 is one past the last index and x is no number.
  pane.feed("\033]4;256;#ffffff\007\033]104;x\007");
  pane.feed("\033]10;#010203\007\033]11;#040506\007");
  EXPECT_EQ(p->fg, COLOUR_FLAG_RGB | 0x010203);
  EXPECT_EQ(p->bg, COLOUR_FLAG_RGB | 0x040506);
  EXPECT_TRUE(pane.pane()->flags & PANE_THEMECHANGED);
  // Both go back to 8, the default colour, and not to a palette index.
  pane.feed("\033]110\007\033]111\007");
  EXPECT_EQ(p->fg, 8);
  EXPECT_EQ(p->bg, 8);
  // Without an index the reset covers the whole palette, so entry 2, untouched since it was set,
  // now reads -1 for unset.
  pane.feed("\033]104\007");
  EXPECT_EQ(colour_palette_get(p, 2 | COLOUR_FLAG_256), -1);
}

TEST(InputDcs, PassthroughNeedsTheOptionAndThePrefix) {
  // The prefix is stripped and each doubled ESC becomes a single one, so the second case sends ESC
  // [1mX. With the option at 0, another prefix or nothing after the prefix, no bytes go out.
  struct {
    int allow;
    const char *body;
    std::vector<std::string> raw;
  } cases[] = {
      {0, "vesk;\033[1mX", {}},
      {1, "vesk;\033\033[1mX", {"\033[1mX"}},
      {1, "vesq;X", {}},
      {2, "vesk;", {}},
  };
  for (const auto &c : cases) {
    InputPane pane;
    options_set_number(pane.pane()->options, "allow-passthrough", c.allow);
    TtyLog tty;
    pane.feed(std::string("\033P") + c.body + "\033\\");
    EXPECT_EQ(tty.raw, c.raw) << c.body;
  }
}

TEST(InputRename, EscKRenamesTheWindowWhenAllowed) {
  InputPane pane;
  // The k belongs to the escape, so the name offered is "not allowed".
  pane.feed("\033knot allowed\033\\");
  EXPECT_EQ(pane.host_window()->name, nullptr);

  options_set_number(pane.pane()->options, "allow-rename", 1);
  pane.feed("\033kname #(echo hi)\033\\");
  ASSERT_NE(pane.host_window()->name, nullptr);
  EXPECT_STREQ(pane.host_window()->name, "name _(echo hi)");
  // An explicit name turns automatic renaming off on this window, or it could replace the name
  // just set.
  EXPECT_EQ(options_get_number(pane.host_window()->options, "automatic-rename"), 0);

  // An empty name gives automatic renaming back to the inherited setting.
  pane.feed("\033k\033\\");
  // options_get_only looks at the window's own options alone, so null shows the override was
  // removed and not set to 1. The next lookup finds the inherited value.
  EXPECT_EQ(options_get_only(pane.host_window()->options, "automatic-rename"), nullptr);
  EXPECT_EQ(options_get_number(pane.host_window()->options, "automatic-rename"), 1);
}

}  // namespace
