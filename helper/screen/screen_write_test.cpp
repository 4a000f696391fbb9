#include "helper/screen/screen_write.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <event2/event.h>
#include <random>
#include <string>
#include <vector>

#include "helper/status/menu.h"
#include "helper/format/options.h"
#include "helper/ipc/server_services.h"
#include "helper/base/osdep.h"
#include "helper/screen/screen_test_util.h"
#include "helper/screen/screen_write_feed_util.h"
#include "helper/tty/tty.h"
#include "helper/tty/tty_acs.h"
#include "helper/session/window.h"

namespace {

struct drawn {
  std::string cmd;
  unsigned int x, y, num;
  int flags;
  std::string text;  // the characters of a cells or cell command
};

const struct {
  tty_cmd_fn fn;
  const char *name;
} command_names[] = {
    {tty_cmd_alignmenttest, "alignmenttest"},
    {tty_cmd_cell, "cell"},
    {tty_cmd_cells, "cells"},
    {tty_cmd_clearcharacter, "clearcharacter"},
    {tty_cmd_clearendofscreen, "clearendofscreen"},
    {tty_cmd_clearscreen, "clearscreen"},
    {tty_cmd_clearstartofscreen, "clearstartofscreen"},
    {tty_cmd_deletecharacter, "deletecharacter"},
    {tty_cmd_deleteline, "deleteline"},
    {tty_cmd_insertcharacter, "insertcharacter"},
    {tty_cmd_insertline, "insertline"},
    {tty_cmd_rawstring, "rawstring"},
    {tty_cmd_redrawline, "redrawline"},
    {tty_cmd_reverseindex, "reverseindex"},
    {tty_cmd_scrolldown, "scrolldown"},
    {tty_cmd_scrollup, "scrollup"},
    {tty_cmd_setselection, "setselection"},
    {tty_cmd_syncstart, "syncstart"},
};

// A terminal attached to the writer's seam that records what it is asked to draw.
class Recorder {
 public:
  Recorder() {
    server_services_install();
    tty_write_set_sink(record, this);
  }
  ~Recorder() { tty_write_set_sink(nullptr, nullptr); }

  // Everything but the synchronized-output requests, which go out with every write.
  std::vector<drawn> commands() const {
    std::vector<drawn> out;
    for (const auto &d : all_) {
      if (d.cmd != "syncstart")
        out.push_back(d);
    }
    return out;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto &d : commands())
      out.push_back(d.cmd);
    return out;
  }
  void clear() { all_.clear(); }

 private:
  static void record(tty_cmd_fn fn, struct tty_ctx *ctx, void *data) {
    auto *self = static_cast<Recorder *>(data);
    drawn d{"?", ctx->ocx, ctx->ocy, ctx->num, ctx->flags, ""};
    for (const auto &c : command_names) {
      if (c.fn == fn)
        d.cmd = c.name;
    }
    if (fn == tty_cmd_cells)
      d.text.assign(static_cast<const char *>(ctx->ptr), ctx->num);
    else if (fn == tty_cmd_cell)
      d.text.assign((const char *)ctx->cell->data.data, ctx->cell->data.size);
    self->all_.push_back(d);
  }
  std::vector<drawn> all_;
};

void write(struct screen *s, const std::string &bytes) {
  struct screen_write_ctx ctx;
  screen_write_start(&ctx, s);
  screen_write_feed_bytes(&ctx, bytes);
  screen_write_stop(&ctx);
}

using Rows = std::vector<std::string>;

