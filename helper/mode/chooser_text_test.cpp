// Texts that programs choose (paste buffer data set through the clipboard escape, session names,
// pane titles) drawn by the buffer, tree and switch choosers: each is read back from the screen
// as its own characters, never taken as a style, a list or a format reference.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "helper/base/xmalloc.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/format/key_string.h"
#include "helper/format/format.h"
#include "helper/mode/mode_tree.h"
#include "helper/mode/window_mode.h"
#include "helper/mode/window_tree.h"
#include "helper/screen/grid.h"
#include "helper/screen/screen.h"
#include "helper/session/paste.h"
#include "helper/testing/session_test_util.h"
#include "helper/session/window.h"

namespace {

const char *const chooser_hostile[] = {"#[fg=red]x", "#[list=on]", "##", "#{session_name}", "#",
                               "a#[range=user|u]b"};

class ChooserText : public ObjectWorld {
 protected:
  void TearDown() override {
    for (struct window_pane *wp : shown_) {
      while (!wp->modes.empty())
        window_pane_reset_mode(wp);
    }
    while (!paste_is_empty())
      paste_free(paste_walk(nullptr));
    while (cmdq_next(nullptr) != 0) {
    }
    ObjectWorld::TearDown();
  }

  // A session per hostile text, named by it, with one window whose pane has it as its title.
  void sessions() {
    for (const char *text : chooser_hostile) {
      struct session *s = new_session(text);
      struct winlink *wl = new_window(s, 0, 80, 24);
      screen_set_title(&wl->window->active->base, text, 1);
      window_set_name(wl->window, "w", 0);
      if (first_ == nullptr)
        first_ = s;
    }
  }

  struct window_pane *enter(const struct window_mode *mode, const struct cmd_entry *entry,
                            std::vector<std::string> words = {}) {
    struct window_pane *wp = first_->curw->window->active;
    words.insert(words.begin(), entry->name);
    std::vector<char *> argv;
    for (auto &w : words)
      argv.push_back(w.data());
    struct args_value *values = args_from_vector((int)argv.size(), argv.data());
    char *cause = nullptr;
    struct args *args = args_parse(&entry->args, values, (unsigned int)argv.size(), &cause);
    args_free_values(values, (unsigned int)argv.size());
    free(values);
    EXPECT_NE(args, nullptr) << cause;
    struct cmd_find_state fs;
    cmd_find_from_winlink_pane(&fs, first_->curw, wp, 0);
    EXPECT_EQ(window_pane_set_mode(wp, nullptr, mode, nullptr, &fs, args), 0);
    args_free(args);
    shown_.push_back(wp);
    return wp;
  }

  static struct screen *mode_screen(struct window_pane *wp) { return wp->screen; }

  static std::vector<std::string> rows(struct window_pane *wp) {
    std::vector<std::string> out;
    struct screen *s = mode_screen(wp);
    for (unsigned int y = 0; y < screen_size_y(s); y++) {
      char *text = grid_string_cells(s->grid, 0, y, screen_size_x(s), nullptr, 0, nullptr);
      std::string r = text;
      free(text);
      while (!r.empty() && r.back() == ' ')
        r.pop_back();
      out.push_back(r);
    }
    return out;
  }
  static bool shows(struct window_pane *wp, const std::string &text) {
    for (const auto &r : rows(wp)) {
      if (r.find(text) != std::string::npos)
        return true;
    }
    return false;
  }
  // No cell of the screen took a colour: the texts would have brought their own.
  static bool uncoloured_but(struct window_pane *wp, unsigned int skip_rows) {
    struct screen *s = mode_screen(wp);
    for (unsigned int y = skip_rows; y < screen_size_y(s); y++) {
      for (unsigned int x = 0; x < screen_size_x(s); x++) {
        struct grid_cell gc;
        grid_get_cell(s->grid, x, y, &gc);
        if (gc.fg == 1)  // red
          return false;
      }
    }
    return true;
  }
  static std::string dump(struct window_pane *wp) {
    std::string out;
    for (const auto &r : rows(wp))
      out += r + "\n";
    return out;
  }

  struct session *first_ = nullptr;
  std::vector<struct window_pane *> shown_;
};

TEST_F(ChooserText, BufferModeShowsBufferDataAsText) {
  sessions();
  for (const char *text : chooser_hostile) {
    char *cause = nullptr;
    ASSERT_EQ(paste_set(xstrdup(text), strlen(text), nullptr, &cause), 0);
  }
  struct window_pane *wp = enter(&window_buffer_mode, &cmd_choose_buffer_entry);
  for (const char *text : chooser_hostile)
    EXPECT_TRUE(shows(wp, std::string(": ") + text)) << text << "\n" << dump(wp);
  EXPECT_TRUE(uncoloured_but(wp, 0)) << dump(wp);

  // The same variable outside the chooser still gives the data as it is.
  struct format_tree *ft = format_create(nullptr, nullptr, FORMAT_NONE, 0);
  format_defaults_paste_buffer(ft, paste_get_top(nullptr));
  char *raw = format_expand(ft, "#{buffer_sample}");
  EXPECT_STREQ(raw, chooser_hostile[sizeof chooser_hostile / sizeof chooser_hostile[0] - 1]);
  free(raw);
  format_free(ft);
}

TEST_F(ChooserText, TreeModeShowsSessionNamesAndPaneTitlesAsText) {
  sessions();
  struct window_pane *wp = enter(&window_tree_mode, &cmd_choose_tree_entry, {"-N"});
  for (const char *text : chooser_hostile) {
    // Window lines carry the pane title of a one-pane window in quotes.
    EXPECT_TRUE(shows(wp, std::string(": \"") + text + "\"")) << text << "\n" << dump(wp);
    EXPECT_TRUE(shows(wp, text)) << text;
  }
  EXPECT_TRUE(uncoloured_but(wp, 0)) << dump(wp);

  // The information view draws the session's name and the pane's title through formats too.
  auto *data = static_cast<struct window_tree_modedata *>(wp->modes.front()->data);
  mode_tree_set_current(data->mtd, (uint64_t)(uintptr_t)first_->curw->window->active);
  wp->modes.front()->mode->key(wp->modes.front(), nullptr, nullptr, nullptr,
                               key_string_lookup_string("v"), nullptr);
  wp->modes.front()->mode->key(wp->modes.front(), nullptr, nullptr, nullptr,
                               key_string_lookup_string("i"), nullptr);
  // The preview box is bordered: a value is followed by padding and the box's side.
  std::string name = std::string(" ") + first_->name + " ";
  bool title = false, linked = false;
  for (const auto &r : rows(wp)) {
    title = title || (r.find(" Title ") != std::string::npos && r.find(name) != std::string::npos);
    linked = linked || (r.find(" Sessions ") != std::string::npos && r.find(name) != std::string::npos);
  }
  EXPECT_TRUE(title) << dump(wp);
  EXPECT_TRUE(linked) << dump(wp);
  EXPECT_TRUE(uncoloured_but(wp, 0)) << dump(wp);
}

TEST_F(ChooserText, SwitchModeShowsSessionNamesAsText) {
  sessions();
  struct window_pane *wp = enter(&window_switch_mode, &cmd_switch_mode_entry);
  std::vector<std::string> r = rows(wp);
  for (const char *text : chooser_hostile) {
    bool found = false;
    for (const auto &line : r)
      found = found || line.rfind(std::string(text) + " 1 windows", 0) == 0;
    EXPECT_TRUE(found) << text << "\n" << dump(wp);
  }
  EXPECT_TRUE(uncoloured_but(wp, 0)) << dump(wp);
}

}  // namespace
