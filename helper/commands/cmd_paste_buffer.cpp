// paste-buffer: write a paste buffer into a pane as if typed, line feeds replaced by a separator.
#include <cstdlib>
#include <cstring>
#include <event2/bufferevent.h>

#include "helper/base/compat.h"
#include "helper/base/utf8.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/screen/screen.h"
#include "helper/session/paste.h"
#include "helper/session/window.h"

static enum cmd_retval cmd_paste_buffer_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_paste_buffer_entry = {
    .name = "paste-buffer",
    .alias = "pasteb",
    .args = {"db:prSs:t:", 0, 0, nullptr},
    .usage = "[-dprS] [-s separator] [-b buffer-name] [-t target-pane]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_paste_buffer_exec,
};

// Writes one piece of the buffer: as it is, or with its control bytes made visible so that a
// paste cannot send the program escape sequences it did not mean to type.
static void cmd_paste_buffer_write(struct window_pane *wp, const char *data, size_t size,
                                   int raw) {
  if (size == 0)
    return;
  if (raw) {
    bufferevent_write(wp->event, data, size);
    return;
  }
  char *cp;
  int n = utf8_stravisx(&cp, data, size, VIS_SAFE | VIS_NOSLASH);
  bufferevent_write(wp->event, cp, (size_t)n);
  free(cp);
}

static enum cmd_retval cmd_paste_buffer_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct window_pane *wp = cmdq_get_target(item)->wp;

  if (window_pane_exited(wp)) {
    cmdq_error(item, "target pane has exited");
    return CMD_RETURN_ERROR;
  }

  const char *bufname = args_get(args, 'b');
  struct paste_buffer *pb;
  if (bufname == nullptr)
    pb = paste_get_top(nullptr);
  else {
    pb = paste_get_name(bufname);
    if (pb == nullptr) {
      cmdq_error(item, "no buffer %s", bufname);
      return CMD_RETURN_ERROR;
    }
  }
  if (pb == nullptr)
    return CMD_RETURN_NORMAL;

  if (!(wp->flags & PANE_INPUTOFF) && wp->event != nullptr) {
    const char *sepstr = args_get(args, 's');
    if (sepstr == nullptr)
      sepstr = args_has(args, 'r') ? "\n" : "\r";
    size_t seplen = strlen(sepstr);
    int bracket = args_has(args, 'p') && (wp->screen->mode & MODE_BRACKETPASTE);
    int raw = args_has(args, 'S');

    if (bracket)
      bufferevent_write(wp->event, "\033[200~", 6);
    size_t bufsize;
    const char *bufdata = paste_buffer_data(pb, &bufsize);
    const char *bufend = bufdata + bufsize;
    for (;;) {
      const char *line = (const char *)memchr(bufdata, '\n', bufend - bufdata);
      if (line == nullptr)
        break;
      cmd_paste_buffer_write(wp, bufdata, line - bufdata, raw);
      bufferevent_write(wp->event, sepstr, seplen);
      bufdata = line + 1;
    }
    cmd_paste_buffer_write(wp, bufdata, bufend - bufdata, raw);
    if (bracket)
      bufferevent_write(wp->event, "\033[201~", 6);
  }

  if (args_has(args, 'd'))
    paste_free(pb);
  return CMD_RETURN_NORMAL;
}
