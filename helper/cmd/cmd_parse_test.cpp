// The command language: the parser (quoting, escapes, expansions, conditions, groups), command
// lookup and the table, argument templates with printing back, and the argument-vector helpers.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_parse.h"
#include "helper/commands/cmd_entries.h"
#include "helper/format/environ.h"
#include "helper/format/options.h"
#include "helper/vesk.h"

namespace {

// Gives each test its own server options and an environment made here with HOME set to "/h", so
// that expansions such as `~/x` have a fixed result, "/h/x".
class CommandLanguage : public testing::Test {
 protected:
  void SetUp() override {
    setlocale(LC_CTYPE, "C.UTF-8");
    global_options = options_create(nullptr);
    for (const struct options_table_entry *oe = options_table; oe->name != nullptr; oe++) {
      if (oe->scope & OPTIONS_TABLE_SERVER)
        options_default(global_options, oe);
    }
    // The earlier environment is set aside rather than freed, and TearDown puts it back, so tests
    // outside this fixture see the global they had before.
    saved_environ_ = global_environ;
    global_environ = environ_create();
    environ_set(global_environ, "HOME", 0, "/h");
  }
  void TearDown() override {
    options_free(global_options);
    global_options = nullptr;
    environ_free(global_environ);
    global_environ = saved_environ_;
  }

  // The commands printed back, or "error: " and the message.
  static std::string parse(const std::string &text, bool as_string = false) {
    // A null input means no file name, so errors come back without a "file:line:" prefix, and
    // assignments take effect in the global environment. The buffer form gets its length
    // explicitly, while the string form stops at the first NUL.
    struct cmd_parse_result *pr = as_string ? cmd_parse_from_string(text.c_str(), nullptr)
                                            : cmd_parse_from_buffer(text.data(), text.size(), nullptr);
    if (pr->status == CMD_PARSE_ERROR) {
      std::string out = std::string("error: ") + pr->error;
      // On failure the caller owns the message, and there is no command list to free.
      free(pr->error);
      return out;
    }
    char *s = cmd_list_print(pr->cmdlist, 0);
    std::string out = s;
    free(s);
    cmd_list_free(pr->cmdlist);
    return out;
  }

  static std::string env(const char *name) {
    // A missing entry and an entry without a value both read as "(unset)".
    struct environ_entry *e = environ_find(global_environ, name);
    return e == nullptr || e->value == nullptr ? "(unset)" : e->value;
  }

