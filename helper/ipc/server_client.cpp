#include "helper/ipc/server_client.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/time.h>
#include <unistd.h>

#include <vector>

#include "helper/cmd/arguments.h"
#include "helper/cmd/cfg.h"
#include "helper/cmd/cmd_parse.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/ipc/cmd_wait_for.h"
#include "helper/base/compat.h"
#include "helper/format/environ.h"
#include "helper/session/mode_services.h"
#include "helper/ipc/events.h"
#include "helper/format/format.h"
#include "helper/base/log.h"
#include "helper/format/options.h"
#include "helper/base/osdep.h"
#include "helper/ipc/control.h"
#include "helper/ipc/server.h"
#include "helper/ipc/server_cfg.h"
#include "helper/ipc/server_client_latest.h"
#include "helper/screen/input.h"
#include "helper/ipc/server_fn.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/session/window_size.h"
#include "helper/ipc/screen_redraw.h"
#include "helper/tty/tty_features.h"
#include "helper/tty/tty_services.h"
#include "helper/base/xmalloc.h"
#include "helper/ipc/format_loop.h"

// Seconds a client has to read its exit message, or to let its output drain, before it is lost.
#define CLIENT_EXIT_SECONDS 10

// Seconds after which a paste that never ended no longer holds a client being identified.
#define SERVER_CLIENT_PASTE_TIME_LIMIT 6

// Identification may repeat these messages; beyond these counts the client is dropped, so that
// no peer can make the server hold an unbounded environment or capability list.
#define CLIENT_ENVIRON_MAX 16384
#define CLIENT_TERMINFO_MAX 16384

static void server_client_exit_timer(int, short, void *arg);

struct client *server_client_create(int fd) {
  setblocking(fd, 0);

  struct client *c = static_cast<struct client *>(xcalloc(1, sizeof *c));
  c->references = 1;
  c->peer = proc_add_peer(server_proc, fd, server_client_handle_message, c);

  if (gettimeofday(&c->creation_time, nullptr) != 0)
    fatal("gettimeofday failed");
  c->activity_time = c->creation_time;
  c->last_activity_time = c->creation_time;

  c->environ = environ_create();
  c->fd = -1;
  c->out_fd = -1;
  c->queue = cmdq_new();
  c->files = new client_files();
  c->flags |= CLF_FOCUSED;
  c->tty.client = c;
  c->tty.sx = 80;
  c->tty.sy = 24;
  TAILQ_INIT(&c->input_requests);
  c->tty.sx = 80;
  c->tty.sy = 24;
  for (int i = 0; i < 10; i++)
    c->theme_colours[i] = 8;
  status_init(c);

  evtimer_assign(&c->exit_timer, proc_event_base, server_client_exit_timer, c);
  server_client_init_keys(c);

  TAILQ_INSERT_TAIL(&clients, c, entry);
  log_debug("new client %p", c);
  return c;
}

