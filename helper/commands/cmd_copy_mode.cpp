// copy-mode and clock-mode: put a pane into copy mode (scrolled, dragging or at the mouse's
// scrollbar position as the flags ask) or into clock mode, or with -q leave every mode; and
// display-panes, which shows the pane picker on the target pane.
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/ipc/server_client.h"
#include "helper/mode/window_mode.h"
#include "helper/screen/input_keys.h"
#include "helper/session/session.h"
#include "helper/session/window.h"

static enum cmd_retval cmd_copy_mode_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_copy_mode_entry = {
    .name = "copy-mode",
    .alias = nullptr,
    .args = {"dekHMqSs:t:u", 0, 0, nullptr},
    .usage = "[-dekHMqSu] [-s src-pane] [-t target-pane]",
    .source = {'s', CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = ENTRY_READ_ONLY | ENTRY_AFTER_HOOK,
    .exec = cmd_copy_mode_exec,
};

const struct cmd_entry cmd_clock_mode_entry = {
    .name = "clock-mode",
    .alias = nullptr,
    .args = {"t:", 0, 0, nullptr},
    .usage = "[-t target-pane]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_copy_mode_exec,
};

static enum args_parse_type cmd_display_panes_args_parse(struct args *, unsigned int, char **) {
  return ARGS_PARSE_COMMANDS_OR_STRING;
}

static enum cmd_retval cmd_display_panes_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_display_panes_entry = {
    .name = "display-panes",
    .alias = "displayp",
    .args = {"d:kNs:t:Z", 0, 1, cmd_display_panes_args_parse},
    .usage = "[-kNZ] [-d duration] [-s source-window] [-t target-pane] [template]",
    .source = {'s', CMD_FIND_WINDOW, 0},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_display_panes_exec,
};

static enum cmd_retval cmd_display_panes_exec(struct cmd *self, struct cmdq_item *item) {
  struct cmd_find_state *target = cmdq_get_target(item);
  window_pane_set_mode(target->wp, nullptr, &window_panes_mode, item, target,
                       cmd_get_args(self));
  return CMD_RETURN_NORMAL;
}

static int cmd_copy_mode_is_mouse(key_code key) {
  key_code type = (key & KEYC_MASK_TYPE) >> KEYC_TYPE_SHIFT;
  return (type >= KEYC_TYPE_MOUSE_FIRST && type <= KEYC_TYPE_MOUSE_LAST) ||
         (key & KEYC_MASK_KEY) == KEYC_MOUSE;
}

static enum cmd_retval cmd_copy_mode_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct key_event *event = cmdq_get_event(item);
  struct cmd_find_state *source = cmdq_get_source(item);
  struct cmd_find_state *target = cmdq_get_target(item);
  struct client *c = cmdq_get_client(item);
  struct window_pane *wp = target->wp;

  if (args_has(args, 'q')) {
    window_pane_reset_mode_all(wp);
    return CMD_RETURN_NORMAL;
  }
  if (args_has(args, 'M')) {
    if ((wp = cmd_find_mouse_client_pane(item)) == nullptr)
      return CMD_RETURN_NORMAL;
  }

  if (cmd_get_entry(self) == &cmd_clock_mode_entry) {
    window_pane_set_mode(wp, nullptr, &window_clock_mode, nullptr, nullptr, nullptr);
    return CMD_RETURN_NORMAL;
  }

  struct window_pane *swp = args_has(args, 's') ? source->wp : wp;
  window_pane_set_mode(wp, swp, &window_copy_mode, nullptr, nullptr, args);
  // A pane already in copy mode keeps it, and the drag starts there all the same.
  if (args_has(args, 'M'))
    window_copy_start_drag(c, &event->m);
  int by_mouse = event != nullptr && cmd_copy_mode_is_mouse(event->key);
  window_copy_set_line_numbers(wp, !by_mouse);
  if (args_has(args, 'u'))
    window_copy_pageup(wp, 0);
  if (args_has(args, 'd'))
    window_copy_pagedown(wp, 0, args_has(args, 'e'));
  if (args_has(args, 'S') && c != nullptr && event != nullptr) {
    window_copy_scroll(wp, c->tty.mouse_slider_mpos, event->m.y, event->m.oy,
                       args_has(args, 'e'));
  }
  return CMD_RETURN_NORMAL;
}
