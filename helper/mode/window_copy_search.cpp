// Copy and view mode search: plain text and extended regular expressions, forward and backward,
// with wrap-around, the match marks on the visible rows with their time limits and count, and the
// text of the match under the cursor.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <regex.h>
#include <string>
#include <vector>

#include "helper/base/log.h"
#include "helper/base/xmalloc.h"
#include "helper/format/options.h"
#include "helper/mode/window_copy.h"
#include "helper/screen/screen_write.h"
#include "helper/session/window.h"

// Reads the monotonic clock, so a change of the system time during a search can't stretch or cut
// the measured time. The result is in milliseconds and only differences between two readings mean
// anything.
static unsigned long long window_copy_now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (unsigned long long)ts.tv_sec * 1000 + (unsigned long long)ts.tv_nsec / 1000000;
}

// The search reads time only through this pointer, so another clock can be put in its place. It
// must return milliseconds that don't go backwards, since elapsed time is an unsigned subtraction.
unsigned long long (*window_copy_search_clock)(void) = window_copy_now_ms;

// One character of a line as the search sees it.
struct search_char {
  unsigned long long key;  // the bytes (one-byte characters lowered when ignoring case)
  unsigned int x, y;       // its first cell
  unsigned int width;
  unsigned int offset;     // where its bytes start in the line's text
};

// One grid row, or several wrapped rows joined, held twice: chars for comparing keys and finding
// cells, text for regexec. Each character's offset ties the two together, so whatever is appended
// to one must be appended to the other.
struct search_line {
  std::vector<struct search_char> chars;
  std::string text;
  // Matches must begin below this index. Rows joined after the first get their own turn as first
  // row, so a match that crosses the wrap is reported once, by the row it starts on.
  unsigned int first_row_chars;  // characters that begin on the first row
};

// Packs a character into one integer so that matching compares numbers. Longer characters carry
// their size in the top byte, which keeps them apart from one-byte keys: the bytes C3 A9 give
// 0x0200000000A9C200. Only one-byte characters are folded, so other letters must match exactly
// even when case is ignored.
static unsigned long long window_copy_key(const struct utf8_data *ud, int cis) {
  if (ud->size == 1) {
    unsigned char c = ud->data[0];
    return cis ? (unsigned long long)tolower(c) : c;
  }
  unsigned long long key = 0x100ULL | ((unsigned long long)ud->size << 56);
  for (unsigned int i = 0; i < ud->size && i < 6; i++)
    key ^= (unsigned long long)ud->data[i] << (8 * (i + 1));
  return key;
}

// Appends to sl without clearing it, which lets the caller join rows by calling it again. A row
// without a grid line adds nothing.
static void window_copy_add_row(struct grid *gd, unsigned int py, int cis, struct search_line *sl) {
  const struct grid_line *gl = grid_peek_line(gd, py);
  if (gl == nullptr)
    return;
  sl->chars.reserve(sl->chars.size() + gl->cellused);
  sl->text.reserve(sl->text.size() + gl->cellused);
  struct grid_cell gc;
  bool ascii = grid_line_is_ascii(gl);
  struct grid_cell_entry byte_entry;
  for (unsigned int x = 0; x < gl->cellused; x++) {
    struct search_char ch;
    ch.x = x;
    ch.y = py;
    ch.offset = (unsigned int)sl->text.size();
    const struct grid_cell_entry *gce = &byte_entry;
    if (ascii)
      byte_entry = grid_ascii_entry(gl, x);
    else
      gce = &gl->celldata[x];
    // Plain cells hold their one byte in the entry itself, so the full cell is fetched only for
    // extended, padding and tab cells.
    if (!(gce->flags & (GRID_FLAG_EXTENDED | GRID_FLAG_PADDING | GRID_FLAG_TAB))) {
      unsigned char c = gce->data.data;
      ch.key = cis ? (unsigned long long)tolower(c) : c;
      ch.width = 1;
      sl->text.push_back((char)c);
      sl->chars.push_back(ch);
      continue;
    }
    grid_get_cell(gd, x, py, &gc);
    // A padding cell adds no character, so an index into chars is not a column. Code that needs
    // the column has to read x from the character.
    if (gc.flags & GRID_FLAG_PADDING)
      continue;
    if (gc.flags & GRID_FLAG_TAB) {
      ch.key = '\t';
      ch.width = gc.data.width;
      sl->text.push_back('\t');
    } else {
      ch.key = window_copy_key(&gc.data, cis);
      ch.width = gc.data.width;
      sl->text.append(reinterpret_cast<const char *>(gc.data.data), gc.data.size);
    }
    sl->chars.push_back(ch);
  }
}

