/*
 * Drives prompts through keys, clicks and draws, and checks the input text, the cursor, the
 * reports to the callback and the row that appears. The fixture holds one prompt at a time in p: a
 * test that makes another frees the first and sets p to null, because TearDown frees whatever p
 * still holds. Histories and options are process-wide, so each test starts with empty histories
 * and its own options. The close field decides what the callback answers, and with it whether a
 * prompt stays open after Enter.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "helper/base/utf8.h"
#include "helper/base/xmalloc.h"
#include "helper/format/key_string.h"
#include "helper/testing/options_test_util.h"
#include "helper/screen/input_keys.h"
#include "helper/screen/screen.h"
#include "helper/screen/screen_write.h"
#include "helper/status/prompt.h"

namespace {

// A prompt with its reports recorded as "kind:text" ("kind:-" for a cancel).
class PromptTest : public ::testing::Test {
 protected:
  // Options come first, as making a prompt and adding to a history depend on them.
  void SetUp() override {
    test_global_options_create();
    for (unsigned int t = 0; t < PROMPT_NTYPES; t++)
      prompt_history_clear(t);
  }
  void TearDown() override {
    prompt_free(p);
    for (unsigned int t = 0; t < PROMPT_NTYPES; t++)
      prompt_history_clear(t);
    test_global_options_free();
  }

  void make(const char *input, int flags, int vi = 0, unsigned int type = PROMPT_TYPE_COMMAND) {
    struct prompt_options po = {};
    // Fills in the defaults without a session, so the fields a test cares about have to be set
    // after it.
    prompt_set_options(&po, nullptr);
    po.message = "> ";
    po.input = input;
    po.flags = flags;
    po.type = type;
    po.keys = vi;
    po.inputcb = record;
    // The callback is static and gets the fixture back through this pointer.
    po.data = this;
    p = prompt_create(&po);
  }
  // The number is the done kind: 1 for a change, 2 for final, 3 for navigation. Returning close as
  // 0 keeps the prompt open.
  static int record(void *data, const char *text, int done) {
    auto *self = static_cast<PromptTest *>(data);
    self->reports.push_back(std::to_string(done) + ":" + (text != nullptr ? text : "-"));
    return self->close;
  }
  int key(key_code k) {
    int redraw;
    return prompt_key(p, k, &redraw);
  }
  void type(const char *keys) {
    // Sends one key per byte, so it suits ASCII only; wider characters need their own key code.
    for (const char *s = keys; *s != '\0'; s++)
      key((key_code)(unsigned char)*s);
  }
  std::string input() {
    char *s = prompt_input_string(p);
    std::string out(s);
    free(s);
    return out;
  }

  struct prompt *p = nullptr;
  std::vector<std::string> reports;
  int close = 0;
};

TEST_F(PromptTest, EmacsKeysEditInputAndCursor) {
  // The cursor starts at the end of the input. In the first case it goes from 3 to 2, and X lands
  // before the c and leaves it at 3. The C-w cases show that the cut word goes to the buffer that
  // C-y inserts from.
  struct {
    const char *start;
    std::vector<key_code> keys;
    const char *input;
    size_t cursor;
  } cases[] = {
      {"abc", {KEYC_LEFT, 'X'}, "abXc", 3},
      {"abc", {KEYC_HOME, KEYC_DC}, "bc", 0},
      {"abc", {KEYC_CTRL | 'a', KEYC_CTRL | 'f', KEYC_CTRL | 'k'}, "a", 1},
      {"abc", {KEYC_BSPACE, KEYC_BSPACE}, "a", 1},
      {"abc", {KEYC_CTRL | 'u'}, "", 0},
      {"abc", {KEYC_CTRL | 't'}, "acb", 3},
      {"abc", {KEYC_LEFT, KEYC_CTRL | 't'}, "acb", 3},
      {"one two", {KEYC_CTRL | 'w'}, "one ", 4},
      {"one two", {KEYC_CTRL | 'w', KEYC_CTRL | 'a', KEYC_CTRL | 'y'}, "twoone ", 3},
      {"one two", {KEYC_META | 'b'}, "one two", 4},
      {"one two", {KEYC_HOME, KEYC_RIGHT | KEYC_CTRL}, "one two", 3},
      {"ab", {KEYC_CTRL | 'v', KEYC_CTRL | 'a'}, "ab\001", 3},
      {"", {KEYC_KP_SLASH + 3}, "7", 1},
      {"x", {KEYC_F1}, "x", 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.start);
    make(c.start, 0);
    // Even a key with no effect here, such as F1, is expected to be consumed.
    for (key_code k : c.keys)
      EXPECT_EQ(key(k), PROMPT_KEY_CONSUMED);
    EXPECT_EQ(input(), c.input);
    EXPECT_EQ(p->cursor, c.cursor);
    prompt_free(p);
    p = nullptr;
  }
}

TEST_F(PromptTest, ViCommandModeTranslatesKeys) {
  make("", 0, 1);
  type("abc");
  // With vi keys Escape enters command mode instead of cancelling, and steps the cursor back from
  // 3 onto the c, which x then deletes.
  key('\033');
  EXPECT_TRUE(p->flags & PROMPT_COMMANDMODE);
  EXPECT_EQ(p->cursor, 2u);
  key('x');
  EXPECT_EQ(input(), "ab");
  // Appends at the end and leaves command mode, so the Z that follows is typed as text.
  key('A');
  EXPECT_FALSE(p->flags & PROMPT_COMMANDMODE);
  type("Z");
  EXPECT_EQ(input(), "abZ");
  key('\033');
  key('0');
  EXPECT_EQ(p->cursor, 0u);
  EXPECT_EQ(key('z'), PROMPT_KEY_CONSUMED);  // no such command: ignored
  EXPECT_EQ(input(), "abZ");
  key('D');
  EXPECT_EQ(input(), "");
}

TEST_F(PromptTest, EnterReportsFinalAndAddsToHistory) {
  // Both Enters report "ls" and add it to the history, but the second add equals the newest entry
  // and is dropped.
  make("ls", 0);
  EXPECT_EQ(key('\r'), PROMPT_KEY_CONSUMED);  // the callback kept it open
  close = 1;
  EXPECT_EQ(key('\r'), PROMPT_KEY_FINISHED);
  EXPECT_TRUE(prompt_closed(p));
  EXPECT_EQ(reports, (std::vector<std::string>{"2:ls", "2:ls"}));
  EXPECT_EQ(prompt_history_size(PROMPT_TYPE_COMMAND), 1u);  // the same entry is stored once
  prompt_free(p);
  p = nullptr;
  make("x", 0);
  close = 1;
  // With emacs keys Escape cancels: the callback gets no text, recorded as "-".
  EXPECT_EQ(key('\033'), PROMPT_KEY_FINISHED);
  EXPECT_EQ(reports.back(), "2:-");
}

TEST_F(PromptTest, SingleNumericAndKeyPrompts) {
  close = 1;
  // One character is the whole answer, so no Enter is needed.
  make("", PROMPT_SINGLE);
  EXPECT_EQ(key('y'), PROMPT_KEY_FINISHED);
  EXPECT_EQ(reports.back(), "2:y");
  prompt_free(p);
  p = nullptr;

  close = 0;
  make("1", PROMPT_NUMERIC);
  EXPECT_EQ(key('2'), PROMPT_KEY_CONSUMED);
  EXPECT_EQ(key('q'), PROMPT_KEY_UNUSED);  // passed on, and the digits are the answer
  EXPECT_EQ(reports.back(), "2:12");
  prompt_free(p);
  p = nullptr;

  // Reports the key's name instead of its character, and finishes even though close is still 0
  // here.
  make("", PROMPT_KEY);
  EXPECT_EQ(key(KEYC_CTRL | 'x'), PROMPT_KEY_FINISHED);
  EXPECT_EQ(reports.back(), "2:C-x");
  prompt_free(p);
  p = nullptr;

  make("", PROMPT_BSPACE_EXIT);
  close = 1;
  // Backspace on an empty input cancels the prompt when this flag is set.
  EXPECT_EQ(key(KEYC_BSPACE), PROMPT_KEY_FINISHED);
  EXPECT_EQ(reports.back(), "2:-");
}

TEST_F(PromptTest, IncrementalReportsChangesSearchesAndNavigation) {
  make("last", PROMPT_INCREMENTAL);
  // Sets "last" aside and reports an empty change, the first "1:=" below. C-r on an empty input
  // brings it back at the end.
  prompt_incremental_start(p);
  EXPECT_EQ(input(), "");
  type("a");
  key(KEYC_CTRL | 'r');
  key(KEYC_CTRL | 's');
  EXPECT_EQ(key(KEYC_UP), PROMPT_KEY_NAVIGATE);
  EXPECT_EQ(key(KEYC_LEFT), PROMPT_KEY_NAVIGATE);
  key(KEYC_CTRL | 'u');
  key(KEYC_CTRL | 'r');  // empty: the last input comes back
  // The character before the text tells what caused the change: '=' for an edit, '-' for C-r and
  // '+' for C-s. Navigation reports carry the text alone.
  EXPECT_EQ(reports, (std::vector<std::string>{"1:=", "1:=a", "1:-a", "1:+a", "3:a", "3:a",
                                                "1:=", "1:=last"}));
  prompt_free(p);
  p = nullptr;
  reports.clear();
  // With this flag the left arrow moves the cursor again instead of being reported as navigation.
  make("", PROMPT_INCREMENTAL | PROMPT_EDITARROWS);
  type("ab");
  EXPECT_EQ(key(KEYC_LEFT), PROMPT_KEY_CONSUMED);
  EXPECT_EQ(p->cursor, 1u);
}

TEST_F(PromptTest, HistoryUpDownAndLimit) {
  prompt_add_history("ls", PROMPT_TYPE_COMMAND);
  prompt_add_history("ps", PROMPT_TYPE_COMMAND);
  make("", 0);
  // The third Up finds nothing older and leaves "ls" in place.
  const char *expect[] = {"ps", "ls", "ls"};
  for (const char *e : expect) {
    key(KEYC_UP);
    EXPECT_EQ(input(), e);
  }
  key(KEYC_DOWN);
  EXPECT_EQ(input(), "ps");
  key(KEYC_DOWN);
  EXPECT_EQ(input(), "");

  // The list is full at 2, so adding "top" drops "ls" and leaves "ps" as the oldest, at index 0.
  options_set_number(global_options, "prompt-history-limit", 2);
  prompt_add_history("top", PROMPT_TYPE_COMMAND);
  ASSERT_EQ(prompt_history_size(PROMPT_TYPE_COMMAND), 2u);
  EXPECT_STREQ(prompt_history_get(PROMPT_TYPE_COMMAND, 0), "ps");
  options_set_number(global_options, "prompt-history-limit", 0);
  prompt_add_history("x", PROMPT_TYPE_COMMAND);
  EXPECT_EQ(prompt_history_size(PROMPT_TYPE_COMMAND), 0u);
  // A type with no list is ignored by the add and reads as empty.
  prompt_add_history("x", 7);
  EXPECT_EQ(prompt_history_size(7), 0u);
  EXPECT_EQ(prompt_history_get(7, 0), nullptr);
}

TEST_F(PromptTest, HistoryFileRoundTripIsPrivate) {
  char dir[] = "/tmp/prompt_testXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/history";
  {
    // The inner block closes the stream, so the lines are on disk before the load. The line of
    // 20000 characters is over the length limit, and the entry after it shows that reading goes on
    // at the next line.
    std::ofstream out(path);
    out << "command:ls -l\nsearch:foo\nfoo:bar\nplain\n" << std::string(20000, 'x') << "\n"
        << "command:a:b\n";
  }
  prompt_load_history_file(path.c_str());
  EXPECT_EQ(prompt_history_size(PROMPT_TYPE_COMMAND), 4u);  // the long line is skipped
  EXPECT_STREQ(prompt_history_get(PROMPT_TYPE_COMMAND, 1), "foo:bar");
  EXPECT_STREQ(prompt_history_get(PROMPT_TYPE_COMMAND, 3), "a:b");
  EXPECT_STREQ(prompt_history_get(PROMPT_TYPE_SEARCH, 0), "foo");

  // Removed so that the save has to create the file itself, and the mode checked below is the one
  // it chose.
  unlink(path.c_str());
  ASSERT_EQ(prompt_save_history_file(path.c_str()), 0);
  struct stat sb;
  ASSERT_EQ(stat(path.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0600u);
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  // Commands come before searches, each oldest first. Lines that had no type now carry "command:",
  // so "foo:bar" reads back as the same entry.
  EXPECT_EQ(ss.str(), "command:ls -l\ncommand:foo:bar\ncommand:plain\ncommand:a:b\nsearch:foo\n");

  // Loading appends, so entries left here would be counted together with those from the file.
  for (unsigned int t = 0; t < PROMPT_NTYPES; t++)
    prompt_history_clear(t);
  prompt_load_history_file(path.c_str());
  EXPECT_EQ(prompt_history_size(PROMPT_TYPE_COMMAND), 4u);
  EXPECT_EQ(prompt_history_size(PROMPT_TYPE_SEARCH), 1u);
  unlink(path.c_str());
  rmdir(dir);
}

TEST_F(PromptTest, TabCompletesCommandNames) {
  // Completion passes over aliases when this option is missing, so its presence is checked first.
  struct options_entry *o = options_get_only(global_options, "command-alias");
  ASSERT_NE(o, nullptr);
  make("sel", 0);
  key('\t');
  EXPECT_EQ(input(), "select-");
  // The first Tab reached the common prefix. The second can't extend it, so it leaves the input
  // alone and lists the candidates in order.
  key('\t');
  EXPECT_EQ(input(), "select-");
  ASSERT_NE(p->complete_hint, nullptr);
  EXPECT_STREQ(p->complete_hint, " select-layout select-pane select-window");
  prompt_free(p);
  p = nullptr;

  struct {
    const char *start, *after;
    unsigned int type;
  } cases[] = {
      {"kill-ses", "kill-session ", PROMPT_TYPE_COMMAND},
      {"serv", "server-", PROMPT_TYPE_COMMAND},
      {"ls sel", "ls sel", PROMPT_TYPE_COMMAND},
      {"sel", "sel", PROMPT_TYPE_SEARCH},
      {"zzz", "zzz", PROMPT_TYPE_COMMAND},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.start);
    make(c.start, 0, 0, c.type);
    key('\t');
    EXPECT_EQ(input(), c.after);
    prompt_free(p);
    p = nullptr;
  }
}

// Draws the prompt into a 20x1 screen and returns the row's text and the cursor column.
std::string draw_row(struct prompt *pr, unsigned int width, unsigned int *cx) {
  struct screen s;
  screen_init(&s, width, 1, 0);
  struct screen_write_ctx ctx;
  screen_write_start(&ctx, &s);
  struct prompt_area area = {&ctx, cx, 0, width, 0};
  prompt_draw(pr, &area);
  screen_write_stop(&ctx);
  std::string out;
  // Joins the bytes of each cell. In the expected rows a wide character appears once although it
  // covers two columns, so a row can have fewer characters than its width.
  for (unsigned int x = 0; x < width; x++) {
    struct grid_cell gc;
    grid_get_cell(s.grid, x, 0, &gc);
    out.append(reinterpret_cast<const char *>(gc.data.data), gc.data.size);
  }
  screen_free(&s);
  return out;
}

TEST_F(PromptTest, DrawingScrollsToKeepTheCursorShown) {
  make("abcdefghij", 0);
  unsigned int cx = 0;
  // The message leaves 6 columns. The cursor stands after 10, so the input scrolls by 5, and
  // "fghij" and the cursor's cell fill the row.
  EXPECT_EQ(draw_row(p, 8, &cx), "> fghij ");  // room is left for the cursor past the end
  EXPECT_EQ(cx, 7u);
  key(KEYC_HOME);
  EXPECT_EQ(draw_row(p, 8, &cx), "> abcdef");
  EXPECT_EQ(cx, 2u);
  prompt_free(p);
  p = nullptr;
  make("", 0);
  key(KEYC_CTRL | 'v');
  key(KEYC_CTRL | 'a');
  // The quoted C-a is one character in the input but two columns on screen, which puts the cursor
  // at 4.
  EXPECT_EQ(draw_row(p, 8, &cx), "> ^A    ");
  EXPECT_EQ(cx, 4u);
  // A click puts the cursor where it lands; outside the area it is not the prompt's.
  int redraw;
  prompt_free(p);
  p = nullptr;
  make("abcd", 0);
  // The message covers columns 0 and 1, so column 3 is the b, at position 1.
  EXPECT_EQ(prompt_mouse(p, 3, 0, 8, &redraw), 1);
  EXPECT_EQ(p->cursor, 1u);
  EXPECT_EQ(redraw, 1);
  // The area covers columns 0 to 7.
  EXPECT_EQ(prompt_mouse(p, 9, 0, 8, &redraw), 0);
}

}  // namespace

namespace {

TEST_F(PromptTest, WideCharactersScrollByColumns) {
  // The literal is split because c and d are hex digits and would otherwise be read as part of the
  // escape before them. The input is 8 columns wide, with 6 to show it in.
  make("ab\xe6\x97\xa5\xe6\x9c\xac" "cd", PROMPT_NOFORMAT);  // two characters of width 2
  unsigned int cx = 0;
  // Scrolled by 3 columns: the wide character across the edge is left out whole.
  EXPECT_EQ(draw_row(p, 8, &cx), "> \xe6\x9c\xac" "cd  ");
  EXPECT_EQ(cx, 7u);
  key(KEYC_LEFT);
  key(KEYC_LEFT);  // on c: scrolled by 1
  EXPECT_EQ(draw_row(p, 8, &cx), "> b\xe6\x97\xa5\xe6\x9c\xac" "c");
  EXPECT_EQ(cx, 7u);
  key(KEYC_LEFT);  // on the second wide character: nothing scrolled
  // Only 4 columns come before the cursor, so all of it fits without scrolling and the c and d are
  // cut off at the right.
  EXPECT_EQ(draw_row(p, 8, &cx), "> ab\xe6\x97\xa5\xe6\x9c\xac");
  EXPECT_EQ(cx, 6u);
  key(KEYC_CTRL | 'k');
  EXPECT_EQ(draw_row(p, 8, &cx), "> ab\xe6\x97\xa5  ");
  EXPECT_EQ(cx, 6u);
}

// Every kind of edit keeps the input's length and width right: drawing and the cursor rely on
// them.
TEST_F(PromptTest, EditsKeepLengthAndWidth) {
  // A wide character in the history makes Up and Down change the width by something other than the
  // number of characters.
  prompt_add_history("\xe6\x97\xa5 old", PROMPT_TYPE_COMMAND);
  make("sel one \xe6\x97\xa5two", PROMPT_NOFORMAT);
  const key_code wide = key_string_lookup_string("\xe6\x97\xa5");
  const key_code keys[] = {
      KEYC_CTRL | 'w', KEYC_CTRL | 'y', KEYC_CTRL | 'y', KEYC_BSPACE, KEYC_HOME, KEYC_DC,
      KEYC_CTRL | 't', KEYC_CTRL | 'v', KEYC_CTRL | 'a', wide, KEYC_END, KEYC_CTRL | 'k',
      KEYC_HOME, KEYC_RIGHT, KEYC_RIGHT, KEYC_CTRL | 'k', '\t', '\t', KEYC_UP, KEYC_DOWN,
      KEYC_UP, KEYC_HOME, KEYC_CTRL | 'k', 'x', KEYC_CTRL | 'u', 'y'};
  // The stored size and width are compared with a fresh count after every key, so the trace shows
  // the input at the first step that goes wrong.
  for (key_code k : keys) {
    key(k);
    SCOPED_TRACE(input());
    EXPECT_EQ(p->input_size, utf8_strlen(p->input));
    EXPECT_EQ(p->input_width, utf8_strwidth(p->input, -1));
    EXPECT_LE(p->cursor, p->input_size);
  }
  EXPECT_EQ(input(), "y");
}

TEST_F(PromptTest, LongAnswersAreTypedAndSetWhole) {
  // Each key costs the same at any length: a long answer is no slower per key than a short one.
  make("", PROMPT_NOFORMAT);
  const key_code e_acute = key_string_lookup_string("\xc3\xa9");
  std::string answer, tail;
  for (int i = 0; i < 200000; i++) {
    // Characters and bytes differ here, so a cursor or length kept in bytes would not end at
    // 200000.
    std::string ch = i % 10 == 9 ? "\xc3\xa9" : std::string(1, (char)('a' + i % 26));
    key(ch.size() == 1 ? (key_code)ch[0] : e_acute);  // every tenth is two bytes
    answer += ch;
    if (i >= 200000 - 5)
      tail += ch;
  }
  EXPECT_EQ(input(), answer);
  EXPECT_EQ(p->cursor, 200000u);
  unsigned int cx = 0;
  // The scroll is 200000 - 6 + 1 = 199995, so the row begins with the fifth character from the
  // end.
  EXPECT_EQ(draw_row(p, 8, &cx), "> " + tail + " ");  // the last five and the cursor
  EXPECT_EQ(cx, 7u);

  // Sets the same answer in one call, which has to leave the cursor at the end just as typing did.
  prompt_update(p, "> ", answer.c_str());
  EXPECT_EQ(input(), answer);
  EXPECT_EQ(p->cursor, 200000u);
  key(KEYC_HOME);
  key(KEYC_CTRL | 'k');
  EXPECT_EQ(input(), "");
}

}  // namespace
