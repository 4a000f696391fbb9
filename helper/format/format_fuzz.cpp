// Expands arbitrary text as a format against a tree with a few variables, and draws, measures,
// trims and fuzzy-matches the result. Shell commands are disabled: fuzz input must never run one. An
// expansion must end within its time budget (with a generous margin for the sanitizers).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "helper/format/environ.h"
#include "helper/format/format.h"
#include "helper/format/format_draw.h"
#include "helper/screen/grid.h"
#include "helper/format/fuzzy.h"
#include "helper/format/options.h"
#include "helper/base/regsub.h"
#include "helper/screen/screen.h"
#include "helper/screen/screen_write.h"
#include "helper/format/style.h"

static void fuzz_setup(void) {
  global_options = options_create(nullptr);
  global_s_options = options_create(nullptr);
  global_w_options = options_create(nullptr);
  options_set_defaults_from_table();
  global_environ = environ_create();
  environ_set(global_environ, "HOME", 0, "%s", "/home/fuzz");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready;
  if (!ready) {
    fuzz_setup();
    ready = true;
  }
  std::string text(reinterpret_cast<const char *>(data), size);

  struct format_tree *ft = format_create(nullptr, nullptr, FORMAT_NONE, FORMAT_NO_JOBS);
  format_add(ft, "a", "%s", "x#{a}");
  format_add(ft, "b", "%s", "#{E:b}#{E:b}");
  format_add(ft, "n", "%s", "42");
  uint64_t start = format_now_ms();
  char *out = format_expand(ft, text.c_str());
  char *out_time = format_expand_time(ft, text.c_str());
  // Each expansion has 100 ms between its steps; only a single regular expression can run past
  // that, so anything near ten seconds is a hang.
  if (format_now_ms() - start > 10000)
    abort();

  unsigned int width = format_width(out);
  char *left = format_trim_left(out, width / 2);
  char *right = format_trim_right(out, width / 2);
  if (format_width(left) > width / 2 || format_width(right) > width / 2)
    abort();
  // Ranges must lie inside the drawn width.
  struct screen s;
  screen_init(&s, 40, 1, 0);
  struct screen_write_ctx ctx;
  screen_write_start(&ctx, &s);
  std::vector<struct style_range> ranges;
  format_draw(&ctx, &grid_default_cell, 40, out, &ranges, 0);
  screen_write_stop(&ctx);
  screen_free(&s);
  for (const struct style_range &r : ranges) {
    if (r.start >= r.end || r.end > 40)
      abort();
  }

  // Whatever a value holds, drawn from a line expanded for display it styles nothing and opens
  // no range: the drawer sees no directive in it.
  format_add(ft, "v", "%s", text.c_str());
  char *shown = format_expand_display(ft, "#{v}");
  screen_init(&s, 40, 1, 0);
  screen_write_start(&ctx, &s);
  ranges.clear();
  format_draw(&ctx, &grid_default_cell, 40, shown, &ranges, 0);
  screen_write_stop(&ctx);
  for (unsigned int x = 0; x < 40; x++) {
    struct grid_cell gc;
    grid_get_cell(s.grid, x, 0, &gc);
    if (gc.fg != grid_default_cell.fg || gc.bg != grid_default_cell.bg ||
        gc.attr != grid_default_cell.attr)
      abort();
  }
  screen_free(&s);
  if (!ranges.empty())
    abort();
  free(shown);

  int score;
  unsigned char *bits = fuzzy_match(text.c_str(), out, width == 0 ? 1 : width, &score);
  if (size < 64) {
    char *sub = regsub(text.c_str(), "<\\0>", out, 0);
    free(sub);
  }
  free(bits);
  free(right);
  free(left);
  free(out_time);
  free(out);
  format_free(ft);
  return 0;
}
