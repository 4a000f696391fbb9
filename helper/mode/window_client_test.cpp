// Client mode over a fixture of clients: which are listed and in what order, detaching (with
// either message) and suspending one or the tagged ones, the preview with the status line at
// either end, and the information view.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "helper/base/xmalloc.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/format/key_string.h"
#include "helper/ipc/server_client.h"
#include "helper/mode/mode_tree.h"
#include "helper/mode/window_client.h"
#include "helper/mode/window_mode.h"
#include "helper/screen/screen_test_util.h"
#include "helper/screen/screen_write.h"
#include "helper/testing/session_test_util.h"
#include "helper/status/status.h"

namespace {

class ClientMode : public ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    TAILQ_INIT(&clients);
    // One process record for every test's peers, kept for the run.
    static struct proc *proc = proc_start("client-mode-test");
    proc_ = proc;
    one_ = new_session("one");
    new_window(one_, 0, 80, 24);
    two_ = new_session("two");
    new_window(two_, 0, 80, 24);
    // The chooser runs in a session of its own, which no client shows.
    struct session *chooser = new_session("chooser");
    wp_ = new_window(chooser, 0, 80, 24)->window->active;
  }
  void TearDown() override {
    while (!wp_->modes.empty())
      window_pane_reset_mode(wp_);
    for (struct client *c : made_) {
      TAILQ_REMOVE(&clients, c, entry);
      proc_remove_peer(c->peer);
      status_free(c);
      cmdq_free(c->queue);
      free((void *)c->name);
      free(c->term_name);
      free(c->exit_session);
      free(c);
    }
    for (int fd : fds_)
      close(fd);
    ObjectWorld::TearDown();
  }

  struct client *add(const char *name, struct session *s, unsigned int sx, time_t created,
                     time_t active, uint64_t flags = 0) {
    auto *c = static_cast<struct client *>(xcalloc(1, sizeof(struct client)));
    c->name = xstrdup(name);
    c->session = s;
    c->flags = CLF_ATTACHED | flags;
    c->tty.sx = sx;
    c->tty.sy = 24;
    c->creation_time.tv_sec = created;
    c->activity_time.tv_sec = active;
    c->term_name = xstrdup("xterm-256color");
    c->references = 1;  // the test's own; the chooser's items take and drop theirs
    c->queue = cmdq_new();
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    c->peer = proc_add_peer(proc_, sv[0], [](struct imsg *, void *) {}, nullptr);
    fds_.push_back(sv[1]);
    status_init(c);
    TAILQ_INSERT_TAIL(&clients, c, entry);
    made_.push_back(c);
    return c;
  }

  void enter(const std::vector<std::string> &words = {}) {
    std::vector<char *> argv;
    static char name[] = "choose-client";
    argv.push_back(name);
    for (const auto &w : words)
      argv.push_back(const_cast<char *>(w.c_str()));
    struct args_value *values = args_from_vector((int)argv.size(), argv.data());
    struct args_parse parse = {"F:f:hiK:kNO:rt:yZ", 0, 1, nullptr};
    char *cause = nullptr;
    struct args *args = args_parse(&parse, values, (unsigned int)argv.size(), &cause);
    args_free_values(values, (unsigned int)argv.size());
    free(values);
    ASSERT_NE(args, nullptr) << cause;
    EXPECT_EQ(window_pane_set_mode(wp_, nullptr, &window_client_mode, nullptr, nullptr, args), 0);
    args_free(args);
  }
  bool in_mode() { return !wp_->modes.empty() && wp_->modes.front()->mode == &window_client_mode; }
  struct mode_tree *tree() {
    return static_cast<struct window_client_modedata *>(wp_->modes.front()->data)->data;
  }
  void press(const char *name) {
    window_pane_key(wp_, made_[0], nullptr, nullptr, key_string_lookup_string(name), nullptr);
  }
  void update() { wp_->modes.front()->mode->update(wp_->modes.front()); }

  std::string row(unsigned int y) {
    std::string r = screen_rows(wp_->screen)[y];
    while (!r.empty() && r.back() == ' ')
      r.pop_back();
    return r;
  }
  // The client names in list order, read back from the drawn lines.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (unsigned int y = 0; y < tree()->line_list.size(); y++) {
      std::string r = row(y);
      size_t at = r.find(')') + 1;
      while (r[at] == ' ')
        at++;
      out.push_back(r.substr(at, r.find(':', at) - at));
    }
    return out;
  }
  std::string current() { return mode_tree_get_current_name(tree()); }

  static void write(struct screen *s, unsigned int y, const char *text) {
    struct screen_write_ctx ctx;
    screen_write_start(&ctx, s);
    screen_write_cursormove(&ctx, 0, (int)y, 0);
    screen_write_puts(&ctx, &grid_default_cell, "%s", text);
    screen_write_stop(&ctx);
  }

  struct proc *proc_ = nullptr;
  struct session *one_ = nullptr, *two_ = nullptr;
  struct window_pane *wp_ = nullptr;
  std::vector<struct client *> made_;
  std::vector<int> fds_;
};

