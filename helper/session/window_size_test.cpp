#include "helper/session/window_size.h"

#include <gtest/gtest.h>
#include <utility>

#include "helper/base/xmalloc.h"
#include "helper/ipc/server_client.h"
#include "helper/testing/session_test_util.h"

namespace {

using Size = std::pair<unsigned int, unsigned int>;

class WindowSizes : public ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    TAILQ_INIT(&clients);
    // No status line, so a client's size is its terminal's.
    options_set_number(global_s_options, "status", 0);
  }

  void TearDown() override {
    while (!TAILQ_EMPTY(&clients)) {
      struct client *c = TAILQ_FIRST(&clients);
      TAILQ_REMOVE(&clients, c, entry);
      test_client_stop_timers(c);
      free(c);
    }
    ObjectWorld::TearDown();
  }

  // A client attached to a session with a terminal of the given size.
  struct client *client(struct session *s, unsigned int sx, unsigned int sy,
                        uint64_t flags = 0) {
    struct client *c = static_cast<struct client *>(xcalloc(1, sizeof *c));
    c->name = names_[n_++ % 8];
    c->session = s;
    c->tty.sx = sx;
    c->tty.sy = sy;
    c->flags = flags;
    TAILQ_INSERT_TAIL(&clients, c, entry);
    return c;
  }

  Size size(struct window *w) { return {w->sx, w->sy}; }

  // The size the window would get now under a window-size choice.
  Size recalculated(struct window *w, int type) {
    options_set_number(w->options, "window-size", type);
    recalculate_sizes_now(1);
    return size(w);
  }

  const char *names_[8] = {"c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7"};
  unsigned int n_ = 0;
};

TEST_F(WindowSizes, EachPolicyChoosesFromTheClientsShowingTheWindow) {
  struct session *s = new_session("s");
  struct session *t = new_session("t");
  struct window *w = new_window(s, 0)->window;
  char *cause = nullptr;
  t->curw = session_attach(t, w, 0, &cause);
  struct client *small = client(s, 80, 24);
  struct client *large = client(t, 120, 40);

  EXPECT_EQ(recalculated(w, WINDOW_SIZE_LARGEST), Size(120, 40));
  EXPECT_EQ(recalculated(w, WINDOW_SIZE_SMALLEST), Size(80, 24));
  w->latest = large;
  EXPECT_EQ(recalculated(w, WINDOW_SIZE_LATEST), Size(120, 40));
  w->latest = small;
  EXPECT_EQ(recalculated(w, WINDOW_SIZE_LATEST), Size(80, 24));
  // One client left showing it: its size, whoever used the window last.
  large->session = nullptr;
  w->latest = large;
  EXPECT_EQ(recalculated(w, WINDOW_SIZE_LATEST), Size(80, 24));
  EXPECT_EQ(s->attached, 1u);
  EXPECT_EQ(t->attached, 0u);

  // Manual keeps the size given.
  w->manual_sx = 50;
  w->manual_sy = 20;
  EXPECT_EQ(recalculated(w, WINDOW_SIZE_MANUAL), Size(50, 20));
}

TEST_F(WindowSizes, ClientsThatDoNotCountAreSkipped) {
  struct session *s = new_session("s");
  struct window *w = new_window(s, 0)->window;
  client(s, 100, 30);
  struct client *ignoring = client(s, 60, 20, CLF_IGNORE_SIZE);
  struct client *control = client(s, 40, 10, CLF_CONTROL);
  client(s, 30, 8, CLF_SUSPENDED);
  EXPECT_EQ(recalculated(w, WINDOW_SIZE_SMALLEST), Size(100, 30));

  // The control client counts once it has given its size.
  control->flags |= CLF_CONTROL_SIZE;
  EXPECT_EQ(recalculated(w, WINDOW_SIZE_SMALLEST), Size(40, 10));

  // An ignore-size client counts only when no other attached client could: a control client
  // without a size still stands in its way.
  struct client *first = TAILQ_FIRST(&clients);
  TAILQ_REMOVE(&clients, first, entry);
  free(first);
  control->flags &= ~CLF_CONTROL_SIZE;
  EXPECT_EQ(recalculated(w, WINDOW_SIZE_SMALLEST), Size(40, 10));  // nothing counts: unchanged
  TAILQ_REMOVE(&clients, control, entry);
  free(control);
  EXPECT_EQ(recalculated(w, WINDOW_SIZE_SMALLEST), Size(60, 20));
  EXPECT_EQ(ignoring->flags & CLF_STATUS_OFF, 0u);
}

