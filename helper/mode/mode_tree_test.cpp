// The mode tree over a fake mode whose items are a small table: building and flattening, line
// keys, list heights, drawing read back as text, the key table, the search walk and tag rules.
#include <cstring>
#include <string>
#include <vector>

#include "helper/base/xmalloc.h"
#include "helper/format/key_string.h"
#include "helper/mode/mode_tree.h"
#include "helper/screen/grid.h"
#include "helper/screen/screen.h"
#include "helper/screen/screen_test_util.h"
#include "helper/screen/screen_write.h"
#include "helper/format/options.h"
#include "helper/testing/session_test_util.h"
#include "helper/session/window.h"
#include "helper/status/menu.h"
#include "helper/status/prompt.h"

namespace {

struct fake_item {
  uint64_t tag;
  std::string name;
  uint64_t parent;  // 0 for top level
  int expanded;
  int align;
};

struct fake_mode {
  std::vector<fake_item> items;
  struct mode_tree *mtd;
  int builds;
  std::vector<key_code> menu_keys;
};

const struct menu_item fake_menu[] = {
    {"Select", '\r', nullptr},
    {"", KEYC_NONE, nullptr},
    {"Tag", 't', nullptr},
    {nullptr, KEYC_NONE, nullptr},
};

void fake_menu_choice(void *modedata, struct client *, key_code key) {
  static_cast<fake_mode *>(modedata)->menu_keys.push_back(key);
}

void fake_build(void *modedata, struct sort_state *, uint64_t *, const char *filter) {
  auto *fm = static_cast<fake_mode *>(modedata);
  fm->builds++;
  std::vector<std::pair<uint64_t, struct mode_tree_item *>> added;
  for (auto &fi : fm->items) {
    if (filter != nullptr && fi.name.find(filter) == std::string::npos)
      continue;
    struct mode_tree_item *parent = nullptr;
    if (fi.parent != 0) {
      for (auto &a : added) {
        if (a.first == fi.parent)
          parent = a.second;
      }
      if (parent == nullptr)
        continue;
    }
    struct mode_tree_item *mti =
        mode_tree_add(fm->mtd, parent, &fi, fi.tag, fi.name.c_str(), nullptr, fi.expanded);
    if (fi.align != 0)
      mode_tree_align(mti, fi.align);
    added.emplace_back(fi.tag, mti);
  }
}

void fake_draw(void *, void *itemdata, struct screen_write_ctx *ctx, unsigned int, unsigned int) {
  auto *fi = static_cast<fake_item *>(itemdata);
  screen_write_puts(ctx, &grid_default_cell, "preview of %s", fi->name.c_str());
}

class ModeTree : public ObjectWorld {
 protected:
  void start(std::vector<fake_item> items, unsigned int sx = 40, unsigned int sy = 24) {
    struct session *s = new_session(nullptr);
    wp_ = new_window(s, 0, sx, sy)->window->active;
    fm_.items = std::move(items);
    fm_.builds = 0;
    struct screen *screen = nullptr;
    fm_.mtd = mode_tree_start(wp_, nullptr, fake_build, fake_draw, nullptr, fake_menu_choice,
                              nullptr, nullptr, nullptr, nullptr, nullptr, &fm_, fake_menu,
                              &screen);
    ASSERT_EQ(screen, fm_.mtd->screen);
    mode_tree_build(fm_.mtd);
  }

  void TearDown() override {
    if (fm_.mtd != nullptr)
      mode_tree_free(fm_.mtd);
    ObjectWorld::TearDown();
  }

  static std::vector<fake_item> flat(unsigned int n) {
    std::vector<fake_item> items;
    for (unsigned int i = 0; i < n; i++)
      items.push_back({i + 1, "item" + std::to_string(i), 0, -1, 0});
    return items;
  }

  // A small tree: two sessions, the first with two windows, the second with one.
  static std::vector<fake_item> tree() {
    return {{1, "alpha", 0, -1, 0}, {2, "one", 1, -1, 0}, {3, "two", 1, -1, 0},
            {4, "beta", 0, 0, 0},   {5, "Foo", 4, -1, 0}};
  }

  int press(const char *name, struct mouse_event *m = nullptr) {
    key_code key = key_string_lookup_string(name);
    last_ = key;
    int r = mode_tree_key(fm_.mtd, nullptr, &key, m, nullptr, nullptr);
    last_ = key;
    return r;
  }

  const char *current() { return mode_tree_get_current_name(fm_.mtd); }