// The characters of row py and, for matching across the wrap, the rows wrapped with it (up to
// the join limit).
static void window_copy_build_line(struct grid *gd, unsigned int py, int cis, int join,
                                   struct search_line *sl) {
  sl->chars.clear();
  sl->text.clear();
  window_copy_add_row(gd, py, cis, sl);
  sl->first_row_chars = (unsigned int)sl->chars.size();
  if (!join)
    return;
  // The width counts whole rows, not used cells, and a row is joined only while the sum stays
  // below the limit. This bounds the work for one very long wrapped line.
  unsigned int total = gd->hsize + gd->sy, width = gd->sx;
  const struct grid_line *gl = grid_peek_line(gd, py);
  while (gl != nullptr && (gl->flags & GRID_LINE_WRAPPED) && py + 1 < total &&
         width + gd->sx < WINDOW_COPY_SEARCH_MAX_LINE) {
    py++;
    width += gd->sx;
    window_copy_add_row(gd, py, cis, sl);
    gl = grid_peek_line(gd, py);
  }
}

// Either reg or keys is in use, as regex tells. reg may be freed only after a successful regcomp.
struct window_copy_pattern {
  int regex;
  regex_t reg;
  std::vector<unsigned long long> keys;
};

// Returns -1 for an expression that doesn't compile and for plain text that yields no characters.
// After -1 the callers don't call window_copy_pattern_free, as there is no compiled expression to
// release.
static int window_copy_pattern_start(struct window_copy_pattern *p, const char *text, int regex,
                                     int cis) {
  p->regex = regex;
  if (regex) {
    int flags = REG_EXTENDED | (cis ? REG_ICASE : 0);
    return regcomp(&p->reg, text, flags) == 0 ? 0 : -1;
  }
  struct utf8_data *ud = utf8_fromcstr(text);
  for (struct utf8_data *loop = ud; loop->size != 0; loop++)
    p->keys.push_back(window_copy_key(loop, cis));
  free(ud);
  return p->keys.empty() ? -1 : 0;
}

static void window_copy_pattern_free(struct window_copy_pattern *p) {
  if (p->regex)
    regfree(&p->reg);
}

// The character index holding byte offset off of the line's text.
static unsigned int window_copy_char_at(const struct search_line *sl, unsigned int off) {
  // Finds the first character that starts after off and steps back one, so an offset in the middle
  // of a character still gives that character. With offsets 0, 1 and 3, off 2 gives index 1.
  auto it = std::upper_bound(sl->chars.begin(), sl->chars.end(), off,
                             [](unsigned int o, const struct search_char &c) {
                               return o < c.offset;
                             });
  return it == sl->chars.begin() ? 0 : (unsigned int)(it - sl->chars.begin() - 1);
}