TEST_F(WindowSizes, AggressiveResizeCountsOnlyClientsShowingTheWindow) {
  struct session *s = new_session("s");
  struct session *t = new_session("t");
  struct window *w = new_window(s, 0)->window;
  new_window(t, 0);
  char *cause = nullptr;
  ASSERT_NE(session_attach(t, w, 1, &cause), nullptr);  // linked, but t shows window 0
  client(s, 100, 30);
  client(t, 60, 20);
  EXPECT_EQ(recalculated(w, WINDOW_SIZE_SMALLEST), Size(60, 20));
  options_set_number(w->options, "aggressive-resize", 1);
  EXPECT_EQ(recalculated(w, WINDOW_SIZE_SMALLEST), Size(100, 30));
}

// One walk sizes every window from the clients whose sessions hold it, and no others.
TEST_F(WindowSizes, OneWalkSizesEachWindowFromItsOwnClients) {
  struct session *s = new_session("s");
  struct session *t = new_session("t");
  struct session *u = new_session("u");
  struct window *only_s = new_window(s, 0)->window;
  struct window *shared = new_window(t, 0)->window;
  struct window *unseen = new_window(u, 0, 70, 20)->window;
  char *cause = nullptr;
  ASSERT_NE(session_attach(s, shared, 1, &cause), nullptr);
  ASSERT_NE(session_attach(s, shared, 2, &cause), nullptr);  // twice in one session
  client(s, 100, 30);
  client(t, 60, 20);
  client(s, 90, 40);
  for (struct window *w : {only_s, shared, unseen})
    options_set_number(w->options, "window-size", WINDOW_SIZE_SMALLEST);
  recalculate_sizes_now(1);
  EXPECT_EQ(size(only_s), Size(90, 30));
  EXPECT_EQ(size(shared), Size(60, 20));
  EXPECT_EQ(size(unseen), Size(70, 20));  // no client: unchanged
  EXPECT_EQ(s->attached, 2u);
  EXPECT_EQ(u->attached, 0u);
}

TEST_F(WindowSizes, ASizeDecidedLaterIsPendingUntilApplied) {
  struct session *s = new_session("s");
  struct window *w = new_window(s, 0)->window;
  EXPECT_EQ(recalculated(w, WINDOW_SIZE_LATEST), Size(80, 24));  // no client: unchanged

  client(s, 100, 30);
  recalculate_sizes();
  EXPECT_EQ(size(w), Size(80, 24));
  EXPECT_TRUE(w->flags & WINDOW_RESIZE);
  EXPECT_EQ(Size(w->new_sx, w->new_sy), Size(100, 30));
  server_client_check_window_resizes();
  EXPECT_EQ(size(w), Size(100, 30));
  EXPECT_FALSE(w->flags & WINDOW_RESIZE);
  EXPECT_EQ(w->active->sx, 100u);
  EXPECT_EQ(w->active->sy, 30u);
}

TEST_F(WindowSizes, NewWindowsTakeTheClientOrDefaultSizeWithinBounds) {
  struct session *s = new_session("s");
  unsigned int sx, sy, xpixel, ypixel;
  default_window_size(nullptr, s, nullptr, &sx, &sy, &xpixel, &ypixel, -1);
  EXPECT_EQ(Size(sx, sy), Size(80, 24));

  struct {
    const char *value;
    Size expected;
  } cases[] = {
      {"132x43", {132, 43}},
      {"junk", {80, 24}},
      {"0x0", {1, 1}},
      {"99999x20000", {10000, 200}},  // clamped before any window exists, to at most 2M cells
  };
  for (auto &c : cases) {
    options_set_string(s->options, "default-size", 0, "%s", c.value);
    default_window_size(nullptr, s, nullptr, &sx, &sy, &xpixel, &ypixel, -1);
    EXPECT_EQ(Size(sx, sy), c.expected) << c.value;
  }

  struct client *c = client(s, 90, 33);
  c->tty.xpixel = 9;
  c->tty.ypixel = 18;
  default_window_size(c, s, nullptr, &sx, &sy, &xpixel, &ypixel, -1);
  EXPECT_EQ(Size(sx, sy), Size(90, 33));
  EXPECT_EQ(Size(xpixel, ypixel), Size(9, 18));
}

TEST_F(WindowSizes, AppliedSizesAreClampedAndTheLayoutFollows) {
  struct session *s = new_session("s");
  struct window *w = new_window(s, 0)->window;
  resize_window(w, 0, 0, -1, -1);
  EXPECT_EQ(size(w), Size(1, 1));
  resize_window(w, 20000, 5, -1, -1);
  EXPECT_EQ(size(w), Size(10000, 5));
  EXPECT_EQ(w->active->sx, 10000u);
  resize_window(w, 120, 50, 0, 0);
  EXPECT_EQ(w->xpixel, 16u);  // unknown cells are 16 by 32 pixels
  EXPECT_EQ(w->ypixel, 32u);
}

}  // namespace
