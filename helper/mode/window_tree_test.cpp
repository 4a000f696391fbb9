// Tree mode over a fixture of sessions: the starting item, targets of chosen items, filters,
// squashed groups, kill confirmations and the preview boxes.
#include <cstdlib>
#include <string>
#include <vector>

#include "helper/base/xmalloc.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cfg.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/format/key_string.h"
#include "helper/format/format.h"
#include "helper/format/options.h"
#include "helper/ipc/server.h"
#include "helper/mode/mode_tree.h"
#include "helper/mode/window_mode.h"
#include "helper/mode/window_tree.h"
#include "helper/testing/session_test_util.h"
#include "helper/screen/grid.h"
#include "helper/screen/screen.h"
#include "helper/screen/screen_test_util.h"
#include "helper/status/prompt.h"

// Drives tree mode the way a user would and checks the resulting lines, prompts, options and
// sessions. A test opens the mode on a pane with choose-tree arguments, sends keys straight to the
// mode's key handler, then reads the mode data or the drawn screen. Commands started by a key are
// only queued, so the queue has to be run before their effect is checked. The helpers work on the
// pane of the latest start, which must therefore come first.
std::string cmd_find_window_filter(const char *s, int contents, int names, int titles, int regex,
                                   int icase);

namespace {

// The world has session alpha with window 0 "keep" and window 3 "other", and session beta with
// window 1 "other". Window 3 has two panes and the others one, so the fully expanded tree has nine
// lines.
class WindowTree : public ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    // TearDown sets this back to 0 so that the value does not leak into other tests.
    cfg_finished = 1;
    alpha_ = new_session("alpha");
    new_window(alpha_, 0);
    three_ = new_window(alpha_, 3);
    // A second pane in window 3, made active.
    struct window *w = three_->window;
    // The split reserves a layout cell before the pane exists. The new pane is then tied to that
    // cell, and offsets are settled before the panes are fitted to them.
    struct layout_cell *lc = layout_split_pane(w->active, LAYOUT_LEFTRIGHT, -1, 0);
    ASSERT_NE(lc, nullptr);
    struct window_pane *wp = window_add_pane(w, w->active, 0, 0);
    layout_assign_pane(lc, wp, 0);
    layout_fix_offsets(w);
    layout_fix_panes(w, nullptr);
    w->active = wp;
    beta_ = new_session("beta");
    new_window(beta_, 1);
    // Two windows share a name across sessions, which lets a search move from one to the other.
    window_set_name(alpha_->windows[0]->window, "keep", 0);
    window_set_name(three_->window, "other", 0);
    window_set_name(beta_->windows[1]->window, "other", 0);
  }

  // Commands still waiting run first, while the sessions and parsed arguments they may need are
  // still there.
  void TearDown() override {
    run_queue();
    struct message_entry *m;
    while ((m = TAILQ_FIRST(&message_log)) != nullptr) {
      // An entry is unlinked before it is freed, because the list's links live inside it.
      TAILQ_REMOVE(&message_log, m, entry);
      free(m->msg);
      free(m);
    }
    if (args_ != nullptr)
      args_free(args_);
    ObjectWorld::TearDown();
    cfg_finished = 0;
  }

  // Runs passes over the queue until one reports that nothing was done, so commands queued by
  // other commands are run too.
  static void run_queue() {
    while (cmdq_next(nullptr) != 0)
      ;
  }

  // Opens the chooser on the pane (target: the pane's own session, window and pane) with the
  // arguments choose-tree would be given.
  void start(struct winlink *wl, struct window_pane *wp, std::vector<std::string> argv = {}) {
    // The command name takes the first slot, so tests pass only the options and the template.
    argv.insert(argv.begin(), "choose-tree");
    std::vector<struct args_value> values(argv.size());
    for (size_t i = 0; i < argv.size(); i++) {
      values[i].type = ARGS_STRING;
      // The values point into argv's strings, which must stay unchanged until parsing is done.
      values[i].string = argv[i].data();
    }
    char *cause = nullptr;
    // A test may start the mode several times; the arguments of the previous start are released
    // here and the last ones in TearDown.
    if (args_ != nullptr)
      args_free(args_);
    args_ = args_parse(&cmd_choose_tree_entry.args, values.data(), (unsigned int)values.size(),
                       &cause);
    ASSERT_NE(args_, nullptr) << cause;
    struct cmd_find_state fs;
    ASSERT_EQ(cmd_find_from_winlink_pane(&fs, wl, wp, 0), 0);
    ASSERT_EQ(window_pane_set_mode(wp, nullptr, &window_tree_mode, nullptr, &fs, args_), 0);
    // Set only once the mode is open. A failed assertion above just returns from start, leaving
    // the helpers on the earlier pane.
    wp_ = wp;
  }

  // Valid only while the pane has a mode, since front() needs a non-empty list; in_mode tests for
  // that first.
  struct window_tree_modedata *data() {
    return static_cast<struct window_tree_modedata *>(wp_->modes.front()->data);
  }
  struct mode_tree *mtd() { return data()->mtd; }
  bool in_mode() { return !wp_->modes.empty() && wp_->modes.front()->mode == &window_tree_mode; }

  void press(const char *name) { key(key_string_lookup_string(name)); }
  void key(key_code k) {
    struct window_mode_entry *wme = wp_->modes.front();
    wme->mode->key(wme, nullptr, nullptr, nullptr, k, nullptr);
  }
  void type(const std::string &text) {
    // One key is sent per byte, which suits ASCII text. The cast through unsigned char keeps a
    // high byte from becoming a negative key code.
    for (char ch : text)
      key((key_code)(unsigned char)ch);
  }
  bool screen_has(const std::string &text) {
    for (unsigned int y = 0; y < screen_size_y(mtd()->screen); y++) {
      if (row(y).find(text) != std::string::npos)
        return true;
    }
    return false;
  }

  // The visible lines in order, indented two spaces per level: a session at depth 0, a window at 1
  // and a pane at 2. Children of a collapsed item do not appear.
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (auto &line : mtd()->line_list)
      out.push_back(std::string(line.depth * 2, ' ') + line.item->name);
    return out;
  }

  std::string current() { return mode_tree_get_current_name(mtd()); }

  std::string row(unsigned int y) {
    return screen_row_trimmed(mtd()->screen, y);
  }

  std::string prompt_message() {
    return mtd()->prompt != nullptr ? mtd()->prompt->message : "<none>";
  }

  struct session *alpha_ = nullptr, *beta_ = nullptr;
  struct winlink *three_ = nullptr;
  struct window_pane *wp_ = nullptr;
  struct args *args_ = nullptr;
};

