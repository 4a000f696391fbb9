// Copy and view mode: the two mode tables, the copy of the pane's content they work on, keeping
// that copy current (resize, the refresh timer), view mode's added lines and the format variables.
#include "helper/mode/window_copy.h"

#include <cstdlib>
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "helper/base/log.h"
#include "helper/base/osdep.h"
#include "helper/base/xmalloc.h"
#include "helper/cmd/arguments.h"
#include "helper/format/format.h"
#include "helper/format/options.h"
#include "helper/mode/window_mode.h"
#include "helper/screen/grid_reader.h"
#include "helper/screen/hyperlinks.h"
#include "helper/screen/input.h"
#include "helper/screen/screen_write.h"
#include "helper/session/session.h"
#include "helper/session/window.h"

// Works on two screens: backing holds a private copy of the history and rows, and data->screen
// holds the part now visible, drawn from it. Positions are kept as a cursor row plus a scroll
// offset counted up from the end of the backing's history, so whatever changes that history must
// also correct them. Copy mode fills the backing by cloning a pane and can bring it up to date
// from a timer, using counters saved at the last copy. View mode starts empty and window_copy_vadd
// writes into it. The getters and format callbacks read the same state through the pane's front
// mode.
static struct screen *window_copy_init(struct window_mode_entry *, struct cmdq_item *,
                                       struct cmd_find_state *, struct args *);
static struct screen *window_copy_view_init(struct window_mode_entry *, struct cmdq_item *,
                                            struct cmd_find_state *, struct args *);
static void window_copy_free(struct window_mode_entry *);
static void window_copy_resize(struct window_mode_entry *, unsigned int, unsigned int);
static void window_copy_style_changed(struct window_mode_entry *);
static const char *window_copy_key_table(struct window_mode_entry *);
static void window_copy_formats(struct window_mode_entry *, struct format_tree *);
static struct screen *window_copy_get_screen(struct window_mode_entry *);

const struct window_mode window_copy_mode = {
    .name = "copy-mode",
    .default_format = nullptr,
    .flags = 0,
    .init = window_copy_init,
    .free = window_copy_free,
    .resize = window_copy_resize,
    .update = nullptr,
    .style_changed = window_copy_style_changed,
    .key = nullptr,
    .key_table = window_copy_key_table,
    .command = window_copy_command,
    .formats = window_copy_formats,
    .get_screen = window_copy_get_screen,
};

const struct window_mode window_view_mode = {
    .name = "view-mode",
    .default_format = nullptr,
    .flags = 0,
    .init = window_copy_view_init,
    .free = window_copy_free,
    .resize = window_copy_resize,
    .update = nullptr,
    .style_changed = window_copy_style_changed,
    .key = nullptr,
    .key_table = window_copy_key_table,
    .command = window_copy_command,
    .formats = window_copy_formats,
    .get_screen = window_copy_get_screen,
};

// Arms a one-shot timer, or restarts it if it is already pending. The event is assigned only the
// first time, with *set remembering that. Without an event base *set stays 0, so a later call
// tries again.
void window_copy_timer_add(struct event *ev, int *set, event_callback_fn cb, void *arg,
                           unsigned int ms) {
  if (!*set) {
    struct event_base *base = osdep_event_base();
    if (base == nullptr)
      return;
    evtimer_assign(ev, base, cb, arg);
    *set = 1;
  }
  // Splits milliseconds so that the microsecond part stays below a million: 1500 becomes 1 second
  // and 500000 microseconds.
  struct timeval tv = {(time_t)(ms / 1000), (suseconds_t)((ms % 1000) * 1000)};
  evtimer_del(ev);
  evtimer_add(ev, &tv);
}

// An event that was never assigned must not reach evtimer_del. The flag stays set afterwards,
// because the event is still assigned and can be armed again.
void window_copy_timer_del(struct event *ev, int *set) {
  if (*set)
    evtimer_del(ev);
}

unsigned int window_copy_hsize(struct window_copy_data *data) {
  return screen_hsize(data->backing);
}

unsigned int window_copy_top_line(struct window_copy_data *data) {
  return window_copy_hsize(data) - data->scroll_offset;
}

unsigned int window_copy_cursor_line(struct window_copy_data *data) {
  return window_copy_hsize(data) + data->cursor_y - data->scroll_offset;
}

int window_copy_is_copy_mode(struct window_mode_entry *wme) {
  return wme->mode == &window_copy_mode;
}

struct window_copy_data *window_copy_entry_data(struct window_mode_entry *wme) {
  return static_cast<struct window_copy_data *>(wme->data);
}

// Looks only at the front mode, so a copy or view mode covered by another mode gives null. Callers
// must be ready for that.
struct window_copy_data *window_copy_pane_data(struct window_pane *wp) {
  if (wp->modes.empty())
    return nullptr;
  struct window_mode_entry *wme = wp->modes.front();
  if (wme->mode != &window_copy_mode && wme->mode != &window_view_mode)
    return nullptr;
  return static_cast<struct window_copy_data *>(wme->data);
}

