// list-buffers: one line per paste buffer from a format, optionally filtered and sorted.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/commands/cmd_shared.h"
#include "helper/format/format.h"
#include "helper/session/paste.h"
#include "helper/ipc/sort.h"

// The handler settles the sort order first, takes the sorted buffers, and then builds a fresh
// format tree for each one. The filter and the output format are expanded from that same tree, so
// both see the same variables. Buffers that fail the filter print nothing, and an empty set still
// returns success.
#define LIST_BUFFERS_TEMPLATE "#{buffer_name}: #{buffer_size} bytes: \"#{buffer_sample}\""

static enum cmd_retval cmd_list_buffers_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_list_buffers_entry = {
    .name = "list-buffers",
    .alias = "lsb",
    .args = {"F:f:O:r", 0, 0, nullptr},
    .usage = "[-F format] [-f filter] [-O order]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {0, CMD_FIND_PANE, 0},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_list_buffers_exec,
};

static enum cmd_retval cmd_list_buffers_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct sort_state ss;
  // The helper has already reported a bad order to the user, so only the error code is passed on.
  // Nothing has been allocated at this point.
  if (cmd_list_sort_state(item, args, &ss) != 0)
    return CMD_RETURN_ERROR;

  unsigned int n;
  struct paste_buffer **sorted = sort_get_buffers(&n, &ss);
  // The array is the sort module's own until its next call, which a format may make.
  std::vector<struct paste_buffer *> list(sorted, sorted + n);

  const char *fmt = args_get(args, 'F');
  if (fmt == nullptr)
    fmt = LIST_BUFFERS_TEMPLATE;
  const char *filter = args_get(args, 'f');
  for (struct paste_buffer *pb : list) {
    struct format_tree *ft = format_create(cmdq_get_client(item), item, FORMAT_NONE, 0);
    // The buffer's variables must be in the tree before either expansion, since the filter may
    // name them too.
    format_defaults_paste_buffer(ft, pb);
    if (filter != nullptr) {
      char *expanded = format_expand(ft, filter);
      int pass = format_true(expanded);
      free(expanded);
      if (!pass) {
        // The tree is released on this path as well, because the skip bypasses the free at the end
        // of the loop.
        format_free(ft);
        continue;
      }
    }
    char *line = format_expand(ft, fmt);
    cmdq_print(item, "%s", line);
    free(line);
    format_free(ft);
  }
  return CMD_RETURN_NORMAL;
}