TEST_F(WindowTree, StartsOnTheTargetAtTheLevelAskedFor) {
  struct window_pane *second = three_->window->active;
  start(three_, second);
  // Every session and window expanded, the target pane current; sessions in name order.
  EXPECT_EQ(lines(), (std::vector<std::string>{"alpha", "  0", "    0", "  3", "    0", "    1",
                                               "beta", "  1", "    0"}));
  EXPECT_EQ(mtd()->current, 5u);
  EXPECT_EQ(data()->type, 0);
  // Lines carry the default format's text for their session, window or pane.
  EXPECT_EQ(row(0), "(0) - alpha: 2 windows");
  EXPECT_NE(row(1).find("0: keep"), std::string::npos) << row(1);
  window_pane_reset_mode(wp_);

  start(three_, second, {"-w"});
  EXPECT_EQ(lines(), (std::vector<std::string>{"alpha", "  0", "  3", "beta", "  1"}));
  EXPECT_EQ(current(), "3");
  window_pane_reset_mode(wp_);

  start(three_, second, {"-s"});
  EXPECT_EQ(lines(), (std::vector<std::string>{"alpha", "beta"}));
  EXPECT_EQ(current(), "alpha");
  window_pane_reset_mode(wp_);

  // The only pane of its window: the window is current.
  start(beta_->windows[1], beta_->windows[1]->window->active);
  EXPECT_EQ(current(), "1");
  // The name alone is not enough to tell a window from a pane; depth 1 shows that it is a window.
  EXPECT_EQ(mtd()->line_list[mtd()->current].depth, 1u);
}

