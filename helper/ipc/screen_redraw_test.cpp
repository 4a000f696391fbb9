#include "helper/ipc/screen_redraw.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/terminal/terminal.h"
#include "core/terminal/testing/screen_text.h"
#include "core/terminal/vt/terminal_stream.h"
#include "core/terminal/vt/terminal_stream_handler.h"
#include "helper/base/colour.h"
#include "helper/format/options.h"
#include "helper/testing/options_test_util.h"
#include "helper/testing/input_test_util.h"
#include "helper/screen/screen.h"
#include "helper/screen/screen_test_util.h"
#include "helper/screen/screen_write.h"
#include "helper/screen/screen_write_feed_util.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/tty/tty_acs.h"
#include "helper/testing/tty_test_util.h"

namespace {

// A window of panes at given places, shown in a session the test client is attached to.
struct FakeWindow {
  struct window w {};
  struct winlink wl {};
  struct session s {};
  std::vector<struct window_pane *> panes;

  FakeWindow(unsigned int sx, unsigned int sy) {
    static unsigned int next_id = 1000;
    w.id = next_id++;
    w.sx = sx;
    w.sy = sy;
    wl.window = &w;
    wl.session = &s;
    s.curw = &wl;
    w.options = options_create(global_w_options);
    window_update_scrollbar_options(&w);
    window_set_fill_cells(&w);
  }
  struct window_pane *add(int xoff, int yoff, unsigned int sx, unsigned int sy,
                          const char *text = "") {
    auto *wp = new window_pane{};
    wp->id = (unsigned int)panes.size();
    wp->window = &w;
    wp->xoff = xoff;
    wp->yoff = yoff;
    wp->sx = sx;
    wp->sy = sy;
    wp->palette.fg = wp->palette.bg = 8;
    wp->options = options_create(w.options);
    wp->flags = PANE_STYLECHANGED;
    screen_init(&wp->base, sx, sy, 0);
    screen_init(&wp->status_screen, 1, 1, 0);
    wp->screen = &wp->base;
    struct screen_write_ctx ctx;
    screen_write_start(&ctx, wp->screen);
    screen_write_puts(&ctx, &grid_default_cell, "%s", text);
    screen_write_stop(&ctx);
    w.panes.push_back(wp);
    panes.push_back(wp);
    if (w.active == nullptr)
      w.active = wp;
    return wp;
  }
  ~FakeWindow() {
    for (struct window_pane *wp : panes) {
      screen_free(&wp->base);
      screen_free(&wp->status_screen);
      free(wp->status_text);
      options_free(wp->options);
      delete wp;
    }
    options_free(w.options);
  }
};

// A scene as text: one character per cell by kind ('p' pane, 'o' outside, 'f' fill, and the
// border's line drawing character).
std::vector<std::string> scene_text(struct redraw_scene *scene) {
  static const char acs[] = {' ', 'x', 'q', 'l', 'k', 'm', 'j', 'w', 'v', 't', 'u', 'n', '~'};
  std::vector<std::string> rows(scene->sy, std::string(scene->sx, '?'));
  for (int kind = 0; kind < REDRAW_NKINDS; kind++) {
    for (unsigned int y = 0; y < scene->sy; y++) {
      for (const struct redraw_span &span : scene->lines[kind][y]) {
        char ch = kind == REDRAW_PANE      ? (char)('0' + span.cell.wp->id)
                  : kind == REDRAW_OUTSIDE ? 'o'
                  : kind == REDRAW_FILL    ? 'f'
                                           : acs[span.cell.cell_type];
        for (unsigned int x = span.x; x < span.x + span.width; x++)
          rows[y][x] = ch;
      }
    }
  }
  return rows;
}

class Redraw : public ::testing::Test {
 protected:
  void SetUp() override { test_global_options_create(); }
  void TearDown() override {
    if (t.c != nullptr) {
      redraw_free_scene(t.c->scene);
      t.c->scene = nullptr;
    }
    test_global_options_free();
  }
  void open(FakeWindow &fw, unsigned int sx, unsigned int sy) {
    ASSERT_EQ(t.open_terminal("xterm-256color", TestTty::read_caps("xterm-256color"), sx, sy), "");
    t.c->session = &fw.s;
    t.c->flags |= CLF_TERMINAL;
    t.start();
    unsigned int w = fw.w.sx < sx ? fw.w.sx : sx, h = fw.w.sy < sy ? fw.w.sy : sy;
    t.tty->osx = w;
    t.tty->osy = h;
  }
  TestTty t;
};

TEST_F(Redraw, ScenesOfSmallLayouts) {
  FakeWindow fw(9, 3);
  fw.add(0, 0, 4, 3);
  fw.add(5, 0, 4, 1);
  fw.add(5, 2, 4, 1);
  open(fw, 11, 4);
  struct redraw_scene *scene = redraw_build_scene(t.c, &fw.w, 0, 0, 11, 4);
  std::vector<std::string> want = {
      "0000x1111xo",
      "0000tqqqquo",
      "0000x2222xo",
      "qqqqvqqqqjo",
  };
  EXPECT_EQ(scene_text(scene), want);
  // Runs of equal cells are one span each.
  EXPECT_EQ(scene->lines[REDRAW_PANE][0].size(), 2u);
  EXPECT_EQ(scene->lines[REDRAW_OUTSIDE][0].size(), 1u);
  redraw_free_scene(scene);
}

TEST_F(Redraw, ScenesAreReusedUntilSomethingChanges) {
  FakeWindow fw(20, 5);
  fw.add(0, 0, 20, 5, "hello");
  open(fw, 20, 5);
  redraw_client(t.c, nullptr, REDRAW_F_ALL);
  struct redraw_scene *first = t.c->scene;
  ASSERT_NE(first, nullptr);
  redraw_client(t.c, nullptr, REDRAW_F_ALL);
  EXPECT_EQ(t.c->scene, first);
  uint64_t generation = first->generation;
  redraw_invalidate_scene(&fw.w);
  redraw_client(t.c, nullptr, REDRAW_F_ALL);
  ASSERT_NE(t.c->scene, nullptr);
  EXPECT_EQ(t.c->scene->generation, generation + 1);
  t.tty->sx = 30;
  redraw_client(t.c, nullptr, REDRAW_F_ALL);
  EXPECT_EQ(t.c->scene->sx, 30u);
  // A pane that moved rebuilds the scene even when nobody increased the generation.
  struct redraw_scene *before = t.c->scene;
  redraw_client(t.c, nullptr, REDRAW_F_ALL);
  EXPECT_EQ(t.c->scene, before);
  fw.panes[0]->sx = 10;
  redraw_client(t.c, nullptr, REDRAW_F_ALL);
  ASSERT_EQ(t.c->scene->lines[REDRAW_PANE][0].size(), 1u);
  EXPECT_EQ(t.c->scene->lines[REDRAW_PANE][0][0].width, 10u);
}

TEST_F(Redraw, WholeWindowReadsBackThroughATerminal) {
  FakeWindow fw(21, 4);
  fw.add(0, 0, 10, 4, "left pane");
  fw.add(11, 0, 10, 4, "right");
  open(fw, 21, 5);
  redraw_client(t.c, nullptr, REDRAW_F_ALL);
  corvath::Terminal::Options o;
  o.cols = 21;
  o.rows = 5;
  corvath::Terminal terminal;
  ASSERT_EQ(terminal.init(o), corvath::Terminal::InitError::none);
  corvath::TerminalStreamHandler handler{terminal};
  corvath::TerminalStream stream{handler};
  stream.nextSlice(t.take_output());
  EXPECT_EQ(corvath::testing::rowText(terminal.screen(), 0), "left pane │right");
  EXPECT_EQ(corvath::testing::rowText(terminal.screen(), 1), "          │");
  EXPECT_EQ(corvath::testing::rowText(terminal.screen(), 4), "──────────┴──────────");

  // One pane alone draws only its own cells.
  struct screen_write_ctx ctx;
  screen_write_start(&ctx, fw.panes[1]->screen);
  screen_write_cursormove(&ctx, 0, 1, 0);
  screen_write_puts(&ctx, &grid_default_cell, "%s", "more");
  screen_write_stop(&ctx);
  redraw_pane(t.c, fw.panes[1]);
  stream.nextSlice(t.take_output());
  EXPECT_EQ(corvath::testing::rowText(terminal.screen(), 1), "          │more");
}

TEST_F(Redraw, PaneStatusLinesAndBorderLinesReadBack) {
  FakeWindow fw(21, 5);
  fw.add(0, 1, 10, 4, "left");
  fw.add(11, 1, 10, 4, "right");
  options_set_number(fw.w.options, "pane-border-status", 1);
  options_set_number(fw.w.options, "pane-border-lines", 1);
  options_set_string(fw.w.options, "pane-border-format", 0, "%s", "#{pane_index}");
  open(fw, 21, 5);
  redraw_client(t.c, nullptr, REDRAW_F_ALL);
  corvath::Terminal::Options o;
  o.cols = 21;
  o.rows = 5;
  corvath::Terminal terminal;
  ASSERT_EQ(terminal.init(o), corvath::Terminal::InitError::none);
  corvath::TerminalStreamHandler handler{terminal};
  corvath::TerminalStream stream{handler};
  stream.nextSlice(t.take_output());
  // Each status line starts two columns into its pane's top border and keeps the border's
  // characters (the join included) where the text does not cover them.
  EXPECT_EQ(corvath::testing::rowText(terminal.screen(), 0), "══0═══════╦══1═══════");
  EXPECT_EQ(corvath::testing::rowText(terminal.screen(), 1), "left      ║right");
  EXPECT_EQ(corvath::testing::rowText(terminal.screen(), 4), "          ║");

  // Spaces instead of lines; the pane status text stays.
  options_set_number(fw.w.options, "pane-border-lines", 5);
  redraw_client(t.c, nullptr, REDRAW_F_ALL);
  stream.nextSlice(t.take_output());
  EXPECT_EQ(corvath::testing::rowText(terminal.screen(), 0), "  0          1");
  EXPECT_EQ(corvath::testing::rowText(terminal.screen(), 1), "left       right");
}

// The colours of a cell of the client's terminal as read back.
corvath::Style cell_style(const corvath::Screen &s, uint32_t x, uint32_t y) {
  std::optional<corvath::Pin> p = s.activePin(0, y);
  if (!p)
    return corvath::Style{};
  const corvath::Page &page = p->node->data;
  const corvath::Cell &c = page.cells(p->rowRef())[x];
  if (c.styleId() == 0)
    return corvath::Style{};
  return page.styles.get(page.memory, c.styleId());
}

// Lines scrolled off the top of a pane's screen into its history.
void scroll_into_history(struct window_pane *wp, unsigned int n) {
  struct screen_write_ctx ctx;
  screen_write_start(&ctx, wp->screen);
  screen_write_cursormove(&ctx, 0, (int)screen_size_y(wp->screen) - 1, 0);
  for (unsigned int i = 0; i < n; i++)
    screen_write_linefeed(&ctx, 0, 8);
  screen_write_stop(&ctx);
}

// An "on" scrollbar takes the column right of each pane's content, inside the border box; the
// slider (the pane's height squared over history plus height, at the bottom outside a mode)
// shows with the style's colours exchanged. The scrollbar pass draws nothing else.
TEST_F(Redraw, ScrollbarsBesidePanesShowTheSlider) {
  FakeWindow fw(13, 4);
  options_set_number(fw.w.options, "pane-scrollbars", PANE_SCROLLBARS_ALWAYS);
  window_update_scrollbar_options(&fw.w);
  struct window_pane *a = fw.add(0, 0, 5, 4, "left");
  struct window_pane *b = fw.add(7, 0, 5, 4, "right");
  for (struct window_pane *wp : fw.panes) {
    wp->scrollbar_style.width = 1;
    wp->scrollbar_style.pad = 0;
    wp->scrollbar_style.gc.fg = 1;
    wp->scrollbar_style.gc.bg = 2;
  }
  // Four lines of history above the left pane: a slider 4 * 4 / 8 = 2 rows high at rows 2-3.
  screen_free(&a->base);
  screen_init(&a->base, 5, 4, 100);
  scroll_into_history(a, 4);
  struct screen_write_ctx ctx;
  screen_write_start(&ctx, a->screen);
  screen_write_cursormove(&ctx, 0, 0, 0);
  screen_write_puts(&ctx, &grid_default_cell, "%s", "left");
  screen_write_stop(&ctx);
  ASSERT_EQ(a->base.grid->hsize, 4u);
  open(fw, 13, 4);

  struct redraw_scene *scene = redraw_build_scene(t.c, &fw.w, 0, 0, 13, 4);
  for (unsigned int y = 0; y < 4; y++) {
    ASSERT_EQ(scene->lines[REDRAW_SCROLLBAR][y].size(), 2u) << y;
    const struct redraw_span &left = scene->lines[REDRAW_SCROLLBAR][y][0];
    EXPECT_EQ(left.x, 5u);
    EXPECT_EQ(left.width, 1u);
    EXPECT_EQ(left.cell.wp, a);
    EXPECT_EQ(scene->lines[REDRAW_SCROLLBAR][y][1].x, 12u);
    EXPECT_EQ(scene->lines[REDRAW_SCROLLBAR][y][1].cell.wp, b);
    // The border moved one column right, past the scrollbar.
    ASSERT_EQ(scene->lines[REDRAW_BORDER][y].size(), 1u) << y;
    EXPECT_EQ(scene->lines[REDRAW_BORDER][y][0].x, 6u);
  }
  redraw_free_scene(scene);

  redraw_client(t.c, nullptr, REDRAW_F_ALL);
  corvath::Terminal::Options o;
  o.cols = 13;
  o.rows = 5;
  corvath::Terminal terminal;
  ASSERT_EQ(terminal.init(o), corvath::Terminal::InitError::none);
  corvath::TerminalStreamHandler handler{terminal};
  corvath::TerminalStream stream{handler};
  stream.nextSlice(t.take_output());
  EXPECT_EQ(corvath::testing::rowText(terminal.screen(), 0), "left  │right");
  const corvath::Style::Color red = corvath::Style::Color::palette(1);
  const corvath::Style::Color green = corvath::Style::Color::palette(2);
  for (unsigned int y = 0; y < 4; y++) {
    bool slider = y >= 2;
    corvath::Style st = cell_style(terminal.screen(), 5, y);
    EXPECT_EQ(st.fg, slider ? green : red) << y;
    EXPECT_EQ(st.bg, slider ? red : green) << y;
    // No history on the right: the slider is the whole bar.
    st = cell_style(terminal.screen(), 12, y);
    EXPECT_EQ(st.fg, green) << y;
    EXPECT_EQ(st.bg, red) << y;
  }

  // Scrolled back to the top of its history, the slider moves up; the scrollbar pass draws
  // only the bar, not the pane's changed content.
  scroll_into_history(a, 8);
  ASSERT_EQ(a->base.grid->hsize, 12u);
  redraw_pane_scrollbar(t.c, a);
  stream.nextSlice(t.take_output());
  EXPECT_EQ(corvath::testing::rowText(terminal.screen(), 0), "left  │right");
  // 4 * 4 / 16 = 1 row, at the bottom.
  for (unsigned int y = 0; y < 4; y++)
    EXPECT_EQ(cell_style(terminal.screen(), 5, y).bg, y == 3 ? red : green) << y;
}

// A shown auto-hide scrollbar covers the pane's own last column, on the left with position
// "left", and leaves the border where it was.
TEST_F(Redraw, ScrollbarsOverTheContent) {
  FakeWindow host(11, 3);
  open(host, 11, 3);
  for (int pos : {PANE_SCROLLBARS_RIGHT, PANE_SCROLLBARS_LEFT}) {
    FakeWindow fw(11, 3);
    options_set_number(fw.w.options, "pane-scrollbars", PANE_SCROLLBARS_AUTOHIDE);
    options_set_number(fw.w.options, "pane-scrollbars-position", pos);
    window_update_scrollbar_options(&fw.w);
    struct window_pane *a = fw.add(0, 0, 5, 3);
    fw.add(6, 0, 5, 3);
    a->scrollbar_style.width = 1;
    a->scrollbar_style.pad = 0;
    a->sb_shown = 1;
    struct redraw_scene *scene = redraw_build_scene(t.c, &fw.w, 0, 0, 11, 3);
    for (unsigned int y = 0; y < 3; y++) {
      ASSERT_EQ(scene->lines[REDRAW_SCROLLBAR][y].size(), 1u) << pos;
      const struct redraw_span &bar = scene->lines[REDRAW_SCROLLBAR][y][0];
      EXPECT_EQ(bar.x, pos == PANE_SCROLLBARS_LEFT ? 0u : 4u) << pos;
      EXPECT_EQ(bar.cell.cell_type,
                (pos == PANE_SCROLLBARS_LEFT ? REDRAW_SB_LEFT : REDRAW_SB_RIGHT) | REDRAW_SB_OVER);
      EXPECT_EQ(scene->lines[REDRAW_BORDER][y][0].x, 5u) << pos;
    }
    redraw_free_scene(scene);
  }
}

TEST_F(Redraw, BorderCellTypes) {
  struct {
    uint32_t dirs;
    int type;
  } cases[] = {
      {1, CELL_LEFTRIGHT},  {3, CELL_LEFTRIGHT},   {4, CELL_TOPBOTTOM}, {12, CELL_TOPBOTTOM},
      {5, CELL_BOTTOMRIGHT}, {6, CELL_BOTTOMLEFT}, {7, CELL_BOTTOMJOIN}, {9, CELL_TOPRIGHT},
      {10, CELL_TOPLEFT},   {11, CELL_TOPJOIN},    {13, CELL_RIGHTJOIN}, {14, CELL_LEFTJOIN},
      {15, CELL_JOIN},      {0, CELL_OUTSIDE},     {16, CELL_OUTSIDE},
  };
  for (const auto &c : cases)
    EXPECT_EQ(redraw_border_cell_type(c.dirs), c.type) << c.dirs;
}

}  // namespace

