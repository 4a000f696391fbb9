// The built-in format variables, computed on demand from the objects a tree describes. A
// variable whose object is absent has no value.
#include "helper/ipc/format_table.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "helper/base/colour.h"
#include "helper/format/format.h"
#include "helper/screen/grid.h"
#include "helper/format/options.h"
#include "helper/base/osdep.h"
#include "helper/ipc/proc.h"
#include "helper/screen/screen.h"
#include "helper/ipc/server.h"
#include "helper/ipc/server_client.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/cmd/key_bindings.h"
#include "helper/session/mode_services.h"
#include "helper/screen/input_keys.h"
#include "helper/session/layout.h"
#include "helper/session/names.h"
#include "helper/session/paste.h"
#include "helper/ipc/server_fn.h"
#include "helper/session/session.h"
#include "helper/tty/tty.h"
#include "helper/tty/tty_features.h"
#include "helper/tty/tty_term.h"
#include "helper/session/window.h"
#include "helper/base/xmalloc.h"

// The digit is copied to the heap so that a flag is returned in the same form as the other string
// variables.
static void *ft_flag(int on) {
  return xstrdup(on ? "1" : "0");
}

// Server-wide.

static void *format_cb_host(struct format_tree *) {
  char host[256];
  // A failed call gives an empty string, not the absence of a value.
  if (gethostname(host, sizeof host) != 0)
    return xstrdup("");
  // gethostname may leave a name that fills the buffer without a terminator, so the last byte is
  // set in any case.
  host[sizeof host - 1] = '\0';
  return xstrdup(host);
}

static void *format_cb_host_short(struct format_tree *) {
  char host[256];
  if (gethostname(host, sizeof host) != 0)
    return xstrdup("");
  host[sizeof host - 1] = '\0';
  // strcspn gives the place of the first dot, or the length when there is none: "box.lan" becomes
  // "box", while "box" has its terminator written over itself.
  host[strcspn(host, ".")] = '\0';
  return xstrdup(host);
}

static void *format_cb_pid(struct format_tree *) {
  // The cast to long fits the format whatever width pid_t has on the platform.
  return format_printf("%ld", (long)getpid());
}

static void *format_cb_uid(struct format_tree *) {
  return format_printf("%ld", (long)getuid());
}

static void *format_cb_user(struct format_tree *) {
  // The name is looked up once and kept for the life of the process, since getpwuid may read files
  // or ask a directory service at each call. A failed lookup is not kept, so the next use tries
  // again. Callers get a copy and the kept string stays untouched.
  static char *user;
  if (user == nullptr) {
    struct passwd *pw = getpwuid(getuid());
    if (pw == nullptr)
      return nullptr;
    user = xstrdup(pw->pw_name);
  }
  return xstrdup(user);
}

static void *format_cb_version(struct format_tree *) {
  return xstrdup(getversion());
}

static void *format_cb_socket_path(struct format_tree *) {
  return socket_path != nullptr ? xstrdup(socket_path) : nullptr;
}

static void *format_cb_start_time(struct format_tree *) {
  // Variables marked FORMAT_TABLE_TIME return the address of a timeval rather than a heap string,
  // so a callback and its type in format_table must agree. This address is the global's own, and
  // zero seconds stand for a time not set.
  return start_time.tv_sec != 0 ? &start_time : nullptr;
}

static void *format_cb_next_session_id(struct format_tree *) {
  // Reads the counter without advancing it, so asking does not use up an id.
  return format_printf("$%u", next_session_id);
}

static void *format_cb_server_sessions(struct format_tree *) {
  return format_printf("%zu", sessions.size());
}

// Names are joined with commas and written as they are, so a comma within a name is not marked.
// With no files the result is an empty string.
static void *format_cb_config_files(struct format_tree *) {
  std::string s;
  for (unsigned int i = 0; i < cfg_nfiles; i++) {
    if (i != 0)
      s += ',';
    s += cfg_files[i];
  }
  return xstrdup(s.c_str());
}

static void *format_cb_sixel_support(struct format_tree *) {
  // A constant answer: it depends neither on the client nor on its terminal.
  return xstrdup("0");
}

static void *format_cb_session_format(struct format_tree *ft) {
  // Reads the tree's kind, not which objects are set: a tree made for a pane can have a session
  // too, and still answers 0 here. The window and pane variants below work the same way, so at
  // most one of the three is 1.
  return ft_flag(ft->kind == FORMAT_TYPE_SESSION);
}

static void *format_cb_window_format(struct format_tree *ft) {
  return ft_flag(ft->kind == FORMAT_TYPE_WINDOW);
}

static void *format_cb_pane_format(struct format_tree *ft) {
  return ft_flag(ft->kind == FORMAT_TYPE_PANE);
}

// Client.

static void *format_cb_client_name(struct format_tree *ft) {
  // A client may exist without a name, and that gives no value just as a missing client does.
  return ft->c != nullptr && ft->c->name != nullptr ? xstrdup(ft->c->name) : nullptr;
}

static void *format_cb_client_pid(struct format_tree *ft) {
  return ft->c != nullptr ? format_printf("%ld", (long)ft->c->pid) : nullptr;
}

static void *format_cb_client_tty(struct format_tree *ft) {
  return ft->c != nullptr && ft->c->ttyname != nullptr ? xstrdup(ft->c->ttyname) : nullptr;
}

static void *format_cb_client_termname(struct format_tree *ft) {
  return ft->c != nullptr && ft->c->term_name != nullptr ? xstrdup(ft->c->term_name) : nullptr;
}

static void *format_cb_client_termfeatures(struct format_tree *ft) {
  // The client stores its features in a compact form; tty_get_features turns them into the
  // comma-separated list that format_client_has_feature also searches.
  return ft->c != nullptr ? xstrdup(tty_get_features(ft->c->term_features)) : nullptr;
}

static void *format_cb_client_flags(struct format_tree *ft) {
  return ft->c != nullptr ? xstrdup(server_client_get_flags(ft->c)) : nullptr;
}

static void *format_cb_client_activity(struct format_tree *ft) {
  // Points into the client itself, so the address is good no longer than the client is.
  return ft->c != nullptr ? &ft->c->activity_time : nullptr;
}

static void *format_cb_client_created(struct format_tree *ft) {
  return ft->c != nullptr ? &ft->c->creation_time : nullptr;
}

static void *format_cb_client_control_mode(struct format_tree *ft) {
  // The comparison with 0 reduces the masked bit to 0 or 1 before it becomes ft_flag's int; a bit
  // beyond the range of an int would otherwise be lost.
  return ft->c != nullptr ? ft_flag((ft->c->flags & CLF_CONTROL) != 0) : nullptr;
}

static void *format_cb_client_readonly(struct format_tree *ft) {
  return ft->c != nullptr ? ft_flag((ft->c->flags & CLF_READ_ONLY) != 0) : nullptr;
}

static void *format_cb_client_key_table(struct format_tree *ft) {
  return ft->c != nullptr && ft->c->keytable != nullptr ? xstrdup(ft->c->keytable->name)
                                                        : nullptr;
}

// Whether the client is in a table other than its default one: after the prefix, for example.
static void *format_cb_client_prefix(struct format_tree *ft) {
  if (ft->c == nullptr || ft->c->keytable == nullptr)
    return nullptr;
  // Tables are compared by name. If the client's default table is "root" and it is now in
  // "prefix", the result is 1; back in "root" it is 0.
  return ft_flag(strcmp(ft->c->keytable->name, server_client_get_key_table(ft->c)) != 0);
}

static void *format_cb_client_utf8(struct format_tree *ft) {
  return ft->c != nullptr ? ft_flag((ft->c->flags & CLF_UTF8) != 0) : nullptr;
}

static void *format_cb_client_session(struct format_tree *ft) {
  return ft->c != nullptr && ft->c->session != nullptr ? xstrdup(ft->c->session->name) : nullptr;
}

static void *format_cb_client_last_session(struct format_tree *ft) {
  // The session used before may have ended in the meantime, so session_alive is asked before its
  // name is read.
  if (ft->c == nullptr || ft->c->last_session == nullptr ||
      !session_alive(ft->c->last_session))
    return nullptr;
  return xstrdup(ft->c->last_session->name);
}

// The terminal's size and colours mean something only while the server drives the terminal.
static struct tty *ft_started_tty(struct format_tree *ft) {
  // One null result covers both a missing client and a terminal that is not started, so the
  // callers have a single pointer to test.
  if (ft->c == nullptr || !(ft->c->tty.flags & TTYF_STARTED))
    return nullptr;
  return &ft->c->tty;
}

static void *format_cb_client_width(struct format_tree *ft) {
  return ft->c != nullptr ? format_printf("%u", ft->c->tty.sx) : nullptr;
}

static void *format_cb_client_height(struct format_tree *ft) {
  struct tty *tty = ft_started_tty(ft);
  return tty != nullptr ? format_printf("%u", tty->sy) : nullptr;
}

static void *format_cb_client_cell_width(struct format_tree *ft) {
  struct tty *tty = ft_started_tty(ft);
  // xpixel is the width of one cell in pixels, not that of the whole terminal; ypixel below is the
  // cell's height.
  return tty != nullptr ? format_printf("%u", tty->xpixel) : nullptr;
}

static void *format_cb_client_cell_height(struct format_tree *ft) {
  struct tty *tty = ft_started_tty(ft);
  return tty != nullptr ? format_printf("%u", tty->ypixel) : nullptr;
}

static void *format_cb_client_colours(struct format_tree *ft) {
  struct tty *tty = ft_started_tty(ft);
  // Colours are worked out from the terminal's description, so a started terminal without one has
  // no value either.
  if (tty == nullptr || tty->term == nullptr)
    return nullptr;
  // The tests go from the largest palette down, because a terminal with direct colour may well
  // have the 256-colour flag too. The number is 2 to the power 24: eight bits for each of three
  // channels.
  if (tty->term->flags & TERM_RGBCOLOURS)
    return xstrdup("16777216");
  // Drawing keeps 256-palette colours for a terminal whose description counts 256 colours even
  // without the feature, so such a terminal has them too.
  int n = tty_term_number(tty->term, TTYC_COLORS);
  if ((tty->term->flags & TERM_256COLOURS) || n >= 256)
    return xstrdup("256");
  // Rounds the count down to a palette size: 88 gives 16, 8 gives 8, and anything below 8, a
  // negative number included, gives 2. From 256 up the branch above has already answered.
  return format_printf("%d", n < 8 ? 2 : n < 16 ? 8 : 16);
}

static void *format_cb_client_written(struct format_tree *ft) {
  return ft->c != nullptr ? format_printf("%zu", ft->c->written) : nullptr;
}

static void *format_cb_client_discarded(struct format_tree *ft) {
  return ft->c != nullptr ? format_printf("%zu", ft->c->discarded) : nullptr;
}

// Session.

static void *format_cb_session_name(struct format_tree *ft) {
  return ft->s != nullptr ? xstrdup(ft->s->name) : nullptr;
}

