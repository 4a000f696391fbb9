/*
 * Checks the option code from end to end: the static table, the trees that inherit from one
 * another, the parsing of typed names and values, arrays, cached styles and numbers, and the
 * choice of tree for a command. The fixture fills the three global trees before each test and
 * frees them afterwards, so a test may change global values freely but must free the child trees
 * it makes. Many tests are tables of rows run in order against one tree, where a row can depend on
 * the value left by the row before it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "helper/cmd/options_scope.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd_find.h"
#include "helper/format/key_string.h"
#include "helper/format/options.h"
#include "helper/testing/options_test_util.h"
#include "helper/session/session.h"
#include "helper/format/style.h"
#include "helper/vesk.h"
#include "helper/session/window.h"

namespace {

// The three global trees filled from the table, as start-up does.
class Options : public testing::Test {
 protected:
  void SetUp() override {
    test_global_options_create();
  }
  void TearDown() override {
    test_global_options_free();
  }

  // Sets an option from text in a tree; returns "" or the cause.
  static std::string set(options *oo, const char *name, const char *value, int append = 0) {
    char *cause = nullptr;
    // The result is null for a user option such as "@mine" and for an unknown name such as
    // "nonsense". It is passed on as it is, and options_from_string tells the two apart by the
    // name.
    const struct options_table_entry *oe = options_search(name);
    if (options_from_string(oo, oe, name, value, append, &cause) == 0) {
      // Success must leave the cause unset, as callers free it only on failure.
      EXPECT_EQ(cause, nullptr);
      return "";
    }
    // A failure without a message gets a text of its own, so that it cannot pass for the empty
    // string that means success.
    std::string out = cause != nullptr ? cause : "(no cause)";
    free(cause);
    return out;
  }
  static std::string str(options *oo, const char *name, const char *key = nullptr, int numeric = 0) {
    // The lookup goes through the parents, so an inherited value prints too. A null key prints the
    // whole option, which for an array means its items joined by spaces.
    options_entry *o = options_get(oo, name);
    if (o == nullptr)
      return "(missing)";
    char *s = options_to_string(o, key, numeric);
    std::string out = s;
    free(s);
    return out;
  }
};

TEST_F(Options, TableHasEveryOptionOnceWithConsistentLimitsAndDefaults) {
  int count = 0, hooks = 0, styles = 0, colours = 0, arrays = 0;
  for (const struct options_table_entry *oe = options_table; oe->name != nullptr; oe++) {
    count++;
    styles += (oe->flags & OPTIONS_TABLE_IS_STYLE) != 0;
    colours += (oe->flags & OPTIONS_TABLE_IS_COLOUR) != 0;
    // Hooks are arrays as well, so they are left out here and counted on their own.
    arrays += (oe->flags & OPTIONS_TABLE_IS_ARRAY) && !(oe->flags & OPTIONS_TABLE_IS_HOOK);
    SCOPED_TRACE(oe->name);
    // Comparing pointers also finds duplicates: if two entries shared a name, the search could
    // return only one of them and the other would fail.
    EXPECT_EQ(options_search(oe->name), oe);
    ASSERT_NE(oe->text, nullptr);
    EXPECT_NE(*oe->text, '\0');
    // A pane option needs the window bit too, since that bit is what puts its default in the
    // global window tree, where a pane's lookup ends.
    if (oe->scope & OPTIONS_TABLE_PANE) {
      EXPECT_TRUE(oe->scope & OPTIONS_TABLE_WINDOW);
    }
    if (oe->flags & OPTIONS_TABLE_IS_HOOK) {
      hooks++;
      EXPECT_EQ(oe->type, OPTIONS_TABLE_COMMAND);
      EXPECT_TRUE(oe->flags & OPTIONS_TABLE_IS_ARRAY);
    }
    if (oe->type == OPTIONS_TABLE_NUMBER) {
      EXPECT_LE(oe->minimum, oe->maximum);
      // The unsigned limit widens to long long in this comparison, so a negative default stays
      // negative and fails.
      EXPECT_GE(oe->default_num, oe->minimum);
      EXPECT_LE(oe->default_num, (long long)oe->maximum);
    }
    if (oe->type == OPTIONS_TABLE_CHOICE) {
      // The list of choices ends with a null pointer, and the default is an index into it, so it
      // must be below the number of names.
      int n = 0;
      while (oe->choices[n] != nullptr)
        n++;
      EXPECT_LT(oe->default_num, n);
    }
    if (oe->flags & OPTIONS_TABLE_IS_STYLE) {
      EXPECT_STREQ(oe->separator, ",");
      // A default with a format in it means nothing as a style until it is expanded, so only plain
      // texts are parsed here.
      if (strstr(oe->default_str, "#{") == nullptr) {
        style sy;
        style_set(&sy, &style_default_cell);
        EXPECT_EQ(style_parse(&sy, &style_default_cell, oe->default_str), 0);
      }
    }
    // This just runs the printing of each plain default; the resulting texts are compared for a
    // selection of options in SearchIsExactAndDefaultsPrint.
    if (oe->type != OPTIONS_TABLE_COMMAND && !(oe->flags & OPTIONS_TABLE_IS_ARRAY)) {
      char *s = options_default_to_string(oe);
      free(s);
    }
  }
  // Adding or removing a table entry means changing these totals and the per-tree ones in
  // GlobalTreesAfterStartUp.
  EXPECT_EQ(count, 272);
  EXPECT_EQ(hooks, 89);
  EXPECT_EQ(styles, 38);
  EXPECT_EQ(colours, 26);
  EXPECT_EQ(arrays, 8);
}

TEST_F(Options, GlobalTreesAfterStartUp) {
  // The lambda suits trees of table options only, because a user option has no table entry to read
  // flags from.
  auto counts = [](options *oo, int *ordinary, int *hooks) {
    *ordinary = *hooks = 0;
    for (options_entry *o = options_first(oo); o != nullptr; o = options_next(o)) {
      if (options_table_entry(o)->flags & OPTIONS_TABLE_IS_HOOK)
        (*hooks)++;
      else
        (*ordinary)++;
    }
  };
  int ordinary, hooks;
  counts(global_options, &ordinary, &hooks);
  // The three trees together match the table totals: 47 + 52 + 84 ordinary options and 62 + 27
  // hooks make 272.
  EXPECT_EQ(ordinary, 47);
  EXPECT_EQ(hooks, 0);
  counts(global_s_options, &ordinary, &hooks);
  EXPECT_EQ(ordinary, 52);
  EXPECT_EQ(hooks, 62);
  counts(global_w_options, &ordinary, &hooks);
  EXPECT_EQ(ordinary, 84);
  EXPECT_EQ(hooks, 27);
  // This option can be set for a pane as well, yet its default belongs in the global window tree.
  EXPECT_NE(options_get_only(global_w_options, "remain-on-exit"), nullptr);
}

TEST_F(Options, SearchIsExactAndDefaultsPrint) {
  // The search takes whole names, with case. It knows neither prefixes, which options_match
  // handles, nor the alias "cursor-color", which is resolved by tree lookups.
  EXPECT_NE(options_search("status"), nullptr);
  EXPECT_EQ(options_search("status-"), nullptr);
  EXPECT_EQ(options_search("Status"), nullptr);
  EXPECT_EQ(options_search("cursor-color"), nullptr);

  // Keys, colours and choices are held as numbers but print as the names a user would type, such
  // as "C-b" for prefix. Formats print unexpanded.
  struct {
    const char *name, *want;
  } cases[] = {
      {"backspace", "C-?"},         {"prefix", "C-b"},
      {"prefix2", "None"},          {"status-bg", "default"},
      {"clear-on-attach", "on"},    {"theme", "detect"},
      {"input-buffer-size", "1048576"}, {"default-client-command", "new-session"},
      {"word-separators", "!\"#$%&'()*+,-./:;<=>?@[\\]^`{|}~"},
      {"set-titles-string", "#S:#I:#W - \"#T\" #{session_alerts}"},
      {"dark-theme-black", "#{?#{e|>=:#{client_colours},256},gray5,black}"},
      {"light-theme-magenta", "#{?#{e|>=:#{client_colours},256},purple4,magenta}"},
      {"window-size", "latest"},     {"status-position", "bottom"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    char *s = options_default_to_string(options_search(c.name));
    EXPECT_STREQ(s, c.want);
    free(s);
  }
}

TEST_F(Options, TreesInheritAndResetToDefaults) {
  options *window = options_create(global_w_options);
  options *pane = options_create(window);
  // Neither new tree holds anything yet, so the read passes from pane to window to the global tree
  // and finds the default, 0 for emacs.
  EXPECT_EQ(options_get_number(pane, "mode-keys"), 0);
  EXPECT_EQ(set(global_w_options, "mode-keys", "vi"), "");
  EXPECT_EQ(options_get_number(pane, "mode-keys"), 1);
  // The window's own entry now hides the global vi from the pane below it.
  EXPECT_EQ(set(window, "mode-keys", "emacs"), "");
  EXPECT_EQ(options_get_number(pane, "mode-keys"), 0);

  // Removing the window's own value lets the global one show through; resetting the global
  // entry restores the table default.
  EXPECT_EQ(options_remove_or_default(options_get_only(window, "mode-keys"), nullptr, nullptr), 0);
  EXPECT_EQ(options_get_only(window, "mode-keys"), nullptr);
  EXPECT_EQ(options_get_number(pane, "mode-keys"), 1);
  // A global tree has no parent to fall back to, so here the entry is kept and takes its table
  // default again instead of being removed.
  EXPECT_EQ(options_remove_or_default(options_get_only(global_w_options, "mode-keys"), nullptr,
                                      nullptr),
            0);
  EXPECT_EQ(options_get_number(pane, "mode-keys"), 0);

  // Aliases are applied by tree lookups.
  EXPECT_EQ(set(window, "cursor-colour", "red"), "");
  // The entry is stored under its table name whichever spelling is used, and its owner is the tree
  // that holds it, not the pane where the search began.
  options_entry *o = options_get(pane, "cursor-color");
  ASSERT_NE(o, nullptr);
  EXPECT_STREQ(options_name(o), "cursor-colour");
  EXPECT_EQ(options_owner(o), window);

  // A child holds a pointer to its parent, so the pane goes first.
  options_free(pane);
  options_free(window);
}

TEST_F(Options, ValidationMessages) {
  options *session = options_create(global_s_options);
  // An empty cause means that the value is accepted. The limits are tried on both sides: for
  // input-buffer-size 1048575 is one too small, 4294967295 is the largest allowed and 4294967296
  // is one too many. A style or colour containing a format is accepted unparsed, because its
  // result is known only after expansion. The last accepted default-shell and status-style are
  // read back after the loop, so the order of those rows matters.
  struct {
    options *oo;
    const char *name, *value, *cause;
  } cases[] = {
      {global_options, "escape-time", "-1", "value is too small: -1"},
      {session, "status-left-length", "40000", "value is too large: 40000"},
      {global_options, "escape-time", "abc", "value is invalid: abc"},
      {global_options, "escape-time", "", "value is invalid: "},
      {global_options, "input-buffer-size", "1048575", "value is too small: 1048575"},
      {global_options, "input-buffer-size", "4294967295", ""},
      {global_options, "input-buffer-size", "4294967296", "value is too large: 4294967296"},
      {session, "default-size", "80x24", ""},
      {session, "default-size", "1x", "value is invalid: 1x"},
      {session, "default-size", "x", "value is invalid: x"},
      {session, "default-size", "80,24", "value is invalid: 80,24"},
      {session, "default-size", "1ax2b", ""},
      {session, "default-shell", "sh", "not a suitable shell: sh"},
      {session, "default-shell", "/nonexistent/sh", "not a suitable shell: /nonexistent/sh"},
      {session, "default-shell", "/bin/sh", ""},
      {session, "status-style", "fg=red,bogus", "invalid style: fg=red,bogus"},
      {session, "status-style", "bg=crimson,fg=RebeccaPurple", ""},
      {session, "status-style", "bg=nosuchcolour", "invalid style: bg=nosuchcolour"},
      {session, "status-style", "fg=#{x}", ""},
      {global_w_options, "cursor-colour", "nocolour", "invalid colour: nocolour"},
      {global_w_options, "cursor-colour", "#{pane_x}", ""},
      {session, "prefix", "NotAKey", "bad key: NotAKey"},
      {session, "prefix", "C-a", ""},
      {session, "status-bg", "nocolour", "bad colour: nocolour"},
      {session, "status", "sideways", "unknown value: sideways"},
      {session, "status", "", "unknown value: "},
      {session, "mouse", "2", "bad value: 2"},
      {session, "status-left", nullptr, "empty value"},
      {session, "nonsense", "x", "bad option name"},
      {global_w_options, "pane-colours", "x", "not an array"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + (c.value != nullptr ? c.value : "(none)"));
    // The row's name serves as a marker here: the call below goes to cursor-colour, an ordinary
    // option.
    if (strcmp(c.name, "pane-colours") == 0) {
      char *cause = nullptr;
      // Arrays take items, not whole values, through options_array_set; a plain entry is no array.
      EXPECT_EQ(options_array_set(options_get(global_w_options, "cursor-colour"), "0", "red", 0,
                                  &cause),
                -1);
      EXPECT_STREQ(cause, c.cause);
      free(cause);
      continue;
    }
    EXPECT_EQ(set(c.oo, c.name, c.value), c.cause);
  }

  // A refused string leaves the previous value, and an inherited value is kept as a copy.
  EXPECT_STREQ(options_get_string(session, "default-shell"), "/bin/sh");
  EXPECT_STREQ(options_get_string(session, "status-style"), "fg=#{x}");
  options *other = options_create(global_s_options);
  // The new tree had no value of its own, and the refused set still leaves an entry in it holding
  // the inherited "80x24". From then on that entry hides later changes to the global value.
  EXPECT_EQ(set(other, "default-size", "bad"), "value is invalid: bad");
  ASSERT_NE(options_get_only(other, "default-size"), nullptr);
  EXPECT_STREQ(options_get_string(other, "default-size"), "80x24");
  options_free(other);
  options_free(session);
}

TEST_F(Options, FlagsAndChoicesFromText) {
  // The rows run in order, as a null value works on the current one. It flips a flag, so mouse
  // goes from 0 to 1. It flips a choice only between its first two values: status goes 1, 0, 1,
  // but once set to 2 it stays at 2.
  struct {
    const char *name, *value;
    long long want;
  } cases[] = {
      {"mouse", "YES", 1}, {"mouse", "off", 0}, {"mouse", "On", 1}, {"mouse", "no", 0},
      {"mouse", "1", 1},   {"mouse", "0", 0},   {"mouse", nullptr, 1}, {"mouse", "", 0},
      {"status", "on", 1}, {"status", nullptr, 0}, {"status", nullptr, 1}, {"status", "2", 2},
      {"status", nullptr, 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + (c.value != nullptr ? c.value : "(none)"));
    EXPECT_EQ(set(global_s_options, c.name, c.value), "");
    EXPECT_EQ(options_get_number(global_s_options, c.name), c.want);
  }
  // The last rows left mouse off and status at 2. The numeric argument decides whether a flag
  // prints as a digit or as a word.
  EXPECT_EQ(str(global_s_options, "mouse", nullptr, 1), "0");
  EXPECT_EQ(str(global_s_options, "mouse", nullptr, 0), "off");
  EXPECT_EQ(str(global_s_options, "status", nullptr, 1), "2");
}

TEST_F(Options, ArrayKeysAndOrder) {
  options_entry *o = options_get(global_options, "user-keys");
  ASSERT_NE(o, nullptr);
  char *cause = nullptr;
  // A numeric key is reduced to its canonical form before it is stored, so "007" and "7" name the
  // same item and cannot exist side by side.
  EXPECT_EQ(options_array_set(o, "007", "seven", 0, nullptr), 0);
  ASSERT_NE(options_array_get(o, "7"), nullptr);
  EXPECT_STREQ(options_array_get(o, "7")->string, "seven");
  EXPECT_STREQ(options_array_getv(o, "%d", 7)->string, "seven");
  // Clearing removes the items but keeps the option's entry, so o stays valid for the steps below.
  options_array_clear(o);

  // The keys go in out of order, and each doubles as its item's value. Byte-wise order would put
  // "10" before "9"; ordering by value puts 9 first, with the keys that are not numbers after
  // both.
  for (const char *key : {"10", "b", "9", "a"})
    EXPECT_EQ(options_array_set(o, key, key, 0, nullptr), 0);
  std::vector<std::string> order;
  for (options_array_item *a = options_array_first(o); a != nullptr; a = options_array_next(a))
    order.push_back(options_array_item_key(a));
  EXPECT_EQ(order, (std::vector<std::string>{"9", "10", "a", "b"}));

  // Numeric keys must fit in 32 bits: this one is the first that does not, and 4294967295 is still
  // accepted below. The caller owns the cause and frees it after each failure.
  EXPECT_EQ(options_array_set(o, "4294967296", "x", 0, &cause), -1);
  EXPECT_STREQ(cause, "bad array key: 4294967296");
  free(cause);
  EXPECT_EQ(options_array_set(o, "", "x", 0, &cause), -1);
  EXPECT_STREQ(cause, "bad array key: ");
  free(cause);
  EXPECT_EQ(options_array_set(o, "4294967295", "max", 0, nullptr), 0);

  // Appending joins item texts directly; removing takes no value.
  EXPECT_EQ(options_array_set(o, "9", "+more", 1, nullptr), 0);
  // The loop above stored "9" under key 9, so appending "+more" gives "9+more" with no separator
  // between.
  EXPECT_STREQ(options_array_get(o, "9")->string, "9+more");
  EXPECT_EQ(options_array_set(o, "9", nullptr, 0, nullptr), 0);
  EXPECT_EQ(options_array_get(o, "9"), nullptr);
  EXPECT_EQ(str(global_options, "user-keys", "10"), "10");
  // A missing key prints as an empty text and is not an error.
  EXPECT_EQ(str(global_options, "user-keys", "missing"), "");
}

TEST_F(Options, ArrayAssignFillsGapsFirst) {
  options_entry *o = options_get(global_options, "user-keys");
  options_array_set(o, "0", "zero", 0, nullptr);
  options_array_set(o, "2", "two", 0, nullptr);
  // Each piece takes the lowest free number. With 0 and 2 in use, "a" goes to 1, the empty piece
  // between the commas is skipped and uses no key, and "b" goes to 3. Printing follows key order,
  // hence "zero a two b".
  EXPECT_EQ(options_array_assign(o, "a,,b", nullptr), 0);
  EXPECT_STREQ(options_array_get(o, "1")->string, "a");
  EXPECT_STREQ(options_array_get(o, "3")->string, "b");
  EXPECT_EQ(str(global_options, "user-keys"), "zero a two b");

  // Defaults split at their separators.
  EXPECT_EQ(str(global_s_options, "update-environment"),
            "DISPLAY KRB5CCNAME MSYSTEM SSH_ASKPASS SSH_AUTH_SOCK SSH_AGENT_PID SSH_CONNECTION "
            "WAYLAND_DISPLAY WINDOWID XAUTHORITY XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP "
            "XDG_SESSION_TYPE");
  // The thirteen names took the keys 0 to 12, so this is the last of them.
  EXPECT_EQ(str(global_s_options, "update-environment", "12"), "XDG_SESSION_TYPE");
  EXPECT_EQ(str(global_options, "command-alias", "5"), "choose-session=choose-tree -s");
  EXPECT_EQ(str(global_options, "terminal-features", "2"), "rxvt*:ignorefkeys");
  EXPECT_EQ(str(global_options, "terminal-overrides"), "linux*:AX@");
  options_entry *status = options_get(global_s_options, "status-format");
  // Only the first 24 characters are compared, which is the full length of the text given here.
  EXPECT_EQ(strncmp(options_array_get(status, "0")->string, "#[align=left range=left ", 24), 0);
  EXPECT_NE(options_array_get(status, "2"), nullptr);
  EXPECT_EQ(options_array_get(status, "3"), nullptr);

  // Colour arrays hold colour numbers.
  options_entry *colours = options_get(global_w_options, "pane-colours");
  char *cause = nullptr;
  EXPECT_EQ(options_array_set(colours, "1", "nope", 0, &cause), -1);
  EXPECT_STREQ(cause, "bad colour: nope");
  free(cause);
  EXPECT_EQ(options_array_set(colours, "1", "red", 0, nullptr), 0);
  // The name is turned into its number when it is stored and back into a name when it is printed.
  EXPECT_EQ(options_array_get(colours, "1")->number, 1);
  EXPECT_EQ(str(global_w_options, "pane-colours", "1"), "red");
}

TEST_F(Options, AppendingUsesTheSeparatorAndNeverAppendsToInherited) {
  options *session = options_create(global_s_options);
  EXPECT_EQ(set(session, "status-style", "bg=red"), "");
  // The joined text is checked as a whole before it replaces the old one. The refused "x" leaves
  // "bg=red" in place, which is why the next append gives "bg=red,bold" with no trace of it.
  EXPECT_EQ(set(session, "status-style", "x", 1), "invalid style: bg=red,x");
  EXPECT_EQ(set(session, "status-style", "bold", 1), "");
  EXPECT_STREQ(options_get_string(session, "status-style"), "bg=red,bold");
  // This session has no status-left of its own, so the append starts from nothing and not from the
  // inherited text. The second append finds "tail" in the session and adds to it directly, as this
  // option has no separator.
  EXPECT_EQ(set(session, "status-left", "tail", 1), "");
  EXPECT_STREQ(options_get_string(session, "status-left"), "tail");
  EXPECT_EQ(set(session, "status-left", "!", 1), "");
  EXPECT_STREQ(options_get_string(session, "status-left"), "tail!");
  // User options are created by their caller before values are read into them.
  options_set_string(session, "@mine", 0, "%s", "a");
  EXPECT_EQ(set(session, "@mine", "b", 1), "");
  EXPECT_STREQ(options_get_string(session, "@mine"), "ab");
  options_free(session);
}

TEST_F(Options, MatchingTypedNames) {
  // An exact name wins over longer ones, so "prefix" matches although "prefix2" begins with it
  // too. An unfinished name must fit one option: "synch" does, while "status-l" fits both
  // status-left and status-left-length and is reported as ambiguous. A user option is taken as
  // typed, without the table. A malformed or oversized index refuses the whole text, even when the
  // name before it is good.
  struct {
    const char *text, *name, *index;
    int ambiguous;
  } cases[] = {
      // A match leaves the ambiguous flag as it was (-1 here); a user option clears it.
      {"prefix", "prefix", nullptr, -1},
      {"status-l", nullptr, nullptr, 1},
      {"synch", "synchronize-panes", nullptr, -1},
      {"@user[3]", "@user", "3", 0},
      {"user-keys[007]", "user-keys", "7", -1},
      {"cursor-color", "cursor-colour", nullptr, -1},
      {"nothing-like-this", nullptr, nullptr, 0},
      {"user-keys[4294967296]", nullptr, nullptr, -1},
      {"user-keys[]", nullptr, nullptr, -1},
      {"user-keys[1]x", nullptr, nullptr, -1},
      {"", nullptr, nullptr, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    char *index = nullptr;
    // Neither 0 nor 1 is used as the starting value, so the comparison below shows whether the
    // call wrote the flag at all. The index starts as null for the same reason.
    int ambiguous = -1;
    char *name = options_match(c.text, &index, &ambiguous);
    if (c.name == nullptr) {
      EXPECT_EQ(name, nullptr);
    } else {
      EXPECT_STREQ(name, c.name);
    }
    if (c.index == nullptr) {
      EXPECT_EQ(index, nullptr);
    } else {
      EXPECT_STREQ(index, c.index);
    }
    EXPECT_EQ(ambiguous, c.ambiguous);
    // The name and the index are separate allocations that belong to the caller; on a failed match
    // both are null.
    free(name);
    free(index);
  }
}

TEST_F(Options, StylesAreCachedUntilTheTextChanges) {
  options *session = options_create(global_s_options);
  EXPECT_EQ(set(session, "status-style", "fg=red"), "");
  style *sy = options_string_to_style(session, "status-style", nullptr);
  ASSERT_NE(sy, nullptr);
  EXPECT_EQ(sy->gc.fg, 1);
  // Getting the same pointer back shows that the text was not parsed again. The style belongs to
  // the option's entry, so the caller does not free it.
  EXPECT_EQ(options_string_to_style(session, "status-style", nullptr), sy);
  EXPECT_EQ(set(session, "status-style", "fg=blue"), "");
  // Setting new text makes the cached style invalid, so the style is asked for again instead of
  // being read through sy.
  EXPECT_EQ(options_string_to_style(session, "status-style", nullptr)->gc.fg, 4);

  // A text that cannot be parsed gives none once, then the default style from the cache.
  options_set_string(session, "status-style", 0, "%s", "fg=nonsense");
  EXPECT_EQ(options_string_to_style(session, "status-style", nullptr), nullptr);
  sy = options_string_to_style(session, "status-style", nullptr);
  ASSERT_NE(sy, nullptr);
  EXPECT_EQ(sy->gc.fg, 8);

  // Colour-as-text options read as a style's foreground.
  EXPECT_EQ(set(global_w_options, "clock-mode-colour", "colour100"), "");
  // A numbered colour is held as its index with 0x01000000 added, unlike red and blue above, which
  // are plain 1 and 4.
  EXPECT_EQ(options_string_to_style(global_w_options, "clock-mode-colour", nullptr)->gc.fg,
            100 | 0x01000000);
  EXPECT_EQ(options_string_to_style(session, "no-such-option", nullptr), nullptr);
  options_free(session);
}

// A number read through a cache must follow every change an uncached read sees: a value set in
// place, a tree's own value added over the inherited one and removed again, an entry reset to
// the default, a tree given another parent, and a tree freed and another made in its place.
TEST_F(Options, CachedNumbersFollowEveryChange) {
  options *other = options_create(global_w_options);
  options *window = options_create(global_w_options);
  options *pane = options_create(window);
  // A zeroed cache names no tree, so it cannot match the pane and the first read does a full
  // lookup.
  options_number_cache cache = {};
  auto check = [&](const char *step) {
    // The uncached read is the reference. The lambda captures the pane variable by reference
    // because the last step puts a new tree in it.
    long long want = options_get_number(pane, "mode-keys");
    EXPECT_EQ(options_get_number_cached(&cache, pane, "mode-keys"), want) << step;
    // Read again, from the entry found the first time.
    EXPECT_EQ(options_get_number_cached(&cache, pane, "mode-keys"), want) << step;
    return want;
  };
  // Each step builds on the state left by the ones before. Changing a value in place adds no
  // entry, and the cache sees it because it points at the number inside the entry. Steps that add
  // or remove entries, or move a tree, rely on the generation instead. Setting mode-keys in the
  // unrelated tree must leave the pane's answer at 1 until the pane is moved under it, when it
  // becomes 0.
  const std::vector<std::pair<const char *, std::function<void()>>> steps = {
      {"the default", [] {}},
      {"set globally", [] { options_set_number(global_w_options, "mode-keys", 1); }},
      {"set for the window", [&] { options_set_number(window, "mode-keys", 0); }},
      {"set for the pane", [&] { options_set_number(pane, "mode-keys", 1); }},
      {"changed for the pane", [&] { options_set_number(pane, "mode-keys", 0); }},
      {"removed from the pane",
       [&] { options_remove_or_default(options_get_only(pane, "mode-keys"), nullptr, nullptr); }},
      {"removed from the window",
       [&] {
         options_remove_or_default(options_get_only(window, "mode-keys"), nullptr, nullptr);
       }},
      {"set in another tree", [&] { options_set_number(other, "mode-keys", 0); }},
      {"the pane under the other tree", [&] { options_set_parent(pane, other); }},
      {"reset globally",
       [&] {
         options_set_parent(pane, global_w_options);
         options_remove_or_default(options_get_only(global_w_options, "mode-keys"), nullptr,
                                   nullptr);
       }},
      {"another pane",
       [&] {
         // The new tree may be given the address of the freed one, so comparing tree pointers
         // would not be enough; the generation has moved on and forces a new lookup.
         options_set_number(other, "mode-keys", 1);
         options_free(pane);
         pane = options_create(other);
       }},
  };
  std::vector<long long> seen;
  for (const auto &[name, change] : steps) {
    change();
    seen.push_back(check(name));
  }
  // The steps changed what is read, so a cache that never looked again would have failed.
  EXPECT_EQ(seen, (std::vector<long long>{0, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1}));
  options_free(pane);
  options_free(window);
  options_free(other);
}

TEST_F(Options, ImpossibleRequestsEndTheProcess) {
  options *parentless = options_create(nullptr);
  // Each statement runs in a child process, so the trees here survive it. The empty pattern
  // accepts any error output. The cases are an unknown name, a number read as a string, a string
  // read as a number, and a number given to a user option, which can hold only a string.
  EXPECT_EXIT(options_get_string(global_options, "no-such"), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(options_get_string(global_options, "escape-time"), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(options_get_number(global_options, "editor"), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(options_set_number(global_options, "@user", 1), testing::ExitedWithCode(1), "");
  // The option is not in this tree and there is no parent to find it through, so the set ends the
  // process and creates nothing.
  EXPECT_EXIT(options_set_string(parentless, "editor", 0, "x"), testing::ExitedWithCode(1), "");
  options_free(parentless);
}

}  // namespace

namespace {

// Builds an argument set from flags ("g", "p", "t" with a value, ...).
struct args *makeArgs(const char *flags, const char *target) {
  struct args *args = args_create();
  for (const char *f = flags; *f != '\0'; f++)
    args_set(args, (u_char)*f, nullptr, 0);
  if (target != nullptr) {
    // The value and its string are handed over to the argument set; the test frees nothing but the
    // set itself.
    auto *value = static_cast<struct args_value *>(calloc(1, sizeof(struct args_value)));
    value->type = ARGS_STRING;
    value->string = strdup(target);
    args_set(args, 't', value, 0);
  }
  return args;
}

TEST_F(Options, ScopeOfSetAndShowOptions) {
  // The objects are zeroed and given only their option trees, linked as in real use: the pane's
  // tree under the window's, and the window's and session's under the global ones.
  struct session s {};
  s.options = options_create(global_s_options);
  struct window w {};
  w.options = options_create(global_w_options);
  struct window_pane wp {};
  wp.options = options_create(w.options);

  // The full state has a current session, window and pane, and the empty one has none.
  struct cmd_find_state full {}, empty {};
  full.s = &s;
  full.w = &w;
  full.wp = &wp;

  // A table option's scope comes from its entry: "p" on mode-keys still gives the window, while on
  // remain-on-exit it gives the pane, even with "g" beside it. A user option has no entry, so the
  // flags decide, then the window argument, and otherwise it is the session. Server options and a
  // global session option need no current target, so they succeed with the empty state. A failure
  // names the target if one was given and otherwise says that there is no current one.
  struct {
    const char *name, *flags, *target;
    int window;
    bool found;
    int scope;
    options *want;
    const char *cause;
  } cases[] = {
      {"escape-time", "", nullptr, 0, false, OPTIONS_SCOPE_SERVER, global_options, nullptr},
      {"status", "", nullptr, 0, true, OPTIONS_SCOPE_SESSION, s.options, nullptr},
      {"status", "g", nullptr, 0, false, OPTIONS_SCOPE_SESSION, global_s_options, nullptr},
      {"status", "", "=x", 0, false, OPTIONS_SCOPE_NONE, nullptr, "no such session: =x"},
      {"status", "", nullptr, 0, false, OPTIONS_SCOPE_NONE, nullptr, "no current session"},
      {"mode-keys", "", nullptr, 0, true, OPTIONS_SCOPE_WINDOW, w.options, nullptr},
      {"mode-keys", "p", nullptr, 0, true, OPTIONS_SCOPE_WINDOW, w.options, nullptr},
      {"mode-keys", "g", nullptr, 0, true, OPTIONS_SCOPE_WINDOW, global_w_options, nullptr},
      {"mode-keys", "", "@9", 0, false, OPTIONS_SCOPE_NONE, nullptr, "no such window: @9"},
      {"remain-on-exit", "p", nullptr, 0, true, OPTIONS_SCOPE_PANE, wp.options, nullptr},
      {"remain-on-exit", "pg", nullptr, 0, true, OPTIONS_SCOPE_PANE, wp.options, nullptr},
      {"remain-on-exit", "", nullptr, 0, true, OPTIONS_SCOPE_WINDOW, w.options, nullptr},
      {"remain-on-exit", "p", "%3", 0, false, OPTIONS_SCOPE_NONE, nullptr, "no such pane: %3"},
      {"remain-on-exit", "p", nullptr, 0, false, OPTIONS_SCOPE_NONE, nullptr, "no current pane"},
      {"no-such-option", "", nullptr, 0, true, OPTIONS_SCOPE_NONE, nullptr,
       "unknown option: no-such-option"},
      {"@user", "", nullptr, 0, true, OPTIONS_SCOPE_SESSION, s.options, nullptr},
      {"@user", "s", nullptr, 0, false, OPTIONS_SCOPE_SERVER, global_options, nullptr},
      {"@user", "", nullptr, 1, true, OPTIONS_SCOPE_WINDOW, w.options, nullptr},
      {"@user", "w", nullptr, 0, true, OPTIONS_SCOPE_WINDOW, w.options, nullptr},
      {"@user", "wg", nullptr, 0, true, OPTIONS_SCOPE_WINDOW, global_w_options, nullptr},
      {"@user", "g", nullptr, 0, true, OPTIONS_SCOPE_SESSION, global_s_options, nullptr},
      {"@user", "p", nullptr, 0, true, OPTIONS_SCOPE_PANE, wp.options, nullptr},
      {"@user", "w", nullptr, 0, false, OPTIONS_SCOPE_NONE, nullptr, "no current window"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " -" + c.flags + (c.target ? c.target : ""));
    struct args *args = makeArgs(c.flags, c.target);
    // Both start as null, so the rows that fail also show that no tree was handed back, and the
    // rows that succeed that no cause was set.
    options *oo = nullptr;
    char *cause = nullptr;
    int scope =
        options_scope_from_name(args, c.window, c.name, c.found ? &full : &empty, &oo, &cause);
    EXPECT_EQ(scope, c.scope);
    EXPECT_EQ(oo, c.want);
    if (c.cause == nullptr) {
      EXPECT_EQ(cause, nullptr);
    } else {
      EXPECT_STREQ(cause, c.cause);
    }
    free(cause);
    args_free(args);
  }
  options_free(wp.options);
  options_free(w.options);
  options_free(s.options);
}

}  // namespace