// Every match beginning on the line's first row, as [first, last] character indexes.
static void window_copy_line_matches(const struct search_line *sl,
                                     struct window_copy_pattern *p,
                                     std::vector<std::pair<unsigned int, unsigned int>> &out) {
  out.clear();
  if (sl->chars.empty())
    return;
  if (!p->regex) {
    size_t n = p->keys.size(), total = sl->chars.size();
    if (n > total)
      return;
    // Only the start is held to the first row; the compared characters may run on into the joined
    // rows.
    for (size_t i = 0; i < sl->first_row_chars && i + n <= total; i++) {
      if (sl->chars[i].key != p->keys[0])
        continue;
      size_t j = 1;
      while (j < n && sl->chars[i + j].key == p->keys[j])
        j++;
      if (j == n) {
        out.emplace_back((unsigned int)i, (unsigned int)(i + n - 1));
        // Together with the loop's own step this continues after the match, so matches don't
        // overlap: "aa" in "aaaa" gives [0, 1] and [2, 3].
        i += n - 1;
      }
    }
    return;
  }
  const char *text = sl->text.c_str();
  size_t off = 0, len = sl->text.size();
  unsigned int first_row_end = sl->first_row_chars < sl->chars.size()
                                   ? sl->chars[sl->first_row_chars].offset
                                   : (unsigned int)len;
  while (off < len || (off == 0 && len == 0)) {
    regmatch_t rm;
    // After the first round the text passed in begins in mid-line, and REG_NOTBOL keeps ^ from
    // matching there.
    if (regexec(&p->reg, text + off, 1, &rm, off == 0 ? 0 : REG_NOTBOL) != 0)
      break;
    size_t so = off + (size_t)rm.rm_so, eo = off + (size_t)rm.rm_eo;
    if (so >= first_row_end)
      break;
    // Empty matches are not reported, but the offset must still move or the loop would never end.
    // With "x*" on "axb", offset 0 matches empty, offset 1 gives [1, 1] and offset 2 matches empty
    // again.
    if (eo > so) {
      out.emplace_back(window_copy_char_at(sl, (unsigned int)so),
                       window_copy_char_at(sl, (unsigned int)(eo - 1)));
      off = eo;
    } else
      off = so + 1;
  }
}

// Decides whether case is ignored: "foo" also finds "Foo", while one capital in the text makes the
// search exact.
int window_copy_is_lowercase(const char *text) {
  for (const unsigned char *p = (const unsigned char *)text; *p != '\0'; p++) {
    if (*p != tolower(*p))
      return 0;
  }
  return 1;
}

// Text with none of these characters is searched as plain text, which needs no compiled
// expression.
static int window_copy_is_regex(const char *text) {
  return strpbrk(text, "^$*+()?[].\\") != nullptr;
}

// A count of -1 stands for no known count. The null pointer matters as well:
// window_copy_search_mark_at tests it before any mark is read.
void window_copy_clear_marks(struct window_mode_entry *wme) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  data->search_count = -1;
  data->search_more = 0;
  free(data->search_marks);
  data->search_marks = nullptr;
}

// Marks cover the visible rows only, row after row, with py counted from the top of the view. At a
// width of 80, cell (3, 2) has index 163. Returns -1 and leaves at unset when there are no marks
// or the cell lies outside.
int window_copy_search_mark_at(struct window_copy_data *data, unsigned int px, unsigned int py,
                               unsigned int *at) {
  unsigned int sx = screen_size_x(data->backing), rows = screen_size_y(&data->screen);
  if (data->search_marks == nullptr || py >= rows || px >= sx)
    return -1;
  *at = py * sx + px;
  return 0;
}

// Rebuilds the marks of the visible rows and, unless visible_only is set, counts the matches in
// the whole grid. Returns 0 with the marks cleared when the pattern can't be used or time runs
// out.
int window_copy_search_marks(struct window_mode_entry *wme, struct screen *ssp, int regex,
                             int visible_only) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  struct grid *gd = data->backing->grid;
  char *text = grid_string_cells(ssp->grid, 0, 0, screen_size_x(ssp), nullptr, 0, nullptr);
  // The one-row screen pads with spaces: only the text the user typed counts.
  size_t tl = strlen(text);
  // Trimming stops at the length of the search text, so spaces typed at its end stay part of the
  // pattern.
  while (tl > 0 && text[tl - 1] == ' ' && data->search_text != nullptr &&
         tl > strlen(data->search_text))
    text[--tl] = '\0';
  int cis = window_copy_is_lowercase(text);
  struct window_copy_pattern p;
  if (window_copy_pattern_start(&p, text, regex, cis) != 0) {
    free(text);
    window_copy_clear_marks(wme);
    return 0;
  }
  free(text);

  unsigned int sx = screen_size_x(data->backing), rows = screen_size_y(&data->screen);
  unsigned int top = window_copy_top_line(data), total = gd->hsize + gd->sy;
  unsigned int start, end;
  // Taken before the label, so a second pass shares the time limit with the first instead of
  // getting a new one.
  unsigned long long t0 = window_copy_search_clock();
  int whole = !visible_only;

