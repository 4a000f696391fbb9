// run-shell: run a shell command (or, with -C, commands of this program) after an optional delay,
// its output going to the waiting item, or to a pane when a pane was named or it runs in the
// background.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <sys/wait.h>

#include "helper/base/log.h"
#include "helper/base/osdep.h"
#include "helper/base/xmalloc.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/format/format.h"
#include "helper/ipc/job.h"
#include "helper/ipc/server_client.h"
#include "helper/mode/window_mode.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/status/status.h"

// A line of output longer than this is passed on in pieces rather than held without end.
#define CMD_RUN_SHELL_LINE_MAX 65536
// The longest delay -d accepts, in seconds (a year).
#define CMD_RUN_SHELL_DELAY_MAX (365.0 * 24 * 3600)

static enum args_parse_type cmd_run_shell_args_parse(struct args *, unsigned int, char **);
static enum cmd_retval cmd_run_shell_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_run_shell_entry = {
    .name = "run-shell",
    .alias = "run",
    .args = {"bd:Ct:Es:c:", 0, -1, cmd_run_shell_args_parse},
    .usage = "[-bCE] [-c start-directory] [-d delay] [-t target-pane] [shell-command [argument ...]]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, CMD_FIND_CANFAIL},
    .flags = 0,
    .exec = cmd_run_shell_exec,
};

struct cmd_run_shell_data {
  struct client *client;
  char *cmd;
  struct args_command_state *state;
  char *cwd;
  struct cmdq_item *item;  // none in the background
  struct session *s;
  int wp_id;  // -1: no pane named
  struct event timer;
  int flags;
};

static enum args_parse_type cmd_run_shell_args_parse(struct args *args, unsigned int, char **) {
  if (args_has(args, 'C'))
    return ARGS_PARSE_COMMANDS_OR_STRING;
  return ARGS_PARSE_STRING;
}

// Where output goes when it does not go to the waiting item: the named pane, else the client's
// active pane, else the active pane of the best session.
static struct window_pane *cmd_run_shell_pane(struct cmd_run_shell_data *cdata) {
  struct window_pane *wp = nullptr;
  if (cdata->wp_id != -1)
    wp = window_pane_find_by_id((unsigned int)cdata->wp_id);
  if (wp == nullptr && cdata->client != nullptr && cdata->client->session != nullptr &&
      cdata->client->session->curw != nullptr)
    wp = cdata->client->session->curw->window->active;
  if (wp == nullptr) {
    struct cmd_find_state fs;
    if (cmd_find_from_nothing(&fs, 0) == 0)
      wp = fs.wp;
  }
  return wp;
}

// Adds one line to the pane's view mode, entering it first when the pane is not in it.
static void cmd_run_shell_add_to_pane(struct window_pane *wp, const char *line) {
  if (window_pane_mode(wp) != 2)
    window_pane_set_mode(wp, nullptr, &window_view_mode, nullptr, nullptr, nullptr);
  window_copy_add(wp, 1, "%s", line);
}

static void cmd_run_shell_print(struct job *job, const char *msg) {
  struct cmd_run_shell_data *cdata = static_cast<struct cmd_run_shell_data *>(job_get_data(job));
  // A waiting item takes the output unless the -t pane still exists.
  if (cdata->item != nullptr &&
      (cdata->wp_id == -1 || window_pane_find_by_id((unsigned int)cdata->wp_id) == nullptr)) {
    cmdq_print(cdata->item, "%s", msg);
    return;
  }
  struct window_pane *wp = cmd_run_shell_pane(cdata);
  if (wp != nullptr)
    cmd_run_shell_add_to_pane(wp, msg);
}

// Passes on every complete line, and a partial line once it reaches the cap (or, at the end,
// whatever is left).
static void cmd_run_shell_flush(struct job *job, bool final) {
  struct evbuffer *evb = bufferevent_get_input(job_get_event(job));
  for (;;) {
    char *line = evbuffer_readln(evb, nullptr, EVBUFFER_EOL_LF);
    if (line != nullptr) {
      cmd_run_shell_print(job, line);
      free(line);
      continue;
    }
    size_t len = evbuffer_get_length(evb);
    if (len == 0 || (!final && len < CMD_RUN_SHELL_LINE_MAX))
      return;
    if (len > CMD_RUN_SHELL_LINE_MAX)
      len = CMD_RUN_SHELL_LINE_MAX;
    char *part = static_cast<char *>(xmalloc(len + 1));
    evbuffer_remove(evb, part, len);
    part[len] = '\0';
    cmd_run_shell_print(job, part);
    free(part);
  }
}

static void cmd_run_shell_update(struct job *job) {
  cmd_run_shell_flush(job, false);
}

static void cmd_run_shell_complete(struct job *job) {
  struct cmd_run_shell_data *cdata = static_cast<struct cmd_run_shell_data *>(job_get_data(job));
  cmd_run_shell_flush(job, true);

  int status = job_get_status(job), retcode = 0;
  char *msg = nullptr;
  if (WIFEXITED(status)) {
    if ((retcode = WEXITSTATUS(status)) != 0)
      xasprintf(&msg, "'%s' returned %d", cdata->cmd, retcode);
  } else if (WIFSIGNALED(status)) {
    retcode = WTERMSIG(status);
    xasprintf(&msg, "'%s' terminated by signal %d", cdata->cmd, retcode);
    retcode += 128;
  }
  if (msg != nullptr)
    cmd_run_shell_print(job, msg);
  free(msg);

  if (cdata->item != nullptr) {
    struct client *c = cmdq_get_client(cdata->item);
    if (c != nullptr && c->session == nullptr)
      c->retval = retcode;
    cmdq_continue(cdata->item);
  }
}

