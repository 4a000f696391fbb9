// Runs of decoded text, written straight into the grid along the paths screen_write_cell takes
// for the common characters.
#include "helper/screen/screen_write.h"

#include <cstddef>
#include <cstring>
#include <endian.h>

#include "helper/base/colour.h"
#include "helper/screen/screen_write_internal.h"
#include "helper/screen/screen_services.h"

// Before a character is stored, scrolling queued for drawing is flushed. Unseen with nothing
// queued, that flush only forgets the scrolling: done here, as it is asked for every character.
static void screen_write_flush_before_cell(struct screen_write_ctx *ctx, bool draw) {
  if (!draw && (ctx->flags & SCREEN_WRITE_NOTHING_QUEUED)) {
    ctx->scrolled = 0;
    ctx->bg = 8;
  } else {
    screen_write_collect_flush(ctx, 1, "screen_write_cell");
  }
}

// The packed form (grid_pack_char) of characters of four bytes, by their bytes, without the
// width: a character's place in the table of long characters never changes once it has one, and
// text repeats a few such characters (emoji), which are then packed without the table's lookup.
// One for the process, as writing is done on one thread.
struct screen_write_packed_char {
  uint32_t word;  // 0 for none: a character of four bytes starts with F0 to F4
  utf8_char uc;
};
static struct screen_write_packed_char screen_write_packed_chars[256];

static inline utf8_char screen_write_pack_four(const unsigned char *data, unsigned int width) {
  constexpr utf8_char width_bits = (utf8_char)7 << 29;
  uint32_t word;
  memcpy(&word, data, sizeof word);
  struct screen_write_packed_char *slot = &screen_write_packed_chars[(word * 0x9e3779b1u) >> 24];
  if (slot->word == word)
    return slot->uc | (utf8_char)(width + 1) << 29;
  struct utf8_data ud;
  memset(&ud, 0, sizeof ud);
  memcpy(ud.data, data, 4);
  ud.size = ud.have = 4;
  ud.width = (unsigned char)width;
  utf8_char uc;
  // A full table gives the replacement, which is not kept: the character is looked up again.
  if (utf8_from_data(&ud, &uc) == UTF8_RESULT_DONE) {
    slot->word = word;
    slot->uc = uc & ~width_bits;
  }
  return uc;
}

// The packed form of a record of one to three bytes (utf8_pack_small), from its bytes read as
// one word rather than one at a time: a record is zero past its size (as append_to_prev relies
// on too), so nothing need be cut from them.
static inline utf8_char screen_write_pack_small(const struct screen_write_char *c,
                                                unsigned int width) {
  uint32_t word;
  memcpy(&word, c->data, sizeof word);
  return (utf8_char)le32toh(word) | (utf8_char)c->size << 24 | (utf8_char)(width + 1) << 29;
}

// The same for the joined cells of five to eight bytes and the characters of four that end runs
// (a letter and its marks, an emoji and its modifier or selector), by their bytes and size: a
// run's last character, and every joined one, is packed once nothing more joins it, and mixed
// text repeats a few of them. Longer cells (ZWJ sequences) are fewer and keep the table's memo.
struct screen_write_packed_cell {
  uint64_t word;  // the bytes, zero past the size
  uint8_t size;   // 0 for none
  utf8_char uc;
};
static struct screen_write_packed_cell screen_write_packed_cells[256];

// The slot of a cell of four to eight bytes, with its bytes as one word, zero past its size.
static inline struct screen_write_packed_cell *screen_write_packed_slot(const struct utf8_data *ud,
                                                                        uint64_t *word) {
  memcpy(word, ud->data, sizeof *word);
  *word &= ~0ull >> (64 - 8 * ud->size);
  return &screen_write_packed_cells[((*word ^ ud->size) * 0x9e3779b97f4a7c15ull) >> 56];
}

// Whether a cell is one packed a moment ago, and its packed form when it is.
static inline bool screen_write_packed_before(const struct utf8_data *ud, utf8_char *uc) {
  if (ud->size < 4 || ud->size > 8 || ud->width > 2)
    return false;
  uint64_t word;
  const struct screen_write_packed_cell *slot = screen_write_packed_slot(ud, &word);
  if (slot->size != ud->size || slot->word != word)
    return false;
  *uc = slot->uc | (utf8_char)(ud->width + 1) << 29;
  return true;
}

// The same for a long cell whose key in the table utf8_prefetch gave.
static inline utf8_char screen_write_pack_cell_keyed(const struct utf8_data *ud, uint32_t key) {
  constexpr utf8_char width_bits = (utf8_char)7 << 29;
  utf8_char uc;
  if (ud->size < 4 || ud->size > 8 || ud->width > 2) {
    if (ud->width > 2)
      return grid_pack_char(ud);
    utf8_from_data_keyed(ud, key, &uc);  // the replacement is stored when packing fails
    return uc;
  }
  uint64_t word;
  struct screen_write_packed_cell *slot = screen_write_packed_slot(ud, &word);
  if (slot->size == ud->size && slot->word == word)
    return slot->uc | (utf8_char)(ud->width + 1) << 29;
  // A full table gives the replacement, which is not kept: the cell is looked up again.
  if (utf8_from_data_keyed(ud, key, &uc) == UTF8_RESULT_DONE) {
    slot->word = word;
    slot->size = ud->size;
    slot->uc = uc & ~width_bits;
  }
  return uc;
}