void server_client_lost(struct client *c) {
  if (c == cfg_client)
    cfg_client = nullptr;
  // Whether the client counted towards its session's attached clients and its windows' sizes.
  int counted = c->session != nullptr && !(c->flags & CLF_UNATTACHEDFLAGS);
  c->flags |= CLF_DEAD;
  server_client_clear_overlay(c);

  // Every stream of the client ends, interrupted.
  for (auto &it : *c->files) {
    struct client_file *cf = it.second;
    cf->error = EINTR;
    file_fire_done(cf);
  }

  input_cancel_requests(c);
  status_prompt_clear(c);
  status_message_clear(c);
  status_free(c);
  TAILQ_REMOVE(&clients, c, entry);
  log_debug("lost client %p", c);

  // Items of the client waiting on channels or events go on (and so leave the queue).
  cmd_wait_for_client_lost(c);
  cmdq_next(c);
  if (c->flags & CLF_ATTACHED)
    log_debug("lost attached client %p", c);
  // No window keeps a lost client as the one that used it last.
  if (server_client_forget_latest(c))
    counted = 1;
  // The client is still whole while its detaching is announced.
  if (c->flags & CLF_ATTACHED)
    events_fire_client("client-detached", c);
  // Only a client that was announced as created is announced as closed.
  if (c->name != nullptr && (c->flags & (CLF_CONTROL | CLF_TERMINAL)))
    events_fire_client("client-closed", c);
  if (c->flags & CLF_CONTROL)
    control_stop(c);
  if (c->flags & CLF_TERMINAL)
    tty_free(&c->tty);
  redraw_free_scene(c->scene);
  c->scene = nullptr;
  free(c->term_type);
  c->term_type = nullptr;
  format_lost_client(c);

  free(c->title);
  c->title = nullptr;
  free(c->path);
  c->path = nullptr;
  free((void *)c->cwd);
  c->cwd = nullptr;
  free(c->term_name);
  c->term_name = nullptr;
  free(c->ttyname);
  c->ttyname = nullptr;
  for (unsigned int i = 0; i < c->term_ncaps; i++)
    free(c->term_caps[i]);
  free(c->term_caps);
  c->term_caps = nullptr;
  c->term_ncaps = 0;
  free(c->exit_session);
  c->exit_session = nullptr;
  free(c->exit_message);
  c->exit_message = nullptr;

  if (event_initialized(&c->exit_timer))
    evtimer_del(&c->exit_timer);
  server_client_free_keys(c);

  environ_free(c->environ);
  c->environ = nullptr;

  proc_remove_peer(c->peer);
  c->peer = nullptr;

  if (c->out_fd != -1)
    close(c->out_fd);
  c->out_fd = -1;
  if (c->fd != -1)
    close(c->fd);
  c->fd = -1;

  // A lost client shows no session: what is still queued for it (keys behind a command that
  // waits) runs later, when the session may be gone, and no session forgets it when it goes.
  c->session = nullptr;
  c->last_session = nullptr;

  server_client_keep_lost(c);
  server_client_unref(c);

  server_add_accept(0);
  // The client no longer counts towards its session's attached clients nor its windows' sizes.
  // One that had already stopped counting (it exited, or its session ended) changes neither:
  // working every size out again for each made many clients going at once slow.
  if (counted)
    recalculate_sizes();
  server_check_unattached();
  server_update_socket();
}

void server_client_check_exit(struct client *c, int force) {
  if (!(c->flags & CLF_EXIT) || (c->flags & (CLF_EXITED | CLF_DEAD)))
    return;

  if (c->flags & CLF_CONTROL) {
    if (force)
      control_discard_all(c);
    else
      control_discard(c);
    if (!force && !control_all_done(c)) {
      if (!evtimer_pending(&c->exit_timer, nullptr)) {
        struct timeval tv = {CLIENT_EXIT_SECONDS, 0};
        evtimer_add(&c->exit_timer, &tv);
      }
      return;
    }
  }
  if (!force) {
    for (auto &it : *c->files) {
      if (evbuffer_get_length(it.second->buffer) != 0) {
        if (!evtimer_pending(&c->exit_timer, nullptr)) {
          struct timeval tv = {CLIENT_EXIT_SECONDS, 0};
          evtimer_add(&c->exit_timer, &tv);
        }
        return;
      }
    }
  }

  c->flags |= CLF_EXITED;
  struct timeval tv = {CLIENT_EXIT_SECONDS, 0};
  evtimer_add(&c->exit_timer, &tv);

  switch (c->exit_type) {
  case CLIENT_EXIT_RETURN: {
    size_t msize = c->exit_message != nullptr ? strlen(c->exit_message) + 1 : 0;
    size_t size = sizeof c->retval + msize;
    char *data = static_cast<char *>(xmalloc(size));
    memcpy(data, &c->retval, sizeof c->retval);
    if (msize != 0)
      memcpy(data + sizeof c->retval, c->exit_message, msize);
    proc_send(c->peer, MSG_EXIT, -1, data, size);
    free(data);
    break;
  }
  case CLIENT_EXIT_SHUTDOWN:
    proc_send(c->peer, MSG_SHUTDOWN, -1, nullptr, 0);
    break;
  case CLIENT_EXIT_DETACH: {
    const char *name = c->exit_session != nullptr ? c->exit_session : "";
    proc_send(c->peer, c->exit_msgtype, -1, name, strlen(name) + 1);
    break;
  }
  }
  free(c->exit_session);
  c->exit_session = nullptr;
  free(c->exit_message);
  c->exit_message = nullptr;
}