TEST_F(WindowTree, EnterRunsTheTemplateWithTheItemsTarget) {
  struct window_pane *second = three_->window->active;
  struct {
    const char *move;
    std::string want;
  } cases[] = {
      {"g", "=alpha:"},
      {"g Down", "=alpha:0."},
      {"Up", "=alpha:3.%" + std::to_string(three_->window->panes[0]->id)},
      {"End", "=beta:1.%" + std::to_string(beta_->windows[1]->window->active->id)},
      {"Down", "=beta:"},
  };
  for (auto &tc : cases) {
    start(three_, second, {"set-option -g @picked '%%'"});
    std::string moves = tc.move;
    // Splits the moves at spaces. For "g Down" the first pass presses g and sets at to 2; the
    // second finds no space, presses Down and sets at to npos, which ends the loop.
    for (size_t at = 0; at != std::string::npos;) {
      size_t next = moves.find(' ', at);
      press(moves.substr(at, next == std::string::npos ? next : next - at).c_str());
      at = next == std::string::npos ? next : next + 1;
    }
    press("Enter");
    // The mode has closed before the chosen command runs from the queue. Each case therefore opens
    // it again.
    EXPECT_FALSE(in_mode());
    run_queue();
    ASSERT_NE(options_get_only(global_s_options, "@picked"), nullptr) << tc.move;
    // The option keeps its value between cases, but no two expected targets are equal, so a
    // leftover value would fail here.
    EXPECT_STREQ(options_get_string(global_s_options, "@picked"), tc.want.c_str()) << tc.move;
  }
}

TEST_F(WindowTree, AFilterHidesWindowsWithoutMatchingPanes) {
  // The filter is judged per pane, and parents without a match go too: window 3 disappears, and so
  // does the whole of beta.
  start(three_, three_->window->active, {"-f", "#{==:#{window_name},keep}"});
  EXPECT_EQ(lines(), (std::vector<std::string>{"alpha", "  0", "    0"}));
  EXPECT_EQ(mtd()->no_matches, 0);
  window_pane_reset_mode(wp_);

  // find-window's filter over window names: "*ee*" in the name of window 0 only.
  start(three_, three_->window->active, {"-f", cmd_find_window_filter("ee", 0, 1, 0, 0, 0)});
  EXPECT_EQ(lines(), (std::vector<std::string>{"alpha", "  0", "    0"}));
}

TEST_F(WindowTree, TheDefaultFormatIsAFormatVariable) {
  char *text = format_single(nullptr, "#{tree_mode_format}", nullptr, nullptr, nullptr, nullptr);
  EXPECT_STREQ(text, window_tree_mode.default_format);
  free(text);
}

TEST_F(WindowTree, FindWindowBuildsItsFilterFromTheFieldsAndFlags) {
  // A regular expression is used as given, while a plain pattern is wrapped in stars to match
  // anywhere in the text.
  EXPECT_EQ(cmd_find_window_filter("x", 0, 1, 0, 1, 0), "#{m/r:x,#{window_name}}");
  EXPECT_EQ(cmd_find_window_filter("x", 1, 0, 1, 0, 1),
            "#{||:#{C/i:x},#{m/i:*x*,#{pane_title}}}");
  // With no field chosen all three are searched. They are nested in pairs, and both flags are
  // carried into each test.
  EXPECT_EQ(cmd_find_window_filter("x", 0, 0, 0, 1, 1),
            "#{||:#{C/ri:x},#{||:#{m/ri:x,#{window_name}},#{m/ri:x,#{pane_title}}}}");
}

// Three sessions share one group, so the top level shows whether the group is reduced to a single
// session and which one stands for it.
TEST_F(WindowTree, GroupsAreSquashedUnlessAskedNotTo) {
  struct session_group *sg = session_group_new("grp");
  std::vector<struct session *> group;
  for (const char *name : {"g1", "g2", "g3"}) {
    struct session *s = new_session(name);
    new_window(s, 0);
    session_group_add(sg, s);
    group.push_back(s);
  }
  auto tops = [&]() {
    std::vector<std::string> out;
    for (auto *mti : mtd()->children)
      out.push_back(mti->name);
    return out;
  };
  start(three_, three_->window->active);
  // Started from outside the group, its first session by name represents it.
  EXPECT_EQ(tops(), (std::vector<std::string>{"alpha", "beta", "g1"}));
  window_pane_reset_mode(wp_);

  // From inside the group the target session stands for it.
  struct winlink *wl = group[1]->windows[0];
  start(wl, wl->window->active);
  EXPECT_EQ(tops(), (std::vector<std::string>{"alpha", "beta", "g2"}));
  window_pane_reset_mode(wp_);

  start(wl, wl->window->active, {"-G"});
  EXPECT_EQ(tops(), (std::vector<std::string>{"alpha", "beta", "g1", "g2", "g3"}));
}

