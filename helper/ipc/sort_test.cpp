#include "helper/ipc/sort.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "helper/base/xmalloc.h"
#include "helper/cmd/key_bindings.h"
#include "helper/session/paste.h"
#include "helper/testing/session_test_util.h"

namespace {

TEST(SortOrders, NamesConvertBothWaysIgnoringCase) {
  struct {
    const char *text;
    int order;
  } cases[] = {
      {"activity", SORT_ACTIVITY}, {"Creation", SORT_CREATION}, {"index", SORT_INDEX},
      {"KEY", SORT_INDEX},         {"modifier", SORT_MODIFIER}, {"name", SORT_NAME},
      {"Title", SORT_NAME},        {"order", SORT_ORDER},       {"size", SORT_SIZE},
      {"z", SORT_Z},               {"keys", SORT_END},          {"", SORT_END},
      {nullptr, SORT_END},
  };
  for (auto &c : cases)
    EXPECT_EQ(sort_order_from_string(c.text), c.order) << (c.text ? c.text : "(null)");
  EXPECT_STREQ(sort_order_to_string(SORT_INDEX), "index");
  EXPECT_STREQ(sort_order_to_string(SORT_NAME), "name");
  EXPECT_EQ(sort_order_to_string(SORT_END), nullptr);
  EXPECT_EQ(sort_order_to_string(-1), nullptr);
}

TEST(SortOrders, NextOrderCyclesThroughTheListAndWraps) {
  static const int orders[] = {SORT_ACTIVITY, SORT_NAME, SORT_SIZE, SORT_END};
  static const int empty[] = {SORT_END};
  struct {
    const int *orders;
    int from;
    int to;
  } cases[] = {
      {orders, SORT_NAME, SORT_SIZE},
      {orders, SORT_SIZE, SORT_ACTIVITY},
      {orders, SORT_INDEX, SORT_ACTIVITY},  // not in the list: the first
      {empty, SORT_NAME, SORT_END},
      {nullptr, SORT_NAME, SORT_NAME},  // no list: unchanged
  };
  for (auto &c : cases) {
    struct sort_state ss = {c.from, 0, c.orders};
    sort_next_order(&ss);
    EXPECT_EQ(ss.order, c.to) << c.from;
  }
}

using SortedLists = ObjectWorld;

std::vector<std::string> session_names(const struct sort_state &ss) {
  unsigned int n;
  struct session **l = sort_get_sessions(&n, &ss);
  std::vector<std::string> out;
  for (unsigned int i = 0; i < n; i++)
    out.push_back(l[i]->name);
  return out;
}

TEST_F(SortedLists, SessionsFollowTheOrderAndItsDirection) {
  struct session *b = new_session("bravo");
  struct session *a = new_session("alpha");
  struct session *c = new_session("charlie");
  new_window(a, 0);
  new_window(b, 0);
  new_window(c, 0);
  // Activity newest first: charlie, then alpha, then bravo.
  b->activity_time = {100, 0};
  a->activity_time = {200, 0};
  c->activity_time = {200, 5};
  // Created in the same microsecond: the name decides.
  a->creation_time = b->creation_time = c->creation_time = {50, 7};

  using V = std::vector<std::string>;
  struct {
    int order, reverse;
    V names;
  } cases[] = {
      {SORT_NAME, 0, V{"alpha", "bravo", "charlie"}},
      {SORT_NAME, 1, V{"charlie", "bravo", "alpha"}},
      {SORT_ORDER, 1, V{"charlie", "bravo", "alpha"}},  // the name-ordered tree reversed
      {SORT_END, 1, V{"alpha", "bravo", "charlie"}},    // no order ignores the direction
      {SORT_ACTIVITY, 0, V{"charlie", "alpha", "bravo"}},
      {SORT_ACTIVITY, 1, V{"bravo", "alpha", "charlie"}},
      {SORT_CREATION, 0, V{"alpha", "bravo", "charlie"}},
      {SORT_INDEX, 0, V{"bravo", "alpha", "charlie"}},  // by id: creation sequence
      {SORT_SIZE, 0, V{"alpha", "bravo", "charlie"}},   // not a session order: by name
  };
  for (auto &cs : cases) {
    struct sort_state ss = {cs.order, cs.reverse, nullptr};
    EXPECT_EQ(session_names(ss), cs.names) << cs.order << " " << cs.reverse;
  }
}

TEST_F(SortedLists, SessionSteppingWrapsInTheSortOrder) {
  struct session *a = new_session("a");
  struct session *b = new_session("b");
  struct session *c = new_session("c");
  for (struct session *s : {a, b, c})
    new_window(s, 0);
  struct sort_state by_name = {SORT_NAME, 0, nullptr};
  EXPECT_EQ(session_next_session(c, &by_name), a);
  EXPECT_EQ(session_previous_session(a, &by_name), c);
  struct sort_state reversed = {SORT_NAME, 1, nullptr};
  EXPECT_EQ(session_next_session(c, &reversed), b);
}

TEST_F(SortedLists, WinlinksAndPanesSortWithinTheirScope) {
  struct session *s = new_session("s");
  struct winlink *w0 = new_window(s, 0, 80, 24);
  struct winlink *w3 = new_window(s, 3, 10, 5);
  struct winlink *w1 = new_window(s, 1, 40, 24);
  free(w0->window->name);
  w0->window->name = xstrdup("zsh");
  free(w3->window->name);
  w3->window->name = xstrdup("vim");
  free(w1->window->name);
  w1->window->name = xstrdup("top");

  struct sort_state ss = {SORT_SIZE, 0, nullptr};
  unsigned int n;
  struct winlink **l = sort_get_winlinks_session(s, &n, &ss);
  ASSERT_EQ(n, 3u);
  EXPECT_EQ(l[0], w3);
  EXPECT_EQ(l[1], w1);
  EXPECT_EQ(l[2], w0);
  ss = {SORT_NAME, 0, nullptr};
  l = sort_get_winlinks_session(s, &n, &ss);
  EXPECT_EQ(l[0], w1);
  EXPECT_EQ(l[2], w0);
  ss = {SORT_INDEX, 1, nullptr};
  l = sort_get_winlinks(&n, &ss);
  EXPECT_EQ(l[0], w3);
  EXPECT_EQ(l[2], w0);
  EXPECT_FALSE(sort_would_window_tree_swap(&ss, w0, w3));
  ss = {SORT_SIZE, 0, nullptr};
  EXPECT_TRUE(sort_would_window_tree_swap(&ss, w0, w3));

  // A second pane in the first window: creation is by pane id.
  struct window *w = w0->window;
  struct window_pane *first = w->panes[0];
  struct window_pane *second = window_add_pane(w, nullptr, 0, 0);
  first->active_point = 9;
  second->active_point = 4;
  ss = {SORT_ACTIVITY, 0, nullptr};
  struct window_pane **panes = sort_get_panes_window(w, &n, &ss);
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(panes[0], second);  // made active longest ago first
  ss = {SORT_CREATION, 1, nullptr};
  panes = sort_get_panes_window(w, &n, &ss);
  EXPECT_EQ(panes[0], second);
  panes = sort_get_panes_session(s, &n, &ss);
  EXPECT_EQ(n, 4u);
}

TEST_F(SortedLists, BuffersSortByCreationSizeAndName) {
  // Made in this order: "b" (3 bytes), "c" (1 byte), "a" (2 bytes).
  for (auto [name, text] : {std::pair{"b", "bbb"}, {"c", "c"}, {"a", "aa"}}) {
    char *cause = nullptr;
    ASSERT_EQ(paste_set(xstrdup(text), strlen(text), name, &cause), 0) << cause;
  }
  const auto names = [](int order, int reverse) {
    struct sort_state ss = {order, reverse, nullptr};
    unsigned int n;
    struct paste_buffer **l = sort_get_buffers(&n, &ss);
    std::string out;
    for (unsigned int i = 0; i < n; i++)
      out += paste_buffer_name(l[i]);
    return out;
  };
  EXPECT_EQ(names(SORT_CREATION, 0), "acb");  // newest first
  EXPECT_EQ(names(SORT_CREATION, 1), "bca");
  EXPECT_EQ(names(SORT_SIZE, 0), "cab");
  EXPECT_EQ(names(SORT_NAME, 0), "abc");
  EXPECT_EQ(names(SORT_INDEX, 0), "abc");  // not an order for buffers: by name
  EXPECT_EQ(names(SORT_END, 0), "acb");    // the collection order, newest first
  EXPECT_EQ(names(SORT_ORDER, 1), "bca");
  for (const char *name : {"a", "b", "c"})
    paste_free(paste_get_name(name));
}

TEST_F(SortedLists, EmptyCollectionsGiveNoEntries) {
  struct sort_state ss = {SORT_NAME, 0, nullptr};
  unsigned int n = 99;
  sort_get_sessions(&n, &ss);
  EXPECT_EQ(n, 0u);
  sort_get_panes(&n, &ss);
  EXPECT_EQ(n, 0u);
  sort_get_clients(&n, &ss);
  EXPECT_EQ(n, 0u);
}

}  // namespace

