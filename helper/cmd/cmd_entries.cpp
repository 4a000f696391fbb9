// The entries of the command table whose commands have no module of their own yet. Each command's
// module takes over its entry when the command is implemented; until then the command parses and
// prints like any other and fails with a clear error when it runs.
#include <cstring>

#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/base/xmalloc.h"

// Every positional argument may be a brace block or a string.
static enum args_parse_type cmd_commands_or_string_args_parse(struct args *, unsigned int,
                                                              char **) {
  return ARGS_PARSE_COMMANDS_OR_STRING;
}

// Menu items: an empty name is a separator taking one position; any other name takes three (name,
// key, command), and only the command may be a block.
static enum args_parse_type cmd_display_menu_args_parse(struct args *args, unsigned int idx,
                                                        char **) {
  unsigned int i = 0;
  enum args_parse_type type = ARGS_PARSE_STRING;
  for (;;) {
    type = ARGS_PARSE_STRING;
    if (i == idx)
      break;
    const char *name = args_string(args, i);
    if (name == nullptr || *name == '\0') {
      i++;
      continue;
    }
    if (++i == idx)  // the key
      break;
    if (++i == idx) {  // the command
      type = ARGS_PARSE_COMMANDS_OR_STRING;
      break;
    }
    i++;
  }
  return type;
}

enum cmd_retval cmd_not_implemented_exec(struct cmd *self, struct cmdq_item *item) {
  cmdq_error(item, "%s: not implemented", self->entry->name);
  return CMD_RETURN_ERROR;
}