static void *format_cb_session_id(struct format_tree *ft) {
  // The "$" marks a session id, as "@" marks a window's and "%" a pane's, so the text tells which
  // kind of object it names.
  return ft->s != nullptr ? format_printf("$%u", ft->s->id) : nullptr;
}

static void *format_cb_session_path(struct format_tree *ft) {
  return ft->s != nullptr && ft->s->cwd != nullptr ? xstrdup(ft->s->cwd) : nullptr;
}

static void *format_cb_session_windows(struct format_tree *ft) {
  return ft->s != nullptr ? format_printf("%zu", ft->s->windows.size()) : nullptr;
}

static void *format_cb_session_attached(struct format_tree *ft) {
  return ft->s != nullptr ? format_printf("%u", ft->s->attached) : nullptr;
}

static void *format_cb_session_many_attached(struct format_tree *ft) {
  // "Many" starts at two: with one client attached the flag is 0.
  return ft->s != nullptr ? ft_flag(ft->s->attached > 1) : nullptr;
}

static void *format_cb_session_created(struct format_tree *ft) {
  // The address of the session's own field; the two variables after it do the same with their
  // times.
  return ft->s != nullptr ? &ft->s->creation_time : nullptr;
}

static void *format_cb_session_activity(struct format_tree *ft) {
  return ft->s != nullptr ? &ft->s->activity_time : nullptr;
}

static void *format_cb_session_last_attached(struct format_tree *ft) {
  return ft->s != nullptr ? &ft->s->last_attached_time : nullptr;
}

static void *format_cb_session_active(struct format_tree *ft) {
  if (ft->s == nullptr || ft->c == nullptr)
    return nullptr;
  // Asks whether the tree's client is on the tree's session, which is what tells the items of a
  // session loop apart. Both objects are needed, so without a client there is no value rather than
  // 0.
  return ft_flag(ft->c->session == ft->s);
}

// Walks the server's whole client list, since the match is made from the client's side. Clients
// without a name are left out.
static void *format_cb_session_attached_list(struct format_tree *ft) {
  if (ft->s == nullptr)
    return nullptr;
  std::string s;
  struct client *c;
  TAILQ_FOREACH(c, &clients, entry) {
    if (c->session != ft->s || c->name == nullptr)
      continue;
    // The comma goes in front of each name after the first, so the list has none at either end.
    if (!s.empty())
      s += ',';
    s += c->name;
  }
  // Nobody attached means no value at all here; session_group_attached_list gives an empty string
  // in that case.
  return s.empty() ? nullptr : xstrdup(s.c_str());
}

// Stops at the first window with the flag. Alerts are kept on winlinks, so a window linked into
// two sessions can have an alert in one and not in the other.
static int format_session_has_alert(struct session *s, int flag) {
  for (auto &it : s->windows) {
    if (it.second->flags & flag)
      return 1;
  }
  return 0;
}

static void *format_cb_session_activity_flag(struct format_tree *ft) {
  // Speaks for the whole session: an alert in any of its windows sets it. window_activity_flag is
  // the counterpart for one window, and the bell and silence flags below follow the same pattern.
  return ft->s != nullptr ? ft_flag(format_session_has_alert(ft->s, WINLINK_ACTIVITY)) : nullptr;
}

static void *format_cb_session_bell_flag(struct format_tree *ft) {
  return ft->s != nullptr ? ft_flag(format_session_has_alert(ft->s, WINLINK_BELL)) : nullptr;
}

static void *format_cb_session_silence_flag(struct format_tree *ft) {
  return ft->s != nullptr ? ft_flag(format_session_has_alert(ft->s, WINLINK_SILENCE)) : nullptr;
}

// Sums up the session's alerts in at most three marks: "#" for activity, "!" for a bell and "~"
// for silence. They stand in the order first met: a bell in window 1 and activity in window 2 give
// "!#". No alerts give an empty string.
static void *format_cb_session_alert(struct format_tree *ft) {
  if (ft->s == nullptr)
    return nullptr;
  std::string s;
  for (auto &it : ft->s->windows) {
    int flags = it.second->flags;
    // Searching the text built so far is what keeps a mark from appearing twice when several
    // windows have the same alert.
    if ((flags & WINLINK_ACTIVITY) && s.find('#') == std::string::npos)
      s += '#';
    if ((flags & WINLINK_BELL) && s.find('!') == std::string::npos)
      s += '!';
    if ((flags & WINLINK_SILENCE) && s.find('~') == std::string::npos)
      s += '~';
  }
  return xstrdup(s.c_str());
}

// Gives one entry per window with an alert, its index followed by its marks: activity in window 1,
// and a bell and silence in window 3, give "1#,3!~".
static void *format_cb_session_alerts(struct format_tree *ft) {
  if (ft->s == nullptr)
    return nullptr;
  std::string s;
  for (auto &it : ft->s->windows) {
    int flags = it.second->flags;
    // Windows without alerts are passed over before the comma is added, so they leave no empty
    // entries.
    if (!(flags & WINLINK_ALERTFLAGS))
      continue;
    if (!s.empty())
      s += ',';
    // The key of the windows map is the window's index in this session.
    s += std::to_string(it.first);
    if (flags & WINLINK_ACTIVITY)
      s += '#';
    if (flags & WINLINK_BELL)
      s += '!';
    if (flags & WINLINK_SILENCE)
      s += '~';
  }
  // The list is built in a 1024-byte buffer.
  if (s.size() > 1023)
    s.resize(1023);
  // A list cut at 1023 bytes can end partway through an entry, so a reader should not count on the
  // last index of a very long list.
  return xstrdup(s.c_str());
}

// Lists window indexes with the current window first and then those of lastw in order: window 4
// current with 2 and 1 behind it gives "4,2,1".
static void *format_cb_session_stack(struct format_tree *ft) {
  if (ft->s == nullptr)
    return nullptr;
  std::string s;
  if (ft->s->curw != nullptr)
    s += std::to_string(ft->s->curw->idx);
  for (struct winlink *wl : ft->s->lastw) {
    if (!s.empty())
      s += ',';
    s += std::to_string(wl->idx);
  }
  // The same limit as for session_alerts, counted in bytes, so the last index may be cut here too.
  if (s.size() > 1023)
    s.resize(1023);
  return xstrdup(s.c_str());
}

static void *format_cb_session_grouped(struct format_tree *ft) {
  // Membership itself is the answer: a session in a group counts as grouped even when it is the
  // sole member.
  return ft->s != nullptr ? ft_flag(session_group_contains(ft->s) != nullptr) : nullptr;
}

static void *format_cb_active_window_index(struct format_tree *ft) {
  if (ft->s == nullptr || ft->s->curw == nullptr)
    return nullptr;
  // Takes the session's current window, which need not be the window the tree describes.
  return format_printf("%d", ft->s->curw->idx);
}

static void *format_cb_last_window_index(struct format_tree *ft) {
  if (ft->s == nullptr || ft->s->windows.empty())
    return nullptr;
  // The map is ordered by index, so its last key is the highest index in use: windows 0, 2 and 7
  // give 7. The check for an empty map above matters, as there is no last element to read in one.
  // "Last" here is about position, not about which window was used before.
  return format_printf("%d", ft->s->windows.rbegin()->first);
}

// Winlink and window.

static void *format_cb_window_name(struct format_tree *ft) {
  return ft->w != nullptr && ft->w->name != nullptr ? xstrdup(ft->w->name) : nullptr;
}

static void *format_cb_window_id(struct format_tree *ft) {
  return ft->w != nullptr ? format_printf("@%u", ft->w->id) : nullptr;
}

static void *format_cb_window_index(struct format_tree *ft) {
  // The index belongs to the winlink, not to the window: one window linked into two sessions can
  // have a different index in each. A tree with a window but no winlink therefore has no value.
  return ft->wl != nullptr ? format_printf("%d", ft->wl->idx) : nullptr;
}

static void *format_cb_window_width(struct format_tree *ft) {
  return ft->w != nullptr ? format_printf("%u", ft->w->sx) : nullptr;
}

static void *format_cb_window_height(struct format_tree *ft) {
  return ft->w != nullptr ? format_printf("%u", ft->w->sy) : nullptr;
}

static void *format_cb_window_panes(struct format_tree *ft) {
  return ft->w != nullptr ? format_printf("%zu", ft->w->panes.size()) : nullptr;
}

static void *format_cb_window_active(struct format_tree *ft) {
  // Current means current in the winlink's own session. Whether a client is looking at that
  // session plays no part.
  return ft->wl != nullptr ? ft_flag(ft->wl == ft->wl->session->curw) : nullptr;
}

static void *format_cb_window_last_flag(struct format_tree *ft) {
  if (ft->wl == nullptr)
    return nullptr;
  // lastw holds the windows visited before, with the most recent in front, so this flag marks the
  // window that was current before the present one. The window at the end of the list is the
  // business of window_end_flag.
  std::vector<struct winlink *> &stack = ft->wl->session->lastw;
  return ft_flag(!stack.empty() && stack.front() == ft->wl);
}

// A position counted from 1 in the stack of earlier windows: the front one gives 1, the third
// gives 3.
static void *format_cb_window_stack_index(struct format_tree *ft) {
  if (ft->wl == nullptr)
    return nullptr;
  std::vector<struct winlink *> &stack = ft->wl->session->lastw;
  for (size_t i = 0; i < stack.size(); i++) {
    if (stack[i] == ft->wl)
      return format_printf("%zu", i + 1);
  }
  // 0 is free to mean "not in the stack", because positions start at 1.
  return xstrdup("0");
}

static void *format_cb_window_start_flag(struct format_tree *ft) {
  if (ft->wl == nullptr)
    return nullptr;
  // The map is ordered by index, so this is the window with the lowest one. The winlink is itself
  // in its session's map, so there is a first element to read.
  return ft_flag(ft->wl->session->windows.begin()->second == ft->wl);
}

static void *format_cb_window_end_flag(struct format_tree *ft) {
  if (ft->wl == nullptr)
    return nullptr;
  // The same test at the other end, against the highest index.
  return ft_flag(ft->wl->session->windows.rbegin()->second == ft->wl);
}

static void *format_cb_window_activity_flag(struct format_tree *ft) {
  return ft->wl != nullptr ? ft_flag((ft->wl->flags & WINLINK_ACTIVITY) != 0) : nullptr;
}

static void *format_cb_window_bell_flag(struct format_tree *ft) {
  return ft->wl != nullptr ? ft_flag((ft->wl->flags & WINLINK_BELL) != 0) : nullptr;
}

static void *format_cb_window_silence_flag(struct format_tree *ft) {
  return ft->wl != nullptr ? ft_flag((ft->wl->flags & WINLINK_SILENCE) != 0) : nullptr;
}

static void *format_cb_window_linked(struct format_tree *ft) {
  // Counts links, not sessions: a window linked twice into one session is linked as well.
  return ft->w != nullptr ? ft_flag(ft->w->winlinks.size() >= 2) : nullptr;
}