// Copies the source screen's history and rows (trim: without trailing empty lines) into a new
// screen the mode screen's size; cx and cy receive the cursor's column and backing line.
static struct screen *window_copy_clone_screen(struct screen *src, struct screen *hint,
                                               unsigned int *cx, unsigned int *cy, int trim) {
  struct grid *gd = src->grid;
  // Counts history and visible rows together, since both are copied in one go.
  unsigned int sy = screen_hsize(src) + screen_size_y(src);
  if (trim) {
    // With 100 history lines and only the first 3 visible rows in use, sy drops from 124 to 103.
    // It never goes below 101, so at least one visible row is left for the cursor.
    while (sy > screen_hsize(src) + 1) {
      const struct grid_line *gl = grid_peek_line(gd, sy - 1);
      if (gl != nullptr && gl->cellused != 0)
        break;
      sy--;
    }
  }
  log_debug("%s: target screen is %ux%u, source %ux%u", __func__, screen_size_x(hint),
            screen_size_y(hint), screen_size_x(src), screen_size_y(src));

  auto *dst = static_cast<struct screen *>(xcalloc(1, sizeof(struct screen)));
  // The grid is first made with all sy lines as visible rows, giving the duplication below room
  // for everything. Afterwards the boundary is moved: 103 lines become 100 of history and 3
  // visible.
  screen_init(dst, screen_size_x(src), sy, screen_hlimit(src));
  dst->grid->flags |= GRID_HISTORY;
  grid_duplicate_lines(dst->grid, 0, gd, 0, sy);
  dst->grid->sy = sy - screen_hsize(src);
  dst->grid->hsize = screen_hsize(src);
  dst->grid->hscrolled = gd->hscrolled;
  // Trimming can remove the row the source's cursor was on; the cursor then goes to the start of
  // the last row kept.
  if (src->cy > dst->grid->sy - 1) {
    dst->cx = 0;
    dst->cy = dst->grid->sy - 1;
  } else {
    dst->cx = src->cx;
    dst->cy = src->cy;
  }

  unsigned int wx = 0, wy = 0;
  if (cx != nullptr && cy != nullptr) {
    *cx = dst->cx;
    *cy = screen_hsize(dst) + dst->cy;
  }
  // A new width wraps the lines differently and so renumbers them. The cursor is turned into a
  // position that does not depend on wrapping before the resize, and back into a column and line
  // after it.
  int reflow = screen_size_x(hint) != screen_size_x(dst);
  if (reflow && cx != nullptr && cy != nullptr)
    grid_wrap_position(dst->grid, *cx, *cy, &wx, &wy);
  screen_resize_cursor(dst, screen_size_x(hint), screen_size_y(hint), reflow, 0, 0);
  if (reflow && cx != nullptr && cy != nullptr)
    grid_unwrap_position(dst->grid, cx, cy, wx, wy);
  return dst;
}

// Records where the source's history stood when it was copied. window_copy_refresh_copy takes the
// difference to learn how many lines came and went, so this must be called whenever the backing
// has been made to match the source.
static void window_copy_store_counters(struct window_copy_data *data, struct grid *gd) {
  data->source_added = gd->hadded;
  data->source_collected = gd->hcollected;
  data->source_generation = gd->hgeneration;
}

// Sets up what copy and view mode share. The backing is still null on return, so the caller has to
// supply it before using anything that asks for the history size or draws rows.
static struct window_copy_data *window_copy_common_init(struct window_mode_entry *wme) {
  struct window_pane *wp = wme->wp;
  // Zeroing leaves the timers marked as unassigned and the optional pointers null, which
  // window_copy_free relies on.
  auto *data = static_cast<struct window_copy_data *>(xcalloc(1, sizeof(struct window_copy_data)));
  wme->data = data;
  data->cursor_drag = CURSORDRAG_NONE;
  data->line_select = LINE_SEL_NONE;
  data->select_unit = SEL_CHAR;
  if (wp->searchstr != nullptr) {
    data->search_type = WINDOW_COPY_SEARCHUP;
    data->search_regex = wp->searchregex;
    // The mode keeps its own string, which window_copy_free releases without touching the pane's.
    data->search_text = xstrdup(wp->searchstr);
  } else {
    data->search_type = WINDOW_COPY_OFF;
    data->search_regex = 0;
    data->search_text = nullptr;
  }
  // -1 means no count is known, and window_copy_formats then leaves the count variables out.
  data->search_count = -1;
  data->search_all = 1;
  data->search_x = data->search_y = data->search_offset = -1;
  data->search_gen = 1;
  data->jump_type = WINDOW_COPY_JUMPOFF;
  data->line_numbers = 1;
  screen_init(&data->screen, screen_size_x(&wp->base), screen_size_y(&wp->base), 0);
  screen_set_default_cursor(&data->screen, global_w_options);
  data->screen.cursor_style = data->screen.default_cursor_style;
  data->mode_keys = (int)options_get_number(wp->window->options, "mode-keys");
  return data;
}

