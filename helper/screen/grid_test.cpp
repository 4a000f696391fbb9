#include "helper/screen/grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <malloc.h>
#include <map>
#include <random>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GRID_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define GRID_TEST_ASAN 1
#endif
#ifdef GRID_TEST_ASAN
#include <sanitizer/allocator_interface.h>
#endif

#include "helper/base/colour.h"
#include "helper/screen/grid_slab.h"
#include "helper/screen/hyperlinks.h"
#include "helper/screen/screen.h"
#include "helper/screen/screen_test_util.h"
#include "helper/ipc/server.h"

namespace {

struct grid_cell cell_of(const char *text, int fg = 8, int bg = 8, unsigned short attr = 0) {
  struct grid_cell gc;
  memcpy(&gc, &grid_default_cell, sizeof gc);
  struct utf8_data *ud = utf8_fromcstr(text);
  utf8_copy(&gc.data, &ud[0]);
  free(ud);
  gc.fg = fg;
  gc.bg = bg;
  gc.attr = attr;
  return gc;
}

void put_text(struct grid *gd, unsigned int y, const std::string &text) {
  struct grid_cell gc = cell_of(" ");
  grid_set_cells(gd, 0, y, &gc, text.data(), text.size());
}

std::string grid_take(char *s) {
  std::string out(s);
  free(s);
  return out;
}

// A line's prompt marks as "prompt,command,output,end,status".
std::string marks_text(struct grid *gd, unsigned int y) {
  struct grid_line_marks m = grid_line_get_marks(grid_get_line(gd, y));
  return std::to_string(m.prompt_x) + "," + std::to_string(m.command_x) + "," +
         std::to_string(m.output_x) + "," + std::to_string(m.end_x) + "," +
         std::to_string(m.exit_status);
}

// Marks a line as a prompt line as the shell's marks do, with positions from n.
void mark_prompt(struct grid *gd, unsigned int y, unsigned int n) {
  struct grid_line *gl = grid_get_line(gd, y);
  gl->flags |= GRID_LINE_START_PROMPT | GRID_LINE_START_COMMAND | GRID_LINE_END_OUTPUT;
  struct grid_line_marks *m = grid_line_edit_marks(gl);
  m->prompt_x = (uint16_t)n;
  m->command_x = (uint16_t)(n + 2);
  m->end_x = (uint16_t)(n + 3);
  m->exit_status = (uint8_t)(n + 1);
}

TEST(Grid, PlainCellsStayCompactAndOthersMoveToExtendedEntries) {
  struct grid *gd = grid_create(10, 3, 0);
  struct grid_cell red_a = cell_of("a", 1), back;
  grid_set_cell(gd, 0, 0, &red_a);
  EXPECT_FALSE(grid_get_line(gd, 0)->flags & GRID_LINE_EXTENDED);
  grid_get_cell(gd, 0, 0, &back);
  EXPECT_TRUE(grid_cells_equal(&back, &red_a));

  struct grid_cell wide = cell_of("\xe4\xb8\xad"), rgb = cell_of("x", colour_join_rgb(1, 2, 3));
  struct grid_cell us = cell_of("u"), link = cell_of("l"), tab = cell_of(" ");
  us.us = 2;
  link.link = 7;
  grid_set_tab(&tab, 4);
  const struct grid_cell *extended[] = {&wide, &rgb, &us, &link, &tab};
  for (unsigned int i = 0; i < 5; i++) {
    grid_set_cell(gd, 0, 1 + (i % 2), extended[i]);
    EXPECT_TRUE(grid_get_line(gd, 1 + (i % 2))->flags & GRID_LINE_EXTENDED) << i;
    grid_get_cell(gd, 0, 1 + (i % 2), &back);
    EXPECT_TRUE(grid_cells_equal(&back, extended[i])) << i;
  }
  EXPECT_TRUE(grid_get_line(gd, 2)->flags & GRID_LINE_HYPERLINK);

  // Overwriting an extended cell with a plain one reuses its slot.
  uint32_t slots = grid_get_line(gd, 1)->extdsize;
  struct grid_cell b = cell_of("b");
  grid_set_cell(gd, 0, 1, &b);
  EXPECT_EQ(grid_get_line(gd, 1)->extdsize, slots);
  EXPECT_TRUE(grid_get_line(gd, 1)->flags & GRID_LINE_EXTENDED);
  grid_get_cell(gd, 0, 1, &back);
  EXPECT_TRUE(grid_cells_equal(&back, &b));
  grid_destroy(gd);
}

// A line leaving for the history keeps only the extended entries its cells use, renumbered in
// cell order, and reads back cell for cell as it did: entries stored right to left, some left
// unused by cells moved over them, on a line of ordinary width and on one with more extended
// cells than fit the room kept for one on the stack.
TEST(Grid, HistoryLinesKeepExactlyTheExtendedEntriesTheirCellsUse) {
  for (unsigned int sx : {80u, 300u, 900u}) {
    struct grid *gd = grid_create(sx, 2, 10);
    for (unsigned int x = sx; x-- > 0;) {
      struct grid_cell gc = cell_of(x % 3 == 0 ? "\xc3\xa9" : "x", colour_join_rgb(x, 1, 2));
      grid_set_cell(gd, x, 0, &gc);
    }
    for (unsigned int x = 1; x < sx; x += 7) {
      struct grid_cell gc = cell_of("p");
      grid_set_cell(gd, x, 0, &gc);
    }
    grid_move_cells(gd, 5, 10, 0, sx - 10, 8);  // as deleting five characters does
    std::vector<struct grid_cell> before(sx);
    unsigned int extended = 0;
    for (unsigned int x = 0; x < sx; x++) {
      grid_get_cell(gd, x, 0, &before[x]);
      extended += (grid_get_line(gd, 0)->celldata[x].flags & GRID_FLAG_EXTENDED) != 0;
    }
    ASSERT_EQ(grid_get_line(gd, 0)->extdsize, sx) << sx;
    ASSERT_EQ(extended, sx - 5) << sx;  // five entries left unused

    grid_scroll_history(gd, 8);
    ASSERT_EQ(gd->hsize, 1u);
    const struct grid_line *gl = grid_get_line(gd, 0);
    EXPECT_EQ(gl->extdsize, extended) << sx;
    for (unsigned int x = 0; x < sx; x++) {
      struct grid_cell back;
      grid_get_cell(gd, x, 0, &back);
      EXPECT_TRUE(grid_cells_equal(&back, &before[x])) << sx << " " << x;
    }
    grid_destroy(gd);
  }
}

// Everything grid_get_cell gives for a line, with the line's flags and sizes.
std::string line_state(struct grid *gd, unsigned int y) {
  const struct grid_line *gl = grid_get_line(gd, y);
  std::string out = std::to_string(gl->flags & ~GRID_LINE_STORAGE) + " " +
                    std::to_string(gl->cellused) + " " + std::to_string(gl->cellsize) + " " +
                    std::to_string(gl->extdsize) + " " + marks_text(gd, y) + ":";
  for (unsigned int x = 0; x < gl->cellsize; x++) {
    struct grid_cell gc;
    grid_get_cell(gd, x, y, &gc);
    out += " " + std::string((const char *)gc.data.data, gc.data.size) + "/" +
           std::to_string(gc.data.width) + "/" + std::to_string(gc.flags) + "/" +
           std::to_string(gc.attr) + "/" + std::to_string(gc.fg) + "/" + std::to_string(gc.bg) +
           "/" + std::to_string(gc.us) + "/" + std::to_string(gc.link);
  }
  return out;
}

// A run of characters in one rendition, stored at once, must leave the line as storing them one
// cell at a time does: over a line empty, plain, cleared in a colour, or holding extended cells
// and padding here and there, for renditions that fit compact entries and for each reason a cell
// needs an extended one; and again once both lines have gone into the history.
// Through the grid and through the view, whose commonest case is made in line where the writer
// stores a run.
TEST(Grid, ARunStoresAsItsCellsOneAtATimeDo) {
  struct grid_cell renditions[10];
  for (auto &gc : renditions)
    gc = cell_of(" ");
  renditions[1].fg = 100 | COLOUR_FLAG_256;
  renditions[1].attr = GRID_ATTR_BRIGHT;
  renditions[2].fg = colour_join_rgb(10, 20, 30);
  renditions[2].bg = 17 | COLOUR_FLAG_256;
  renditions[3].bg = colour_join_rgb(1, 2, 3);
  renditions[4].us = 3;
  renditions[4].attr = GRID_ATTR_UNDERSCORE_3;
  renditions[5].link = 9;
  renditions[6].attr = GRID_ATTR_OVERLINE | GRID_ATTR_ITALICS;
  renditions[7].flags = GRID_FLAG_SELECTED | GRID_FLAG_NOPALETTE;
  renditions[8].flags = GRID_FLAG_NOPALETTE;
  renditions[8].fg = colour_join_rgb(200, 100, 0);
  renditions[9].fg = 3;
  renditions[9].bg = 17 | COLOUR_FLAG_256;
  renditions[9].attr = GRID_ATTR_REVERSE;
  const struct {
    unsigned int x, n;
  } runs[] = {{0, 1}, {0, 12}, {3, 5}, {7, 13}, {19, 1}, {4, 16}, {0, 20}, {1, 17}};
  const std::string text = "abcdefghijklmnopqrstuvwxyz";

  // What the line holds before the run.
  auto prepare = [&](struct grid *gd, int kind) {
    switch (kind) {
    case 1:
      put_text(gd, 0, "plain text on the line");
      break;
    case 2:
      grid_clear(gd, 0, 0, 20, 1, 4 | COLOUR_FLAG_256);
      break;
    case 3:
      for (unsigned int x = 0; x < 20; x += 3) {
        struct grid_cell gc = renditions[2 + x % 7];
        utf8_set(&gc.data, (unsigned char)('A' + x));
        grid_set_cell(gd, 19 - x, 0, &gc);
      }
      grid_set_padding(gd, 5, 0, 8);
      mark_prompt(gd, 0, 2);
      break;
    }
  };
  for (int kind = 0; kind < 4; kind++) {
    for (const auto &run : runs) {
      for (const auto &rendition : renditions) {
        for (bool view : {false, true}) {
          struct grid *one = grid_create(20, 1, 10), *cells = grid_create(20, 1, 10);
          prepare(one, kind);
          prepare(cells, kind);
          if (view)
            grid_view_set_cells(one, run.x, 0, &rendition, text.data(), run.n);
          else
            grid_set_cells(one, run.x, 0, &rendition, text.data(), run.n);
          for (unsigned int i = 0; i < run.n; i++) {
            struct grid_cell gc = rendition;
            utf8_set(&gc.data, (unsigned char)text[i]);
            grid_set_cell(cells, run.x + i, 0, &gc);
          }
          std::string where = std::to_string(kind) + " " + std::to_string(run.x) + "+" +
                              std::to_string(run.n) + (view ? " view " : " ") +
                              line_state(cells, 0);
          ASSERT_EQ(line_state(one, 0), line_state(cells, 0)) << where;
          grid_scroll_history(one, 8);
          grid_scroll_history(cells, 8);
          ASSERT_EQ(line_state(one, 0), line_state(cells, 0)) << where;
          grid_destroy(one);
          grid_destroy(cells);
        }
      }
    }
  }
}

// The extended entry each cell of a line points at, in cell order, "-" for a compact cell and "i"
// for a character kept inline: which entry a cell took tells the order the cells claimed them in.
std::string entry_offsets(struct grid *gd, unsigned int y) {
  const struct grid_line *gl = grid_get_line(gd, y);
  std::string out;
  for (unsigned int x = 0; x < gl->cellsize; x++) {
    const struct grid_cell_entry *gce = &gl->celldata[x];
    uint32_t offset = gce->offset;  // copied: the entry is packed
    if (grid_entry_is_inline(gce))
      out += "i ";
    else
      out += (gce->flags & GRID_FLAG_EXTENDED) ? std::to_string(offset) + " " : "- ";
  }
  return out;
}

// Characters of every kind stored side by side at once (ASCII a run at a time, characters of two,
// three and four bytes, joined ones past the short packed form, one and two columns wide) must
// leave the line as the writer's calls one at a time do: each run of ASCII with grid_set_cells,
// each other character's padding with grid_set_padding and then the character with
// grid_set_cell. Over a line empty, plain, cleared in a colour, or holding wide characters and
// padding (extended, or default-style ones kept inline), in renditions that fit compact entries
// and ones that need extended entries (an RGB background, whose padding takes one too); the
// cells, the line's size (which grows in steps set by what it is asked for) and the order the
// entries were taken in; and again in the history.
TEST(Grid, CharactersStoredTogetherMatchTheirCellsStoredOneAtATime) {
  struct grid_cell renditions[5];
  for (auto &gc : renditions)
    gc = cell_of(" ");
  renditions[1].fg = 100 | COLOUR_FLAG_256;
  renditions[1].bg = 3;
  renditions[2].fg = colour_join_rgb(10, 20, 30);
  renditions[3].bg = colour_join_rgb(1, 2, 3);
  renditions[4].link = 9;
  // A run of ASCII is one piece; every other piece is one character.
  const std::vector<std::string> pieces = {
      "abcde", "\xe4\xb8\xad", "\xc3\xa9", "xy", "\xf0\x9f\x98\x80", "\xce\xb1\xcc\x8a\xcc\xb1",
      "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9", "q", "\xe6\x96\x87",
  };
  auto prepare = [&](struct grid *gd, int kind) {
    switch (kind) {
    case 1:
      put_text(gd, 0, "plain text on the line");
      break;
    case 2:
      grid_clear(gd, 0, 0, 30, 1, colour_join_rgb(4, 5, 6));
      break;
    case 3:
    case 4:  // the same characters in the default rendition, kept inline
      for (unsigned int x = 1; x < 30; x += 4) {
        struct grid_cell gc = cell_of("\xe4\xb8\xad", kind == 3 ? colour_join_rgb(x, 1, 1) : 8);
        grid_set_cell(gd, x, 0, &gc);
        grid_set_padding(gd, x + 1, 0, 8);
      }
      break;
    }
  };
  for (int kind = 0; kind < 5; kind++) {
    for (unsigned int at : {0u, 3u}) {
      for (const auto &rendition : renditions) {
        struct grid *together = grid_create(30, 1, 10), *apart = grid_create(30, 1, 10);
        prepare(together, kind);
        prepare(apart, kind);
        std::vector<struct grid_char> run;
        unsigned int x = at;
        for (const std::string &piece : pieces) {
          struct utf8_data *ud = utf8_fromcstr(piece.c_str());
          if ((unsigned char)piece[0] < 0x80) {
            grid_set_cells(apart, x, 0, &rendition, piece.data(), piece.size());
            for (size_t i = 0; i < piece.size(); i++) {
              uint16_t grow = i == 0 ? (uint16_t)piece.size() : 0;
              run.push_back({utf8_build_one((unsigned char)piece[i]), 1, grow});
            }
            x += (unsigned int)piece.size();
          } else {
            // A character and what joins it, as one cell.
            struct grid_cell gc = rendition;
            memset(&gc.data, 0, sizeof gc.data);
            for (struct utf8_data *u = ud; u->size != 0; u++) {
              memcpy(gc.data.data + gc.data.size, u->data, u->size);
              gc.data.size = (unsigned char)(gc.data.size + u->size);
              if (gc.data.width == 0)
                gc.data.width = u->width;
            }
            gc.data.have = gc.data.size;
            ASSERT_GE(gc.data.width, 1u) << piece;
            if (gc.data.width == 2)
              grid_set_padding(apart, x + 1, 0, (unsigned int)rendition.bg);
            grid_set_cell(apart, x, 0, &gc);
            run.push_back({grid_pack_char(&gc.data), gc.data.width, gc.data.width});
            x += gc.data.width;
          }
          free(ud);
        }
        grid_set_chars(together, at, 0, &rendition, run.data(), run.size());
        std::string where = std::to_string(kind) + " at " + std::to_string(at) + " " +
                            line_state(apart, 0);
        ASSERT_EQ(line_state(together, 0), line_state(apart, 0)) << where;
        ASSERT_EQ(entry_offsets(together, 0), entry_offsets(apart, 0)) << where;
        grid_scroll_history(together, 8);
        grid_scroll_history(apart, 8);
        ASSERT_EQ(line_state(together, 0), line_state(apart, 0)) << where;
        grid_destroy(together);
        grid_destroy(apart);
      }
    }
  }
}

// Text in other scripts is mostly in the default rendition: its characters of more than one byte
// (two, three, four bytes, joined ones in the table of long characters; one or two columns) are
// kept in their compact entries, on the screen and in the history, and read back as stored; in any
// other rendition they take extended entries. Every change between the two forms keeps the line
// readable and its entries exact: text, colour and padding written over inline cells, a
// default-style character over a cell with an entry (which keeps it), cells moved and cleared, a
// copy, a line packed for the history, a rewrap.
TEST(Grid, DefaultStyleCharactersAreKeptInlineWithoutExtendedEntries) {
  const char *characters[] = {"\xc3\xa9", "\xe4\xb8\xad", "\xf0\x9f\x98\x80",
                              "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9"};
  for (const char *c : characters) {
    struct grid *gd = grid_create(10, 2, 10);
    struct grid_cell plain = cell_of(c), red = cell_of(c, 1), back;
    if (strlen(c) > 4) {  // the joined pair, as one character
      memset(&plain.data, 0, sizeof plain.data);
      memcpy(plain.data.data, c, strlen(c));
      plain.data.size = plain.data.have = (unsigned char)strlen(c);
      plain.data.width = 2;
      red.data = plain.data;
    }
    grid_set_cell(gd, 0, 0, &plain);
    grid_set_cell(gd, 0, 1, &red);
    EXPECT_TRUE(grid_entry_is_inline(&grid_get_line(gd, 0)->celldata[0])) << c;
    EXPECT_EQ(grid_get_line(gd, 0)->extdsize, 0u) << c;
    EXPECT_TRUE(grid_get_line(gd, 0)->flags & GRID_LINE_EXTENDED) << c;
    EXPECT_TRUE(grid_entry_has_extd(&grid_get_line(gd, 1)->celldata[0])) << c;
    EXPECT_EQ(grid_get_line(gd, 1)->extdsize, 1u) << c;
    grid_get_cell(gd, 0, 0, &back);
    EXPECT_TRUE(grid_cells_equal(&back, &plain)) << c;
    EXPECT_FALSE(grid_cell_is_padding(gd, 0, 0)) << c;
    grid_scroll_history(gd, 8);
    grid_scroll_history(gd, 8);
    EXPECT_FALSE(grid_line_is_ascii(grid_get_line(gd, 0))) << c;
    EXPECT_EQ(grid_get_line(gd, 0)->extdsize, 0u) << c;
    EXPECT_EQ(grid_get_line(gd, 0)->extddata, nullptr) << c;
    grid_get_cell(gd, 0, 0, &back);
    EXPECT_TRUE(grid_cells_equal(&back, &plain)) << c;
    grid_get_cell(gd, 0, 1, &back);
    EXPECT_TRUE(grid_cells_equal(&back, &red)) << c;
    grid_destroy(gd);
  }

  // "中é中" then ASCII over the first, red over the e, a default-style character over a cell with
  // an entry, and the rest as every other operation leaves it.
  struct grid *gd = grid_create(12, 3, 10);
  struct grid_cell zhong = cell_of("\xe4\xb8\xad"), e = cell_of("\xc3\xa9");
  struct grid_cell red_e = cell_of("\xc3\xa9", 1);
  struct grid_cell blue_x = cell_of("x", colour_join_rgb(0, 0, 255));
  auto write = [&](unsigned int y) {
    grid_set_padding(gd, 1, y, 8);
    grid_set_cell(gd, 0, y, &zhong);
    grid_set_cell(gd, 2, y, &e);
    grid_set_padding(gd, 4, y, 8);
    grid_set_cell(gd, 3, y, &zhong);
  };
  write(0);
  EXPECT_EQ(entry_offsets(gd, 0).substr(0, 10), "i - i i - ");
  struct grid_cell space = cell_of(" ");
  grid_set_cells(gd, 0, 0, &space, "ab", 2);  // a run in the default rendition
  EXPECT_EQ(grid_row_text(gd, 0).substr(0, 7), "ab\xc3\xa9\xe4\xb8\xad");
  EXPECT_EQ(entry_offsets(gd, 0).substr(0, 10), "- - i i - ");
  grid_set_cell(gd, 2, 0, &red_e);
  EXPECT_EQ(entry_offsets(gd, 0).substr(0, 10), "- - 0 i - ");
  grid_set_cell(gd, 2, 0, &e);  // back to the default rendition: the cell keeps its entry
  EXPECT_EQ(entry_offsets(gd, 0).substr(0, 10), "- - 0 i - ");
  EXPECT_EQ(grid_get_line(gd, 0)->extdsize, 1u);
  struct grid_cell back;
  grid_get_cell(gd, 2, 0, &back);
  EXPECT_TRUE(grid_cells_equal(&back, &e));
  grid_set_cells(gd, 3, 0, &blue_x, "x", 1);  // a coloured run over an inline cell
  EXPECT_EQ(entry_offsets(gd, 0).substr(0, 10), "- - 0 1 - ");

  write(1);
  grid_move_cells(gd, 0, 2, 1, 3, 8);  // deleting the first character
  EXPECT_EQ(grid_row_text(gd, 1).substr(0, 5), "\xc3\xa9\xe4\xb8\xad");
  EXPECT_EQ(entry_offsets(gd, 1).substr(0, 10), "i i - - - ");
  grid_clear(gd, 1, 1, 2, 1, 3);  // the wide character cleared in a colour
  grid_get_cell(gd, 1, 1, &back);
  EXPECT_TRUE((back.flags & GRID_FLAG_CLEARED) && back.bg == 3);
  EXPECT_EQ(grid_get_line(gd, 1)->extdsize, 0u);

  write(2);
  struct grid *copy = grid_create(12, 3, 10);
  grid_duplicate_lines(copy, 0, gd, 0, 3);
  for (unsigned int y = 0; y < 3; y++)
    EXPECT_EQ(line_state(copy, y), line_state(gd, y)) << y;
  grid_destroy(copy);

  // Into the history (where the lines stay entries, not bytes) and back as they were.
  std::string before[3];
  for (unsigned int y = 0; y < 3; y++)
    before[y] = line_state(gd, y);
  for (unsigned int y = 0; y < 3; y++)
    grid_scroll_history(gd, 8);
  for (unsigned int y = 0; y < 3; y++)
    EXPECT_EQ(line_state(gd, y), before[y]) << y;
  grid_destroy(gd);

  // A line whose characters of more than one byte were all written over is plain text again:
  // into bytes in the history.
  gd = grid_create(12, 1, 10);
  grid_set_cell(gd, 3, 0, &e);
  grid_set_cells(gd, 0, 0, &space, "plain", 5);
  grid_scroll_history(gd, 8);
  EXPECT_TRUE(grid_line_is_ascii(grid_get_line(gd, 0)));
  EXPECT_EQ(grid_row_text(gd, 0).substr(0, 5), "plain");
  grid_destroy(gd);

  // Rewrapped narrower, the wide characters move whole; and back.
  gd = grid_create(12, 1, 10);
  write(0);
  grid_scroll_history(gd, 8);
  auto trimmed = [&](unsigned int y) {
    std::string text = grid_row_text(gd, y);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  };
  grid_reflow(gd, 4);
  ASSERT_EQ(gd->hsize, 2u);
  EXPECT_EQ(trimmed(0), "\xe4\xb8\xad\xc3\xa9");
  EXPECT_EQ(trimmed(1), "\xe4\xb8\xad");
  EXPECT_TRUE(grid_get_line(gd, 0)->flags & GRID_LINE_WRAPPED);
  grid_reflow(gd, 12);
  ASSERT_EQ(gd->hsize, 1u);
  EXPECT_EQ(trimmed(0), "\xe4\xb8\xad\xc3\xa9\xe4\xb8\xad");
  EXPECT_EQ(grid_get_line(gd, 0)->extdsize, 0u);
  grid_destroy(gd);
}

// A line of wide characters, or of coloured text stored a run at a time (which takes room for a
// line's entries at once), with prompt marks leaves for the history in arrays of its exact size
// and gives up its old ones, which the next line to take cells and extended entries is given:
// that line must start as a fresh one does, with no marks and nothing but what is written on it,
// and the history line must keep its own whatever is written on the next. Three times, so that
// arrays given up go round again.
TEST(Grid, ALineGivenTheArraysAHistoryLineGaveUpStartsFresh) {
  const std::string text(80, 'c');
  auto write_wide = [](struct grid *g, unsigned int y, int round) {
    struct grid_cell wide = cell_of("\xe4\xb8\xad", 1 + round);
    for (unsigned int x = 0; x < 10; x += 2) {
      grid_set_cell(g, x, y, &wide);
      grid_set_padding(g, x + 1, y, 8);
    }
  };
  auto write_coloured = [&text](struct grid *g, unsigned int y, int round) {
    struct grid_cell gc = cell_of(" ", colour_join_rgb(10, 20, (unsigned char)round));
    for (unsigned int x = 0; x + 7 <= 77; x += 7)
      grid_set_cells(g, x, y, &gc, text.data(), 7);
  };
  for (auto write : {std::function<void(struct grid *, unsigned int, int)>(write_wide),
                     std::function<void(struct grid *, unsigned int, int)>(write_coloured)}) {
    struct grid *gd = grid_create(80, 2, 10);
    for (int round = 0; round < 3; round++) {
      unsigned int y = gd->hsize;
      write(gd, y, round);
      mark_prompt(gd, y, 3 + round);
      const std::string before = line_state(gd, y);
      grid_scroll_history(gd, 8);
      ASSERT_EQ(gd->hsize, y + 1);
      EXPECT_EQ(line_state(gd, y), before);

      // The line that scrolled in, written as on a grid of its own.
      struct grid_cell one = cell_of("\xc3\xa9", 4);
      unsigned int fresh_y = gd->hsize + 1;
      grid_set_cell(gd, 11, fresh_y, &one);
      write(gd, fresh_y, round + 7);
      struct grid *own = grid_create(80, 1, 0);
      grid_set_cell(own, 11, 0, &one);
      write(own, 0, round + 7);
      EXPECT_EQ(line_state(gd, fresh_y), line_state(own, 0)) << round;
      EXPECT_EQ(marks_text(gd, fresh_y), "0,0,0,0,0") << round;
      EXPECT_EQ(line_state(gd, y), before) << round;
      grid_destroy(own);
    }
    grid_destroy(gd);
  }
}

// A line written once from left to right has its extended entries in cell order already; going
// into the history it keeps them, its marks and its cells; so does a line written over again in
// places, one whose entries are out of cell order (its right half written first), and one with a
// few coloured cells written one at a time.
TEST(Grid, AColouredLineWrittenInOrderKeepsItsEntriesAndMarksInHistory) {
  struct grid *gd = grid_create(40, 3, 10);
  struct grid_cell gc = cell_of(" ", colour_join_rgb(1, 2, 3));
  const std::string text(40, 'q');
  for (unsigned int x = 0; x < 40; x += 8)
    grid_set_cells(gd, x, 0, &gc, text.data(), 8);
  mark_prompt(gd, 0, 4);
  struct grid_cell plain = cell_of(" ");
  grid_set_cells(gd, 10, 0, &plain, text.data(), 5);  // a plain run keeps the entries it is on
  struct grid_cell other = cell_of(" ", colour_join_rgb(9, 9, 9));
  grid_set_cells(gd, 20, 1, &other, text.data(), 10);
  grid_set_cells(gd, 0, 1, &gc, text.data(), 20);
  mark_prompt(gd, 1, 6);
  for (unsigned int x = 3; x < 9; x++)
    grid_set_cell(gd, x, 2, &other);
  mark_prompt(gd, 2, 8);
  std::string first = line_state(gd, 0), second = line_state(gd, 1), third = line_state(gd, 2);
  EXPECT_EQ(grid_get_line(gd, 0)->extdsize, 40u);
  EXPECT_EQ((uint32_t)grid_get_line(gd, 1)->celldata[0].offset, 10u);

  for (int i = 0; i < 3; i++)
    grid_scroll_history(gd, 8);
  ASSERT_EQ(gd->hsize, 3u);
  EXPECT_EQ(line_state(gd, 0), first);
  EXPECT_EQ(marks_text(gd, 0), "4,6,0,7,5");
  EXPECT_EQ(grid_get_line(gd, 0)->extdsize, 40u);
  EXPECT_EQ(line_state(gd, 1), second);
  EXPECT_EQ((uint32_t)grid_get_line(gd, 1)->celldata[0].offset, 0u);  // renumbered in cell order
  EXPECT_EQ(marks_text(gd, 1), "6,8,0,9,7");
  EXPECT_EQ(line_state(gd, 2), third);
  EXPECT_EQ(marks_text(gd, 2), "8,10,0,11,9");
  EXPECT_EQ(grid_get_line(gd, 2)->extdsize, 6u);
  grid_destroy(gd);
}

// A line written once from left to right, its extended entries in cell order and each used, keeps
// them as they are in an array of their exact size: as many extended cells as fit the first room
// of a line, exactly as many, more, and a whole line of them, between plain cells; the marks go
// with them.
TEST(Grid, HistoryLinesWrittenLeftToRightKeepTheirEntriesInOrder) {
  for (unsigned int count : {1u, 43u, 44u, 45u, 80u}) {
    struct grid *gd = grid_create(80, 2, 10);
    mark_prompt(gd, 0, 3);
    std::vector<struct grid_cell> before(80);
    for (unsigned int x = 0, made = 0; x < 80; x++) {
      bool extended = made < count && (count == 80 || x % 2 == 0 || 80 - x <= count - made);
      struct grid_cell gc =
          extended ? cell_of(x % 3 == 0 ? "\xc3\xa9" : "y", colour_join_rgb(x, 2, 3)) : cell_of("p");
      made += extended;
      grid_set_cell(gd, x, 0, &gc);
      before[x] = gc;
    }
    ASSERT_EQ(grid_get_line(gd, 0)->extdsize, count);

    grid_scroll_history(gd, 8);
    ASSERT_EQ(gd->hsize, 1u);
    const struct grid_line *gl = grid_get_line(gd, 0);
    EXPECT_EQ(gl->extdsize, count);
    EXPECT_EQ(marks_text(gd, 0), "3,5,0,6,4") << count;
    for (unsigned int x = 0; x < 80; x++) {
      struct grid_cell back;
      grid_get_cell(gd, x, 0, &back);
      back.flags &= ~GRID_FLAG_CLEARED;
      EXPECT_TRUE(grid_cells_equal(&back, &before[x])) << count << " " << x;
    }
    grid_destroy(gd);
  }
}

// Padding is stored as the padding cell grid_set_cell stores, in every background and over a
// cell that was extended or packed in bytes.
TEST(Grid, PaddingIsTheSameAsThePaddingCellStoredWhole) {
  const int backgrounds[] = {8, 3, COLOUR_FLAG_256 | 200, colour_join_rgb(9, 8, 7)};
  for (int bg : backgrounds) {
    for (int over = 0; over < 3; over++) {
      struct grid *made[2];
      for (int i = 0; i < 2; i++) {
        struct grid *gd = made[i] = grid_create(6, 2, 10);
        put_text(gd, 0, "abcdef");
        if (over == 1) {
          struct grid_cell rgb = cell_of("q", colour_join_rgb(1, 1, 1));
          grid_set_cell(gd, 2, 0, &rgb);
        } else if (over == 2) {
          grid_scroll_history(gd, 8);  // the line goes into the history, in bytes
          ASSERT_TRUE(grid_line_is_ascii(grid_get_line(gd, 0)));
        }
        if (i == 0) {
          grid_set_padding(gd, 2, 0, (unsigned int)bg);
          grid_set_padding(gd, 5, 1, (unsigned int)bg);
        } else {
          struct grid_cell pad;
          memcpy(&pad, &grid_padding_template, sizeof pad);
          pad.bg = bg;
          grid_set_cell(gd, 2, 0, &pad);
          grid_set_cell(gd, 5, 1, &pad);
        }
      }
      for (unsigned int y = 0; y < 2; y++) {
        const struct grid_line *a = grid_get_line(made[0], y), *b = grid_get_line(made[1], y);
        EXPECT_EQ(a->cellused, b->cellused) << bg << " " << over << " " << y;
        EXPECT_EQ(a->flags, b->flags) << bg << " " << over << " " << y;
        for (unsigned int x = 0; x < 6; x++) {
          struct grid_cell ga, gb;
          grid_get_cell(made[0], x, y, &ga);
          grid_get_cell(made[1], x, y, &gb);
          EXPECT_TRUE(grid_cells_equal(&ga, &gb) && ga.flags == gb.flags)
              << bg << " " << over << " " << x << "," << y;
          EXPECT_EQ(a->celldata[x].flags, b->celldata[x].flags) << bg << " " << over << " " << x;
        }
      }
      grid_destroy(made[0]);
      grid_destroy(made[1]);
    }
  }
}

TEST(Grid, CellFlagsSurviveCompactStorageAndClearedIsDroppedOnWrite) {
  struct grid *gd = grid_create(10, 1, 0);
  struct grid_cell gc = cell_of("a"), back;
  gc.flags = GRID_FLAG_SELECTED | GRID_FLAG_NOPALETTE;
  grid_set_cell(gd, 0, 0, &gc);
  grid_get_cell(gd, 0, 0, &back);
  EXPECT_EQ(back.flags, GRID_FLAG_SELECTED | GRID_FLAG_NOPALETTE);

  grid_clear(gd, 0, 0, 2, 1, 8);
  grid_get_cell(gd, 0, 0, &back);
  EXPECT_TRUE(back.flags & GRID_FLAG_CLEARED);
  gc.flags = 0;
  grid_set_cell(gd, 0, 0, &gc);
  grid_get_cell(gd, 0, 0, &back);
  EXPECT_EQ(back.flags, 0);

  // A 256-colour background of a clear comes back with its flag.
  grid_clear(gd, 3, 0, 2, 1, 200 | COLOUR_FLAG_256);
  grid_get_cell(gd, 4, 0, &back);
  EXPECT_EQ(back.bg, 200 | COLOUR_FLAG_256);
  grid_destroy(gd);
}

TEST(Grid, HistoryIsCollectedInBatchesOfATenthOfTheLimit) {
  const struct {
    unsigned int hlimit, hsize;
    int all;
    unsigned int expected;
  } cases[] = {
      {100, 100, 0, 90}, {100, 99, 0, 99}, {5, 5, 0, 4}, {100, 100, 1, 99}, {100, 120, 1, 100},
      // A tenth big enough for the array to give its tail back.
      {30000, 30000, 0, 27000},
  };
  for (const auto &c : cases) {
    struct grid *gd = grid_create(10, 3, c.hlimit);
    for (unsigned int i = 0; i < c.hsize; i++) {
      put_text(gd, gd->hsize, "line" + std::to_string(i));
      grid_scroll_history(gd, 8);
    }
    ASSERT_EQ(gd->hsize, c.hsize);
    grid_collect_history(gd, c.all);
    EXPECT_EQ(gd->hsize, c.expected) << c.hlimit << " " << c.hsize << " " << c.all;
    EXPECT_EQ(gd->hcollected, c.hsize - c.expected);
    EXPECT_LE(gd->hscrolled, gd->hsize);
    // The oldest lines went; the newest stay in order.
    EXPECT_EQ(grid_row_text(gd, gd->hsize - 1).substr(0, 4 + std::to_string(c.hsize - 1).size()),
              "line" + std::to_string(c.hsize - 1));
    // And the history goes on growing after the trim.
    put_text(gd, gd->hsize, "next");
    grid_scroll_history(gd, 8);
    EXPECT_EQ(grid_row_text(gd, gd->hsize - 1).substr(0, 4), "next");
    EXPECT_EQ(grid_row_text(gd, gd->hsize - 2).substr(0, 4 + std::to_string(c.hsize - 1).size()),
              "line" + std::to_string(c.hsize - 1));
    grid_destroy(gd);
  }
}

TEST(Grid, ClearingHistoryKeepsTheVisibleText) {
  struct grid *gd = grid_create(10, 2, 50);
  for (int i = 0; i < 5; i++) {
    put_text(gd, gd->hsize, "h" + std::to_string(i));
    grid_scroll_history(gd, 8);
  }
  put_text(gd, gd->hsize, "visible");
  unsigned int generation = gd->hgeneration;
  grid_clear_history(gd);
  EXPECT_EQ(gd->hsize, 0u);
  EXPECT_EQ(gd->hscrolled, 0u);
  EXPECT_EQ(gd->hgeneration, generation + 1);
  EXPECT_EQ(gd->hadded, 5u);
  EXPECT_EQ(grid_row_text(gd, 0), "visible   ");
  grid_destroy(gd);
}

// The line array is grown by scrolling a quarter at a time and made smaller by other changes;
// scrolling after any of them must still find room for each new line.
TEST(Grid, ScrollingAfterTheLineArrayShrankGrowsItAgain) {
  const struct {
    const char *name;
    void (*shrink)(struct grid *);
  } cases[] = {
      {"clear history", [](struct grid *gd) { grid_clear_history(gd); }},
      {"reflow narrower", [](struct grid *gd) { grid_reflow(gd, 5); }},
      {"reflow wider", [](struct grid *gd) { grid_reflow(gd, 20); }},
  };
  for (const auto &c : cases) {
    struct grid *gd = grid_create(10, 3, 1000);
    for (unsigned int i = 0; i < 400; i++) {
      put_text(gd, gd->hsize, "old" + std::to_string(i));
      grid_scroll_history(gd, 8);
    }
    c.shrink(gd);
    unsigned int before = gd->hsize;
    for (unsigned int i = 0; i < 300; i++) {
      put_text(gd, gd->hsize, "new" + std::to_string(i));
      grid_scroll_history(gd, 8);
    }
    EXPECT_EQ(gd->hsize, before + 300) << c.name;
    EXPECT_EQ(grid_row_text(gd, gd->hsize - 1).substr(0, 6), "new299") << c.name;
    grid_destroy(gd);
  }
}

TEST(Grid, HistoryLinesAreStampedAndCanBeTakenBack) {
  uint64_t saved_now = current_time;
  struct timeval saved_start = start_time;
  start_time.tv_sec = 1000;
  current_time = 1042;
  struct grid *gd = grid_create(10, 2, 50);
  for (int i = 0; i < 3; i++) {
    put_text(gd, gd->hsize, "h" + std::to_string(i));
    grid_scroll_history(gd, 8);
  }
  EXPECT_EQ(grid_get_line(gd, 0)->time, 43u);
  EXPECT_EQ(grid_line_time(grid_get_line(gd, 0)), 1042u);
  EXPECT_EQ(grid_line_time(grid_get_line(gd, gd->hsize)), 0u);

  grid_remove_history(gd, 5);  // more than there is: nothing happens
  EXPECT_EQ(gd->hsize, 3u);
  grid_remove_history(gd, 2);
  EXPECT_EQ(gd->hsize, 1u);
  EXPECT_EQ(grid_row_text(gd, gd->hsize).substr(0, 2), "h1");
  EXPECT_EQ(grid_row_text(gd, gd->hsize + 1).substr(0, 2), "h2");

  struct grid *copy = grid_create(10, 2, 0);
  grid_duplicate_lines(copy, 0, gd, gd->hsize, 5);
  EXPECT_EQ(grid_row_text(copy, 0).substr(0, 2), "h1");
  grid_destroy(copy);
  grid_destroy(gd);
  current_time = saved_now;
  start_time = saved_start;
}

// Lines cleared in a background only an extended entry holds (24-bit, a theme's colour), on the
// screen of a grid with and without history and over a line that held extended cells: every cell
// reads back as a blank in that background, keeps it when a cell beside it is written over, and
// the line reads back the same from the history.
TEST(Grid, LinesClearedInAnExtendedBackgroundReadBackEveryCell) {
  for (int bg : {colour_join_rgb(1, 2, 3), COLOUR_FLAG_THEME | 2}) {
    for (unsigned int hlimit : {0u, 10u}) {
      SCOPED_TRACE(std::to_string(bg) + " history " + std::to_string(hlimit));
      struct grid *gd = grid_create(30, 3, hlimit);
      const struct grid_cell x = cell_of("x", colour_join_rgb(9, 9, 9));
      const struct grid_cell y = cell_of("y", colour_join_rgb(7, 7, 7));
      grid_set_cell(gd, 4, 1, &x);
      grid_clear_lines(gd, 0, 3, (unsigned int)bg);
      grid_set_cell(gd, 7, 1, &y);
      for (unsigned int py = 0; py < 3; py++) {
        for (unsigned int px = 0; px < 30; px++) {
          struct grid_cell gc;
          grid_get_cell(gd, px, py, &gc);
          if (py == 1 && px == 7) {
            EXPECT_EQ(gc.data.data[0], 'y');
            EXPECT_EQ(gc.fg, colour_join_rgb(7, 7, 7));
            continue;
          }
          EXPECT_EQ(gc.data.size, 1u) << px << "," << py;
          EXPECT_EQ(gc.data.data[0], ' ') << px << "," << py;
          EXPECT_EQ(gc.bg, bg) << px << "," << py;
          EXPECT_EQ(gc.fg, 8) << px << "," << py;
          EXPECT_EQ(gc.attr, 0) << px << "," << py;
        }
      }
      if (hlimit != 0) {
        grid_scroll_history(gd, 8);
        grid_scroll_history(gd, 8);
        struct grid_cell gc;
        grid_get_cell(gd, 29, 0, &gc);
        EXPECT_EQ(gc.bg, bg);
        grid_get_cell(gd, 7, 1, &gc);
        EXPECT_EQ(gc.data.data[0], 'y');
        grid_get_cell(gd, 8, 1, &gc);
        EXPECT_EQ(gc.bg, bg);
      }
      grid_destroy(gd);
    }
  }
}

TEST(Grid, MovesClearWrapFlagsAndLeaveClearedBlanks) {
  struct grid *gd = grid_create(10, 5, 0);
  for (unsigned int y = 0; y < 5; y++) {
    put_text(gd, y, std::string(1, (char)('a' + y)));
    grid_get_line(gd, y)->flags |= GRID_LINE_WRAPPED;
  }
  grid_move_lines(gd, 0, 3, 2, 8);
  EXPECT_EQ(grid_row_text(gd, 0)[0], 'd');
  EXPECT_EQ(grid_row_text(gd, 1)[0], 'e');
  EXPECT_FALSE(grid_get_line(gd, 2)->flags & GRID_LINE_WRAPPED);  // above the vacated lines
  EXPECT_EQ(grid_get_line(gd, 3)->cellused, 0);

  put_text(gd, 2, "abc");
  grid_move_cells(gd, 2, 0, 2, 3, 8);
  EXPECT_EQ(grid_row_text(gd, 2), "  abc     ");
  struct grid_cell back;
  grid_get_cell(gd, 0, 2, &back);
  EXPECT_TRUE(back.flags & GRID_FLAG_CLEARED);
  grid_get_cell(gd, 1, 2, &back);
  EXPECT_TRUE(back.flags & GRID_FLAG_CLEARED);
  grid_destroy(gd);
}

// A line whose coloured cells are moved over one another, as deleting characters does, and written
// again at its end, over and over: a ticker or a status line edited in place. Each move leaves the
// entries of the cells it overwrote unused; the line must take them back rather than grow.
TEST(Grid, MovesOverColouredCellsDoNotGrowTheLineWithoutBound) {
  const unsigned int sx = 40;
  const int rgb = colour_join_rgb(10, 200, 30);
  struct grid *gd = grid_create(sx, 2, 0);
  // What each cell should hold: its character and its colour.
  std::string text;
  std::vector<int> fg;
  auto cell = [&](int i) {
    std::string c(1, (char)('a' + i % 26));
    return cell_of(c.c_str(), rgb + i % 3);
  };
  for (unsigned int x = 0; x < sx; x++) {
    struct grid_cell gc = cell((int)x);
    grid_set_cell(gd, x, 0, &gc);
    text += (char)gc.data.data[0];
    fg.push_back(gc.fg);
  }
  // Three ways claim entries apart: one cell, a run of text and a run of characters, whose
  // first cells are stored when the line's entries are taken back for the last.
  for (int i = 0; i < 6000; i++) {
    const unsigned int k = 1 + (unsigned int)i % 3;
    grid_move_cells(gd, 0, k, 0, sx - k, 8);
    text.erase(0, k);
    fg.erase(fg.begin(), fg.begin() + k);
    struct grid_cell gc = cell(i);
    std::string added;
    for (unsigned int j = 0; j < k; j++)
      added += (char)('a' + (i + (int)j) % 26);
    if (k == 1) {
      grid_set_cell(gd, sx - 1, 0, &gc);
    } else if (k == 2) {
      grid_set_cells(gd, sx - 2, 0, &gc, added.data(), 2);
    } else {
      struct grid_char run[3];
      for (unsigned int j = 0; j < k; j++) {
        struct grid_cell one = cell(i + (int)j);
        run[j] = {grid_pack_char(&one.data), 1, 1};
      }
      grid_set_chars(gd, sx - 3, 0, &gc, run, 3);
    }
    text += added;
    fg.insert(fg.end(), k, gc.fg);  // a run has one rendition
    ASSERT_LE(grid_get_line(gd, 0)->extdsize, 2 * sx) << i;
  }
  EXPECT_EQ(grid_row_text(gd, 0), text);
  for (unsigned int x = 0; x < sx; x++) {
    struct grid_cell back;
    grid_get_cell(gd, x, 0, &back);
    EXPECT_EQ(back.fg, fg[x]) << x;
  }
  grid_destroy(gd);
}

TEST(Grid, TabsKeepTheirWidth) {
  struct grid *gd = grid_create(80, 1, 0);
  for (unsigned int width : {1u, 8u, 40u}) {
    struct grid_cell tab = grid_default_cell, back;
    grid_set_tab(&tab, width);
    grid_set_cell(gd, 0, 0, &tab);
    grid_get_cell(gd, 0, 0, &back);
    EXPECT_TRUE(back.flags & GRID_FLAG_TAB);
    EXPECT_EQ(back.data.width, width);
    EXPECT_LE(back.data.size, UTF8_SIZE);
    EXPECT_EQ(grid_take(grid_string_cells(gd, 0, 0, 1, nullptr, 0, nullptr)), "\t");
  }
  grid_destroy(gd);
}

TEST(Grid, CompareSeesDifferentAllocatedWidths) {
  struct grid *a = grid_create(80, 1, 0), *b = grid_create(80, 1, 0);
  put_text(a, 0, "same");
  put_text(b, 0, "same");
  EXPECT_EQ(grid_compare(a, b), 0);
  struct grid_cell blank = cell_of(" ");
  grid_set_cell(b, 70, 0, &blank);
  EXPECT_EQ(grid_compare(a, b), 1);
  grid_destroy(a);
  grid_destroy(b);
}

TEST(Grid, LengthLimitAndSets) {
  struct grid *gd = grid_create(20, 2, 0);
  put_text(gd, 0, "ab");
  struct grid_cell red_space = cell_of(" ", 1);
  for (unsigned int x = 2; x < 5; x++)
    grid_set_cell(gd, x, 0, &red_space);
  EXPECT_EQ(grid_line_length(gd, 0), 2u);

  struct grid_cell wide = cell_of("\xe4\xb8\xad");
  put_text(gd, 1, "ab");
  grid_set_cell(gd, 2, 1, &wide);
  grid_set_padding(gd, 3, 1, 8);
  EXPECT_EQ(grid_line_limit(gd, 1), 2u);

  struct grid_cell tab = cell_of(" ");
  grid_set_tab(&tab, 4);
  grid_set_cell(gd, 5, 1, &tab);
  for (unsigned int x = 6; x < 9; x++)
    grid_set_padding(gd, x, 1, 8);
  EXPECT_EQ(grid_in_set(gd, 6, 1, " "), 3u);
  EXPECT_EQ(grid_in_set(gd, 5, 1, "\t"), 4u);
  EXPECT_EQ(grid_in_set(gd, 0, 1, "xa"), 1u);
  EXPECT_EQ(grid_in_set(gd, 0, 1, "xy"), 0u);
  grid_destroy(gd);
}

TEST(GridReflow, LongLineSplitsAndJoinsBack) {
  struct grid *gd = grid_create(100, 3, 10);
  std::string text;
  for (int i = 0; i < 100; i++)
    text += (char)('a' + i % 26);
  put_text(gd, 0, text);

  gd->sx = 40;
  grid_reflow(gd, 40);
  ASSERT_EQ(gd->hsize + gd->sy, 5u);  // 3 parts, the 2 empty lines
  unsigned int first = 0;
  EXPECT_EQ(grid_get_line(gd, first)->cellused, 40);
  EXPECT_EQ(grid_get_line(gd, first + 1)->cellused, 40);
  EXPECT_EQ(grid_get_line(gd, first + 2)->cellused, 20);
  EXPECT_TRUE(grid_get_line(gd, first)->flags & GRID_LINE_WRAPPED);
  EXPECT_TRUE(grid_get_line(gd, first + 1)->flags & GRID_LINE_WRAPPED);
  EXPECT_FALSE(grid_get_line(gd, first + 2)->flags & GRID_LINE_WRAPPED);
  EXPECT_EQ(gd->hsize, 2u);
  EXPECT_EQ(grid_row_text(gd, 1), text.substr(40, 40));

  gd->sx = 100;
  grid_reflow(gd, 100);
  EXPECT_EQ(gd->hsize, 0u);
  EXPECT_EQ(grid_get_line(gd, 0)->cellused, 100);
  EXPECT_FALSE(grid_get_line(gd, 0)->flags & GRID_LINE_WRAPPED);
  EXPECT_EQ(grid_row_text(gd, 0), text);
  grid_destroy(gd);
}

// A long history reflowed into one-column lines grew the grid's array one line at a time (a
// copy of the whole array per line, seconds of a stalled server under the sanitizer) and left the
// grid's record of its room smaller than the lines it held.
TEST(GridReflow, ManyLinesIntoOneColumnKeepTheirTextAndRoom) {
  struct grid *gd = grid_create(20, 3, 5000);
  for (unsigned int i = 0; i < 2000; i++) {
    grid_scroll_history(gd, 8);
    put_text(gd, gd->hsize + gd->sy - 1, "abcdefghijklmnopqrs" + std::string(1, (char)('A' + i % 26)));
  }
  unsigned int before = gd->hsize + gd->sy;
  gd->sx = 1;
  grid_reflow(gd, 1);
  unsigned int lines = gd->hsize + gd->sy;
  EXPECT_GE(lines, before * 19);
  EXPECT_GE(gd->linecap, lines);
  // The last line written ends the text, a column a line.
  unsigned int last = lines - 1;
  while (last > 0 && grid_get_line(gd, last)->cellused == 0)
    last--;
  EXPECT_EQ(grid_row_text(gd, last), std::string(1, (char)('A' + 1999 % 26)));
  EXPECT_EQ(grid_row_text(gd, last - 1), "s");
  grid_destroy(gd);
}

TEST(GridReflow, ExactFitKeepsItsWrapFlagAndWideCharactersMoveWhole) {
  struct grid *gd = grid_create(10, 2, 0);
  put_text(gd, 0, "0123456789");
  grid_get_line(gd, 0)->flags |= GRID_LINE_WRAPPED;
  gd->sx = 10;
  grid_reflow(gd, 10);
  EXPECT_TRUE(grid_get_line(gd, gd->hsize)->flags & GRID_LINE_WRAPPED);
  grid_destroy(gd);

  // Wide characters are never cut in half by a narrower width.
  gd = grid_create(6, 1, 0);
  struct grid_cell wide = cell_of("\xe4\xb8\xad"), pad;
  for (unsigned int x = 0; x < 6; x += 2) {
    grid_set_cell(gd, x, 0, &wide);
    memcpy(&pad, &grid_padding_template, sizeof pad);
    grid_set_cell(gd, x + 1, 0, &pad);
  }
  gd->sx = 3;
  grid_reflow(gd, 3);
  for (unsigned int y = 0; y < gd->hsize + gd->sy; y++) {
    struct grid_cell gc;
    grid_get_cell(gd, 0, y, &gc);
    EXPECT_FALSE(gc.flags & GRID_FLAG_PADDING) << y;
  }
  grid_destroy(gd);
}

TEST(GridReflow, CursorPositionSurvivesAWrapAndUnwrap) {
  struct grid *gd = grid_create(10, 3, 0);
  put_text(gd, 0, "0123456789");
  grid_get_line(gd, 0)->flags |= GRID_LINE_WRAPPED;
  put_text(gd, 1, "abcde");
  unsigned int wx, wy, px, py;
  grid_wrap_position(gd, 2, 1, &wx, &wy);
  EXPECT_EQ(wx, 12u);
  EXPECT_EQ(wy, 0u);
  gd->sx = 4;
  grid_reflow(gd, 4);
  grid_unwrap_position(gd, &px, &py, wx, wy);
  struct grid_cell gc;
  grid_get_cell(gd, px, py, &gc);
  EXPECT_EQ(gc.data.data[0], 'c');
  grid_destroy(gd);
}

TEST(GridString, CodesFollowTheChangesBetweenCells) {
  struct screen s;
  screen_init(&s, 20, 2, 0);
  struct grid *gd = s.grid;
  struct grid_cell plain = cell_of("x"), bold_red = cell_of("a", 1, 8, GRID_ATTR_BRIGHT);
  grid_set_cell(gd, 0, 0, &plain);
  grid_set_cell(gd, 1, 0, &bold_red);
  bold_red.data.data[0] = 'b';
  grid_set_cell(gd, 2, 0, &bold_red);
  grid_set_cell(gd, 3, 0, &plain);
  struct grid_cell over = cell_of("o", 8, 8, GRID_ATTR_OVERLINE);
  struct grid_cell curly = cell_of("c", 8, 8, GRID_ATTR_UNDERSCORE_3);
  grid_set_cell(gd, 4, 0, &over);
  grid_set_cell(gd, 5, 0, &curly);

  struct grid_cell *last = nullptr;
  EXPECT_EQ(grid_take(grid_string_cells(gd, 0, 0, 6, &last, GRID_STRING_CODES, &s)),
            "x\033[1m\033[31mab\033[0mx\033[53mo\033[0;4:3mc");
  last = nullptr;
  EXPECT_EQ(grid_take(grid_string_cells(gd, 0, 0, 3, &last, GRID_STRING_CODES | GRID_STRING_ESCAPE,
                                        &s)),
            "x\\033[1m\\033[31mab");
  EXPECT_EQ(grid_take(grid_string_cells(gd, 0, 0, 20, nullptr, 0, nullptr)), "xabxoc");

  // Colours of every kind.
  struct grid_cell colours = cell_of("k", 200 | COLOUR_FLAG_256, colour_join_rgb(1, 2, 3));
  colours.us = 5 | COLOUR_FLAG_256;
  grid_set_cell(gd, 0, 1, &colours);
  last = nullptr;
  EXPECT_EQ(grid_take(grid_string_cells(gd, 0, 1, 1, &last, GRID_STRING_CODES, &s)),
            "\033[38;5;200m\033[48;2;1;2;3m\033[58;5;5mk");

  // Theme colours by their fallback, the character set by SO and SI, bright colours as they are.
  struct grid_cell themed = cell_of("t", 6 | COLOUR_FLAG_THEME, 93);
  struct grid_cell acs = cell_of("q", 8, 8, GRID_ATTR_CHARSET);
  grid_set_cell(gd, 1, 1, &themed);
  grid_set_cell(gd, 2, 1, &acs);
  grid_set_cell(gd, 3, 1, &plain);
  last = nullptr;
  EXPECT_EQ(grid_take(grid_string_cells(gd, 1, 1, 3, &last, GRID_STRING_CODES | GRID_STRING_TRIM,
                                        &s)),
            "\033[31m\033[103mt\033[39m\033[49m\016q\017x");
  screen_free(&s);
}

TEST(GridString, HyperlinksOpenAndClose) {
  struct screen s;
  screen_init(&s, 10, 1, 0);
  unsigned int link = hyperlinks_put(s.hyperlinks, "https://example.com/", "id1");
  struct grid_cell linked = cell_of("L");
  linked.link = link;
  grid_set_cell(s.grid, 0, 0, &linked);
  grid_set_cell(s.grid, 1, 0, &linked);
  struct grid_cell plain = cell_of("p");
  grid_set_cell(s.grid, 2, 0, &plain);
  struct grid_cell *last = nullptr;
  EXPECT_EQ(grid_take(grid_string_cells(s.grid, 0, 0, 3, &last, GRID_STRING_CODES, &s)),
            "\033]8;id=id1;https://example.com/\033\\LL\033]8;;\033\\p");
  last = nullptr;
  EXPECT_EQ(grid_take(grid_string_cells(s.grid, 0, 0, 2, &last, GRID_STRING_CODES, &s)),
            "\033]8;id=id1;https://example.com/\033\\LL\033]8;;\033\\");
  screen_free(&s);
}

TEST(GridView, ClearHistoryScrollsTheTextOffAndBlanksTheScreen) {
  struct grid *gd = grid_create(10, 24, 100);
  for (unsigned int y = 0; y <= 5; y++)
    put_text(gd, y, "row" + std::to_string(y));
  grid_view_clear_history(gd, 8);
  EXPECT_EQ(gd->hsize, 6u);
  EXPECT_EQ(gd->hscrolled, 0u);
  EXPECT_EQ(grid_row_text(gd, 5), "row5      ");
  for (unsigned int y = 0; y < 24; y++)
    EXPECT_EQ(grid_get_line(gd, gd->hsize + y)->cellused, 0) << y;
  grid_view_clear_history(gd, 8);
  EXPECT_EQ(gd->hsize, 6u);
  grid_destroy(gd);
}

// Inserting as many cells or lines as remain used to move nothing and so blanked nothing.
TEST(GridView, InsertingEverythingThatRemainsBlanksIt) {
  struct grid *gd = grid_create(10, 3, 0);
  for (unsigned int y = 0; y < 3; y++)
    put_text(gd, y, "0123456789");
  grid_view_insert_cells(gd, 4, 0, 6, 8);
  EXPECT_EQ(grid_row_text(gd, 0), "0123      ");
  grid_view_insert_cells(gd, 2, 1, 3, 8);
  EXPECT_EQ(grid_row_text(gd, 1), "01   23456");
  grid_view_insert_lines(gd, 1, 2, 8);
  EXPECT_EQ(grid_row_text(gd, 1), "          ");
  EXPECT_EQ(grid_row_text(gd, 2), "          ");
  grid_destroy(gd);
}

// Everything a read of a line gives back: its flags bar the storage form, its sizes, every cell
// with its flags (a cleared cell reads differently from a written space), its text with codes,
// its length and what a word search sees.
std::string grid_line_state(struct grid *gd, unsigned int y) {
  const struct grid_line *gl = grid_peek_line(gd, y);
  std::string out = "flags " + std::to_string(gl->flags & ~GRID_LINE_STORAGE) + " used " +
                    std::to_string(gl->cellused) + " size " + std::to_string(gl->cellsize) +
                    " length " + std::to_string(grid_line_length(gd, y)) + " marks " +
                    marks_text(gd, y) + " |";
  for (unsigned int x = 0; x < gd->sx + 2; x++) {
    struct grid_cell gc;
    grid_get_cell(gd, x, y, &gc);
    out += std::string(reinterpret_cast<const char *>(gc.data.data), gc.data.size) + "/" +
           std::to_string(gc.data.width) + "/" + std::to_string(gc.flags) + "/" +
           std::to_string(gc.attr) + "/" + std::to_string(gc.fg) + "/" + std::to_string(gc.bg) +
           "/" + std::to_string(gc.us) + "/" + std::to_string(gc.link) + "/" +
           std::to_string(grid_in_set(gd, x, y, " ")) + " ";
  }
  struct grid_cell *last = nullptr;
  out += "| " + grid_take(grid_string_cells(gd, 0, y, gd->sx, &last,
                                            GRID_STRING_CODES | GRID_STRING_ALL_CELLS, nullptr));
  return out;
}

std::string grid_state(struct grid *gd) {
  std::string out;
  for (unsigned int y = 0; y < gd->hsize + gd->sy; y++)
    out += grid_line_state(gd, y) + "\n";
  return out;
}

// A history line in one byte a cell, or with its entries in the grid's shared blocks, must read,
// change, copy and reflow exactly as the same line kept in its own arrays on a screen: each case
// builds one line both ways (the history grid scrolls it off, the other keeps it on screen) and
// then does one operation to both. The operations include each that must move a line's arrays
// out of a block first: growing it, taking a new extended entry, setting its marks.
TEST(GridAscii, HistoryLinesInBytesBehaveAsTheSameLineOnScreen) {
  using Build = void (*)(struct grid *, unsigned int);
  const struct {
    const char *name;
    Build build;
    bool ascii;
  } lines[] = {
      {"text", [](struct grid *gd, unsigned int y) { put_text(gd, y, "hello world"); }, true},
      {"full width", [](struct grid *gd, unsigned int y) { put_text(gd, y, "abcdefghijkl"); },
       true},
      {"short", [](struct grid *gd, unsigned int y) { put_text(gd, y, "x"); }, true},
      {"cleared gap",
       [](struct grid *gd, unsigned int y) {
         put_text(gd, y, "abcdefg");
         grid_clear(gd, 2, y, 2, 1, 8);
       },
       true},
      {"cleared tail",
       [](struct grid *gd, unsigned int y) {
         put_text(gd, y, "abcdefg");
         grid_clear(gd, 4, y, 8, 1, 8);
       },
       true},
      {"written spaces",
       [](struct grid *gd, unsigned int y) { put_text(gd, y, "a   b      "); }, true},
      // Eight cells or more are checked eight at a time; these put what does not fit (or a
      // cleared cell, which does) inside the first eight or just after them.
      {"eight", [](struct grid *gd, unsigned int y) { put_text(gd, y, "abcdefgh"); }, true},
      {"cleared gap among eight",
       [](struct grid *gd, unsigned int y) {
         put_text(gd, y, "abcdefghijk");
         grid_clear(gd, 6, y, 1, 1, 8);
       },
       true},
      {"eight cleared then text",
       [](struct grid *gd, unsigned int y) {
         put_text(gd, y, "abcdefghijk");
         grid_clear(gd, 0, y, 8, 1, 8);
       },
       true},
      {"coloured among eight",
       [](struct grid *gd, unsigned int y) {
         put_text(gd, y, "abcdefghijk");
         struct grid_cell red = cell_of("r", 1);
         grid_set_cell(gd, 7, y, &red);
       },
       false},
      {"bold among eight",
       [](struct grid *gd, unsigned int y) {
         put_text(gd, y, "abcdefghijk");
         struct grid_cell bold = cell_of("b", 8, 8, GRID_ATTR_BRIGHT);
         grid_set_cell(gd, 0, y, &bold);
       },
       false},
      {"coloured after eight",
       [](struct grid *gd, unsigned int y) {
         put_text(gd, y, "abcdefghijk");
         struct grid_cell blue = cell_of("u", 8, 4);
         grid_set_cell(gd, 9, y, &blue);
       },
       false},
      {"coloured",
       [](struct grid *gd, unsigned int y) {
         put_text(gd, y, "abc");
         struct grid_cell red = cell_of("r", 1);
         grid_set_cell(gd, 1, y, &red);
       },
       false},
      {"background tail",
       [](struct grid *gd, unsigned int y) {
         put_text(gd, y, "abc");
         grid_clear(gd, 5, y, 3, 1, 4);
       },
       false},
      {"wide",
       [](struct grid *gd, unsigned int y) {
         put_text(gd, y, "ab");
         struct grid_cell wide = cell_of("\xe4\xb8\xad");
         grid_set_cell(gd, 2, y, &wide);
         grid_set_padding(gd, 3, y, 8);
       },
       false},
      {"wrapped", [](struct grid *gd, unsigned int y) {
         put_text(gd, y, "abcdefghijkl");
         grid_get_line(gd, y)->flags |= GRID_LINE_WRAPPED;
         put_text(gd, y + 1, "mno");
       },
       true},
      {"prompt", [](struct grid *gd, unsigned int y) {
         put_text(gd, y, "$ make all");
         mark_prompt(gd, y, 2);
       },
       true},
      {"wide prompt",
       [](struct grid *gd, unsigned int y) {
         put_text(gd, y, "$ ls");
         struct grid_cell wide = cell_of("\xe4\xb8\xad");
         grid_set_cell(gd, 5, y, &wide);
         grid_set_padding(gd, 6, y, 8);
         mark_prompt(gd, y, 1);
       },
       false},
      // Its extended entries are no longer used by any cell: they go, the marks stay.
      {"prompt whose wide character moved off",
       [](struct grid *gd, unsigned int y) {
         put_text(gd, y, "abcdefgh");
         struct grid_cell wide = cell_of("\xe4\xb8\xad");
         grid_set_cell(gd, 2, y, &wide);
         grid_set_padding(gd, 3, y, 8);
         grid_move_cells(gd, 2, 4, y, 4, 8);
         mark_prompt(gd, y, 3);
       },
       true},
      {"wrapped prompt", [](struct grid *gd, unsigned int y) {
         put_text(gd, y, "$ abcdefghij");
         grid_get_line(gd, y)->flags |= GRID_LINE_WRAPPED;
         mark_prompt(gd, y, 0);
         put_text(gd, y + 1, "klm");
       },
       true},
      // Lines with extended entries, which go into blocks as they are or gathered first.
      {"24-bit colour run",
       [](struct grid *gd, unsigned int y) {
         struct grid_cell gc = cell_of(" ", colour_join_rgb(1, 2, 3), colour_join_rgb(4, 5, 6));
         grid_set_cells(gd, 1, y, &gc, "abcdefghi", 9);
       },
       false},
      {"24-bit colour prompt",
       [](struct grid *gd, unsigned int y) {
         struct grid_cell gc = cell_of(" ", colour_join_rgb(1, 2, 3));
         grid_set_cells(gd, 0, y, &gc, "$ make", 6);
         mark_prompt(gd, y, 2);
       },
       false},
      {"link, tab and underline colour",
       [](struct grid *gd, unsigned int y) {
         put_text(gd, y, "ab");
         struct grid_cell link = cell_of("L"), tab = cell_of(" "), us = cell_of("u");
         link.link = 5;
         grid_set_cell(gd, 2, y, &link);
         grid_set_tab(&tab, 3);
         grid_set_cell(gd, 3, y, &tab);
         us.us = colour_join_rgb(7, 8, 9);
         us.attr = GRID_ATTR_UNDERSCORE_3;
         grid_set_cell(gd, 6, y, &us);
       },
       false},
      {"wide characters stored together",
       [](struct grid *gd, unsigned int y) {
         struct grid_cell gc = cell_of(" ", 3);
         struct grid_char chars[4];
         const char *text[] = {"\xe4\xb8\xad", "x", "\xc3\xa9", "\xf0\x9f\x98\x80"};
         for (unsigned int i = 0; i < 4; i++) {
           struct utf8_data *ud = utf8_fromcstr(text[i]);
           chars[i] = {grid_pack_char(&ud[0]), ud[0].width, (uint16_t)ud[0].width};
           free(ud);
         }
         grid_set_chars(gd, 1, y, &gc, chars, 4);
       },
       false},
      // Stored right to left, so the line's entries are gathered into cell order on the way.
      {"entries out of order",
       [](struct grid *gd, unsigned int y) {
         for (unsigned int x = 9; x-- > 3;) {
           struct grid_cell gc = cell_of(x % 2 ? "\xc3\xa9" : "o", colour_join_rgb(x, 0, 0));
           grid_set_cell(gd, x, y, &gc);
         }
       },
       false},
      // Deleting characters leaves entries no cell uses, which are dropped on the way.
      {"entries left unused",
       [](struct grid *gd, unsigned int y) {
         struct grid_cell gc = cell_of(" ", colour_join_rgb(9, 9, 9));
         grid_set_cells(gd, 0, y, &gc, "abcdefghij", 10);
         grid_move_cells(gd, 1, 4, y, 6, 8);
         mark_prompt(gd, y, 1);
       },
       false},
  };
  using Op = void (*)(struct grid *);
  const struct {
    const char *name;
    Op op;
  } ops[] = {
      {"read", [](struct grid *) {}},
      {"set plain", [](struct grid *gd) {
         struct grid_cell gc = cell_of("Q");
         grid_set_cell(gd, 3, 0, &gc);
       }},
      {"set coloured", [](struct grid *gd) {
         struct grid_cell gc = cell_of("Q", 2, 3, GRID_ATTR_BRIGHT);
         grid_set_cell(gd, 1, 0, &gc);
       }},
      {"set past the end", [](struct grid *gd) {
         struct grid_cell gc = cell_of("Z");
         grid_set_cell(gd, 10, 0, &gc);
       }},
      {"set run", [](struct grid *gd) {
         struct grid_cell gc = cell_of(" ");
         grid_set_cells(gd, 2, 0, &gc, "XYZ", 3);
       }},
      {"padding", [](struct grid *gd) { grid_set_padding(gd, 4, 0, 8); }},
      {"clear", [](struct grid *gd) { grid_clear(gd, 1, 0, 3, 1, 8); }},
      {"clear coloured", [](struct grid *gd) { grid_clear(gd, 2, 0, 4, 1, 5); }},
      {"clear line", [](struct grid *gd) { grid_clear_lines(gd, 0, 1, 8); }},
      {"move cells left", [](struct grid *gd) { grid_move_cells(gd, 0, 2, 0, 4, 8); }},
      {"move cells right", [](struct grid *gd) { grid_move_cells(gd, 5, 1, 0, 6, 8); }},
      {"reflow narrower", [](struct grid *gd) { grid_reflow(gd, 5); }},
      {"reflow narrower and back", [](struct grid *gd) {
         grid_reflow(gd, 5);
         grid_reflow(gd, 12);
       }},
      {"duplicate", [](struct grid *gd) { grid_duplicate_lines(gd, 2, gd, 0, 1); }},
      {"mark", [](struct grid *gd) { grid_line_edit_marks(grid_get_line(gd, 0))->output_x = 9; }},
      // The line that scrolled in reuses the room of the line that went into the history.
      {"write a fresh line", [](struct grid *gd) {
         struct grid_cell gc = cell_of(" ");
         grid_set_cells(gd, 4, 2, &gc, "XYZ", 3);
       }},
      {"clear a fresh line coloured", [](struct grid *gd) { grid_clear(gd, 3, 2, 4, 1, 5); }},
      {"set 24-bit colour", [](struct grid *gd) {
         struct grid_cell gc = cell_of("R", colour_join_rgb(200, 0, 0));
         grid_set_cell(gd, 0, 0, &gc);
         grid_set_cell(gd, 4, 0, &gc);
       }},
      {"set 24-bit colour run", [](struct grid *gd) {
         struct grid_cell gc = cell_of(" ", 8, colour_join_rgb(0, 0, 200));
         grid_set_cells(gd, 3, 0, &gc, "RUNS", 4);
       }},
      {"set wide past the end", [](struct grid *gd) {
         struct grid_cell wide = cell_of("\xe4\xb8\xad");
         grid_set_cell(gd, 10, 0, &wide);
         grid_set_padding(gd, 11, 0, 8);
       }},
      {"clear 24-bit colour",
       [](struct grid *gd) { grid_clear(gd, 2, 0, 3, 1, (unsigned int)colour_join_rgb(1, 1, 1)); }},
  };
  for (const auto &line : lines) {
    for (const auto &op : ops) {
      // Three lines each way: the history grid has the built line in its history.
      struct grid *history = grid_create(12, 2, 100), *screen = grid_create(12, 3, 0);
      line.build(history, 0);
      grid_scroll_history(history, 8);
      line.build(screen, 0);
      ASSERT_EQ(history->hsize, 1u);
      const struct grid_line *gl = grid_get_line(history, 0);
      EXPECT_EQ(grid_line_is_ascii(gl), line.ascii) << line.name;
      // Any other line keeps its entries, and its extended entries if it has any, in blocks.
      if (!line.ascii) {
        EXPECT_TRUE(gl->flags & GRID_LINE_SLAB) << line.name;
        EXPECT_EQ((gl->flags & GRID_LINE_EXTD_SLAB) != 0, gl->extdsize != 0) << line.name;
      }
      EXPECT_FALSE(grid_line_is_ascii(grid_get_line(screen, 0)));
      op.op(history);
      op.op(screen);
      EXPECT_EQ(grid_state(history), grid_state(screen)) << line.name << ", " << op.name;
      grid_destroy(history);
      grid_destroy(screen);
    }
  }
}

// A line changed after it was stored in bytes goes back to entries, and is stored in bytes again
// when it next leaves the screen plain.
TEST(GridAscii, ConversionGoesBothWays) {
  struct grid *gd = grid_create(12, 1, 100);
  put_text(gd, 0, "plain");
  grid_scroll_history(gd, 8);
  ASSERT_TRUE(grid_line_is_ascii(grid_get_line(gd, 0)));
  struct grid_cell red = cell_of("r", 1);
  grid_set_cell(gd, 1, 0, &red);
  EXPECT_FALSE(grid_line_is_ascii(grid_get_line(gd, 0)));
  EXPECT_EQ(grid_row_text(gd, 0).substr(0, 5), "prain");

  // Back on screen (as a resize brings history back) and off again, plain once more.
  struct grid_cell p = cell_of("l");
  grid_set_cell(gd, 1, 0, &p);
  struct grid *copy = grid_create(12, 1, 100);
  grid_duplicate_lines(copy, 0, gd, 0, 1);
  grid_scroll_history(copy, 8);
  EXPECT_TRUE(grid_line_is_ascii(grid_get_line(copy, 0)));
  EXPECT_EQ(grid_row_text(copy, 0).substr(0, 5), "plain");
  grid_destroy(copy);
  grid_destroy(gd);
}

// Prompt marks are kept beside a line's extended entries rather than in every line: they must
// follow their line into the history (packed or not), through the trimming of the oldest lines,
// a rewrap both ways, a copy and a change to the line, and be gone with a cleared line.
TEST(GridMarks, PromptMarksFollowTheirLineThroughHistoryTrimAndRewrap) {
  struct grid *gd = grid_create(12, 2, 10);
  const unsigned int total = 25;
  // Line n reads "line<n>"; every third is a prompt line, every sixth from 3 with a wide
  // character too.
  auto is_prompt = [](unsigned int n) { return n % 3 == 0; };
  auto is_wide = [](unsigned int n) { return n % 6 == 3; };
  for (unsigned int n = 0; n < total; n++) {
    unsigned int y = gd->hsize + gd->sy - 1;
    put_text(gd, y, "line" + std::to_string(n));
    if (is_wide(n)) {
      struct grid_cell wide = cell_of("\xe4\xb8\xad");
      grid_set_cell(gd, 8, y, &wide);
      grid_set_padding(gd, 9, y, 8);
    }
    if (is_prompt(n))
      mark_prompt(gd, y, n);
    grid_view_scroll_region_up(gd, 0, gd->sy - 1, 8);
  }
  ASSERT_GT(gd->hcollected, 0u);

  // Each history line's marks are on its first row, what the number in its text says; rows that
  // continue a line have none. Returns the number of lines.
  auto check = [&](const char *when) {
    unsigned int lines = 0;
    for (unsigned int y = 0; y < gd->hsize; y++) {
      bool first = y == 0 || !(grid_get_line(gd, y - 1)->flags & GRID_LINE_WRAPPED);
      const struct grid_line *gl = grid_get_line(gd, y);
      std::string text;
      for (unsigned int r = y; r < gd->hsize + gd->sy; r++) {
        text += grid_take(grid_string_cells(gd, 0, r, gd->sx, nullptr, 0, nullptr));
        if (!(grid_get_line(gd, r)->flags & GRID_LINE_WRAPPED))
          break;
      }
      if (!first) {
        EXPECT_EQ(marks_text(gd, y), "0,0,0,0,0") << when << " row " << y;
        EXPECT_FALSE(gl->flags & GRID_LINE_PROMPT_MARKS) << when << " row " << y;
        continue;
      }
      EXPECT_EQ(text.substr(0, 4), "line") << when << " row " << y;
      if (text.size() < 5 || text.compare(0, 4, "line") != 0)
        continue;
      unsigned int n = (unsigned int)std::stoul(text.substr(4));
      std::string want = is_prompt(n) ? std::to_string(n) + "," + std::to_string(n + 2) + ",0," +
                                            std::to_string(n + 3) + "," + std::to_string(n + 1)
                                      : "0,0,0,0,0";
      EXPECT_EQ(marks_text(gd, y), want) << when << " line " << n;
      EXPECT_EQ((gl->flags & GRID_LINE_START_PROMPT) != 0, is_prompt(n)) << when << " line " << n;
      // Plain history lines are still kept in bytes, marks or not.
      if (!is_wide(n) && !(gl->flags & GRID_LINE_WRAPPED)) {
        EXPECT_TRUE(grid_line_is_ascii(gl)) << when << " line " << n;
      }
      lines++;
    }
    return lines;
  };
  unsigned int kept = check("trimmed");
  EXPECT_EQ(kept, gd->hsize);

  grid_reflow(gd, 5);
  gd->sx = 5;
  // The line on the screen's first row may now start in the history.
  EXPECT_GE(check("narrower"), kept);
  grid_reflow(gd, 12);
  gd->sx = 12;
  EXPECT_EQ(check("wider again"), kept);

  // As copy mode copies the pane's lines.
  struct grid *copy = grid_create(12, gd->hsize + gd->sy, 0);
  grid_duplicate_lines(copy, 0, gd, 0, gd->hsize + gd->sy);
  EXPECT_EQ(grid_state(copy), grid_state(gd));
  grid_destroy(copy);

  // A change to a packed prompt line in the history takes it back to entries, marks and all.
  unsigned int y = 0;
  while (!(grid_get_line(gd, y)->flags & GRID_LINE_START_PROMPT) ||
         !grid_line_is_ascii(grid_get_line(gd, y)))
    y++;
  std::string marks = marks_text(gd, y);
  struct grid_cell red = cell_of("r", 1);
  grid_set_cell(gd, 0, y, &red);
  EXPECT_FALSE(grid_line_is_ascii(grid_get_line(gd, y)));
  EXPECT_EQ(marks_text(gd, y), marks);
  grid_clear_lines(gd, y, 1, 8);
  EXPECT_EQ(marks_text(gd, y), "0,0,0,0,0");

  grid_clear_history(gd);
  grid_destroy(gd);
}

// Bytes the process has from malloc now, under the address sanitizer's allocator or glibc's.
size_t heap_in_use() {
#ifdef GRID_TEST_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// Line n of a mixed flood, written on row y: 24-bit colour text, wide and accented characters
// among plain ones, plain text of odd lengths (so that what follows in a block is not aligned),
// a link, and prompt marks on every fifth line.
void write_mixed(struct grid *gd, unsigned int y, unsigned int n) {
  const std::string text = "line" + std::to_string(n) + std::string(40 + n % 7, 'a' + n % 26);
  switch (n % 4) {
  case 0: {
    struct grid_cell gc = cell_of(" ", colour_join_rgb(n & 0xff, 1, 2), colour_join_rgb(3, n & 0xff, 4));
    grid_set_cells(gd, 0, y, &gc, text.data(), text.size());
    break;
  }
  case 1: {
    put_text(gd, y, text);
    struct grid_cell wide = cell_of("\xe4\xb8\xad", 2), acute = cell_of("\xc3\xa9");
    for (unsigned int x = 10; x + 1 < text.size(); x += 6) {
      grid_set_cell(gd, x, y, &wide);
      grid_set_padding(gd, x + 1, y, 8);
      grid_set_cell(gd, x + 3, y, &acute);
    }
    break;
  }
  case 2:
    put_text(gd, y, text);
    break;
  default: {
    put_text(gd, y, text);
    struct grid_cell link = cell_of("L");
    link.link = n;
    grid_set_cell(gd, 4, y, &link);
    break;
  }
  }
  if (n % 5 == 0)
    mark_prompt(gd, y, n % 50);
}

// A flood of mixed and coloured lines through a history that is trimmed as it fills: the lines'
// cells and entries go into the grid's blocks rather than allocations of their own, so the heap
// does not grow with the history; every line reads back as it was written, and can still be
// changed there (marks, a cell) afterwards; the blocks follow the history limit and go back when
// the history is cleared and the grid destroyed.
TEST(GridHistory, MixedLinesAreHeldInBlocksThatGoBackWhenTrimmed) {
  const size_t blocks_before = grid_slab_blocks();
  const unsigned int hlimit = 1500, rows = 4;
  struct grid *gd = grid_create(80, rows, hlimit);
  struct grid *screen = grid_create(80, 1, 0);  // each line written again where it stays put
  std::vector<std::string> states;
  auto scroll_in = [&](unsigned int n) {
    write_mixed(gd, gd->hsize + rows - 1, n);
    grid_view_scroll_region_up(gd, 0, rows - 1, 8);
  };
  auto expected = [&](unsigned int n) {
    grid_clear_lines(screen, 0, 1, 8);
    write_mixed(screen, 0, n);
    return grid_line_state(screen, 0);
  };

  unsigned int n = 0;
  for (; n < 200; n++)
    scroll_in(n);
  const size_t heap = heap_in_use();
  for (; n < 1200; n++)
    scroll_in(n);
  // A thousand lines more in the history: their records alone (32 bytes, the array grown by a
  // quarter at a time) are allowed, not the hundreds of bytes of entries each holds.
  EXPECT_LT(heap_in_use(), heap + 1000 * 64);
  EXPECT_GE(grid_slab_blocks() - blocks_before, 8u);

  size_t most = 0;
  for (; n < 6000; n++) {
    scroll_in(n);
    most = std::max(most, grid_slab_blocks() - blocks_before);
  }
  ASSERT_LE(gd->hsize, hlimit);
  const unsigned int first = n - rows + 1 - gd->hsize;
  // Some 700 bytes a line: a full history is about 16 blocks, with a tenth more before it is
  // trimmed and the open block. Blocks that trimmed lines left would make it 60 and more.
  EXPECT_LE(most, 20u);
  for (unsigned int y = 0; y < gd->hsize; y += 7)
    ASSERT_EQ(grid_line_state(gd, y), expected(first + y)) << y;

  // Changed where they are: marks set on a line, a cell stored over another, a cell past the
  // last, each on lines of each kind.
  for (unsigned int y = gd->hsize - 20; y < gd->hsize; y++) {
    grid_line_edit_marks(grid_get_line(gd, y))->output_x = (uint16_t)y;
    struct grid_cell red = cell_of("R", colour_join_rgb(255, 0, 0)), plain = cell_of("p");
    grid_set_cell(gd, 2, y, &red);
    grid_set_cell(gd, 70, y, &plain);
    grid_clear_lines(screen, 0, 1, 8);
    write_mixed(screen, 0, first + y);
    grid_line_edit_marks(grid_get_line(screen, 0))->output_x = (uint16_t)y;
    grid_set_cell(screen, 2, 0, &red);
    grid_set_cell(screen, 70, 0, &plain);
    EXPECT_EQ(grid_line_state(gd, y), grid_line_state(screen, 0)) << y;
  }
  // And those lines trimmed in turn, changed or not.
  for (unsigned int i = 0; i < 2 * hlimit; i++)
    scroll_in(n++);

  grid_clear_history(gd);
  EXPECT_LE(grid_slab_blocks() - blocks_before, 1u);  // only the grid's open block
  grid_destroy(gd);
  grid_destroy(screen);
  EXPECT_EQ(grid_slab_blocks(), blocks_before);
}

// A copy of history lines (copy mode takes one) has its own blocks: it reads the same after the
// source is gone, its lines change and grow as any, and all its blocks go back when it goes.
TEST(GridHistory, CopiesOfLinesInBlocksOutliveTheirSource) {
  const size_t blocks_before = grid_slab_blocks();
  struct grid *gd = grid_create(80, 2, 100);
  for (unsigned int n = 0; n < 60; n++) {
    write_mixed(gd, gd->hsize + 1, n);
    grid_view_scroll_region_up(gd, 0, 1, 8);
  }
  const unsigned int lines = gd->hsize + gd->sy;
  struct grid *copy = grid_create(80, lines, 0);
  grid_duplicate_lines(copy, 0, gd, 0, lines);
  const std::string before = grid_state(gd);
  grid_destroy(gd);
  EXPECT_EQ(grid_state(copy), before);

  struct grid_cell wide = cell_of("\xe4\xb8\xad", colour_join_rgb(1, 1, 1));
  for (unsigned int y = 0; y < lines; y += 3) {
    grid_set_cell(copy, 78, y, &wide);
    grid_set_padding(copy, 79, y, 8);
    grid_line_edit_marks(grid_get_line(copy, y))->end_x = 9;
    struct grid_cell back;
    grid_get_cell(copy, 78, y, &back);
    EXPECT_TRUE(grid_cells_equal(&back, &wide)) << y;
    EXPECT_EQ(grid_line_get_marks(grid_get_line(copy, y)).end_x, 9u) << y;
  }
  grid_destroy(copy);
  EXPECT_EQ(grid_slab_blocks(), blocks_before);
}

// Random lines (text in every kind of rendition, wide and long characters, links, tabs, clears,
// cells moved over others, prompt marks) written on the screen and scrolled into the history, by
// whole-screen and by region scrolls, then read back cell for cell against what the screen held:
// every way a line is packed must give back the same cells, on lines of ordinary width and of
// 10,000 columns, and with a history trimmed as it fills.
TEST(GridHistory, RandomLinesReadBackTheSameFromHistory) {
  const char *chars[] = {"a", "Z", "~", "\xc3\xa9", "\xe4\xb8\xad", "\xf0\x9f\x98\x80",
                         "\xe2\x9d\xa4\xef\xb8\x8f", " "};
  const struct {
    unsigned int sx, sy, hlimit, lines;
  } shapes[] = {{80, 4, 100000, 600}, {37, 3, 60, 300}, {10000, 2, 100000, 5}};
  const size_t blocks_before = grid_slab_blocks();
  for (const auto &shape : shapes) {
    std::mt19937 rng(shape.sx * 7919 + shape.lines);
    auto pick = [&](unsigned int n) { return (unsigned int)(rng() % n); };
    auto style = [&](struct grid_cell *gc) {
      switch (pick(7)) {
      case 0: gc->fg = (int)pick(8); break;
      case 1: gc->fg = (int)pick(256) | COLOUR_FLAG_256; gc->bg = (int)pick(8); break;
      case 2: gc->fg = colour_join_rgb((unsigned char)pick(256), (unsigned char)pick(256), 7); break;
      case 3: gc->attr = (unsigned short)(GRID_ATTR_BRIGHT | (pick(2) ? GRID_ATTR_UNDERSCORE_3 : 0)); break;
      case 4: gc->link = 1 + pick(50); break;
      case 5: gc->us = (int)pick(256) | COLOUR_FLAG_256; break;
      default: break;
      }
    };
    struct grid *gd = grid_create(shape.sx, shape.sy, shape.hlimit);
    std::vector<std::string> expected;
    for (unsigned int n = 0; n < shape.lines; n++) {
      const unsigned int y = gd->hsize;  // the top line, the one the next scroll takes
      const unsigned int ops = 1 + pick(shape.sx < 100 ? 30 : 400);
      for (unsigned int op = 0; op < ops; op++) {
        const unsigned int x = pick(shape.sx);
        switch (pick(6)) {
        case 0:
        case 1: {
          struct grid_cell gc = cell_of(" ");
          style(&gc);
          std::string text;
          for (unsigned int i = pick(shape.sx - x) + 1; i > 0; i--)
            text.push_back((char)(0x21 + pick(94)));
          grid_set_cells(gd, x, y, &gc, text.data(), text.size());
          break;
        }
        case 2: {
          struct grid_cell gc = cell_of(chars[pick(std::size(chars))]);
          style(&gc);
          if (gc.data.width == 2 && x + 1 >= shape.sx)
            break;
          grid_set_cell(gd, x, y, &gc);
          if (gc.data.width == 2)
            grid_set_padding(gd, x + 1, y, gc.bg);
          break;
        }
        case 3: {
          struct grid_cell gc = cell_of(" ");
          grid_set_tab(&gc, 1 + pick(8));
          grid_set_cell(gd, x, y, &gc);
          break;
        }
        case 4:
          grid_clear(gd, x, y, 1 + pick(shape.sx - x), 1,
                     pick(3) == 0 ? (unsigned int)colour_join_rgb(9, 9, 9) : 8);
          break;
        default: {
          const unsigned int dx = pick(shape.sx), nx = 1 + pick(shape.sx - std::max(x, dx));
          grid_move_cells(gd, dx, x, y, nx, 8);
          break;
        }
        }
      }
      if (pick(5) == 0)
        mark_prompt(gd, y, pick(shape.sx));
      expected.push_back(grid_line_state(gd, y));
      if (pick(3) == 0 && shape.sy > 2)
        grid_view_scroll_region_up(gd, 0, 1 + pick(shape.sy - 2), 8);
      else
        grid_view_scroll_region_up(gd, 0, shape.sy - 1, 8);
    }
    ASSERT_LE(gd->hsize, shape.hlimit);
    const size_t first = expected.size() - gd->hsize;
    for (unsigned int y = 0; y < gd->hsize; y++)
      ASSERT_EQ(grid_line_state(gd, y), expected[first + y]) << shape.sx << " wide, line " << y;
    grid_destroy(gd);
  }
  EXPECT_EQ(grid_slab_blocks(), blocks_before);
}

// A million distinct colours, 10,000 columns a line: each cell keeps its own, and the history
// holds them in about the room their entries need.
TEST(GridHistory, AMillionDistinctColoursReadBack) {
  const unsigned int sx = 10000, lines = 100;
  struct grid *gd = grid_create(sx, 1, 1000);
  auto colour = [](unsigned int i) {
    return colour_join_rgb((unsigned char)(i >> 16), (unsigned char)(i >> 8), (unsigned char)i);
  };
  for (unsigned int n = 0; n < lines; n++) {
    for (unsigned int x = 0; x < sx; x++) {
      struct grid_cell gc = cell_of("c", colour(n * sx + x));
      grid_set_cell(gd, x, gd->hsize, &gc);
    }
    grid_view_scroll_region_up(gd, 0, 0, 8);
  }
  ASSERT_EQ(gd->hsize, lines);
  for (unsigned int n = 0; n < lines; n++) {
    const struct grid_line *gl = grid_get_line(gd, n);
    ASSERT_EQ(gl->extdsize, sx) << n;
    for (unsigned int x = 0; x < sx; x++) {
      struct grid_cell gc;
      grid_get_cell(gd, x, n, &gc);
      ASSERT_EQ(gc.fg, colour(n * sx + x)) << n << "," << x;
      ASSERT_EQ(gc.data.data[0], 'c');
    }
  }
  grid_destroy(gd);
}

// Lines of coloured text written from left to right at the bottom of the screen, as a program
// flooding its pane writes them, go into the history in the entries they were written in rather
// than a copy; a line added to after it was left, or written above the bottom, is copied as
// before; all read back cell for cell as the screen held them.
TEST(GridHistory, ColouredLinesScrollIntoTheHistoryWhereTheyWereWritten) {
  const size_t blocks_before = grid_slab_blocks();
  const unsigned int sx = 120, sy = 5;
  struct grid *gd = grid_create(sx, sy, 400);
  std::mt19937 rng(90);
  // By line number since the grid began (trimming the history renumbers its lines): what each
  // line held on the screen, and for a line written at the bottom and not touched after, where
  // its entries were.
  std::map<unsigned int, std::string> expected;
  std::map<unsigned int, const void *> written;
  for (unsigned int n = 0; n < 600; n++) {
    const unsigned int bottom = gd->hsize + sy - 1;
    const unsigned int y = n % 7 == 3 ? gd->hsize + 1 : bottom;
    if (n % 11 == 5) {
      // Back to the line left before, with more cells than its entries have room for.
      struct grid_cell gc = cell_of(" ", colour_join_rgb(5, 6, 7));
      const std::string text(sx, 'z');
      grid_set_cells(gd, 0, bottom - 1, &gc, text.data(), text.size());
      written.erase(bottom - 1 + gd->hcollected);
    }
    for (unsigned int x = 0; x < sx - 10 && rng() % 16 != 0;) {
      struct grid_cell gc = cell_of(" ", colour_join_rgb((unsigned char)rng(), (unsigned char)rng(), 1),
                                    (int)(rng() % 256) | COLOUR_FLAG_256);
      std::string text(1 + rng() % 6, (char)('a' + rng() % 26));
      grid_set_cells(gd, x, y, &gc, text.data(), text.size());
      x += (unsigned int)text.size();
    }
    if (y == bottom)
      written[y + gd->hcollected] = grid_get_line(gd, y)->extddata;
    else
      written.erase(y + gd->hcollected);  // a line left before, written again
    expected[gd->hsize + gd->hcollected] = grid_line_state(gd, gd->hsize);
    grid_view_scroll_region_up(gd, 0, sy - 1, 8);
  }
  ASSERT_GT(gd->hcollected, 0u);
  unsigned int kept = 0;
  for (unsigned int y = 0; y < gd->hsize; y++) {
    const unsigned int line = y + gd->hcollected;
    ASSERT_EQ(grid_line_state(gd, y), expected[line]) << line;
    auto it = written.find(line);
    if (it != written.end() && it->second != nullptr) {
      EXPECT_EQ(grid_get_line(gd, y)->extddata, it->second) << line;
      kept++;
    }
  }
  EXPECT_GT(kept, gd->hsize / 2);
  grid_destroy(gd);
  EXPECT_EQ(grid_slab_blocks(), blocks_before);
}

TEST(GridView, PartialRegionScrollPutsTheTopLineIntoHistory) {
  struct grid *gd = grid_create(10, 4, 100);
  for (unsigned int y = 0; y < 4; y++)
    put_text(gd, y, std::string(1, (char)('a' + y)));
  grid_view_scroll_region_up(gd, 1, 2, 8);
  EXPECT_EQ(gd->hsize, 1u);
  EXPECT_EQ(grid_row_text(gd, 0)[0], 'b');
  EXPECT_EQ(grid_row_text(gd, 1)[0], 'a');
  EXPECT_EQ(grid_row_text(gd, 2)[0], 'c');
  EXPECT_EQ(grid_row_text(gd, 3)[0], ' ');
  EXPECT_EQ(grid_row_text(gd, 4)[0], 'd');
  grid_destroy(gd);
}

}  // namespace