  struct environ *saved_environ_ = nullptr;
};

// All rows run in one environment, so a variable assigned by one row can be seen by those after
// it. Choose fresh names for new rows that expect a variable to be unset.
TEST_F(CommandLanguage, ParsesTextIntoCommands) {
  // Reading the rows: " ; " joins commands of one group and " ;; " separates groups. The text
  // `\101\x\;` gives "A" (octal 101 is 65), then "x" and a plain semicolon, which the printer has
  // to quote. `\400` would be 256, more than a byte holds, and `\08` contains a digit that is not
  // octal. A bare `%x` is a syntax error, while `%1`, `%%` and a quoted '%x' are ordinary words.
  struct {
    const char *text;
    const char *want;
  } cases[] = {
      {"new -d", "new-session -d"},
      {"display a ; display b\n", "display-message a ; display-message b"},
      {"display a\ndisplay b", "display-message a ;; display-message b"},
      {"display #{pane_id}", "display-message"},
      {"display a # a comment\n", "display-message a"},
      {"display '%x'", "display-message \"%x\""},
      {"display %1", "display-message \"%1\""},
      {"display %%", "display-message \"%%\""},
      {"display %x", "error: syntax error"},
      {"send $HOME ${HOME}", "send-keys /h /h"},
      {"send $1 $= ${UNSET}x", "send-keys \"\\$1\" \"\\$=\" x"},
      {"display ${a-b}", "error: invalid environment variable"},
      {"send ~/x \"~/y\" a~ '~/z'", "send-keys /h/x /h/y a~ \\~/z"},
      {"display 'a\\\nb'", "display-message ab"},
      {"send a\\\n b", "send-keys a b"},
      {"display \\101\\x\\;", "display-message \"Ax;\""},
      {"display \\400", "error: invalid octal escape"},
      {"display \\08", "error: invalid octal escape"},
      {"display \\u00e9", "display-message \xc3\xa9"},
      {"display \\u00g9", "error: invalid \\u argument"},
      {"display \"unclosed text", "display-message \"unclosed text\""},
      {"display \"two\n   lines\"", "display-message two\\nlines"},
      {"%if 1\ndisplay a\n%else\ndisplay b\n%endif", "display-message a"},
      {"%if 0\ndisplay a\n%elif 1\ndisplay c\n%else\ndisplay b\n%endif", "display-message c"},
      {"%if 0\ndisplay a\n%else\ndisplay b\n%endif\n", "display-message b"},
      {"%if 1\n%if 0\ndisplay a\n%endif\ndisplay b\n%endif", "display-message b"},
      {"%if 1 display a %else display b %endif", "display-message a"},
      {"%if 0 display a %elif 1 display c %endif ; display d",
       "display-message c ; display-message d"},
      {"%if 1\n%endif", "error: syntax error"},
      {"%if 1\n\n%endif", ""},
      {"%if 1\ndisplay a\n%endif display b", "error: syntax error"},
      {"%endif", "error: syntax error"},
      {"%if 1 %endif", "error: syntax error"},
      {"%bogus", "error: syntax error"},
      {"; display a", "error: syntax error"},
      {"{ display a }", "error: syntax error"},
      {"display }", "error: syntax error"},
      {"bind x { display a", "error: syntax error"},
      {"bind x {\n  display a\n  display b\n}", "bind-key x { display-message a ;; display-message b }"},
      {"X=1 Y=2", "error: syntax error"},
      {"display a ; W=1", ""},
      {"Z=3 display $Z", "display-message 3"},
      {"display a \\; display b",
       "error: command display-message: too many arguments (need at most 1)"},
      {"sel", "error: ambiguous command: sel, could be: select-layout, select-pane, select-window"},
      {"kill-se", "error: ambiguous command: kill-se, could be: kill-server, kill-session"},
      {"kill-server", "kill-server"},
      {"new -n x", "new-session -n x"},
      {"foo", "error: unknown command: foo"},
      {"display -?", "error: usage: display-message [-aCIjlNpv] [-c target-client] [-d delay] "
                     "[-F format] [-t target-pane] [message]"},
      {"display -q", "error: command display-message: unknown flag -q"},
      {"splitp -h", "split-window -h"},
      {"info", "show-messages -JT"},
      {"", ""},
  };
  for (const auto &c : cases) {
    // The input text is traced because the expected string alone does not tell which row failed.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse(c.text), c.want);
  }
}

// The same newline ends a group when the text is parsed as a buffer but not when it is parsed as a
// string. This matters when commands run: the queue drops the rest of a group after an error and
// goes on with the next group.
TEST_F(CommandLanguage, StringsFormOneGroupAndLinesFormGroups) {
  EXPECT_EQ(parse("display a\ndisplay b", true), "display-message a ; display-message b");
  EXPECT_EQ(parse("display a ; display b\ndisplay c"),
            "display-message a ; display-message b ;; display-message c");
}

TEST_F(CommandLanguage, AssignmentsApplyWhileParsingAndOnlyInTakenBranches) {
  EXPECT_EQ(parse("A=1"), "");
  EXPECT_EQ(env("A"), "1");
  // The inner `%if 1` lies within a branch that is not taken, so its own true condition must not
  // bring the assignment of C to life.
  EXPECT_EQ(parse("%if 0\nB=1\n%if 1\nC=1\n%endif\n%endif"), "");
  EXPECT_EQ(env("B"), "(unset)");
  EXPECT_EQ(env("C"), "(unset)");
  EXPECT_EQ(parse("%hidden D=2"), "");
  // The entry is looked up directly since env() returns just the value, and here the flag is what
  // matters.
  struct environ_entry *d = environ_find(global_environ, "D");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->flags & ENVIRON_HIDDEN, ENVIRON_HIDDEN);
  // With the name and "=" the word is 16386 bytes long, and it must be refused with an error
  // instead of being cut short.
  std::string big = "E=" + std::string(16384, 'x');
  EXPECT_EQ(parse(big), "error: environment variable is too long");
}

