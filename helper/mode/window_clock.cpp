// Clock mode: the time over the whole pane, in big glyphs when there is room and as plain text
// otherwise, redrawn when the second changes; any key leaves it.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <event2/event.h>
#include <event2/event_struct.h>
#include <sys/time.h>

#include "helper/base/compat.h"
#include "helper/base/osdep.h"
#include "helper/base/xmalloc.h"
#include "helper/format/format.h"
#include "helper/format/options.h"
#include "helper/mode/window_mode.h"
#include "helper/screen/screen_write.h"
#include "helper/session/window.h"
#include "helper/format/style.h"

// The clock's text never needs more than this.
#define WINDOW_CLOCK_TEXT_MAX 64

// Keeps the clock in a private screen inside the mode's data, which window_clock_init allocates,
// draws once and returns. A one-shot libevent timer then drives it: the callback redraws and marks
// the pane when the second has moved on, and arms the timer again for the next second boundary.
// Resizing redraws at once without touching the timer. The functions share their state through
// wme->data, so init has to run before the others, and window_clock_free must take the timer out
// before the memory goes.
struct window_clock_mode_data {
  struct screen screen;
  // Time of the last redraw made by the timer, or of init before the first one. Redraws caused by
  // a resize leave it alone.
  time_t tim;
  struct event timer;
  // Nonzero once the event has been assigned. Until then it must not be passed to evtimer_del.
  int timer_set;
};

// Indexed by glyph, then row, then column; a nonzero cell is painted. The order of the glyphs is
// tied to the numbers window_clock_glyph returns, so a new glyph needs a change in both places.
const char window_clock_table[14][5][5] = {
    {{1, 1, 1, 1, 1}, {1, 0, 0, 0, 1}, {1, 0, 0, 0, 1}, {1, 0, 0, 0, 1}, {1, 1, 1, 1, 1}},
    {{0, 0, 0, 0, 1}, {0, 0, 0, 0, 1}, {0, 0, 0, 0, 1}, {0, 0, 0, 0, 1}, {0, 0, 0, 0, 1}},
    {{1, 1, 1, 1, 1}, {0, 0, 0, 0, 1}, {1, 1, 1, 1, 1}, {1, 0, 0, 0, 0}, {1, 1, 1, 1, 1}},
    {{1, 1, 1, 1, 1}, {0, 0, 0, 0, 1}, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 1}, {1, 1, 1, 1, 1}},
    {{1, 0, 0, 0, 1}, {1, 0, 0, 0, 1}, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 1}, {0, 0, 0, 0, 1}},
    {{1, 1, 1, 1, 1}, {1, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 1}, {1, 1, 1, 1, 1}},
    {{1, 1, 1, 1, 1}, {1, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, {1, 0, 0, 0, 1}, {1, 1, 1, 1, 1}},
    {{1, 1, 1, 1, 1}, {0, 0, 0, 0, 1}, {0, 0, 0, 0, 1}, {0, 0, 0, 0, 1}, {0, 0, 0, 0, 1}},
    {{1, 1, 1, 1, 1}, {1, 0, 0, 0, 1}, {1, 1, 1, 1, 1}, {1, 0, 0, 0, 1}, {1, 1, 1, 1, 1}},
    {{1, 1, 1, 1, 1}, {1, 0, 0, 0, 1}, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 1}, {1, 1, 1, 1, 1}},
    {{0, 0, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 0, 0}},
    {{1, 1, 1, 1, 1}, {1, 0, 0, 0, 1}, {1, 1, 1, 1, 1}, {1, 0, 0, 0, 1}, {1, 0, 0, 0, 1}},
    {{1, 1, 1, 1, 1}, {1, 0, 0, 0, 1}, {1, 1, 1, 1, 1}, {1, 0, 0, 0, 0}, {1, 0, 0, 0, 0}},
    {{1, 0, 0, 0, 1}, {1, 1, 0, 1, 1}, {1, 0, 1, 0, 1}, {1, 0, 0, 0, 1}, {1, 0, 0, 0, 1}},
};

// Maps a character to its row in window_clock_table: '7' gives 7 and ':' gives 10. Anything else,
// such as the blank in 12-hour text, gives -1, which the drawing code must test before it indexes
// the table.
int window_clock_glyph(char ch) {
  if (ch >= '0' && ch <= '9')
    return ch - '0';
  switch (ch) {
  case ':':
    return 10;
  case 'A':
    return 11;
  case 'P':
    return 12;
  case 'M':
    return 13;
  default:
    return -1;
  }
}