static void *format_cb_window_linked_sessions_list(struct format_tree *ft) {
  if (ft->w == nullptr)
    return nullptr;
  std::string s;
  // Goes by winlink, so a session that links the window twice is named twice.
  // window_linked_sessions counts that session once, and the two can differ.
  for (struct winlink *wl : ft->w->winlinks) {
    if (!s.empty())
      s += ',';
    s += wl->session->name;
  }
  return xstrdup(s.c_str());
}

// Counts the sessions in which this window is the current one, whether or not a client is attached
// to them. A session has one current winlink, so it adds at most one to the count.
static void *format_cb_window_active_sessions(struct format_tree *ft) {
  if (ft->w == nullptr)
    return nullptr;
  unsigned int n = 0;
  for (struct winlink *wl : ft->w->winlinks) {
    if (wl->session->curw == wl)
      n++;
  }
  return format_printf("%u", n);
}

static void *format_cb_window_active_sessions_list(struct format_tree *ft) {
  if (ft->w == nullptr)
    return nullptr;
  std::string s;
  for (struct winlink *wl : ft->w->winlinks) {
    // The same test as in window_active_sessions turned round, so the names listed and that count
    // agree.
    if (wl->session->curw != wl)
      continue;
    if (!s.empty())
      s += ',';
    s += wl->session->name;
  }
  return xstrdup(s.c_str());
}

// Pane.

static void *format_cb_pane_id(struct format_tree *ft) {
  // In the format string "%%" prints one percent sign, so pane 5 gives "%5".
  return ft->wp != nullptr ? format_printf("%%%u", ft->wp->id) : nullptr;
}

// A pane does not store its index: it is the position in the window's list, so it changes when
// panes before it come or go. pane_id is the one that stays.
static void *format_cb_pane_index(struct format_tree *ft) {
  if (ft->wp == nullptr || ft->wp->window == nullptr)
    return nullptr;
  std::vector<struct window_pane *> &panes = ft->wp->window->panes;
  for (size_t i = 0; i < panes.size(); i++) {
    if (panes[i] == ft->wp) {
      // The option shifts the numbering: with pane-base-index 1, the third pane gives 2 + 1 = 3. A
      // window without options counts from 0.
      long long base = ft->wp->window->options != nullptr
                           ? options_get_number(ft->wp->window->options, "pane-base-index")
                           : 0;
      return format_printf("%lld", (long long)i + base);
    }
  }
  return nullptr;
}

static void *format_cb_pane_width(struct format_tree *ft) {
  return ft->wp != nullptr ? format_printf("%u", ft->wp->sx) : nullptr;
}

static void *format_cb_pane_height(struct format_tree *ft) {
  return ft->wp != nullptr ? format_printf("%u", ft->wp->sy) : nullptr;
}

// The pane's size as its layout gives it when the window is not zoomed: while it is, the cell
// zooming set aside (the zoomed pane's own cell is the whole window, a hidden pane has none).
static struct layout_cell *ft_pane_unzoomed_cell(struct window_pane *wp, int *saved) {
  *saved = (wp->window->flags & WINDOW_ZOOMED) && wp->saved_layout_cell != nullptr;
  // The caller learns through *saved which of the two cells it got, as the rest of the size is
  // worked out by different rules for each. The result can be null when the pane has no cell of
  // either kind.
  return *saved ? wp->saved_layout_cell : wp->layout_cell;
}

// Takes the cell's width and subtracts the columns a scrollbar occupies, since a pane shares its
// cell with the scrollbar.
static void *format_cb_pane_unzoomed_width(struct format_tree *ft) {
  if (ft->wp == nullptr)
    return nullptr;
  struct window_pane *wp = ft->wp;
  int saved;
  struct layout_cell *lc = ft_pane_unzoomed_cell(wp, &saved);
  if (lc == nullptr)
    return nullptr;
  // For a cell set aside by zooming, window_pane_scrollbar_reserve decides. Otherwise a scrollbar
  // takes room when the window shows them at all times and the pane is not on its alternate
  // screen, which is what a saved grid means.
  int scrollbar;
  if (saved)
    scrollbar = window_pane_scrollbar_reserve(wp) != 0;
  else
    scrollbar = wp->base.saved_grid == nullptr &&
                wp->window->pane_scrollbars == PANE_SCROLLBARS_ALWAYS;
  // A signed type, because the scrollbar can be wider than the cell. A cell of 3 columns with a
  // bar of 2 and padding of 2 comes to -1, which the last line raises to 1; an unsigned value
  // would wrap to a huge one.
  long long sx = lc->sx;
  if (scrollbar)
    sx -= std::max(wp->scrollbar_style.width, 1) + std::max(wp->scrollbar_style.pad, 0);
  return format_printf("%lld", std::max(sx, 1LL));
}

// Takes the cell's height and gives up one row where the layout puts a border line on the pane's
// edge.
static void *format_cb_pane_unzoomed_height(struct format_tree *ft) {
  if (ft->wp == nullptr)
    return nullptr;
  struct window_pane *wp = ft->wp;
  struct window *w = wp->window;
  int saved;
  struct layout_cell *lc = ft_pane_unzoomed_cell(wp, &saved);
  if (lc == nullptr)
    return nullptr;
  unsigned int sy = lc->sy;
  // Floating panes are not part of the tiling and give up no row for such a line.
  int tiled = !(lc->flags & LAYOUT_CELL_FLOATING);
  // The cell and the root must come from the same tree, because the border test places the cell
  // within the root: a saved cell goes with the saved root.
  struct layout_cell *root = saved && w->saved_layout_root != nullptr ? w->saved_layout_root
                                                                       : w->layout_root;
  // For a tiled pane in the layout in use the setting is the window's; for a floating pane or a
  // saved cell the pane is asked.
  int status = tiled && !saved ? window_get_pane_status(w) : window_pane_get_pane_status(wp);
  // A cell of 24 rows gives 23. The test of sy comes last and keeps a cell of one row at 1 instead
  // of 0.
  if (tiled && root != nullptr && layout_add_horizontal_border(root, lc, status) && sy > 1)
    sy--;
  return format_printf("%u", sy);
}

// Also answers pane_left in the table, as the function for pane_y answers pane_top.
static void *format_cb_pane_x(struct format_tree *ft) {
  return ft->wp != nullptr ? format_printf("%d", ft->wp->xoff) : nullptr;
}

static void *format_cb_pane_y(struct format_tree *ft) {
  return ft->wp != nullptr ? format_printf("%d", ft->wp->yoff) : nullptr;
}

static void *format_cb_pane_right(struct format_tree *ft) {
  // The last column inside the pane, not the one after it: offset 10 and width 20 give 29. The
  // width is cast to int so that the sum stays signed and works for a negative offset.
  return ft->wp != nullptr ? format_printf("%d", ft->wp->xoff + (int)ft->wp->sx - 1) : nullptr;
}

static void *format_cb_pane_bottom(struct format_tree *ft) {
  // The last row inside the pane, by the same sum: offset 0 and height 24 give 23.
  return ft->wp != nullptr ? format_printf("%d", ft->wp->yoff + (int)ft->wp->sy - 1) : nullptr;
}

static void *format_cb_pane_at_left(struct format_tree *ft) {
  return ft->wp != nullptr ? ft_flag(ft->wp->xoff == 0) : nullptr;
}

static void *format_cb_pane_at_right(struct format_tree *ft) {
  if (ft->wp == nullptr || ft->wp->window == nullptr)
    return nullptr;
  // Compares the column just past the pane with the window's width: offset 40 and width 40 in a
  // window of 80 match. pane_right would be 79 there, as it names the last column inside.
  return ft_flag(ft->wp->xoff + ft->wp->sx == ft->wp->window->sx);
}

static void *format_cb_pane_active(struct format_tree *ft) {
  if (ft->wp == nullptr || ft->wp->window == nullptr)
    return nullptr;
  return ft_flag(ft->wp->window->active == ft->wp);
}

static void *format_cb_pane_title(struct format_tree *ft) {
  if (ft->wp == nullptr)
    return nullptr;
  // A pane without a title has an empty value, so a missing pane and a missing title can be told
  // apart.
  return xstrdup(ft->wp->base.title != nullptr ? ft->wp->base.title : "");
}

static void *format_cb_pane_path(struct format_tree *ft) {
  if (ft->wp == nullptr)
    return nullptr;
  // The path recorded on the pane's screen. pane_current_path asks the system instead, so the two
  // may differ.
  return xstrdup(ft->wp->base.path != nullptr ? ft->wp->base.path : "");
}

static void *format_cb_pane_pid(struct format_tree *ft) {
  // A descriptor of -1 means the pane's terminal is closed; the stored process id is not reported
  // after that.
  if (ft->wp == nullptr || ft->wp->fd == -1)
    return nullptr;
  return format_printf("%ld", (long)ft->wp->pid);
}

// The pane's own screen, even while a mode such as copy mode shows another one; ft_current_screen
// is for the screen shown. A screen without a grid counts as absent, so callers may read s->grid
// without a test of their own.
static struct screen *ft_screen(struct format_tree *ft) {
  if (ft->wp == nullptr || ft->wp->base.grid == nullptr)
    return nullptr;
  return &ft->wp->base;
}

static void *format_cb_cursor_x(struct format_tree *ft) {
  struct screen *s = ft_screen(ft);
  // The cursor of the program in the pane. While a mode is active this is not the cursor seen on
  // the terminal.
  return s != nullptr ? format_printf("%u", s->cx) : nullptr;
}

static void *format_cb_cursor_y(struct format_tree *ft) {
  struct screen *s = ft_screen(ft);
  return s != nullptr ? format_printf("%u", s->cy) : nullptr;
}

static void *format_cb_alternate_on(struct format_tree *ft) {
  struct screen *s = ft_screen(ft);
  // The main screen's grid is set aside while a program uses the alternate screen, so its presence
  // is the flag.
  return s != nullptr ? ft_flag(s->saved_grid != nullptr) : nullptr;
}

static void *format_cb_history_size(struct format_tree *ft) {
  struct screen *s = ft_screen(ft);
  // Lines that have scrolled off the top. The visible lines are not counted; history_bytes takes
  // in both.
  return s != nullptr ? format_printf("%u", s->grid->hsize) : nullptr;
}

static void *format_cb_history_limit(struct format_tree *ft) {
  struct screen *s = ft_screen(ft);
  return s != nullptr ? format_printf("%u", s->grid->hlimit) : nullptr;
}

static void *format_cb_scroll_region_upper(struct format_tree *ft) {
  struct screen *s = ft_screen(ft);
  return s != nullptr ? format_printf("%u", s->rupper) : nullptr;
}

static void *format_cb_scroll_region_lower(struct format_tree *ft) {
  struct screen *s = ft_screen(ft);
  return s != nullptr ? format_printf("%u", s->rlower) : nullptr;
}

// The mask may hold several bits, and then one of them is enough for a 1.
static void *ft_mode(struct format_tree *ft, int mode) {
  struct screen *s = ft_screen(ft);
  return s != nullptr ? ft_flag((s->mode & mode) != 0) : nullptr;
}

