// Buffer mode over a fixture of paste buffers: the orders, the preview with its escapes, search
// over names and every data byte, and the keys that delete and paste.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "helper/base/xmalloc.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/format/key_string.h"
#include "helper/ipc/server_client.h"
#include "helper/mode/mode_tree.h"
#include "helper/mode/window_buffer.h"
#include "helper/mode/window_mode.h"
#include "helper/screen/screen_test_util.h"
#include "helper/session/paste.h"
#include "helper/testing/session_test_util.h"

namespace {

class BufferMode : public ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    s_ = new_session("buffers");
    wp_ = new_window(s_, 0, 80, 24)->window->active;
    c_ = static_cast<struct client *>(xcalloc(1, sizeof *c_));
    c_->session = s_;
    c_->queue = cmdq_new();
    c_->references = 1;  // held by the test: queued commands take and drop their own
  }
  void TearDown() override {
    while (!wp_->modes.empty())
      window_pane_reset_mode(wp_);
    while (!paste_is_empty())
      paste_free(paste_walk(nullptr));
    cmdq_free(c_->queue);
    free(c_);
    ObjectWorld::TearDown();
  }

  static void add(const char *name, const std::string &data) {
    char *copy = static_cast<char *>(xmalloc(data.size()));
    memcpy(copy, data.data(), data.size());
    char *cause = nullptr;
    ASSERT_EQ(paste_set(copy, data.size(), name, &cause), 0);
  }

  // Enters the mode as choose-buffer would with these words.
  void enter(const std::vector<std::string> &words = {}) {
    std::vector<char *> argv;
    static char name[] = "choose-buffer";
    argv.push_back(name);
    for (const auto &w : words)
      argv.push_back(const_cast<char *>(w.c_str()));
    struct args_value *values = args_from_vector((int)argv.size(), argv.data());
    struct args_parse parse = {"F:f:K:kNO:rt:yZ", 0, 1, nullptr};
    char *cause = nullptr;
    struct args *args = args_parse(&parse, values, (unsigned int)argv.size(), &cause);
    args_free_values(values, (unsigned int)argv.size());
    free(values);
    ASSERT_NE(args, nullptr) << cause;
    struct cmd_find_state fs;
    cmd_find_clear_state(&fs, 0);
    EXPECT_EQ(window_pane_set_mode(wp_, nullptr, &window_buffer_mode, nullptr, &fs, args), 0);
    args_free(args);
  }
  struct window_buffer_modedata *data() {
    return static_cast<struct window_buffer_modedata *>(wp_->modes.front()->data);
  }
  bool in_mode() { return !wp_->modes.empty() && wp_->modes.front()->mode == &window_buffer_mode; }

  void update() { wp_->modes.front()->mode->update(wp_->modes.front()); }
  void press(const char *name) {
    window_pane_key(wp_, c_, s_, s_->curw, key_string_lookup_string(name), nullptr);
  }

  // The buffer names in list order, read back from the drawn lines.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    struct mode_tree *mtd = data()->data;
    std::vector<std::string> rows = screen_rows(wp_->screen);
    for (unsigned int y = 0; y < mtd->line_list.size(); y++) {
      std::string row = rows[y];
      size_t at = row.find(')') + 1;
      while (row[at] == ' ')
        at++;
      out.push_back(row.substr(at, row.find(':', at) - at));
    }
    return out;
  }
  std::string row(unsigned int y) {
    std::string r = screen_rows(wp_->screen)[y];
    while (!r.empty() && r.back() == ' ')
      r.pop_back();
    return r;
  }
  std::string current() { return mode_tree_get_current_name(data()->data); }

  struct session *s_ = nullptr;
  struct window_pane *wp_ = nullptr;
  struct client *c_ = nullptr;
};

TEST_F(BufferMode, OrdersAreCreationNameAndSize) {
  add("mid", "1234");
  add("big", "1234567");
  add("small", "1");
  enter();
  EXPECT_EQ(names(), (std::vector<std::string>{"small", "big", "mid"}));  // newest first
  EXPECT_NE(row(12).find(" small (sort: creation) "), std::string::npos) << row(12);
  press("O");
  EXPECT_EQ(names(), (std::vector<std::string>{"big", "mid", "small"}));
  press("O");
  EXPECT_EQ(names(), (std::vector<std::string>{"small", "mid", "big"}));
  press("r");
  EXPECT_EQ(names(), (std::vector<std::string>{"big", "mid", "small"}));
  EXPECT_NE(row(12).find("(sort: size, reversed)"), std::string::npos) << row(12);
  press("O");  // wraps to creation
  EXPECT_NE(row(12).find("(sort: creation, reversed)"), std::string::npos) << row(12);
  EXPECT_EQ(names(), (std::vector<std::string>{"mid", "big", "small"}));
}

