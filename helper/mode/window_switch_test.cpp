// Switch mode over a fixture of sessions and windows: the fuzzy ranking read back from the drawn
// list, the keys that move, wrap and leave, the mouse, choosing through the command queue, and the
// edges (no matches, a one-row pane).
#include <cstring>
#include <string>
#include <vector>

#include "helper/base/xmalloc.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/format/key_string.h"
#include "helper/format/options.h"
#include "helper/mode/mode_test_util.h"
#include "helper/mode/window_mode.h"
#include "helper/screen/input_keys.h"
#include "helper/screen/screen_test_util.h"
#include "helper/testing/session_test_util.h"
#include "helper/session/window.h"

namespace {

class SwitchMode : public ObjectWorld {
 protected:
  void TearDown() override {
    while (cmdq_next(nullptr) != 0) {
    }
    ObjectWorld::TearDown();
  }

  // Sessions with one window each, and a pane of sx x sy in the first to show the mode.
  struct window_pane *world(const std::vector<const char *> &names, unsigned int sx = 30,
                            unsigned int sy = 10) {
    struct window_pane *shown = nullptr;
    for (const char *name : names) {
      struct session *s = new_session(name);
      struct winlink *wl = new_window(s, 0, sx, sy);
      if (shown == nullptr) {
        shown = wl->window->active;
        session_ = s;
      }
    }
    return shown;
  }

  static struct args *make_args(const std::vector<std::string> &words) {
    return mode_test_args("switch-mode", words, "F:kst:wZ", 0, 1);
  }

  int enter(struct window_pane *wp, const std::vector<std::string> &words = {"-F",
                                                                              "#{session_name}"}) {
    struct args *args = make_args(words);
    struct cmd_find_state fs;
    cmd_find_from_session(&fs, session_, 0);
    int r = window_pane_set_mode(wp, nullptr, &window_switch_mode, nullptr, &fs, args);
    args_free(args);
    return r;
  }

  void key(struct window_pane *wp, key_code k, struct mouse_event *m = nullptr) {
    ASSERT_FALSE(wp->modes.empty());
    struct window_mode_entry *wme = wp->modes.front();
    wme->mode->key(wme, nullptr, session_, session_->curw, k, m);
  }
  void type(struct window_pane *wp, const char *text) {
    for (const char *cp = text; *cp != '\0'; cp++)
      key(wp, (key_code)(unsigned char)*cp);
  }
  void mouse(struct window_pane *wp, const char *name, unsigned int x, unsigned int y) {
    struct mouse_event m = {};
    m.valid = 1;
    m.statusat = -1;
    m.x = x;
    m.y = y;
    m.wp = (int)wp->id;
    key_code k = key_string_lookup_string(name);
    m.key = k;
    key(wp, k, &m);
  }

  static std::string row(struct window_pane *wp, unsigned int y) {
    return screen_row_trimmed(wp->screen, y);
  }
  // The list rows as drawn (above the prompt row), stopping at the first empty one.
  static std::vector<std::string> listed(struct window_pane *wp) {
    std::vector<std::string> out;
    for (unsigned int y = 0; y + 1 < screen_size_y(wp->screen); y++) {
      std::string r = row(wp, y);
      if (r.empty())
        break;
      out.push_back(r);
    }
    return out;
  }
  // The row drawn in the mode style (its last column, past any matched text): the selection.
  static std::string selected(struct window_pane *wp) {
    struct grid_cell mode_gc;
    style_apply(&mode_gc, wp->options, "mode-style", nullptr);
    for (unsigned int y = 0; y + 1 < screen_size_y(wp->screen); y++) {
      struct grid_cell gc;
      grid_get_cell(wp->screen->grid, screen_size_x(wp->screen) - 1, screen_hsize(wp->screen) + y,
                    &gc);
      if (gc.bg == mode_gc.bg)
        return row(wp, y);
    }
    return "<none>";
  }

