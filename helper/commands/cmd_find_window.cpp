// find-window: opens the tree chooser filtered to the panes whose contents, window name or
// title match a string.
#include <cstdlib>
#include <string>

#include "helper/base/xmalloc.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/mode/window_mode.h"
#include "helper/session/window.h"

static enum cmd_retval cmd_find_window_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_find_window_entry = {
    .name = "find-window",
    .alias = "findw",
    .args = {"CiNrt:TZ", 1, 1, nullptr},
    .usage = "[-CiNrTZ] [-t target-pane] match-string",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = 0,
    .exec = cmd_find_window_exec,
};

// The filter for the match string: contents (#{C}) and name or title (#{m}) terms joined by
// #{||:}, each with the match flags ("/r", "/i", "/ri") and, without -r, "*" around the string.
std::string cmd_find_window_filter(const char *s, int contents, int names, int titles, int regex,
                                   int icase) {
  if (!contents && !names && !titles)
    contents = names = titles = 1;
  std::string flags = regex && icase ? "/ri" : regex ? "/r" : icase ? "/i" : "";
  std::string star = regex ? "" : "*";
  std::string c = "#{C" + flags + ":" + s + "}";
  std::string n = "#{m" + flags + ":" + star + s + star + ",#{window_name}}";
  std::string t = "#{m" + flags + ":" + star + s + star + ",#{pane_title}}";
  if (contents && names && titles)
    return "#{||:" + c + ",#{||:" + n + "," + t + "}}";
  if (contents && names)
    return "#{||:" + c + "," + n + "}";
  if (contents && titles)
    return "#{||:" + c + "," + t + "}";
  if (names && titles)
    return "#{||:" + n + "," + t + "}";
  if (contents)
    return c;
  if (names)
    return n;
  return t;
}

static enum cmd_retval cmd_find_window_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct cmd_find_state *target = cmdq_get_target(item);
  std::string filter =
      cmd_find_window_filter(args_string(args, 0), args_has(args, 'C'), args_has(args, 'N'),
                             args_has(args, 'T'), args_has(args, 'r'), args_has(args, 'i'));

  struct args *new_args = args_create();
  if (args_has(args, 'Z'))
    args_set(new_args, 'Z', nullptr, 0);
  auto *value = static_cast<struct args_value *>(xcalloc(1, sizeof(struct args_value)));
  value->type = ARGS_STRING;
  value->string = xstrdup(filter.c_str());
  args_set(new_args, 'f', value, 0);
  window_pane_set_mode(target->wp, nullptr, &window_tree_mode, item, target, new_args);
  args_free(new_args);
  return CMD_RETURN_NORMAL;
}