static struct screen *window_copy_init(struct window_mode_entry *wme, struct cmdq_item *,
                                       struct cmd_find_state *, struct args *args) {
  // The content may come from another pane, swp, while the visible screen is sized to the pane the
  // mode runs in.
  struct window_pane *wp = wme->swp != nullptr ? wme->swp : wme->wp;
  struct window_copy_data *data = window_copy_common_init(wme);
  unsigned int cx = 0, cy = 0;
  data->backing = window_copy_clone_screen(&wp->base, &data->screen, &cx, &cy, wme->swp != wme->wp);
  // Must follow the clone directly, so that the counters describe the same state as the copied
  // lines.
  window_copy_store_counters(data, wp->base.grid);

  unsigned int hsize = window_copy_hsize(data);
  data->cursor_x = cx;
  data->cursor_y = cy > hsize ? cy - hsize : 0;
  data->scroll_offset = hsize > cy ? hsize - cy : 0;
  // The visible screen can have fewer rows than the source, so the row is held inside it.
  if (data->cursor_y >= screen_size_y(&data->screen))
    data->cursor_y = screen_size_y(&data->screen) - 1;
  if (args != nullptr) {
    data->scroll_exit = args_has(args, 'e');
    data->hide_position = args_has(args, 'H');
  }
  // Cells refer to links by number, so the screen needs a set in which those numbers mean the
  // same. Its own set is released before the copy replaces it.
  if (wp->base.hyperlinks != nullptr) {
    hyperlinks_free(data->screen.hyperlinks);
    data->screen.hyperlinks = hyperlinks_copy(wp->base.hyperlinks);
  }

  // cursor_x counts columns of text; the column on the screen also has the line number gutter in
  // front of it.
  data->screen.cx = data->cursor_x + window_copy_gutter_width(wme);
  data->screen.cy = data->cursor_y;
  data->mark_x = data->cursor_x;
  data->mark_y = window_copy_cursor_line(data);
  data->show_mark = 0;

  // Drawing reads the backing, the scroll offset and the cursor, so it comes after all of them are
  // set.
  window_copy_redraw_lines(wme, 0, screen_size_y(&data->screen));
  data->recentre_step = 1;
  data->recentre_line = 0;
  return &data->screen;
}

static struct screen *window_copy_view_init(struct window_mode_entry *wme, struct cmdq_item *,
                                            struct cmd_find_state *, struct args *) {
  struct window_pane *wp = wme->wp;
  struct window_copy_data *data = window_copy_common_init(wme);
  data->view_mode = 1;
  data->line_numbers = 0;
  data->backing = static_cast<struct screen *>(xcalloc(1, sizeof *data->backing));
  // There is no pane content to clone here. The backing starts blank, and the highest possible
  // history limit keeps added lines from being dropped.
  screen_init(data->backing, screen_size_x(&wp->base), screen_size_y(&wp->base), UINT_MAX);
  // The parser is kept for the life of the mode, as window_copy_vadd feeds it each text that asks
  // for parsing.
  data->input = input_init(nullptr, nullptr, nullptr, nullptr);
  data->mark_x = data->cursor_x;
  data->mark_y = window_copy_cursor_line(data);
  data->show_mark = 0;
  return &data->screen;
}

static void window_copy_free(struct window_mode_entry *wme) {
  auto *data = static_cast<struct window_copy_data *>(wme->data);
  // Both events are embedded in data and have to be out of the event loop before it is freed.
  window_copy_timer_del(&data->drag_timer, &data->drag_timer_set);
  window_copy_timer_del(&data->refresh_timer, &data->refresh_timer_set);
  free(data->search_text);
  free(data->search_marks);
  free(data->jump_char);
  if (data->input != nullptr)
    input_free(data->input);
  // The backing is an allocation of its own and needs both calls, while data->screen is part of
  // data and only has its contents released.
  screen_free(data->backing);
  free(data->backing);
  screen_free(&data->screen);
  free(data);
}

// After the backing changed under the view: selection and marks go, the rows are drawn again.
void window_copy_size_changed(struct window_mode_entry *wme) {
  auto *data = static_cast<struct window_copy_data *>(wme->data);
  struct screen *s = &data->screen;
  window_copy_clear_selection(wme);
  window_copy_clear_marks(wme);
  if (data->search_text != nullptr && !data->search_timed_out) {
    // The search works from a screen rather than a string, so the text is written to a temporary
    // one-row screen, one column wider than the text, and the marks are built again for the new
    // line numbers.
    struct screen ss;
    screen_init(&ss, utf8_cstrwidth(data->search_text) + 1, 1, 0);
    struct screen_write_ctx ctx;
    screen_write_start(&ctx, &ss);
    screen_write_nputs(&ctx, -1, &grid_default_cell, "%s", data->search_text);
    screen_write_stop(&ctx);
    window_copy_search_marks(wme, &ss, data->search_regex, 1);
    screen_free(&ss);
  }
  // Notes the view and cursor these marks belong to.
  data->search_x = (int)data->cursor_x;
  data->search_y = (int)data->cursor_y;
  data->search_offset = (int)data->scroll_offset;
  window_copy_redraw_lines(wme, 0, screen_size_y(s));
}