namespace {

// Output of a pane's program reaches an attached client as drawing commands, and the client's
// terminal then shows what the pane's screen holds.
TEST_F(Redraw, PaneOutputReachesTheAttachedClient) {
  FakeWindow fw(40, 6);
  struct window_pane *wp = fw.add(0, 0, 40, 6);
  open(fw, 40, 6);
  TAILQ_INSERT_TAIL(&clients, t.c, entry);

  corvath::Terminal::Options o;
  o.cols = 40;
  o.rows = 6;
  corvath::Terminal terminal;
  ASSERT_EQ(terminal.init(o), corvath::Terminal::InitError::none);
  corvath::TerminalStreamHandler handler{terminal};
  corvath::TerminalStream stream{handler};

  redraw_client(t.c, nullptr, REDRAW_F_ALL);
  stream.nextSlice(t.take_output());

  struct screen_write_ctx ctx;
  screen_write_start_pane(&ctx, wp, nullptr);
  std::string text;
  for (int i = 0; i < 12; i++)
    text += "line " + std::to_string(i) + (i % 3 == 0 ? " with more words" : "") + "\r\n";
  text += "last";
  screen_write_feed_bytes(&ctx, text);
  screen_write_stop(&ctx);
  std::string out = t.take_output();
  EXPECT_FALSE(out.empty());
  EXPECT_FALSE(wp->flags & PANE_REDRAW);
  stream.nextSlice(out);

  std::vector<std::string> pane = screen_rows(wp->screen);
  for (unsigned int y = 0; y < 6; y++) {
    std::string want = pane[y];
    while (!want.empty() && want.back() == ' ')
      want.pop_back();
    EXPECT_EQ(corvath::testing::rowText(terminal.screen(), y), want) << y;
  }
  TAILQ_REMOVE(&clients, t.c, entry);
}

// A wide character written under the edge of an overlay shows only where the overlay leaves room,
// as a blank, at its own place: not the cells at the pane's cursor, and nothing over the overlay.
TEST_F(Redraw, AWideCharacterHalfUnderAnOverlayShowsAsABlankBesideIt) {
  FakeWindow fw(8, 2);
  struct window_pane *wp = fw.add(0, 0, 8, 2, "abcdEF");
  open(fw, 8, 2);
  TAILQ_INSERT_TAIL(&clients, t.c, entry);
  struct visible_ranges ranges;
  t.c->overlay_data = &ranges;
  // An overlay one cell large at column 3 of the top row.
  t.c->overlay_check = [](struct client *, void *data, unsigned int px, unsigned int py,
                          unsigned int nx) {
    auto *r = static_cast<struct visible_ranges *>(data);
    server_client_overlay_range(3, 0, 1, 1, px, py, nx, r);
    return r;
  };

  corvath::Terminal::Options o;
  o.cols = 8;
  o.rows = 2;
  corvath::Terminal terminal;
  ASSERT_EQ(terminal.init(o), corvath::Terminal::InitError::none);
  corvath::TerminalStreamHandler handler{terminal};
  corvath::TerminalStream stream{handler};
  redraw_client(t.c, nullptr, REDRAW_F_ALL);
  // What the overlay drew stands in for it in the client's terminal.
  stream.nextSlice(t.take_output() + "\033[1;4HO");
  ASSERT_EQ(corvath::testing::rowText(terminal.screen(), 0), "abcOEF");

  struct screen_write_ctx ctx;
  screen_write_start_pane(&ctx, wp, nullptr);
  screen_write_cursormove(&ctx, 2, 0, 0);
  screen_write_feed_bytes(&ctx, "\xe4\xb8\xad");
  screen_write_stop(&ctx);
  stream.nextSlice(t.take_output());
  EXPECT_EQ(corvath::testing::rowText(terminal.screen(), 0), "ab OEF");
  t.c->overlay_check = nullptr;
  TAILQ_REMOVE(&clients, t.c, entry);
}

}  // namespace

