/*
 * Builds small worlds of sessions, windows and panes, runs the server-wide operations on them and
 * checks what is left. The fixture supplies bare clients on the global client list and sessions
 * with a chosen activity time, so the outcomes depend on names, times and options set by the test
 * itself. Clients are put in a session by assigning the pointer directly, so tests that depend on
 * a session being attached call recalculate_sizes before the operation they check.
 */
#include "helper/ipc/server_fn.h"

#include <gtest/gtest.h>
#include <string>

#include "helper/base/xmalloc.h"
#include "helper/ipc/server_client.h"
#include "helper/testing/session_test_util.h"
#include "helper/session/window_size.h"

namespace {

class ServerOps : public ObjectWorld {
 protected:
  // The client list is a global that outlives a test, so it is made empty here before a test adds
  // to it.
  void SetUp() override {
    ObjectWorld::SetUp();
    TAILQ_INIT(&clients);
  }

  // Clients go before the base class takes its world down. Timers are stopped before the memory is
  // released, because a pending timer would still point at the client. Only the struct is freed:
  // the name is a string literal.
  void TearDown() override {
    while (!TAILQ_EMPTY(&clients)) {
      struct client *c = TAILQ_FIRST(&clients);
      TAILQ_REMOVE(&clients, c, entry);
      test_client_stop_timers(c);
      free(c);
    }
    ObjectWorld::TearDown();
  }

  // The struct starts zeroed, so whatever is not set here, such as the activity time, is 0. The 80
  // by 24 terminal gives the size calculation something to work with.
  struct client *client(struct session *s, uint64_t flags = 0) {
    struct client *c = static_cast<struct client *>(xcalloc(1, sizeof *c));
    c->name = "c";
    c->references = 1;
    c->session = s;
    c->flags = flags;
    c->tty.sx = 80;
    c->tty.sy = 24;
    TAILQ_INSERT_TAIL(&clients, c, entry);
    return c;
  }