TEST_F(WindowTree, KillsAskAndActOnlyOnYes) {
  struct window *w = beta_->windows[1]->window;
  // The mode runs in beta so that its own pane survives when alpha is killed further down.
  start(beta_->windows[1], w->active);
  press("g");
  press("Down");
  press("Down");
  press("Down");  // window 3 of alpha
  ASSERT_EQ(current(), "3");
  press("x");
  EXPECT_EQ(prompt_message(), "Kill window 3? ");
  press("n");
  EXPECT_EQ(prompt_message(), "<none>");
  // The queue is run even after a refusal, so that a kill queued by mistake would show up in the
  // next check.
  run_queue();
  EXPECT_NE(winlink_find_by_index(alpha_, 3), nullptr);

  press("x");
  press("Y");
  run_queue();
  EXPECT_EQ(winlink_find_by_index(alpha_, 3), nullptr);
  EXPECT_EQ(lines(), (std::vector<std::string>{"alpha", "  0", "    0", "beta", "  1", "    0"}));

  press("g");
  press("x");
  EXPECT_EQ(prompt_message(), "Kill session alpha? ");
  press("Escape");
  // From alpha two steps down lead past window 0 to its only pane, so the prompt names a pane.
  press("Down");
  press("Down");
  press("x");
  EXPECT_EQ(prompt_message(), "Kill pane 0? ");
  press("Escape");

  // Tagged items: the count in the prompt; nothing to kill without tags.
  press("X");
  EXPECT_EQ(prompt_message(), "<none>");
  press("g");
  press("t");
  press("X");
  EXPECT_EQ(prompt_message(), "Kill 1 tagged? ");
  press("y");
  run_queue();
  EXPECT_EQ(session_find("alpha"), nullptr);
  // Killing the tagged session leaves the mode open with its list rebuilt.
  EXPECT_TRUE(in_mode());
  EXPECT_EQ(lines(), (std::vector<std::string>{"beta", "  1", "    0"}));

  // The tagged session is gone and its tag with it, so the command prompt falls back to the
  // current item.
  press(":");
  EXPECT_EQ(prompt_message(), "(current) ");
  press("Escape");
}

TEST_F(WindowTree, PreviewBoxesScrollWithTheArrowsAndResetOnMoving) {
  struct session *many = new_session("many");
  for (int i = 0; i < 10; i++)
    new_window(many, i, 80, 24);
  struct winlink *wl = many->windows[0];
  start(wl, wl->window->active, {"-s"});
  ASSERT_EQ(current(), "many");
  // The box range and arrow columns are filled in by drawing, so a draw has to come before they
  // are read.
  mode_tree_draw(mtd());
  // 80 columns less the box borders: 76 / 24 gives 3 boxes, the first three, with a right arrow.
  EXPECT_EQ(data()->end - data()->start, 3u);
  EXPECT_EQ(data()->start, 0u);
  EXPECT_EQ(data()->left, -1);
  EXPECT_NE(data()->right, -1);
  press(">");
  EXPECT_EQ(data()->start, 1u);
  EXPECT_NE(data()->left, -1);
  press("<");
  // The offset goes from 1 to 0 and then to -1, which the next draw raises back to 0.
  press("<");  // clamped at the first box
  EXPECT_EQ(data()->start, 0u);
  press(">");
  press("Up");  // another item: the scroll starts again
  EXPECT_EQ(data()->offset, 0);
}