TEST_F(CommandLanguage, ErrorsCarryFileAndLine) {
  struct cmd_parse_input pi;
  memset(&pi, 0, sizeof pi);
  pi.file = "x.conf";
  pi.line = 1;
  const char text[] = "display a\n\nfoo\n";
  struct cmd_parse_result *pr = cmd_parse_from_buffer(text, strlen(text), &pi);
  ASSERT_EQ(pr->status, CMD_PARSE_ERROR);
  EXPECT_STREQ(pr->error, "x.conf:3: unknown command: foo");
  free(pr->error);
}

// The braces are never closed, so a parser that reached the end of the text would report a syntax
// error. Expecting the stack message shows that the depth limit stops it before that.
TEST_F(CommandLanguage, DeepNestingIsRefusedNotOverflowed) {
  std::string text = "bind x ";
  for (int i = 0; i < 5000; i++)
    text += "{ bind x ";
  EXPECT_EQ(parse(text), "error: yacc stack overflow");
}

// A word that ends in ";" ends its command, whether the semicolon stands alone or is attached. An
// escaped one stays part of the word, so `a\;` becomes the argument "a;". A separator at the very
// end adds no empty command.
TEST_F(CommandLanguage, ArgumentVectorsSplitAtSemicolons) {
  struct {
    std::vector<std::string> argv;
    const char *want;
  } cases[] = {
      {{"display", "a;", "display", "b"}, "display-message a ; display-message b"},
      {{"display", "a", ";", "display", "b"}, "display-message a ; display-message b"},
      {{"display", "a\\;"}, "display-message \"a;\""},
      {{"display", "a;"}, "display-message a"},
      {{"new", "-d", ";"}, "new-session -d"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.want);
    // These pointers borrow the strings of the row, which outlive the vector.
    std::vector<char *> argv;
    for (const auto &a : c.argv)
      argv.push_back(const_cast<char *>(a.c_str()));
    struct args_value *values = args_from_vector((int)argv.size(), argv.data());
    struct cmd_parse_result *pr =
        cmd_parse_from_arguments(values, (unsigned int)argv.size(), nullptr);
    // The values are released before the list is printed, so the parsed commands must not depend
    // on them.
    args_free_values(values, (unsigned int)argv.size());
    free(values);
    ASSERT_EQ(pr->status, CMD_PARSE_SUCCESS);
    char *s = cmd_list_print(pr->cmdlist, 0);
    EXPECT_STREQ(s, c.want);
    free(s);
    cmd_list_free(pr->cmdlist);
  }
}