static void window_copy_resize(struct window_mode_entry *wme, unsigned int sx, unsigned int sy) {
  auto *data = static_cast<struct window_copy_data *>(wme->data);
  screen_resize(&data->screen, sx, sy, 0);
  // Keeps the history size minus the offset from wrapping below zero in the line calculations that
  // follow.
  if (data->scroll_offset > window_copy_hsize(data))
    data->scroll_offset = window_copy_hsize(data);
  // The line must be taken before the backing is resized, as it is counted with the old history
  // size.
  unsigned int cx = data->cursor_x, cy = window_copy_cursor_line(data);
  // The copy is resized as the pane's own screen is: blank lines below the pane's cursor make
  // room first, so that lines go into the copy's history only when its content no longer fits.
  // Otherwise every resize would push the top rows out of view, and resizing back would not
  // bring them again.
  if (screen_size_x(data->backing) != sx) {
    unsigned int wx = 0, wy = 0;
    // The cursor is carried through the rewrap as a position in the unwrapped text, so it stays on
    // the same character although its line number changes.
    grid_wrap_position(data->backing->grid, cx, cy, &wx, &wy);
    screen_resize(data->backing, sx, sy, 1);
    grid_unwrap_position(data->backing->grid, &cx, &cy, wx, wy);
  } else
    screen_resize(data->backing, sx, sy, 0);

  unsigned int hsize = window_copy_hsize(data);
  data->cursor_x = cx;
  data->cursor_y = cy > hsize ? cy - hsize : 0;
  data->scroll_offset = hsize > cy ? hsize - cy : 0;
  if (data->cursor_y >= sy)
    data->cursor_y = sy - 1;
  window_copy_size_changed(wme);
  window_copy_redraw_screen(wme);
}

static void window_copy_style_changed(struct window_mode_entry *wme) {
  auto *data = static_cast<struct window_copy_data *>(wme->data);
  // An existing selection is set again before the screen is redrawn, so that the redraw shows it
  // in the new style.
  if (data->screen.sel != nullptr)
    window_copy_set_selection(wme, 0, 1);
  window_copy_redraw_screen(wme);
}

static const char *window_copy_key_table(struct window_mode_entry *wme) {
  // The option is read on every call instead of using data->mode_keys, so a change takes effect at
  // the next lookup.
  if (options_get_number(wme->wp->window->options, "mode-keys") == 1)
    return "copy-mode-vi";
  return "copy-mode";
}

static struct screen *window_copy_get_screen(struct window_mode_entry *wme) {
  // Hands out the whole copy with its history, not just the rows in view.
  return static_cast<struct window_copy_data *>(wme->data)->backing;
}

// Refresh.

int window_copy_refresh_possible(struct window_mode_entry *wme) {
  auto *data = static_cast<struct window_copy_data *>(wme->data);
  // View mode has no source to copy from again, and a copy taken from another pane is left as it
  // was; only a pane showing its own content can be refreshed.
  return !data->view_mode && window_copy_is_copy_mode(wme) &&
         (wme->swp == nullptr || wme->swp == wme->wp);
}

