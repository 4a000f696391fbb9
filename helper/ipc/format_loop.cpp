// Loops of the format language (sessions, windows, panes, clients, options, environment) and the
// cache of "#()" shell commands that run in the background.
#include "helper/ipc/format_loop.h"

#include <cstdlib>
#include <cstring>
#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <map>
#include <string>
#include <vector>

#include "helper/format/environ.h"
#include "helper/format/format.h"
#include "helper/ipc/job.h"
#include "helper/base/log.h"
#include "helper/format/options.h"
#include "helper/ipc/server_clients.h"
#include "helper/session/session.h"
#include "helper/ipc/sort.h"
#include "helper/session/window.h"
#include "helper/base/xmalloc.h"

// Seconds after its last run that an unused "#()" entry is dropped.
#define FORMAT_JOB_EXPIRY 3600
// Seconds a running command may produce nothing before it is shown as not ready.
#define FORMAT_JOB_NOT_READY 2

// The tree for item i of n in a loop, with its "loop_index" and "loop_last_flag".
static struct format_tree *format_loop_tree(struct format_expand_state *es, struct client *c,
                                            unsigned int tag, size_t i, size_t n) {
  struct format_tree *ft = es->ft;
  // The outer tree's flags are handed on because format_job_get reads FORMAT_FORCE_JOBS and
  // FORMAT_STATUS_LINE from the tree it runs under. The tag is part of the "#()" cache key, so a
  // loop that passes a tag for its item keeps that item's jobs apart.
  struct format_tree *nft = format_create(c, ft->item, tag, ft->flags);
  format_add(nft, "loop_index", "%d", (int)i);
  // For n = 3 the index runs 0, 1, 2 and the flag is 1 at i = 2, where i + 1 equals n.
  format_add(nft, "loop_last_flag", "%d", i + 1 == n);
  return nft;
}

// Expands a loop body once against nft and appends the text to out. It works on a copy of the
// state, so es->ft still points at the outer tree when the caller builds the next item; nft
// remains the caller's to free.
static void format_loop_expand(struct format_expand_state *es, struct format_tree *nft,
                               const char *fmt, std::string &out) {
  struct format_expand_state next;
  format_copy_state(&next, es, 0);
  next.ft = nft;
  char *expanded = format_expand1(&next, fmt);
  out += expanded;
  free(expanded);
}

// Splits a loop body at its first "," into the format for every item and for the current one.
static void format_loop_split(struct format_expand_state *es, const char *fmt, char **all,
                              char **active) {
  // A body "A,B" gives "A" for the ordinary items and "B" for the current one. Without a comma
  // both are copies of the whole body, so callers free the two pointers in the same way in either
  // case.
  const char *comma = format_skip1(es, fmt, ",");
  if (comma == nullptr) {
    *all = xstrdup(fmt);
    *active = xstrdup(fmt);
  } else {
    *all = xstrndup(fmt, comma - fmt);
    *active = xstrdup(comma + 1);
  }
}

// The loops' orders are the sort orders by number. The arrays of the sort functions are copied
// because a loop's body may run another loop of the same kind.
static struct sort_state format_loop_sort_state(struct format_sort_state *sort) {
  return {(int)sort->order, sort->reversed, nullptr};
}

// The current session is the one of the tree's client; for a tree without a client, no item gets
// the active format. The result is a heap string, empty when there are no sessions.
char *format_loop_sessions(struct format_expand_state *es, const char *fmt,
                           struct format_sort_state *sort) {
  struct format_tree *ft = es->ft;
  struct sort_state ss = format_loop_sort_state(sort);
  unsigned int n;
  struct session **l = sort_get_sessions(&n, &ss);
  std::vector<struct session *> list(l, l + n);

  char *all, *active;
  format_loop_split(es, fmt, &all, &active);
  std::string out;
  struct session *current = ft->c != nullptr ? ft->c->session : nullptr;
  for (size_t i = 0; i < list.size(); i++) {
    struct session *s = list[i];
    format_log(es, "session loop: $%u", s->id);
    struct format_tree *nft = format_loop_tree(es, ft->client, 0, i, list.size());
    format_defaults(nft, ft->c, s, nullptr, nullptr);
    format_loop_expand(es, nft, (current != nullptr && s->id == current->id) ? active : all, out);
    format_free(nft);
  }
  free(active);
  free(all);
  return xstrdup(out.c_str());
}