TEST_F(ClientMode, ListsAttachedClientsInEachOrderAndFilters) {
  add("beta", one_, 80, 2, 9);
  add("alpha", two_, 120, 3, 5);
  add("gamma", one_, 100, 1, 7);
  add("dead", one_, 80, 4, 4, CLF_DEAD);
  add("suspended", one_, 80, 4, 4, CLF_SUSPENDED);
  add("exiting", one_, 80, 4, 4, CLF_EXIT);
  add("nosession", nullptr, 80, 4, 4);
  enter();
  EXPECT_EQ(names(), (std::vector<std::string>{"alpha", "beta", "gamma"}));
  EXPECT_NE(row(0).find("session two"), std::string::npos) << row(0);
  press("O");  // size
  EXPECT_EQ(names(), (std::vector<std::string>{"beta", "gamma", "alpha"}));
  press("O");  // creation, oldest first
  EXPECT_EQ(names(), (std::vector<std::string>{"gamma", "beta", "alpha"}));
  press("O");  // activity, latest first
  EXPECT_EQ(names(), (std::vector<std::string>{"beta", "gamma", "alpha"}));
  press("q");
  EXPECT_FALSE(in_mode());

  enter({"-f", "#{==:#{session_name},one}", "-O", "name", "-r"});
  EXPECT_EQ(names(), (std::vector<std::string>{"gamma", "beta"}));

  // A client suspended meanwhile leaves the list at the next rebuild.
  made_[2]->flags |= CLF_SUSPENDED;
  update();
  EXPECT_EQ(names(), (std::vector<std::string>{"beta"}));
}

TEST_F(ClientMode, DetachAndSuspendKeysActOnTheCurrentOrTaggedClients) {
  struct client *a = add("a", one_, 80, 1, 1);
  struct client *b = add("b", one_, 80, 2, 2);
  struct client *c = add("c", two_, 80, 3, 3);
  struct client *d = add("d", two_, 80, 4, 4);
  struct client *e = add("e", two_, 80, 5, 5);
  enter();
  press("d");
  EXPECT_TRUE(a->flags & CLF_EXIT);
  EXPECT_EQ((int)a->exit_msgtype, 201);  // MSG_DETACH
  EXPECT_EQ(names(), (std::vector<std::string>{"b", "c", "d", "e"}));
  EXPECT_EQ(current(), "b");
  press("x");
  EXPECT_EQ((int)b->exit_msgtype, 202);  // MSG_DETACHKILL
  EXPECT_EQ(current(), "c");
  press("z");
  EXPECT_TRUE(c->flags & CLF_SUSPENDED);
  EXPECT_FALSE(c->flags & CLF_EXIT);
  EXPECT_EQ(names(), (std::vector<std::string>{"d", "e"}));

  // Capitals act on the tagged clients only; with none tagged, on none.
  press("Z");
  EXPECT_FALSE(d->flags & CLF_SUSPENDED);
  EXPECT_FALSE(e->flags & CLF_SUSPENDED);
  press("t");
  press("X");
  EXPECT_EQ((int)d->exit_msgtype, 202);
  EXPECT_FALSE(e->flags & CLF_EXIT);
  EXPECT_EQ(names(), (std::vector<std::string>{"e"}));
  EXPECT_TRUE(in_mode());

  // Detaching the last client ends the mode.
  press("t");
  press("D");
  EXPECT_EQ((int)e->exit_msgtype, 201);
  EXPECT_FALSE(in_mode());
}

