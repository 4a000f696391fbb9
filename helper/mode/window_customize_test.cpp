// Customize mode over a small world (one session, window and pane, the default key bindings and a
// client with a status line): the sections and their tags, the changed-only and hide-global
// views, the scope a set lands in, and the editing paths read back through the prompts and the
// status messages they give.
#include <cstring>
#include <string>
#include <vector>

#include "helper/base/xmalloc.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cfg.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_parse.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/cmd/key_bindings.h"
#include "helper/format/key_string.h"
#include "helper/ipc/hooks.h"
#include "helper/ipc/server_client.h"
#include "helper/mode/mode_test_util.h"
#include "helper/mode/mode_tree.h"
#include "helper/mode/window_customize.h"
#include "helper/mode/window_mode.h"
#include "helper/screen/grid.h"
#include "helper/screen/input_keys.h"
#include "helper/testing/session_test_util.h"
#include "helper/status/prompt.h"
#include "helper/status/status.h"

namespace {

// Each test gets a fresh fixture. A test usually sets options first, calls enter(), picks a line
// with go(), sends keys with key() or answer(), and then checks both the prompt text and the
// option, environment or key tables themselves. Keys go straight to the mode's own handler, so no
// event loop has to run in between.
class Customize : public ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    cfg_finished = 1;
    key_bindings_init();
    // The default bindings are set up through commands on the global queue, so the queue has to be
    // run before the key tables can be relied on to hold them.
    drain();
    s_ = new_session("cs");
    wl_ = new_window(s_, 0, 80, 40);
    wp_ = wl_->window->active;
    // The client is built by hand and zeroed, so every field not set below is null or 0. Its queue
    // in particular stays null, and a test that needs queued answers must assign one before
    // entering the mode.
    c_ = static_cast<struct client *>(xcalloc(1, sizeof(struct client)));
    c_->name = "test";
    c_->references = 1;
    c_->flags = CLF_TERMINAL | CLF_ATTACHED;
    c_->tty.sx = 80;
    c_->tty.sy = 40;
    c_->session = s_;
    status_init(c_);
  }

  void TearDown() override {
    // The mode goes first, while the client, session and pane it works on still exist. The
    // client's status state follows, and the base class takes down the rest of the world last.
    window_pane_reset_mode_all(wp_);
    status_prompt_clear(c_);
    status_message_clear(c_);
    status_free(c_);
    drain();
    // Only tests that assigned a queue have one here. It is run until empty before being freed, so
    // no item is left pointing at the client.
    if (c_->queue != nullptr) {
      while (cmdq_next(c_) != 0)
        ;
      cmdq_free(c_->queue);
    }
    // One pass that does not block lets events that are already due run while the client is still
    // allocated.
    event_base_loop(proc_event_base, EVLOOP_NONBLOCK);
    free(c_);
    // The names are copied before anything is removed, because removing a table during the walk
    // would pull away the entry needed to find the next one, along with the name string it owns.
    std::vector<std::string> names;
    for (struct key_table *t = key_bindings_first_table(); t != nullptr;
         t = key_bindings_next_table(t))
      names.emplace_back(t->name);
    for (const auto &name : names)
      key_bindings_remove_table(name.c_str());
    ObjectWorld::TearDown();
    cfg_finished = 0;
  }

  static void drain() {
    while (cmdq_next(nullptr) != 0)
      ;
  }

  // Opens the mode on the pane as if by the command, with flags such as {"-y"}. The arguments are
  // freed as soon as the mode is set, so the mode cannot keep pointers into them. A failed
  // assertion here returns from enter() only, not from the calling test.
  void enter(const std::vector<std::string> &flags = {}) {
    std::string cause;
    struct args *args = mode_test_args("customize-mode", flags, "F:f:kNt:yZ", 0, 0, &cause);
    ASSERT_NE(args, nullptr) << cause;
    struct cmd_find_state fs;
    cmd_find_from_pane(&fs, wp_, 0);
    ASSERT_EQ(window_pane_set_mode(wp_, nullptr, &window_customize_mode, nullptr, &fs, args), 0);
    args_free(args);
  }

  // Valid only while a mode is open: front() on an empty list is undefined, so neither this nor
  // tree() may be used after the pane's modes have been reset.
  struct window_customize_modedata *data() {
    return static_cast<struct window_customize_modedata *>(wp_->modes.front()->data);
  }
  struct mode_tree *tree() { return data()->data; }

  std::vector<std::string> top_level() {
    std::vector<std::string> out;
    for (auto *mti : tree()->children)
      out.emplace_back(mti->name);
    return out;
  }

  // Returns null when the section is not in the tree, which lets tests check presence as well as
  // look inside.
  struct mode_tree_item *section(const char *name) {
    for (auto *mti : tree()->children) {
      if (strcmp(mti->name, name) == 0)
        return mti;
    }
    return nullptr;
  }

  // Makes the named line current, expanding the section (and item) it sits under.
  void go(const std::string &name, const char *under = nullptr) {
    // The search covers only the lines now in the list, so a name inside a collapsed section needs
    // its section given here. Without one, the call relies on what earlier steps expanded. The
    // first match wins: "SV" may exist in both environments, and the right one is found because
    // only its section is open.
    if (under != nullptr) {
      struct mode_tree_item *top = section(under);
      ASSERT_NE(top, nullptr) << under;
      mode_tree_expand(tree(), top->tag);
    }
    for (size_t i = 0; i < tree()->line_list.size(); i++) {
      if (tree()->line_list[i].item->name == name) {
        tree()->current = (unsigned int)i;
        return;
      }
    }
    // This ends go() but not the test, and the current line stays where it was, so keys sent
    // afterwards act on the wrong line. Read the first failure in the output first.
    FAIL() << "no line " << name;
  }

  std::string current() {
    const char *name = mode_tree_get_current_name(tree());
    return name != nullptr ? name : "";
  }

  // The mode is looked up afresh for each key, since a key may close it. No mouse event is passed.
  void key(key_code k) {
    struct window_mode_entry *wme = wp_->modes.front();
    wme->mode->key(wme, c_, s_, wl_, k, nullptr);
  }

  // Checks for an open mode before touching the tree, so it can also be called after a key that
  // may have ended the mode.
  struct prompt *open_prompt() { return wp_->modes.empty() ? nullptr : tree()->prompt; }
  std::string prompt() {
    return open_prompt() != nullptr ? open_prompt()->message : std::string("(no prompt)");
  }
  std::string input() {
    if (open_prompt() == nullptr)
      return "(no prompt)";
    // The input comes back as an allocated string, which is copied and freed here so that callers
    // can compare plain values.
    char *s = prompt_input_string(open_prompt());
    std::string out = s;
    free(s);
    return out;
  }

  // Replaces the prompt's input with text and accepts it.
  void answer(const std::string &text) {
    ASSERT_NE(open_prompt(), nullptr);
    // The message is kept in a copy so that the text passed to prompt_update is not the prompt's
    // own string, which the update replaces. The message itself stays the same and only the input
    // changes.
    std::string msg = prompt();
    prompt_update(open_prompt(), msg.c_str(), text.c_str());
    key('\r');
  }

  std::string message() {
    return c_->message_string != nullptr ? c_->message_string : "";
  }

  std::string value(struct options *oo, const char *name) {
    // Looks in this one set of options and not in its parents, so "(unset)" means the scope holds
    // no value of its own even when it inherits one. That is how the tests tell a session value
    // from a global one.
    struct options_entry *o = options_get_only(oo, name);
    if (o == nullptr)
      return "(unset)";
    char *s = options_to_string(o, nullptr, 0);
    std::string out = s;
    free(s);
    return out;
  }

  // The session, winlink and pane belong to the base world. Only the client is owned here, and
  // TearDown frees it.
  struct session *s_ = nullptr;
  struct winlink *wl_ = nullptr;
  struct window_pane *wp_ = nullptr;
  struct client *c_ = nullptr;
};