// Brings the backing up to date with the pane. When the counters account for the whole difference,
// only the new history lines and the visible rows are copied; otherwise the screen is cloned
// again. Afterwards the view either follows the bottom or keeps its top line number. The selection
// is lost, through window_copy_size_changed.
void window_copy_refresh_copy(struct window_mode_entry *wme, int at_bottom) {
  auto *data = static_cast<struct window_copy_data *>(wme->data);
  struct window_pane *wp = wme->wp;
  struct grid *gd = wp->base.grid;
  struct grid *bg = data->backing->grid;

  if (data->scroll_offset > bg->hsize)
    data->scroll_offset = bg->hsize;
  unsigned int oldh = bg->hsize;
  // Taken before the backing changes, as it is the line number the view is put back to.
  unsigned int top = oldh - data->scroll_offset;

  // Lines added to (a) and removed from (d) the pane's history since the last copy. The arithmetic
  // is signed, so a counter that has gone back shows as negative and leads to the full copy.
  long long a = (long long)gd->hadded - data->source_added;
  long long d = (long long)gd->hcollected - data->source_collected;
  // The short way holds only if the sizes match, the generation is unchanged and the counts add
  // up. With 100 old lines, 7 added and 10 removed, the pane must now have 97. Keeping d within
  // oldh also guarantees that newh - a below cannot go under zero.
  if (gd->sx == bg->sx && gd->sy == bg->sy && gd->hgeneration == data->source_generation &&
      a >= 0 && d >= 0 && d <= oldh && (long long)gd->hsize == oldh + a - d) {
    unsigned int newh = gd->hsize;
    if (a != 0 || d != 0) {
      if (d != 0) {
        // The oldest lines are freed before the rest slides down over them. The slots left at the
        // end still hold stale copies of moved entries, so they are zeroed to keep two entries
        // from owning the same cells.
        grid_free_lines(bg, 0, (unsigned int)d);
        memmove(&bg->linedata[0], &bg->linedata[d],
                (oldh - d + bg->sy) * sizeof *bg->linedata);
        memset(&bg->linedata[oldh - d + bg->sy], 0, d * sizeof *bg->linedata);
      }
      // Continuing the example with 24 rows: was is 100 - 10 + 24 = 114 and total is 97 + 24 =
      // 121, so the array grows by 7 entries. These are zeroed, since new memory holds no valid
      // lines.
      unsigned int total = newh + bg->sy;
      unsigned int was = oldh - (unsigned int)d + bg->sy;
      if (total > was) {
        grid_adjust_lines(bg, total);
        memset(&bg->linedata[was], 0, (total - was) * sizeof *bg->linedata);
      } else if (total < was) {
        grid_free_lines(bg, total, was - total);
        grid_adjust_lines(bg, total);
      }
      bg->hsize = newh;
      if (a != 0)
        grid_duplicate_lines(bg, newh - (unsigned int)a, gd, gd->hsize - (unsigned int)a,
                             (unsigned int)a);
    }
    // Visible rows can change without any line entering the history, so they are copied again even
    // when both counts are 0.
    grid_duplicate_lines(bg, newh, gd, gd->hsize, gd->sy);
    bg->hscrolled = gd->hscrolled;
    if (wp->base.cy > bg->sy - 1) {
      data->backing->cx = 0;
      data->backing->cy = bg->sy - 1;
    } else {
      data->backing->cx = wp->base.cx;
      data->backing->cy = wp->base.cy;
    }
  } else {
    // The new clone is finished before the old backing is released. From here on bg points into
    // freed memory, which is why the history size below is read through data->backing.
    struct screen *fresh = window_copy_clone_screen(&wp->base, &data->screen, nullptr, nullptr,
                                                    wme->swp != nullptr && wme->swp != wme->wp);
    screen_free(data->backing);
    free(data->backing);
    data->backing = fresh;
  }

  unsigned int newh = window_copy_hsize(data);
  // Following the bottom puts the cursor at the end of the text on the last row. The line end is
  // looked up in the new backing, so this has to come after the copy.
  if (at_bottom) {
    data->cursor_y = screen_size_y(&data->screen) - 1;
    data->scroll_offset = 0;
    // With the offset at 0, newh + cursor_y is the backing line of that last row.
    data->cursor_x = window_copy_line_end(wme, newh + data->cursor_y);
  } else if (newh >= top)
    data->scroll_offset = newh - top;
  else {
    // The history is now shorter than the old top line, so the nearest valid place is its very
    // beginning.
    data->scroll_offset = newh;
    data->cursor_y = 0;
  }
  // Needed after either kind of copy, or the next refresh would count the same lines again.
  window_copy_store_counters(data, gd);
  window_copy_size_changed(wme);
}

static void window_copy_refresh_timer(evutil_socket_t, short, void *arg) {
  auto *wme = static_cast<struct window_mode_entry *>(arg);
  struct window_pane *wp = wme->wp;
  auto *data = static_cast<struct window_copy_data *>(wme->data);
  // A covered or stopped mode lets the timer lapse. It runs again only after
  // window_copy_refresh_start.
  if (wp->modes.empty() || wp->modes.front() != wme || !data->refresh_active)
    return;
  // Nothing is copied while the pane has no unseen output, or while a selection or drag is under
  // way, since a refresh would clear the selection. The timer is still armed again, so the refresh
  // is only put off.
  if (!(wp->flags & PANE_UNSEENCHANGES) || data->screen.sel != nullptr ||
      data->cursor_drag != CURSORDRAG_NONE) {
    window_copy_timer_add(&data->refresh_timer, &data->refresh_timer_set,
                          window_copy_refresh_timer, wme, WINDOW_COPY_REFRESH_MS);
    return;
  }
  // Decided before the copy, from the old position: only a view scrolled fully down with the
  // cursor on its last row goes on following new output.
  int at_bottom = data->scroll_offset == 0 &&
                  data->cursor_y == screen_size_y(&data->screen) - 1;
  window_copy_refresh_copy(wme, at_bottom);
  window_copy_redraw_screen(wme);
  // Cleared once the copy holds the output, so the next tick copies only if more has arrived.
  wp->flags &= ~PANE_UNSEENCHANGES;
  wp->flags |= PANE_REDRAW;
  if (data->refresh_active)
    window_copy_timer_add(&data->refresh_timer, &data->refresh_timer_set,
                          window_copy_refresh_timer, wme, WINDOW_COPY_REFRESH_MS);
}

