// An argument that is a command to run (if-shell, run-shell, command-prompt, confirm-before): its
// text expanded for the item's target with every substituted value quoted as data, then parsed,
// at once or each time the command runs with further arguments.
#include "helper/cmd/arguments.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "helper/base/xmalloc.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_parse.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/cmd/command_services.h"
#include "helper/format/format.h"
#include "helper/tty/client_record.h"

struct args_command_state {
  struct cmd_list *cmdlist;
  char *cmd;
  struct cmd_parse_input pi;
};

// A substituted value as data of the command language where it lands (quote is the quoting
// open there): it stays one argument, and its "#" are doubled so that a command expanding its
// arguments as formats does not expand the value again.
static void args_quote_value(std::string &out, const char *value, char quote) {
  if (quote == 0)
    out += '\'';
  for (const char *v = value; *v != '\0'; v++) {
    if (*v == '#')
      out += "##";
    else if (*v == '\'' && quote != '"')
      out += "'\\''";
    else if (quote == '"' && (*v == '"' || *v == '\\' || *v == '$'))
      out += std::string("\\") + *v;
    else
      out += *v;
  }
  if (quote == 0)
    out += '\'';
}

// Follows the quoting of the command text written so far.
static void args_track_quote(const std::string &text, char *quote, int *escaped) {
  for (char ch : text) {
    if (*escaped) {
      *escaped = 0;
    } else if (*quote == '\'') {
      if (ch == '\'')
        *quote = 0;
    } else if (ch == '\\') {
      *escaped = 1;
    } else if (*quote == '"') {
      if (ch == '"')
        *quote = 0;
    } else if (ch == '\'' || ch == '"') {
      *quote = ch;
    }
  }
}

// Expands a command template for the item's target. The template's own text is kept as command
// text; every value a variable, short alias or job substitutes (a title or path a program chose)
// is quoted as data, so that it can never add commands or arguments.
static char *args_expand_command(struct cmdq_item *item, const char *cmd) {
  struct format_tree *ft = format_create_defaults(item, nullptr, nullptr, nullptr, nullptr);
  std::string out, literal;
  char quote = 0;
  int escaped = 0;
  auto flush = [&]() {
    if (literal.empty())
      return;
    char *text = format_expand(ft, literal.c_str());
    std::string expanded(text);
    free(text);
    args_track_quote(expanded, &quote, &escaped);
    out += expanded;
    literal.clear();
  };
  for (const char *s = cmd; *s != '\0';) {
    if (s[0] == '#' && s[1] == '#') {
      literal.append(s, 2);
      s += 2;
      continue;
    }
    const char *end = nullptr;
    if (s[0] == '#' && (s[1] == '{' || s[1] == '(')) {
      end = s[1] == '{' ? format_skip(s, "}") : format_skip(s + 2, ")");
      if (end != nullptr)
        end++;
    } else if (s[0] == '#' && isalpha((u_char)s[1])) {
      end = s + 2;
    }
    if (end == nullptr) {
      literal += *s++;
      continue;
    }
    flush();
    std::string piece(s, (size_t)(end - s));
    char *value = format_expand(ft, piece.c_str());
    args_quote_value(out, value, escaped ? 0 : quote);
    free(value);
    s = end;
  }
  flush();
  format_free(ft);
  return xstrdup(out.c_str());
}

struct args_command_state *args_make_commands_prepare(struct cmd *self, struct cmdq_item *item,
                                                      unsigned int idx,
                                                      const char *default_command, int wait,
                                                      int expand) {
  struct args *args = cmd_get_args(self);
  struct args_command_state *state =
      static_cast<struct args_command_state *>(xcalloc(1, sizeof *state));
  const char *cmd;
  if (idx < args_count(args)) {
    struct args_value *value = args_value(args, idx);
    if (value->type == ARGS_COMMANDS) {
      state->cmdlist = value->cmdlist;
      state->cmdlist->references++;
      return state;
    }
    cmd = value->string;
  } else {
    if (default_command == nullptr)
      fatalx("argument out of range");
    cmd = default_command;
  }

  state->cmd = expand ? args_expand_command(item, cmd) : xstrdup(cmd);
  log_debug("%s: %s", __func__, state->cmd);

  if (wait)
    state->pi.item = item;
  const char *file;
  cmd_get_source(self, &file, &state->pi.line);
  if (file != nullptr)
    state->pi.file = xstrdup(file);
  state->pi.c = cmdq_get_target_client(item);
  if (state->pi.c != nullptr)
    state->pi.c->references++;
  cmd_find_copy_state(&state->pi.fs, cmdq_get_target(item));
  return state;
}

struct cmd_list *args_make_commands(struct args_command_state *state, int argc, char **argv,
                                    char **error) {
  if (state->cmdlist != nullptr) {
    if (argc == 0) {
      state->cmdlist->references++;
      return state->cmdlist;
    }
    return cmd_list_copy(state->cmdlist, argc, argv);
  }

  char *cmd = args_copy_string(state->cmd, argc, argv);
  log_debug("%s: %s", __func__, cmd);
  struct cmd_parse_result *pr = cmd_parse_from_string(cmd, &state->pi);
  free(cmd);
  if (pr->status == CMD_PARSE_ERROR) {
    *error = pr->error;
    return nullptr;
  }
  return pr->cmdlist;
}

void args_make_commands_free(struct args_command_state *state) {
  if (state->cmdlist != nullptr)
    cmd_list_free(state->cmdlist);
  if (state->pi.c != nullptr)
    command_services.release_client(state->pi.c);
  free((void *)state->pi.file);
  free(state->cmd);
  free(state);
}

char *args_make_commands_get_command(struct args_command_state *state) {
  if (state->cmdlist != nullptr) {
    struct cmd *first = cmd_list_first(state->cmdlist);
    if (first == nullptr)
      return xstrdup("");
    return xstrdup(cmd_get_entry(first)->name);
  }
  size_t n = strcspn(state->cmd, " ,");
  char *s;
  xasprintf(&s, "%.*s", (int)n, state->cmd);
  return s;
}

struct cmd_list *args_make_commands_now(struct cmd *self, struct cmdq_item *item,
                                        unsigned int idx, int expand) {
  struct args_command_state *state =
      args_make_commands_prepare(self, item, idx, nullptr, 0, expand);
  char *error = nullptr;
  struct cmd_list *cmdlist = args_make_commands(state, 0, nullptr, &error);
  if (cmdlist == nullptr) {
    cmdq_error(item, "%s", error);
    free(error);
  }
  args_make_commands_free(state);
  return cmdlist;
}