  // The activity time is set after the window is made, so the number given is what counts: a
  // larger one means more recently active.
  struct session *session_with_window(const char *name, int activity) {
    struct session *s = new_session(name);
    new_window(s, 0);
    s->activity_time.tv_sec = activity;
    return s;
  }
};

// By name the order is alpha, busy, doomed, quiet, so the neighbours of doomed are busy and quiet.
// By activity busy (4) leads, then quiet (3) and alpha (1). As busy has a client, the search for a
// session without clients must pass over it and settle on quiet.
TEST_F(ServerOps, ClientsOfADestroyedSessionMoveByDetachOnDestroy) {
  struct {
    int detach;
    uint64_t flags;
    const char *to;  // none: the client detaches
  } cases[] = {
      {0, 0, "busy"},                      // off: the most recently active other session
      {1, 0, nullptr},                     // on: detach
      {1, CLF_NO_DETACH_ON_DESTROY, "busy"},
      {2, 0, "quiet"},                     // no-detached: the most recent without clients
      {3, 0, "busy"},                      // previous by name
      {4, 0, "quiet"},                     // next by name
  };
  for (auto &c : cases) {
    struct session *alpha = session_with_window("alpha", 1);
    struct session *doomed = session_with_window("doomed", 2);
    struct session *quiet = session_with_window("quiet", 3);
    struct session *busy = session_with_window("busy", 4);
    client(busy);
    struct client *cl = client(doomed, c.flags);
    options_set_number(doomed->options, "detach-on-destroy", c.detach);
    recalculate_sizes();
    server_destroy_session(doomed);
    session_destroy(doomed, 0, "test");
    if (c.to == nullptr) {
      EXPECT_EQ(cl->session, nullptr) << c.detach;
      EXPECT_TRUE(cl->flags & CLF_EXIT);
    } else {
      ASSERT_NE(cl->session, nullptr) << c.detach;
      EXPECT_STREQ(cl->session->name, c.to) << c.detach;
    }
    for (struct session *s : {alpha, quiet, busy})
      session_destroy(s, 0, "test");
    // Each case needs a fresh world: a client left over from the case before would still be on the
    // list and count as attached.
    TearDown();
    SetUp();
  }
}

// The group has two members at first. Once g1 is destroyed g2 is the last one, so a single pass
// over the sessions must give the two different results.
TEST_F(ServerOps, UnattachedSessionsAreDestroyedByTheirOption) {
  struct session *lone = session_with_window("lone", 1);
  struct session *g1 = session_with_window("g1", 1);
  struct session *g2 = new_session("g2");
  struct session_group *sg = session_group_new("g");
  session_group_add(sg, g1);
  session_group_add(sg, g2);
  session_group_synchronize_to(g2);
  struct session *kept = session_with_window("kept", 1);
  for (struct session *s : {lone, g1, g2})
    options_set_number(s->options, "destroy-unattached", 3);  // keep-group

  server_check_unattached();
  EXPECT_FALSE(session_alive(lone));  // no group: destroyed
  EXPECT_FALSE(session_alive(g1));    // not the last of its group
  EXPECT_TRUE(session_alive(g2));     // the last of its group stays
  EXPECT_TRUE(session_alive(kept));   // off

  // The option now asks for destruction, so the attached client is what keeps the session.
  options_set_number(kept->options, "destroy-unattached", 1);
  client(kept);
  recalculate_sizes();
  server_check_unattached();
  EXPECT_TRUE(session_alive(kept));  // attached
}

// The source winlink stays in its session throughout: linking makes another winlink to the same
// window.
TEST_F(ServerOps, LinkingRefusesTheSameIndexAndGroupedSessions) {
  struct session *a = session_with_window("a", 1);
  struct session *b = session_with_window("b", 1);
  char *cause = nullptr;
  struct winlink *src = a->curw;

  ASSERT_EQ(server_link_window(a, src, b, 3, 0, 0, &cause), 0);
  EXPECT_EQ(winlink_find_by_index(b, 3)->window, src->window);
  EXPECT_EQ(server_link_window(a, src, b, 3, 0, 0, &cause), -1);
  EXPECT_STREQ(cause, "same index: 3");
  free(cause);

  // Kill the window at the destination's current index: the new one becomes current.
  unsigned int old = b->curw->window->id;
  // The id was saved beforehand because the old window is expected to be gone afterwards, and a
  // lookup by id does not touch its memory.
  ASSERT_EQ(server_link_window(b, winlink_find_by_index(b, 3), b, 0, 1, 0, &cause), 0);
  EXPECT_EQ(b->curw->idx, 0);
  EXPECT_EQ(b->curw->window, src->window);
  EXPECT_EQ(window_find_by_id(old), nullptr);

  struct session_group *sg = session_group_new("g");
  session_group_add(sg, a);
  session_group_add(sg, b);
  // Index 5 is free in b, so the refusal can come only from the shared group.
  EXPECT_EQ(server_link_window(a, src, b, 5, 0, 0, &cause), -1);
  EXPECT_STREQ(cause, "sessions are grouped");
  free(cause);
}

TEST_F(ServerOps, KillingPanesAndWindowsEndsWhatTheyEmpty) {
  struct session *s = new_session("s");
  struct winlink *wl0 = new_window(s, 0);
  struct winlink *wl1 = new_window(s, 1);
  struct window *w = wl1->window;

  // A floating pane outlives the only tiled pane it floats over.
  char *cause = nullptr;
  struct layout_cell *lc = layout_get_floating_cell(nullptr, nullptr, 0, w, w->active,
                                                    SPAWN_FLOATING, &cause);
  ASSERT_NE(lc, nullptr);
  // Cell and pane are made separately and joined by layout_assign_pane.
  struct window_pane *f = window_add_pane(w, w->active, 0, SPAWN_FLOATING);
  layout_assign_pane(lc, f, 0);
  server_kill_pane(w->panes.front());
  ASSERT_EQ(w->panes.size(), 1u);
  EXPECT_EQ(w->panes.front(), f);
  EXPECT_EQ(w->active, f);

  server_kill_pane(f);  // the last pane takes the window
  EXPECT_EQ(winlink_find_by_index(s, 1), nullptr);
  EXPECT_EQ(s->curw, wl0);

  options_set_number(s->options, "renumber-windows", 1);
  new_window(s, 5);
  // Windows 0 and 5 exist here. With 0 killed, renumbering moves 5 to 0.
  server_kill_window(wl0->window, 1);
  EXPECT_EQ(indexes(s), (std::vector<int>{0}));  // renumbered

  server_kill_window(s->curw->window, 1);  // the last window takes the session
  EXPECT_FALSE(session_alive(s));
}

// Renumbering takes the window from index 4 to 0, so the winlink is looked up again before the
// mark is checked.
TEST_F(ServerOps, TheMarkedPaneFollowsItsWinlink) {
  struct session *s = new_session("s");
  struct winlink *wl = new_window(s, 4);
  struct window_pane *wp = wl->window->active;
  server_set_marked(s, wl, wp);
  EXPECT_TRUE(server_is_marked(s, wl, wp));
  options_set_number(s->options, "base-index", 0);
  session_renumber_windows(s);
  struct winlink *moved = winlink_find_by_index(s, 0);
  ASSERT_NE(moved, nullptr);
  EXPECT_TRUE(server_is_marked(s, moved, wp));
  server_clear_marked();
  EXPECT_FALSE(server_check_marked());
}

}  // namespace