static void *format_cb_cursor_flag(struct format_tree *ft) {
  return ft_mode(ft, MODE_CURSOR);
}
static void *format_cb_insert_flag(struct format_tree *ft) {
  return ft_mode(ft, MODE_INSERT);
}
static void *format_cb_keypad_cursor_flag(struct format_tree *ft) {
  return ft_mode(ft, MODE_KCURSOR);
}
static void *format_cb_keypad_flag(struct format_tree *ft) {
  return ft_mode(ft, MODE_KKEYPAD);
}
static void *format_cb_wrap_flag(struct format_tree *ft) {
  return ft_mode(ft, MODE_WRAP);
}
static void *format_cb_origin_flag(struct format_tree *ft) {
  return ft_mode(ft, MODE_ORIGIN);
}
static void *format_cb_mouse_any_flag(struct format_tree *ft) {
  // The mask covers a group of mouse modes, so this is 1 as soon as the program has asked for one
  // of them. The separate variables for standard, button and all tell which.
  return ft_mode(ft, ALL_MOUSE_MODES);
}
static void *format_cb_bracket_paste_flag(struct format_tree *ft) {
  return ft_mode(ft, MODE_BRACKETPASTE);
}

static void *format_cb_pane_key_mode(struct format_tree *ft) {
  struct screen *s = ft_screen(ft);
  if (s == nullptr)
    return nullptr;
  // Both bits are cut out together and compared as a whole, so each answer needs exactly its own
  // bit. Neither bit, or both, falls through to "VT10x".
  int bits = s->mode & (MODE_KEYS_EXTENDED | MODE_KEYS_EXTENDED_2);
  if (bits == MODE_KEYS_EXTENDED)
    return xstrdup("Ext 1");
  if (bits == MODE_KEYS_EXTENDED_2)
    return xstrdup("Ext 2");
  return xstrdup("VT10x");
}


// The screen shown: a mode's while one is active, else the pane's own.
static struct screen *ft_current_screen(struct format_tree *ft) {
  if (ft->wp == nullptr)
    return nullptr;
  // The mode's screen pointer is preferred and the pane's own screen is the fallback.
  struct screen *s = ft->wp->screen != nullptr ? ft->wp->screen : &ft->wp->base;
  return s->grid != nullptr ? s : nullptr;
}

// The counterpart of ft_mode for the screen shown. The cursor's look is read this way, so in a
// mode it describes the cursor the user sees, not the one of the program below.
static void *ft_current_mode(struct format_tree *ft, int mode) {
  struct screen *s = ft_current_screen(ft);
  return s != nullptr ? ft_flag((s->mode & mode) != 0) : nullptr;
}

static void *format_cb_mouse_standard_flag(struct format_tree *ft) {
  return ft_mode(ft, MODE_MOUSE_STANDARD);
}
static void *format_cb_mouse_button_flag(struct format_tree *ft) {
  return ft_mode(ft, MODE_MOUSE_BUTTON);
}
static void *format_cb_mouse_all_flag(struct format_tree *ft) {
  return ft_mode(ft, MODE_MOUSE_ALL);
}
static void *format_cb_mouse_utf8_flag(struct format_tree *ft) {
  return ft_mode(ft, MODE_MOUSE_UTF8);
}
static void *format_cb_mouse_sgr_flag(struct format_tree *ft) {
  return ft_mode(ft, MODE_MOUSE_SGR);
}
static void *format_cb_synchronized_output_flag(struct format_tree *ft) {
  return ft_mode(ft, MODE_SYNC);
}
static void *format_cb_tree_mode_format(struct format_tree *) {
  // Needs nothing from the tree. The text belongs to the tree mode and is reached through
  // mode_services; it is copied, so the mode's own default stays as it is.
  return xstrdup(mode_services.tree_mode_table->default_format);
}
static void *format_cb_cursor_blinking(struct format_tree *ft) {
  return ft_current_mode(ft, MODE_CURSOR_BLINKING);
}
static void *format_cb_cursor_very_visible(struct format_tree *ft) {
  return ft_current_mode(ft, MODE_CURSOR_VERY_VISIBLE);
}

static void *format_cb_cursor_shape(struct format_tree *ft) {
  struct screen *s = ft_current_screen(ft);
  if (s == nullptr)
    return nullptr;
  switch (s->cursor_style) {
  case SCREEN_CURSOR_BLOCK:
    return xstrdup("block");
  case SCREEN_CURSOR_UNDERLINE:
    return xstrdup("underline");
  case SCREEN_CURSOR_BAR:
    return xstrdup("bar");
  // A style without a name of its own here, such as the terminal's default, ends up as "default".
  default:
    return xstrdup("default");
  }
}

static void *format_cb_cursor_colour(struct format_tree *ft) {
  struct screen *s = ft_current_screen(ft);
  if (s == nullptr)
    return nullptr;
  // -1 means that no colour was set for this cursor, and then the default cursor colour is used.
  int c = s->cursor_colour != -1 ? s->cursor_colour : s->default_cursor_colour;
  return xstrdup(colour_tostring(c));
}

static void *format_cb_alternate_saved_x(struct format_tree *ft) {
  struct screen *s = ft_screen(ft);
  return s != nullptr ? format_printf("%d", s->saved_cx) : nullptr;
}

static void *format_cb_alternate_saved_y(struct format_tree *ft) {
  struct screen *s = ft_screen(ft);
  return s != nullptr ? format_printf("%d", s->saved_cy) : nullptr;
}

static void *format_cb_history_added(struct format_tree *ft) {
  struct screen *s = ft_screen(ft);
  return s != nullptr ? format_printf("%u", s->grid->hadded) : nullptr;
}

static void *format_cb_history_collected(struct format_tree *ft) {
  struct screen *s = ft_screen(ft);
  return s != nullptr ? format_printf("%u", s->grid->hcollected) : nullptr;
}

static void *format_cb_history_generation(struct format_tree *ft) {
  struct screen *s = ft_screen(ft);
  return s != nullptr ? format_printf("%u", s->grid->hgeneration) : nullptr;
}

static void *format_cb_pane_tabs(struct format_tree *ft) {
  struct screen *s = ft_screen(ft);
  // Without a table of tab stops there is nothing to list, and screen_is_tab is not asked.
  if (s == nullptr || s->tabs == nullptr)
    return nullptr;
  // Collects the columns with a tab stop, counted from 0: stops at 8 and 16 give "8,16".
  std::string out;
  for (unsigned int x = 0; x < screen_size_x(s); x++) {
    if (!screen_is_tab(s, x))
      continue;
    if (!out.empty())
      out += ',';
    out += std::to_string(x);
  }
  // A screen whose stops are all cleared has no value, the same as one without a table.
  return out.empty() ? nullptr : xstrdup(out.c_str());
}

static void *format_cb_pane_private_modes(struct format_tree *ft) {
  struct screen *s = ft_screen(ft);
  if (s == nullptr)
    return nullptr;
  // The numbers are those of the DEC private modes, as programs write them in "CSI ? number h".
  // They are in ascending order and the output follows it: line wrap and a visible cursor give
  // "7,25".
  static const struct {
    int mode;
    const char *number;
  } modes[] = {
      {MODE_KCURSOR, "1"},          {MODE_ORIGIN, "6"},
      {MODE_WRAP, "7"},             {MODE_CURSOR_BLINKING_SET, "12"},
      {MODE_CURSOR, "25"},          {MODE_MOUSE_STANDARD, "1000"},
      {MODE_MOUSE_BUTTON, "1002"},  {MODE_MOUSE_ALL, "1003"},
      {MODE_FOCUSON, "1004"},       {MODE_MOUSE_UTF8, "1005"},
      {MODE_MOUSE_SGR, "1006"},     {MODE_BRACKETPASTE, "2004"},
      {MODE_SYNC, "2026"},          {MODE_THEME_UPDATES, "2031"},
  };
  std::string out;
  for (auto &m : modes) {
    // Each row holds one mode bit, so a mode the table does not list is left out of the result
    // without a sign.
    if (!(s->mode & m.mode))
      continue;
    if (!out.empty())
      out += ',';
    out += m.number;
  }
  // A screen with none of these modes on gives an empty string; a missing screen gives no value.
  return xstrdup(out.c_str());
}

static void *format_cb_pane_pb_state(struct format_tree *ft) {
  struct screen *s = ft_screen(ft);
  if (s == nullptr)
    return nullptr;
  static const char *names[] = {"hidden", "normal", "error", "indeterminate", "paused"};
  // The state is used as an index into the five names, so it must be 0 to 4; a value outside gives
  // no value instead of a read past the array.
  if (s->progress_state < 0 || s->progress_state > 4)
    return nullptr;
  return xstrdup(names[s->progress_state]);
}

static void *format_cb_pane_pb_progress(struct format_tree *ft) {
  struct screen *s = ft_screen(ft);
  return s != nullptr ? format_printf("%d", s->progress_value) : nullptr;
}

static void *format_cb_pane_synchronized(struct format_tree *ft) {
  if (ft->wp == nullptr || ft->wp->options == nullptr)
    return nullptr;
  // Read from the pane's own options object, so two panes of one window may answer differently.
  return ft_flag(options_get_number(ft->wp->options, "synchronize-panes") != 0);
}

static void *format_cb_pane_zoomed_flag(struct format_tree *ft) {
  // A flag of this one pane. window_zoomed_flag below is the window's, and it is 1 for its hidden
  // panes as well.
  return ft->wp != nullptr ? ft_flag((ft->wp->flags & PANE_ZOOMED) != 0) : nullptr;
}

static void *format_cb_pane_input_off(struct format_tree *ft) {
  return ft->wp != nullptr ? ft_flag((ft->wp->flags & PANE_INPUTOFF) != 0) : nullptr;
}

static void *format_cb_pane_unseen_changes(struct format_tree *ft) {
  // The flag is kept on the pane itself, so this reads it without clearing it: asking does not
  // mark the changes as seen.
  return ft->wp != nullptr ? ft_flag((ft->wp->flags & PANE_UNSEENCHANGES) != 0) : nullptr;
}

static void *format_cb_window_activity(struct format_tree *ft) {
  return ft->w != nullptr ? &ft->w->activity_time : nullptr;
}

static void *format_cb_window_zoomed_flag(struct format_tree *ft) {
  return ft->w != nullptr ? ft_flag((ft->w->flags & WINDOW_ZOOMED) != 0) : nullptr;
}

// The border status line in force for the pane's window: 0 off, 1 top, 2 bottom.
static long long ft_pane_status(struct format_tree *ft) {
  // Follows the pane to its window without a test, so callers check both pointers first. A window
  // without options counts as having the line off.
  struct options *oo = ft->wp->window->options;
  return oo != nullptr ? options_get_number(oo, "pane-border-status") : 0;
}

