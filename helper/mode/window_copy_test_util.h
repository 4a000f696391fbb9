// Test helper: copy mode over small panes of a world without a server, driven by mode commands
// as send-keys -X runs them, with what the pane shows read back as text. Only test binaries
// include this.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "helper/cmd/arguments.h"
#include "helper/format/format.h"
#include "helper/mode/window_copy.h"
#include "helper/mode/mode_test_util.h"
#include "helper/mode/window_mode.h"
#include "helper/screen/input_keys.h"
#include "helper/screen/screen_test_util.h"
#include "helper/screen/screen_write.h"
#include "helper/testing/session_test_util.h"
#include "helper/session/window.h"

// Google Test fixture that makes a pane, fills it with lines, enters copy mode and runs mode
// commands, then reads the result back as text. pane() comes first, since it sets the session that
// run() and fmt() use; write_lines() feeds the pane's own screen, while row() reads whichever
// screen the pane currently shows. run() needs a mode on the pane's stack, and selection() needs
// copy mode at the front.
class CopyMode : public ObjectWorld {
 protected:
  struct window_pane *pane(unsigned int sx, unsigned int sy) {
    struct session *s = new_session(nullptr);
    session_ = s;
    struct window_pane *wp = new_window(s, 0, sx, sy)->window->active;
    // Scrolled lines are kept, up to 2000 of them, so 12 lines written to 5 rows leave 7 in the
    // history.
    wp->base.grid->hlimit = 2000;
    wp->base.grid->flags |= GRID_HISTORY;
    return wp;
  }

  // Writes lines to the pane's own screen as a program would.
  void write_lines(struct window_pane *wp, const std::vector<std::string> &lines) {
    struct screen_write_ctx ctx;
    screen_write_start(&ctx, &wp->base);
    for (size_t i = 0; i < lines.size(); i++) {
      // The line break goes before a line, not after it: the last line leaves no empty row below,
      // and a later call continues on a new row. Only the first line on an untouched screen has no
      // break.
      if (i != 0 || wp->base.cx != 0 || wp->base.cy != 0) {
        screen_write_carriagereturn(&ctx);
        screen_write_linefeed(&ctx, 0, 8);
      }
      screen_write_nputs(&ctx, -1, &grid_default_cell, "%s", lines[i].c_str());
    }
    screen_write_stop(&ctx);
  }

  static struct args *make_args(const std::vector<std::string> &words, const char *tmpl = "") {
    return mode_test_args("send-keys", words, tmpl, 0, -1);
  }

  int enter_copy_mode(struct window_pane *wp, const std::vector<std::string> &flags = {}) {
    struct args *args = make_args(flags, "dekHMqSs:t:u");
    int r = window_pane_set_mode(wp, wp, &window_copy_mode, nullptr, nullptr, args);
    args_free(args);
    return r;
  }

  void run(struct window_pane *wp, const std::vector<std::string> &words, unsigned int count = 1,
           struct client *c = nullptr, struct mouse_event *m = nullptr) {
    // A failed ASSERT returns from run() only, so the calling test goes on.
    ASSERT_FALSE(wp->modes.empty());
    struct window_mode_entry *wme = wp->modes.front();
    ASSERT_NE(wme->mode->command, nullptr);
    wme->prefix = count;
    struct args *args = make_args(words);
    // The command may remove the mode, as cancel does, so wme is not used after this call.
    wme->mode->command(wme, c, session_, session_->curw, args, m);
    args_free(args);
  }

  static struct window_copy_data *copy_data(struct window_pane *wp) {
    return window_copy_pane_data(wp);
  }

  std::string fmt(struct window_pane *wp, const char *f) {
    struct format_tree *ft = format_create_defaults(nullptr, nullptr, session_, nullptr, wp);
    char *out = format_expand(ft, f);
    std::string r = out;
    free(out);
    format_free(ft);
    return r;
  }

  // Row y of what the pane shows, trailing blanks trimmed.
  static std::string row(struct window_pane *wp, unsigned int y) {
    return screen_row_trimmed(wp->screen, y);
  }

  static std::string selection(struct window_pane *wp) {
    size_t len = 0;
    char *text = window_copy_get_selection(wp->modes.front(), &len);
    // The marker tells no selection from an empty one.
    std::string r = text != nullptr ? std::string(text, len) : "<none>";
    free(text);
    return r;
  }

  static std::vector<std::string> numbered(unsigned int n) {
    std::vector<std::string> lines;
    for (unsigned int i = 0; i < n; i++)
      lines.push_back("line" + std::to_string(i));
    return lines;
  }

  // Session of the pane made last; an earlier pane's commands get this one too.
  struct session *session_ = nullptr;
};
