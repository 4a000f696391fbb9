#include "helper/cmd/cfg.h"
#include "helper/cmd/cfg_state.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "helper/base/log.h"
#include "helper/base/xmalloc.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_parse.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/cmd/command_services.h"
#include "helper/format/format.h"
#include "helper/session/mode_services.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/tty/client_record.h"

// Queues parsed commands with a state of their own carrying the file as "current_file".
static void cfg_queue(struct cmd_list *cmdlist, const char *path, struct cmdq_item *item,
                      struct cmd_find_state *current, struct cmdq_item **new_item) {
  struct cmdq_state *state;
  if (item != nullptr)
    state = cmdq_copy_state(cmdq_get_state(item), current);
  else
    state = cmdq_new_state(nullptr, nullptr, 0);
  cmdq_add_format(state, "current_file", "%s", path);

  struct cmdq_item *first = cmdq_get_command(cmdlist, state);
  if (item != nullptr)
    first = cmdq_insert_after(item, first);
  else
    first = cmdq_append(nullptr, first);
  cmdq_free_state(state);
  if (new_item != nullptr)
    *new_item = first;
}

static int cfg_load_result(struct cmd_parse_result *pr, const char *path, struct cmdq_item *item,
                           struct cmd_find_state *current, int flags,
                           struct cmdq_item **new_item) {
  if (pr->status == CMD_PARSE_ERROR) {
    cfg_add_cause("%s", pr->error);
    free(pr->error);
    return -1;
  }
  if (flags & CMD_PARSE_PARSEONLY) {
    cmd_list_free(pr->cmdlist);
    return 0;
  }
  cfg_queue(pr->cmdlist, path, item, current, new_item);
  cmd_list_free(pr->cmdlist);
  return 0;
}

static void cfg_fill_input(struct cmd_parse_input *pi, const char *path, struct client *c,
                           struct cmdq_item *item, int flags) {
  memset(pi, 0, sizeof *pi);
  pi->flags = flags;
  pi->file = path;
  pi->line = 1;
  pi->item = item;
  pi->c = c;
  cmd_find_clear_state(&pi->fs, 0);
}

int load_cfg(const char *path, struct client *c, struct cmdq_item *item,
             struct cmd_find_state *current, int flags, struct cmdq_item **new_item) {
  if (new_item != nullptr)
    *new_item = nullptr;
  log_debug("loading %s", path);
  FILE *f = fopen(path, "rbe");
  if (f == nullptr) {
    if (errno == ENOENT && (flags & CMD_PARSE_QUIET))
      return 0;
    cfg_add_cause("%s: %s", path, strerror(errno));
    return -1;
  }
  struct cmd_parse_input pi;
  cfg_fill_input(&pi, path, c, item, flags);
  struct cmd_parse_result *pr = cmd_parse_from_file(f, &pi);
  fclose(f);
  return cfg_load_result(pr, path, item, current, flags, new_item);
}

int load_cfg_from_buffer(const void *buf, size_t len, const char *path, struct client *c,
                         struct cmdq_item *item, struct cmd_find_state *current, int flags,
                         struct cmdq_item **new_item) {
  if (new_item != nullptr)
    *new_item = nullptr;
  log_debug("loading %s", path);
  struct cmd_parse_input pi;
  cfg_fill_input(&pi, path, c, item, flags);
  struct cmd_parse_result *pr = cmd_parse_from_buffer(buf, len, &pi);
  return cfg_load_result(pr, path, item, current, flags, new_item);
}

void cfg_print_causes(struct cmdq_item *item) {
  struct client *c = cmdq_get_client(item);
  for (char *cause : cfg_causes) {
    if (c != nullptr && (c->flags & CLF_CONTROL))
      command_services.control_send_notification(c, "%%config-error %s", cause);
    else
      cmdq_print(item, "%s", cause);
  }
  cfg_clear_causes();
}

void cfg_show_causes(struct session *s) {
  if (cfg_causes.empty())
    return;
  struct client *c = cfg_client;
  if (c != nullptr && (c->flags & CLF_CONTROL)) {
    for (char *cause : cfg_causes)
      command_services.control_send_notification(c, "%%config-error %s", cause);
    cfg_clear_causes();
    return;
  }
  if (s == nullptr) {
    if (c != nullptr && c->session != nullptr)
      s = c->session;
    else if (!sessions.empty())
      s = sessions.begin()->second;
  }
  // The causes stay kept until an attached session can show them in view mode.
  if (s == nullptr || s->attached == 0 || s->curw == nullptr)
    return;
  struct window_pane *wp = s->curw->window->active;
  if (wp == nullptr)
    return;
  if (window_pane_mode(wp) != 2)
    window_pane_set_mode(wp, nullptr, mode_services.view_mode_table, nullptr, nullptr, nullptr);
  for (char *cause : cfg_causes) {
    log_debug("configuration cause for $%u: %s", s->id, cause);
    mode_services.view_add_line(wp, 0, "%s", cause);
  }
  cfg_clear_causes();
}