TEST_F(Customize, SectionsHaveFixedTagsAndEveryKeyTableWithBindings) {
  enter();
  std::vector<std::string> names = top_level();
  // Seven fixed sections and at least one key table. The exact number is left open because it
  // depends on which tables have bindings.
  ASSERT_GE(names.size(), 8u);
  // The tags are written out as literals so that a change in how they are computed shows up here.
  // Each hook section's tag is 0x100 above that of its option section, for example 0x105 against
  // 0x005 in the low digits for the session.
  const std::vector<std::pair<std::string, uint64_t>> fixed = {
      {"Server Options", 0xc000000000000003ULL},     {"Session Options", 0xc000000000000005ULL},
      {"Window & Pane Options", 0xc000000000000009ULL}, {"Session Hooks", 0xc000000000000105ULL},
      {"Window & Pane Hooks", 0xc000000000000109ULL},
      {"Global Environment", 0xc000000000000201ULL},
      {"Session Environment", 0xc000000000000203ULL}};
  for (size_t i = 0; i < fixed.size(); i++) {
    EXPECT_EQ(tree()->children[i]->name, fixed[i].first);
    EXPECT_EQ(tree()->children[i]->tag, fixed[i].second) << fixed[i].first;
    EXPECT_TRUE(tree()->children[i]->no_tag);
    EXPECT_FALSE(tree()->children[i]->expanded);  // collapsed when first shown
  }
  EXPECT_NE(section("Key Table - prefix"), nullptr);
  EXPECT_NE(section("Key Table - root"), nullptr);

  // Hooks are only in the hook sections, options only in the option sections.
  go("Session Hooks", "Session Hooks");
  go("after-new-window", "Window & Pane Hooks");
  EXPECT_EQ(current(), "after-new-window");
  go("base-index", "Session Options");
  for (auto *mti : section("Session Options")->children)
    EXPECT_STRNE(mti->name, "after-new-window");

  // A binding has its command, note and repeat lines under it.
  go("Key Table - prefix", "Key Table - prefix");
  struct mode_tree_item *prefix = section("Key Table - prefix");
  ASSERT_FALSE(prefix->children.empty());
  struct mode_tree_item *first = prefix->children.front();
  ASSERT_EQ(first->children.size(), 3u);
  EXPECT_STREQ(first->children[0]->name, "Command");
  EXPECT_STREQ(first->children[1]->name, "Note");
  EXPECT_STREQ(first->children[2]->name, "Repeat");
  EXPECT_TRUE(first->children[0]->draw_as_parent);
  // The lines under a binding take tags derived from the binding's own, with the note two above
  // it, so tags of neighbouring bindings have to leave room for them.
  EXPECT_EQ(first->children[1]->tag, first->tag + 2);
}