static void server_client_exit_timer(int, short, void *arg) {
  struct client *c = static_cast<struct client *>(arg);
  log_debug("%s: client %s", __func__, c->name != nullptr ? c->name : "(unnamed)");
  if (c->flags & (CLF_SUSPENDED | CLF_DEAD))
    return;
  if (c->flags & CLF_EXITED) {
    log_debug("%s: client took too long to exit", __func__);
    server_client_lost(c);
    return;
  }
  log_debug("%s: client took too long to flush", __func__);
  server_client_check_exit(c, 1);
}

// Panes whose mode draws from the pane's styles hear that the styles changed.
static void server_client_check_style_changes(void) {
  for (auto &it : all_window_panes) {
    struct window_pane *wp = it.second;
    if (!(wp->flags & PANE_STYLECHANGED) || wp->modes.empty())
      continue;
    // Heard once: the flag itself stays up until the pane is drawn, which for a pane that no
    // client shows is never, and every pass of the loop redrew the whole of the mode's screen.
    wp->flags = (wp->flags & ~PANE_STYLECHANGED) | PANE_STYLEPENDING;
    struct window_mode_entry *wme = wp->modes.front();
    if (wme->mode->style_changed != nullptr)
      wme->mode->style_changed(wme);
  }
}

void server_client_loop(void) {
  server_client_check_window_resizes();
  server_client_check_style_changes();
  struct client *c;
  TAILQ_FOREACH(c, &clients, entry) {
    server_client_check_exit(c, 0);
    if (c->session == nullptr || c->session->curw == nullptr)
      continue;
    // A status line about to be redrawn may show what pane modes display: they update first.
    if ((c->flags & (CLF_CONTROL | CLF_SUSPENDED | CLF_REDRAW_STATUS)) == CLF_REDRAW_STATUS) {
      for (struct window_pane *wp : c->session->curw->window->panes) {
        if (wp->modes.empty())
          continue;
        struct window_mode_entry *wme = wp->modes.front();
        if (wme->mode->update != nullptr)
          wme->mode->update(wme);
      }
    }
    if (c->flags & (CLF_CONTROL | CLF_SUSPENDED))
      continue;
    if (!(c->flags & CLF_TERMINAL) || c->tty.term == nullptr)
      continue;
    server_client_check_redraw(c);
    server_client_reset_state(c);
  }
  server_client_check_panes();
}

static enum cmd_retval server_client_read_only(struct cmdq_item *item, void *) {
  cmdq_error(item, "client is read-only");
  return CMD_RETURN_ERROR;
}

static enum cmd_retval server_client_default_command(struct cmdq_item *item, void *) {
  struct client *c = cmdq_get_client(item);
  struct cmd_list *cmdlist = options_get_command(global_options, "default-client-command");
  struct cmdq_item *new_item;
  if (cmdlist == nullptr)
    new_item = cmdq_get_error("no default command");
  else if ((c->flags & CLF_READ_ONLY) && !cmd_list_all_have(cmdlist, ENTRY_READ_ONLY))
    new_item = cmdq_get_callback(server_client_read_only, nullptr);
  else
    new_item = cmdq_get_command(cmdlist, nullptr);
  cmdq_insert_after(item, new_item);
  return CMD_RETURN_NORMAL;
}

static enum cmd_retval server_client_command_done(struct cmdq_item *item, void *) {
  struct client *c = cmdq_get_client(item);
  if (!(c->flags & CLF_ATTACHED))
    c->flags |= CLF_EXIT;
  else if (!(c->flags & CLF_EXIT)) {
    if (c->flags & CLF_CONTROL)
      control_ready(c);
    if ((c->flags & CLF_TERMINAL) && c->tty.term != nullptr)
      tty_send_requests(&c->tty);
  }
  return CMD_RETURN_NORMAL;
}