void window_copy_refresh_start(struct window_mode_entry *wme) {
  auto *data = static_cast<struct window_copy_data *>(wme->data);
  // Set before the timer is armed, because the callback gives up when it finds the flag clear.
  // Calling this again simply restarts the interval.
  data->refresh_active = 1;
  window_copy_timer_add(&data->refresh_timer, &data->refresh_timer_set, window_copy_refresh_timer,
                        wme, WINDOW_COPY_REFRESH_MS);
}

void window_copy_refresh_stop(struct window_mode_entry *wme) {
  auto *data = static_cast<struct window_copy_data *>(wme->data);
  data->refresh_active = 0;
  window_copy_timer_del(&data->refresh_timer, &data->refresh_timer_set);
}

// View mode.

void window_copy_vadd(struct window_pane *wp, int parse, const char *fmt, va_list ap) {
  // Text is accepted only while view mode is the front mode; otherwise the call does nothing.
  if (wp->modes.empty() || wp->modes.front()->mode != &window_view_mode)
    return;
  struct window_mode_entry *wme = wp->modes.front();
  auto *data = static_cast<struct window_copy_data *>(wme->data);
  struct screen *backing = data->backing;
  // History size and cursor row from before the write are what later tells which rows the text
  // went to.
  unsigned int old_hsize = screen_hsize(backing);
  unsigned int old_cy = backing->cy;

  char *text = nullptr;
  xvasprintf(&text, fmt, ap);

  struct screen_write_ctx back_ctx;
  screen_write_start(&back_ctx, backing);
  // The line break goes in front of each text but the first, not behind it, so the view does not
  // end in an empty line.
  if (data->backing_written) {
    screen_write_carriagereturn(&back_ctx);
    screen_write_linefeed(&back_ctx, 0, 8);
  } else
    data->backing_written = 1;
  if (parse) {
    // The write context is closed before the parser is let loose on the same screen, so that two
    // writers are never open on it at once.
    screen_write_stop(&back_ctx);
    input_parse_screen(data->input, backing, nullptr, nullptr,
                       reinterpret_cast<const unsigned char *>(text), strlen(text));
    // Whatever the parser would answer goes nowhere: nothing reads view mode's replies.
    struct evbuffer *pending = input_pending(data->input);
    (void)pending;
  } else {
    screen_write_nputs(&back_ctx, 0, &grid_default_cell, "%s", text);
    screen_write_stop(&back_ctx);
  }
  free(text);

  unsigned int hsize = screen_hsize(backing);
  data->scroll_offset += hsize - old_hsize;
  unsigned int sy = screen_size_y(&data->screen);
  if (hsize < old_hsize) {
    // The history lost lines: every row may show another line now.
    window_copy_redraw_screen(wme);
    return;
  }
  // Lines going into the history keep the view where it is, so only the rows showing the lines
  // the text went to change, and row 0 for the position. Rows past the view are not drawn: many
  // lines added to a full view cost the text they hold, not a row of the pane's width each.
  unsigned int top = hsize - data->scroll_offset;
  // Both ends are absolute backing lines. Parsed text may move the cursor up, so the end can lie
  // before the start, and the two are then swapped.
  unsigned int from = old_hsize + old_cy, to = hsize + backing->cy;
  if (from > to)
    std::swap(from, to);
  // The position shown in row 0 depends on the history size, so that row is drawn even if the text
  // did not touch it. It is skipped when the range below already starts there or covers it.
  if (hsize != 0 && (from > top || to < top))
    window_copy_redraw_lines(wme, 0, 1);
  if (to >= top && from < top + sy) {
    from = std::max(from, top) - top;
    to = std::min(to - top, sy - 1);
    window_copy_redraw_lines(wme, from, to - from + 1);
  }
}

void window_copy_add(struct window_pane *wp, int parse, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  window_copy_vadd(wp, parse, fmt, ap);
  va_end(ap);
}

// For the formats and the scrollbar.

static struct window_copy_data *window_copy_any_data(struct window_pane *wp,
                                                     struct window_mode_entry **wmep) {
  // Null also means that *wmep was left unset, so callers test the result before they use the mode
  // entry.
  struct window_copy_data *data = window_copy_pane_data(wp);
  if (data != nullptr && wmep != nullptr)
    *wmep = wp->modes.front();
  return data;
}