static inline utf8_char screen_write_pack_cell(const struct utf8_data *ud) {
  constexpr utf8_char width_bits = (utf8_char)7 << 29;
  if (ud->size < 4 || ud->size > 8 || ud->width > 2)
    return grid_pack_char(ud);
  uint64_t word;
  struct screen_write_packed_cell *slot = screen_write_packed_slot(ud, &word);
  if (slot->size == ud->size && slot->word == word)
    return slot->uc | (utf8_char)(ud->width + 1) << 29;
  utf8_char uc;
  // A full table gives the replacement, which is not kept: the cell is looked up again.
  if (utf8_from_data(ud, &uc) == UTF8_RESULT_DONE) {
    slot->word = word;
    slot->size = ud->size;
    slot->uc = uc & ~width_bits;
  }
  return uc;
}

// A character of one byte and one column, which screen_write_cell puts in a cell of its own
// whatever the cell before it holds: printable ASCII among other text.
// The record's last four bytes as one word: its size in the lowest byte, then width, ascii and
// plain. Tested as a word, without a branch for each part: mixed text changes from one kind of
// character to another every few characters, and each such branch goes wrong as often as not.
static inline uint32_t screen_write_char_tail(const struct screen_write_char *c) {
  static_assert(sizeof(struct screen_write_char) == 8 &&
                offsetof(struct screen_write_char, size) == 4 &&
                offsetof(struct screen_write_char, plain) == 7);
  uint32_t tail;
  memcpy(&tail, &c->size, sizeof tail);
  return le32toh(tail);
}
static inline bool screen_write_one_byte(uint32_t tail) { return (tail & 0xffff) == 0x0101; }

// Whether a character after a plain or ASCII one takes a cell of its own: a plain one or one of
// one byte.
static inline bool screen_write_own_cell(const struct screen_write_char *c) {
  const uint32_t tail = screen_write_char_tail(c);
  // (key - 1) has its top bit set only for a key of 0, one byte of one column: one test of one
  // word, which the compiler does not split into a branch for each kind.
  const uint32_t key = (tail & 0xffff) ^ 0x0101;
  return ((tail >> 24) | (key - 1) >> 31) != 0;
}

// What screen_write_chars knows between one character and the next: the rendition, the cell
// before the cursor as it will be stored, what is still to draw, to cut from the queue and to
// store. Its parts are inline so that the writer's loop is compiled as one function.
namespace {
struct screen_write_chars_state {
  struct screen_write_ctx *ctx;
  struct screen *s;
  struct grid *gd;
  unsigned int sx;
  // The paths taken here (see screen_write_chars); by_line: the lines changed are redrawn whole;
  // draw: each cell is drawn as it is stored; gather: the cells are stored in runs.
  bool fast, by_line, draw, gather;
  int vs_wide = -1;
  // plain is the rendition with no character, never changed below: cells are made from it
  // rather than copied from one, whose bytes were only just written.
  struct grid_cell plain, one, prev;
  // prev is the cell before the cursor as a read gives it, prev_n columns back; prev_joinable is
  // whether a character may join it at all.
  bool have_prev = false, prev_joinable = false;
  unsigned int prev_n = 1;
  // pending: prev is stored but not yet drawn, with pending_ctx made when it was stored;
  // pending_widened: a selector made it wide since, which the client's terminal may not agree
  // with, so the client forgets where its cursor is around it as screen_write_combine does.
  struct tty_ctx pending_ctx;
  bool pending = false, pending_widened = false;
  // Cells drawn here differ in their context only by their place: once the writer's first
  // context has started the update, one is made and copied for each cell. A writer with its own
  // callback makes each as usual.
  struct tty_ctx cell_ctx;
  bool have_cell_ctx = false;
  // Characters stored side by side on one line cut what is queued under them once, for all of
  // them, before anything else reads or changes the queue: a cut per character would split the
  // clear a scroll queued for the line at every one.
  unsigned int cut_x = 0, cut_y = 0, cut_n = 0;
  // The cell before the cursor goes into the grid once nothing more joins it: a character and the
  // marks, modifiers and ZWJ parts that follow it are stored once, whole, instead of once for each
  // part, and no part but the last takes a place in the table of long characters. Nothing reads
  // that cell of the grid in between: every path but a join stores it first, and a selector that
  // widens it stores it before anything queued is drawn.
  bool unstored = false;
  unsigned int unstored_x = 0, unstored_y = 0;
  // Where nothing is drawn, the characters stored side by side on the cursor's line are gathered
  // and stored together (grid_set_chars) before anything else reads or changes the grid, instead
  // of each through grid_set_cell and grid_set_padding: a line of mixed text is one store. While
  // anything is gathered it ends at the cursor, and prev is its last character; prev_in_run says
  // that character's packed form is still to be made, as prev may be joined yet. The cells past
  // the cursor are as they were before the run: where the line had no wide characters, the run
  // did not put any there.
  struct grid_char run[256];
  size_t run_n = 0;
  // The run's long cells (four bytes or more), whose places in the table of long characters are
  // looked up together when the run is stored, in the order the cells came, and before any other
  // character takes a place there: each lookup of a character the table has never held reads a
  // slot of its index at random, which a flood of combining marks does for nearly every letter,
  // and the reads, started as each cell is finished, then wait for memory side by side instead
  // of one after the other.
  struct unpacked_cell {
    size_t at;
    uint32_t key;  // the table's key for the cell (utf8_prefetch)
    struct utf8_data data;
  };
  struct unpacked_cell unpacked[256];
  size_t unpacked_n = 0;
  unsigned int run_x = 0, run_y = 0;
  bool prev_in_run = false;
  // Whether the cell before the cursor is one a plain character never joins (screen_write_char):
  // one that starts with a plain or ASCII character (starts_plain) and does not end with a ZWJ.
  // Known only from what was written here, so false until something is.
  bool plain_before = false, starts_plain = false;