  void type(const char *text) {
    for (const char *p = text; *p != '\0'; p++) {
      char one[2] = {*p, '\0'};
      press(one);
    }
  }

  std::string prompt_input() {
    if (fm_.mtd->prompt == nullptr)
      return "<closed>";
    char *text = prompt_input_string(fm_.mtd->prompt);
    std::string r = text;
    free(text);
    return r;
  }

  // A mouse key at a pane position.
  int click(const char *name, unsigned int x, unsigned int y) {
    struct mouse_event m = {};
    m.valid = 1;
    m.x = x;
    m.y = y;
    key_code key = key_string_lookup_string(name);
    m.key = key;
    int r = mode_tree_key(fm_.mtd, nullptr, &key, &m, nullptr, nullptr);
    last_ = key;
    return r;
  }

  std::string row(unsigned int y) {
    mode_tree_draw(fm_.mtd);
    return screen_row_trimmed(fm_.mtd->screen, y);
  }

  struct window_pane *wp_ = nullptr;
  fake_mode fm_{};
  key_code last_ = KEYC_NONE;
};

TEST_F(ModeTree, ListHeightsFollowTheScreenAndThePreview) {
  struct {
    unsigned int sy, lines;
    int preview;
    unsigned int height;
  } cases[] = {
      {24, 100, 1, 16}, {24, 5, 1, 12}, {12, 100, 1, 12}, {24, 3, 2, 3},
      {24, 1, 2, 2},    {24, 100, 0, 24}, {24, 100, 2, 6},
  };
  for (auto &tc : cases) {
    start(flat(tc.lines), 80, tc.sy);
    fm_.mtd->preview = tc.preview;
    mode_tree_build(fm_.mtd);
    EXPECT_EQ(fm_.mtd->height, tc.height) << tc.sy << " rows, " << tc.lines << " lines";
    mode_tree_free(fm_.mtd);
    fm_.mtd = nullptr;
  }
}

TEST_F(ModeTree, LinesGetKeysUpToTheThirtySixthAndAKeyChoosesItsLine) {
  start(flat(40));
  auto key_of = [&](unsigned int line) {
    const char *k = fm_.mtd->line_list[line].item->keystr;
    return std::string(k != nullptr ? k : "<none>");
  };
  EXPECT_EQ(key_of(0), "0");
  EXPECT_EQ(key_of(9), "9");
  EXPECT_EQ(key_of(10), "M-a");
  EXPECT_EQ(key_of(11), "M-b");
  EXPECT_EQ(key_of(35), "M-z");
  EXPECT_EQ(key_of(36), "<none>");

  EXPECT_EQ(press("M-b"), 0);
  EXPECT_EQ(last_, (key_code)'\r');
  EXPECT_STREQ(current(), "item11");
  EXPECT_EQ(press("x"), 0);  // not a key of the table: left for the mode
  EXPECT_EQ(last_, (key_code)'x');
  EXPECT_EQ(press("q"), 1);
}

TEST_F(ModeTree, RebuildsKeepTheCurrentItemExpansionAndTagsByTag) {
  start(tree());
  // alpha, one, two, beta (collapsed: Foo hidden).
  ASSERT_EQ(fm_.mtd->line_list.size(), 4u);
  EXPECT_EQ(fm_.mtd->line_list[1].depth, 1u);
  EXPECT_EQ(fm_.mtd->line_list[2].last, 1);
  EXPECT_EQ(fm_.mtd->line_list[1].flat, 1);  // no window has children
  EXPECT_EQ(fm_.mtd->line_list[0].flat, 0);

  press("G");
  EXPECT_STREQ(current(), "beta");
  press("t");
  press("Right");  // expands beta
  ASSERT_EQ(fm_.mtd->line_list.size(), 5u);
  EXPECT_STREQ(current(), "beta");

  // A new first item moves every line down; beta stays current, tagged and expanded.
  fm_.items.insert(fm_.items.begin(), {9, "aardvark", 0, -1, 0});
  mode_tree_build(fm_.mtd);
  EXPECT_STREQ(current(), "beta");
  EXPECT_EQ(fm_.mtd->current, 4u);
  EXPECT_EQ(fm_.mtd->line_list[4].item->tagged, 1);
  EXPECT_EQ(fm_.mtd->line_list[4].item->expanded, 1);
  EXPECT_EQ(mode_tree_count_tagged(fm_.mtd), 1u);

  // The current item gone: the current line is clamped to the last line.
  fm_.items.resize(4);  // aardvark, alpha, one, two
  mode_tree_build(fm_.mtd);
  EXPECT_STREQ(current(), "two");
}

TEST_F(ModeTree, AFilterMatchingNothingShowsEverythingAndSaysSo) {
  start(tree(), 60, 24);
  mode_tree_set_filter(fm_.mtd, "alpha");
  EXPECT_EQ(fm_.mtd->no_matches, 0);
  ASSERT_EQ(fm_.mtd->line_list.size(), 1u);

  mode_tree_set_filter(fm_.mtd, std::string(5000, 'z').c_str());
  EXPECT_EQ(fm_.mtd->no_matches, 1);
  EXPECT_EQ(fm_.mtd->line_list.size(), 4u);
  unsigned int box = fm_.mtd->height;
  EXPECT_EQ(row(box).find(" alpha (filter: no matches) "), 1u) << row(box);
  EXPECT_EQ(row(box + 1).find("preview of alpha"), 2u) << row(box + 1);

  press("c");
  EXPECT_EQ(fm_.mtd->filter, nullptr);
  EXPECT_EQ(fm_.mtd->no_matches, 0);
}

TEST_F(ModeTree, DrawingShowsKeysBranchesAlignmentAndTags) {
  std::vector<fake_item> items = {{1, "s", 0, -1, 0}, {2, "1", 1, -1, 1}, {3, "10", 1, -1, 1},
                                  {4, "#[fg=red]x", 0, -1, 0}};
  start(items, 40, 24);
  fm_.mtd->preview = 0;
  mode_tree_build(fm_.mtd);
  press("Down");
  press("t");
  // Branches are line-drawing characters, read back as their letters.
  EXPECT_EQ(row(0), "(0) - s");
  EXPECT_EQ(row(1), "(1) tq+  1*");
  EXPECT_EQ(row(2), "(2) mq+ 10");
  EXPECT_EQ(row(3), "(3)   #[fg=red]x");  // a name is drawn as itself, never as a style

  // On the current line the selection colours hold over the prefix too: the key column and the
  // red expanded sign take the colours of the name.
  press("Up");
  mode_tree_draw(fm_.mtd);
  struct grid_cell name, gc;
  grid_get_cell(fm_.mtd->screen->grid, 6, 0, &name);
  EXPECT_NE(name.bg, 8);
  for (unsigned int x : {0u, 4u}) {
    grid_get_cell(fm_.mtd->screen->grid, x, 0, &gc);
    EXPECT_EQ(gc.fg, name.fg) << "column " << x;
    EXPECT_EQ(gc.bg, name.bg) << "column " << x;
  }
}

TEST_F(ModeTree, SearchWalksCollapsedItemsAndExpandsTheirParents) {
  start(tree());
  // "Foo" is under the collapsed beta.
  mode_tree_set_search(fm_.mtd, "foo");  // lower case: ignores case
  EXPECT_STREQ(current(), "Foo");
  EXPECT_EQ(fm_.mtd->line_list.size(), 5u);

  press("g");
  mode_tree_set_search(fm_.mtd, "FOO");  // not all lower case: case matters
  EXPECT_STREQ(current(), "alpha");
  mode_tree_set_search(fm_.mtd, "o");
  EXPECT_STREQ(current(), "one");
  press("n");
  EXPECT_STREQ(current(), "two");
  press("n");
  EXPECT_STREQ(current(), "Foo");
  press("n");
  EXPECT_STREQ(current(), "one");  // wraps round
  press("N");
  EXPECT_STREQ(current(), "Foo");  // backward from the top wraps to the last
}

TEST_F(ModeTree, NWithoutASearchDoesNothing) {
  start(tree());
  press("n");
  EXPECT_STREQ(current(), "alpha");
}

TEST_F(ModeTree, TaggingUntagsAncestorsAndDescendants) {
  start(tree());
  press("t");  // alpha
  EXPECT_EQ(mode_tree_count_tagged(fm_.mtd), 1u);
  press("Down");
  press("t");  // one: alpha is untagged
  EXPECT_EQ(fm_.mtd->line_list[0].item->tagged, 0);
  EXPECT_EQ(fm_.mtd->line_list[1].item->tagged, 1);
  press("g");
  press("t");  // alpha again: one is untagged
  EXPECT_EQ(fm_.mtd->line_list[1].item->tagged, 0);
  EXPECT_EQ(mode_tree_count_tagged(fm_.mtd), 1u);

  press("C-t");  // every top-level item
  EXPECT_EQ(mode_tree_count_tagged(fm_.mtd), 2u);
  EXPECT_EQ(fm_.mtd->line_list[3].item->tagged, 1);
  press("T");
  EXPECT_EQ(mode_tree_count_tagged(fm_.mtd), 0u);

  fm_.mtd->line_list[0].item->no_tag = 1;
  press("t");
  EXPECT_EQ(mode_tree_count_tagged(fm_.mtd), 0u);
  press("C-t");  // children of a no_tag item are tagged instead
  EXPECT_EQ(mode_tree_count_tagged(fm_.mtd), 3u);
  EXPECT_EQ(fm_.mtd->line_list[0].item->tagged, 0);
}

TEST_F(ModeTree, MovingWrapsOnlyWhereItShould) {
  start(tree());
  press("PPage");
  EXPECT_STREQ(current(), "alpha");
  press("k");
  EXPECT_STREQ(current(), "beta");
  press("j");
  EXPECT_STREQ(current(), "alpha");
  press("NPage");
  EXPECT_STREQ(current(), "beta");
  press("Left");  // collapsed top-level item: moves up one line
  EXPECT_STREQ(current(), "two");
  press("h");  // a flat line: collapses the parent and goes to it
  EXPECT_STREQ(current(), "alpha");
  EXPECT_EQ(fm_.mtd->line_list.size(), 2u);
  press("M-+");
  EXPECT_EQ(fm_.mtd->line_list.size(), 5u);
  press("M--");
  EXPECT_EQ(fm_.mtd->line_list.size(), 2u);
}

TEST_F(ModeTree, HelpOverlayShowsAndAnyKeyHidesIt) {
  start(tree(), 60, 30);
  press("F1");
  EXPECT_EQ(fm_.mtd->help_shown, 1);
  bool found = false;
  for (unsigned int y = 0; y < 30; y++)
    found = found || row(y).find("Collapse all items") != std::string::npos;
  EXPECT_TRUE(found);
  EXPECT_EQ(press("q"), 0);  // hides the help, does not leave
  EXPECT_EQ(fm_.mtd->help_shown, 0);
  EXPECT_EQ(press("q"), 1);
}

TEST_F(ModeTree, SearchPromptTakesEveryKeyAndSearchesOnEnter) {
  start(tree(), 60, 24);
  for (const char *key : {"/", "?", "C-s"}) {
    EXPECT_EQ(press(key), 0);
    ASSERT_TRUE(mode_tree_has_prompt(fm_.mtd)) << key;
    EXPECT_EQ(prompt_input(), "");
    press("Escape");  // cancels the prompt, not the mode
    EXPECT_FALSE(mode_tree_has_prompt(fm_.mtd));
  }

  press("/");
  EXPECT_EQ(press("q"), 0);  // text for the prompt, not the mode's exit
  EXPECT_EQ(last_, KEYC_NONE);
  EXPECT_EQ(prompt_input(), "q");
  press("BSpace");
  type("Foo");
  // The prompt sits on the last row with the cursor shown after the input.
  EXPECT_EQ(row(23), "(search) Foo");
  EXPECT_TRUE(fm_.mtd->screen->mode & MODE_CURSOR);
  EXPECT_EQ(fm_.mtd->screen->cx, 12u);
  press("Enter");
  EXPECT_FALSE(mode_tree_has_prompt(fm_.mtd));
  EXPECT_FALSE(fm_.mtd->screen->mode & MODE_CURSOR);
  EXPECT_STREQ(current(), "Foo");  // found under the collapsed beta
  EXPECT_STREQ(fm_.mtd->search, "Foo");
  EXPECT_EQ(fm_.mtd->search_icase, 0);
}

TEST_F(ModeTree, FilterPromptStartsWithTheFilterAndAppliesIt) {
  options_set_number(global_s_options, "status-position", 0);
  start(tree(), 60, 24);
  press("f");
  EXPECT_EQ(row(0), "(filter)");  // at the top when the status line is
  type("beta");
  press("Enter");
  ASSERT_STREQ(fm_.mtd->filter, "beta");
  EXPECT_EQ(fm_.mtd->line_list.size(), 1u);
  press("f");
  EXPECT_EQ(prompt_input(), "beta");
  press("c");  // text for the open prompt
  EXPECT_EQ(prompt_input(), "betac");
  press("C-u");
  press("Enter");  // empty input removes the filter
  EXPECT_EQ(fm_.mtd->filter, nullptr);
  EXPECT_EQ(fm_.mtd->line_list.size(), 4u);
  options_set_number(global_s_options, "status-position", 1);
}

int prompt_frees;
int prompt_answers;
int count_answer(struct client *, void *, const char *, int) {
  prompt_answers++;
  return 1;
}
void count_free(void *) { prompt_frees++; }

TEST_F(ModeTree, PromptsAndMenusClosingOnADeadTreeDoNothing) {
  start(tree(), 60, 24);
  prompt_frees = prompt_answers = 0;
  mode_tree_set_prompt(fm_.mtd, nullptr, "(x) ", "", PROMPT_TYPE_COMMAND, 0, count_answer,
                       count_free, nullptr);
  EXPECT_EQ(fm_.mtd->references, 2);
  // A second prompt replaces the first, which is freed.
  mode_tree_set_prompt(fm_.mtd, nullptr, "(y) ", "", PROMPT_TYPE_COMMAND, 0, count_answer,
                       count_free, nullptr);
  EXPECT_EQ(prompt_frees, 1);
  EXPECT_EQ(fm_.mtd->references, 2);

  // A right click on a line opens the item menu, which holds the tree.
  EXPECT_EQ(click("MouseDown3Pane", 5, 2), 0);
  struct window *w = wp_->window;
  ASSERT_NE(w->menu, nullptr);
  EXPECT_EQ(fm_.mtd->references, 3);
  EXPECT_STREQ(current(), "two");

  // The chooser ends with both open: the prompt goes at once, the menu outlives the tree.
  mode_tree_free(fm_.mtd);
  fm_.mtd = nullptr;
  EXPECT_EQ(prompt_frees, 2);
  EXPECT_EQ(prompt_answers, 0);
  struct menu_data *md = w->menu;
  md->cb(md->menu, 0, '\r', md->data);  // a choice now reaches nothing
  md->cb = nullptr;
  menu_destroy(w);
  EXPECT_TRUE(fm_.menu_keys.empty());
}

TEST_F(ModeTree, RightClicksOpenTheItemMenuOrTheScrollMenu) {
  start(tree(), 60, 24);
  struct window *w = wp_->window;
  click("MouseDown3Pane", 5, 1);
  ASSERT_NE(w->menu, nullptr);
  EXPECT_EQ(last_, KEYC_NONE);
  EXPECT_STREQ(w->menu->menu->title, "#[align=centre]one");
  EXPECT_EQ(w->menu->menu->count, 3u);
  // Choosing "Tag" reaches the mode as t on the clicked line, even after the cursor moved.
  press("g");
  struct menu_data *md = w->menu;
  menu_choice_cb cb = md->cb;
  md->cb = nullptr;
  cb(md->menu, 2, 't', md->data);
  menu_destroy(w);
  ASSERT_EQ(fm_.menu_keys.size(), 1u);
  EXPECT_EQ(fm_.menu_keys[0], (key_code)'t');
  EXPECT_STREQ(current(), "one");
  EXPECT_EQ(fm_.mtd->references, 1);

  // Below the list, in the preview: Scroll Left, Scroll Right, a separator and Cancel; the
  // key is left for the mode since the preview is on.
  click("MouseDown3Pane", 5, 20);
  ASSERT_NE(w->menu, nullptr);
  EXPECT_STREQ(w->menu->menu->title, "");
  ASSERT_EQ(w->menu->menu->count, 4u);
  EXPECT_EQ(w->menu->menu->items[0].key, (key_code)'<');
  EXPECT_EQ(w->menu->menu->items[1].key, (key_code)'>');
  EXPECT_EQ(w->menu->menu->items[2].name, nullptr);
  EXPECT_EQ(w->menu->menu->items[3].key, (key_code)'q');
  EXPECT_NE(last_, KEYC_NONE);
  menu_destroy(w);  // closed without a choice: the reference comes back
  EXPECT_EQ(fm_.mtd->references, 1);
  EXPECT_EQ(fm_.menu_keys.size(), 1u);

  EXPECT_EQ(click("DoubleClick1Pane", 5, 3), 0);
  EXPECT_EQ(last_, (key_code)'\r');
  EXPECT_STREQ(current(), "beta");
}

}  // namespace

// The choosers' "Tag All" menu rows carry C-t's control-character form; the key handlers know
// only C-t, and every other row's key passes as it is.
TEST(ModeTreeMenuKey, TheTagAllRowMeansCtrlT) {
  EXPECT_EQ(mode_tree_menu_key('\024'), key_string_lookup_string("C-t"));
  for (key_code key : {(key_code)'t', (key_code)'T', (key_code)'q', (key_code)KEYC_NONE})
    EXPECT_EQ(mode_tree_menu_key(key), key);
}