const struct cmd_entry cmd_break_pane_entry = {
    .name = "break-pane",
    .alias = "breakp",
    .args = {"abdPF:n:s:t:Wx:X:y:Y:", 0, 0, nullptr},
    .usage = "[-abdPW] [-F format] [-n window-name] [-s src-pane] [-t dst-window] [-x width] [-y height] [-X x-position] [-Y y-position]",
    .source = {'s', CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_WINDOW, CMD_FIND_WINDOW_INDEX},
    .flags = 0,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_choose_buffer_entry = {
    .name = "choose-buffer",
    .alias = nullptr,
    .args = {"F:f:K:kNO:rt:yZ", 0, 1, cmd_commands_or_string_args_parse},
    .usage = "[-kNrZ] [-F format] [-f filter] [-K key-format] [-O sort-order] [-t target-pane] [template]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = 0,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_choose_client_entry = {
    .name = "choose-client",
    .alias = nullptr,
    .args = {"F:f:hiK:kNO:rt:yZ", 0, 1, cmd_commands_or_string_args_parse},
    .usage = "[-hikNrZ] [-F format] [-f filter] [-K key-format] [-O sort-order] [-t target-pane] [template]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = 0,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_choose_tree_entry = {
    .name = "choose-tree",
    .alias = nullptr,
    .args = {"F:f:GhK:kNO:rst:wyZ", 0, 1, cmd_commands_or_string_args_parse},
    .usage = "[-GhkNrswZ] [-F format] [-f filter] [-K key-format] [-O sort-order] [-t target-pane] [template]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = 0,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_clear_prompt_history_entry = {
    .name = "clear-prompt-history",
    .alias = "clearphist",
    .args = {"T:", 0, 0, nullptr},
    .usage = "[-T prompt-type]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {0, CMD_FIND_PANE, 0},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_command_prompt_entry = {
    .name = "command-prompt",
    .alias = nullptr,
    .args = {"1CbeFiklI:NPp:t:T:", 0, 1, cmd_commands_or_string_args_parse},
    .usage = "[-1CbeFiklNP] [-I inputs] [-p prompts] [-t target-client] [-T prompt-type] [template]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {0, CMD_FIND_PANE, 0},
    .flags = ENTRY_CLIENT_T,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_confirm_before_entry = {
    .name = "confirm-before",
    .alias = "confirm",
    .args = {"bc:p:t:y", 1, 1, cmd_commands_or_string_args_parse},
    .usage = "[-by] [-c confirm-key] [-p prompt] [-t target-client] command",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {0, CMD_FIND_PANE, 0},
    .flags = ENTRY_CLIENT_T,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_customize_mode_entry = {
    .name = "customize-mode",
    .alias = nullptr,
    .args = {"F:f:kNt:yZ", 0, 0, nullptr},
    .usage = "[-kNZ] [-F format] [-f filter] [-t target-pane]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = 0,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_detach_client_entry = {
    .name = "detach-client",
    .alias = "detach",
    .args = {"aE:s:t:P", 0, 0, nullptr},
    .usage = "[-aP] [-E shell-command] [-s target-session] [-t target-client]",
    .source = {'s', CMD_FIND_SESSION, CMD_FIND_CANFAIL},
    .target = {0, CMD_FIND_PANE, 0},
    .flags = ENTRY_READ_ONLY | ENTRY_CLIENT_T,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_display_menu_entry = {
    .name = "display-menu",
    .alias = "menu",
    .args = {"b:c:C:H:s:S:MOt:T:x:y:", 1, -1, cmd_display_menu_args_parse},
    .usage = "[-MO] [-b border-lines] [-c target-client] [-C starting-choice] [-H selected-style] [-s style] [-S border-style] [-t target-pane] [-T title] [-x position] [-y position] name [key] [command] ...",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = ENTRY_AFTER_HOOK | ENTRY_CLIENT_C,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_display_popup_entry = {
    .name = "display-popup",
    .alias = "popup",
    .args = {"Bb:Cc:d:e:Eh:kNs:S:t:T:w:x:y:", 0, -1, nullptr},
    .usage = "[-BCEkN] [-b border-lines] [-c target-client] [-d start-directory] [-e environment] [-h height] [-s style] [-S border-style] [-t target-pane] [-T title] [-w width] [-x position] [-y position] [shell-command [argument ...]]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = ENTRY_AFTER_HOOK | ENTRY_CLIENT_C,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_find_window_entry = {
    .name = "find-window",
    .alias = "findw",
    .args = {"CiNrt:TZ", 1, 1, nullptr},
    .usage = "[-CiNrTZ] [-t target-pane] match-string",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = 0,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_join_pane_entry = {
    .name = "join-pane",
    .alias = "joinp",
    .args = {"bdfhvp:l:s:t:", 0, 0, nullptr},
    .usage = "[-bdfhv] [-l size] [-s src-pane] [-t dst-pane]",
    .source = {'s', CMD_FIND_PANE, CMD_FIND_DEFAULT_MARKED},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = 0,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_kill_pane_entry = {
    .name = "kill-pane",
    .alias = "killp",
    .args = {"af:t:", 0, 0, nullptr},
    .usage = "[-a] [-f filter] [-t target-pane]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_kill_window_entry = {
    .name = "kill-window",
    .alias = "killw",
    .args = {"af:t:", 0, 0, nullptr},
    .usage = "[-a] [-f filter] [-t target-window]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_WINDOW, 0},
    .flags = 0,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_last_pane_entry = {
    .name = "last-pane",
    .alias = "lastp",
    .args = {"det:Z", 0, 0, nullptr},
    .usage = "[-deZ] [-t target-window]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_WINDOW, 0},
    .flags = 0,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_last_window_entry = {
    .name = "last-window",
    .alias = "last",
    .args = {"t:", 0, 0, nullptr},
    .usage = "[-t target-session]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_SESSION, 0},
    .flags = 0,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_link_window_entry = {
    .name = "link-window",
    .alias = "linkw",
    .args = {"abdks:t:", 0, 0, nullptr},
    .usage = "[-abdk] [-s src-window] [-t dst-window]",
    .source = {'s', CMD_FIND_WINDOW, 0},
    .target = {0, CMD_FIND_PANE, 0},
    .flags = 0,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_lock_client_entry = {
    .name = "lock-client",
    .alias = "lockc",
    .args = {"t:", 0, 0, nullptr},
    .usage = "[-t target-client]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {0, CMD_FIND_PANE, 0},
    .flags = ENTRY_AFTER_HOOK | ENTRY_CLIENT_T,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_lock_server_entry = {
    .name = "lock-server",
    .alias = "lock",
    .args = {"", 0, 0, nullptr},
    .usage = "",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {0, CMD_FIND_PANE, 0},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_lock_session_entry = {
    .name = "lock-session",
    .alias = "locks",
    .args = {"t:", 0, 0, nullptr},
    .usage = "[-t target-session]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_SESSION, 0},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_move_pane_entry = {
    .name = "move-pane",
    .alias = "movep",
    .args = {"bdD::fhMvl:L::P:R::s:t:U::X:Y:z:", 0, 0, nullptr},
    .usage = "[-bdfhMv] [-D lines] [-l size] [-L columns] [-P position] [-R columns] [-s src-pane] [-t dst-pane] [-U lines] [-X x-position] [-Y y-position] [-z z-index]",
    .source = {'s', CMD_FIND_PANE, CMD_FIND_DEFAULT_MARKED},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = 0,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_move_window_entry = {
    .name = "move-window",
    .alias = "movew",
    .args = {"abdkrs:t:", 0, 0, nullptr},
    .usage = "[-abdkr] [-s src-window] [-t dst-window]",
    .source = {'s', CMD_FIND_WINDOW, 0},
    .target = {0, CMD_FIND_PANE, 0},
    .flags = 0,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_next_layout_entry = {
    .name = "next-layout",
    .alias = "nextl",
    .args = {"t:", 0, 0, nullptr},
    .usage = "[-t target-window]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_WINDOW, 0},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_next_window_entry = {
    .name = "next-window",
    .alias = "next",
    .args = {"at:", 0, 0, nullptr},
    .usage = "[-a] [-t target-session]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_SESSION, 0},
    .flags = 0,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_previous_layout_entry = {
    .name = "previous-layout",
    .alias = "prevl",
    .args = {"t:", 0, 0, nullptr},
    .usage = "[-t target-window]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_WINDOW, 0},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_previous_window_entry = {
    .name = "previous-window",
    .alias = "prev",
    .args = {"at:", 0, 0, nullptr},
    .usage = "[-a] [-t target-session]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_SESSION, 0},
    .flags = 0,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_refresh_client_entry = {
    .name = "refresh-client",
    .alias = "refresh",
    .args = {"A:B:cC:Df:r:F:lLRSt:U", 0, 1, nullptr},
    .usage = "[-cDlLRSU] [-A pane:state] [-B name:what:format] [-C XxY] [-f flags] [-r pane:report] [-t target-client] [adjustment]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {0, CMD_FIND_PANE, 0},
    .flags = ENTRY_AFTER_HOOK | ENTRY_CLIENT_T,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_resize_pane_entry = {
    .name = "resize-pane",
    .alias = "resizep",
    .args = {"D::L::MR::Tt:U::x:y:Z", 0, 1, nullptr},
    .usage = "[-MTZ] [-D lines] [-L columns] [-R columns] [-U lines] [-x width] [-y height] [-t target-pane]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_resize_window_entry = {
    .name = "resize-window",
    .alias = "resizew",
    .args = {"aADLRt:Ux:y:", 0, 1, nullptr},
    .usage = "[-aADLRU] [-x width] [-y height] [-t target-window] [adjustment]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_WINDOW, 0},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_rotate_window_entry = {
    .name = "rotate-window",
    .alias = "rotatew",
    .args = {"Dt:UZ", 0, 0, nullptr},
    .usage = "[-DUZ] [-t target-window]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_WINDOW, 0},
    .flags = 0,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_select_layout_entry = {
    .name = "select-layout",
    .alias = "selectl",
    .args = {"Enopt:", 0, 1, nullptr},
    .usage = "[-Enop] [-t target-pane] [layout-name]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_select_pane_entry = {
    .name = "select-pane",
    .alias = "selectp",
    .args = {"DdegLlMmP:RT:t:UZ", 0, 0, nullptr},
    .usage = "[-DdeLlMmRUZ] [-T title] [-t target-pane]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = 0,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_select_window_entry = {
    .name = "select-window",
    .alias = "selectw",
    .args = {"lnpTt:", 0, 0, nullptr},
    .usage = "[-lnpT] [-t target-window]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_WINDOW, 0},
    .flags = 0,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_server_access_entry = {
    .name = "server-access",
    .alias = nullptr,
    .args = {"adglrw", 0, 1, nullptr},
    .usage = "[-adglrw] [-t target-pane] [user|group]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {0, CMD_FIND_PANE, 0},
    .flags = ENTRY_CLIENT_CANFAIL,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_show_prompt_history_entry = {
    .name = "show-prompt-history",
    .alias = "showphist",
    .args = {"T:", 0, 0, nullptr},
    .usage = "[-T prompt-type]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {0, CMD_FIND_PANE, 0},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_suspend_client_entry = {
    .name = "suspend-client",
    .alias = "suspendc",
    .args = {"t:", 0, 0, nullptr},
    .usage = "[-t target-client]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {0, CMD_FIND_PANE, 0},
    .flags = ENTRY_CLIENT_T,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_swap_pane_entry = {
    .name = "swap-pane",
    .alias = "swapp",
    .args = {"dDs:t:UZ", 0, 0, nullptr},
    .usage = "[-dDUZ] [-s src-pane] [-t dst-pane]",
    .source = {'s', CMD_FIND_PANE, CMD_FIND_DEFAULT_MARKED},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = 0,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_swap_window_entry = {
    .name = "swap-window",
    .alias = "swapw",
    .args = {"ds:t:", 0, 0, nullptr},
    .usage = "[-d] [-s src-window] [-t dst-window]",
    .source = {'s', CMD_FIND_WINDOW, CMD_FIND_DEFAULT_MARKED},
    .target = {'t', CMD_FIND_WINDOW, 0},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_switch_client_entry = {
    .name = "switch-client",
    .alias = "switchc",
    .args = {"c:EFlnO:pt:rT:Z", 0, 0, nullptr},
    .usage = "[-ElnprZ] [-c target-client] [-t target-session] [-T key-table] [-O order]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {0, CMD_FIND_PANE, 0},
    .flags = ENTRY_READ_ONLY | ENTRY_CLIENT_C,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_switch_mode_entry = {
    .name = "switch-mode",
    .alias = nullptr,
    .args = {"F:kst:wZ", 0, 1, cmd_commands_or_string_args_parse},
    .usage = "[-kswZ] [-F format] [-t target-pane] [command]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = 0,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_unlink_window_entry = {
    .name = "unlink-window",
    .alias = "unlinkw",
    .args = {"kt:", 0, 0, nullptr},
    .usage = "[-k] [-t target-window]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_WINDOW, 0},
    .flags = 0,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_wait_for_entry = {
    .name = "wait-for",
    .alias = "wait",
    .args = {"EF:LSUlvw:", 1, 1, nullptr},
    .usage = "[-ELSUlv] [-F format] [-w waiter] name",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {0, CMD_FIND_PANE, 0},
    .flags = 0,
    .exec = cmd_not_implemented_exec,
};