TEST_F(ClientMode, EnterRunsTheTemplateEvenAnEmptyOne) {
  struct client *a = add("a", one_, 80, 1, 1);
  enter({""});
  press("Enter");
  EXPECT_FALSE(in_mode());
  EXPECT_EQ(cmdq_next(a), 0u);  // nothing queued: no detach-client from the default template
  EXPECT_FALSE(a->flags & CLF_EXIT);

  enter({"display-message -c '%%' chosen"});
  press("Enter");
  EXPECT_FALSE(in_mode());
  EXPECT_NE(cmdq_next(a), 0u);
  EXPECT_STREQ(a->message_string, "chosen");
  status_message_clear(a);
}

TEST_F(ClientMode, ThePreviewShowsThePaneAndTheStatusLineAtEitherEnd) {
  struct client *c = add("viewer", one_, 80, 1, 1);
  write(&one_->curw->window->active->base, 0, "pane text");
  write(&c->status.screen, 0, "STATUS LINE");
  one_->statuslines = 1;
  one_->statusat = 1;
  enter();
  // One line: the list takes half the screen and the box the rest; inside it the preview has
  // 10 rows from row 13 at column 2.
  unsigned int top = tree()->height + 1;
  ASSERT_EQ(top, 13u);
  EXPECT_EQ(row(top).substr(0, 11), "x pane text");
  EXPECT_EQ(row(top + 8).substr(0, 6), "x qqqq");  // the separator
  EXPECT_EQ(row(top + 9).substr(0, 13), "x STATUS LINE");

  one_->statusat = 0;
  update();
  EXPECT_EQ(row(top).substr(0, 13), "x STATUS LINE");
  EXPECT_EQ(row(top + 1).substr(0, 11), "x pane text");
  EXPECT_EQ(row(top + 8).substr(0, 6), "x qqqq");  // right below the 7 rows of the pane
  EXPECT_EQ(row(top + 9), "x" + std::string(78, ' ') + "x");
}

// With -h the chooser does not preview itself: a client looking at the chooser's own pane is
// shown the pane that was active before it.
TEST_F(ClientMode, HideSelfPreviewsThePreviousPaneInstead) {
  struct window *w = one_->curw->window;
  struct window_pane *other = w->active;
  write(&other->base, 0, "the other pane");
  wp_ = window_add_pane(w, nullptr, 0, 0);
  window_set_active_pane(w, wp_, 0);
  ASSERT_EQ(w->last_panes.front(), other);
  add("viewer", one_, 80, 1, 1);
  enter({"-h"});
  unsigned int top = tree()->height + 1;
  EXPECT_EQ(row(top).rfind("x the other pane", 0), 0u) << row(top);
  press("q");
  enter();
  // Without it, the chooser's own pane (whose program has drawn nothing) is shown.
  EXPECT_EQ(row(top), "x" + std::string(78, ' ') + "x");
}

TEST_F(ClientMode, TheInfoViewShowsTheClientLineByLine) {
  add("viewer", one_, 80, 1, 1);
  enter({"-i"});
  unsigned int top = tree()->height + 1;
  EXPECT_NE(row(top - 1).find("(view: info)"), std::string::npos) << row(top - 1);
  EXPECT_EQ(row(top).rfind("x Client Name   x viewer (PID 0)", 0), 0u) << row(top);
  EXPECT_EQ(row(top + 1).rfind("x Session       x one", 0), 0u) << row(top + 1);
  EXPECT_EQ(row(top + 8).rfind("x Features      x 256 ", 0), 0u) << row(top + 8);
  // Ten rows: the first ten lines (the last a continuation of the features) and no bar.
  EXPECT_EQ(row(top + 9).rfind("x" + std::string(15, ' ') + "x clipboard ", 0), 0u)
      << row(top + 9);
  EXPECT_EQ(row(top + 10).rfind("mqqq", 0), 0u) << row(top + 10);
  press("i");
  EXPECT_NE(row(top - 1).find("(view: preview)"), std::string::npos) << row(top - 1);
  press("q");
  EXPECT_FALSE(in_mode());

  // Tall enough for all 23 lines: the bar runs on below them at the label column.
  wp_ = new_window(new_session("tall"), 0, 80, 60)->window->active;
  enter({"-i"});
  top = tree()->height + 1;
  EXPECT_EQ(row(top + 22).rfind("x escape-time   x 10 ms", 0), 0u) << row(top + 22);
  EXPECT_EQ(row(top + 23).substr(0, 17), "x" + std::string(15, ' ') + "x") << row(top + 23);
  EXPECT_EQ(row(top + 24).substr(0, 17), "x" + std::string(15, ' ') + "x") << row(top + 24);
}

}  // namespace