TEST_F(Customize, UserOptionsAndVariablesAreShownFromWhereTheyAreSetAndVisiblyEncoded) {
  options_set_string(wp_->options, "@paneonly", 0, "%s", "v");
  // Both the name and the value carry raw control bytes: an escape and a bell in the name, an
  // escape and a byte 1 in the value.
  options_set_string(global_s_options, "@\033]0;evil\007", 0, "%s", "x\033[2Jy\001");
  environ_set(s_->environ, "GONE", 0, "%s", "1");
  // Clearing keeps the entry but drops its value, so the variable is still listed, as "-GONE" and
  // with no text beside it.
  environ_clear(s_->environ, "GONE");
  environ_set(global_environ, "SHOWN", 0, "%s", "value");
  enter();

  go("@paneonly", "Window & Pane Options");
  struct mode_tree_item *mti = tree()->line_list[tree()->current].item;
  ASSERT_NE(mti->text, nullptr);
  EXPECT_NE(std::string(mti->text).find("(pane 0)"), std::string::npos) << mti->text;

  go("-GONE", "Session Environment");
  EXPECT_EQ(tree()->line_list[tree()->current].item->text, nullptr);
  go("SHOWN", "Global Environment");

  // The name to look for is the encoded one. The escape byte shows as the four characters \033 and
  // the bell as \a, and the backslashes are doubled here only for the C++ literal.
  go("@\\033]0;evil\\a", "Session Options");
  mti = tree()->line_list[tree()->current].item;
  ASSERT_NE(mti->text, nullptr);
  EXPECT_EQ(std::string(mti->text).find('\033'), std::string::npos);
  EXPECT_NE(std::string(mti->text).find("x\\033[2Jy\\001"), std::string::npos) << mti->text;

  // Nothing drawn, list or preview, holds a control byte.
  mode_tree_draw(tree());
  struct screen *s = tree()->screen;
  std::string all;
  for (unsigned int y = 0; y < screen_size_y(s); y++) {
    for (unsigned int x = 0; x < screen_size_x(s); x++) {
      struct grid_cell gc;
      grid_get_cell(s->grid, x, y, &gc);
      // A cell can hold several bytes, so each one is checked. Bytes of 0x80 and above pass, since
      // they occur in multibyte characters. Rows are joined without a separator, so the searches
      // below would also match text that wraps from one row to the next.
      for (unsigned int i = 0; i < gc.data.size; i++) {
        unsigned char ch = gc.data.data[i];
        EXPECT_FALSE(ch < 0x20 || ch == 0x7f) << "row " << y << " column " << x;
      }
      all.append(reinterpret_cast<const char *>(gc.data.data), gc.data.size);
    }
  }
  EXPECT_NE(all.find("Option value: x\\033[2Jy\\001"), std::string::npos);
  EXPECT_NE(all.find("This is a user option."), std::string::npos);
}