// The client's terminal changed size.
static void server_client_dispatch_resize(struct client *c) {
  if ((c->flags & CLF_CONTROL) || !(c->flags & CLF_TERMINAL))
    return;
  tty_resize(&c->tty);
  tty_repeat_requests(&c->tty, 0);
  // An overlay that cannot follow the new size goes.
  if (c->overlay_resize == nullptr)
    server_client_clear_overlay(c);
  else
    c->overlay_resize(c, c->overlay_data);
  recalculate_sizes();
  tty_update_client_offset(c);
  c->flags |= CLF_REDRAW_ALL;
  if (c->session != nullptr)
    events_fire_client("client-resized", c);
}

// A suspended or locked client is back: its terminal is started again and redrawn.
static void server_client_dispatch_wakeup(struct client *c) {
  if (!(c->flags & CLF_SUSPENDED))
    return;
  c->flags &= ~CLF_SUSPENDED;
  if (c->fd == -1 || c->session == nullptr)
    return;
  if (gettimeofday(&c->activity_time, nullptr) != 0)
    fatal("gettimeofday failed");
  if (c->tty.term != nullptr)
    tty_start_tty(&c->tty);
  c->flags |= CLF_REDRAW_ALL;
  recalculate_sizes();
}

int server_client_open(struct client *c, char **cause) {
  if (c->flags & CLF_CONTROL)
    return 0;
  const char *ttynam = c->ttyname != nullptr ? c->ttyname : "";
  if (strcmp(ttynam, "/dev/tty") == 0) {
    xasprintf(cause, "can't use %s", ttynam);
    return -1;
  }
  for (int fd = 0; fd < 3; fd++) {
    const char *own = isatty(fd) ? ttyname(fd) : nullptr;
    if (own != nullptr && strcmp(own, ttynam) == 0) {
      xasprintf(cause, "can't use %s", ttynam);
      return -1;
    }
  }
  if (!(c->flags & CLF_TERMINAL)) {
    *cause = xstrdup("not a terminal");
    return -1;
  }
  if (tty_open(&c->tty, cause) != 0)
    return -1;
  server_client_update_theme_colours(c);
  return 0;
}

static int server_client_dispatch_command(struct client *c, struct imsg *imsg) {
  // Queues run only for identified clients: a command sent earlier would wait there unbounded,
  // and a client of this program never sends one before its identification ends.
  if (!(c->flags & CLF_IDENTIFIED))
    return -1;
  if (c->flags & CLF_EXIT)
    return 0;

  size_t len = imsg_get_len(imsg);
  struct msg_command data;
  if (len < sizeof data)
    return -1;
  memcpy(&data, imsg->data, sizeof data);

  char *buf = static_cast<char *>(imsg->data) + sizeof data;
  len -= sizeof data;
  if (len > 0 && buf[len - 1] != '\0')
    return -1;

  int argc = data.argc;
  char **argv;
  if (cmd_unpack_argv(buf, len, argc, &argv) != 0) {
    cmdq_append(c, cmdq_get_error("command too long"));
    c->flags |= CLF_EXIT;
    return 0;
  }

  struct cmdq_item *item;
  if (argc == 0) {
    item = cmdq_get_callback(server_client_default_command, nullptr);
  } else {
    struct args_value *values = args_from_vector(argc, argv);
    struct cmd_parse_result *pr = cmd_parse_from_arguments(values, (unsigned int)argc, nullptr);
    args_free_values(values, (unsigned int)argc);
    free(values);
    cmd_free_argv(argc, argv);

    switch (pr->status) {
    case CMD_PARSE_ERROR:
      item = cmdq_get_error(pr->error);
      free(pr->error);
      cmdq_append(c, item);
      c->flags |= CLF_EXIT;
      return 0;
    case CMD_PARSE_SUCCESS:
      break;
    }
    struct cmd_list *cmdlist = pr->cmdlist;
    if ((c->flags & CLF_READ_ONLY) && !cmd_list_all_have(cmdlist, ENTRY_READ_ONLY))
      item = cmdq_get_callback(server_client_read_only, nullptr);
    else
      item = cmdq_get_command(cmdlist, nullptr);
    cmd_list_free(cmdlist);
  }
  cmdq_append(c, item);
  cmdq_append(c, cmdq_get_callback(server_client_command_done, nullptr));
  return 0;
}

