// pipe-pane: connect a pane to a shell command, its output to the command's input (-O, the
// default) and the command's output into the pane (-I).
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <fcntl.h>
#include <paths.h>
#include <sys/socket.h>
#include <unistd.h>

#include "helper/base/child.h"
#include "helper/base/log.h"
#include "helper/base/osdep.h"
#include "helper/base/xmalloc.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/format/format.h"
#include "helper/ipc/proc.h"
#include "helper/ipc/server.h"
#include "helper/ipc/server_fn.h"
#include "helper/session/window.h"

static enum cmd_retval cmd_pipe_pane_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_pipe_pane_entry = {
    .name = "pipe-pane",
    .alias = "pipep",
    .args = {"IOot:", 0, 1, nullptr},
    .usage = "[-IOo] [-t target-pane] [shell-command]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_pipe_pane_exec,
};

// What the command writes goes into the pane as if typed.
static void cmd_pipe_pane_read_callback(struct bufferevent *, void *data) {
  struct window_pane *wp = (struct window_pane *)data;
  struct evbuffer *evb = bufferevent_get_input(wp->pipe_event);
  size_t available = evbuffer_get_length(evb);
  log_debug("%%%u pipe read %zu", wp->id, available);
  if (wp->event != nullptr)
    bufferevent_write(wp->event, evbuffer_pullup(evb, -1), available);
  evbuffer_drain(evb, available);
}

static void cmd_pipe_pane_write_callback(struct bufferevent *, void *data) {
  struct window_pane *wp = (struct window_pane *)data;
  log_debug("%%%u pipe empty", wp->id);
  if (window_pane_destroy_ready(wp))
    server_destroy_pane(wp, 1);
}

static void cmd_pipe_pane_error_callback(struct bufferevent *, short, void *data) {
  struct window_pane *wp = (struct window_pane *)data;
  log_debug("%%%u pipe error", wp->id);
  window_pane_close_pipe(wp);
  if (window_pane_destroy_ready(wp))
    server_destroy_pane(wp, 1);
}

static enum cmd_retval cmd_pipe_pane_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct cmd_find_state *target = cmdq_get_target(item);
  struct client *tc = cmdq_get_target_client(item);
  struct window_pane *wp = target->wp;

  if (wp->fd == -1 || (wp->flags & PANE_EXITED)) {
    cmdq_error(item, "target pane has exited");
    return CMD_RETURN_ERROR;
  }

  int old_fd = wp->pipe_fd;
  if (wp->pipe_fd != -1) {
    window_pane_close_pipe(wp);
    if (window_pane_destroy_ready(wp)) {
      server_destroy_pane(wp, 1);
      return CMD_RETURN_NORMAL;
    }
  }

  const char *cmd = args_count(args) != 0 ? args_string(args, 0) : nullptr;
  if (cmd == nullptr || *cmd == '\0')
    return CMD_RETURN_NORMAL;
  if (args_has(args, 'o') && old_fd != -1)
    return CMD_RETURN_NORMAL;

  int in, out;
  if (args_has(args, 'I')) {
    in = 1;
    out = args_has(args, 'O');
  } else {
    in = 0;
    out = 1;
  }

  int pipe_fd[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, PF_UNSPEC, pipe_fd) != 0) {
    cmdq_error(item, "socketpair error: %s", strerror(errno));
    return CMD_RETURN_ERROR;
  }

  // Values a program controls (its title, its directory) are quoted as data in the command.
  struct format_tree *ft = format_create_defaults(item, tc, target->s, target->wl, wp);
  char *expanded = format_expand_shell(ft, cmd, 1);
  format_free(ft);

  // The command's child runs in the server's memory until it execs, so a server holding a long
  // history does not copy it for a shell that replaces it at once. It leads a process group of
  // its own, reads what the pane shows and writes what the pane is sent, or /dev/null.
  sigset_t set, oldset;
  sigfillset(&set);
  sigprocmask(SIG_BLOCK, &set, &oldset);
  int null_fd = open(_PATH_DEVNULL, O_RDWR | O_CLOEXEC);
  char *argv[] = {const_cast<char *>("sh"), const_cast<char *>("-c"), expanded, nullptr};
  struct child_exec ce;
  child_exec_init(&ce);
  ce.file = _PATH_BSHELL;
  ce.argv = argv;
  ce.envp = environ;  // the server's own, as execl passes it
  ce.new_group = 1;
  ce.stdio[STDIN_FILENO] = out ? pipe_fd[1] : null_fd;
  ce.stdio[STDOUT_FILENO] = in ? pipe_fd[1] : null_fd;
  ce.stdio[STDERR_FILENO] = null_fd;
  ce.fail = null_fd == -1;
  ce.mask = &oldset;
  pid_t pid = child_exec_start(&ce);
  int saved = errno;
  if (null_fd != -1)
    close(null_fd);
  if (pid == -1) {
    sigprocmask(SIG_SETMASK, &oldset, nullptr);
    cmdq_error(item, "fork error: %s", strerror(saved));
    free(expanded);
    close(pipe_fd[0]);
    close(pipe_fd[1]);
    return CMD_RETURN_ERROR;
  }
  sigprocmask(SIG_SETMASK, &oldset, nullptr);
  close(pipe_fd[1]);
  free(expanded);

  wp->pipe_fd = pipe_fd[0];
  wp->pipe_offset = wp->offset;
  setblocking(wp->pipe_fd, 0);
  wp->pipe_event = bufferevent_socket_new(proc_event_base, wp->pipe_fd, 0);
  if (wp->pipe_event == nullptr)
    fatalx("out of memory");
  bufferevent_setcb(wp->pipe_event, cmd_pipe_pane_read_callback, cmd_pipe_pane_write_callback,
                    cmd_pipe_pane_error_callback, wp);
  if (out)
    bufferevent_enable(wp->pipe_event, EV_WRITE);
  if (in)
    bufferevent_enable(wp->pipe_event, EV_READ);
  return CMD_RETURN_NORMAL;
}
