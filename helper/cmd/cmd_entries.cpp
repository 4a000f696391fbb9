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

// The shell command is a string; the two commands may be blocks.
static enum args_parse_type cmd_if_shell_args_parse(struct args *, unsigned int idx, char **) {
  if (idx == 1 || idx == 2)
    return ARGS_PARSE_COMMANDS_OR_STRING;
  return ARGS_PARSE_STRING;
}

static enum args_parse_type cmd_run_shell_args_parse(struct args *args, unsigned int, char **) {
  if (args_has(args, 'C'))
    return ARGS_PARSE_COMMANDS_OR_STRING;
  return ARGS_PARSE_STRING;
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

const struct cmd_entry cmd_capture_pane_entry = {
    .name = "capture-pane",
    .alias = "capturep",
    .args = {"ab:CeE:FHIJLMNpPqRS:Tt:", 0, 0, nullptr},
    .usage = "[-aCeFHIJLMNpPqRT] [-b buffer-name] [-E end-line] [-S start-line] [-t target-pane]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = ENTRY_AFTER_HOOK,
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

const struct cmd_entry cmd_clear_history_entry = {
    .name = "clear-history",
    .alias = "clearhist",
    .args = {"HSt:", 0, 0, nullptr},
    .usage = "[-HS] [-t target-pane]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = ENTRY_AFTER_HOOK,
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

const struct cmd_entry cmd_if_shell_entry = {
    .name = "if-shell",
    .alias = "if",
    .args = {"bFt:", 2, 3, cmd_if_shell_args_parse},
    .usage = "[-bF] [-t target-pane] shell-command command [command]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, CMD_FIND_CANFAIL},
    .flags = 0,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_run_shell_entry = {
    .name = "run-shell",
    .alias = "run",
    .args = {"bd:Ct:Es:c:", 0, -1, cmd_run_shell_args_parse},
    .usage = "[-bCE] [-c start-directory] [-d delay] [-t target-pane] [shell-command [argument ...]]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, CMD_FIND_CANFAIL},
    .flags = 0,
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