static void *format_cb_pane_at_top(struct format_tree *ft) {
  if (ft->wp == nullptr || ft->wp->window == nullptr)
    return nullptr;
  // A status line at the top takes row 0, and the topmost pane then starts at row 1. With the line
  // off or at the bottom it starts at row 0.
  int top = ft_pane_status(ft) == 1 ? 1 : 0;
  return format_printf("%d", ft->wp->yoff == top);
}

static void *format_cb_pane_at_bottom(struct format_tree *ft) {
  if (ft->wp == nullptr || ft->wp->window == nullptr)
    return nullptr;
  unsigned int sy = ft->wp->window->sy;
  // A status line at the bottom takes the last row. In a window of 24 rows, a pane at row 12 with
  // 11 rows ends at 23, which matches 24 - 1.
  if (ft_pane_status(ft) == 2)
    sy--;
  return format_printf("%d", ft->wp->yoff + ft->wp->sy == sy);
}

static void *format_cb_client_uid(struct format_tree *ft) {
  if (ft->c == nullptr || ft->c->peer == nullptr)
    return nullptr;
  // The user on the other end of the client's connection, not the server's own; format_cb_uid
  // gives that one.
  uid_t uid = proc_get_peer_uid(ft->c->peer);
  // uid_t is unsigned on the usual platforms, so the failure value -1 is cast to it before the
  // comparison. Without this check it would be printed as a very large user id.
  if (uid == (uid_t)-1)
    return nullptr;
  return format_printf("%ld", (long)uid);
}

static void *format_cb_client_user(struct format_tree *ft) {
  if (ft->c == nullptr || ft->c->peer == nullptr)
    return nullptr;
  uid_t uid = proc_get_peer_uid(ft->c->peer);
  if (uid == (uid_t)-1)
    return nullptr;
  // Looked up at each call, unlike the server's own user, because every client may have another
  // user. The entry belongs to the C library and a later lookup may overwrite it, hence the copy.
  struct passwd *pw = getpwuid(uid);
  return pw != nullptr ? xstrdup(pw->pw_name) : nullptr;
}

static void *format_cb_window_active_clients(struct format_tree *ft) {
  if (ft->w == nullptr)
    return nullptr;
  unsigned int n = 0;
  struct client *c;
  TAILQ_FOREACH(c, &clients, entry) {
    // Counts clients, so two clients on one session add two, where window_active_sessions adds
    // one. A client without a session, or whose session has no current window, is passed over
    // before its window is compared.
    if (c->session != nullptr && c->session->curw != nullptr && c->session->curw->window == ft->w)
      n++;
  }
  return format_printf("%u", n);
}

static void *format_cb_window_active_clients_list(struct format_tree *ft) {
  if (ft->w == nullptr)
    return nullptr;
  std::string s;
  struct client *c;
  TAILQ_FOREACH(c, &clients, entry) {
    // The test of window_active_clients turned round, in the same order, so that no null pointer
    // is followed.
    if (c->session == nullptr || c->session->curw == nullptr || c->session->curw->window != ft->w)
      continue;
    if (!s.empty())
      s += ',';
    s += c->name != nullptr ? c->name : "";
  }
  return xstrdup(s.c_str());
}

static void *format_cb_window_linked_sessions(struct format_tree *ft) {
  if (ft->w == nullptr)
    return nullptr;
  std::vector<struct session *> seen;
  for (struct winlink *wl : ft->w->winlinks) {
    // A session that links the window several times is taken once. The search is linear, which
    // suits the few links a window has.
    if (std::find(seen.begin(), seen.end(), wl->session) == seen.end())
      seen.push_back(wl->session);
  }
  return format_printf("%zu", seen.size());
}

static void *format_cb_pane_current_path(struct format_tree *ft) {
  // The working directory is asked for through the terminal's descriptor, so a pane whose terminal
  // is closed has no value.
  if (ft->wp == nullptr || ft->wp->fd == -1)
    return nullptr;
  const char *cwd = osdep_get_cwd(ft->wp->fd);
  // The directory may not be available, for instance when the process has just ended; that gives
  // no value.
  return cwd != nullptr ? xstrdup(cwd) : nullptr;
}


// Objects of the session helper: groups, flags of windows and panes, dead panes, start commands.

static struct session_group *ft_group(struct format_tree *ft) {
  // Null for a missing session and for one that is in no group, so the group variables below need
  // a single test.
  return ft->s != nullptr ? session_group_contains(ft->s) : nullptr;
}

static void *format_cb_session_group(struct format_tree *ft) {
  struct session_group *sg = ft_group(ft);
  return sg != nullptr ? xstrdup(sg->name) : nullptr;
}

static void *format_cb_session_group_size(struct format_tree *ft) {
  struct session_group *sg = ft_group(ft);
  // Counts the group's sessions, while the next variable counts what is attached to them.
  return sg != nullptr ? format_printf("%u", session_group_count(sg)) : nullptr;
}

static void *format_cb_session_group_attached(struct format_tree *ft) {
  struct session_group *sg = ft_group(ft);
  return sg != nullptr ? format_printf("%u", session_group_attached_count(sg)) : nullptr;
}

static void *format_cb_session_group_many_attached(struct format_tree *ft) {
  struct session_group *sg = ft_group(ft);
  // Starts at two for the group as a whole, so two sessions with one client each are enough,
  // although session_many_attached is 0 for both.
  return sg != nullptr ? ft_flag(session_group_attached_count(sg) > 1) : nullptr;
}

static void *format_cb_session_group_list(struct format_tree *ft) {
  struct session_group *sg = ft_group(ft);
  if (sg == nullptr)
    return nullptr;
  std::string out;
  // The tree's own session is listed too, in the order the group keeps.
  for (struct session *s : sg->sessions) {
    if (!out.empty())
      out += ',';
    out += s->name;
  }
  return xstrdup(out.c_str());
}

static void *format_cb_session_group_attached_list(struct format_tree *ft) {
  struct session_group *sg = ft_group(ft);
  if (sg == nullptr)
    return nullptr;
  std::string out;
  struct client *c;
  TAILQ_FOREACH(c, &clients, entry) {
    // Looks at the group of each client's session, so clients on the other members of the group
    // are listed as well. Groups are compared by pointer.
    if (c->session == nullptr || session_group_contains(c->session) != sg)
      continue;
    if (!out.empty())
      out += ',';
    out += c->name != nullptr ? c->name : "";
  }
  return xstrdup(out.c_str());
}

static void *format_cb_window_flags(struct format_tree *ft) {
  return ft->wl != nullptr ? xstrdup(window_printable_flags(ft->wl, 1)) : nullptr;
}

static void *format_cb_window_raw_flags(struct format_tree *ft) {
  return ft->wl != nullptr ? xstrdup(window_printable_flags(ft->wl, 0)) : nullptr;
}

static void *format_cb_window_cell_width(struct format_tree *ft) {
  // The size of one cell in pixels as the window records it; client_cell_width gives the value for
  // the client's terminal.
  return ft->w != nullptr ? format_printf("%u", ft->w->xpixel) : nullptr;
}

static void *format_cb_window_cell_height(struct format_tree *ft) {
  return ft->w != nullptr ? format_printf("%u", ft->w->ypixel) : nullptr;
}

static void *format_cb_window_manual_width(struct format_tree *ft) {
  return ft->w != nullptr ? format_printf("%u", ft->w->manual_sx) : nullptr;
}

static void *format_cb_window_manual_height(struct format_tree *ft) {
  return ft->w != nullptr ? format_printf("%u", ft->w->manual_sy) : nullptr;
}

// A control client that has not asked for the new layout form reads the classic string; every
// other reader the JSON.
static void *ft_window_layout(struct format_tree *ft, struct layout_cell *root) {
  int flags = 0;
  // Both flags of the client matter: a control client that has set CLF_NEW_LAYOUTS reads the new
  // form, and so does a tree without a client.
  if (ft->c != nullptr && (ft->c->flags & CLF_CONTROL) && !(ft->c->flags & CLF_NEW_LAYOUTS))
    flags |= LAYOUT_DUMP_CLASSIC;
  return layout_dump(ft->w, root, flags);
}

// The layout from before zooming while the window is zoomed.
static void *format_cb_window_layout(struct format_tree *ft) {
  if (ft->w == nullptr)
    return nullptr;
  // The saved root is there while the window is zoomed, so testing it takes the place of a look at
  // WINDOW_ZOOMED.
  struct layout_cell *root = ft->w->saved_layout_root;
  return ft_window_layout(ft, root != nullptr ? root : ft->w->layout_root);
}

static void *format_cb_window_visible_layout(struct format_tree *ft) {
  // The layout as it is now. In a zoomed window this is the single pane's layout, where
  // window_layout still describes all the panes.
  return ft->w != nullptr ? ft_window_layout(ft, ft->w->layout_root) : nullptr;
}

static void *format_cb_window_modal_pane(struct format_tree *ft) {
  if (ft->w == nullptr || ft->w->modal == nullptr)
    return nullptr;
  return format_printf("%%%u", ft->w->modal->id);
}

static void *format_cb_pane_floating_flag(struct format_tree *ft) {
  return ft->wp != nullptr ? ft_flag(window_pane_is_floating(ft->wp)) : nullptr;
}

static void *format_cb_pane_modal_flag(struct format_tree *ft) {
  // A window without a modal pane has a null pointer there, which matches no pane, so the flag is
  // 0.
  return ft->wp != nullptr && ft->wp->window != nullptr ? ft_flag(ft->wp->window->modal == ft->wp)
                                                        : nullptr;
}

static void *format_cb_pane_z(struct format_tree *ft) {
  unsigned int z;
  // The call comes last, after both pointers are tested, and z is read just when it returned 0.
  if (ft->wp == nullptr || ft->wp->window == nullptr || window_pane_zindex(ft->wp, &z) != 0)
    return nullptr;
  return format_printf("%u", z);
}

static void *format_cb_pane_last(struct format_tree *ft) {
  if (ft->wp == nullptr || ft->wp->window == nullptr)
    return nullptr;
  auto &last = ft->wp->window->last_panes;
  // The front of last_panes is the pane that was active before the present one. The test for an
  // empty list must come first, as an empty list has no front.
  return ft_flag(!last.empty() && last.front() == ft->wp);
}

static void *format_cb_pane_flags(struct format_tree *ft) {
  return ft->wp != nullptr && ft->wp->window != nullptr
             ? xstrdup(window_pane_printable_flags(ft->wp))
             : nullptr;
}

static void *format_cb_pane_marked(struct format_tree *ft) {
  if (ft->wp == nullptr)
    return nullptr;
  // server_check_marked comes first so that the marked state's pane is compared while the mark
  // still holds.
  return ft_flag(server_check_marked() && server_marked_state()->wp == ft->wp);
}

static void *format_cb_pane_marked_set(struct format_tree *ft) {
  // Tells whether there is a marked pane anywhere in the server. The tree's pane must exist, but
  // it need not be the marked one.
  return ft->wp != nullptr ? ft_flag(server_check_marked()) : nullptr;
}