TEST_F(Customize, ThePreviewExplainsValueExpansionAndInheritedValues) {
  options_set_string(global_s_options, "@fmt", 0, "%s", "global one");
  // The session's value hides the global one but both must appear in the preview. The session is
  // named "cs", so "in #{session_name}" expands to "in cs".
  options_set_string(s_->options, "@fmt", 0, "%s", "in #{session_name}");
  enter();
  go("@fmt", "Session Options");
  mode_tree_draw(tree());
  std::string all;
  struct screen *s = tree()->screen;
  for (unsigned int y = 0; y < screen_size_y(s); y++) {
    for (unsigned int x = 0; x < screen_size_x(s); x++) {
      struct grid_cell gc;
      grid_get_cell(s->grid, x, y, &gc);
      all.append(reinterpret_cast<const char *>(gc.data.data), gc.data.size);
    }
    // Rows are kept apart here, so each searched text must fit on a single row to be found.
    all += "\n";
  }
  EXPECT_NE(all.find("This expands to: in cs"), std::string::npos) << all;
  EXPECT_NE(all.find("Global value: global one"), std::string::npos) << all;
}

TEST_F(Customize, ChangedOnlyAndHideGlobalLeaveOutWhatTheyShould) {
  options_set_string(s_->options, "@mine", 0, "%s", "1");
  options_set_number(s_->options, "base-index", 1);
  struct cmd_parse_result *pr = cmd_parse_from_string("display-message hi", nullptr);
  ASSERT_EQ(pr->status, CMD_PARSE_SUCCESS);
  // A binding counts as changed when it differs from the defaults. This one has no default at all,
  // so it should be the only key left in the changed-only view.
  key_bindings_add("prefix", key_string_lookup_string("F5"), nullptr, 0, pr->cmdlist);
  enter();

  key('C');
  std::vector<std::string> names = top_level();
  // A section with nothing changed is dropped altogether here, unlike in the hide-global view
  // below, where an emptied section keeps its heading.
  EXPECT_EQ(names, (std::vector<std::string>{"Session Options", "Key Table - prefix"}));
  go("Session Options", "Session Options");
  std::vector<std::string> items;
  for (auto *mti : section("Session Options")->children)
    items.emplace_back(mti->name);
  EXPECT_EQ(items, (std::vector<std::string>{"@mine", "base-index"}));
  ASSERT_EQ(section("Key Table - prefix")->children.size(), 1u);
  EXPECT_STREQ(section("Key Table - prefix")->children[0]->name, "F5");

  // The second press turns the changed-only view off, so that hide-global is checked alone and not
  // on top of it.
  key('C');
  key('H');
  EXPECT_NE(section("Global Environment"), nullptr);
  ASSERT_NE(section("Server Options"), nullptr);
  EXPECT_TRUE(section("Server Options")->children.empty());  // every server option is global
  for (auto *mti : section("Session Options")->children) {
    auto *item = static_cast<struct window_customize_itemdata *>(mti->itemdata);
    EXPECT_EQ(item->scope, WINDOW_CUSTOMIZE_SESSION) << mti->name;
  }
}