// prefix (at most "next" or "prev") joined to suffix with "_"; done for every window of every
// loop, so without printf.
static const char *format_loop_key(char *buf, size_t size, const char *prefix,
                                   const char *suffix) {
  size_t p = strlen(prefix), n = strlen(suffix);
  // The test leaves room for the "_" and the terminator: "next" and "window_active" need 4 + 1 +
  // 13 + 1 = 19 bytes. A key that does not fit comes back as "" and buf is not written.
  if (p + 1 + n >= size)
    return "";
  memcpy(buf, prefix, p);
  buf[p] = '_';
  // Copying n + 1 bytes brings the suffix's terminator along.
  memcpy(buf + p + 1, suffix, n + 1);
  return buf;
}

// Lets the body of one window ask about the window beside it: with the prefix "next", a user
// option "@x" of that window becomes "next_@x" in this item's tree.
static void format_loop_window_neighbour(struct format_tree *nft, const char *prefix,
                                         struct winlink *wl) {
  char name[64];
  format_add(nft, format_loop_key(name, sizeof name, prefix, "window_index"), "%u",
             (unsigned int)wl->idx);
  format_add(nft, format_loop_key(name, sizeof name, prefix, "window_active"), "%d",
             wl == wl->session->curw);
  // The index and the active flag are already added here, so a window without options still has
  // those two.
  if (wl->window->options == nullptr)
    return;
  // The tree is in name order, so the user options ("@...") are together: only they are visited,
  // not every option the window has.
  auto &tree = wl->window->options->tree;
  // lower_bound finds the first name that is not below "@", and the loop stops at the first name
  // that does not begin with it. With "@a", "@b" and "status" it visits two entries.
  for (auto it = tree.lower_bound("@"); it != tree.end() && *it->first == '@'; ++it) {
    struct options_entry *o = it->second;
    const char *oname = options_name(o);
    char *value = options_to_string(o, nullptr, 1);
    char *key;
    xasprintf(&key, "%s_%s", prefix, oname);
    format_add(nft, key, "%s", value);
    free(key);
    free(value);
  }
}

// Without a session the result is null, whereas a session whose list is empty gives an empty
// string.
char *format_loop_windows(struct format_expand_state *es, const char *fmt,
                          struct format_sort_state *sort) {
  struct format_tree *ft = es->ft;
  if (ft->s == nullptr) {
    format_log(es, "window loop but no session");
    return nullptr;
  }
  struct sort_state ss = format_loop_sort_state(sort);
  unsigned int n;
  struct winlink **l = sort_get_winlinks_session(ft->s, &n, &ss);
  std::vector<struct winlink *> list(l, l + n);

  char *all, *active;
  format_loop_split(es, fmt, &all, &active);
  std::string out;
  struct winlink *current = ft->s->curw;
  for (size_t i = 0; i < list.size(); i++) {
    struct winlink *wl = list[i];
    format_log(es, "window loop: %u @%u", (unsigned int)wl->idx, wl->window->id);
    // The window's id goes into the tag, so the same "#()" command in two windows has two cache
    // entries.
    struct format_tree *nft =
        format_loop_tree(es, ft->client, FORMAT_WINDOW | wl->window->id, i, list.size());
    // Neighbours are taken from the sorted list, not from window indexes. With A, B, C listed and
    // B current, C has window_after_active 1, A has window_before_active 1, and B has 0 for both.
    format_add(nft, "window_after_active", "%d", i > 0 && list[i - 1] == current);
    format_add(nft, "window_before_active", "%d", i + 1 < list.size() && list[i + 1] == current);
    if (i + 1 < list.size())
      format_loop_window_neighbour(nft, "next", list[i + 1]);
    // The list does not wrap around: the first item gets no "prev" values and the last one no
    // "next" values.
    if (i > 0)
      format_loop_window_neighbour(nft, "prev", list[i - 1]);
    format_defaults(nft, ft->c, ft->s, wl, nullptr);
    format_loop_expand(es, nft, wl == current ? active : all, out);
    format_free(nft);
  }
  free(active);
  free(all);
  return xstrdup(out.c_str());
}