  // How a character other than plain text or ASCII is written: in a cell of its own, joined to
  // the cell before it, dropped, or by screen_write_cell.
  enum how { OWN, JOIN, DROP, GENERAL };

  inline void start(struct screen_write_ctx *, const struct grid_cell *, size_t);
  inline void make_pending(unsigned int x, unsigned int y);
  inline void apply_cut();
  inline void draw_pending();
  inline void mark_line(unsigned int y);
  inline void before_cell();
  inline void finish_prev_in_run();
  inline void pack_unpacked();
  inline void store_run();
  inline void wrap_line();
  inline struct grid_char *run_slot(unsigned int x);
  inline void store_prev();
  inline void append_to_prev(const struct screen_write_char *c);
  inline void leave_prev_unstored(unsigned int x, unsigned int y);
  inline void make_one(const struct screen_write_char *ch);
  inline void read_prev();
  inline size_t plain_stretch(const struct screen_write_char *chars, size_t n, size_t i);
  inline void ascii_stretch(const struct screen_write_char *chars, size_t i);
  inline bool join_mark(const struct screen_write_char *ch, uint32_t bytes);
  inline size_t join_more_marks(const struct screen_write_char *chars, size_t n, size_t i);
  inline size_t drop_more_marks(const struct screen_write_char *chars, size_t n, size_t i);
  inline bool pairs(const struct screen_write_char *ch, uint32_t bytes);
  inline how choose(const struct screen_write_char *ch, uint32_t bytes, bool *force_wide);
  inline void join(const struct screen_write_char *ch, uint32_t bytes, bool force_wide);
  inline void general(const struct screen_write_char *ch);
  inline void own(const struct screen_write_char *ch);
};

// A cell joined here is stored again in full, which needs room in the table of long characters
// for each: a full table stores something else, which only a read gives back. Shown to a client,
// a cell is drawn once nothing more joins it: the marks, selectors and rest of a ZWJ sequence
// that follow a character change only the grid, and the cell goes out once, whole.
//
// While the pane floods, what is drawn is the lines the characters land on, whole, at the next
// flush (SCREEN_WRITE_FLOOD): the characters are stored as where nothing is drawn, nothing is
// flushed for them, and each line they change is marked to be redrawn.
inline void screen_write_chars_state::start(
    struct screen_write_ctx *wctx, const struct grid_cell *gc, size_t n) {
  ctx = wctx;
  s = ctx->s;
  gd = s->grid;
  sx = screen_size_x(s);
  fast = (s->mode & MODE_WRAP) && !(s->mode & (MODE_INSERT | MODE_SYNC)) && s->sel == nullptr &&
         !(gc->flags & (GRID_FLAG_PADDING | GRID_FLAG_SELECTED | GRID_FLAG_TAB)) &&
         utf8_table_has_room(n);
  by_line = fast && (ctx->flags & (SCREEN_WRITE_UNSEEN | SCREEN_WRITE_FLOOD)) == SCREEN_WRITE_FLOOD;
  draw = !(ctx->flags & SCREEN_WRITE_UNSEEN) && !by_line;
  gather = fast && !draw;
  memcpy(&plain, gc, sizeof plain);
  plain.flags &= ~GRID_FLAG_CLEARED;
  memset(&plain.data, 0, sizeof plain.data);
  memcpy(&one, &plain, sizeof one);
}

inline void screen_write_chars_state::make_pending(unsigned int x,
                                                                          unsigned int y) {
  if (have_cell_ctx) {
    memcpy(&pending_ctx, &cell_ctx, sizeof pending_ctx);
  } else {
    bool started = (ctx->flags & SCREEN_WRITE_SYNC) != 0;
    screen_write_init_tty_ctx(ctx, &pending_ctx, 0, 0);
    if (started && ctx->init_ctx_cb == nullptr) {
      memcpy(&cell_ctx, &pending_ctx, sizeof cell_ctx);
      have_cell_ctx = true;
    }
  }
  pending_ctx.ocx = x;
  pending_ctx.ocy = y;
  pending = true;
  pending_widened = false;
}

inline void screen_write_chars_state::apply_cut() {
  if (cut_n == 0)
    return;
  unsigned int cx = s->cx, cy = s->cy;
  s->cx = cut_x;
  s->cy = cut_y;
  screen_write_collect_cut(ctx, cut_x, cut_n);
  s->cx = cx;
  s->cy = cy;
  cut_n = 0;
}

inline void screen_write_chars_state::draw_pending() {
  if (!pending)
    return;
  pending = false;
  if (!screen_write_should_draw(ctx, pending_ctx.ocy, 1))
    return;
  pending_ctx.cell = &prev;
  if (pending_widened)
    pending_ctx.flags |= TTY_CTX_COMBINED_WIDE;
  // Left of the cell, the cut not yet made has taken away all that is queued when the two were
  // stored side by side; anywhere else the cut changes nothing queued there, unless the queue is
  // to be drawn, which it must not be with the cut still to make.
  unsigned int x = pending_ctx.ocx, y = pending_ctx.ocy;
  if (!(cut_n != 0 && y == cut_y && x > cut_x && x - 1 < cut_x + cut_n)) {
    if (cut_n != 0 && x != 0 && prev.data.size >= 2 && screen_write_queued_at(ctx, x - 1, y))
      apply_cut();
    screen_write_flush_left_of(ctx, &prev, x, y);
  }
  screen_services.draw_on_clients(screen_services.draw_one_cell, &pending_ctx);
}

inline void screen_write_chars_state::mark_line(unsigned int y) {
  if (by_line)
    screen_write_redraw_row(ctx, y);
}

// Scrolling queued stays queued for lines drawn whole: it goes out before them at the flush.
inline void screen_write_chars_state::before_cell() {
  if (!by_line)
    screen_write_flush_before_cell(ctx, draw);
}

inline void screen_write_chars_state::finish_prev_in_run() {
  if (!prev_in_run)
    return;
  prev_in_run = unstored = false;
  run[run_n - 1].width = prev.data.width;
  if (prev.data.size < 4) {
    run[run_n - 1].uc = screen_write_pack_cell(&prev.data);
    return;
  }
  // Mixed text repeats its few long cells (an emoji and its modifier): one packed a moment ago
  // needs no lookup in the table, and looking ahead for it would only cost its hashing twice.
  if (screen_write_packed_before(&prev.data, &run[run_n - 1].uc))
    return;
  struct unpacked_cell *u = &unpacked[unpacked_n++];
  u->at = run_n - 1;
  memcpy(&u->data, &prev.data, sizeof u->data);
  u->key = utf8_prefetch(prev.data.data, prev.data.size);
}

inline void screen_write_chars_state::pack_unpacked() {
  for (size_t i = 0; i < unpacked_n; i++)
    run[unpacked[i].at].uc = screen_write_pack_cell_keyed(&unpacked[i].data, unpacked[i].key);
  unpacked_n = 0;
}

inline void screen_write_chars_state::store_run() {
  if (run_n == 0)
    return;
  finish_prev_in_run();
  pack_unpacked();
  mark_line(run_y);
  grid_view_set_chars(gd, run_x, run_y, &plain, run, run_n);
  run_n = 0;
}

// The cursor past the line's end goes to the start of the next, the run so far stored first;
// drawn character by character, what is queued goes out before the new line's cells.
inline void screen_write_chars_state::wrap_line() {
  store_run();
  screen_write_linefeed(ctx, 1, 8);
  screen_write_place_cursor(ctx, 0, -1);
  if (!by_line)
    screen_write_collect_flush(ctx, 0, "screen_write_cell");
}

// Room for one more character in the run, at column x of the cursor's line.
inline struct grid_char *screen_write_chars_state::run_slot(unsigned int x) {
  if (run_n == sizeof run / sizeof run[0]) {
    store_run();
    run_n = 0;  // as it is: said again for the compiler, which cannot see it
  }
  if (run_n == 0) {
    run_x = x;
    run_y = s->cy;
  }
  return &run[run_n++];
}

inline void screen_write_chars_state::store_prev() {
  if (!unstored)
    return;
  if (prev_in_run) {
    finish_prev_in_run();
    return;
  }
  unstored = false;
  mark_line(unstored_y);
  grid_view_set_cell(gd, unstored_x, unstored_y, &prev);
}

// A character joins the cell before the cursor: its bytes go on the end of prev, all four where
// they fit, the rest being zero as past the end of prev.
inline void screen_write_chars_state::append_to_prev(
    const struct screen_write_char *c) {
  if (prev.data.size + sizeof c->data <= UTF8_SIZE)
    memcpy(prev.data.data + prev.data.size, c->data, sizeof c->data);
  else
    memcpy(prev.data.data + prev.data.size, c->data, c->size);
  prev.data.size += c->size;
  prev.data.have = prev.data.size;
  prev.flags &= ~GRID_FLAG_CLEARED;
}

// prev, joined at (x, y) and not widened, is stored once nothing more joins it.
inline void screen_write_chars_state::leave_prev_unstored(unsigned int x,
                                                                                 unsigned int y) {
  unstored = true;
  unstored_x = x - prev_n;
  unstored_y = y;
  prev_in_run = run_n != 0;
}

// The character's record, made only for what asks for one: most characters are placed or joined
// from their bytes alone.
inline void screen_write_chars_state::make_one(
    const struct screen_write_char *ch) {
  memset(&one.data, 0, sizeof one.data);
  memcpy(one.data.data, ch->data, sizeof ch->data);
  one.data.size = one.data.have = ch->size;
  one.data.width = ch->width;
}

// The cell before the cursor from the grid, where nothing written here says what it is: the run
// so far is stored first, and a wide character is read from its first column.
inline void screen_write_chars_state::read_prev() {
  store_run();
  grid_view_get_cell(gd, s->cx - 1, s->cy, &prev);
  prev_n = 1;
  if ((prev.flags & GRID_FLAG_PADDING) && s->cx >= 2) {
    grid_view_get_cell(gd, s->cx - 2, s->cy, &prev);
    prev_n = 2;
  }
  prev_joinable = prev.data.width == prev_n && !(prev.flags & GRID_FLAG_PADDING);
  have_prev = true;
}

// Plain characters after a plain or ASCII one, and characters of one byte after anything, where
// nothing is drawn: each takes its own cell, so they go into the run one after another without
// being told apart, packed as they go, as many as fit on the line. Mixed text is then one stretch
// from one mark, selector or ZWJ to the next, its words of ASCII included. The last is left for whatever may join it, as the way for one character
// leaves every character. What that way does differently (a character wider than the line, a
// line with wide characters past the cursor) is left to it, from the character that needs it on;
// it checks the line at the same points as for each character. Returns the index of the first
// character not written.
inline size_t screen_write_chars_state::plain_stretch(
    const struct screen_write_char *chars, size_t n, size_t i) {
  store_prev();
  before_cell();
  size_t j = i;
  bool stopped = false;
  while (!stopped) {
    unsigned int width = chars[j].width;
    if (width > sx)
      break;
    if (s->cx + width > sx) {
      wrap_line();
    }
    const struct grid_line *gl = grid_get_line(gd, gd->hsize + s->cy);
    if ((gl->flags & GRID_LINE_EXTENDED) && s->cx < gl->cellused)
      break;
    // A full run is stored before the next character goes in; the line, changed by that, is
    // checked again for the character after it.
    size_t run_end = sizeof run / sizeof run[0];
    if (run_n == run_end) {
      store_run();
      run_end = 1;
    }
    unsigned int cx = s->cx;
    if (run_n == 0) {
      run_x = cx;
      run_y = s->cy;
    }
    for (;;) {
      const struct screen_write_char *c = &chars[j];
      struct grid_char *slot = &run[run_n++];
      slot->width = (uint8_t)width;
      slot->grow = (uint16_t)width;
      cx += width;
      if (++j == n || !screen_write_own_cell(&chars[j])) {
        stopped = true;
        break;
      }
      if (c->size <= 3) {
        slot->uc = screen_write_pack_small(c, width);
      } else {
        pack_unpacked();  // their places in the table come first
        slot->uc = screen_write_pack_four(c->data, width);
      }
      width = chars[j].width;
      if (cx + width > sx || run_n == run_end)
        break;
    }
    s->cx = cx;  // at most the width: each character fitted
  }
  if (j != i) {
    const struct screen_write_char *last = &chars[j - 1];
    memcpy(&prev, &plain, sizeof prev);
    memcpy(prev.data.data, last->data, sizeof last->data);
    prev.data.size = prev.data.have = last->size;
    prev.data.width = last->width;
    have_prev = prev_joinable = true;
    prev_n = last->width;
    plain_before = starts_plain = true;
    if (stopped) {
      // Still in the run, its packed form to be made (finish_prev_in_run).
      unstored = prev_in_run = true;
      unstored_x = s->cx - last->width;
      unstored_y = s->cy;
    }
  }
  return j;
}

// Printable ASCII, which joins nothing, where nothing is drawn: its own cells, stored a line's
// share at a time as the writer's queue would have stored them. The parser says how many there
// are (chars[i].ascii), as the number changes from one stretch to the next and a test of each
// character for the end of them as often goes wrong as not.
inline void screen_write_chars_state::ascii_stretch(
    const struct screen_write_char *chars, size_t i) {
  const size_t k = chars[i].ascii;
  store_prev();
  apply_cut();
  bool general_cell = false;
  for (size_t done = 0; done < k;) {
    before_cell();
    if (s->cx > sx - 1) {
      wrap_line();
    }
    struct grid_line *gl = grid_get_line(gd, gd->hsize + s->cy);
    if ((gl->flags & GRID_LINE_EXTENDED) && s->cx < gl->cellused) {
      // Over the used cells of a line with wide characters: the general path.
      store_run();
      utf8_set(&one.data, chars[i + done].data[0]);
      screen_write_cell(ctx, &one);
      general_cell = true;
      done++;
      continue;
    }
    char text[256];
    size_t m = k - done;
    if (m > sx - s->cx)
      m = sx - s->cx;
    if (m > sizeof text)
      m = sizeof text;
    if (gather && run_n + m <= sizeof run / sizeof run[0]) {
      // As below where the run has room for them all: the first grows the line for all of
      // them, and each is put in with one store, without the checks for a full run. The
      // cursor's column is read once, as the stores into the run could otherwise change it for
      // all the compiler knows.
      const unsigned int x0 = s->cx;
      if (run_n == 0) {
        run_x = x0;
        run_y = s->cy;
      }
      struct grid_char *to = &run[run_n];
      const struct screen_write_char *from = &chars[i + done];
      for (size_t j = 0; j < m; j++) {
        to[j].uc = utf8_build_one(from[j].data[0]);
        to[j].width = 1;
        to[j].grow = 0;
      }
      to[0].grow = (uint16_t)m;
      run_n += m;
    } else if (gather) {
      // Stored as grid_set_cells would store them, the line grown once for all of them (and
      // again, which changes nothing, where a full run is stored on the way).
      const unsigned int end = s->cx + (unsigned int)m;
      for (unsigned int x = s->cx; x < end; x++) {
        struct grid_char *c = run_slot(x);
        c->uc = utf8_build_one(chars[i + done + (x - s->cx)].data[0]);
        c->width = 1;
        c->grow = x == s->cx || run_n == 1 ? (uint16_t)(end - x) : 0;
      }
    } else {
      for (size_t j = 0; j < m; j++)
        text[j] = (char)chars[i + done + j].data[0];
      grid_view_set_cells(gd, s->cx, s->cy, &plain, text, m);
    }
    s->cx += (unsigned int)m;  // at most the width: what place_cursor would keep
    done += m;
  }
  memcpy(&prev, &plain, sizeof prev);
  utf8_set(&prev.data, chars[i + k - 1].data[0]);
  // After the general path the cell before the cursor is read again when needed.
  have_prev = !general_cell;
  prev_joinable = true;
  prev_n = 1;
  plain_before = starts_plain = true;
}

// A mark or a ZWJ joining the cell before it where nothing is drawn, which is what the way for
// one character makes of it (without a selector's widening), taken first: such characters are a
// good part of mixed text. The cell is known to have room for all four bytes. bytes is the
// character's bytes as one word (see screen_write_chars).
inline bool screen_write_chars_state::join_mark(
    const struct screen_write_char *ch, uint32_t bytes) {
  const bool three = ch->size == 3;
  if (!(gather && ch->width == 0 && have_prev && prev_joinable && s->cx != 0 && ch->size >= 2 &&
        !(three && (bytes == 0x8fb8ef || bytes == 0xa485e3)) &&
        prev.data.size + sizeof ch->data <= UTF8_SIZE && !(prev.flags & GRID_FLAG_TAB)))
    return false;
  plain_before = starts_plain && !(three && bytes == 0x8d80e2);
  append_to_prev(ch);
  leave_prev_unstored(s->cx, s->cy);
  return true;
}

// After a mark has joined the cell before the cursor (chars[i]), the marks of two bytes that
// follow it join the same cell while it has room for them, as join_mark would join each and, for
// the last one or two where four bytes no longer fit, choose and join would: nothing they look at
// but the cell's length changes from one to the next. A pile of marks on one letter is then one
// loop over its marks, which asks of each only whether its record's size and width are those of
// a mark (one word), and stops where the cell has no room for another. Returns the index of the
// last character joined.
inline size_t screen_write_chars_state::join_more_marks(
    const struct screen_write_char *chars, size_t n, size_t i) {
  // The length is kept here, not in the record, which each mark's bytes are copied into. Two
  // bytes each: the cell is zero past its length, and stays so.
  // Mixed text most often has one mark on a letter, and is answered first.
  if (i + 1 == n || (screen_write_char_tail(&chars[i + 1]) & 0xffff) != 0x0002)
    return i;
  const unsigned int size = prev.data.size;
  size_t last = i + (UTF8_SIZE - size) / 2;
  if (last > n - 1)
    last = n - 1;
  unsigned char *to = prev.data.data + size;
  size_t j = i;
  while (j < last && (screen_write_char_tail(&chars[j + 1]) & 0xffff) == 0x0002) {
    memcpy(to, chars[j + 1].data, 2);
    to += 2;
    j++;
  }
  prev.data.size = prev.data.have = (unsigned char)(size + 2 * (j - i));
  return j;
}

// After a character of two bytes and no width was dropped (chars[i]), the ones like it that
// follow are dropped too: choose drops each for what it dropped the first for, the cell before
// the cursor and the cursor, which dropping changes neither of. The rest of a pile of marks past
// the longest cell is then one loop. Returns the index of the last character dropped.
inline size_t screen_write_chars_state::drop_more_marks(
    const struct screen_write_char *chars, size_t n, size_t i) {
  if ((screen_write_char_tail(&chars[i]) & 0xffff) != 0x0002)
    return i;
  while (i + 1 < n && (screen_write_char_tail(&chars[i + 1]) & 0xffff) == 0x0002)
    i++;
  return i;
}

// The last pair of single characters of four bytes asked about, by their bytes, and the answer:
// an emoji and its modifier are asked about the same few pairs over and over. Whether two such
// characters pair depends on their bytes alone. One for the process, as writing is done on one
// thread.
static struct {
  uint32_t prev, ch;  // 0 for none: a character of four bytes starts with F0 to F4
  bool pair;
} screen_write_last_pair;

// Whether the character pairs with the cell before the cursor (an emoji and its modifier, two
// regional indicators), either way round.
inline bool screen_write_chars_state::pairs(const struct screen_write_char *ch,
                                            uint32_t bytes) {
  uint32_t prev_bytes = 0;
  if (prev.data.size == 4 && ch->size == 4) {
    memcpy(&prev_bytes, prev.data.data, sizeof prev_bytes);
    prev_bytes = le32toh(prev_bytes);
    if (screen_write_last_pair.prev == prev_bytes && screen_write_last_pair.ch == bytes)
      return screen_write_last_pair.pair;
  }
  make_one(ch);
  const bool pair = utf8_should_combine(&prev.data, &one.data) ||
                    utf8_should_combine(&one.data, &prev.data);
  if (prev_bytes != 0) {
    screen_write_last_pair.prev = prev_bytes;
    screen_write_last_pair.ch = bytes;
    screen_write_last_pair.pair = pair;
  }
  return pair;
}

// How a character is written, from the cell before the cursor, read first where nothing written
// here says what it is; force_wide is set where the joined cell becomes two columns wide.
inline screen_write_chars_state::how screen_write_chars_state::choose(
    const struct screen_write_char *ch, uint32_t bytes, bool *force_wide) {
  const unsigned int width = ch->width;
  const bool three = ch->size == 3;
  if (!(fast && ch->size >= 2 && width <= 2 && !(three && bytes == 0xa485e3)))
    return GENERAL;
  how result = GENERAL;
  bool zero_width = width == 0 || (three && bytes == 0x8d80e2);
  if (three && bytes == 0x8fb8ef) {
    zero_width = true;
    if (vs_wide == -1)
      vs_wide = screen_write_selector_always_wide();
    *force_wide = vs_wide != 0;
  }
  if (s->cx == 0) {
    result = zero_width ? GENERAL : OWN;
  } else {
    if (!have_prev)
      read_prev();
    if (!prev_joinable) {
      result = zero_width ? DROP : OWN;
    } else if (zero_width) {
      result = JOIN;
    } else {
      // Only three-byte characters led by E1, EA or ED are jamo, and only pairs both led by F0
      // combine: most characters are answered without either call.
      const unsigned int lead = bytes & 0xff;
      bool jamo = three && (lead == 0xe1 || lead == 0xea || lead == 0xed);
      if (jamo)
        make_one(ch);
      switch (jamo ? hanguljamo_check_state(&prev.data, &one.data) : HANGULJAMO_STATE_NOT_JAMO) {
      case HANGULJAMO_STATE_INVALID:
        result = DROP;
        break;
      case HANGULJAMO_STATE_INITIAL:
        result = OWN;
        break;
      case HANGULJAMO_STATE_COMBINE:
        result = JOIN;
        break;
      case HANGULJAMO_STATE_NOT_JAMO: {
        bool pair = false;
        if (utf8_may_pair_bytes(prev.data.data, ch->data))
          pair = pairs(ch, bytes);
        if (pair) {
          *force_wide = true;
          result = JOIN;
        } else {
          result = utf8_has_zwj(&prev.data) ? JOIN : OWN;
        }
        break;
      }
      }
    }
    // A zero-width character that would make the cell longer than a cell holds is dropped, as
    // screen_write_cell drops it, without the cell being read again from the grid: a pile of
    // marks on one letter goes past that length at every mark after the first fifteen.
    if (result == JOIN && (prev.flags & GRID_FLAG_TAB))
      result = GENERAL;
    else if (result == JOIN && prev.data.size + ch->size > UTF8_SIZE)
      result = zero_width ? DROP : GENERAL;
  }
  if (result == OWN && (width == 0 || width > sx))
    result = GENERAL;
  return result;
}

// The character joins the cell before the cursor, which a selector or a pair that combines may
// widen into the next column.
inline void screen_write_chars_state::join(
    const struct screen_write_char *ch, uint32_t bytes, bool force_wide) {
  // Whatever joins keeps the cell's first character; only a ZWJ ends it with one.
  plain_before = starts_plain && !(ch->size == 3 && bytes == 0x8d80e2);
  unsigned int cx = s->cx, cy = s->cy;
  bool widen = force_wide && prev.data.width == 1 && cx < sx;
  // Gathered, the cell is the run's last character: it is widened there and stored with its
  // padding in the same store, as a wide character is, unless the column it grows into is half
  // of a wide character to blank first, or its padding would take an extended entry before the
  // character's own.
  const bool widen_in_run = widen && gather && run_n != 0 &&
                            !(plain.bg & (COLOUR_FLAG_RGB | COLOUR_FLAG_THEME)) &&
                            (cx + 1 >= sx || !grid_view_cell_is_padding(gd, cx + 1, cy));
  if (widen && !widen_in_run) {
    store_prev();
    store_run();
  }
  if (draw && !pending) {
    // The cell is drawn already or queued to be: it is taken from the queue and drawn again once
    // nothing more joins it, after any scrolling queued before it.
    screen_write_collect_flush(ctx, 1, "screen_write_chars");
    make_pending(cx - prev_n, cy);
    screen_write_collect_cut(ctx, cx - prev_n, prev_n);
  }
  append_to_prev(ch);
  if (widen_in_run) {
    prev.data.width = 2;
    s->cx = cx + 1;  // at most the width, as cx is short of it
    prev_n = 2;
    unstored = prev_in_run = true;
  } else if (widen) {
    // What is queued goes first, as it would before a cell drawn at once: the column the cell
    // grows into may be queued to change, and the client's terminal must not see the wide cell
    // over what it held before.
    if (draw) {
      screen_write_collect_flush(ctx, 0, "screen_write_chars");
      pending_widened = true;
    }
    mark_line(cy);
    screen_write_split_wide(s, cx + 1, cy);
    prev.data.width = 2;
    grid_view_set_cell(gd, cx - 1, cy, &prev);
    grid_view_set_padding(gd, cx, cy, (unsigned int)prev.bg);
    screen_write_place_cursor(ctx, (int)(cx + 1), -1);
    prev_n = 2;
  } else {
    leave_prev_unstored(cx, cy);
  }
}

// Any other character: screen_write_cell writes it, and the cell before the cursor is read again
// when needed.
inline void screen_write_chars_state::general(
    const struct screen_write_char *ch) {
  store_run();
  apply_cut();
  make_one(ch);
  screen_write_cell(ctx, &one);
  have_prev = false;
  plain_before = starts_plain = false;
}

// The character in a cell of its own at the cursor, which has room for it (wrapped before): left
// for whatever may join it, its cut from the queue joined to the one before where they touch.
inline void screen_write_chars_state::own(
    const struct screen_write_char *ch) {
  const unsigned int width = ch->width;
  unsigned int cx = s->cx, cy = s->cy;
  if (draw)
    make_pending(cx, cy);
  if (gather) {
    // Its packed form is made once nothing more joins it; its padding is stored with it.
    struct grid_char *c = run_slot(cx);
    c->width = (uint8_t)width;
    c->grow = (uint16_t)width;
    prev_in_run = true;
  } else {
    for (unsigned int xx = cx + 1; xx < cx + width; xx++)
      grid_view_set_padding(gd, xx, cy, (unsigned int)one.bg);
  }
  unstored = true;
  unstored_x = cx;
  unstored_y = cy;
  s->cx = cx + width;  // at most the width, as it wrapped above otherwise
  if (gather) {
    // Where nothing is drawn nothing queued is cut (screen_write_collect_cut).
  } else if (cut_n != 0 && cut_y == cy && cut_x + cut_n == cx) {
    cut_n += width;
  } else {
    apply_cut();
    cut_x = cx;
    cut_y = cy;
    cut_n = width;
  }
  memcpy(&prev, &plain, sizeof prev);
  memcpy(prev.data.data, ch->data, sizeof ch->data);
  prev.data.size = prev.data.have = ch->size;
  prev.data.width = ch->width;
  have_prev = prev_joinable = true;
  prev_n = width;
  plain_before = starts_plain = ch->plain != 0;
}
}  // namespace

