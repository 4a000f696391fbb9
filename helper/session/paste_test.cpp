#include "helper/session/paste.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "helper/base/xmalloc.h"
#include "helper/ipc/event_payload.h"
#include "helper/ipc/events.h"
#include "helper/testing/options_test_util.h"

namespace {

class PasteTest : public testing::Test {
 protected:
  void SetUp() override {
    test_global_options_create();
    clearAll();
    changed_ = events_add_sink("paste-buffer-changed", record, &events_);
    deleted_ = events_add_sink("paste-buffer-deleted", record, &events_);
  }
  void TearDown() override {
    events_remove_sink(changed_);
    events_remove_sink(deleted_);
    clearAll();
    test_global_options_free();
  }

  static void clearAll() {
    while (!paste_is_empty())
      paste_free(paste_walk(nullptr));
  }
  static void record(const char *name, struct event_payload *ep, void *data) {
    auto *events = static_cast<std::vector<std::string> *>(data);
    events->push_back(std::string(strcmp(name, "paste-buffer-changed") == 0 ? "+" : "-") +
                      event_payload_get_string(ep, "paste_buffer"));
  }
  static void add(const std::string &text) { paste_add(nullptr, xstrdup(text.c_str()), text.size()); }
  static int set(const std::string &text, const char *name, std::string *cause = nullptr) {
    char *data = xstrdup(text.c_str());
    char *why = nullptr;
    int rv = paste_set(data, text.size(), name, &why);
    if (rv != 0)
      free(data);
    if (cause != nullptr)
      *cause = why != nullptr ? why : "";
    free(why);
    return rv;
  }
  // Names from newest to oldest.
  static std::vector<std::string> names() {
    std::vector<std::string> out;
    for (struct paste_buffer *pb = paste_walk(nullptr); pb != nullptr; pb = paste_walk(pb))
      out.push_back(paste_buffer_name(pb));
    return out;
  }
  static std::string content(struct paste_buffer *pb) {
    size_t size;
    const char *data = paste_buffer_data(pb, &size);
    return std::string(data, size);
  }
  static std::string topName() {
    const char *name = nullptr;
    return paste_get_top(&name) != nullptr ? name : "(none)";
  }
  // The counter is process-wide and only grows: names are checked relative to the next one.
  static unsigned int nextIndex() {
    add("probe");
    std::string name = topName();
    paste_free(paste_get_top(nullptr));
    return (unsigned int)std::stoul(name.substr(strlen("buffer"))) + 1;
  }