static void cmd_run_shell_free(void *data) {
  struct cmd_run_shell_data *cdata = static_cast<struct cmd_run_shell_data *>(data);
  evtimer_del(&cdata->timer);
  if (cdata->s != nullptr)
    session_remove_ref(cdata->s, __func__);
  if (cdata->client != nullptr)
    server_client_unref(cdata->client);
  if (cdata->state != nullptr)
    args_make_commands_free(cdata->state);
  free(cdata->cwd);
  free(cdata->cmd);
  free(cdata);
}

// -C: the commands go after the waiting item or onto the client's queue.
static void cmd_run_shell_commands(struct cmd_run_shell_data *cdata) {
  char *error = nullptr;
  struct cmd_list *cmdlist = args_make_commands(cdata->state, 0, nullptr, &error);
  if (cmdlist == nullptr) {
    if (cdata->item == nullptr) {
      error[0] = (char)toupper((u_char)error[0]);
      if (cdata->client != nullptr)
        status_message_set(cdata->client, -1, 1, 0, 0, "%s", error);
    } else
      cmdq_error(cdata->item, "%s", error);
    free(error);
    return;
  }
  if (cdata->item == nullptr)
    cmdq_append(cdata->client, cmdq_get_command(cmdlist, nullptr));
  else
    cmdq_insert_after(cdata->item, cmdq_get_command(cmdlist, cmdq_get_state(cdata->item)));
  cmd_list_free(cmdlist);
}

static void cmd_run_shell_timer(int, short, void *arg) {
  struct cmd_run_shell_data *cdata = static_cast<struct cmd_run_shell_data *>(arg);
  struct cmdq_item *item = cdata->item;

  if (cdata->state != nullptr || cdata->cmd == nullptr) {
    if (cdata->state != nullptr)
      cmd_run_shell_commands(cdata);
    if (item != nullptr)
      cmdq_continue(item);
    cmd_run_shell_free(cdata);
    return;
  }

  if (job_run(cdata->cmd, 0, nullptr, nullptr, cdata->s, cdata->cwd, cmd_run_shell_update,
              cmd_run_shell_complete, cmd_run_shell_free, cdata, cdata->flags, -1, -1) ==
      nullptr) {
    if (item == nullptr) {
      if (cdata->client != nullptr)
        status_message_set(cdata->client, -1, 1, 0, 0, "failed to run command: %s", cdata->cmd);
    } else
      cmdq_error(item, "failed to run command: %s", cdata->cmd);
    if (item != nullptr)
      cmdq_continue(item);
    cmd_run_shell_free(cdata);
  }
}

static enum cmd_retval cmd_run_shell_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct cmd_find_state *target = cmdq_get_target(item);
  struct client *tc = cmdq_get_target_client(item);
  struct session *s = target->s;
  bool wait = !args_has(args, 'b');

  double delay = 0;
  const char *delay_text = args_get(args, 'd');
  if (delay_text != nullptr) {
    char *end;
    errno = 0;
    delay = strtod(delay_text, &end);
    if (*delay_text == '\0' || *end != '\0' || !std::isfinite(delay) || delay < 0 ||
        delay > CMD_RUN_SHELL_DELAY_MAX) {
      cmdq_error(item, "invalid delay time: %s", delay_text);
      return CMD_RETURN_ERROR;
    }
  } else if (args_count(args) == 0)
    return CMD_RETURN_NORMAL;

  struct cmd_run_shell_data *cdata =
      static_cast<struct cmd_run_shell_data *>(xcalloc(1, sizeof *cdata));
  if (!args_has(args, 'C')) {
    if (args_count(args) > 0) {
      struct format_tree *ft =
          format_create_defaults(item, tc, s, target->wl, target->wp);
      for (unsigned int i = 1; i < args_count(args); i++) {
        char key[16];
        snprintf(key, sizeof key, "%u", i);
        format_add(ft, key, "%s", args_string(args, i));
      }
      cdata->cmd = format_expand_shell(ft, args_string(args, 0), 1);
      format_free(ft);
    }
  } else if (args_count(args) > 0)
    cdata->state = args_make_commands_prepare(self, item, 0, nullptr, wait, 1);

  cdata->wp_id = args_has(args, 't') && target->wp != nullptr ? (int)target->wp->id : -1;
  if (wait) {
    cdata->client = cmdq_get_client(item);
    cdata->item = item;
  } else
    cdata->client = tc;
  if (cdata->client != nullptr)
    cdata->client->references++;

  const char *cwd = args_get(args, 'c');
  if (cwd != nullptr) {
    // A directory name is data: expanding it never starts a #() command.
    struct format_tree *ft = format_create(tc, item, FORMAT_NONE, FORMAT_NO_JOBS);
    format_defaults(ft, tc, s, target->wl, target->wp);
    cdata->cwd = format_expand_time(ft, cwd);
    format_free(ft);
  } else
    cdata->cwd = xstrdup(server_client_get_cwd(cmdq_get_client(item), s));

  if (args_has(args, 'E'))
    cdata->flags |= JOB_SHOWSTDERR;
  cdata->s = s;
  if (s != nullptr)
    session_add_ref(s, __func__);

  evtimer_assign(&cdata->timer, osdep_event_base(), cmd_run_shell_timer, cdata);
  struct timeval tv;
  tv.tv_sec = (time_t)delay;
  tv.tv_usec = (suseconds_t)((delay - (double)tv.tv_sec) * 1000000.0);
  evtimer_add(&cdata->timer, &tv);

  return wait ? CMD_RETURN_WAIT : CMD_RETURN_NORMAL;
}