// Null without a window. The active format goes to the window's own active pane, whichever client
// the tree is for.
char *format_loop_panes(struct format_expand_state *es, const char *fmt,
                        struct format_sort_state *sort) {
  struct format_tree *ft = es->ft;
  if (ft->w == nullptr) {
    format_log(es, "pane loop but no window");
    return nullptr;
  }
  struct sort_state ss = format_loop_sort_state(sort);
  unsigned int n;
  struct window_pane **l = sort_get_panes_window(ft->w, &n, &ss);
  std::vector<struct window_pane *> list(l, l + n);

  char *all, *active;
  format_loop_split(es, fmt, &all, &active);
  std::string out;
  for (size_t i = 0; i < list.size(); i++) {
    struct window_pane *wp = list[i];
    format_log(es, "pane loop: %%%u", wp->id);
    struct format_tree *nft =
        format_loop_tree(es, ft->client, FORMAT_PANE | wp->id, i, list.size());
    // The session and winlink stay those of the outer tree; the pane is what changes from item to
    // item.
    format_defaults(nft, ft->c, ft->s, ft->wl, wp);
    format_loop_expand(es, nft, wp == ft->w->active ? active : all, out);
    format_free(nft);
  }
  free(active);
  free(all);
  return xstrdup(out.c_str());
}

// This loop has no format for a current item: the body is not split, so a comma in it is expanded
// as ordinary text.
char *format_loop_clients(struct format_expand_state *es, const char *fmt,
                          struct format_sort_state *sort) {
  struct format_tree *ft = es->ft;
  std::vector<struct client *> list;
  struct client *c;
  TAILQ_FOREACH(c, &clients, entry) {
    list.push_back(c);
  }
  // Every client, not only the attached ones that sort_get_clients keeps.
  struct sort_state ss = format_loop_sort_state(sort);
  // Sorts in place in the vector's own storage, so no later copy is needed.
  sort_clients(list.data(), (unsigned int)list.size(), &ss);

  std::string out;
  for (size_t i = 0; i < list.size(); i++) {
    c = list[i];
    format_log(es, "client loop: %s", c->name != nullptr ? c->name : "");
    // Each listed client owns the "#()" jobs of its own iteration.
    struct format_tree *nft = format_loop_tree(es, c, 0, i, list.size());
    format_defaults(nft, c, ft->s, ft->wl, ft->wp);
    format_loop_expand(es, nft, fmt, out);
    format_free(nft);
  }
  return xstrdup(out.c_str());
}

// The letters are tested in the order v, w, s, p, so "wp" means the window's options. "g" changes
// w or s to the global set, and "pg" gives null. The caller turns null into an empty result.
static struct options *format_loop_options_tree(struct format_tree *ft, const char *arg) {
  int global = strchr(arg, 'g') != nullptr;
  if (strchr(arg, 'v') != nullptr)
    return global_options;
  if (strchr(arg, 'w') != nullptr) {
    if (global)
      return global_w_options;
    return ft->w != nullptr ? ft->w->options : nullptr;
  }
  if (*arg == '\0' || strchr(arg, 's') != nullptr) {
    if (global)
      return global_s_options;
    return ft->s != nullptr ? ft->s->options : nullptr;
  }
  if (strchr(arg, 'p') != nullptr) {
    if (global)
      return nullptr;
    return ft->wp != nullptr ? ft->wp->options : nullptr;
  }
  // Reached when none of the letters above is present: "g" alone means the global session options,
  // other text gives null.
  return global ? global_s_options : nullptr;
}

static char *format_option_text(struct options_entry *o, const char *key) {
  char *value = options_to_string(o, key, 0);
  return value;
}