// A string payload is never empty and ends with its NUL.
static const char *server_client_string(struct imsg *imsg) {
  size_t len = imsg_get_len(imsg);
  if (len == 0 || static_cast<char *>(imsg->data)[len - 1] != '\0')
    return nullptr;
  return static_cast<char *>(imsg->data);
}

static void server_client_identify_done(struct client *c) {
  c->flags |= CLF_IDENTIFIED;

  if (c->term_name == nullptr || *c->term_name == '\0') {
    free(c->term_name);
    c->term_name = xstrdup("unknown");
  }

  // The name is what the peer says its terminal is, and control clients are told it in
  // notifications: it is kept only in a visible encoding, so it cannot carry a line break.
  if (c->ttyname != nullptr && *c->ttyname != '\0')
    c->name = clean_name(c->ttyname, 0);
  if (c->name == nullptr) {
    char *name;
    xasprintf(&name, "client-%ld", (long)c->pid);
    c->name = name;
  }
  log_debug("client %p name is %s", c, c->name);

  // A client whose standard input is a terminal gets it set up; the output descriptor is not
  // needed, everything is drawn through the input's terminal.
  if (c->flags & CLF_CONTROL)
    control_start(c);
  else {
    if (c->fd != -1) {
      if (tty_init(&c->tty, c) != 0) {
        close(c->fd);
        c->fd = -1;
      } else {
        tty_resize(&c->tty);
        c->flags |= CLF_TERMINAL;
      }
    }
    if (c->out_fd != -1) {
      close(c->out_fd);
      c->out_fd = -1;
    }
  }

  // A plain command client is no client anyone sees: only control and terminal clients are
  // announced.
  if (c->flags & (CLF_CONTROL | CLF_TERMINAL))
    events_fire_client("client-created", c);

  // Paste state older than the limit is stale: a client (always a new one, whose paste time is 0)
  // starts outside any paste.
  if (c->flags & (CLF_BRACKET_PASTE | CLF_ASSUME_PASTE)) {
    struct timeval now, since;
    gettimeofday(&now, nullptr);
    timersub(&now, &c->paste_time, &since);
    if (since.tv_sec >= SERVER_CLIENT_PASTE_TIME_LIMIT) {
      c->flags &= ~(CLF_BRACKET_PASTE | CLF_ASSUME_PASTE);
      log_debug("%s: paste time limit exceeded", c->name);
    }
  }

  if (!(c->flags & CLF_EXIT) && !cfg_finished && c == TAILQ_FIRST(&clients))
    start_cfg();
}