TEST(ScreenWrite, TextWrapsAtTheEndOfTheLineAndScrollsAtTheBottom) {
  struct screen s;
  screen_init(&s, 10, 3, 100);
  write(&s, "0123456789");
  EXPECT_EQ(s.cx, 10u);  // the pending wrap after the last column
  EXPECT_EQ(s.cy, 0u);
  write(&s, "abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(history_rows(&s), (Rows{"0123456789"}));
  EXPECT_EQ(screen_rows(&s), (Rows{"abcdefghij", "klmnopqrst", "uvwxyz    "}));
  EXPECT_TRUE(grid_get_line(s.grid, 0)->flags & GRID_LINE_WRAPPED);
  EXPECT_TRUE(grid_get_line(s.grid, 1)->flags & GRID_LINE_WRAPPED);
  EXPECT_FALSE(grid_get_line(s.grid, 3)->flags & GRID_LINE_WRAPPED);
  EXPECT_EQ(s.cx, 6u);
  EXPECT_EQ(s.cy, 2u);
  screen_free(&s);
}

TEST(ScreenWrite, WithoutWrapModeTheLastColumnIsOverwritten) {
  struct screen s;
  screen_init(&s, 10, 3, 0);
  s.mode &= ~MODE_WRAP;
  write(&s, "0123456789xy\xe4\xb8\xad");
  EXPECT_EQ(screen_rows(&s)[0], "012345678y");
  EXPECT_EQ(s.cx, 9u);
  screen_free(&s);
}

TEST(ScreenWrite, WideCharactersTakeTwoColumnsAndBlankWhatTheyBreak) {
  struct screen s;
  screen_init(&s, 10, 3, 0);
  write(&s, "\xe4\xb8\xad\xe6\x96\x87" "ab");  // two wide characters then ab
  EXPECT_EQ(screen_rows(&s)[0], "\xe4\xb8\xad\xe6\x96\x87" "ab    ");
  EXPECT_EQ(s.cx, 6u);
  struct grid_cell gc;
  grid_view_get_cell(s.grid, 1, 0, &gc);
  EXPECT_TRUE(gc.flags & GRID_FLAG_PADDING);

  // A narrow character over the right half blanks the left half; over the left half, the right.
  write(&s, "\r\033");
  s.cx = 1;
  write(&s, "x");
  s.cx = 2;
  write(&s, "y");
  EXPECT_EQ(screen_rows(&s)[0], " xy ab    ");

  // A wide character at the last column wraps whole.
  s.cx = 9;
  s.cy = 1;
  write(&s, "\xe4\xb8\xad");
  EXPECT_EQ(screen_rows(&s)[1], "          ");
  EXPECT_EQ(screen_rows(&s)[2], "\xe4\xb8\xad        ");
  screen_free(&s);
}

TEST(ScreenWrite, CombiningCharactersJoinThePreviousCell) {
  struct screen s;
  screen_init(&s, 10, 3, 0);
  Recorder rec;
  struct screen_write_ctx ctx;

  const struct {
    const char *input;
    const char *row;
    unsigned int cx;
  } cases[] = {
      {"\xcc\x81", "          ", 0},                              // an accent at column 0 goes
      {"e\xcc\x81", "e\xcc\x81         ", 1},                     // an accent joins its letter
      {"\xe4\xb8\xad\xcc\x81", "\xe4\xb8\xad\xcc\x81        ", 2},  // joins a wide character
      {"\xf0\x9f\x87\xba\xf0\x9f\x87\xb8", "\xf0\x9f\x87\xba\xf0\x9f\x87\xb8        ", 2},  // a flag
      {"\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd        ", 2},  // tone
      {"\xe1\x84\x80\xe1\x85\xa1\xe1\x86\xa8", "\xe1\x84\x80\xe1\x85\xa1\xe1\x86\xa8        ", 2},
      {"\xe3\x85\xa4", "          ", 0},   // the Hangul filler is ignored
      {"\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9",
       "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9        ", 2},  // joined by a ZWJ
  };
  for (const auto &c : cases) {
    screen_write_start(&ctx, &s);
    screen_write_clearscreen(&ctx, 8);
    screen_write_cursormove(&ctx, 0, 0, 0);
    screen_write_feed_bytes(&ctx, c.input);
    screen_write_stop(&ctx);
    EXPECT_EQ(screen_rows(&s)[0], c.row) << c.input;
    EXPECT_EQ(s.cx, c.cx) << c.input;
  }

  // VS16 makes a one-column character wide: a padding cell and a wide combined cell go out.
  screen_write_start(&ctx, &s);
  screen_write_clearscreen(&ctx, 8);
  screen_write_cursormove(&ctx, 0, 0, 0);
  screen_write_feed_bytes(&ctx, "\xe2\x9d\xa4");  // U+2764, one column
  EXPECT_EQ(s.cx, 1u);
  rec.clear();
  screen_write_feed_bytes(&ctx, "\xef\xb8\x8f");
  screen_write_stop(&ctx);
  EXPECT_EQ(s.cx, 2u);
  struct grid_cell gc;
  grid_view_get_cell(s.grid, 0, 0, &gc);
  EXPECT_EQ(gc.data.width, 2);
  grid_view_get_cell(s.grid, 1, 0, &gc);
  EXPECT_TRUE(gc.flags & GRID_FLAG_PADDING);
  ASSERT_EQ(rec.names(), (std::vector<std::string>{"cell"}));
  EXPECT_TRUE(rec.commands()[0].flags & TTY_CTX_COMBINED_WIDE);

  // A combination past 32 bytes: a zero-width character is dropped.
  screen_write_start(&ctx, &s);
  screen_write_cursormove(&ctx, 0, 1, 0);
  std::string many = "e";
  for (int i = 0; i < 20; i++)
    many += "\xcc\x81";
  screen_write_feed_bytes(&ctx, many);
  screen_write_stop(&ctx);
  grid_view_get_cell(s.grid, 0, 1, &gc);
  EXPECT_EQ(gc.data.size, 31);
  EXPECT_EQ(s.cx, 1u);

  // A wide character and marks of three bytes and of two fill a cell to exactly 32 bytes, which
  // it keeps, and the next mark is dropped.
  screen_write_start(&ctx, &s);
  screen_write_cursormove(&ctx, 0, 2, 0);
  std::string full = "\xe4\xb8\xad";
  for (int i = 0; i < 9; i++)
    full += "\xe2\x83\x90";
  full += "\xcc\x81";
  screen_write_feed_bytes(&ctx, full + "\xcc\x81");
  screen_write_stop(&ctx);
  grid_view_get_cell(s.grid, 0, 2, &gc);
  ASSERT_EQ(gc.data.size, 32);
  EXPECT_EQ(std::string((const char *)gc.data.data, gc.data.size), full);
  EXPECT_EQ(gc.data.width, 2);
  EXPECT_EQ(s.cx, 2u);
  screen_free(&s);
}

// A selector widening the last column's character would need a column past the line's end.
TEST(ScreenWrite, ASelectorAtThePendingWrapKeepsTheCellInsideTheLine) {
  struct screen s;
  screen_init(&s, 10, 3, 0);
  write(&s, "012345678\xe2\x9d\xa4");
  ASSERT_EQ(s.cx, 10u);
  write(&s, "\xef\xb8\x8f");
  struct grid_cell gc;
  grid_view_get_cell(s.grid, 9, 0, &gc);
  EXPECT_EQ(std::string((char *)gc.data.data, gc.data.size), "\xe2\x9d\xa4\xef\xb8\x8f");
  EXPECT_EQ(gc.data.width, 1);
  EXPECT_EQ(grid_get_line(s.grid, 0)->cellused, 10);
  EXPECT_EQ(s.cx, 10u);
  screen_free(&s);
}

TEST(ScreenWrite, InsertModeShiftsTheLineAndInsertsFirst) {
  struct screen s;
  screen_init(&s, 10, 3, 0);
  write(&s, "abcdefgh");
  Recorder rec;
  struct screen_write_ctx ctx;
  screen_write_start(&ctx, &s);
  screen_write_mode_set(&ctx, MODE_INSERT);
  screen_write_cursormove(&ctx, 5, 0, 0);
  screen_write_feed_bytes(&ctx, "X");
  screen_write_stop(&ctx);
  EXPECT_EQ(screen_rows(&s)[0], "abcdeXfgh ");
  EXPECT_EQ(rec.names(), (std::vector<std::string>{"insertcharacter", "cell"}));
  screen_free(&s);
}

TEST(ScreenWrite, AnUnchangedCellIsNotSentAgain) {
  struct screen s;
  screen_init(&s, 10, 3, 0);
  write(&s, "\xc3\xa9x");
  Recorder rec;
  struct screen_write_ctx ctx;
  screen_write_start(&ctx, &s);
  screen_write_cursormove(&ctx, 1, 0, 0);
  struct grid_cell gc = grid_default_cell;
  utf8_set(&gc.data, 'x');
  screen_write_cell(&ctx, &gc);
  EXPECT_TRUE(rec.commands().empty());
  utf8_set(&gc.data, 'y');
  screen_write_cursormove(&ctx, 1, 0, 0);
  screen_write_cell(&ctx, &gc);
  EXPECT_EQ(rec.names(), (std::vector<std::string>{"cell"}));
  screen_write_stop(&ctx);
  screen_free(&s);
}

TEST(ScreenWriteCollect, RunsAreTrimmedAndSentInColumnOrder) {
  struct screen s;
  screen_init(&s, 10, 3, 0);
  Recorder rec;
  write(&s, "abc\rd");
  auto cmds = rec.commands();
  ASSERT_EQ(cmds.size(), 2u);
  EXPECT_EQ(cmds[0].cmd, "cells");
  EXPECT_EQ(cmds[0].text, "d");
  EXPECT_EQ(cmds[0].x, 0u);
  EXPECT_EQ(cmds[1].text, "bc");
  EXPECT_EQ(cmds[1].x, 1u);
  EXPECT_EQ(screen_rows(&s)[0], "dbc       ");
  EXPECT_EQ(s.cx, 1u);
  screen_free(&s);
}

TEST(ScreenWriteCollect, TenLineFeedsAreOneScroll) {
  const struct {
    unsigned int sx, sy, count;
  } cases[] = {{80, 24, 10}, {10, 3, 3}};
  for (const auto &c : cases) {
    struct screen s;
    screen_init(&s, c.sx, c.sy, 2000);
    Recorder rec;
    struct screen_write_ctx ctx;
    screen_write_start(&ctx, &s);
    screen_write_cursormove(&ctx, 0, (int)c.sy - 1, 0);
    screen_write_feed_bytes(&ctx, "\n\n\n\n\n\n\n\n\n\nend");
    screen_write_stop(&ctx);
    auto cmds = rec.commands();
    ASSERT_FALSE(cmds.empty());
    EXPECT_EQ(cmds[0].cmd, "scrollup");
    EXPECT_EQ(cmds[0].num, c.count);
    size_t scrolls = 0, clears = 0;
    for (const auto &d : cmds) {
      scrolls += d.cmd == "scrollup";
      clears += d.cmd == "clearcharacter";
    }
    EXPECT_EQ(scrolls, 1u);
    EXPECT_EQ(clears, c.count);  // each new line still inside the region is cleared once
    bool end_drawn = false;
    for (const auto &d : cmds)
      end_drawn |= d.cmd == "cells" && d.text == "end" && d.y == c.sy - 1;
    EXPECT_TRUE(end_drawn);
    EXPECT_EQ(s.grid->hsize, 10u);
    screen_free(&s);
  }
}

TEST(ScreenWriteCollect, WrappedRunsCarryTheWrappedFlag) {
  struct screen s;
  screen_init(&s, 10, 3, 0);
  Recorder rec;
  write(&s, "0123456789ab");
  auto cmds = rec.commands();
  ASSERT_EQ(cmds.size(), 2u);
  EXPECT_EQ(cmds[0].text, "0123456789");
  EXPECT_FALSE(cmds[0].flags & TTY_CTX_WRAPPED);
  EXPECT_EQ(cmds[1].text, "ab");
  EXPECT_TRUE(cmds[1].flags & TTY_CTX_WRAPPED);
  EXPECT_TRUE(grid_get_line(s.grid, 0)->flags & GRID_LINE_WRAPPED);
  screen_free(&s);
}

TEST(ScreenWriteCollect, ALineFeedOfAnotherBackgroundFlushesTheEarlierScrolls) {
  struct screen s;
  screen_init(&s, 10, 3, 0);
  Recorder rec;
  struct screen_write_ctx ctx;
  screen_write_start(&ctx, &s);
  screen_write_cursormove(&ctx, 0, 2, 0);
  screen_write_linefeed(&ctx, 0, 8);
  screen_write_linefeed(&ctx, 0, 8);
  screen_write_linefeed(&ctx, 0, 4);
  screen_write_stop(&ctx);
  auto cmds = rec.commands();
  ASSERT_GE(cmds.size(), 2u);
  EXPECT_EQ(cmds[0].cmd, "scrollup");
  EXPECT_EQ(cmds[0].num, 2u);
  EXPECT_EQ(cmds[1].cmd, "scrollup");
  EXPECT_EQ(cmds[1].num, 1u);
  screen_free(&s);
}

// A terminal that carries out the commands a writer with no pane sends, as far as text, clears
// and scrolls go; any other command is kept by name so that a test can see it was not expected.
class MiniTerminal {
 public:
  MiniTerminal(unsigned int sx, unsigned int sy) : sx_(sx), rows_(sy, std::string(sx, ' ')) {
    server_services_install();
    tty_write_set_sink(apply, this);
  }
  ~MiniTerminal() { tty_write_set_sink(nullptr, nullptr); }
  const std::vector<std::string> &rows() const { return rows_; }
  const std::vector<std::string> &unknown() const { return unknown_; }

 private:
  static void apply(tty_cmd_fn fn, struct tty_ctx *ctx, void *data) {
    auto *self = static_cast<MiniTerminal *>(data);
    std::vector<std::string> &rows = self->rows_;
    if (fn == tty_cmd_cells) {
      rows[ctx->ocy].replace(ctx->ocx, ctx->num, static_cast<const char *>(ctx->ptr), ctx->num);
    } else if (fn == tty_cmd_cell) {
      rows[ctx->ocy].replace(ctx->ocx, 1, (const char *)ctx->cell->data.data, 1);
    } else if (fn == tty_cmd_clearcharacter) {
      rows[ctx->ocy].replace(ctx->ocx, ctx->num, ctx->num, ' ');
    } else if (fn == tty_cmd_redrawline) {
      rows[ctx->ocy] = grid_row_text(ctx->s->grid, ctx->s->grid->hsize + ctx->ocy);
      rows[ctx->ocy].resize(self->sx_, ' ');
    } else if (fn == tty_cmd_scrollup) {
      for (unsigned int i = 0; i < ctx->num; i++) {
        rows.erase(rows.begin() + ctx->orupper);
        rows.insert(rows.begin() + ctx->orlower, std::string(self->sx_, ' '));
      }
    } else if (fn != tty_cmd_syncstart) {
      self->unknown_.push_back("command at " + std::to_string(ctx->ocx) + "," +
                               std::to_string(ctx->ocy));
    }
  }
  unsigned int sx_;
  std::vector<std::string> rows_;
  std::vector<std::string> unknown_;
};

// The writer keeps each row's queued text while lines scroll, in the whole screen or a region,
// across writers: whatever the order, the terminal ends up showing what the grid holds.
TEST(ScreenWriteCollect, QueuedRowsFollowScrollsOfTheScreenAndOfRegions) {
  constexpr unsigned int kSx = 12, kSy = 6;
  for (unsigned int seed = 1; seed <= 40; seed++) {
    std::mt19937 rng(seed);
    struct screen s;
    screen_init(&s, kSx, kSy, 100);
    MiniTerminal term(kSx, kSy);
    for (int writer = 0; writer < 30; writer++) {
      struct screen_write_ctx ctx;
      screen_write_start(&ctx, &s);
      for (int op = 0; op < 25; op++) {
        // As the parser does, a run of text ends before any other command.
        screen_write_collect_end(&ctx);
        switch (rng() % 8) {
        case 0:
        case 1:
        case 2: {
          std::string text(rng() % (2 * kSx), ' ');
          for (char &c : text)
            c = (char)('a' + rng() % 26);
          screen_write_feed_bytes(&ctx, text);
          break;
        }
        case 3:
        case 4:
          screen_write_feed_bytes(&ctx, rng() % 2 ? "\r\n" : "\n");
          break;
        case 5: {
          unsigned int upper = rng() % kSy, lower = upper + rng() % (kSy - upper);
          if (rng() % 3 == 0)
            upper = 0, lower = kSy - 1;
          screen_write_scrollregion(&ctx, upper, lower);
          break;
        }
        case 6:
          screen_write_cursormove(&ctx, (int)(rng() % kSx), (int)(rng() % kSy), 0);
          break;
        case 7:
          screen_write_feed_bytes(&ctx, "\r");
          break;
        }
      }
      screen_write_stop(&ctx);
      ASSERT_EQ(term.rows(), screen_rows(&s)) << "seed " << seed << ", writer " << writer;
    }
    EXPECT_TRUE(term.unknown().empty()) << "seed " << seed << ": " << term.unknown()[0];
    screen_free(&s);
  }
}

TEST(ScreenWriteEdit, ClearsKeepWhatIsAskedAndDoNothingOnEmptyLines) {
  struct screen s;
  screen_init(&s, 10, 3, 0);
  Recorder rec;
  struct screen_write_ctx ctx;
  screen_write_start(&ctx, &s);
  screen_write_cursormove(&ctx, 3, 1, 0);
  screen_write_clearendofline(&ctx, 8);
  screen_write_stop(&ctx);
  EXPECT_TRUE(rec.commands().empty());
  EXPECT_EQ(grid_get_line(s.grid, 1)->cellused, 0);

  write(&s, "\r\n\n0123456789");
  grid_get_line(s.grid, 0)->flags |= GRID_LINE_START_PROMPT;
  grid_line_edit_marks(grid_get_line(s.grid, 0))->prompt_x = 2;
  write(&s, "\033");
  screen_write_start(&ctx, &s);
  screen_write_cursormove(&ctx, 0, 0, 0);
  screen_write_feed_bytes(&ctx, "prompt");
  screen_write_collect_end(&ctx);
  screen_write_clearline(&ctx, 8);
  screen_write_cursormove(&ctx, 4, 2, 0);
  screen_write_clearendofline(&ctx, 8);
  screen_write_cursormove(&ctx, 1, 2, 0);
  screen_write_clearstartofline(&ctx, 8);
  screen_write_stop(&ctx);
  EXPECT_EQ(screen_rows(&s), (Rows{"          ", "          ", "  23      "}));
  EXPECT_TRUE(grid_get_line(s.grid, 0)->flags & GRID_LINE_START_PROMPT);
  EXPECT_EQ(grid_line_get_marks(grid_get_line(s.grid, 0)).prompt_x, 2);
  screen_free(&s);
}

// A line cleared in a colour has no written cells, yet it shows that background until an erase
// in the default colours reaches it: such an erase is no empty one, in the grid or for the
// terminals that show the screen.
TEST(ScreenWriteEdit, ErasesInTheDefaultColoursReachALineClearedInAColour) {
  using Edit = void (*)(struct screen_write_ctx *);
  struct Case {
    const char *name;
    unsigned int cx;
    Edit edit;
    const char *want;  // row 1's backgrounds after the erase, B for blue and . for the default
  } cases[] = {
      {"erase to the end", 6, [](struct screen_write_ctx *c) { screen_write_clearendofline(c, 8); },
       "BBBBBB...."},
      {"erase to the end from the start", 0,
       [](struct screen_write_ctx *c) { screen_write_clearendofline(c, 8); }, ".........."},
      {"erase the line", 6, [](struct screen_write_ctx *c) { screen_write_clearline(c, 8); },
       ".........."},
      {"erase to the start", 3,
       [](struct screen_write_ctx *c) { screen_write_clearstartofline(c, 8); }, "....BBBBBB"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    struct screen s;
    screen_init(&s, 10, 3, 0);
    struct screen_write_ctx ctx;
    screen_write_start(&ctx, &s);
    screen_write_cursormove(&ctx, 0, 1, 0);
    screen_write_clearendofscreen(&ctx, 4);
    screen_write_stop(&ctx);
    ASSERT_EQ(grid_get_line(s.grid, 1)->cellused, 0);
    Recorder rec;
    screen_write_start(&ctx, &s);
    screen_write_cursormove(&ctx, (int)c.cx, 1, 0);
    c.edit(&ctx);
    screen_write_stop(&ctx);
    EXPECT_FALSE(rec.commands().empty());
    std::string row;
    for (unsigned int x = 0; x < 10; x++) {
      struct grid_cell gc;
      grid_view_get_cell(s.grid, x, 1, &gc);
      row += gc.bg == 4 ? 'B' : gc.bg == 8 ? '.' : '?';
    }
    EXPECT_EQ(row, c.want);
    screen_free(&s);
  }
}

TEST(ScreenWriteEdit, LinesCharactersAndRegions) {
  struct screen s;
  screen_init(&s, 10, 3, 0);
  write(&s, "aaa\r\nbbb\r\nccc");
  struct screen_write_ctx ctx;
  screen_write_start(&ctx, &s);
  screen_write_cursormove(&ctx, 0, 0, 0);
  screen_write_insertline(&ctx, 1, 8);
  screen_write_stop(&ctx);
  EXPECT_EQ(screen_rows(&s), (Rows{"          ", "aaa       ", "bbb       "}));

  screen_write_start(&ctx, &s);
  screen_write_cursormove(&ctx, 1, 1, 0);
  screen_write_deletecharacter(&ctx, 1, 8);
  screen_write_insertcharacter(&ctx, 2, 8);
  screen_write_cursormove(&ctx, 0, 2, 0);
  screen_write_deleteline(&ctx, 5, 8);
  screen_write_stop(&ctx);
  EXPECT_EQ(screen_rows(&s), (Rows{"          ", "a  a      ", "          "}));

  // A region with upper not above lower is ignored; a valid one homes the cursor.
  screen_write_start(&ctx, &s);
  screen_write_cursormove(&ctx, 5, 2, 0);
  screen_write_scrollregion(&ctx, 2, 2);
  EXPECT_EQ(s.cx, 5u);
  screen_write_scrollregion(&ctx, 1, 2);
  EXPECT_EQ(s.cx, 0u);
  EXPECT_EQ(s.cy, 0u);
  // Cursor up from inside the region stops at its top; from above it, at row 0.
  screen_write_cursormove(&ctx, 0, 2, 0);
  screen_write_cursorup(&ctx, 5);
  EXPECT_EQ(s.cy, 1u);
  screen_write_cursorup(&ctx, 5);
  EXPECT_EQ(s.cy, 1u);
  screen_write_cursormove(&ctx, 0, 0, 0);
  screen_write_cursorup(&ctx, 5);
  EXPECT_EQ(s.cy, 0u);
  screen_write_stop(&ctx);
  screen_free(&s);
}

TEST(ScreenWriteEdit, CommandsOnASmallScreen) {
  using Op = void (*)(struct screen_write_ctx *);
  const struct {
    const char *name;
    unsigned int cx, cy;
    Op op;
    Rows rows;
    unsigned int ex, ey;
  } cases[] = {
      {"insert two characters", 2, 1, [](auto *c) { screen_write_insertcharacter(c, 2, 8); },
       {"abcdefghij", "kl  mnopqr", "uvwxyz    "}, 2, 1},
      {"delete three characters", 2, 1, [](auto *c) { screen_write_deletecharacter(c, 3, 8); },
       {"abcdefghij", "klpqrst   ", "uvwxyz    "}, 2, 1},
      {"erase characters", 8, 0, [](auto *c) { screen_write_clearcharacter(c, 5, 8); },
       {"abcdefgh  ", "klmnopqrst", "uvwxyz    "}, 8, 0},
      {"clear to the end of the screen", 3, 1, [](auto *c) { screen_write_clearendofscreen(c, 8); },
       {"abcdefghij", "klm       ", "          "}, 3, 1},
      {"clear to the start of the screen", 3, 1,
       [](auto *c) { screen_write_clearstartofscreen(c, 8); },
       {"          ", "    opqrst", "uvwxyz    "}, 3, 1},
      {"delete a line", 5, 0, [](auto *c) { screen_write_deleteline(c, 1, 8); },
       {"klmnopqrst", "uvwxyz    ", "          "}, 5, 0},
      {"reverse index at the top", 5, 0, [](auto *c) { screen_write_reverseindex(c, 8); },
       {"          ", "abcdefghij", "klmnopqrst"}, 5, 0},
      {"scroll down two", 5, 2, [](auto *c) { screen_write_scrolldown(c, 2, 8); },
       {"          ", "          ", "abcdefghij"}, 5, 2},
      {"scroll up one", 5, 2, [](auto *c) { screen_write_scrollup(c, 1, 8); },
       {"klmnopqrst", "uvwxyz    ", "          "}, 5, 2},
      {"cursor down stops at the bottom", 5, 0, [](auto *c) { screen_write_cursordown(c, 9); },
       {"abcdefghij", "klmnopqrst", "uvwxyz    "}, 5, 2},
      {"cursor right stops at the last column", 5, 0,
       [](auto *c) { screen_write_cursorright(c, 9); },
       {"abcdefghij", "klmnopqrst", "uvwxyz    "}, 9, 0},
      {"cursor left stops at column 0", 5, 0, [](auto *c) { screen_write_cursorleft(c, 9); },
       {"abcdefghij", "klmnopqrst", "uvwxyz    "}, 0, 0},
      {"reset", 5, 1, [](auto *c) { screen_write_reset(c); },
       {"          ", "          ", "          "}, 0, 0},
  };
  for (const auto &c : cases) {
    struct screen s;
    screen_init(&s, 10, 3, 0);
    write(&s, "abcdefghijklmnopqrstuvwxyz");
    struct screen_write_ctx ctx;
    screen_write_start(&ctx, &s);
    screen_write_cursormove(&ctx, (int)c.cx, (int)c.cy, 0);
    c.op(&ctx);
    screen_write_stop(&ctx);
    EXPECT_EQ(screen_rows(&s), c.rows) << c.name;
    EXPECT_EQ(s.cx, c.ex) << c.name;
    EXPECT_EQ(s.cy, c.ey) << c.name;
    screen_free(&s);
  }
}

TEST(ScreenWriteEdit, BackspaceFollowsAWrappedLine) {
  struct screen s;
  screen_init(&s, 10, 3, 0);
  write(&s, "0123456789ab\r");
  struct screen_write_ctx ctx;
  screen_write_start(&ctx, &s);
  screen_write_backspace(&ctx);
  EXPECT_EQ(s.cx, 9u);
  EXPECT_EQ(s.cy, 0u);
  screen_write_stop(&ctx);
  screen_free(&s);
}

TEST(ScreenWriteEdit, AlignmentTestDiscardsQueuedTextOfEveryLine) {
  struct screen s;
  screen_init(&s, 10, 3, 0);
  Recorder rec;
  struct screen_write_ctx ctx;
  screen_write_start(&ctx, &s);
  screen_write_feed_bytes(&ctx, "abc\r\n\r\nxyz");
  screen_write_collect_end(&ctx);
  screen_write_alignmenttest(&ctx);
  screen_write_stop(&ctx);
  EXPECT_EQ(rec.names(), (std::vector<std::string>{"alignmenttest"}));
  EXPECT_EQ(screen_rows(&s), (Rows{"EEEEEEEEEE", "EEEEEEEEEE", "EEEEEEEEEE"}));
  screen_free(&s);
}

TEST(ScreenWriteEdit, ClearScreenWithHistoryMovesTheTextIntoIt) {
  struct screen s;
  screen_init(&s, 10, 3, 100);
  write(&s, "one\r\ntwo");
  struct screen_write_ctx ctx;
  screen_write_start(&ctx, &s);
  screen_write_clearscreen(&ctx, 8);
  screen_write_stop(&ctx);
  EXPECT_EQ(history_rows(&s), (Rows{"one       ", "two       "}));
  EXPECT_EQ(screen_rows(&s), (Rows{"          ", "          ", "          "}));
  screen_free(&s);
}

TEST(ScreenWriteFigures, BoxesAndLines) {
  server_services_install();  // the writer draws through the server's table
  struct screen s;
  screen_init(&s, 10, 4, 0);
  struct screen_write_ctx ctx;
  screen_write_start(&ctx, &s);
  screen_write_box(&ctx, 6, 3, BOX_LINES_SIMPLE, nullptr, "#[reverse]title");
  screen_write_cursormove(&ctx, 6, 0, 0);
  screen_write_box(&ctx, 2, 2, BOX_LINES_SIMPLE, nullptr, nullptr);
  screen_write_cursormove(&ctx, 0, 3, 0);
  screen_write_hline(&ctx, 5, 1, 1, BOX_LINES_DOUBLE, nullptr);
  screen_write_stop(&ctx);
  EXPECT_EQ(screen_rows(&s), (Rows{"+-ti-+++  ", "|    |++  ", "+----+    ",
                                   "\xe2\x95\xa0\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90\xe2\x95\xa3     "}));
  struct grid_cell gc;
  grid_view_get_cell(s.grid, 2, 0, &gc);
  EXPECT_TRUE(gc.attr & GRID_ATTR_REVERSE);  // the title's style directive applies
  EXPECT_FALSE(gc.attr & GRID_ATTR_CHARSET);
  screen_free(&s);
}

TEST(ScreenWriteFigures, MenuItemsSeparatorsAndTheChoice) {
  server_services_install();  // the writer draws through the server's table
  struct screen s;
  screen_init(&s, 10, 5, 0);
  struct menu_item items[] = {{"New", 0, nullptr}, {nullptr, 0, nullptr}, {"-Off", 0, nullptr}};
  struct menu menu = {"M", items, 3, 4};
  struct grid_cell choice = grid_default_cell;
  choice.attr = GRID_ATTR_REVERSE;
  struct screen_write_ctx ctx;
  screen_write_start(&ctx, &s);
  screen_write_menu(&ctx, &menu, 0, BOX_LINES_SIMPLE, &grid_default_cell, &grid_default_cell,
                    &choice);
  screen_write_stop(&ctx);
  EXPECT_EQ(screen_rows(&s), (Rows{"+-M----+  ", "| New  |  ", "+------+  ", "| Off  |  ",
                                   "+------+  "}));
  struct grid_cell gc;
  grid_view_get_cell(s.grid, 2, 1, &gc);
  EXPECT_TRUE(gc.attr & GRID_ATTR_REVERSE);
  grid_view_get_cell(s.grid, 2, 3, &gc);
  EXPECT_TRUE(gc.attr & GRID_ATTR_DIM);
  EXPECT_FALSE(gc.attr & GRID_ATTR_REVERSE);
  screen_free(&s);
}

TEST(ScreenWriteFigures, PreviewShowsTheCursorCellReversed) {
  server_services_install();  // the writer draws through the server's table
  struct screen src, dst;
  screen_init(&src, 20, 9, 0);
  screen_init(&dst, 6, 3, 0);
  write(&src, "\r\n\r\n\r\n\r\n0123456789");
  src.cx = 10;
  src.cy = 4;
  struct screen_write_ctx ctx;
  screen_write_start(&ctx, &dst);
  screen_write_preview(&ctx, &src, 6, 3);
  screen_write_stop(&ctx);
  EXPECT_EQ(screen_rows(&dst), (Rows{"      ", "89    ", "      "}));
  struct grid_cell gc;
  grid_view_get_cell(dst.grid, 2, 1, &gc);
  EXPECT_TRUE(gc.attr & GRID_ATTR_REVERSE);
  screen_free(&src);
  screen_free(&dst);
}

TEST(ScreenWriteText, NputsAndStrlenMeasureColumns) {
  struct screen s;
  screen_init(&s, 10, 3, 0);
  struct screen_write_ctx ctx;
  screen_write_start(&ctx, &s);
  screen_write_nputs(&ctx, 3, &grid_default_cell, "%s", "abcd");
  screen_write_cursormove(&ctx, 0, 1, 0);
  screen_write_nputs(&ctx, 2, &grid_default_cell, "%s", "a\xe4\xb8\xad");
  screen_write_stop(&ctx);
  EXPECT_EQ(screen_rows(&s)[0], "abc       ");
  EXPECT_EQ(screen_rows(&s)[1], "a         ");
  EXPECT_EQ(s.cx, 2u);
  EXPECT_EQ(screen_write_strlen("%s", "a\tb"), 3u);
  EXPECT_EQ(screen_write_strlen("%s", "ab\xe4\xb8"), 2u);
  screen_free(&s);
}

TEST(ScreenWriteText, WordsWrapAndLongWordsBreak) {
  struct screen s;
  screen_init(&s, 10, 4, 0);
  struct screen_write_ctx ctx;
  screen_write_start(&ctx, &s);
  EXPECT_EQ(screen_write_text(&ctx, 0, 8, 3, 0, &grid_default_cell, "%s", "hello world"), 1);
  screen_write_cursormove(&ctx, 0, 2, 0);
  EXPECT_EQ(screen_write_text(&ctx, 0, 4, 2, 0, &grid_default_cell, "%s", "abcdefghij"), 0);
  screen_write_stop(&ctx);
  EXPECT_EQ(screen_rows(&s), (Rows{"hello     ", "world     ", "abcd      ", "efgh      "}));
  screen_free(&s);
}

class ScreenWritePane : public testing::Test {
 protected:
  void SetUp() override {
    // Kept for the process: modules reach it through osdep_event_base.
    if (osdep_event_base() == nullptr)
      osdep_event_init();
    base_ = osdep_event_base();
    w_.sx = 10;
    w_.sy = 3;
    wp_.id = 1;
    wp_.window = &w_;
    wp_.sx = 10;
    wp_.sy = 3;
    colour_palette_init(&wp_.palette);
    screen_init(&wp_.base, 10, 3, 100);
    wp_.screen = &wp_.base;
    w_.active = &wp_;
  }
  void TearDown() override {
    if (wp_.sync_timer_set)
      event_del(&wp_.sync_timer);
    screen_write_clear_dirty(&wp_);
    screen_free(&wp_.base);
  }
  void pane_write(const std::string &bytes) {
    struct screen_write_ctx ctx;
    screen_write_start_pane(&ctx, &wp_, nullptr);
    screen_write_feed_bytes(&ctx, bytes);
    screen_write_stop(&ctx);
  }
  struct event_base *base_ = nullptr;
  struct window w_ = {};
  struct window_pane wp_ = {};
};

TEST_F(ScreenWritePane, SynchronizedUpdateDrawsNothingUntilItEnds) {
  Recorder rec;
  screen_write_start_sync(&wp_);
  pane_write("abc\r\n\r\nxyz");
  EXPECT_TRUE(rec.commands().empty());
  EXPECT_EQ(screen_rows(&wp_.base), (Rows{"abc       ", "          ", "xyz       "}));

  struct screen_write_ctx ctx;
  screen_write_start_pane(&ctx, &wp_, nullptr);
  screen_write_end_sync(&ctx);
  screen_write_stop(&ctx);
  EXPECT_FALSE(wp_.base.mode & MODE_SYNC);
  auto cmds = rec.commands();
  ASSERT_EQ(cmds.size(), 2u);
  EXPECT_EQ(cmds[0].cmd, "redrawline");
  EXPECT_EQ(cmds[0].y, 0u);
  EXPECT_EQ(cmds[1].y, 2u);
}

TEST_F(ScreenWritePane, SynchronizedUpdateEndsByItsTimer) {
  Recorder rec;
  screen_write_start_sync(&wp_);
  pane_write("\r\nmid");
  EXPECT_TRUE(rec.commands().empty());
  // The loop is the process's: other tests' timers may fire first.
  for (int i = 0; i < 100 && (wp_.base.mode & MODE_SYNC); i++)
    event_base_loop(base_, EVLOOP_ONCE);
  EXPECT_FALSE(wp_.base.mode & MODE_SYNC);
  auto cmds = rec.commands();
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0].cmd, "redrawline");
  EXPECT_EQ(cmds[0].y, 1u);
}