char *format_loop_options(struct format_expand_state *es, const char *fmt, const char *arg) {
  struct format_tree *ft = es->ft;
  struct options *oo = format_loop_options_tree(ft, arg);
  if (oo == nullptr)
    return xstrdup("");

  // One pass of the loop. The rows are collected first, since loop_last_flag needs their total.
  // The item pointer is null for a plain option and for an array without items.
  struct iteration {
    struct options_entry *o;
    struct options_array_item *a;
    unsigned int count;
    int first, last;
  };
  std::vector<struct iteration> list;
  for (struct options_entry *o = options_first(oo); o != nullptr; o = options_next(o)) {
    // An array with three items gives three rows. An array with none takes the else branch and
    // still gives one row, so the option is not lost from the listing.
    if (options_is_array(o) && options_array_first(o) != nullptr) {
      unsigned int count = 0;
      // Counted in a pass of its own, because the first row already carries the total and the last
      // flag is worked out from it.
      for (struct options_array_item *a = options_array_first(o); a != nullptr;
           a = options_array_next(a))
        count++;
      unsigned int n = 0;
      for (struct options_array_item *a = options_array_first(o); a != nullptr;
           a = options_array_next(a), n++)
        list.push_back({o, a, count, n == 0, n + 1 == count});
    } else
      list.push_back({o, nullptr, 0, 0, 0});
  }

  std::string out;
  for (size_t i = 0; i < list.size(); i++) {
    struct iteration *it = &list[i];
    const char *name = options_name(it->o);
    const struct options_table_entry *oe = options_table_entry(it->o);
    struct format_tree *nft = format_loop_tree(es, ft->client, 0, i, list.size());
    format_add(nft, "option_name", "%s", name);
    if (it->a != nullptr) {
      const char *key = options_array_item_key(it->a);
      format_log1(es, "format_loop_add_array_item", "option loop: %s[%s]", name, key);
      char *value = format_option_text(it->o, key);
      format_add(nft, "option_value", "%s", value);
      free(value);
      format_add(nft, "option_is_array", "1");
      format_add(nft, "option_array_key", "%s", key);
      format_add(nft, "option_array_index", "%s", key);
      format_add(nft, "option_array_first", "%d", it->first);
      format_add(nft, "option_array_last", "%d", it->last);
      format_add(nft, "option_array_count", "%u", it->count);
    } else {
      format_log1(es, "format_loop_add_option", "option loop: %s", name);
      char *value = format_option_text(it->o, nullptr);
      format_add(nft, "option_value", "%s", value);
      free(value);
      // Covers plain options and arrays without items: the latter report 1 for is_array, first and
      // last, with a count of 0.
      int is_array = options_is_array(it->o);
      format_add(nft, "option_is_array", "%d", is_array);
      format_add(nft, "option_array_key", "%s", "");
      format_add(nft, "option_array_index", "%s", "");
      format_add(nft, "option_array_first", "%d", is_array);
      format_add(nft, "option_array_last", "%d", is_array);
      format_add(nft, "option_array_count", "%u", 0U);
    }
    // An option without a table entry has a null oe, so that is tested before the flags; such an
    // option is what option_is_user reports.
    format_add(nft, "option_is_hook", "%d",
               oe != nullptr && (oe->flags & OPTIONS_TABLE_IS_HOOK) ? 1 : 0);
    format_add(nft, "option_is_user", "%d", oe == nullptr);
    format_defaults(nft, ft->c, ft->s, ft->wl, ft->wp);
    format_loop_expand(es, nft, fmt, out);
    format_free(nft);
  }
  return xstrdup(out.c_str());
}

// The argument must match as a whole: empty or "s", "c", or "g". Other text, or an owner that is
// absent, gives an empty string. "c" reads ft->client, not ft->c.
char *format_loop_environ(struct format_expand_state *es, const char *fmt, const char *arg) {
  struct format_tree *ft = es->ft;
  struct environ *env = nullptr;
  if (*arg == '\0' || strcmp(arg, "s") == 0)
    env = ft->s != nullptr ? ft->s->environ : nullptr;
  else if (strcmp(arg, "c") == 0)
    env = ft->client != nullptr ? ft->client->environ : nullptr;
  else if (strcmp(arg, "g") == 0)
    env = global_environ;
  if (env == nullptr)
    return xstrdup("");

  std::vector<struct environ_entry *> list;
  for (struct environ_entry *e = environ_first(env); e != nullptr; e = environ_next(env, e))
    list.push_back(e);
  std::string out;
  for (size_t i = 0; i < list.size(); i++) {
    struct environ_entry *e = list[i];
    format_log(es, "environment loop: %s", e->name);
    struct format_tree *nft = format_loop_tree(es, ft->client, 0, i, list.size());
    format_add(nft, "environ_name", "%s", e->name);
    format_add(nft, "environ_value", "%s", e->value != nullptr ? e->value : "");
    format_add(nft, "environ_hidden", "%d", (e->flags & ENVIRON_HIDDEN) ? 1 : 0);
    // A null value marks a removed variable. Its environ_value is "" as well, so this flag is what
    // tells it from a variable set to the empty string.
    format_add(nft, "environ_removed", "%d", e->value == nullptr);
    format_defaults(nft, ft->c, ft->s, ft->wl, ft->wp);
    format_loop_expand(es, nft, fmt, out);
    format_free(nft);
  }
  return xstrdup(out.c_str());
}

// "#()" cache.

struct format_job {
  // The client whose status line is redrawn when output arrives; null for entries of the global
  // tree.
  struct client *client;
  unsigned int tag;
  char *cmd;
  // The command text as last started, compared with the new expansion to notice a change; null
  // until the first start.
  char *expanded;
  // Time of the last start, moved forward when output for a status line arrives. It spaces out
  // reruns and decides expiry.
  time_t last;
  // The text shown: the last line of output or a notice in angle brackets.
  char *out;
  // Whether the present run has produced a line; cleared at each start.
  int updated;
  // The run in progress, null when there is none.
  struct job *job;
  // Set when a status line uses the entry and cleared on completion, so a finished run asks for a
  // redraw if a status line used it since the last completion.
  int status;
};