// Text goes straight into the grid, character after character, along the paths
// screen_write_cell and screen_write_combine take when nothing is selected or inserted and a
// character of one or two columns is written at the end of a line's used cells or joins the cell
// before it. The cell before the cursor is read once and then known from what was written. Any
// other character is handed to screen_write_cell itself.
void screen_write_chars(struct screen_write_ctx *ctx, const struct grid_cell *gc,
                        const struct screen_write_char *chars, size_t n) {
  screen_write_chars_state w;
  w.start(ctx, gc, n);
  struct screen *s = w.s;
  for (size_t i = 0; i < n; i++) {
    const struct screen_write_char *ch = &chars[i];
    const uint32_t tail = screen_write_char_tail(ch);
    if (w.gather && (((tail >> 24 != 0) & w.plain_before) | screen_write_one_byte(tail))) {
      i = w.plain_stretch(chars, n, i);
      if (i == n)
        break;
      ch = &chars[i];
    }
    if (ch->ascii != 0 && w.gather) {
      w.ascii_stretch(chars, i);
      i += ch->ascii - 1;
      continue;
    }
    // The character's bytes as one word, read from the run rather than from a record, for the
    // checks utf8_is_hangul_filler, utf8_is_zwj and utf8_is_vs make of one.
    uint32_t bytes;
    memcpy(&bytes, ch->data, sizeof bytes);
    bytes = le32toh(bytes);
    if (w.join_mark(ch, bytes)) {
      i = w.join_more_marks(chars, n, i);
      continue;
    }

    bool force_wide = false;
    screen_write_chars_state::how how = w.choose(ch, bytes, &force_wide);
    if (how == screen_write_chars_state::DROP) {
      w.plain_before = w.starts_plain = false;
      i = w.drop_more_marks(chars, n, i);
      continue;
    }
    if (how != screen_write_chars_state::JOIN)
      w.store_prev();
    if (!(how == screen_write_chars_state::OWN && w.cut_n != 0 && s->cy == w.cut_y &&
          s->cx == w.cut_x + w.cut_n && s->cx <= w.sx - ch->width))
      w.apply_cut();
    if (how == screen_write_chars_state::JOIN) {
      w.join(ch, bytes, force_wide);
      continue;
    }
    w.draw_pending();
    if (how == screen_write_chars_state::OWN) {
      w.before_cell();
      if (s->cx > w.sx - ch->width) {
        w.wrap_line();
      }
      struct grid_line *gl = grid_get_line(w.gd, w.gd->hsize + s->cy);
      if ((gl->flags & GRID_LINE_EXTENDED) && s->cx < gl->cellused)
        how = screen_write_chars_state::GENERAL;  // what was done above is done again there and
                                                  // changes nothing
    }
    if (how == screen_write_chars_state::GENERAL) {
      w.general(ch);
      continue;
    }
    w.own(ch);
  }
  w.store_prev();
  w.store_run();
  w.apply_cut();
  w.draw_pending();
}