  std::vector<std::string> events_;
  struct event_sink *changed_ = nullptr, *deleted_ = nullptr;
};

std::string newlines(int n) {
  std::string s;
  for (int i = 0; i < n; i++)
    s += "\\n";
  return s;
}

std::string buf(unsigned int n) {
  return "buffer" + std::to_string(n);
}

TEST_F(PasteTest, AutomaticNamesSkipTakenNamesAndOnlyGrow) {
  unsigned int n = nextIndex();
  add("a");
  add("b");
  ASSERT_EQ(set("named", buf(n + 2).c_str()), 0);
  add("c");
  EXPECT_EQ(names(), (std::vector<std::string>{buf(n + 3), buf(n + 2), buf(n + 1), buf(n)}));
  EXPECT_EQ(topName(), buf(n + 3));
  // A freed name is not reused: the counter only grows.
  paste_free(paste_get_name(buf(n + 3).c_str()));
  add("d");
  EXPECT_EQ(topName(), buf(n + 4));
  // A prefix replaces "buffer".
  paste_add("clip", xstrdup("e"), 1);
  EXPECT_EQ(topName(), "clip" + std::to_string(n + 5));
  // Nothing is stored, or fired, for no data.
  events_.clear();
  paste_add(nullptr, xstrdup(""), 0);
  EXPECT_EQ(topName(), "clip" + std::to_string(n + 5));
  EXPECT_TRUE(events_.empty());
}

TEST_F(PasteTest, LimitDropsOldestAutomaticBuffersAndKeepsNamedOnes) {
  options_set_number(global_options, "buffer-limit", 2);
  unsigned int n = nextIndex();
  ASSERT_EQ(set("keep", "mine"), 0);
  add("1");
  add("2");
  add("3");
  EXPECT_EQ(names(), (std::vector<std::string>{buf(n + 2), buf(n + 1), "mine"}));
  // A renamed buffer no longer counts or is the top.
  ASSERT_EQ(paste_rename(buf(n + 2).c_str(), "kept", nullptr), 0);
  EXPECT_EQ(topName(), buf(n + 1));
  add("4");
  add("5");
  EXPECT_EQ(names(), (std::vector<std::string>{buf(n + 4), buf(n + 3), "kept", "mine"}));
}

TEST_F(PasteTest, RenameAndSetErrorsAndEvents) {
  struct Case {
    const char *from, *to;
    int rv;
    const char *cause;
  } cases[] = {
      {nullptr, "x", -1, "no buffer"},
      {"", "x", -1, "no buffer"},
      {"a", nullptr, -1, "new name is empty"},
      {"a", "", -1, "new name is empty"},
      {"a", "bad\xff", -1, "invalid buffer name: bad\xff"},
      {"nosuch", "x", -1, "no buffer nosuch"},
      {"a", "a", 0, nullptr},
  };
  ASSERT_EQ(set("one", "a"), 0);
  events_.clear();
  for (const Case &c : cases) {
    char *cause = nullptr;
    EXPECT_EQ(paste_rename(c.from, c.to, &cause), c.rv) << (c.to ? c.to : "(null)");
    EXPECT_STREQ(cause, c.cause);
    free(cause);
  }
  EXPECT_TRUE(events_.empty()) << "renaming to its own name fires nothing";

  ASSERT_EQ(set("two", "b"), 0);
  events_.clear();
  ASSERT_EQ(paste_rename("a", "b", nullptr), 0);  // replaces b
  EXPECT_EQ(events_, (std::vector<std::string>{"-b", "-a", "+b"}));
  EXPECT_EQ(content(paste_get_name("b")), "one");

  std::string cause;
  EXPECT_EQ(set("x", "", &cause), -1);
  EXPECT_EQ(cause, "empty buffer name");
  EXPECT_EQ(set("x", "bad\xff", &cause), -1);
  EXPECT_EQ(cause, "invalid buffer name: bad\xff");

  // Setting an existing name replaces the buffer with a newer one.
  unsigned int before = paste_buffer_order(paste_get_name("b"));
  events_.clear();
  ASSERT_EQ(set("three", "b"), 0);
  EXPECT_EQ(events_, (std::vector<std::string>{"-b", "+b"}));
  EXPECT_GT(paste_buffer_order(paste_get_name("b")), before);
  // Replacing keeps the name and order.
  struct paste_buffer *pb = paste_get_name("b");
  unsigned int order = paste_buffer_order(pb);
  events_.clear();
  paste_replace(pb, xstrdup("four"), 4);
  EXPECT_EQ(paste_buffer_order(pb), order);
  EXPECT_EQ(content(pb), "four");
  EXPECT_EQ(events_, (std::vector<std::string>{"+b"}));
}

TEST_F(PasteTest, SampleIsVisibleAndCut) {
  struct Case {
    std::string data, sample;
  } cases[] = {
      {"plain", "plain"},
      {"a\tb\nc\x01", "a\\tb\\nc\\001"},
      {std::string(200, 'x'), std::string(200, 'x')},
      {std::string(300, 'x'), std::string(200, 'x') + "..."},
      {std::string(150, '\n'), newlines(100) + "..."},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(set(c.data, "s"), 0);
    char *sample = paste_make_sample(paste_get_name("s"));
    EXPECT_EQ(sample, c.sample);
    free(sample);
  }
}

}  // namespace