// Handles one identification message; -1 when it breaks its length rule.
static int server_client_dispatch_identify(struct client *c, struct imsg *imsg) {
  if (c->flags & CLF_IDENTIFIED)
    return -1;

  size_t len = imsg_get_len(imsg);
  const char *s;
  int fd;

  switch (imsg->hdr.type) {
  case MSG_IDENTIFY_FEATURES: {
    int feat;
    if (len != sizeof feat)
      return -1;
    memcpy(&feat, imsg->data, sizeof feat);
    c->term_features |= feat;
    log_debug("client %p IDENTIFY_FEATURES %s", c, tty_get_features(feat));
    break;
  }
  case MSG_IDENTIFY_FLAGS: {
    int flags;
    if (len != sizeof flags)
      return -1;
    memcpy(&flags, imsg->data, sizeof flags);
    c->flags |= (uint64_t)(int64_t)flags & CLF_IDENTIFY_MASK;
    log_debug("client %p IDENTIFY_FLAGS %#x", c, flags);
    break;
  }
  case MSG_IDENTIFY_LONGFLAGS: {
    uint64_t longflags;
    if (len != sizeof longflags)
      return -1;
    memcpy(&longflags, imsg->data, sizeof longflags);
    c->flags |= longflags & CLF_IDENTIFY_MASK;
    log_debug("client %p IDENTIFY_LONGFLAGS %#llx", c, (unsigned long long)longflags);
    break;
  }
  case MSG_IDENTIFY_TERM:
    if ((s = server_client_string(imsg)) == nullptr)
      return -1;
    free(c->term_name);
    c->term_name = xstrdup(s);
    log_debug("client %p IDENTIFY_TERM %s", c, s);
    break;
  case MSG_IDENTIFY_TERMINFO:
    if ((s = server_client_string(imsg)) == nullptr || c->term_ncaps >= CLIENT_TERMINFO_MAX)
      return -1;
    c->term_caps = static_cast<char **>(
        xreallocarray(c->term_caps, c->term_ncaps + 1, sizeof *c->term_caps));
    c->term_caps[c->term_ncaps++] = xstrdup(s);
    log_debug("client %p IDENTIFY_TERMINFO %s", c, s);
    break;
  case MSG_IDENTIFY_TTYNAME:
    if ((s = server_client_string(imsg)) == nullptr)
      return -1;
    free(c->ttyname);
    c->ttyname = xstrdup(s);
    log_debug("client %p IDENTIFY_TTYNAME %s", c, s);
    break;
  case MSG_IDENTIFY_CWD: {
    if ((s = server_client_string(imsg)) == nullptr)
      return -1;
    const char *home;
    if (access(s, X_OK) == 0)
      home = s;
    else if ((home = find_home()) == nullptr)
      home = "/";
    free((void *)c->cwd);
    c->cwd = xstrdup(home);
    log_debug("client %p IDENTIFY_CWD %s", c, s);
    break;
  }
  case MSG_IDENTIFY_STDIN:
  case MSG_IDENTIFY_STDOUT:
    if (len != 0)
      return -1;
    fd = imsg_get_fd(imsg);
    if (imsg->hdr.type == MSG_IDENTIFY_STDIN) {
      if (c->fd != -1)
        close(c->fd);
      c->fd = fd;
      log_debug("client %p IDENTIFY_STDIN %d", c, fd);
    } else {
      if (c->out_fd != -1)
        close(c->out_fd);
      c->out_fd = fd;
      log_debug("client %p IDENTIFY_STDOUT %d", c, fd);
    }
    break;
  case MSG_IDENTIFY_ENVIRON: {
    if ((s = server_client_string(imsg)) == nullptr)
      return -1;
    if (strchr(s, '=') == nullptr)
      break;
    if (c->environ->tree.size() >= CLIENT_ENVIRON_MAX)
      return -1;
    environ_put(c->environ, s, 0);
    log_debug("client %p IDENTIFY_ENVIRON %s", c, s);
    break;
  }
  case MSG_IDENTIFY_CLIENTPID: {
    int pid;
    if (len != sizeof pid)
      return -1;
    memcpy(&pid, imsg->data, sizeof pid);
    c->pid = pid;
    log_debug("client %p IDENTIFY_CLIENTPID %ld", c, (long)c->pid);
    break;
  }
  case MSG_IDENTIFY_DONE:
    if (len != 0)
      return -1;
    server_client_identify_done(c);
    break;
  default:
    break;
  }
  return 0;
}