TEST_F(ScreenWritePane, PaneOptionsTurnOffTheAlternateScreenAndScrollOnClear) {
  wp_.options = options_create(nullptr);
  options_default(wp_.options, options_search("alternate-screen"));
  options_default(wp_.options, options_search("scroll-on-clear"));
  options_set_number(wp_.options, "alternate-screen", 0);
  options_set_number(wp_.options, "scroll-on-clear", 0);
  pane_write("kept");
  struct screen_write_ctx ctx;
  screen_write_start_pane(&ctx, &wp_, nullptr);
  screen_write_alternateon(&ctx, nullptr, 1);
  EXPECT_EQ(wp_.base.saved_grid, nullptr);
  screen_write_clearscreen(&ctx, 8);
  screen_write_stop(&ctx);
  EXPECT_EQ(wp_.base.grid->hsize, 0u);
  EXPECT_EQ(screen_rows(&wp_.base)[0], "          ");

  options_set_number(wp_.options, "alternate-screen", 1);
  options_set_number(wp_.options, "scroll-on-clear", 1);
  pane_write("\rmoved");
  screen_write_start_pane(&ctx, &wp_, nullptr);
  screen_write_clearscreen(&ctx, 8);
  screen_write_alternateon(&ctx, nullptr, 1);
  screen_write_stop(&ctx);
  EXPECT_EQ(history_rows(&wp_.base), (Rows{"moved     "}));
  EXPECT_NE(wp_.base.saved_grid, nullptr);
  EXPECT_TRUE(wp_.flags & PANE_REDRAW);  // the pane is redrawn whole
  options_free(wp_.options);
}