static struct screen *window_clock_init(struct window_mode_entry *, struct cmdq_item *,
                                        struct cmd_find_state *, struct args *);
static void window_clock_free(struct window_mode_entry *);
static void window_clock_resize(struct window_mode_entry *, unsigned int, unsigned int);
static void window_clock_key(struct window_mode_entry *, struct client *, struct session *,
                             struct winlink *, key_code, struct mouse_event *);

const struct window_mode window_clock_mode = {
    .name = "clock-mode",
    .default_format = nullptr,
    .flags = 0,
    .init = window_clock_init,
    .free = window_clock_free,
    .resize = window_clock_resize,
    .update = nullptr,
    .style_changed = nullptr,
    .key = window_clock_key,
    .key_table = nullptr,
    .command = nullptr,
    .formats = nullptr,
    .get_screen = nullptr,
};

// Writes the clock's text for the style ("12", "24", "12-with-seconds", "24-with-seconds").
static void window_clock_text(long long style, const struct tm *tm, char *buf, size_t len) {
  switch (style) {
  case 0:  // 12
  case 2:  // 12-with-seconds
    // %l pads the hour with a blank, so the text keeps its length from 9 to 10 o'clock and the
    // centred clock does not shift sideways.
    strftime(buf, len, style == 0 ? "%l:%M " : "%l:%M:%S ", tm);
    // Hour 12 counts as PM and hour 0 as AM. The suffix is chosen here rather than by strftime, so
    // it is always one that has glyphs, whatever the locale.
    strlcat(buf, tm->tm_hour >= 12 ? "PM" : "AM", len);
    break;
  case 3:  // 24-with-seconds
    strftime(buf, len, "%H:%M:%S", tm);
    break;
  default:
    strftime(buf, len, "%H:%M", tm);
    break;
  }
}

static void window_clock_draw_screen(struct window_mode_entry *wme) {
  struct window_pane *wp = wme->wp;
  auto *data = static_cast<struct window_clock_mode_data *>(wme->data);
  struct screen *s = &data->screen;

  // The format tree is needed only while the style is worked out. Just the foreground colour of
  // the result is used, for both the big and the plain clock.
  struct format_tree *ft = format_create_defaults(nullptr, nullptr, nullptr, nullptr, wp);
  struct grid_cell sgc;
  style_apply(&sgc, wp->options, "clock-mode-colour", ft);
  format_free(ft);
  int colour = sgc.fg;

  time_t t = time(nullptr);
  struct tm tm;
  localtime_r(&t, &tm);
  char text[WINDOW_CLOCK_TEXT_MAX] = "";
  window_clock_text(options_get_number(wp->options, "clock-mode-style"), &tm, text, sizeof text);
  unsigned int len = (unsigned int)strlen(text);

  struct screen_write_ctx ctx;
  screen_write_start(&ctx, s);
  // The whole screen is wiped first, since the new text may be shorter or sit elsewhere after a
  // resize.
  screen_write_clearscreen(&ctx, 8);
  unsigned int sx = screen_size_x(s), sy = screen_size_y(s);
  struct grid_cell gc;
  memcpy(&gc, &grid_default_cell, sizeof gc);

  // Each glyph takes 5 columns and a gap of 1, so "12:34" needs 30 columns, and at least 6 rows.
  // With these limits x and y below cannot be negative.
  if (sx >= 6 * len && sy > 5) {
    // Half of 6 * len is 3 * len. On an 80x24 screen "12:34" starts at column 40 - 15 = 25 and
    // fills rows 9 to 13.
    int x = (int)(sx / 2) - 3 * (int)len, y = (int)(sy / 2) - 3;
    // With foreground and background alike, the '#' put in each cell shows as a solid block.
    gc.fg = colour;
    gc.bg = colour;
    for (unsigned int i = 0; i < len; i++) {
      int idx = window_clock_glyph(text[i]);
      if (idx >= 0) {
        for (int j = 0; j < 5; j++) {
          for (int k = 0; k < 5; k++) {
            if (!window_clock_table[idx][j][k])
              continue;
            screen_write_cursormove(&ctx, x + k, y + j, 0);
            screen_write_putc(&ctx, &gc, '#');
          }
        }
      }
      // The step is taken for characters without a glyph too, which is what leaves the gap before
      // AM or PM.
      x += 6;
    }
  } else if (sx >= len && sy > 0) {
    gc.fg = colour;
    screen_write_cursormove(&ctx, (int)(sx / 2 - len / 2), (int)(sy / 2), 0);
    screen_write_puts(&ctx, &gc, "%s", text);
  }
  // Reached on a screen too small for even the plain text as well, which is then left blank.
  screen_write_stop(&ctx);
}

