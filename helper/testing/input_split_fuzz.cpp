// Arbitrary program output parsed twice into panes with no client (their changes drawn to nowhere
// or only stored): once in reads of the size the first bytes choose (the runs of text, the plain
// stretches and the stores of whole lines at a time), once a byte at a time (the state machine
// alone). The two panes must end up the same, cell for cell, history included, and again after
// both are resized with reflow: whatever a fast way stores, it must store what the slow way would
// have.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <event2/event.h>
#include <string>

#include "helper/base/osdep.h"
#include "helper/base/utf8.h"
#include "helper/format/options.h"
#include "helper/screen/grid.h"
#include "helper/screen/input.h"
#include "helper/testing/input_test_util.h"
#include "helper/screen/screen.h"
#include "helper/tty/tty.h"

namespace {

// What the pane shows and keeps: every cell of the history and the screen as a read gives it,
// each line's wrapped flag, the cursor, the scroll region, the modes and the title. Whether a
// blank cell is past the line's allocated cells or inside them (GRID_FLAG_CLEARED) depends on
// how the line grew and draws the same: it is left out, as grid_cells_equal leaves it.
std::string split_pane_state(InputPane &pane) {
  struct screen *s = pane.base_screen();
  struct grid *gd = s->grid;
  std::string out = std::to_string(gd->hsize) + " " + std::to_string(s->cx) + "," +
                    std::to_string(s->cy) + " " + std::to_string(s->rupper) + "-" +
                    std::to_string(s->rlower) + " " + std::to_string(s->mode) + " " +
                    (s->title != nullptr ? s->title : "") + "\n";
  for (unsigned int y = 0; y < gd->hsize + gd->sy; y++) {
    const struct grid_line *gl = grid_peek_line(gd, y);
    out += (gl->flags & GRID_LINE_WRAPPED) ? 'w' : '-';
    for (unsigned int x = 0; x < gd->sx; x++) {
      struct grid_cell gc;
      grid_get_cell(gd, x, y, &gc);
      out.append(reinterpret_cast<const char *>(&gc.data.data), gc.data.size);
      char fields[96];
      snprintf(fields, sizeof fields, "{%u %x %x %x %x %x %u}", gc.data.width, gc.attr,
               gc.flags & ~GRID_FLAG_CLEARED, gc.fg, gc.bg, gc.us, gc.link);
      out += fields;
    }
    out += '\n';
  }
  return out;
}

// Gives a few common characters of the benchmark's kinds (a letter with an accent, a combining
// mark, CJK, an emoji, the ZWJ, a Greek letter) other widths through codepoint-widths, or the
// built-in ones again.
void split_set_widths(bool on) {
  struct options_entry *o = options_get(global_options, "codepoint-widths");
  options_array_clear(o);
  if (on) {
    static const char *const items[] = {"U+00E9=2", "U+0301=1", "U+4E2D=1", "U+1F600=1",
                                        "U+200D=1", "U+03B1=0"};
    unsigned int key = 0;
    for (const char *item : items) {
      char *cause = nullptr;
      if (options_array_set(o, std::to_string(key++).c_str(), item, 0, &cause) != 0)
        abort();
    }
  }
  utf8_update_width_cache();
}

// Aborts, naming the first line where the two differ, when they do.
void split_pane_compare(InputPane &sliced, InputPane &single, const char *when) {
  const std::string a = split_pane_state(sliced), b = split_pane_state(single);
  if (a == b)
    return;
  size_t at = 0, line = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) {
    if (a[at] == '\n')
      line++;
    at++;
  }
  const size_t start = a.rfind('\n', at) == std::string::npos ? 0 : a.rfind('\n', at) + 1;
  fprintf(stderr, "%s: line %zu differs\nin reads:     %s\nbyte a time: %s\n", when, line,
          a.substr(start, a.find('\n', at) - start).c_str(),
          b.substr(start, b.find('\n', at) - start).c_str());
  abort();
}

// Parses the input both ways and compares the panes, which are gone when it returns.
void split_run(const uint8_t *data, size_t size) {
  // Reads of 1 to 4096 bytes; a screen of 1 to 64 columns, or 200 to 455 (wider than the
  // writer gathers at once), by 1 to 16 rows; a history of 0, 1, 20 or 100 lines, so that lines
  // wrap, scroll into it and are trimmed from it within a small input; drawn or not; widths
  // changed halfway or not.
  const size_t slice = 1 + (data[0] | (size_t)(data[1] & 0x0f) << 8);
  const bool one_turn = (data[1] & 0x10) != 0;
  const bool drawn = (data[1] & 0x40) != 0, widths = (data[1] & 0x80) != 0;
  const unsigned int sx = (data[1] & 0x20) != 0 ? 200 + data[2] : 1 + data[2] % 64;
  const unsigned int sy = 1 + data[3] % 16;
  static const unsigned int hlimits[] = {0, 1, 20, 100};
  const unsigned int hlimit = hlimits[data[3] >> 6];
  data += 4;
  size -= 4;

  // The panes share the server's option trees, which live as long as either does.
  InputPane sliced(sx, sy, hlimit), single(sx, sy, hlimit);

  // Both panes are fed up to the same point before anything they share changes: a turn of the
  // pane's read loop writes every block it reads between one start and one stop.
  auto feed = [&](size_t from, size_t to) {
    if (one_turn)
      input_parse_start(sliced.pane());
    for (size_t at = from; at < to; at += slice) {
      const size_t n = to - at < slice ? to - at : slice;
      if (one_turn)
        input_parse_more(sliced.pane(), data + at, n);
      else
        input_parse_buffer(sliced.pane(), data + at, n);
    }
    if (one_turn)
      input_parse_stop(sliced.pane());
    for (size_t at = from; at < to; at++)
      input_parse_buffer(single.pane(), data + at, 1);
  };
  // Drawn (to nowhere), the writer takes its drawing ways, which queue, cut and flush around the
  // cells it stores; and halfway, characters the parser has decoded before may change width.
  if (drawn)
    tty_write_set_sink([](tty_cmd_fn, struct tty_ctx *, void *) {}, nullptr);
  if (widths) {
    feed(0, size / 2);
    split_set_widths(true);
    feed(size / 2, size);
  } else {
    feed(0, size);
  }
  if (drawn)
    tty_write_set_sink(nullptr, nullptr);

  split_pane_compare(sliced, single, "parsed");
  // Reflow reads and rewrites every history line in whatever form it was stored.
  const unsigned int nx = 1 + (sx * 7 + 3) % (sx + 40);
  screen_resize(sliced.base_screen(), nx, sy, 1);
  screen_resize(single.base_screen(), nx, sy, 1);
  split_pane_compare(sliced, single, "resized");

  if (widths)
    split_set_widths(false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = [] {
    setlocale(LC_CTYPE, "C.UTF-8");
    return true;
  }();
  (void)ready;
  if (size < 4)
    return 0;
  split_run(data, size);
  // Work deferred to the next loop pass (the bufferevents' frees, alerts) is done before the next
  // input: left, it would hold every input's pane records until memory ran out.
  event_base_loop(osdep_event_base(), EVLOOP_NONBLOCK);
  return 0;
}