TEST_F(ScreenWritePane, APaneDueForARedrawGetsNothingDrawn) {
  Recorder rec;
  wp_.flags |= PANE_REDRAW;
  pane_write("hello\r\n");
  EXPECT_TRUE(rec.commands().empty());
  EXPECT_EQ(screen_rows(&wp_.base)[0], "hello     ");
}

// Random text and controls through the writer; the grid must stay consistent whatever arrives.
void check_grid(struct screen *s, const std::string &where) {
  struct grid *gd = s->grid;
  ASSERT_LE(s->cx, screen_size_x(s)) << where;
  ASSERT_LT(s->cy, screen_size_y(s)) << where;
  ASSERT_LE(s->rupper, s->rlower) << where;
  ASSERT_LT(s->rlower, screen_size_y(s)) << where;
  ASSERT_LE(gd->hscrolled, gd->hsize) << where;
  for (unsigned int y = 0; y < gd->hsize + gd->sy; y++) {
    const struct grid_line *gl = grid_get_line(gd, y);
    ASSERT_LE(gl->cellused, gl->cellsize) << where << " line " << y;
    ASSERT_FALSE(gl->flags & GRID_LINE_DEAD) << where;
    for (unsigned int x = 0; x < gl->cellused; x++) {
      if (!grid_line_is_ascii(gl) && grid_entry_has_extd(&gl->celldata[x])) {
        // A copy: the entries are packed, and the assertion takes its operands by reference.
        const uint32_t offset = gl->celldata[x].offset;
        ASSERT_LT(offset, gl->extdsize) << where;
      }
      struct grid_cell gc, next;
      grid_get_cell(gd, x, y, &gc);
      ASSERT_LE(gc.data.width, 2) << where;
      if (gc.flags & GRID_FLAG_PADDING) {
        // Padding only ever follows the wide character it belongs to.
        ASSERT_GT(x, 0u) << where << " at " << x << "," << y;
        grid_get_cell(gd, x - 1, y, &next);
        ASSERT_TRUE(!(next.flags & GRID_FLAG_PADDING) && next.data.width == 2)
            << where << " at " << x << "," << y;
        continue;
      }
      // Nothing splits a wide character from its padding cell.
      if (gc.data.width == 2 && x + 1 < gl->cellused) {
        grid_get_cell(gd, x + 1, y, &next);
        ASSERT_TRUE(next.flags & GRID_FLAG_PADDING) << where << " at " << x << "," << y;
      }
      if (x > 0 && gc.data.width != 0) {
        grid_get_cell(gd, x - 1, y, &next);
        if (next.flags & GRID_FLAG_PADDING)
          continue;
        ASSERT_FALSE(next.data.width == 2 && !(next.flags & GRID_FLAG_TAB))
            << where << " at " << x << "," << y;
      }
    }
  }
}