again:
  if (whole) {
    start = 0;
    end = total;
  } else {
    start = top;
    // Goes back to the first row of a wrapped line, since a match that begins above the view can
    // reach into it.
    while (start > 0) {
      const struct grid_line *gl = grid_peek_line(gd, start - 1);
      if (gl == nullptr || !(gl->flags & GRID_LINE_WRAPPED))
        break;
      start--;
    }
    end = std::min(top + rows, total);
  }
  free(data->search_marks);
  data->search_marks = static_cast<unsigned char *>(xcalloc((size_t)rows * sx, 1));
  // Each match is written with its own number and 0 means unmarked, so the number skips 0 when it
  // comes round after 255. Neighbouring matches therefore stay distinct: "foofoo" searched for
  // "foo" is marked 1 1 1 2 2 2.
  data->search_gen = 1;
  unsigned int found = 0;
  int stopped = 0;
  struct search_line sl;
  std::vector<std::pair<unsigned int, unsigned int>> matches;
  for (unsigned int py = start; py < end; py++) {
    window_copy_build_line(gd, py, cis, 1, &sl);
    window_copy_line_matches(&sl, &p, matches);
    for (auto &m : matches) {
      found++;
      for (unsigned int i = m.first; i <= m.second; i++) {
        const struct search_char &c = sl.chars[i];
        if (c.y < top || c.y >= top + rows)
          continue;
        // A wide character marks all its cells and one of width 0 still marks one. The bound on sx
        // keeps the marks from spilling into the next row.
        for (unsigned int w = 0; w < std::max(1u, c.width) && c.x + w < sx; w++)
          data->search_marks[(c.y - top) * sx + c.x + w] = data->search_gen;
      }
      data->search_gen = data->search_gen == 255 ? 1 : data->search_gen + 1;
    }
    unsigned long long elapsed = window_copy_search_clock() - t0;
    // Past this limit even the marks are given up. While search_timed_out is set,
    // window_copy_search returns before looking for anything.
    if (elapsed > WINDOW_COPY_SEARCH_TIMEOUT) {
      window_copy_clear_marks(wme);
      data->search_timed_out = 1;
      window_copy_pattern_free(&p);
      return 0;
    }
    // This limit ends only the count over the whole grid; the visible rows still get their marks
    // in a second pass.
    if (whole && elapsed > WINDOW_COPY_SEARCH_ALL_TIMEOUT) {
      stopped = 1;
      break;
    }
  }
  if (whole) {
    if (stopped) {
      // A stopped count is rounded down to a figure that is surely exceeded, with search_more set:
      // 350 found becomes 100. Ten or fewer is reported as unknown.
      if (found > 1000)
        data->search_count = 1000;
      else if (found > 100)
        data->search_count = 100;
      else if (found > 10)
        data->search_count = 10;
      else
        data->search_count = -1;
      data->search_more = 1;
      // The stopped pass may not have reached the view, so the marks are built again for the
      // visible rows. With whole at 0 that pass leaves the count just stored alone.
      whole = 0;
      goto again;
    }
    data->search_count = (int)found;
    data->search_more = 0;
  }
  window_copy_pattern_free(&p);
  return 1;
}

// Marks belong to one position of the view, so they need rebuilding when it moves. The total
// doesn't depend on the view and is kept, unless marking failed and cleared it.
void window_copy_search_remark(struct window_mode_entry *wme) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  if (data->search_text == nullptr)
    return;
  struct screen ss;
  screen_init(&ss, std::max(1u, utf8_cstrwidth(data->search_text)), 1, 0);
  struct screen_write_ctx ctx;
  screen_write_start(&ctx, &ss);
  screen_write_nputs(&ctx, -1, &grid_default_cell, "%s", data->search_text);
  screen_write_stop(&ctx);
  int regex = data->search_regex && window_copy_is_regex(data->search_text);
  int count = data->search_count, more = data->search_more;
  window_copy_search_marks(wme, &ss, regex, 1);
  if (data->search_marks != nullptr) {
    data->search_count = count;
    data->search_more = more;
  }
  screen_free(&ss);
}