static void *format_cb_pane_in_mode(struct format_tree *ft) {
  // The number of modes stacked on the pane, not a plain flag: it is 2 when one mode was opened on
  // top of another, and 0 outside any mode.
  return ft->wp != nullptr ? format_printf("%zu", ft->wp->modes.size()) : nullptr;
}

static void *format_cb_pane_mode(struct format_tree *ft) {
  if (ft->wp == nullptr || ft->wp->modes.empty())
    return nullptr;
  // The front of the list is the mode on top, the one being shown.
  return xstrdup(ft->wp->modes.front()->mode->name);
}

static void *format_cb_pane_search_string(struct format_tree *ft) {
  if (ft->wp == nullptr)
    return nullptr;
  return xstrdup(ft->wp->searchstr != nullptr ? ft->wp->searchstr : "");
}

// The pane position of the mouse event that ran the command, when the pane is in copy or view
// mode: those modes answer for their own view rather than the pane's screen.
static struct window_pane *format_mouse_pane(struct format_tree *ft, unsigned int *x,
                                             unsigned int *y) {
  if (ft->item == nullptr)
    return nullptr;
  struct key_event *event = cmdq_get_event(ft->item);
  // A negative pane number means that the event was not over a pane. It is tested before the cast
  // below, which would turn -1 into a large id.
  if (event == nullptr || !event->m.valid || event->m.wp < 0)
    return nullptr;
  // The event keeps the pane's id, not a pointer. The pane may have closed since the event, and
  // then the lookup finds nothing.
  struct window_pane *wp = window_pane_find_by_id((unsigned int)event->m.wp);
  if (wp == nullptr || window_pane_mode(wp) == 0)
    return nullptr;
  // Turns the event's position into a column and row in the pane. Callers may use x and y just
  // when a pane is returned, since the early returns leave them unset.
  if (cmd_mouse_at(wp, &event->m, x, y, 0) != 0)
    return nullptr;
  return wp;
}

// The pane under the mouse event that ran the command, whatever mode it is in; nothing for a key
// that is not the mouse's. The copy-mode tables tell the mouse's keys from others by it.
static void *format_cb_mouse_pane(struct format_tree *ft) {
  if (ft->item == nullptr)
    return nullptr;
  struct key_event *event = cmdq_get_event(ft->item);
  // The same checks as in format_mouse_pane, but without the test for a mode and without a
  // position, so a pane in no mode also gives its id.
  if (event == nullptr || !event->m.valid || event->m.wp < 0)
    return nullptr;
  struct window_pane *wp = window_pane_find_by_id((unsigned int)event->m.wp);
  return wp != nullptr ? format_printf("%%%u", wp->id) : nullptr;
}

static void *format_cb_mouse_word(struct format_tree *ft) {
  unsigned int x, y;
  struct window_pane *wp = format_mouse_pane(ft, &x, &y);
  // The conditional keeps x and y from being read when there is no pane, as they have no value
  // then.
  return wp != nullptr ? mode_services.copy_word_at(wp, x, y) : nullptr;
}

static void *format_cb_mouse_line(struct format_tree *ft) {
  unsigned int x, y;
  struct window_pane *wp = format_mouse_pane(ft, &x, &y);
  // A line is found by its row, so the column is worked out but not used.
  return wp != nullptr ? mode_services.copy_line_at(wp, y) : nullptr;
}

static void *format_cb_mouse_hyperlink(struct format_tree *ft) {
  unsigned int x, y;
  struct window_pane *wp = format_mouse_pane(ft, &x, &y);
  return wp != nullptr ? mode_services.copy_hyperlink_at(wp, x, y) : nullptr;
}

static void *format_cb_pane_pipe(struct format_tree *ft) {
  // A descriptor of -1 means that the pane's output is not being piped.
  return ft->wp != nullptr ? ft_flag(ft->wp->pipe_fd != -1) : nullptr;
}

static void *format_cb_pane_tty(struct format_tree *ft) {
  return ft->wp != nullptr ? xstrdup(ft->wp->tty) : nullptr;
}

static void *format_cb_pane_start_command(struct format_tree *ft) {
  // Joins the arguments into one string. pane_start_command_list below quotes each argument
  // instead, so their boundaries can be seen.
  return ft->wp != nullptr ? cmd_stringify_argv(ft->wp->argc, ft->wp->argv) : nullptr;
}

// Puts every argument in single quotes with a space between them, so a shell reads back the same
// arguments: "ls" and "my dir" give 'ls' 'my dir'. An empty argument shows as '', and a pane
// without arguments gives an empty string.
static void *format_cb_pane_start_command_list(struct format_tree *ft) {
  if (ft->wp == nullptr)
    return nullptr;
  std::string out;
  for (int i = 0; i < ft->wp->argc; i++) {
    if (i != 0)
      out += ' ';
    out += '\'';
    for (const char *cp = ft->wp->argv[i]; *cp != '\0'; cp++) {
      // Nothing can be escaped inside single quotes. The quote is closed, an escaped one is
      // written, and a new one is opened: it's becomes 'it'\''s'.
      if (*cp == '\'')
        out += "'\\''";
      else
        out += *cp;
    }
    out += '\'';
  }
  return xstrdup(out.c_str());
}

static void *format_cb_pane_start_path(struct format_tree *ft) {
  if (ft->wp == nullptr)
    return nullptr;
  // The directory the pane was started in, which does not follow the program when it changes
  // directory; pane_current_path does.
  return xstrdup(ft->wp->cwd != nullptr ? ft->wp->cwd : "");
}

// The program in the foreground of the pane's terminal (tcgetpgrp and /proc), else what the pane
// was started with, made into a short name.
static void *format_cb_pane_current_command(struct format_tree *ft) {
  struct window_pane *wp = ft->wp;
  if (wp == nullptr || wp->shell == nullptr)
    return nullptr;
  // Asking needs an open terminal. Without one cmd stays null and the start command is used below.
  char *cmd = wp->fd != -1 ? osdep_get_name(wp->fd, wp->tty) : nullptr;
  // The choices are tried in order: the foreground program, the command the pane was started with,
  // then its shell. An empty name counts as none and is still freed.
  if (cmd == nullptr || *cmd == '\0') {
    free(cmd);
    cmd = cmd_stringify_argv(wp->argc, wp->argv);
    // A pane started without a command has no arguments to join, so the shell's path stands in.
    if (*cmd == '\0') {
      free(cmd);
      cmd = xstrdup(wp->shell);
    }
  }
  // The name is a string of its own, made from cmd, so cmd can be freed before it is returned.
  char *name = parse_window_name(cmd);
  free(cmd);
  return name;
}

// Needs both a closed terminal and PANE_STATUSREADY. Between the closing and the arrival of the
// exit status a pane is not dead yet, and the functions below rely on that: they read wp->status
// after this test.
static int ft_pane_dead(struct window_pane *wp) {
  return wp->fd == -1 && (wp->flags & PANE_STATUSREADY);
}

static void *format_cb_pane_dead(struct format_tree *ft) {
  return ft->wp != nullptr ? ft_flag(ft_pane_dead(ft->wp)) : nullptr;
}

static void *format_cb_pane_dead_status(struct format_tree *ft) {
  struct window_pane *wp = ft->wp;
  // A process either exits or is ended by a signal, so at most one of pane_dead_status and
  // pane_dead_signal has a value for a dead pane.
  if (wp == nullptr || !ft_pane_dead(wp) || !WIFEXITED(wp->status))
    return nullptr;
  // wp->status is in the form wait() uses, so the exit code is taken out with the macro: a program
  // that calls exit(3) gives 3.
  return format_printf("%d", WEXITSTATUS(wp->status));
}

static void *format_cb_pane_dead_signal(struct format_tree *ft) {
  struct window_pane *wp = ft->wp;
  if (wp == nullptr || !ft_pane_dead(wp) || !WIFSIGNALED(wp->status))
    return nullptr;
  // Gives the signal's name as text and not its number.
  return xstrdup(sig2name(WTERMSIG(wp->status)));
}

static void *format_cb_pane_dead_time(struct format_tree *ft) {
  struct window_pane *wp = ft->wp;
  // Zero seconds stand for a time that was not recorded; without this test it would show as the
  // start of 1970.
  if (wp == nullptr || !ft_pane_dead(wp) || wp->dead_time.tv_sec == 0)
    return nullptr;
  return &wp->dead_time;
}

static void *format_cb_pane_output_generation(struct format_tree *ft) {
  // The cast matches the format whatever integer type the counter has.
  return ft->wp != nullptr ? format_printf("%llu", (unsigned long long)ft->wp->output_generation)
                           : nullptr;
}

static void *format_cb_pane_last_output_time(struct format_tree *ft) {
  // 0 means that no time is recorded for the pane's output, which gives no value.
  if (ft->wp == nullptr || ft->wp->last_output_time == 0)
    return nullptr;
  // The pane keeps plain seconds, while a time variable must return a timeval. It is static so
  // that its address outlives the call. The next call for any pane overwrites it, so the value
  // must be read before then.
  static struct timeval tv;
  tv.tv_sec = ft->wp->last_output_time;
  tv.tv_usec = 0;
  return &tv;
}

// Memory the grid holds: each line's record, its compact cells and its extended cells.
static void ft_history_counts(struct grid *gd, unsigned int *lines, size_t *cells,
                              unsigned int *extended) {
  *lines = gd->hsize + gd->sy;
  *cells = 0;
  *extended = 0;
  // Takes in the history and the visible lines: 2000 lines of history and 50 rows make 2050
  // records. Summing walks all of them, so the cost grows with the history.
  for (unsigned int y = 0; y < *lines; y++) {
    *cells += gd->linedata[y].cellsize;
    *extended += gd->linedata[y].extdsize;
  }
}

static void *format_cb_history_bytes(struct format_tree *ft) {
  if (ft->wp == nullptr || ft->wp->base.grid == nullptr)
    return nullptr;
  unsigned int lines, extended;
  size_t cells;
  ft_history_counts(ft->wp->base.grid, &lines, &cells, &extended);
  // Each count is multiplied by the size of its element. The result covers these three kinds of
  // records, not every allocation that belongs to the pane.
  size_t bytes = lines * sizeof(struct grid_line) + cells * sizeof(struct grid_cell_entry) +
                 extended * sizeof(struct grid_extd_entry);
  return format_printf("%zu", bytes);
}

static void *format_cb_history_all_bytes(struct format_tree *ft) {
  if (ft->wp == nullptr || ft->wp->base.grid == nullptr)
    return nullptr;
  unsigned int lines, extended;
  size_t cells;
  ft_history_counts(ft->wp->base.grid, &lines, &cells, &extended);
  // Six numbers in three pairs, each a count and its bytes: lines, compact cells, extended cells.
  // The second, fourth and sixth add up to history_bytes.
  return format_printf("%u,%zu,%zu,%zu,%u,%zu", lines, lines * sizeof(struct grid_line), cells,
                       cells * sizeof(struct grid_cell_entry), extended,
                       extended * sizeof(struct grid_extd_entry));
}