// Bytes of any kind are drawn only visibly encoded, in the preview and in the line's sample.
TEST_F(BufferMode, ThePreviewShowsEachLineWithEscapes) {
  add("raw", std::string("tab\there \033[2J\x01\n\nutf8 \xc3\xa9 bad \xff\x00z", 31));
  enter();
  EXPECT_NE(row(0).find("raw: "), std::string::npos);
  EXPECT_NE(row(0).find("tab\\there \\033[2J\\001\\n\\nutf8 \xc3\xa9 bad \\377\\0z"),
            std::string::npos)
      << row(0);
  // The box (its border reads back as the line-drawing set's "x") starts below the list; the
  // preview's rows are inside it from column 2, an empty line left blank.
  unsigned int top = data()->data->height;
  std::string first = "x tab\\there \\033[2J\\001";
  EXPECT_EQ(row(top + 1), first + std::string(78 - first.size() + 1, ' ') + "x");
  EXPECT_EQ(row(top + 2), "x" + std::string(78, ' ') + "x");
  EXPECT_EQ(row(top + 3).rfind("x utf8 \xc3\xa9 bad \\377\\0z ", 0), 0u) << row(top + 3);
  for (const auto &r : screen_rows(wp_->screen))
    EXPECT_EQ(r.find('\033'), std::string::npos);
}

TEST_F(BufferMode, SearchLooksAtNamesAndEveryDataByte) {
  struct {
    std::string data, text;
    int icase, found;
  } cases[] = {
      {"xxABCxx", "abc", 1, 1},
      {std::string("ab\0c", 4), "abc", 1, 0},
      {std::string("\0\0abc", 5), "abc", 0, 1},  // past zero bytes
      {"xxABCxx", "ABc", 0, 0},
      {"ab", "abc", 1, 0},
      // A match across the blocks the case-blind search lowers one at a time, and a text
      // longer than a block.
      {std::string(WINDOW_BUFFER_SEARCH_BLOCK - 2, 'z') + "aBcD" + std::string(100, 'z'), "abcd",
       1, 1},
      {std::string(WINDOW_BUFFER_SEARCH_BLOCK - 2, 'z') + "aBcD" + std::string(100, 'z'), "abce",
       1, 0},
      {std::string(3 * WINDOW_BUFFER_SEARCH_BLOCK, 'Q') + "r",
       std::string(WINDOW_BUFFER_SEARCH_BLOCK + 7, 'q') + "r", 1, 1},
  };
  for (auto &tc : cases) {
    EXPECT_EQ(window_buffer_data_contains(tc.data.data(), tc.data.size(), tc.text.c_str(),
                                          tc.icase),
              tc.found)
        << tc.text << " in " << tc.data.size() << " bytes";
  }

  add("first", "nothing here");
  add("second", std::string("ab\0c", 4));
  add("third", "it says ABC");
  add("fourth", "plain");
  enter();  // fourth, third, second, first
  press("G");
  mode_tree_set_search(data()->data, "abc");  // wraps past the zero byte of second
  EXPECT_EQ(current(), "third");
  mode_tree_set_search(data()->data, "Sec");  // names compare with case
  EXPECT_EQ(current(), "third");
  mode_tree_set_search(data()->data, "sec");
  EXPECT_EQ(current(), "second");
}

TEST_F(BufferMode, DeleteKeysMoveOffTheDeletedLineAndTheLastDeletionEnds) {
  add("a", "1");
  add("b", "2");
  add("c", "3");
  enter();  // c, b, a
  press("d");
  EXPECT_EQ(paste_get_name("c"), nullptr);
  EXPECT_EQ(names(), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(current(), "b");
  press("G");
  press("d");  // at the last line the selection moves up
  EXPECT_EQ(current(), "b");
  add("d", "4");
  add("e", "5");
  update();
  EXPECT_EQ(current(), "b");  // kept across the rebuild by its tag
  press("g");
  press("t");
  press("j");
  press("j");
  press("t");  // e and b tagged, b current
  press("D");
  EXPECT_EQ(paste_get_name("e"), nullptr);
  EXPECT_EQ(paste_get_name("b"), nullptr);
  EXPECT_EQ(names(), (std::vector<std::string>{"d"}));
  press("d");
  EXPECT_TRUE(paste_is_empty());
  EXPECT_FALSE(in_mode());
}

TEST_F(BufferMode, PasteKeysQueueTheTemplateAndEndTheMode) {
  add("one", "1");
  add("it's", "2");
  enter();
  press("P");  // nothing tagged: nothing is pasted
  EXPECT_FALSE(in_mode());
  EXPECT_EQ(cmdq_next(c_), 0u);

  // An empty template is the template: Enter runs nothing and ends the mode.
  enter({""});
  press("Enter");
  EXPECT_FALSE(in_mode());
  EXPECT_EQ(cmdq_next(c_), 0u);

  // The chosen name is one argument of the template's command, quote and all.
  enter({"-O", "name", "set-buffer -b chosen '%%'"});
  EXPECT_EQ(names(), (std::vector<std::string>{"it's", "one"}));
  press("Enter");
  EXPECT_FALSE(in_mode());
  cmdq_next(c_);
  struct paste_buffer *pb = paste_get_name("chosen");
  ASSERT_NE(pb, nullptr);
  size_t size;
  const char *text = paste_buffer_data(pb, &size);
  EXPECT_EQ(std::string(text, size), "it's");

  // p pastes the current buffer; P each tagged one.
  enter({"-O", "name", "set-buffer -a -b chosen ',%%'"});
  press("j");
  press("p");
  enter({"-O", "name", "set-buffer -a -b chosen ',%%'"});
  press("t");
  press("j");
  press("t");
  press("P");
  cmdq_next(c_);
  text = paste_buffer_data(paste_get_name("chosen"), &size);
  EXPECT_EQ(std::string(text, size), "it's,it's,chosen,it's");
}

}  // namespace