// Looks for the next match from (fx, fy) toward the end (forward) or the start; the match's
// first cell goes to (px, py).
static int window_copy_search_range(struct grid *gd, struct window_copy_pattern *p, int cis,
                                    int forward, unsigned int fx, unsigned int fy,
                                    unsigned int endy, unsigned int *px, unsigned int *py) {
  struct search_line sl;
  std::vector<std::pair<unsigned int, unsigned int>> matches;
  unsigned int total = gd->hsize + gd->sy;
  if (total == 0)
    return 0;
  if (forward) {
    for (unsigned int y = fy; y <= endy && y < total; y++) {
      window_copy_build_line(gd, y, cis, 1, &sl);
      window_copy_line_matches(&sl, p, matches);
      for (auto &m : matches) {
        const struct search_char &c = sl.chars[m.first];
        if (y == fy && c.x < fx)
          continue;
        *px = c.x;
        *py = c.y;
        return 1;
      }
    }
    return 0;
  }
  // The test comes before the decrement, so the unsigned row can reach 0: fy 2 with endy 0 visits
  // rows 2, 1 and 0.
  for (unsigned int y = fy + 1; y-- > endy;) {
    window_copy_build_line(gd, y, cis, 1, &sl);
    window_copy_line_matches(&sl, p, matches);
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
      const struct search_char &c = sl.chars[it->first];
      if (y == fy && c.x > fx)
        continue;
      *px = c.x;
      *py = c.y;
      return 1;
    }
    if (y == 0)
      break;
  }
  return 0;
}

// The end of the marked match that covers (x, row), as a backing position after it.
static int window_copy_match_end(struct window_copy_data *data, unsigned int x, unsigned int row,
                                 unsigned int *ex) {
  unsigned int at;
  if (window_copy_search_mark_at(data, x, row, &at) != 0 || data->search_marks[at] == 0)
    return 0;
  unsigned int sx = screen_size_x(data->backing);
  unsigned char n = data->search_marks[at];
  while (x + 1 < sx && data->search_marks[row * sx + x + 1] == n)
    x++;
  *ex = x + 1;
  return 1;
}