void random_writes(bool all_controls, unsigned int seed) {
  std::mt19937 rng(seed);
  const char *pieces[] = {"a", "Z", " ", "\xe4\xb8\xad", "\xcc\x81", "\xef\xb8\x8f",
                          "\xf0\x9f\x87\xba", "\xe2\x80\x8d", "\xe1\x84\x80", "\xe1\x85\xa1",
                          "\r", "\n", "\b", "\xc3\xa9", "\xf0\x9f\x98\x80"};
  for (int round = 0; round < 20; round++) {
    struct screen s;
    unsigned int sx = 1 + rng() % 12, sy = 1 + rng() % 5;
    screen_init(&s, sx, sy, 20);
    struct screen_write_ctx ctx;
    screen_write_start(&ctx, &s);
    for (int step = 0; step < 400; step++) {
      unsigned int r = rng() % 100, n = rng() % 4;
      if (r < 70) {
        screen_write_feed_bytes(&ctx, pieces[rng() % (sizeof pieces / sizeof pieces[0])]);
      } else {
        screen_write_collect_end(&ctx);
        unsigned int op = all_controls ? r % 16 : r % 9;
        switch (op) {
        case 0: screen_write_cursormove(&ctx, (int)(rng() % (sx + 2)), (int)(rng() % (sy + 2)), 0); break;
        case 1: screen_write_reverseindex(&ctx, 8); break;
        case 2: screen_write_scrollup(&ctx, n, rng() % 2 ? 8 : 3); break;
        case 3: screen_write_scrolldown(&ctx, n, 8); break;
        case 4: screen_write_insertline(&ctx, n, 8); break;
        case 5: screen_write_deleteline(&ctx, n, 8); break;
        case 6: screen_write_scrollregion(&ctx, rng() % sy, rng() % sy); break;
        case 7: screen_write_clearline(&ctx, 8); break;
        case 8: screen_write_clearscreen(&ctx, 8); break;
        case 9: screen_write_clearendofline(&ctx, rng() % 2 ? 8 : 3); break;
        case 10: screen_write_clearstartofline(&ctx, 8); break;
        case 11: screen_write_insertcharacter(&ctx, n, 8); break;
        case 12: screen_write_deletecharacter(&ctx, n, 8); break;
        case 13: s.mode ^= MODE_INSERT; break;
        case 14: s.mode ^= MODE_WRAP; break;
        default:
          screen_write_stop(&ctx);
          // A character wider than the whole line has no row it fits on: two columns at least.
          screen_resize(&s, 2 + rng() % 11, 1 + rng() % 5, 1);
          sx = screen_size_x(&s);
          sy = screen_size_y(&s);
          screen_write_start(&ctx, &s);
          break;
        }
      }
      screen_write_collect_end(&ctx);
      check_grid(&s, std::to_string(round) + "/" + std::to_string(step));
      if (testing::Test::HasFatalFailure())
        break;
    }
    screen_write_stop(&ctx);
    for (unsigned int y = 0; y < screen_size_y(&s); y++)
      EXPECT_TRUE(TAILQ_EMPTY(&s.write_list[y].items));
    screen_free(&s);
    if (testing::Test::HasFatalFailure())
      return;
  }
}