// Finds the word around a cell by moving a grid reader back to its start and, from the same cell
// again, forward to its end. In "foo bar" any column from 4 to 6 gives "bar". The result is newly
// allocated, or null if there is no word.
static char *window_copy_word_at(struct window_mode_entry *wme, unsigned int x, unsigned int py) {
  auto *data = static_cast<struct window_copy_data *>(wme->data);
  struct grid *gd = data->backing->grid;
  const char *ws = options_get_string(global_s_options, "word-separators");
  // A row past the end of the backing has no line to read.
  if (py >= gd->hsize + gd->sy)
    return nullptr;
  struct grid_reader gr;
  grid_reader_start(&gr, gd, x, py);
  // On a blank or a separator the reader would go on to a neighbouring word, so this case ends
  // here.
  if (grid_reader_in_set(&gr, " \t") || grid_reader_in_set(&gr, ws))
    return nullptr;
  grid_reader_cursor_previous_word(&gr, ws, 0, 1);
  unsigned int sx, sy;
  grid_reader_get_cursor(&gr, &sx, &sy);
  // The reader has moved to the start of the word, so it is put back on the cell asked for before
  // looking for the end.
  grid_reader_start(&gr, gd, x, py);
  grid_reader_cursor_next_word_end(&gr, ws);
  unsigned int ex, ey;
  grid_reader_get_cursor(&gr, &ex, &ey);
  // The reader stops just past the word: the word is [sx,sy] up to but excluding [ex,ey].
  std::string out;
  struct grid_cell gc;
  unsigned int cx = sx, cy = sy;
  while (cy < ey || (cy == ey && cx < ex)) {
    // A word can run over a wrapped line, so at the right edge the walk goes on at the start of
    // the next line.
    if (cx >= gd->sx) {
      cx = 0;
      cy++;
      continue;
    }
    grid_get_cell(gd, cx, cy, &gc);
    // A wide character is stored in its first cell and followed by padding; skipping the padding
    // keeps it from adding text of its own.
    if (!(gc.flags & GRID_FLAG_PADDING))
      out.append(reinterpret_cast<const char *>(gc.data.data), gc.data.size);
    cx++;
  }
  return out.empty() ? nullptr : xstrdup(out.c_str());
}

char *window_copy_get_word(struct window_pane *wp, unsigned int x, unsigned int y) {
  struct window_mode_entry *wme = nullptr;
  struct window_copy_data *data = window_copy_any_data(wp, &wme);
  if (data == nullptr)
    return nullptr;
  // y is a row of the view, which is turned into a backing line before the lookup.
  return window_copy_word_at(wme, x, window_copy_top_line(data) + y);
}

char *window_copy_get_line(struct window_pane *wp, unsigned int y) {
  struct window_copy_data *data = window_copy_any_data(wp, nullptr);
  if (data == nullptr)
    return nullptr;
  struct grid *gd = data->backing->grid;
  // Adding the row to the top line makes the result follow the scroll position, so row 0 is
  // whatever line is now at the top.
  unsigned int py = window_copy_top_line(data) + y;
  if (py >= gd->hsize + gd->sy)
    return nullptr;
  return grid_string_cells(gd, 0, py, gd->sx, nullptr, 0, nullptr);
}

char *window_copy_get_hyperlink(struct window_pane *wp, unsigned int x, unsigned int y) {
  struct window_copy_data *data = window_copy_any_data(wp, nullptr);
  if (data == nullptr || data->screen.hyperlinks == nullptr)
    return nullptr;
  struct grid *gd = data->backing->grid;
  unsigned int py = window_copy_top_line(data) + y;
  // Checked before the cell is read, because both x and y come from the caller and may lie outside
  // the backing.
  if (py >= gd->hsize + gd->sy || x >= gd->sx)
    return nullptr;
  struct grid_cell gc;
  grid_get_cell(gd, x, py, &gc);
  // Link number 0 marks a cell without a link.
  if (gc.link == 0)
    return nullptr;
  const char *uri = nullptr;
  if (!hyperlinks_get(data->screen.hyperlinks, gc.link, &uri, nullptr, nullptr) || uri == nullptr)
    return nullptr;
  // The address belongs to the link set, so the caller is given a copy of its own.
  return xstrdup(uri);
}

int window_copy_get_current_offset(struct window_pane *wp, unsigned int *offset,
                                   unsigned int *size) {
  // Without copy or view mode in front this returns 0 and leaves both outputs untouched.
  struct window_copy_data *data = window_copy_any_data(wp, nullptr);
  if (data == nullptr)
    return 0;
  *offset = window_copy_top_line(data);
  *size = window_copy_hsize(data);
  return 1;
}

void window_copy_set_line_numbers(struct window_pane *wp, int on) {
  if (wp->modes.empty() || wp->modes.front()->mode != &window_copy_mode)
    return;
  struct window_mode_entry *wme = wp->modes.front();
  auto *data = static_cast<struct window_copy_data *>(wme->data);
  int state = on ? 1 : 0;
  int old = data->line_numbers;
  data->line_numbers = state;
  // Whether the gutter shows can depend on more than this switch, so its state is also compared
  // with what was last drawn; the redraw is saved when neither differs.
  if (state != old || window_copy_gutter_shown(wme) != data->gutter_shown)
    window_copy_redraw_screen(wme);
}

// Formats.

static void *window_copy_format_search_match(struct format_tree *ft) {
  // The format callbacks receive only the tree, so each finds its pane from there and checks again
  // that copy or view mode is in front.
  struct window_copy_data *data = window_copy_pane_data(format_get_pane(ft));
  return data != nullptr ? window_copy_match_at_cursor(data) : nullptr;
}