int window_copy_search(struct window_mode_entry *wme, int direction, int regex) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  struct window_pane *wp = wme->wp;
  struct grid *gd = data->backing->grid;
  if (data->search_text == nullptr)
    return 0;
  // Done before the comparison with wp->searchregex, which stores this reduced value, so repeating
  // such a search counts as the same search.
  if (regex && !window_copy_is_regex(data->search_text))
    regex = 0;
  data->search_direction = direction;
  if (data->search_timed_out)
    return 0;

  int visible_only;
  // The whole grid is counted for a new text or kind of search, or when search_all asks for it
  // once. Repeating the same search refreshes only the visible marks and keeps the count.
  if (data->search_all || wp->searchstr == nullptr || wp->searchregex != regex) {
    data->search_all = 0;
    visible_only = 0;
  } else if (strcmp(wp->searchstr, data->search_text) == 0)
    visible_only = 1;
  else {
    // The forward step below reads the marks to jump over the match under the cursor, so marks of
    // another text must be gone by then.
    window_copy_clear_marks(wme);
    visible_only = 0;
  }
  free(wp->searchstr);
  wp->searchstr = xstrdup(data->search_text);
  wp->searchregex = regex;

  if (*data->search_text == '\0')
    return 0;
  struct screen ss;
  screen_init(&ss, std::max(1u, utf8_cstrwidth(data->search_text)), 1, 0);
  struct screen_write_ctx ctx;
  screen_write_start(&ctx, &ss);
  screen_write_nputs(&ctx, -1, &grid_default_cell, "%s", data->search_text);
  screen_write_stop(&ctx);

  int cis = window_copy_is_lowercase(data->search_text);
  int wrap = (int)options_get_number(wp->window->options, "wrap-search");
  struct window_copy_pattern p;
  if (window_copy_pattern_start(&p, data->search_text, regex, cis) != 0) {
    window_copy_clear_marks(wme);
    screen_free(&ss);
    return 0;
  }

  unsigned int total = gd->hsize + gd->sy;
  unsigned int fx = data->cursor_x, fy = window_copy_cursor_line(data);
  unsigned int sx = gd->sx;
  if (direction) {
    // With mode_keys 1 the cursor rests on the first cell of the match, so the search must start
    // after it. With 0 the cursor was already put behind the match.
    if (data->mode_keys == 1) {
      unsigned int ex;
      if (data->search_marks != nullptr &&
          window_copy_match_end(data, data->cursor_x, data->cursor_y, &ex))
        fx = ex;
      else
        fx++;
      if (fx >= sx || fx > window_copy_find_length(wme, fy)) {
        if (fy + 1 < total) {
          fx = 0;
          fy++;
        } else if (wrap) {
          fx = 0;
          fy = 0;
        } else
          fx = data->cursor_x;
      }
    }
  } else {
    // Starts one cell to the left so that a match beginning at the cursor isn't found again. At
    // column 0 it moves up a row with fx at sx, which lets every match on that row through.
    if (fx > 0)
      fx--;
    else if (fy > 0) {
      fy--;
      fx = sx;
    } else if (wrap) {
      fy = total - 1;
      fx = sx;
    }
  }

  unsigned int px = 0, py = 0;
  int found = window_copy_search_range(gd, &p, cis, direction, fx, fy,
                                       direction ? total - 1 : 0, &px, &py);
  // The second range includes row fy again, because matches on the far side of the starting column
  // were passed over the first time. A lone match is found again this way.
  if (!found && wrap) {
    if (direction)
      found = window_copy_search_range(gd, &p, cis, 1, 0, 0, fy, &px, &py);
    else
      found = window_copy_search_range(gd, &p, cis, 0, sx, total - 1, fy, &px, &py);
  }
  if (found) {
    // Scrolling must come first: marks are laid out from the view's top line, and the step after
    // them looks up the match at the new cursor.
    window_copy_scroll_to(wme, px, py, 1);
    window_copy_search_marks(wme, &ss, regex, visible_only);
    if (direction && data->mode_keys == 0) {
      unsigned int ex;
      if (window_copy_match_end(data, data->cursor_x, data->cursor_y, &ex)) {
        // A match that reaches the right edge ends at sx, which is no column, so the cursor stays
        // on the last one.
        if (ex >= sx)
          ex = sx - 1;
        data->cursor_x = ex;
      }
    }
  }
  window_copy_pattern_free(&p);
  screen_free(&ss);
  window_copy_redraw_screen(wme);
  return found;
}

// Returns a newly allocated string, which the caller must free, or null when no match is at the
// cursor. The text is taken from the cursor's row only.
char *window_copy_match_at_cursor(struct window_copy_data *data) {
  unsigned int at;
  if (window_copy_search_mark_at(data, data->cursor_x, data->cursor_y, &at) != 0)
    return nullptr;
  unsigned int sx = screen_size_x(data->backing);
  unsigned int row = data->cursor_y, x = data->cursor_x;
  unsigned char n = data->search_marks[at];
  // The cursor may sit just behind a match, where a forward search with mode_keys 0 leaves it, so
  // the cell to the left is tried too. For "foo" at columns 4 to 6 the cursor is at 7 and column 6
  // has the mark.
  if (n == 0 && x > 0) {
    x--;
    n = data->search_marks[row * sx + x];
  }
  if (n == 0)
    return nullptr;
  unsigned int sx0 = x, ex = x;
  // Comparing with n, not just with 0, stops at the edge of a match that touches the next one.
  while (sx0 > 0 && data->search_marks[row * sx + sx0 - 1] == n)
    sx0--;
  while (ex + 1 < sx && data->search_marks[row * sx + ex + 1] == n)
    ex++;
  struct grid *gd = data->backing->grid;
  unsigned int py = window_copy_top_line(data) + row;
  std::string out;
  struct grid_cell gc;
  for (unsigned int i = sx0; i <= ex; i++) {
    grid_get_cell(gd, i, py, &gc);
    if (gc.flags & GRID_FLAG_PADDING)
      continue;
    if (gc.flags & GRID_FLAG_TAB)
      out.push_back('\t');
    else
      out.append(reinterpret_cast<const char *>(gc.data.data), gc.data.size);
  }
  return xstrdup(out.c_str());
}