static void window_clock_timer_callback(evutil_socket_t, short, void *arg);

static void window_clock_start_timer(struct window_mode_entry *wme) {
  auto *data = static_cast<struct window_clock_mode_data *>(wme->data);
  // The event is assigned only once, as libevent does not allow assigning one that is still
  // pending. Without an event base nothing is armed, and the clock changes only when it is
  // resized.
  if (!data->timer_set) {
    struct event_base *base = osdep_event_base();
    if (base == nullptr)
      return;
    evtimer_assign(&data->timer, base, window_clock_timer_callback, wme);
    data->timer_set = 1;
  }
  struct timeval now;
  gettimeofday(&now, nullptr);
  // Waits for the rest of the current second, so redraws fall on the second and do not drift. At
  // 250000 microseconds past, the delay is 750000; at exactly 0 it is a full second, which the
  // division below turns into {1, 0}.
  long delay = 1000000 - now.tv_usec;
  if (delay <= 0)
    delay = 1000000;
  struct timeval tv = {delay / 1000000, delay % 1000000};
  evtimer_del(&data->timer);
  evtimer_add(&data->timer, &tv);
}

static void window_clock_timer_callback(evutil_socket_t, short, void *arg) {
  auto *wme = static_cast<struct window_mode_entry *>(arg);
  auto *data = static_cast<struct window_clock_mode_data *>(wme->data);
  evtimer_del(&data->timer);
  time_t t = time(nullptr);
  struct tm now, then;
  gmtime_r(&t, &now);
  gmtime_r(&data->tim, &then);
  // A timer that fires slightly early still sees the old second. It then draws nothing and is
  // armed again for the short remainder. Only seconds are compared, so the time zone does not
  // matter here.
  if (now.tm_sec != then.tm_sec) {
    data->tim = t;
    window_clock_draw_screen(wme);
    wme->wp->flags |= PANE_REDRAW;
  }
  window_clock_start_timer(wme);
}

static struct screen *window_clock_init(struct window_mode_entry *wme, struct cmdq_item *,
                                        struct cmd_find_state *, struct args *) {
  struct window_pane *wp = wme->wp;
  // Zeroed memory matters: timer_set must start at 0 for window_clock_start_timer to assign the
  // event.
  auto *data = static_cast<struct window_clock_mode_data *>(xcalloc(1, sizeof(window_clock_mode_data)));
  wme->data = data;
  data->tim = time(nullptr);
  // Arming the timer before the screen exists works because the callback runs only from the event
  // loop, after this function has returned.
  window_clock_start_timer(wme);
  screen_init(&data->screen, screen_size_x(&wp->base), screen_size_y(&wp->base), 0);
  data->screen.mode &= ~MODE_CURSOR;
  window_clock_draw_screen(wme);
  // The screen is part of the mode's data, so the pointer is valid only until window_clock_free.
  return &data->screen;
}

static void window_clock_free(struct window_mode_entry *wme) {
  auto *data = static_cast<struct window_clock_mode_data *>(wme->data);
  // The event lives inside data and its callback uses wme, so it must be removed before either is
  // gone.
  if (data->timer_set)
    evtimer_del(&data->timer);
  screen_free(&data->screen);
  free(data);
}

static void window_clock_resize(struct window_mode_entry *wme, unsigned int sx, unsigned int sy) {
  auto *data = static_cast<struct window_clock_mode_data *>(wme->data);
  screen_resize(&data->screen, sx, sy, 0);
  // Both the centre and the choice between big and plain text depend on the size, so the clock is
  // laid out afresh.
  window_clock_draw_screen(wme);
}

static void window_clock_key(struct window_mode_entry *wme, struct client *, struct session *,
                             struct winlink *, key_code, struct mouse_event *) {
  window_pane_reset_mode(wme->wp);
}