// Fault fixed: vectors of tens of thousands of words took minutes (growth by one, a rescan of
// the printed text per word, the debug print of every list) and the count limit was checked only
// after copying them all.
TEST_F(CommandLanguage, LongArgumentVectorsAndWords) {
  for (unsigned int n : {20000u, 40000u}) {
    SCOPED_TRACE(n);
    // The name and k1 to k(n-1) make n words. For n = 20000 that is 19999 arguments, and the last
    // one, at index n - 2 = 19998, is "k19999".
    std::vector<std::string> words = {"send-keys"};
    for (unsigned int i = 1; i < n; i++)
      words.push_back("k" + std::to_string(i));
    std::vector<char *> argv;
    for (auto &w : words)
      argv.push_back(w.data());
    struct args_value *values = args_from_vector((int)n, argv.data());
    struct cmd_parse_result *pr = cmd_parse_from_arguments(values, n, nullptr);
    ASSERT_EQ(pr->status, CMD_PARSE_SUCCESS);
    struct args *args = cmd_get_args(cmd_list_first(pr->cmdlist));
    ASSERT_EQ(args_count(args), n - 1);
    EXPECT_STREQ(args_string(args, n - 2), words.back().c_str());
    int argc;
    char **out;
    // The vector made here leaves out the command name, so its count equals that of the arguments,
    // and it has to be released with cmd_free_argv.
    args_to_vector(args, &argc, &out);
    EXPECT_EQ(argc, (int)n - 1);
    cmd_free_argv(argc, out);
    char *printed = cmd_list_print(pr->cmdlist, 0);
    // None of these words needs quoting, so the printed length is the sum of the word lengths plus
    // one space between neighbours, which is words.size() - 1 spaces.
    EXPECT_EQ(strlen(printed), words.size() - 1 + [&] {
      size_t total = 0;
      for (auto &w : words)
        total += w.size();
      return total;
    }());
    free(printed);
    cmd_list_free(pr->cmdlist);

    // A command that takes one word refuses the rest before copying them.
    free(values[0].string);
    // The array owns its strings, so the old name is freed and the new one is allocated before
    // args_free_values releases them all.
    values[0].string = strdup("display-message");
    pr = cmd_parse_from_arguments(values, n, nullptr);
    ASSERT_EQ(pr->status, CMD_PARSE_ERROR);
    EXPECT_STREQ(pr->error, "command display-message: too many arguments (need at most 1)");
    free(pr->error);
    args_free_values(values, n);
    free(values);

    // One word of the same order of bytes through the lexer.
    std::string word(n * 3, 'w');
    EXPECT_EQ(parse("send-keys " + word), "send-keys " + word);
  }
}

// A quoted empty string is still a word, so it is looked up as a command name. Empty text, by
// contrast, holds no command and parses without an error.
TEST_F(CommandLanguage, EmptyCommandNameIsUnknown) {
  EXPECT_EQ(parse("''"), "error: unknown command: ");
}

// Walks the table up to its null end marker. The comparison is strict, so it rules out duplicate
// names as well as wrong order.
TEST(CommandTable, HoldsEveryCommandInNameOrder) {
  unsigned int n = 0;
  const struct cmd_entry *prev = nullptr;
  unsigned int start = 0, read_only = 0, callbacks = 0;
  for (const struct cmd_entry **e = cmd_table; *e != nullptr; e++, n++) {
    if (prev != nullptr) {
      EXPECT_LT(strcmp(prev->name, (*e)->name), 0) << (*e)->name;
    }
    prev = *e;
    EXPECT_NE((*e)->exec, nullptr) << (*e)->name;
    char *cause = nullptr;
    // Looking up a full name or an alias has to lead back to the same entry, so an alias that
    // another entry answers to would fail here.
    EXPECT_EQ(cmd_find((*e)->name, &cause), *e);
    if ((*e)->alias != nullptr) {
      EXPECT_EQ(cmd_find((*e)->alias, &cause), *e) << (*e)->alias;
    }
    if ((*e)->flags & ENTRY_START_SERVER)
      start++;
    if ((*e)->flags & ENTRY_READ_ONLY)
      read_only++;
    if ((*e)->args.cb != nullptr)
      callbacks++;
  }
  // These totals are fixed on purpose as a tally: adding or removing a command, or changing one of
  // the flags counted above, means updating them.
  EXPECT_EQ(n, 92u);
  EXPECT_EQ(start, 5u);
  EXPECT_EQ(read_only, 6u);
  EXPECT_EQ(callbacks, 14u);
  char *cause = nullptr;
  EXPECT_EQ(cmd_find("new", &cause), &cmd_new_session_entry);
  EXPECT_EQ(cmd_find("start", &cause), &cmd_start_server_entry);
}