  struct session *session_ = nullptr;
};

const std::vector<const char *> kNames = {"web", "main", "zap", "admin", "my-app", "mail", "ma"};

TEST_F(SwitchMode, FuzzySearchRanksByScoreThenByName) {
  struct case_ {
    const char *search;
    std::vector<std::string> want;
  };
  const std::vector<case_> cases = {
      // Empty: everything in name order.
      {"", {"admin", "ma", "mail", "main", "my-app", "web", "zap"}},
      // Equal scores keep the name order; "admin" lacks an "a" after its "m".
      {"ma", {"ma", "mail", "main", "my-app"}},
      // A tighter match outranks an earlier name.
      {"in", {"main", "admin"}},
      // A suffix term: "zap" ends closer to a word start than "my-app".
      {"p$", {"zap", "my-app"}},
      // A prefix term, an inverse term, and alternatives taking the better one.
      {"^ma", {"ma", "mail", "main"}},
      {"!a", {"web"}},
      {"web|zap", {"web", "zap"}},
      // An upper-case letter makes the match exact: nothing here has one.
      {"Ma", {}},
      {"qqq", {}},
  };
  struct window_pane *wp = world(kNames);
  ASSERT_EQ(enter(wp), 0);
  EXPECT_EQ(row(wp, 9), "(search)");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.search);
    key(wp, KEYC_CTRL | 'u');  // clears the prompt's input
    type(wp, c.search);
    EXPECT_EQ(listed(wp), c.want);
    EXPECT_EQ(row(wp, 9), *c.search == '\0' ? "(search)" : std::string("(search) ") + c.search);
    EXPECT_EQ(selected(wp), c.want.empty() ? "<none>" : c.want[0]);
  }
}

TEST_F(SwitchMode, MatchedColumnsTakeTheMatchStyle) {
  struct window_pane *wp = world({"alpha", "beta"});
  ASSERT_EQ(enter(wp), 0);
  type(wp, "bt");
  ASSERT_EQ(listed(wp), std::vector<std::string>({"beta"}));
  struct grid_cell match_gc;
  style_apply(&match_gc, wp->options, "switch-mode-match-style", nullptr);
  std::string marked;
  for (unsigned int x = 0; x < 4; x++) {
    struct grid_cell gc;
    grid_get_cell(wp->screen->grid, x, 0, &gc);
    marked += gc.bg == match_gc.bg && gc.fg == match_gc.fg ? 'x' : '.';
  }
  EXPECT_EQ(marked, "x.x.");
}

TEST_F(SwitchMode, KeysMoveWrapAndLeave) {
  struct window_pane *wp = world(kNames, 30, 5);  // four list rows for seven sessions
  ASSERT_EQ(enter(wp), 0);
  EXPECT_EQ(selected(wp), "admin");
  key(wp, KEYC_UP);  // wraps to the last, scrolling the list
  EXPECT_EQ(selected(wp), "zap");
  EXPECT_EQ(listed(wp), std::vector<std::string>({"main", "my-app", "web", "zap"}));
  key(wp, KEYC_DOWN);  // and back to the first
  EXPECT_EQ(selected(wp), "admin");
  EXPECT_EQ(row(wp, 0), "admin");
  key(wp, KEYC_CTRL | 'n');
  key(wp, KEYC_CTRL | 'j');
  EXPECT_EQ(selected(wp), "mail");
  key(wp, KEYC_CTRL | 'p');
  EXPECT_EQ(selected(wp), "ma");
  key(wp, KEYC_NPAGE);
  EXPECT_EQ(selected(wp), "web");
  key(wp, KEYC_PPAGE);
  key(wp, KEYC_PPAGE);  // not before the first
  EXPECT_EQ(selected(wp), "admin");

  // Letters are search text, q included; Left and Right edit it.
  type(wp, "qm");
  key(wp, KEYC_LEFT);
  key(wp, KEYC_BSPACE);
  EXPECT_EQ(row(wp, 4), "(search) m");
  EXPECT_FALSE(wp->modes.empty());

  key(wp, '\033');
  EXPECT_TRUE(wp->modes.empty());
  EXPECT_EQ(wp->screen, &wp->base);
  ASSERT_EQ(enter(wp), 0);
  key(wp, KEYC_CTRL | 'g');
  EXPECT_TRUE(wp->modes.empty());
}