namespace {

TEST(SortOrders, KeyBindingsCompareByKeyModifiersAndTable) {
  const key_code ctrl = 1ULL << 45;
  struct key_binding a = {'a' | ctrl, nullptr, nullptr, "root", 0};
  struct key_binding b = {'b', nullptr, nullptr, "Prefix", 0};
  struct key_binding c = {'a', nullptr, nullptr, "prefix", 0};
  struct {
    int order, reverse;
    struct key_binding *x, *y;
    int sign;
  } cases[] = {
      {SORT_INDEX, 0, &b, &a, -1},     // by key code
      {SORT_MODIFIER, 0, &a, &b, 1},   // Ctrl after none
      {SORT_MODIFIER, 0, &c, &b, -1},  // same modifiers: table without case, then key
      {SORT_NAME, 0, &b, &a, -1},      // "Prefix" before "root"
      {SORT_NAME, 1, &b, &a, 1},
      {SORT_SIZE, 0, &c, &b, -1},      // not a binding order: table, then key
      {SORT_INDEX, 0, &c, &c, 0},
  };
  for (auto &cs : cases) {
    struct sort_state ss = {cs.order, cs.reverse, nullptr};
    int r = sort_key_binding_cmp(cs.x, cs.y, &ss);
    EXPECT_EQ((r > 0) - (r < 0), cs.sign) << cs.order << " " << cs.reverse;
  }
}

}  // namespace