namespace {

// Each row of a pane's screen as the cells' descriptions, one cell after another.
template <typename Describe>
std::vector<std::string> screen_rows(InputPane &p, Describe describe) {
  std::vector<std::string> rows;
  struct grid *gd = p.base_screen()->grid;
  for (unsigned int y = 0; y < gd->sy; y++) {
    std::string row;
    for (unsigned int x = 0; x < gd->sx; x++) {
      struct grid_cell gc;
      grid_view_get_cell(gd, x, y, &gc);
      row += describe(gc);
    }
    rows.push_back(row);
  }
  return rows;
}

// Every cell of a pane's screen: its text and width, or | for the right half of a wide one.
std::vector<std::string> screen_cells(InputPane &p) {
  return screen_rows(p, [](const struct grid_cell &gc) {
    if (gc.flags & GRID_FLAG_PADDING)
      return std::string("|");
    return std::string((const char *)gc.data.data, gc.data.size) + std::to_string(gc.data.width);
  });
}

// A colour as a terminal of 256 colours without 24-bit colour reads it back from what the pane
// drew: 24-bit colours become the nearest of the 256, and the first 16 of those are the 16.
int colour_as_drawn(int c, bool bg) {
  if (c & COLOUR_FLAG_RGB) {
    unsigned char r, g, b;
    colour_split_rgb(c, &r, &g, &b);
    c = colour_find_rgb(r, g, b);
  }
  if (c & COLOUR_FLAG_256) {
    int n = c & 0xff;
    if (n < 8)
      return n;
    if (n < 16)
      return (bg ? 100 : 90) + n - 8;
  }
  return c;
}

// Every cell's colours and attributes as a terminal shows them: a blank without attributes shows
// only its background, the right half of a wide character nothing of its own.
std::vector<std::string> screen_renditions(InputPane &p) {
  return screen_rows(p, [](const struct grid_cell &gc) {
    if (gc.flags & GRID_FLAG_PADDING)
      return std::string("| ");
    if (gc.attr == 0 && gc.data.size == 1 && gc.data.data[0] == ' ')
      return "/" + std::to_string(colour_as_drawn(gc.bg, true)) + " ";
    return std::to_string(colour_as_drawn(gc.fg, false)) + "/" +
           std::to_string(colour_as_drawn(gc.bg, true)) + "/" + std::to_string(gc.attr) + " ";
  });
}

// Where a pane's grid holds a wide cell without its padding, or padding without its wide cell;
// empty when every wide character is whole.
std::string broken_wide_cell(InputPane &p) {
  struct grid *gd = p.base_screen()->grid;
  for (unsigned int y = 0; y < gd->sy; y++) {
    struct grid_cell before{}, gc{};
    for (unsigned int x = 0; x < gd->sx; x++, before = gc) {
      grid_view_get_cell(gd, x, y, &gc);
      bool padding = (gc.flags & GRID_FLAG_PADDING) != 0;
      bool after_wide = x > 0 && !(before.flags & GRID_FLAG_PADDING) && before.data.width == 2;
      if (padding != after_wide || (!padding && gc.data.width == 2 && x + 1 == gd->sx))
        return std::to_string(x) + "," + std::to_string(y);
    }
  }
  return "";
}

// Feeds output to a pane read by read with a client attached, and after each read reads what the
// client's terminal received back through a second pane, which takes characters and their widths
// exactly as the first: every cell must be as the pane holds it. All that was drawn is added to
// drawn if given. With flood the pane is written as while its program floods it (its reader
// thread running), when what changed is drawn by whole lines from the grid. The cells' colours
// must be the pane's too: the second pane keeps a clear's background as a terminal that erases
// in the current background does, which the client's terminal is taken to be.
void expect_reads_show_pane(const std::vector<std::string> &reads, unsigned int sx,
                            std::string *drawn = nullptr, bool flood = false) {
  const unsigned int sy = 7;
  InputPane pane(sx, sy, 1000), terminal(sx, sy, 0);
  pane.pane()->read_threaded = flood ? 1 : 0;
  struct session sess {};
  struct winlink wl {};
  wl.window = pane.host_window();
  wl.session = &sess;
  sess.curw = &wl;
  sess.statusat = -1;
  TestTty t;
  ASSERT_EQ(t.open_terminal("xterm-256color", TestTty::read_caps("xterm-256color"), sx, sy), "");
  t.c->session = &sess;
  t.c->flags |= CLF_TERMINAL;
  t.start();
  t.tty->osx = sx;
  t.tty->osy = sy;
  TAILQ_INSERT_TAIL(&clients, t.c, entry);
  struct Detach {
    struct client *c;
    ~Detach() {
      TAILQ_REMOVE(&clients, c, entry);
      redraw_free_scene(c->scene);
      c->scene = nullptr;
    }
  } detach{t.c};

  size_t at = 0;
  for (const std::string &read : reads) {
    size_t n = read.size();
    // The client's terminal takes all it is sent at once: a read drawn in many small pieces (a
    // narrow pane in insert mode) is not thrown away as for a terminal that fell behind.
    t.tty->flags |= TTYF_NO_DISCARD;
    pane.feed(read);
    // A pane marked to be drawn whole (the alternate screen entered or left) is drawn by the
    // server's loop after the read, as here.
    if (pane.pane()->flags & PANE_REDRAW) {
      pane.pane()->flags |= PANE_STYLECHANGED;
      redraw_pane(t.c, pane.pane());
      pane.pane()->flags &= ~PANE_REDRAW;
    }
    std::string out = t.take_output();
    terminal.feed(out);
    if (drawn != nullptr)
      *drawn += out;
    ASSERT_EQ(broken_wide_cell(pane), "")
        << "after the read of bytes " << at << " to " << at + n << ", holding "
        << testing::PrintToString(screen_cells(pane));
    std::vector<std::string> want = screen_cells(pane), got = screen_cells(terminal);
    for (unsigned int y = 0; y < sy; y++)
      ASSERT_EQ(got[y], want[y]) << "row " << y << " after the read of bytes " << at << " to "
                                 << at + n << " " << testing::PrintToString(read)
                                 << ", drawn as " << testing::PrintToString(out);
    want = screen_renditions(pane);
    got = screen_renditions(terminal);
    for (unsigned int y = 0; y < sy; y++)
      ASSERT_EQ(got[y], want[y]) << "colours of row " << y << " after the read of bytes " << at
                                 << " to " << at + n << " " << testing::PrintToString(read)
                                 << ", drawn as " << testing::PrintToString(out);
    at += n;
  }
}

// The same, the output cut into random slices.
void expect_attached_client_shows_pane(const std::string &all, unsigned int seed,
                                       size_t longest_read, unsigned int sx, bool flood) {
  std::mt19937 rng(seed);
  std::vector<std::string> reads;
  for (size_t at = 0, n; at < all.size(); at += n) {
    n = 1 + rng() % longest_read;
    reads.push_back(all.substr(at, n));
  }
  expect_reads_show_pane(reads, sx, nullptr, flood);
}

// The same, as drawn and while the pane floods.
void expect_attached_client_shows_pane_either_way(const std::string &all, unsigned int seed,
                                                  size_t longest_read, unsigned int sx) {
  for (bool flood : {false, true}) {
    SCOPED_TRACE(flood ? "flooding" : "not flooding");
    expect_attached_client_shows_pane(all, seed, longest_read, sx, flood);
  }
}

std::string random_pieces(const std::vector<std::string> &pieces, unsigned int seed) {
  std::mt19937 rng(seed);
  std::string all;
  for (int i = 0; i < 3000; i++)
    all += pieces[rng() % pieces.size()];
  return all;
}

// Text full of characters that join the cell before them (marks, selectors, skin tones, ZWJ
// sequences), wide characters and colours: whether a character joins a cell drawn in an earlier
// read, one queued in this one or one not drawn yet, the client sees the cell whole, drawn cell
// by cell or, while the pane floods, line by line.
TEST(AttachedDrawing, RandomSlicesOfJoiningTextShowWhatThePaneHolds) {
  const std::string all = random_pieces(
      {
          "word ", "longer words here ", "x", "\xe4\xb8\xad\xe6\x96\x87",        // CJK
          "e\xcc\x81", "a\xcc\x8a\xcc\xb1", "\xcc\x81",                            // marks
          "\xf0\x9f\x98\x80", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd",                  // emoji, skin tone
          "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7",  // ZWJ family
          "\xe2\x9d\xa4\xef\xb8\x8f", "\xef\xb8\x8f",                              // selector
          "caf\xc3\xa9 ", "\xce\xb1\xce\xb2\xce\xb3 ", "\r\n", "\r\n", "\r", "\033[31m",
          "\033[m", "\033[38;2;1;2;3m", "\033[K",
          // Edits that land on half of a wide character.
          "\033[D", "\033[2D", "\033[1K", "\033[X", "\033[P", "\033[@",
          "x\xe4\xb8\xad\033[2D\xef\xb8\x8f",  // a selector widening x over a wide character
      },
      77);
  expect_attached_client_shows_pane_either_way(all, 78, 40, 23);
  InputPane probe(23, 7, 1000);
  probe.feed(all);
  std::string shown;
  for (const std::string &row : probe.rows())
    shown += row;
  // Joined characters are on the screen at the end, not only agreed on.
  EXPECT_NE(shown.find_first_of("\xcc\xef"), std::string::npos);
}

// A full-screen program writing all over the screen between reads: many short writes on each line
// in one read, so that lines are drawn whole instead of piece by piece, among erased cells,
// colours and wide characters, and lines scrolled after they were written over; and the same
// while the pane floods, when lines written over are drawn whole from the start.
TEST(AttachedDrawing, RandomWritesAllOverTheScreenShowWhatThePaneHolds) {
  const std::vector<std::string> writes = {"ab",       "word ",        "x",
                                           "\xe4\xb8\xad", "\033[32;1mab", "\033[m",
                                           "\033[44mx", "\033[2X",       "\033[7;80H\r\n",
                                           "\033[K",    "\033[1K",       "\033[P",
                                           "\033[2@",   "\033[J",        "\xef\xb8\x8f"};
  std::mt19937 rng(5);
  std::string all;
  for (int i = 0; i < 4000; i++) {
    all += "\033[" + std::to_string(1 + rng() % 7) + ";" + std::to_string(1 + rng() % 80) + "H";
    all += writes[rng() % writes.size()];
  }
  expect_attached_client_shows_pane_either_way(all, 6, 6000, 80);
}

// Text scrolling up the screen as a program's log does, in colours, with lines longer than the
// screen is wide and lines erased to their end: many lines scroll away in one read, and those
// left on the screen end as the pane holds them, drawn run by run or, while the pane floods,
// line by line.
TEST(AttachedDrawing, ScrollingTextInColoursShowsWhatThePaneHolds) {
  std::string long_line;
  for (int i = 0; i < 12; i++)
    long_line += "column" + std::to_string(i) + " ";
  const std::string all = random_pieces(
      {"word ", "two words ", "x", "\r\n", "\r\n", "\r\n", long_line, "\033[31m", "\033[1;32m",
       "\033[38;5;200m", "\033[48;5;17m", "\033[38;2;10;200;30m", "\033[m", "\033[K",
       "\033[7m", "\033[27m"},
      11);
  expect_attached_client_shows_pane_either_way(all, 12, 3000, 40);
}

// A line written over so much that it is to be drawn whole, then moved in the same read by an
// edit the terminal repeats (cells or lines inserted or deleted, a scroll down, a reverse index at
// the top): the line goes out as it was before the edit, and the terminal's edit moves it.
TEST(AttachedDrawing, EditsAfterALineToBeDrawnWholeMoveItOnce) {
  std::string scribble;
  for (int i = 0; i < 12; i++)
    scribble += "\033[2;" + std::to_string(1 + (i * 7) % 15) + "H" +
                std::string(1, (char)('a' + i)) + "bc";
  const char *edits[] = {"\033[2;3H\033[2@", "\033[2;3H\033[2P", "\033[2;1H\033[L",
                         "\033[1;1H\033[M",  "\033[T",            "\033[1;1H\033M"};
  for (const char *edit : edits) {
    SCOPED_TRACE(testing::PrintToString(std::string(edit)));
    for (bool flood : {false, true})
      expect_reads_show_pane({"top\r\nsecond line\r\nthird", scribble + edit + "x"}, 20, nullptr,
                             flood);
  }
}

// A character drawn at once joins the cell left of it on the client's terminal as it did in the
// pane only if the client holds what the pane held there: text queued to replace that cell goes
// out first.
TEST(AttachedDrawing, CharactersBesideRewrittenCellsJoinWhatThePaneHeld) {
  struct Case {
    const char *name;
    std::vector<std::string> reads;
  } cases[] = {
      {"an indicator beside text rewritten over an indicator",
       {"a\xf0\x9f\x87\xb8\r", "ab\xf0\x9f\x87\xba"}},
      {"the same on a line a scroll moved up",
       {"\n\n\n\n\n\na\xf0\x9f\x87\xb8", "\r\n\033[Aab\xf0\x9f\x87\xba"}},
      {"a wide character beside text rewritten over a joiner",
       {"ax\xe2\x80\x8d\r", "ab\xe4\xb8\xad"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    expect_reads_show_pane(c.reads, 8);
  }
}

// A terminal that does not let a selector widen the character before it shows the heart one
// column wide and leaves the column after it alone: the characters after the heart must still
// land in their own columns there, so the cursor is placed again after a cell a selector widened,
// whether the selector came in the heart's read or a later one, at a line's start or end.
TEST(AttachedDrawing, CellsAfterACellASelectorWidenedKeepTheirColumns) {
  const std::string heart = "\xe2\x9d\xa4", selector = "\xef\xb8\x8f";
  struct Case {
    std::vector<std::string> reads;
    std::vector<std::string> row;  // the narrow terminal's first row
  } cases[] = {
      {{"ab" + heart + selector + "cd"}, {"a1", "b1", heart + "1", " 1", "c1", "d1", " 1", " 1"}},
      {{"ab" + heart, selector + "cd"}, {"a1", "b1", heart + "1", " 1", "c1", "d1", " 1", " 1"}},
      {{"ab" + heart + selector, "cd"}, {"a1", "b1", heart + "1", " 1", "c1", "d1", " 1", " 1"}},
      {{heart + selector + heart + selector + "x"},
       {heart + "1", " 1", heart + "1", " 1", "x1", " 1", " 1", " 1"}},
      {{"abcdef" + heart + selector + "\r\nx"},
       {"a1", "b1", "c1", "d1", "e1", "f1", heart + "1", " 1"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.reads));
    std::string drawn;
    expect_reads_show_pane(c.reads, 8, &drawn);
    for (size_t at; (at = drawn.find(selector)) != std::string::npos;)
      drawn.erase(at, selector.size());
    InputPane narrow(8, 7, 0);
    narrow.feed(drawn);
    std::vector<std::string> cells = screen_cells(narrow);
    std::string row0;
    for (const std::string &cell : c.row)
      row0 += cell;
    EXPECT_EQ(cells[0], row0) << "drawn as " << testing::PrintToString(drawn);
    if (c.reads.back().find("\r\nx") != std::string::npos)
      EXPECT_EQ(cells[1].substr(0, 2), "x1");
  }
}

// A character typed in insert mode at the end of a line wraps first and is inserted on the next
// line: the wide character the line ends with used to be blanked, on the pane only.
TEST(AttachedDrawing, InsertingAtTheEndOfALineKeepsItsWideCharacter) {
  expect_reads_show_pane({"\033[1;8H\xe4\xb8\xad", "\033[4ha", "b\xe4\xb8\xad"}, 9);
  InputPane pane(9, 3, 0);
  pane.feed("\033[1;8H\xe4\xb8\xad\033[4ha");
  EXPECT_EQ(pane.rows(), (std::vector<std::string>{"       \xe4\xb8\xad", "a        ", "         "}));
}

// Characters that join the cell before them, among cursor moves, character and line edits, scrolls
// and insert mode: whatever lands where, no wide character of the pane is ever left without its
// padding (inserting more characters than there were cells left to move used to leave one).
TEST(AttachedDrawing, JoinsAmongCursorMovesAndEditsKeepWideCharactersWhole) {
  const std::vector<std::string> pieces = {
      "x", "ab", "\xe4\xb8\xad", "\xf0\x9f\x98\x80", "\xe2\x9d\xa4", "\xe2\x98\x9d",  // wide, narrow
      "\xcc\x81", "\xef\xb8\x8f", "\xe2\x80\x8d", "\xf0\x9f\x8f\xbd", "\xf0\x9f\x87\xba",   // joiners
      "\xe1\x84\x80", "\xe1\x85\xa1", "\xe1\x86\xa8",                                        // jamo
      "\033[C", "\033[D", "\033[2D", "\033[3C", "\033[G", "\033[5G", "\033[A", "\033[B", "\r", "\b",
      "\r\n", "\033[4h", "\033[4l", "\033[?7l", "\033[?7h", "\033[P", "\033[2P", "\033[@",
      "\033[3@", "\033[X", "\033[K", "\033[1K", "\033[L", "\033[M", "\033[S", "\033[T", "\033M",
      "\033[J", "\033[1J", "\033[2;3r", "\033[r"};
  for (unsigned int seed = 0; seed < 8; seed++) {
    std::mt19937 rng(seed);
    for (unsigned int sx : {3u, 5u, 9u}) {
      InputPane p(sx, 4, 100);
      for (int i = 0; i < 2000; i++) {
        std::string read;
        if (rng() % 8 == 0)
          read += "\033[" + std::to_string(1 + rng() % 5) + ";" + std::to_string(1 + rng() % 11) + "H";
        for (unsigned int j = 0, n = 1 + rng() % 4; j < n; j++)
          read += pieces[rng() % pieces.size()];
        p.feed(read);
        ASSERT_EQ(broken_wide_cell(p), "") << "seed " << seed << " width " << sx << " after "
                                           << testing::PrintToString(read) << ", holding "
                                           << testing::PrintToString(screen_cells(p));
      }
    }
  }
}

// Characters written side by side over the clear a scroll queued for their line cut it once for
// all of them: none of them may be drawn while the clear still lies under one drawn before.
TEST(AttachedDrawing, CharactersWrittenAfterAScrollKeepTheirLine) {
  const std::vector<std::vector<std::string>> cases = {
      {"\n\n\n\n\n\n\n\r\n\xce\xb1\xce\xb2\xce\xb3\xce\xb4 "},
      {"\n\n\n\n\n\n\n\r\nab\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad!"},
      {"\n\n\n\n\n\n\n\r\n\xce\xb1\xf0\x9f\x98\x80\xf0\x9f\x87\xb8\xf0\x9f\x87\xba"
       "\xce\xb2"},
      {"\n\n\n\n\n\n\n",
       "\r\n\xce\xb1\xce\xb2\r\n\xce\xb3\xe4\xb8\xad\xce\xb4\xce\xb5\xce\xb6\xce\xb7"},
  };
  for (const auto &reads : cases) {
    for (bool flood : {false, true})
      expect_reads_show_pane(reads, 8, nullptr, flood);
  }
}

// A line cleared in a colour keeps that background past its written cells until an erase in the
// default colours reaches it; the client is sent each such erase as the pane makes it, including
// an erase below drawn as the rest of the line and the lines under it.
TEST(AttachedDrawing, ErasesInTheDefaultColoursOverALineClearedInAColourShowWhatThePaneHolds) {
  const std::string blue_below = "\033[44m\033[1;71H\033[J\033[m";
  const char *erases[] = {"\033[2;66H\033[J", "\033[2;66H\033[K", "\033[2;1H\033[K",
                          "\033[2;66H\033[2K", "\033[2;66H\033[1K", "\033[2;66H\033[5X"};
  for (const char *erase : erases) {
    SCOPED_TRACE(testing::PrintToString(std::string(erase)));
    for (bool flood : {false, true}) {
      expect_reads_show_pane({blue_below + erase}, 80, nullptr, flood);
      expect_reads_show_pane({blue_below, erase}, 80, nullptr, flood);
    }
  }
}

// A row drawn whole from the grid (while the pane floods, a row a wide character landed on) whose
// cells were cleared in a colour up to where the line's cells end: the default blanks past the end
// are cleared apart from them, so the coloured ones keep their colour on the client.
TEST(AttachedDrawing, RowsDrawnWholeKeepCellsClearedInAColourUpToTheirEnd) {
  const char *reads[] = {"\033[44mab\xe4\xb8\xad\033[1K", ("\xe4\xb8\xad" "ab\033[48;5;2m\033[1K"),
                         "\033[48;2;1;200;3mww\xf0\x9f\x98\x80\033[1K\033[m"};
  for (const char *read : reads) {
    SCOPED_TRACE(testing::PrintToString(std::string(read)));
    expect_reads_show_pane({read}, 23, nullptr, true);
  }
}

// A scroll queued for the terminal, then in the same read the whole screen cleared or filled with
// the alignment pattern: the scroll must not go out after the screen is drawn, where it moves the
// drawn rows up and brings in a row in the scroll's colour.
TEST(AttachedDrawing, AScrollQueuedBeforeTheWholeScreenIsDrawnAgainIsNotSentAfterIt) {
  const char *reads[] = {"\033[45m\033[S\033[m\033[2J", "\033[44m\033[7;1H\n\033[m\033[2J",
                         "\033[7;1H\n\033#8", "\033[44m\033[2;5r\033[S\033[m\033#8"};
  for (const char *read : reads) {
    SCOPED_TRACE(testing::PrintToString(std::string(read)));
    for (bool flood : {false, true})
      expect_reads_show_pane({"top\r\nsecond", read}, 9, nullptr, flood);
  }
}

// Everything the drawing paths meet, mixed at random: text, wide characters and characters that
// join the cell before them, also at the last column, colours of every kind (extended cells),
// erases and clears in colours, cell and line edits, scroll regions and scrolls both ways, origin
// mode, insert mode, wrapping off and on, saved cursors, the alignment pattern and both alternate
// screens, the output cut into short and long reads. After every read the client's terminal must
// show what the pane holds, as drawn and while the pane floods.
TEST(AttachedDrawing, RandomMixedEditsShowWhatThePaneHolds) {
  const std::vector<std::string> pieces = {
      "ab", "word ", "x", "longer text of a line ", "\xe4\xb8\xad", "\xf0\x9f\x98\x80", "e\xcc\x81",
      "\xcc\x81", "\xef\xb8\x8f", "\xe2\x9d\xa4", "\033[99G\xe4\xb8\xad", "\033[99G\xcc\x81",
      "\033[G\xcc\x81", "\033[99Gab", "\033[2b",
      // Colours.
      "\033[m", "\033[31m", "\033[44m", "\033[48;5;200m", "\033[48;2;10;20;30m", "\033[38;2;1;2;3m",
      "\033[1;7m", "\033[4m", "\033[49m",
      // Erases, some in a colour of their own.
      "\033[K", "\033[1K", "\033[2K", "\033[J", "\033[1J", "\033[2J", "\033[3X", "\033[X",
      "\033[3J", "\033[48;5;17m\033[2K", "\033[48;2;1;200;3m\033[J\033[m", "\033[48;5;88m\033[2X",
      "\033[44m\033[5X\033[m", "\033[48;2;1;200;3m\033[1K\033[m",
      // Edits and scrolls, some in a colour.
      "\033[P", "\033[3P", "\033[@", "\033[2@", "\033[L", "\033[2M", "\033[S", "\033[2T", "\033M",
      "\033D", "\033E", "\033[44m\033[L\033[m", "\033[44m\033[3@\033[m", "\033[44m\033[2P\033[m",
      "\033[2;4r\033[44m\033[2S\033[m", "\033[1;7r\033[7;1H\n\n", "\033#8",
      // Regions, moves and modes.
      "\033[2;5r", "\033[3;7r", "\033[r", "\r\n", "\r\n", "\r", "\n", "\b", "\033[5G", "\033[A",
      "\033[2C", "\033[5d", "\033[Z", "\0337", "\0338", "\033[?6h", "\033[?6l", "\033[4h",
      "\033[4l", "\033[?7l", "\033[?7h", "\033[?1049h", "\033[?1049l", "\033[?1047h",
      "\033[?1047l"};
  const size_t longest_reads[] = {16, 64, 600};
  for (unsigned int k = 0; k < 3; k++) {
    const unsigned int seed = 7 + k;
    std::mt19937 rng(seed);
    std::string all;
    for (int i = 0; i < 600; i++) {
      if (rng() % 6 == 0)
        all += "\033[" + std::to_string(1 + rng() % 7) + ";" + std::to_string(1 + rng() % 24) + "H";
      all += pieces[rng() % pieces.size()];
    }
    for (unsigned int sx : {9u, 23u}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " width " + std::to_string(sx));
      expect_attached_client_shows_pane_either_way(all, seed, longest_reads[k], sx);
      if (testing::Test::HasFatalFailure())
        return;
    }
  }
}

}  // namespace