// Orders entries by tag, then by the command as written. The expanded text is left out, so a
// command whose values change keeps its entry and its old output.
struct format_job_key {
  unsigned int tag;
  std::string cmd;
  bool operator<(const format_job_key &o) const {
    if (tag != o.tag)
      return tag < o.tag;
    return cmd < o.cmd;
  }
};
typedef std::map<format_job_key, struct format_job *> format_job_tree;

static format_job_tree format_jobs;
// Per-client trees, removed when the client is lost.
static std::map<struct client *, format_job_tree *> format_client_jobs;

// Runs as output arrives, takes every complete line and keeps the last: "a", "b", "c" in one burst
// shows "c". An unfinished line stays in the buffer for a later call or for format_job_complete.
static void format_job_update(struct job *job) {
  struct format_job *fj = (struct format_job *)job_get_data(job);
  struct evbuffer *evb = bufferevent_get_input(job_get_event(job));
  char *line = nullptr, *next;
  while ((next = evbuffer_readln(evb, nullptr, EVBUFFER_EOL_ANY)) != nullptr) {
    free(line);
    line = next;
  }
  if (line == nullptr)
    return;
  fj->updated = 1;
  free(fj->out);
  fj->out = line;
  log_debug("%s: %p %s: %s", __func__, fj, fj->cmd, fj->out);
  time_t t = time(nullptr);
  // Times are whole seconds, so at most one redraw a second is asked for here. Output in the same
  // second as the start asks for none; completion does that.
  if (fj->status && fj->last != t) {
    if (fj->client != nullptr)
      fj->client->flags |= CLF_REDRAW_STATUS;
    fj->last = t;
  }
}

static void format_job_complete(struct job *job) {
  struct format_job *fj = (struct format_job *)job_get_data(job);
  struct evbuffer *evb = bufferevent_get_input(job_get_event(job));
  // The entry outlives the run. With the pointer cleared, format_job_get may start the command
  // again and nothing frees a finished job through this entry.
  fj->job = nullptr;

  char *line = evbuffer_readln(evb, nullptr, EVBUFFER_EOL_ANY);
  char *buf;
  if (line == nullptr) {
    // No terminated line is left, so the remainder is taken as it is: a command that prints "abc"
    // without a newline shows "abc". The buffer's data has no terminator, hence the extra byte.
    size_t len = evbuffer_get_length(evb);
    buf = (char *)xmalloc(len + 1);
    if (len != 0)
      memcpy(buf, evbuffer_pullup(evb, -1), len);
    buf[len] = '\0';
  } else
    buf = line;
  log_debug("%s: %p %s: %s", __func__, fj, fj->cmd, buf);

  // An empty remainder replaces the output just when the run produced no line. So "x" and a
  // newline leaves "x" shown, while a silent run clears the text of the run before.
  if (*buf != '\0' || !fj->updated) {
    free(fj->out);
    fj->out = buf;
  } else
    free(buf);

  if (fj->status) {
    if (fj->client != nullptr)
      fj->client->flags |= CLF_REDRAW_STATUS;
    fj->status = 0;
  }
}

// Creates a client's tree on its first use. The map holds a plain pointer, which
// format_lost_client deletes.
static format_job_tree *format_job_tree_for(struct client *c) {
  if (c == nullptr)
    return &format_jobs;
  auto it = format_client_jobs.find(c);
  if (it != format_client_jobs.end())
    return it->second;
  format_job_tree *jobs = new format_job_tree();
  format_client_jobs.emplace(c, jobs);
  return jobs;
}