// Enter aims at the narrowest scope the option allows: the session for base-index, the pane for
// window-style, the window for main-pane-height. The w key aims at the window and S at the global
// options, whatever scope the shown value comes from.
TEST_F(Customize, SetLandsInTheScopeOfTheTable) {
  unsigned int wid = wl_->window->id;
  const std::string win = "window " + std::to_string(wid);
  struct options *g = global_options, *gs = global_s_options, *gw = global_w_options;
  struct options *so = s_->options, *wo = wl_->window->options, *po = wp_->options;
  struct Case {
    const char *option;
    const char *section;
    struct options *preset;  // where the option is set beforehand, or none
    key_code key;
    std::string message;
    struct options *lands;
  };
  // In a row with a preset, the value shown and the place written to can differ. For base-index
  // preset on the session and key S, the session holds 7 beforehand and the answer 9 must arrive
  // in the global session options.
  const std::vector<Case> cases = {
      {"escape-time", "Server Options", nullptr, '\r', "(escape-time) ", g},
      {"escape-time", "Server Options", nullptr, 'S', "(escape-time) ", g},
      {"base-index", "Session Options", nullptr, '\r', "(base-index, for session cs) ", so},
      {"base-index", "Session Options", nullptr, 'S', "(base-index, global) ", gs},
      {"base-index", "Session Options", so, '\r', "(base-index, for session cs) ", so},
      {"base-index", "Session Options", so, 'S', "(base-index, global) ", gs},
      {"window-style", "Window & Pane Options", nullptr, '\r', "(window-style, for pane 0) ", po},
      {"window-style", "Window & Pane Options", nullptr, 'w', "(window-style, for " + win + ") ",
       wo},
      {"window-style", "Window & Pane Options", nullptr, 'S', "(window-style, global) ", gw},
      {"main-pane-height", "Window & Pane Options", nullptr, '\r',
       "(main-pane-height, for " + win + ") ", wo},
      {"window-style", "Window & Pane Options", wo, '\r', "(window-style, for pane 0) ", po},
      {"window-style", "Window & Pane Options", po, 'w', "(window-style, for " + win + ") ", wo},
      {"window-style", "Window & Pane Options", po, 'S', "(window-style, global) ", gw},
      {"main-pane-height", "Window & Pane Options", wo, '\r',
       "(main-pane-height, for " + win + ") ", wo},
      // A user option set only on the pane: S makes a global one (which must not need one).
      {"@po", "Window & Pane Options", po, 'S', "(@po, global) ", gw},
      // A user option has no table entry ruling the pane out: Enter keeps it on the pane, where
      // the line shows it from, and w sets the window's.
      {"@po", "Window & Pane Options", po, '\r', "(@po, for pane 0) ", po},
      {"@po", "Window & Pane Options", po, 'w', "(@po, for " + win + ") ", wo},
  };
  for (const auto &tc : cases) {
    SCOPED_TRACE(std::string(tc.option) + " key " + key_string_lookup_key(tc.key, 0) +
                 (tc.preset != nullptr ? " preset" : ""));
    // The preset and the answer differ, so finding the second value proves that the set happened.
    // window-style takes a style string, while the other options here are given numbers.
    const char *v = strcmp(tc.option, "window-style") == 0 ? "fg=red" : "7";
    const char *v2 = strcmp(tc.option, "window-style") == 0 ? "fg=blue" : "9";
    // User options have no table entry to parse against, so they are stored as plain strings. The
    // others go through options_from_string, which checks and converts the text by the option's
    // type.
    if (tc.preset != nullptr && *tc.option == '@') {
      options_set_string(tc.preset, tc.option, 0, "%s", v);
    } else if (tc.preset != nullptr) {
      char *cause = nullptr;
      ASSERT_EQ(options_from_string(tc.preset, options_search(tc.option), tc.option, v, 0, &cause),
                0);
    }
    enter();
    go(tc.option, tc.section);
    key(tc.key);
    EXPECT_EQ(prompt(), tc.message);
    answer(v2);
    EXPECT_EQ(value(tc.lands, tc.option), v2);
    // The mode is closed before the options are restored, and the next case opens a new one whose
    // tree is built from the clean state.
    window_pane_reset_mode_all(wp_);
    // Back to the defaults for the next case.
    for (struct options *oo : {so, wo, po}) {
      struct options_entry *o = options_get_only(oo, tc.option);
      if (o != nullptr)
        options_remove_or_default(o, nullptr, nullptr);
    }
    // Only user options are removed from the global sets. A table option must keep a value there,
    // as there is no parent to inherit from, so it is put back to its default. Checking each set
    // first leaves alone those that do not hold the option.
    for (struct options *oo : {g, gs, gw}) {
      if (*tc.option == '@' && options_get_only(oo, tc.option) != nullptr)
        options_remove_or_default(options_get_only(oo, tc.option), nullptr, nullptr);
      else if (options_get_only(oo, tc.option) != nullptr)
        options_default(oo, options_search(tc.option));
    }
  }
}

TEST_F(Customize, FlagsToggleAndChoicesStepWithoutAPrompt) {
  options_set_number(global_options, "focus-events", 0);
  options_set_number(global_options, "set-clipboard", 2);  // "on", the last of three
  enter();
  go("focus-events", "Server Options");
  key('\r');
  EXPECT_EQ(open_prompt(), nullptr);
  EXPECT_EQ(options_get_number(global_options, "focus-events"), 1);
  go("set-clipboard");
  // Stepping past the last choice wraps around, from 2 to 0. The s key then steps on in the same
  // way, from 0 to 1.
  key('\r');
  EXPECT_EQ(options_get_number(global_options, "set-clipboard"), 0);
  key('s');
  EXPECT_EQ(options_get_number(global_options, "set-clipboard"), 1);
}