// Opens on the same ten-window session, where each is 24, so the click lands at column 2 + 24 + 5
// = 31. Less the border that is 29, and 29 / 24 = 1 selects the box of window 1.
TEST_F(WindowTree, AClickOnAPreviewBoxChoosesItsWindow) {
  struct session *many = new_session("many");
  for (int i = 0; i < 10; i++)
    new_window(many, i, 80, 24);
  struct winlink *wl = many->windows[0];
  start(wl, wl->window->active, {"-s", "set-option -g @picked '%%'"});
  mode_tree_draw(mtd());
  // Without a left arrow the boxes are not shifted by its three columns, which the click position
  // below relies on.
  ASSERT_EQ(data()->left, -1);
  ASSERT_GT(data()->each, 0u);
  // The boxes start at column 2 of the preview; the second box is chosen.
  struct mouse_event m = {};
  m.valid = 1;
  m.x = 2 + data()->each + 5;
  // Three rows above the bottom lies within the preview and not in the list.
  m.y = screen_size_y(mtd()->screen) - 3;
  m.key = key_string_lookup_string("MouseDown1Pane");
  struct window_mode_entry *wme = wp_->modes.front();
  wme->mode->key(wme, nullptr, nullptr, nullptr, m.key, &m);
  EXPECT_FALSE(in_mode());
  run_queue();
  ASSERT_NE(options_get_only(global_s_options, "@picked"), nullptr);
  EXPECT_STREQ(options_get_string(global_s_options, "@picked"), "=many:1.");
}

TEST_F(WindowTree, SwapsFollowTheSortOrder) {
  start(three_, three_->window->active, {"-w"});
  ASSERT_EQ(current(), "3");
  // The two windows trade indexes, and the selection stays with the one that was moved, now at
  // index 0.
  press("S-Up");  // under index order two windows always swap
  EXPECT_STREQ(alpha_->windows[0]->window->name, "other");
  EXPECT_STREQ(alpha_->windows[3]->window->name, "keep");
  EXPECT_EQ(current(), "0");
  // Window 0 was current: the current winlink follows the window to index 3.
  EXPECT_EQ(alpha_->curw, alpha_->windows[3]);

  press("O");  // name order: different names never swap
  EXPECT_EQ(mtd()->sort_crit.order, SORT_NAME);
  press("g");
  press("Down");
  // By name the first window under alpha is "keep" at index 3, followed by "other" at index 0.
  // Swapping them would contradict the order, so nothing changes.
  press("S-Down");
  EXPECT_STREQ(alpha_->windows[0]->window->name, "other");
}

TEST_F(WindowTree, SearchInfoViewAndCommandsOverTaggedItems) {
  start(three_, three_->window->active, {"-w"});
  mode_tree_set_search(mtd(), "OTHER");  // not all lower case: case matters
  // No name matches in upper case, so the selection stays where it was.
  EXPECT_EQ(current(), "3");
  mode_tree_set_search(mtd(), "other");  // window names, ignoring case
  EXPECT_EQ(current(), "1");
  // Goes from the current line to its item's parent and that parent's line, to prove that the
  // match is the window in beta.
  EXPECT_EQ(mtd()->line_list[mtd()->line_list[mtd()->current].item->parent->line].item->name,
            std::string("beta"));

  press("i");
  EXPECT_STREQ(mtd()->view_name, "info");
  mode_tree_draw(mtd());
  // The label is padded to 14 columns. The x after it is the line-drawing letter for a vertical
  // bar, which the cell stores as a plain letter.
  EXPECT_TRUE(screen_has("Window        x 1: other")) << row(10);
  EXPECT_TRUE(screen_has("Session       x beta"));
  EXPECT_FALSE(screen_has("Title"));  // no pane group for a window
  press("i");
  EXPECT_STREQ(mtd()->view_name, "preview");

  // Two windows tagged: the command runs once for each with its target.
  press("t");
  press("g");
  press("Down");
  press("t");
  press(":");
  EXPECT_EQ(prompt_message(), "(2 tagged) ");
  // The -a flag appends, so both runs leave their target in the option, each closed by a
  // semicolon.
  type("set-option -ga @seen '%%;'");
  press("Enter");
  run_queue();
  EXPECT_STREQ(options_get_string(global_s_options, "@seen"), "=alpha:0.;=beta:1.;");
  // Running a command from the prompt leaves the mode open, unlike choosing an item with Enter.
  EXPECT_TRUE(in_mode());
}

}  // namespace