TEST_F(SwitchMode, EnterRunsTheTemplateForTheChosenSessionOrWindow) {
  struct window_pane *wp = world({"alpha", "beta"});
  ASSERT_EQ(enter(wp, {"-F", "#{session_name}", "set -s @chosen '%%'"}), 0);
  type(wp, "nothing");
  key(wp, '\r');  // no match: nothing happens and the mode stays
  EXPECT_FALSE(wp->modes.empty());
  key(wp, KEYC_CTRL | 'u');
  key(wp, KEYC_DOWN);
  key(wp, '\r');
  EXPECT_TRUE(wp->modes.empty());
  while (cmdq_next(nullptr) != 0) {
  }
  EXPECT_STREQ(options_get_string(global_options, "@chosen"), "=beta:");

  window_set_name(session_->curw->window, "one");
  window_set_name(new_window(session_, 3)->window, "three");
  window_set_name(session_find("beta")->curw->window, "two");
  ASSERT_EQ(enter(wp, {"-w", "-F", "#{session_name}:#{window_index}", "set -s @chosen '%%'"}), 0);
  EXPECT_EQ(listed(wp), std::vector<std::string>({"alpha:0", "alpha:3", "beta:0"}));
  type(wp, "a:3");
  key(wp, '\r');
  while (cmdq_next(nullptr) != 0) {
  }
  EXPECT_STREQ(options_get_string(global_options, "@chosen"), "=alpha:3.");
}

TEST_F(SwitchMode, MouseSelectsChoosesAndScrollsWithinTheList) {
  struct window_pane *wp = world({"alpha", "beta", "gamma"});
  ASSERT_EQ(enter(wp, {"-F", "#{session_name}", "set -s @chosen '%%'"}), 0);
  mouse(wp, "MouseDown1Pane", 3, 2);
  EXPECT_EQ(selected(wp), "gamma");
  mouse(wp, "WheelDownPane", 3, 2);  // stays on the last
  EXPECT_EQ(selected(wp), "gamma");
  mouse(wp, "WheelUpPane", 3, 2);
  EXPECT_EQ(selected(wp), "beta");
  mouse(wp, "MouseDown1Pane", 3, 6);  // below the matches: nothing
  EXPECT_EQ(selected(wp), "beta");
  mouse(wp, "MouseDown1Pane", 3, 40);  // outside the pane: nothing
  EXPECT_EQ(selected(wp), "beta");
  mouse(wp, "DoubleClick1Pane", 0, 0);
  EXPECT_TRUE(wp->modes.empty());
  while (cmdq_next(nullptr) != 0) {
  }
  EXPECT_STREQ(options_get_string(global_options, "@chosen"), "=alpha:");
}

TEST_F(SwitchMode, AOneRowPaneShowsNothingAndAResizeKeepsTheSelection) {
  struct window_pane *wp = world({"alpha", "beta", "gamma"}, 20, 1);
  ASSERT_EQ(enter(wp), 0);
  EXPECT_EQ(row(wp, 0), "");
  struct window_mode_entry *wme = wp->modes.front();
  wme->mode->resize(wme, 20, 3);  // two list rows
  key(wp, KEYC_END);  // the incremental prompt keeps End for its own cursor
  key(wp, KEYC_DOWN);
  key(wp, KEYC_DOWN);
  EXPECT_EQ(selected(wp), "gamma");
  EXPECT_EQ(listed(wp), std::vector<std::string>({"beta", "gamma"}));
  wme->mode->resize(wme, 20, 6);
  EXPECT_EQ(selected(wp), "gamma");
}

}  // namespace