// Parses words after a command name against a template.
std::string args_result(const char *tmpl, int lower, int upper, std::vector<std::string> words,
                        std::string *value_t = nullptr) {
  words.insert(words.begin(), "cmd");
  std::vector<char *> argv;
  for (const auto &w : words)
    argv.push_back(const_cast<char *>(w.c_str()));
  struct args_value *values = args_from_vector((int)argv.size(), argv.data());
  struct args_parse parse = {tmpl, lower, upper, nullptr};
  char *cause = nullptr;
  struct args *args = args_parse(&parse, values, (unsigned int)argv.size(), &cause);
  args_free_values(values, (unsigned int)argv.size());
  free(values);
  if (args == nullptr) {
    std::string out = cause != nullptr ? std::string("error: ") + cause : "usage";
    free(cause);
    return out;
  }
  // Left untouched when parsing fails. "(none)" means that parsing worked but `-t` gave no value.
  if (value_t != nullptr)
    *value_t = args_get(args, 't') != nullptr ? args_get(args, 't') : "(none)";
  char *s = args_print(args);
  std::string out = s;
  free(s);
  args_free(args);
  return out;
}

// In a template a letter alone is a plain flag, one colon after it requires a value and two make
// the value optional. A required value may start with a dash, as in `-t -1`, but an optional one
// may not: in `-D -x` the second word is a flag. A bare `-D` is printed with "--" after it, so
// that a following word is not read back as its value. An upper limit of -1 accepts any number of
// words.
TEST(Arguments, ParseAgainstTemplates) {
  struct {
    const char *tmpl;
    int lower, upper;
    std::vector<std::string> words;
    const char *want;
    const char *t;
  } cases[] = {
      {"c:dEf:rt:x", 0, 0, {"-dE", "-t", "x"}, "-Ed -t x", "x"},
      {"c:dEf:rt:x", 0, 0, {"-tx"}, "-t x", "x"},
      {"c:dEf:rt:x", 0, 0, {"-dt", "x"}, "-d -t x", "x"},
      {"c:dEf:rt:x", 0, 0, {"-q"}, "error: unknown flag -q", nullptr},
      {"c:dEf:rt:x", 0, 0, {"-t"}, "error: -t expects an argument", nullptr},
      {"c:dEf:rt:x", 0, 0, {"-t", "-1"}, "-t -1", "-1"},
      {"c:dEf:rt:x", 0, 0, {"-?"}, "usage", nullptr},
      {"c:dEf:rt:x", 0, 0, {"-%"}, "error: invalid flag -%", nullptr},
      {"c:dEf:rt:x", 0, 0, {"-t", "a", "-t", "b"}, "-t a -t b", "b"},
      // Flags come out in byte order whatever order they were given in, repeats counted.
      {"c:dEf:rt:x", 0, 0, {"-x", "-t", "z", "-rdx", "-c", "1", "-E"}, "-Edrxx -c 1 -t z", "z"},
      {"t:", 0, 1, {"--", "-t"}, "-- -t", "(none)"},
      {"t:", 0, 1, {"-", "x"}, "error: too many arguments (need at most 1)", nullptr},
      {"t:", 1, 2, {}, "error: too few arguments (need at least 1)", nullptr},
      {"D::x", 0, 1, {"-D", "-x"}, "-x -D --", nullptr},
      {"D::x", 0, 1, {"-D", "5"}, "-D 5", nullptr},
      {"D::x", 0, 1, {"-D"}, "-D --", nullptr},
      {"D::x", 0, 1, {"-D", "--", "word"}, "-D -- word", nullptr},
      {"", 0, -1, {"a b", "c\"d", ";", "~", "", "#x", "~/y"},
       "\"a b\" 'c\"d' \\; \\~ '' \"#x\" \\~/y", nullptr},
  };
  for (const auto &c : cases) {
    std::string trace;
    for (const auto &w : c.words)
      trace += w + " ";
    SCOPED_TRACE(trace);
    std::string t;
    EXPECT_EQ(args_result(c.tmpl, c.lower, c.upper, c.words, &t), c.want);
    // A null `t` means that the row says nothing about `-t`, so nothing is compared.
    if (c.t != nullptr) {
      EXPECT_EQ(t, c.t);
    }
  }
}

