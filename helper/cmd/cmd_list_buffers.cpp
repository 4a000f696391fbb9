// list-buffers: one line per paste buffer from a format, optionally filtered and sorted.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/format/format.h"
#include "helper/session/paste.h"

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

// The sort orders as a buffer list applies them: creation, name and size compare buffers, the
// collection order (newest first) is kept as it is, and the orders that mean nothing for a buffer
// (activity, index, modifier, z) sort by name, as every tie does.
enum cmd_list_buffers_order {
  LIST_BUFFERS_ORDER,
  LIST_BUFFERS_CREATION,
  LIST_BUFFERS_NAME,
  LIST_BUFFERS_SIZE
};

static int cmd_list_buffers_order(const char *name, enum cmd_list_buffers_order *order) {
  static const struct {
    const char *name;
    enum cmd_list_buffers_order order;
  } names[] = {
      {"activity", LIST_BUFFERS_NAME}, {"creation", LIST_BUFFERS_CREATION},
      {"index", LIST_BUFFERS_NAME},    {"key", LIST_BUFFERS_NAME},
      {"modifier", LIST_BUFFERS_NAME}, {"name", LIST_BUFFERS_NAME},
      {"title", LIST_BUFFERS_NAME},    {"order", LIST_BUFFERS_ORDER},
      {"size", LIST_BUFFERS_SIZE},     {"z", LIST_BUFFERS_NAME},
  };
  if (name == nullptr) {
    *order = LIST_BUFFERS_ORDER;
    return 0;
  }
  for (const auto &n : names) {
    if (strcasecmp(name, n.name) == 0) {
      *order = n.order;
      return 0;
    }
  }
  return -1;
}

static int cmd_list_buffers_cmp(struct paste_buffer *a, struct paste_buffer *b,
                                enum cmd_list_buffers_order order) {
  size_t asize, bsize;
  paste_buffer_data(a, &asize);
  paste_buffer_data(b, &bsize);
  int result = 0;
  switch (order) {
  case LIST_BUFFERS_CREATION:
    // Newest first.
    if (paste_buffer_order(a) != paste_buffer_order(b))
      result = paste_buffer_order(a) > paste_buffer_order(b) ? -1 : 1;
    break;
  case LIST_BUFFERS_SIZE:
    if (asize != bsize)
      result = asize < bsize ? -1 : 1;
    break;
  case LIST_BUFFERS_NAME:
  case LIST_BUFFERS_ORDER:
    break;
  }
  if (result == 0)
    result = strcmp(paste_buffer_name(a), paste_buffer_name(b));
  return result;
}

static enum cmd_retval cmd_list_buffers_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  enum cmd_list_buffers_order order;
  if (cmd_list_buffers_order(args_get(args, 'O'), &order) != 0) {
    cmdq_error(item, "invalid sort order");
    return CMD_RETURN_ERROR;
  }
  int reverse = args_has(args, 'r');

  std::vector<struct paste_buffer *> list;
  for (struct paste_buffer *pb = paste_walk(nullptr); pb != nullptr; pb = paste_walk(pb))
    list.push_back(pb);
  if (order == LIST_BUFFERS_ORDER) {
    if (reverse)
      std::reverse(list.begin(), list.end());
  } else {
    std::stable_sort(list.begin(), list.end(),
                     [&](struct paste_buffer *a, struct paste_buffer *b) {
                       int result = cmd_list_buffers_cmp(a, b, order);
                       return reverse ? result > 0 : result < 0;
                     });
  }

  const char *fmt = args_get(args, 'F');
  if (fmt == nullptr)
    fmt = LIST_BUFFERS_TEMPLATE;
  const char *filter = args_get(args, 'f');
  for (struct paste_buffer *pb : list) {
    struct format_tree *ft = format_create(cmdq_get_client(item), item, FORMAT_NONE, 0);
    format_defaults_paste_buffer(ft, pb);
    if (filter != nullptr) {
      char *expanded = format_expand(ft, filter);
      int pass = format_true(expanded);
      free(expanded);
      if (!pass) {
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