TEST_F(Customize, NewUserOptionsHooksVariablesAndKeysGiveTheirMessages) {
  enter();
  go("Server Options");
  key('\r');
  EXPECT_EQ(prompt(), "New user option: ");
  // The prompt starts with the "@" that a user option name needs. answer() replaces the whole
  // input, so the cases below must supply it themselves.
  EXPECT_EQ(input(), "@");
  key('\033');
  EXPECT_EQ(open_prompt(), nullptr);
  EXPECT_FALSE(wp_->modes.empty());  // Escape went to the prompt, not to the mode
  struct Case {
    const char *section;
    std::string answer;
    std::string message;  // empty: accepted
  };
  // A refused answer closes the prompt just as an accepted one does, and only the message tells
  // them apart. The lone "-" and "-A=B" are refused because a leading dash must be followed by a
  // bare name, and "=x" because its name is empty.
  const std::vector<Case> cases = {
      {"Server Options", "@nov", "User option must be @name value"},
      {"Server Options", "nov 1", "User option name must start with @"},
      {"Session Hooks", "hk 1", "User hook name must start with @"},
      {"Server Options", "@srv \t hello world", ""},
      {"Session Hooks", "@myhook display-message hi", ""},
      {"Global Environment", "-", "Bad environment variable: -"},
      {"Global Environment", "-A=B", "Bad environment variable: -A=B"},
      {"Global Environment", "=x", "Environment variable must be NAME=value"},
      {"Global Environment", "NOEQUALS", "Environment variable must be NAME=value"},
      {"Global Environment", "NEWVAR=a=b", ""},
      {"Key Table - prefix", "F7", "Key binding must be key command"},
      {"Key Table - prefix", "NoSuchKey list-keys", "Unknown key: NoSuchKey"},
      {"Key Table - prefix", "F7 no-such-command", "Unknown command: no-such-command"},
      {"Key Table - prefix", "F7 display-message seven", ""},
  };
  for (const auto &tc : cases) {
    SCOPED_TRACE(tc.answer);
    // Accepted answers are recognised by an empty message, so one left from the previous case has
    // to be cleared first.
    status_message_clear(c_);
    go(tc.section);
    key('\r');
    answer(tc.answer);
    EXPECT_EQ(message(), tc.message);
    EXPECT_EQ(open_prompt(), nullptr);
  }
  // The whole run of blanks after the name, here a space, a tab and a space, is skipped, while the
  // space inside the value is kept.
  EXPECT_EQ(value(global_options, "@srv"), "hello world");
  EXPECT_EQ(value(s_->options, "@myhook"), "display-message hi");
  // Setting the hook also makes its name known as an event, besides storing the command in the
  // session's options.
  EXPECT_TRUE(hooks_is_event("@myhook"));
  struct environ_entry *envent = environ_find(global_environ, "NEWVAR");
  ASSERT_NE(envent, nullptr);
  // The split is at the first equals sign, so later ones belong to the value.
  EXPECT_STREQ(envent->value, "a=b");
  struct key_binding *bd =
      key_bindings_get(key_bindings_get_table("prefix", 0), key_string_lookup_string("F7"));
  ASSERT_NE(bd, nullptr);
  char *printed = cmd_list_print(bd->cmdlist, 0);
  EXPECT_STREQ(printed, "display-message seven");
  free(printed);

  // "-NAME" marks a variable removed; an answer of any size is taken whole.
  go("Global Environment");
  key('\r');
  answer("-NEWVAR");
  envent = environ_find(global_environ, "NEWVAR");
  // The entry has to remain with a null value. Deleting it outright would fail here.
  ASSERT_NE(envent, nullptr);
  EXPECT_EQ(envent->value, nullptr);
  std::string big(9000, 'v');  // past every fixed buffer; the prompt itself grows slowly
  go("Global Environment");
  key('\r');
  answer("BIG=" + big);
  envent = environ_find(global_environ, "BIG");
  ASSERT_NE(envent, nullptr);
  EXPECT_EQ(strlen(envent->value), big.size());
}