// A row cell by cell: each cell's text, "|" for padding, so a wide cell without its padding (or
// padding without its wide cell) shows.
std::string write_row_cells(struct screen *s, unsigned int y) {
  std::string row;
  for (unsigned int x = 0; x < screen_size_x(s); x++) {
    struct grid_cell gc;
    grid_view_get_cell(s->grid, x, y, &gc);
    row += (gc.flags & GRID_FLAG_PADDING) ? std::string("|")
                                          : std::string((const char *)gc.data.data, gc.data.size);
  }
  return row;
}

// An edit whose edge falls inside a wide character removes the whole character, never half of it.
TEST(ScreenWriteEdit, EditsThatCutAWideCharacterBlankAllOfIt) {
  using Edit = void (*)(struct screen_write_ctx *);
  struct Case {
    const char *name;
    unsigned int cx;
    Edit edit;
    const char *want;
  } cases[] = {
      // Each starts from "a", two wide characters, "b": a at 0, the first wide one at 1 and 2,
      // the second at 3 and 4, b at 5.
      {"erase to the end from a right half", 2,
       [](struct screen_write_ctx *c) { screen_write_clearendofline(c, 8); }, "a       "},
      {"erase to the end from a left half", 3,
       [](struct screen_write_ctx *c) { screen_write_clearendofline(c, 8); }, "a\xe4\xb8\xad|     "},
      {"erase to the start up to a left half", 1,
       [](struct screen_write_ctx *c) { screen_write_clearstartofline(c, 8); },
       "   \xe6\x96\x87|b  "},
      {"erase below from a right half", 2,
       [](struct screen_write_ctx *c) { screen_write_clearendofscreen(c, 8); }, "a       "},
      {"erase above up to a left half", 1,
       [](struct screen_write_ctx *c) { screen_write_clearstartofscreen(c, 8); },
       "   \xe6\x96\x87|b  "},
      {"erase a right half", 2,
       [](struct screen_write_ctx *c) { screen_write_clearcharacter(c, 1, 8); },
       "a  \xe6\x96\x87|b  "},
      {"erase a left half", 1,
       [](struct screen_write_ctx *c) { screen_write_clearcharacter(c, 1, 8); },
       "a  \xe6\x96\x87|b  "},
      {"delete a right half", 2,
       [](struct screen_write_ctx *c) { screen_write_deletecharacter(c, 1, 8); },
       "a \xe6\x96\x87|b   "},
      {"delete a left half", 1,
       [](struct screen_write_ctx *c) { screen_write_deletecharacter(c, 1, 8); },
       "a \xe6\x96\x87|b   "},
      {"insert at a right half", 2,
       [](struct screen_write_ctx *c) { screen_write_insertcharacter(c, 1, 8); },
       "a   \xe6\x96\x87|b "},
      {"insert pushing a right half off the line", 0,
       [](struct screen_write_ctx *c) { screen_write_insertcharacter(c, 4, 8); },
       "    a\xe4\xb8\xad| "},
      {"type in insert mode at a right half", 2,
       [](struct screen_write_ctx *c) {
         c->s->mode |= MODE_INSERT;
         screen_write_feed_bytes(c, "x");
         screen_write_collect_end(c);
       },
       "a x \xe6\x96\x87|b "},
  };
  for (const Case &tc : cases) {
    struct screen s;
    screen_init(&s, 8, 2, 0);
    write(&s, "a\xe4\xb8\xad\xe6\x96\x87" "b");
    ASSERT_EQ(write_row_cells(&s, 0), "a\xe4\xb8\xad|\xe6\x96\x87|b  ");
    struct screen_write_ctx ctx;
    screen_write_start(&ctx, &s);
    screen_write_cursormove(&ctx, (int)tc.cx, 0, 0);
    tc.edit(&ctx);
    screen_write_stop(&ctx);
    EXPECT_EQ(write_row_cells(&s, 0), tc.want) << tc.name;
    screen_free(&s);
  }
}