// Paste buffers.
static void *format_cb_buffer_created(struct format_tree *ft) {
  // Read at once by the caller, so one process-wide value serves every lookup.
  static struct timeval tv;
  if (ft->pb == nullptr)
    return nullptr;
  // The buffer's creation time comes as whole seconds, so the microseconds are set to 0.
  tv.tv_sec = paste_buffer_created(ft->pb);
  tv.tv_usec = 0;
  return &tv;
}

static void *format_cb_buffer_full(struct format_tree *ft) {
  if (ft->pb == nullptr)
    return nullptr;
  size_t size;
  const char *data = paste_buffer_data(ft->pb, &size);
  // The size bounds the copy, so the data needs no terminator. A copy made this way ends at the
  // first zero byte, so a buffer with one inside gives the part before it, although buffer_size
  // counts it all.
  return xstrndup(data, size);
}

static void *format_cb_buffer_name(struct format_tree *ft) {
  return ft->pb != nullptr ? xstrdup(paste_buffer_name(ft->pb)) : nullptr;
}

static void *format_cb_buffer_sample(struct format_tree *ft) {
  // A short form of the contents made for display; buffer_full gives the text itself.
  return ft->pb != nullptr ? paste_make_sample(ft->pb) : nullptr;
}

static void *format_cb_buffer_size(struct format_tree *ft) {
  if (ft->pb == nullptr)
    return nullptr;
  size_t size;
  // Called for the size it stores through the pointer; the data it returns is not needed.
  paste_buffer_data(ft->pb, &size);
  return format_printf("%zu", size);
}

// Sorted by key in byte order: looked up by binary search.
static const struct format_table_entry format_table[] = {
    {"active_window_index", FORMAT_TABLE_STRING, format_cb_active_window_index},
    {"alternate_on", FORMAT_TABLE_STRING, format_cb_alternate_on},
    {"alternate_saved_x", FORMAT_TABLE_STRING, format_cb_alternate_saved_x},
    {"alternate_saved_y", FORMAT_TABLE_STRING, format_cb_alternate_saved_y},
    {"bracket_paste_flag", FORMAT_TABLE_STRING, format_cb_bracket_paste_flag},
    {"buffer_created", FORMAT_TABLE_TIME, format_cb_buffer_created},
    {"buffer_full", FORMAT_TABLE_STRING, format_cb_buffer_full},
    {"buffer_name", FORMAT_TABLE_STRING, format_cb_buffer_name},
    {"buffer_sample", FORMAT_TABLE_STRING, format_cb_buffer_sample},
    {"buffer_size", FORMAT_TABLE_STRING, format_cb_buffer_size},
    {"client_activity", FORMAT_TABLE_TIME, format_cb_client_activity},
    {"client_cell_height", FORMAT_TABLE_STRING, format_cb_client_cell_height},
    {"client_cell_width", FORMAT_TABLE_STRING, format_cb_client_cell_width},
    {"client_colours", FORMAT_TABLE_STRING, format_cb_client_colours},
    {"client_control_mode", FORMAT_TABLE_STRING, format_cb_client_control_mode},
    {"client_created", FORMAT_TABLE_TIME, format_cb_client_created},
    {"client_discarded", FORMAT_TABLE_STRING, format_cb_client_discarded},
    {"client_flags", FORMAT_TABLE_STRING, format_cb_client_flags},
    {"client_height", FORMAT_TABLE_STRING, format_cb_client_height},
    {"client_key_table", FORMAT_TABLE_STRING, format_cb_client_key_table},
    {"client_last_session", FORMAT_TABLE_STRING, format_cb_client_last_session},
    {"client_name", FORMAT_TABLE_STRING, format_cb_client_name},
    {"client_pid", FORMAT_TABLE_STRING, format_cb_client_pid},
    {"client_prefix", FORMAT_TABLE_STRING, format_cb_client_prefix},
    {"client_readonly", FORMAT_TABLE_STRING, format_cb_client_readonly},
    {"client_session", FORMAT_TABLE_STRING, format_cb_client_session},
    {"client_termfeatures", FORMAT_TABLE_STRING, format_cb_client_termfeatures},
    {"client_termname", FORMAT_TABLE_STRING, format_cb_client_termname},
    {"client_tty", FORMAT_TABLE_STRING, format_cb_client_tty},
    {"client_uid", FORMAT_TABLE_STRING, format_cb_client_uid},
    {"client_user", FORMAT_TABLE_STRING, format_cb_client_user},
    {"client_utf8", FORMAT_TABLE_STRING, format_cb_client_utf8},
    {"client_width", FORMAT_TABLE_STRING, format_cb_client_width},
    {"client_written", FORMAT_TABLE_STRING, format_cb_client_written},
    {"config_files", FORMAT_TABLE_STRING, format_cb_config_files},
    {"cursor_blinking", FORMAT_TABLE_STRING, format_cb_cursor_blinking},
    {"cursor_colour", FORMAT_TABLE_STRING, format_cb_cursor_colour},
    {"cursor_flag", FORMAT_TABLE_STRING, format_cb_cursor_flag},
    {"cursor_shape", FORMAT_TABLE_STRING, format_cb_cursor_shape},
    {"cursor_very_visible", FORMAT_TABLE_STRING, format_cb_cursor_very_visible},
    {"cursor_x", FORMAT_TABLE_STRING, format_cb_cursor_x},
    {"cursor_y", FORMAT_TABLE_STRING, format_cb_cursor_y},
    {"history_added", FORMAT_TABLE_STRING, format_cb_history_added},
    {"history_all_bytes", FORMAT_TABLE_STRING, format_cb_history_all_bytes},
    {"history_bytes", FORMAT_TABLE_STRING, format_cb_history_bytes},
    {"history_collected", FORMAT_TABLE_STRING, format_cb_history_collected},
    {"history_generation", FORMAT_TABLE_STRING, format_cb_history_generation},
    {"history_limit", FORMAT_TABLE_STRING, format_cb_history_limit},
    {"history_size", FORMAT_TABLE_STRING, format_cb_history_size},
    {"host", FORMAT_TABLE_STRING, format_cb_host},
    {"host_short", FORMAT_TABLE_STRING, format_cb_host_short},
    {"insert_flag", FORMAT_TABLE_STRING, format_cb_insert_flag},
    {"keypad_cursor_flag", FORMAT_TABLE_STRING, format_cb_keypad_cursor_flag},
    {"keypad_flag", FORMAT_TABLE_STRING, format_cb_keypad_flag},
    {"last_window_index", FORMAT_TABLE_STRING, format_cb_last_window_index},
    {"mouse_all_flag", FORMAT_TABLE_STRING, format_cb_mouse_all_flag},
    {"mouse_any_flag", FORMAT_TABLE_STRING, format_cb_mouse_any_flag},
    {"mouse_button_flag", FORMAT_TABLE_STRING, format_cb_mouse_button_flag},
    {"mouse_hyperlink", FORMAT_TABLE_STRING, format_cb_mouse_hyperlink},
    {"mouse_line", FORMAT_TABLE_STRING, format_cb_mouse_line},
    {"mouse_pane", FORMAT_TABLE_STRING, format_cb_mouse_pane},
    {"mouse_sgr_flag", FORMAT_TABLE_STRING, format_cb_mouse_sgr_flag},
    {"mouse_standard_flag", FORMAT_TABLE_STRING, format_cb_mouse_standard_flag},
    {"mouse_utf8_flag", FORMAT_TABLE_STRING, format_cb_mouse_utf8_flag},
    {"mouse_word", FORMAT_TABLE_STRING, format_cb_mouse_word},
    {"next_session_id", FORMAT_TABLE_STRING, format_cb_next_session_id},
    {"origin_flag", FORMAT_TABLE_STRING, format_cb_origin_flag},
    {"pane_active", FORMAT_TABLE_STRING, format_cb_pane_active},
    {"pane_at_bottom", FORMAT_TABLE_STRING, format_cb_pane_at_bottom},
    {"pane_at_left", FORMAT_TABLE_STRING, format_cb_pane_at_left},
    {"pane_at_right", FORMAT_TABLE_STRING, format_cb_pane_at_right},
    {"pane_at_top", FORMAT_TABLE_STRING, format_cb_pane_at_top},
    {"pane_bottom", FORMAT_TABLE_STRING, format_cb_pane_bottom},
    {"pane_current_command", FORMAT_TABLE_STRING, format_cb_pane_current_command},
    {"pane_current_path", FORMAT_TABLE_STRING, format_cb_pane_current_path},
    {"pane_dead", FORMAT_TABLE_STRING, format_cb_pane_dead},
    {"pane_dead_signal", FORMAT_TABLE_STRING, format_cb_pane_dead_signal},
    {"pane_dead_status", FORMAT_TABLE_STRING, format_cb_pane_dead_status},
    {"pane_dead_time", FORMAT_TABLE_TIME, format_cb_pane_dead_time},
    {"pane_flags", FORMAT_TABLE_STRING, format_cb_pane_flags},
    {"pane_floating_flag", FORMAT_TABLE_STRING, format_cb_pane_floating_flag},
    {"pane_format", FORMAT_TABLE_STRING, format_cb_pane_format},
    {"pane_height", FORMAT_TABLE_STRING, format_cb_pane_height},
    {"pane_id", FORMAT_TABLE_STRING, format_cb_pane_id},
    {"pane_in_mode", FORMAT_TABLE_STRING, format_cb_pane_in_mode},
    {"pane_index", FORMAT_TABLE_STRING, format_cb_pane_index},
    {"pane_input_off", FORMAT_TABLE_STRING, format_cb_pane_input_off},
    {"pane_key_mode", FORMAT_TABLE_STRING, format_cb_pane_key_mode},
    {"pane_last", FORMAT_TABLE_STRING, format_cb_pane_last},
    {"pane_last_output_time", FORMAT_TABLE_TIME, format_cb_pane_last_output_time},
    {"pane_left", FORMAT_TABLE_STRING, format_cb_pane_x},
    {"pane_marked", FORMAT_TABLE_STRING, format_cb_pane_marked},
    {"pane_marked_set", FORMAT_TABLE_STRING, format_cb_pane_marked_set},
    {"pane_modal_flag", FORMAT_TABLE_STRING, format_cb_pane_modal_flag},
    {"pane_mode", FORMAT_TABLE_STRING, format_cb_pane_mode},
    {"pane_output_generation", FORMAT_TABLE_STRING, format_cb_pane_output_generation},
    {"pane_path", FORMAT_TABLE_STRING, format_cb_pane_path},
    {"pane_pb_progress", FORMAT_TABLE_STRING, format_cb_pane_pb_progress},
    {"pane_pb_state", FORMAT_TABLE_STRING, format_cb_pane_pb_state},
    {"pane_pid", FORMAT_TABLE_STRING, format_cb_pane_pid},
    {"pane_pipe", FORMAT_TABLE_STRING, format_cb_pane_pipe},
    {"pane_private_modes", FORMAT_TABLE_STRING, format_cb_pane_private_modes},
    {"pane_right", FORMAT_TABLE_STRING, format_cb_pane_right},
    {"pane_search_string", FORMAT_TABLE_STRING, format_cb_pane_search_string},
    {"pane_start_command", FORMAT_TABLE_STRING, format_cb_pane_start_command},
    {"pane_start_command_list", FORMAT_TABLE_STRING, format_cb_pane_start_command_list},
    {"pane_start_path", FORMAT_TABLE_STRING, format_cb_pane_start_path},
    {"pane_synchronized", FORMAT_TABLE_STRING, format_cb_pane_synchronized},
    {"pane_tabs", FORMAT_TABLE_STRING, format_cb_pane_tabs},
    {"pane_title", FORMAT_TABLE_STRING, format_cb_pane_title},
    {"pane_top", FORMAT_TABLE_STRING, format_cb_pane_y},
    {"pane_tty", FORMAT_TABLE_STRING, format_cb_pane_tty},
    {"pane_unseen_changes", FORMAT_TABLE_STRING, format_cb_pane_unseen_changes},
    {"pane_unzoomed_height", FORMAT_TABLE_STRING, format_cb_pane_unzoomed_height},
    {"pane_unzoomed_width", FORMAT_TABLE_STRING, format_cb_pane_unzoomed_width},
    {"pane_width", FORMAT_TABLE_STRING, format_cb_pane_width},
    {"pane_x", FORMAT_TABLE_STRING, format_cb_pane_x},
    {"pane_y", FORMAT_TABLE_STRING, format_cb_pane_y},
    {"pane_z", FORMAT_TABLE_STRING, format_cb_pane_z},
    {"pane_zoomed_flag", FORMAT_TABLE_STRING, format_cb_pane_zoomed_flag},
    {"pid", FORMAT_TABLE_STRING, format_cb_pid},
    {"scroll_region_lower", FORMAT_TABLE_STRING, format_cb_scroll_region_lower},
    {"scroll_region_upper", FORMAT_TABLE_STRING, format_cb_scroll_region_upper},
    {"server_sessions", FORMAT_TABLE_STRING, format_cb_server_sessions},
    {"session_active", FORMAT_TABLE_STRING, format_cb_session_active},
    {"session_activity", FORMAT_TABLE_TIME, format_cb_session_activity},
    {"session_activity_flag", FORMAT_TABLE_STRING, format_cb_session_activity_flag},
    {"session_alert", FORMAT_TABLE_STRING, format_cb_session_alert},
    {"session_alerts", FORMAT_TABLE_STRING, format_cb_session_alerts},
    {"session_attached", FORMAT_TABLE_STRING, format_cb_session_attached},
    {"session_attached_list", FORMAT_TABLE_STRING, format_cb_session_attached_list},
    {"session_bell_flag", FORMAT_TABLE_STRING, format_cb_session_bell_flag},
    {"session_created", FORMAT_TABLE_TIME, format_cb_session_created},
    {"session_format", FORMAT_TABLE_STRING, format_cb_session_format},
    {"session_group", FORMAT_TABLE_STRING, format_cb_session_group},
    {"session_group_attached", FORMAT_TABLE_STRING, format_cb_session_group_attached},
    {"session_group_attached_list", FORMAT_TABLE_STRING, format_cb_session_group_attached_list},
    {"session_group_list", FORMAT_TABLE_STRING, format_cb_session_group_list},
    {"session_group_many_attached", FORMAT_TABLE_STRING, format_cb_session_group_many_attached},
    {"session_group_size", FORMAT_TABLE_STRING, format_cb_session_group_size},
    {"session_grouped", FORMAT_TABLE_STRING, format_cb_session_grouped},
    {"session_id", FORMAT_TABLE_STRING, format_cb_session_id},
    {"session_last_attached", FORMAT_TABLE_TIME, format_cb_session_last_attached},
    {"session_many_attached", FORMAT_TABLE_STRING, format_cb_session_many_attached},
    {"session_name", FORMAT_TABLE_STRING, format_cb_session_name},
    {"session_path", FORMAT_TABLE_STRING, format_cb_session_path},
    {"session_silence_flag", FORMAT_TABLE_STRING, format_cb_session_silence_flag},
    {"session_stack", FORMAT_TABLE_STRING, format_cb_session_stack},
    {"session_windows", FORMAT_TABLE_STRING, format_cb_session_windows},
    {"sixel_support", FORMAT_TABLE_STRING, format_cb_sixel_support},
    {"socket_path", FORMAT_TABLE_STRING, format_cb_socket_path},
    {"start_time", FORMAT_TABLE_TIME, format_cb_start_time},
    {"synchronized_output_flag", FORMAT_TABLE_STRING, format_cb_synchronized_output_flag},
    {"tree_mode_format", FORMAT_TABLE_STRING, format_cb_tree_mode_format},
    {"uid", FORMAT_TABLE_STRING, format_cb_uid},
    {"user", FORMAT_TABLE_STRING, format_cb_user},
    {"version", FORMAT_TABLE_STRING, format_cb_version},
    {"window_active", FORMAT_TABLE_STRING, format_cb_window_active},
    {"window_active_clients", FORMAT_TABLE_STRING, format_cb_window_active_clients},
    {"window_active_clients_list", FORMAT_TABLE_STRING, format_cb_window_active_clients_list},
    {"window_active_sessions", FORMAT_TABLE_STRING, format_cb_window_active_sessions},
    {"window_active_sessions_list", FORMAT_TABLE_STRING, format_cb_window_active_sessions_list},
    {"window_activity", FORMAT_TABLE_TIME, format_cb_window_activity},
    {"window_activity_flag", FORMAT_TABLE_STRING, format_cb_window_activity_flag},
    {"window_bell_flag", FORMAT_TABLE_STRING, format_cb_window_bell_flag},
    {"window_cell_height", FORMAT_TABLE_STRING, format_cb_window_cell_height},
    {"window_cell_width", FORMAT_TABLE_STRING, format_cb_window_cell_width},
    {"window_end_flag", FORMAT_TABLE_STRING, format_cb_window_end_flag},
    {"window_flags", FORMAT_TABLE_STRING, format_cb_window_flags},
    {"window_format", FORMAT_TABLE_STRING, format_cb_window_format},
    {"window_height", FORMAT_TABLE_STRING, format_cb_window_height},
    {"window_id", FORMAT_TABLE_STRING, format_cb_window_id},
    {"window_index", FORMAT_TABLE_STRING, format_cb_window_index},
    {"window_last_flag", FORMAT_TABLE_STRING, format_cb_window_last_flag},
    {"window_layout", FORMAT_TABLE_STRING, format_cb_window_layout},
    {"window_linked", FORMAT_TABLE_STRING, format_cb_window_linked},
    {"window_linked_sessions", FORMAT_TABLE_STRING, format_cb_window_linked_sessions},
    {"window_linked_sessions_list", FORMAT_TABLE_STRING, format_cb_window_linked_sessions_list},
    {"window_manual_height", FORMAT_TABLE_STRING, format_cb_window_manual_height},
    {"window_manual_width", FORMAT_TABLE_STRING, format_cb_window_manual_width},
    {"window_modal_pane", FORMAT_TABLE_STRING, format_cb_window_modal_pane},
    {"window_name", FORMAT_TABLE_STRING, format_cb_window_name},
    {"window_panes", FORMAT_TABLE_STRING, format_cb_window_panes},
    {"window_raw_flags", FORMAT_TABLE_STRING, format_cb_window_raw_flags},
    {"window_silence_flag", FORMAT_TABLE_STRING, format_cb_window_silence_flag},
    {"window_stack_index", FORMAT_TABLE_STRING, format_cb_window_stack_index},
    {"window_start_flag", FORMAT_TABLE_STRING, format_cb_window_start_flag},
    {"window_visible_layout", FORMAT_TABLE_STRING, format_cb_window_visible_layout},
    {"window_width", FORMAT_TABLE_STRING, format_cb_window_width},
    {"window_zoomed_flag", FORMAT_TABLE_STRING, format_cb_window_zoomed_flag},
    {"wrap_flag", FORMAT_TABLE_STRING, format_cb_wrap_flag},
};