TEST_F(Customize, UnsetAndResetActOnlyOnAnExactYes) {
  options_set_string(global_options, "@gone", 0, "%s", "1");
  options_set_number(global_s_options, "base-index", 4);
  options_set_number(s_->options, "base-index", 5);
  enter();
  go("@gone", "Server Options");
  // Any of these keys closes the prompt and leaves the option alone, so it has to be opened again
  // each time round. Upper case Y is accepted below just like y.
  for (const char *no : {"n", "N", "x"}) {
    key('u');
    EXPECT_EQ(prompt(), "Unset @gone? ");
    key((unsigned char)*no);
    EXPECT_EQ(open_prompt(), nullptr);
    EXPECT_EQ(value(global_options, "@gone"), "1");
  }
  key('u');
  key('Y');
  EXPECT_EQ(value(global_options, "@gone"), "(unset)");

  // Reset returns the session's own value and every parent's to the default.
  go("base-index", "Session Options");
  key('d');
  EXPECT_EQ(prompt(), "Reset base-index to default? ");
  // Before this the session holds 5 and the global options 4. Afterwards the session has no value
  // of its own and the global one is back at 0.
  key('y');
  EXPECT_EQ(value(s_->options, "base-index"), "(unset)");
  EXPECT_EQ(options_get_number(global_s_options, "base-index"), 0);

  // An array item is unset by its key; d does nothing on it.
  go("command-alias", "Server Options");
  mode_tree_expand_current(tree());
  go("command-alias[1]");
  key('d');
  EXPECT_EQ(open_prompt(), nullptr);
  key('u');
  EXPECT_EQ(prompt(), "Unset command-alias[1]? ");
  key('y');
  struct options_entry *o = options_get_only(global_options, "command-alias");
  ASSERT_NE(o, nullptr);
  // Array items are found by key and not by position, so removing "1" leaves "2" under its own
  // key.
  EXPECT_EQ(options_array_get(o, "1"), nullptr);
  EXPECT_NE(options_array_get(o, "2"), nullptr);
  EXPECT_EQ(current(), "command-alias[0]");  // moved up: its line is gone
}

TEST_F(Customize, ConfirmationsWithDashYAreAnsweredAtOnce) {
  options_set_string(global_options, "@quick", 0, "%s", "1");
  // With -y the answer is put on the client's queue and not given inside key(), so the client
  // needs a queue, and the option is only unset once that queue has been run.
  c_->queue = cmdq_new();
  enter({"-y"});
  go("@quick", "Server Options");
  key('u');
  while (cmdq_next(c_) != 0)
    ;
  EXPECT_EQ(value(global_options, "@quick"), "(unset)");
}

TEST_F(Customize, TaggedItemsAreResetOrUnsetTogether) {
  options_set_string(global_options, "@t1", 0, "%s", "1");
  options_set_string(global_options, "@t2", 0, "%s", "2");
  options_set_string(global_options, "@t3", 0, "%s", "3");
  enter();
  go("@t1", "Server Options");
  key('t');
  go("@t3");
  key('t');
  // U works on the tagged lines and not on the current one. @t1 and @t3 are tagged, so the prompt
  // counts 2, and @t2 between them must survive.
  key('U');
  EXPECT_EQ(prompt(), "Unset 2 tagged? ");
  key('y');
  EXPECT_EQ(value(global_options, "@t1"), "(unset)");
  EXPECT_EQ(value(global_options, "@t2"), "2");
  EXPECT_EQ(value(global_options, "@t3"), "(unset)");
  key('D');  // nothing tagged any more
  EXPECT_EQ(open_prompt(), nullptr);
}