// A selector widening the cell just left of a wide character takes that character's left column:
// the wide character goes whole, whether the selector comes alone or in a run of text.
TEST(ScreenWrite, ASelectorWideningOverAWideCharacterRemovesItWhole) {
  for (bool run : {false, true}) {
    struct screen s;
    screen_init(&s, 8, 1, 0);
    write(&s, "\xe2\x9d\xa4\xe4\xb8\xad" "b");  // a one-column heart, then a wide one at 1 and 2
    struct screen_write_ctx ctx;
    screen_write_start(&ctx, &s);
    screen_write_cursormove(&ctx, 1, 0, 0);
    if (run) {
      const struct screen_write_char vs = {{0xef, 0xb8, 0x8f}, 3, 0, 0, 0};
      screen_write_chars(&ctx, &grid_default_cell, &vs, 1);
    } else {
      screen_write_feed_bytes(&ctx, "\xef\xb8\x8f");
      screen_write_collect_end(&ctx);
    }
    screen_write_stop(&ctx);
    EXPECT_EQ(write_row_cells(&s, 0), "\xe2\x9d\xa4\xef\xb8\x8f| b    ") << run;
    EXPECT_EQ(s.cx, 2u) << run;
    screen_free(&s);
  }
}

// Inserting more cells than there are left to move used to blank only as many as were moved,
// leaving text that had been pushed off the line between the blanks and the moved cells.
TEST(ScreenWriteEdit, InsertingBlanksEveryInsertedCell) {
  const struct {
    unsigned int cx, n;
    const char *want;
  } cases[] = {
      {3, 2, "abc  d"}, {1, 4, "a    b"}, {2, 1, "ab cde"}, {4, 2, "abcd  "},
  };
  for (const auto &c : cases) {
    struct screen s;
    screen_init(&s, 6, 1, 0);
    write(&s, "abcdef");
    struct screen_write_ctx ctx;
    screen_write_start(&ctx, &s);
    screen_write_cursormove(&ctx, (int)c.cx, 0, 0);
    screen_write_insertcharacter(&ctx, c.n, 8);
    screen_write_stop(&ctx);
    EXPECT_EQ(screen_rows(&s)[0], c.want) << c.cx << " " << c.n;
    screen_free(&s);
  }
}

TEST(ScreenWriteRandom, TextAndLineControlsKeepWideCharactersWhole) {
  random_writes(false, 20261213);
}

// Insert mode, character edits and clears remove a wide character they cut whole, and a resize
// that rewraps lines moves it whole.
TEST(ScreenWriteRandom, EveryControlKeepsTheGridConsistent) {
  random_writes(true, 777);
}

}  // namespace