void server_client_handle_message(struct imsg *imsg, void *arg) {
  struct client *c = static_cast<struct client *>(arg);

  if (c->flags & CLF_DEAD)
    return;
  if (imsg == nullptr) {
    server_client_lost(c);
    return;
  }
  // A client the access list refused is told so and nothing else.
  if (c->denied)
    return;

  uint32_t type = imsg->hdr.type;
  if (type < MSG_IDENTIFY_FLAGS || type > MSG_WRITE_DONE)
    return;
  size_t len = imsg_get_len(imsg);
  int rv = 0;

  switch (type) {
  case MSG_IDENTIFY_FEATURES:
  case MSG_IDENTIFY_FLAGS:
  case MSG_IDENTIFY_LONGFLAGS:
  case MSG_IDENTIFY_TERM:
  case MSG_IDENTIFY_TERMINFO:
  case MSG_IDENTIFY_TTYNAME:
  case MSG_IDENTIFY_CWD:
  case MSG_IDENTIFY_STDIN:
  case MSG_IDENTIFY_STDOUT:
  case MSG_IDENTIFY_ENVIRON:
  case MSG_IDENTIFY_CLIENTPID:
  case MSG_IDENTIFY_DONE:
    rv = server_client_dispatch_identify(c, imsg);
    break;
  case MSG_COMMAND:
    rv = server_client_dispatch_command(c, imsg);
    break;
  case MSG_RESIZE:
    if (len != 0) {
      rv = -1;
      break;
    }
    server_client_dispatch_resize(c);
    break;
  case MSG_UNLOCK:
  case MSG_WAKEUP:
    if (len != 0) {
      rv = -1;
      break;
    }
    server_client_dispatch_wakeup(c);
    break;
  case MSG_EXITING:
    if (len != 0) {
      rv = -1;
      break;
    }
    // Sizes change only when the client still counted towards them: a client already parted
    // from its session (ended, or saying so again) changes none, and working every window's size
    // out again for each such message made many clients exiting at once slow.
    if (c->session != nullptr) {
      c->session = nullptr;
      recalculate_sizes();
    }
    if (c->flags & CLF_TERMINAL)
      tty_close(&c->tty);
    proc_send(c->peer, MSG_EXITED, -1, nullptr, 0);
    break;
  case MSG_SHELL: {
    if (len != 0) {
      rv = -1;
      break;
    }
    const char *shell = options_get_string(global_s_options, "default-shell");
    if (!checkshell(shell))
      shell = "/bin/sh";
    proc_send(c->peer, MSG_SHELL, -1, shell, strlen(shell) + 1);
    proc_kill_peer(c->peer);
    break;
  }
  case MSG_WRITE_READY:
    rv = file_write_ready(c->files, imsg);
    break;
  case MSG_WRITE_DONE:
    rv = file_write_done(c->files, imsg);
    break;
  case MSG_READ:
    rv = file_read_data(c->files, imsg);
    break;
  case MSG_READ_DONE:
    rv = file_read_done(c->files, imsg);
    break;
  default:
    break;
  }

  if (rv != 0) {
    log_debug("client %p invalid message type %d", c, type);
    proc_kill_peer(c->peer);
  }
}

void server_client_set_flags(struct client *c, const char *flags) {
  char *copy = xstrdup(flags);
  char *s = copy;
  char *next;
  while ((next = strsep(&s, ",")) != nullptr) {
    int not_ = *next == '!';
    if (not_)
      next++;

    uint64_t flag = 0;
    if (strcmp(next, "read-only") == 0)
      flag = CLF_READ_ONLY;
    else if (strcmp(next, "ignore-size") == 0)
      flag = CLF_IGNORE_SIZE;
    else if (strcmp(next, "no-detach-on-destroy") == 0)
      flag = CLF_NO_DETACH_ON_DESTROY;
    else if (c->flags & CLF_CONTROL) {
      if (strcmp(next, "pause-after") == 0) {
        c->pause_age = 0;
        flag = CLF_PAUSE_AFTER;
      } else if (sscanf(next, "pause-after=%u", &c->pause_age) == 1) {
        c->pause_age *= 1000;
        flag = CLF_PAUSE_AFTER;
      } else if (strcmp(next, "no-output") == 0) {
        flag = CLF_NO_OUTPUT;
        control_reset_offsets(c);
      }
      else if (strcmp(next, "wait-exit") == 0)
        flag = CLF_WAIT_EXIT;
      else if (strcmp(next, "new-layouts") == 0)
        flag = CLF_NEW_LAYOUTS;
    }
    if (flag == 0)
      continue;

    log_debug("client %s set flag %s", c->name, next);
    if (not_) {
      if (c->flags & CLF_READ_ONLY)
        flag &= ~CLF_READ_ONLY;
      c->flags &= ~flag;
    } else {
      c->flags |= flag;
    }
  }
  free(copy);
  proc_send(c->peer, MSG_FLAGS, -1, &c->flags, sizeof c->flags);
}