TEST_F(Customize, KeyBindingsAreEditedAddedResetAndRemoved) {
  struct key_table *prefix = key_bindings_get_table("prefix", 0);
  ASSERT_NE(prefix, nullptr);
  struct cmd_parse_result *pr = cmd_parse_from_string("display-message one", nullptr);
  ASSERT_EQ(pr->status, CMD_PARSE_SUCCESS);
  key_bindings_add("prefix", key_string_lookup_string("F9"), "old note", 0, pr->cmdlist);
  enter();
  go("F9", "Key Table - prefix");
  // Only this binding is expanded, which makes "Command", "Note" and "Repeat" unambiguous. With
  // another one open above it, go() would stop at that binding's lines.
  mode_tree_expand_current(tree());

  go("Command");
  key('\r');
  EXPECT_EQ(prompt(), "(F9) ");
  EXPECT_EQ(input(), "display-message one");
  // The brace is never closed, so the text does not parse and an error is shown in place of a new
  // command.
  answer("if-shell {");
  EXPECT_EQ(message().substr(0, 1), "S");  // the parser's error, capitalised
  EXPECT_NE(message(), "");
  go("Command");
  key('\r');
  answer("display-message two");
  key_code f9 = key_string_lookup_string("F9");
  // The binding is looked up again after each edit and no pointer to it is held across one, since
  // setting a binding may replace the old object.
  char *printed = cmd_list_print(key_bindings_get(prefix, f9)->cmdlist, 0);
  EXPECT_STREQ(printed, "display-message two");
  free(printed);

  go("Note");
  key('\r');
  EXPECT_EQ(input(), "old note");
  answer("new note");
  EXPECT_STREQ(key_bindings_get(prefix, f9)->note, "new note");
  go("Repeat");
  // Repeat is a flag, so Enter flips it with no prompt. The binding was added without it, so one
  // press turns it on.
  key('\r');
  EXPECT_TRUE(key_bindings_get(prefix, f9)->flags & KEY_BINDING_REPEAT);

  // Reset of a binding that has no default removes it; of a default binding changes nothing.
  go("F9");
  key('d');
  EXPECT_EQ(prompt(), "Reset F9 to default? ");
  key('y');
  EXPECT_EQ(key_bindings_get(prefix, f9), nullptr);

  // Takes whichever default binding comes first, so the test does not depend on a certain key
  // being bound.
  struct key_binding *dd = key_bindings_first(prefix);
  ASSERT_NE(dd, nullptr);
  key_code dkey = dd->key;
  std::string dname = key_string_lookup_key(dkey, 0);
  go(dname);
  key('d');
  key('y');
  // Compares pointers, so even replacing the binding with an equal copy would fail. Unlike d, the
  // u key below removes a binding although it is a default.
  ASSERT_EQ(key_bindings_get(prefix, dkey), dd);  // untouched
  key('u');
  EXPECT_EQ(prompt(), "Unset " + dname + "? ");
  key('y');
  EXPECT_EQ(key_bindings_get(prefix, dkey), nullptr);
}

TEST_F(Customize, ArrayKeysAreRenamedAndVariablesSet) {
  enter();
  go("command-alias", "Server Options");
  mode_tree_expand_current(tree());
  go("command-alias[0]");
  struct options_entry *o = options_get_only(global_options, "command-alias");
  // The item's text is saved before the rename so that the value under the new key can be compared
  // with it.
  char *old = options_to_string(o, "0", 0);
  key('a');
  EXPECT_EQ(prompt(), "(command-alias[0]) ");
  EXPECT_EQ(input(), "0");
  answer("1");  // taken: nothing happens
  EXPECT_NE(options_array_get(o, "0"), nullptr);
  key('a');
  answer("40");
  EXPECT_EQ(options_array_get(o, "0"), nullptr);
  char *moved = options_to_string(o, "40", 0);
  EXPECT_STREQ(moved, old);
  free(moved);
  free(old);

  // Enter on the whole array appends under the first free key.
  go("command-alias");
  key('\r');
  EXPECT_EQ(prompt(), "(command-alias[+]) ");
  // The rename to 40 left key 0 free, so the new item goes there and not to 41.
  answer("zz=list-keys");
  char *added = options_to_string(o, "0", 0);
  EXPECT_STREQ(added, "zz=list-keys");
  free(added);

  environ_set(s_->environ, "SV", 0, "%s", "old");
  environ_set(global_environ, "SV", 0, "%s", "global");
  // The variables were set behind the mode's back after it was opened, so the tree has to be
  // rebuilt before their lines exist.
  mode_tree_build(tree());
  go("SV", "Session Environment");
  key('\r');
  EXPECT_EQ(prompt(), "(SV, for session cs) ");
  EXPECT_EQ(input(), "old");
  answer("");
  EXPECT_STREQ(environ_find(s_->environ, "SV")->value, "");  // empty is a value
  go("SV", "Session Environment");
  // From the session's line, S edits the global variable of the same name.
  key('S');
  EXPECT_EQ(prompt(), "(SV, global) ");
  answer("g2");
  EXPECT_STREQ(environ_find(global_environ, "SV")->value, "g2");
}

TEST_F(Customize, AnAnswerQueuedForAnEndedModeChangesNothing) {
  options_set_string(global_options, "@late", 0, "%s", "1");
  c_->queue = cmdq_new();
  enter({"-y"});
  go("@late", "Server Options");
  key('u');
  // Closing the mode before the queue runs is the point of this test. The queued yes then finds
  // its mode gone and must do nothing, so @late keeps its value.
  window_pane_reset_mode_all(wp_);
  while (cmdq_next(c_) != 0)
    ;
  EXPECT_EQ(value(global_options, "@late"), "1");
}

}  // namespace