static void *window_copy_format_cursor_word(struct format_tree *ft) {
  struct window_pane *wp = format_get_pane(ft);
  struct window_copy_data *data = window_copy_pane_data(wp);
  if (data == nullptr)
    return nullptr;
  // The cursor's absolute line is passed here, whereas window_copy_get_word expects a row of the
  // view.
  return window_copy_word_at(wp->modes.front(), data->cursor_x, window_copy_cursor_line(data));
}

static void *window_copy_format_cursor_line(struct format_tree *ft) {
  struct window_pane *wp = format_get_pane(ft);
  struct window_copy_data *data = window_copy_pane_data(wp);
  // cursor_y is a row of the view, as window_copy_get_line expects; it adds the scroll position
  // itself.
  return data != nullptr ? window_copy_get_line(wp, data->cursor_y) : nullptr;
}

static void *window_copy_format_cursor_hyperlink(struct format_tree *ft) {
  struct window_pane *wp = format_get_pane(ft);
  struct window_copy_data *data = window_copy_pane_data(wp);
  return data != nullptr ? window_copy_get_hyperlink(wp, data->cursor_x, data->cursor_y)
                         : nullptr;
}

// Publishes the state of the mode as format variables. Plain values are added as they are now,
// while the words, lines and links, which need a walk through the grid, are registered as
// callbacks.
static void window_copy_formats(struct window_mode_entry *wme, struct format_tree *ft) {
  auto *data = static_cast<struct window_copy_data *>(wme->data);
  unsigned int hsize = window_copy_hsize(data);
  const struct grid_line *gl = grid_peek_line(data->backing->grid, window_copy_top_line(data));
  format_add(ft, "top_line_time", "%llu",
             gl != nullptr ? (unsigned long long)grid_line_time(gl) : 0ULL);
  format_add(ft, "kavro_selection_extension", "1");
  format_add(ft, "scroll_position", "%u", data->scroll_offset);
  // With line numbers the position is a line counted from 1, otherwise the distance scrolled back.
  // For 100 history lines, 24 rows and an offset of 30 that is 71 of 124, or 30 of 100.
  int numbered = window_copy_gutter_shown(wme) && window_copy_numbering(wme) != NUMBERING_DEFAULT;
  if (numbered) {
    format_add(ft, "copy_position", "%u", hsize - data->scroll_offset + 1);
    format_add(ft, "copy_position_limit", "%u", hsize + screen_size_y(data->backing));
  } else {
    format_add(ft, "copy_position", "%u", data->scroll_offset);
    format_add(ft, "copy_position_limit", "%u", hsize);
  }
  format_add(ft, "copy_line_numbers", "%d", window_copy_gutter_shown(wme));
  format_add(ft, "refresh_active", "%d", data->refresh_active);
  format_add(ft, "rectangle_toggle", "%d", data->rectangle);
  format_add(ft, "copy_cursor_x", "%u", data->cursor_x);
  format_add(ft, "copy_cursor_y", "%u", data->cursor_y);
  // The coordinates are added only when a selection exists, so a format has to check
  // selection_present before relying on them.
  if (data->screen.sel != nullptr) {
    format_add(ft, "selection_start_x", "%u", data->sel_start_x);
    format_add(ft, "selection_start_y", "%u", data->sel_start_y);
    format_add(ft, "selection_end_x", "%u", data->sel_end_x);
    format_add(ft, "selection_end_y", "%u", data->sel_end_y);
    format_add(ft, "selection_active", "%d", data->cursor_drag != CURSORDRAG_NONE);
    // A selection whose start and end are the same cell counts as not present, though it can still
    // be active while a drag goes on.
    format_add(ft, "selection_present", "%d",
               data->sel_start_x != data->sel_end_x || data->sel_start_y != data->sel_end_y);
  } else {
    format_add(ft, "selection_active", "0");
    format_add(ft, "selection_present", "0");
  }
  // Indexed directly by select_unit, so the order has to match its values and a new unit needs a
  // name here.
  static const char *const units[] = {"char", "word", "line"};
  format_add(ft, "selection_mode", "%s", units[data->select_unit]);
  format_add(ft, "search_present", "%d", data->search_marks != nullptr);
  format_add(ft, "search_timed_out", "%d", data->search_timed_out);
  // Left out entirely while no count is known, so that formats can tell this from a search that
  // found 0 matches.
  if (data->search_count != -1) {
    format_add(ft, "search_count", "%d", data->search_count);
    format_add(ft, "search_count_partial", "%d", data->search_more);
  }
  format_add_cb(ft, "search_match", window_copy_format_search_match);
  format_add_cb(ft, "copy_cursor_word", window_copy_format_cursor_word);
  format_add_cb(ft, "copy_cursor_line", window_copy_format_cursor_line);
  format_add_cb(ft, "copy_cursor_hyperlink", window_copy_format_cursor_hyperlink);
}