// Returns what is cached and does not wait for the command: the first call usually gives "", and a
// later redraw picks up the output. The caller frees the result.
char *format_job_get(struct format_expand_state *es, const char *cmd) {
  struct format_tree *ft = es->ft;
  format_job_tree *jobs = format_job_tree_for(ft->client);

  format_job_key key = {ft->tag, cmd};
  struct format_job *fj;
  auto it = jobs->find(key);
  if (it == jobs->end()) {
    fj = (struct format_job *)xcalloc(1, sizeof *fj);
    fj->client = ft->client;
    fj->tag = ft->tag;
    fj->cmd = xstrdup(cmd);
    jobs->emplace(key, fj);
  } else
    fj = it->second;

  // Commands cannot start commands, use strftime escapes or cycle.
  struct format_expand_state next;
  format_copy_state(&next, es, FORMAT_EXPAND_NOJOBS | FORMAT_EXPAND_NOCYCLE);
  next.flags &= ~FORMAT_EXPAND_TIME;
  // The command runs through the shell: the values in it are data, never shell code.
  struct format_shell_state shell;
  memset(&shell, 0, sizeof shell);
  next.shell = &shell;
  char *expanded = format_expand1(&next, cmd);
  // The quoting is for the command alone; it is taken off before the same state expands the output
  // at the end.
  next.shell = nullptr;
  // Once the time limit has passed, the text may have been cut short anywhere, and a cut command
  // is not the command written: it is never started, and the job shows what it would while its
  // command still runs.
  if (!format_check_time(&next)) {
    free(expanded);
    expanded = nullptr;
  }

  time_t t = time(nullptr);
  int force = 0;
  if (expanded == nullptr) {
    // Cut short: nothing starts.
  } else if (fj->expanded == nullptr || strcmp(expanded, fj->expanded) != 0) {
    free(fj->expanded);
    fj->expanded = xstrdup(expanded);
    force = 1;
  } else if (ft->flags & FORMAT_FORCE_JOBS)
    force = 1;
  else if (fj->job != nullptr) {
    // A run started at second 10 that is still silent at 12 has its older output replaced by the
    // notice. The run itself goes on.
    if (t - fj->last >= FORMAT_JOB_NOT_READY && !fj->updated) {
      free(fj->out);
      xasprintf(&fj->out, "<'%s' not ready>", fj->cmd);
    }
  } else if (t != fj->last)
    force = 1;

  // With unchanged text and no run in progress, a start needs a new second, so several redraws
  // within one second start the command once.
  if (force) {
    if (fj->job != nullptr) {
      // An entry holds one run, so the old one is ended before its pointer is overwritten.
      job_free(fj->job);
      fj->job = nullptr;
    }
    const char *cwd = ft->client != nullptr ? server_client_get_cwd(ft->client, nullptr) : nullptr;
    fj->job = job_run(expanded, 0, nullptr, nullptr, nullptr, cwd, format_job_update,
                      format_job_complete, nullptr, fj, JOB_NOWAIT, -1, -1);
    if (fj->job == nullptr) {
      free(fj->out);
      xasprintf(&fj->out, "<'%s' didn't start>", fj->cmd);
    }
    // Set after a failed start too, so the next attempt waits for another second.
    fj->last = t;
    fj->updated = 0;
  }
  free(expanded);

  if (ft->flags & FORMAT_STATUS_LINE)
    fj->status = 1;
  if (fj->out == nullptr)
    return xstrdup("");
  // The output is itself expanded as a format, under the flags that forbid jobs, so "#()" in it
  // starts nothing.
  return format_expand1(&next, fj->out);
}

static void format_job_tidy(format_job_tree *jobs, int force) {
  time_t now = time(nullptr);
  for (auto it = jobs->begin(); it != jobs->end();) {
    struct format_job *fj = it->second;
    // An entry last used at 1000 is kept at 4599 and dropped at 4600. A time later than now, as
    // after the clock is set back, also keeps it.
    if (!force && (fj->last > now || now - fj->last < FORMAT_JOB_EXPIRY)) {
      ++it;
      continue;
    }
    log_debug("%s: %s", "format_job_tidy", fj->cmd);
    // The job goes first, since its callbacks use fj.
    if (fj->job != nullptr)
      job_free(fj->job);
    free(fj->expanded);
    free(fj->out);
    free(fj->cmd);
    free(fj);
    it = jobs->erase(it);
  }
}

void format_tidy_jobs(void) {
  format_job_tidy(&format_jobs, 0);
  for (auto &it : format_client_jobs)
    format_job_tidy(it.second, 0);
}

// A lost client's entries go with it; no client (null) stands for the global entries, which
// the server drops when it exits.
void format_lost_client(struct client *c) {
  if (c == nullptr) {
    format_job_tidy(&format_jobs, 1);
    return;
  }
  format_cycle_lost_client(c);
  auto it = format_client_jobs.find(c);
  if (it == format_client_jobs.end())
    return;
  // The map's destructor would not free the entries behind its pointers, so they are dropped
  // before the tree is deleted.
  format_job_tidy(it->second, 1);
  delete it->second;
  format_client_jobs.erase(it);
}