// Every reference of every status line redraw asks, so the names are also kept in a hash table
// (open addressing, FNV-1a); the sorted table stays the list format_each walks.
#define FORMAT_TABLE_SLOTS 1024

// For each byte the exclusive or comes before the multiplication, which is what makes this the
// "1a" variant. The product wraps at 32 bits, as unsigned arithmetic does. Bytes are taken as
// unsigned, so those above 127 hash alike whether or not char is signed.
static uint32_t format_table_hash(const char *key) {
  uint32_t h = 2166136261U;
  for (const char *cp = key; *cp != '\0'; cp++)
    h = (h ^ (unsigned char)*cp) * 16777619U;
  return h;
}

// Finds a variable by its exact name, or gives null when there is none. The first call builds the
// hash table; after that a lookup costs one hash and a few comparisons. The result points into
// format_table and stays good for the whole run.
const struct format_table_entry *format_table_get(const char *key) {
  static const struct format_table_entry *slots[FORMAT_TABLE_SLOTS];
  static bool first[256];  // the first characters of the names: conditions ("#{...") fail at once
  static bool ready;
  if (!ready) {
    // With fewer than 512 names in 1024 slots there are always empty ones, and both probing loops
    // depend on that to end. The check runs at compile time, so adding too many variables stops
    // the build.
    static_assert(sizeof format_table / sizeof format_table[0] < FORMAT_TABLE_SLOTS / 2,
                  "the hash table of format variables is too small");
    for (const struct format_table_entry &fte : format_table) {
      uint32_t i = format_table_hash(fte.key) % FORMAT_TABLE_SLOTS;
      // When a slot is taken the next one is tried, and after 1023 comes 0. Lookup must step in
      // the same way or it would miss names that were moved on.
      while (slots[i] != nullptr)
        i = (i + 1) % FORMAT_TABLE_SLOTS;
      // Stores the address of the array's own entry, which is why the loop variable is a
      // reference: a copy would be gone after the pass.
      slots[i] = &fte;
      first[(unsigned char)fte.key[0]] = true;
    }
    ready = true;
  }
  // An empty key stops here too, since its first character is the terminator and no name begins
  // with that.
  if (!first[(unsigned char)key[0]])
    return nullptr;
  // Starts where the name would have been put. Entries are not removed, so an empty slot shows
  // that the name is not in the table.
  for (uint32_t i = format_table_hash(key) % FORMAT_TABLE_SLOTS; slots[i] != nullptr;
       i = (i + 1) % FORMAT_TABLE_SLOTS) {
    // Different names can share a hash or lie in each other's path, so the text itself decides.
    if (strcmp(slots[i]->key, key) == 0)
      return slots[i];
  }
  return nullptr;
}

const struct format_table_entry *format_table_first(unsigned int *n) {
  *n = sizeof format_table / sizeof format_table[0];
  // The array has no end marker, so a caller that walks it must stop after *n entries.
  return format_table;
}