TEST(Arguments, FlagsWalkInByteOrderAndCopyWithMarkersFilled) {
  // Here `-x` is given once alone and once within `-rdx`, so it counts twice, and `-t` has two
  // values, of which args_get returns the last, "b".
  const char *words[] = {"cmd", "-x", "-t", "%1", "-rdx", "-c", "1", "-t", "b", "-E", "p%1"};
  unsigned int n = sizeof words / sizeof words[0];
  struct args_value *values = args_from_vector((int)n, const_cast<char **>(words));
  struct args_parse parse = {"c:dEf:rt:x", 0, 1, nullptr};
  char *cause = nullptr;
  struct args *args = args_parse(&parse, values, n, &cause);
  args_free_values(values, n);
  free(values);
  ASSERT_NE(args, nullptr) << cause;

  std::string walked;
  struct args_entry *entry;
  // The walk ends when the flag is 0. Each flag comes once however often it was given, and
  // capitals precede small letters in byte order, hence "Ecdrtx".
  for (u_char flag = args_first(args, &entry); flag != 0; flag = args_next(&entry))
    walked += (char)flag;
  EXPECT_EQ(walked, "Ecdrtx");
  EXPECT_EQ(args_has(args, 'x'), 2);
  EXPECT_EQ(args_has(args, 'E'), 1);
  EXPECT_EQ(args_has(args, 'f'), 0);
  EXPECT_STREQ(args_get(args, 't'), "b");
  EXPECT_EQ(args_get(args, 'f'), nullptr);
  EXPECT_EQ(args_first_value(args, 'f'), nullptr);

  char *arg = const_cast<char *>("v");
  // The single argument "v" replaces `%1` both in a flag value and in a positional word, so "p%1"
  // becomes "pv". Flags without values are printed first in one bundle, then those with values,
  // keeping both values of `-t` in the order given.
  struct args *copy = args_copy(args, 1, &arg);
  char *printed = args_print(copy);
  EXPECT_STREQ(printed, "-Edrxx -c 1 -t v -t b pv");
  free(printed);
  // The copy and the original are separate and each is freed on its own.
  args_free(copy);
  args_free(args);
}

// The first parse brings each text to its printed form, and a second parse of that form must not
// change it. The original text is not compared, as its quoting may legitimately differ.
TEST_F(CommandLanguage, PrintedArgumentsParseBackToTheSameCommand) {
  const char *texts[] = {
      "resize-pane -D -x 4",
      "display-message -p -F \"#{a} b\" \"it's\"",
      "resize-pane -U -- 4",
      "if-shell -F 1 { display-message a ; display-message b } \"display-message c\"",
      "send-keys -t %1 \\; \"a b\" \\~ ''",
      // Fault fixed: a "$" printed inside double quotes expanded as a variable when read again.
      "send-keys '$x' '$' 'a b$c'",
      // Fault fixed: a first positional argument starting with "-" was read back as flags.
      "send-keys -- -x", "send-keys -t 1 -- --", "find-window -- -",
      // Fault fixed: escapes were written inside single quotes, where they are not read.
      "send-keys 'a\"\tb' 'c\"\\d'",
  };
  for (const char *text : texts) {
    SCOPED_TRACE(text);
    std::string once = parse(text);
    // rfind with position 0 matches only at the start, so this catches a failed first parse before
    // its message is used as command text.
    ASSERT_EQ(once.rfind("error", 0), std::string::npos) << once;
    EXPECT_EQ(parse(once), once);
  }
}