const char *server_client_get_flags(struct client *c) {
  static char s[256];
  *s = '\0';
  if (c->flags & CLF_ATTACHED)
    strlcat(s, "attached,", sizeof s);
  if (c->flags & CLF_FOCUSED)
    strlcat(s, "focused,", sizeof s);
  if (c->flags & CLF_CONTROL)
    strlcat(s, "control-mode,", sizeof s);
  if (c->flags & CLF_IGNORE_SIZE)
    strlcat(s, "ignore-size,", sizeof s);
  if (c->flags & CLF_NO_DETACH_ON_DESTROY)
    strlcat(s, "no-detach-on-destroy,", sizeof s);
  if (c->flags & CLF_NO_OUTPUT)
    strlcat(s, "no-output,", sizeof s);
  if (c->flags & CLF_WAIT_EXIT)
    strlcat(s, "wait-exit,", sizeof s);
  if (c->flags & CLF_NEW_LAYOUTS)
    strlcat(s, "new-layouts,", sizeof s);
  if (c->flags & CLF_PAUSE_AFTER) {
    char tmp[32];
    xsnprintf(tmp, sizeof tmp, "pause-after=%u,", c->pause_age / 1000);
    strlcat(s, tmp, sizeof s);
  }
  if (c->flags & CLF_READ_ONLY)
    strlcat(s, "read-only,", sizeof s);
  if (c->flags & CLF_SUSPENDED)
    strlcat(s, "suspended,", sizeof s);
  if (c->flags & CLF_UTF8)
    strlcat(s, "UTF-8,", sizeof s);
  if (*s != '\0')
    s[strlen(s) - 1] = '\0';
  return s;
}

void server_client_suspend(struct client *c) {
  if (c->session == nullptr || (c->flags & (CLF_CONTROL | CLF_SUSPENDED | CLF_EXIT | CLF_DEAD)))
    return;
  if (c->flags & CLF_TERMINAL)
    tty_stop_tty(&c->tty);
  c->flags |= CLF_SUSPENDED;
  proc_send(c->peer, MSG_SUSPEND, -1, nullptr, 0);
}

void server_client_exec(struct client *c, const char *cmd) {
  if (*cmd == '\0')
    return;
  // The shell text comes from whoever ran the command; a client of another user admitted by the
  // access list must not be made to run it, so it is only detached.
  if (server_client_other_user(c)) {
    server_client_detach(c, MSG_DETACH);
    return;
  }
  struct session *s = c->session;
  const char *shell = options_get_string(s != nullptr ? s->options : global_s_options,
                                         "default-shell");
  if (!checkshell(shell))
    shell = "/bin/sh";
  size_t cmdsize = strlen(cmd) + 1;
  size_t shellsize = strlen(shell) + 1;
  char *msg = static_cast<char *>(xmalloc(cmdsize + shellsize));
  memcpy(msg, cmd, cmdsize);
  memcpy(msg + cmdsize, shell, shellsize);
  proc_send(c->peer, MSG_EXEC, -1, msg, cmdsize + shellsize);
  free(msg);
}

void server_client_print(struct client *c, int parse, const char *data, size_t size) {
  char *msg;
  if (!parse) {
    msg = static_cast<char *>(xmalloc(size * 4 + 1));
    char *out = msg;
    for (size_t i = 0; i < size; i++)
      out = vis(out, (u_char)data[i], VIS_OCTAL | VIS_CSTYLE, i + 1 < size ? data[i + 1] : 0);
    *out = '\0';
  } else {
    msg = xstrndup(data, size);
  }
  log_debug("%s: %s", __func__, msg);
  if (c == nullptr) {
    free(msg);
    return;
  }

  if (c->session == nullptr || (c->flags & CLF_CONTROL)) {
    if (!(c->flags & CLF_UTF8)) {
      for (char *cp = msg; *cp != '\0'; cp++) {
        if ((u_char)*cp >= 0x7f)
          *cp = '_';
      }
    }
    if (c->flags & CLF_CONTROL)
      control_write(c, "%s", msg);
    else
      file_print(c, "%s\n", msg);
  } else {
    // An attached client sees the text in view mode on its active pane.
    struct window_pane *wp = c->session->curw->window->active;
    if (window_pane_mode(wp) != 2)
      window_pane_set_mode(wp, nullptr, mode_services.view_mode_table, nullptr, nullptr, nullptr);
    mode_services.view_add_line(wp, parse, "%s", msg);
  }
  free(msg);
}
