// list-keys: the key bindings of one table, of the prefix and root tables (-N), or of every
// table, in a sort order, as bind-key commands or as notes.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "helper/base/xmalloc.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/cmd/key_bindings.h"
#include "helper/commands/cmd_entries.h"
#include "helper/commands/cmd_shared.h"
#include "helper/format/key_string.h"
#include "helper/format/format.h"
#include "helper/format/options.h"
#include "helper/ipc/client.h"
#include "helper/ipc/server_client.h"
#include "helper/ipc/sort.h"
#include "helper/status/status.h"

// The handler checks its arguments, gathers bindings from the chosen tables, and narrows them by
// key, by note and by -1 in that order. Only then does it measure column widths, so the padding
// fits what is really shown. Each remaining binding gets its own format tree holding those shared
// widths, and the line goes to the queue item or to the client's status line. The prefix string is
// copied early and must be freed on every return after that.
#define LIST_KEYS_TEMPLATE                                                                  \
  "#{?notes_only,#{key_prefix} #{p|#{key_string_width}:key_string} "                        \
  "#{?key_note,#{key_note},#{key_command}},bind-key #{?key_has_repeat,#{?key_repeat,-r,  },}" \
  " -T #{p|#{key_table_width}:key_table} #{p|#{key_string_width}:#{q|a:key_string}} "       \
  "#{key_command}}"

// A key given as an argument matches bindings whatever their flag bits above these.
#define LIST_KEYS_MATCH_MASK ((1ULL << 48) - 1)

static enum cmd_retval cmd_list_keys_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_list_keys_entry = {
    .name = "list-keys",
    .alias = "lsk",
    .args = {"1aF:NO:P:rT:", 0, 1, nullptr},
    .usage = "[-1aNr] [-F format] [-O order] [-P prefix-string][-T key-table] [key]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {0, CMD_FIND_PANE, 0},
    .flags = ENTRY_START_SERVER | ENTRY_AFTER_HOOK,
    .exec = cmd_list_keys_exec,
};

// The bindings of one table, or of every table without one, appended in the sort order.
static void cmd_list_keys_add(std::vector<struct key_binding *> &out, struct key_table *table,
                              const struct sort_state *ss) {
  unsigned int n;
  struct key_binding **l = table != nullptr ? sort_get_key_bindings_table(table, &n, ss)
                                            : sort_get_key_bindings(&n, ss);
  // Appending keeps what earlier calls added, so sorting holds within one call and not across
  // several.
  out.insert(out.end(), l, l + n);
}