// A percentage is taken of `total`: 50% of 80 is 40. A plain number ignores the total. 1001% would
// give 800, well within that row's maximum of 100000, yet it is refused, so the percentage has a
// bound of its own. Failures return 0 and set a cause.
TEST(Arguments, PercentagesAndNumbers) {
  struct {
    const char *text;
    long long min, max, total;
    long long want;
    const char *cause;
  } cases[] = {
      {"50%", 0, 1000, 80, 40, nullptr},
      {"1001%", 0, 100000, 80, 0, "too large"},
      {"0%", 1, 100, 80, 0, "too small"},
      {"7", 0, 10, 80, 7, nullptr},
      {"11", 0, 10, 80, 0, "too large"},
      {"x", 0, 10, 80, 0, "invalid"},
      {"", 0, 10, 80, 0, "empty"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    char *cause = nullptr;
    long long n = args_string_percentage(c.text, c.min, c.max, c.total, &cause);
    EXPECT_EQ(n, c.want);
    if (c.cause == nullptr)
      EXPECT_EQ(cause, nullptr);
    else {
      ASSERT_NE(cause, nullptr);
      EXPECT_STREQ(cause, c.cause);
    }
    // The cause is allocated for the caller, and freeing null after a success does nothing.
    free(cause);
  }
}

TEST(ArgumentVectors, PackUnpackAndLimits) {
  char *argv[] = {const_cast<char *>("new"), const_cast<char *>("-d"), const_cast<char *>("x y")};
  char buf[64];
  ASSERT_EQ(cmd_pack_argv(3, argv, buf, sizeof buf), 0);
  // Each string is packed with its NUL: "new" takes 4 bytes, "-d" takes 3 and "x y" takes 4,
  // together 11.
  size_t len = 4 + 3 + 4;
  char **out;
  ASSERT_EQ(cmd_unpack_argv(buf, len, 3, &out), 0);
  EXPECT_STREQ(out[2], "x y");
  cmd_free_argv(3, out);

  // The first two strings fill 7 of the 8 bytes, so the third no longer fits and packing fails.
  EXPECT_EQ(cmd_pack_argv(3, argv, buf, 8), -1);
  // No arguments at all is a valid vector and gives null, while a count of 2 with no bytes is an
  // error.
  EXPECT_EQ(cmd_unpack_argv(buf, 0, 0, &out), 0);
  EXPECT_EQ(out, nullptr);
  // Fewer strings than the count, a negative count and too many arguments all fail.
  EXPECT_EQ(cmd_unpack_argv(buf, len, 4, &out), -1);
  EXPECT_EQ(cmd_unpack_argv(buf, len, -1, &out), -1);
  EXPECT_EQ(cmd_unpack_argv(buf, len, CMD_ARGV_MAX + 1, &out), -1);
  EXPECT_EQ(cmd_unpack_argv(buf, 0, 2, &out), -1);

  char *s = cmd_stringify_argv(3, argv);
  EXPECT_STREQ(s, "new -d \"x y\"");
  free(s);
}

// `%1` is filled wherever it occurs, but only the first `%%` is, and a marker with another number
// stays. A third percent sign asks for escaping, so `%%%` turns "a;b" into `a\;b`. In the quoted
// row the apostrophe of "it's" closes the quotes, is added escaped and opens them again.
TEST(TemplateReplace, FillsMarkersOnce) {
  struct {
    const char *tmpl;
    const char *value;
    int idx;
    const char *want;
  } cases[] = {
      {"plain", "v", 1, "plain"},
      {"a %1 b %1", "v", 1, "a v b v"},
      {"a %2", "v", 1, "a %2"},
      {"'%%' %%", "it's", 1, "'it'\\''s' %%"},
      {"%%%", "a;b", 1, "a\\;b"},
      {"%1%", "x", 1, "x"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.tmpl);
    char *s = cmd_template_replace(c.tmpl, c.value, c.idx);
    EXPECT_STREQ(s, c.want);
    free(s);
  }
}

}  // namespace