static enum cmd_retval cmd_list_keys_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct client *tc = cmdq_get_target_client(item);
  int notes_only = args_has(args, 'N');

  key_code only = KEYC_UNKNOWN;
  if (args_count(args) != 0) {
    only = key_string_lookup_string(args_string(args, 0));
    // The sentinel test needs the full key value, so it comes before the mask below. Afterwards
    // KEYC_UNKNOWN in this variable means that no key was asked for.
    if (only == KEYC_UNKNOWN || only == KEYC_NONE) {
      cmdq_error(item, "invalid key: %s", args_string(args, 0));
      return CMD_RETURN_ERROR;
    }
    // Bits 48 and up are dropped here and again from the bound key in the comparison, so both
    // sides carry only the low 48 bits.
    only &= LIST_KEYS_MATCH_MASK;
  }

  struct sort_state ss;
  if (cmd_list_sort_state(item, args, &ss) != 0)
    return CMD_RETURN_ERROR;

  struct key_table *table = nullptr;
  const char *tablename = args_get(args, 'T');
  if (tablename != nullptr) {
    // The lookup passes 0 and treats null as an unknown table, which is reported as an error.
    table = key_bindings_get_table(tablename, 0);
    if (table == nullptr) {
      cmdq_error(item, "table %s doesn't exist", tablename);
      return CMD_RETURN_ERROR;
    }
  }

  const char *prefix = args_get(args, 'P');
  if (prefix == nullptr) {
    key_code key = (key_code)options_get_number(global_s_options, "prefix");
    // An unset prefix shows as an empty string instead of a key name.
    prefix = key == KEYC_NONE ? "" : key_string_lookup_key(key, 0);
  }
  // The copy keeps the prefix text apart from the later key_string_lookup_key calls made for the
  // bindings.
  char *prefix_copy = xstrdup(prefix);

  std::vector<struct key_binding *> all;
  // Notes without -T come from the prefix table and then the root table, whichever exist. In the
  // other branch a null table means all tables.
  if (table == nullptr && notes_only) {
    struct key_table *prefix_table = key_bindings_get_table("prefix", 0);
    struct key_table *root_table = key_bindings_get_table("root", 0);
    if (prefix_table != nullptr)
      cmd_list_keys_add(all, prefix_table, &ss);
    if (root_table != nullptr)
      cmd_list_keys_add(all, root_table, &ss);
  } else
    cmd_list_keys_add(all, table, &ss);

  std::vector<struct key_binding *> list;
  for (struct key_binding *bd : all) {
    if (only != KEYC_UNKNOWN && (bd->key & LIST_KEYS_MATCH_MASK) != only)
      continue;
    // With -N, bindings without a note are hidden unless -a is given; the default format then
    // shows their command in place of the note.
    if (notes_only && !args_has(args, 'a') && bd->note == nullptr)
      continue;
    list.push_back(bd);
  }
  // A key that was asked for but left no binding is an error, also when the note test removed it.
  // An empty list without a key argument succeeds and prints nothing.
  if (only != KEYC_UNKNOWN && list.empty()) {
    cmdq_error(item, "unknown key: %s", args_string(args, 0));
    free(prefix_copy);
    return CMD_RETURN_ERROR;
  }
  // The size test keeps begin() + 1 valid, since the list may be empty.
  if (args_has(args, '1') && list.size() > 1)
    list.erase(list.begin() + 1, list.end());

  size_t key_width = 0, table_width = 0;
  for (struct key_binding *bd : list) {
    // Widths are the longest strlen among the listed bindings: key names of 3 and 6 bytes give 6.
    size_t width = strlen(key_string_lookup_key(bd->key, 0));
    if (width > key_width)
      key_width = width;
    width = strlen(bd->tablename);
    if (width > table_width)
      table_width = width;
  }
  // If any listed binding repeats, the default format reserves a column: "-r" for those that do
  // and two spaces for the others.
  int has_repeat = key_bindings_has_repeat(list.data(), (unsigned int)list.size());

  const char *fmt = args_get(args, 'F');
  if (fmt == nullptr)
    fmt = LIST_KEYS_TEMPLATE;
  // The status line is used only for -1 with an attached client that is not in control mode;
  // otherwise the line is printed normally.
  int to_status = args_has(args, '1') && tc != nullptr && (tc->flags & CLF_ATTACHED) &&
                  !(tc->flags & CLF_CONTROL);
  for (struct key_binding *bd : list) {
    struct format_tree *ft = format_create(cmdq_get_client(item), item, FORMAT_NONE, 0);
    format_defaults(ft, tc, nullptr, nullptr, nullptr);
    format_add(ft, "notes_only", "%d", notes_only);
    format_add(ft, "key_has_repeat", "%d", has_repeat);
    format_add(ft, "key_string_width", "%zu", key_width);
    format_add(ft, "key_table_width", "%zu", table_width);
    format_add(ft, "key_repeat", "%d", (bd->flags & KEY_BINDING_REPEAT) ? 1 : 0);
    format_add(ft, "key_note", "%s", bd->note != nullptr ? bd->note : "");
    format_add(ft, "key_prefix", "%s", prefix_copy);
    format_add(ft, "key_table", "%s", bd->tablename);
    format_add(ft, "key_string", "%s", key_string_lookup_key(bd->key, 0));
    // The printed command is a heap string, freed once it has been added to the tree.
    char *command = cmd_list_print(bd->cmdlist, CMD_LIST_PRINT_ESCAPED);
    format_add(ft, "key_command", "%s", command);
    free(command);
    char *line = format_expand(ft, fmt);
    if (*line != '\0') {
      if (to_status)
        status_message_set(tc, -1, 1, 0, 0, "%s", line);
      else
        cmdq_print(item, "%s", line);
    }
    free(line);
    format_free(ft);
  }
  free(prefix_copy);
  return CMD_RETURN_NORMAL;
}
