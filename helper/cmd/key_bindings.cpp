#include "helper/cmd/key_bindings.h"

#include <cstdlib>
#include <cstring>
#include <sys/time.h>
#include <vector>

#include "helper/base/log.h"
#include "helper/base/xmalloc.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_parse.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/cmd/command_services.h"
#include "helper/tty/client_record.h"
#include "helper/format/key_string.h"

struct key_table_less {
  bool operator()(const char *a, const char *b) const { return strcmp(a, b) < 0; }
};
typedef std::map<key_code, struct key_binding *> key_binding_tree;

// Made once and never destroyed: tables live until the process ends, and the leak checker must
// still reach them after static destructors have run.
static std::map<const char *, struct key_table *, key_table_less> &key_tables =
    *new std::map<const char *, struct key_table *, key_table_less>;

// The default bindings are made the first time a binding or the list of tables is read or
// changed, or a client shows a session and so may press keys: a server whose sessions are only
// ever detached never needs them, and parsing some three hundred commands was most of its start.
static bool key_bindings_defaults_pending;

static void key_bindings_free(struct key_binding *bd) {
  cmd_list_free(bd->cmdlist);
  free(bd->note);
  free(bd);
}

struct key_table *key_bindings_get_table(const char *name, int create) {
  // A table taken to be made if missing (a client's) gets its defaults whenever they are made;
  // whether a table exists depends on them.
  if (!create)
    key_bindings_load_defaults();
  auto it = key_tables.find(name);
  if (it != key_tables.end())
    return it->second;
  if (!create)
    return nullptr;
  struct key_table *table = (struct key_table *)xcalloc(1, sizeof *table);
  table->name = xstrdup(name);
  table->key_bindings = new key_binding_tree;
  table->default_key_bindings = new key_binding_tree;
  table->references = 1;
  key_tables[table->name] = table;
  return table;
}

struct key_table *key_bindings_first_table(void) {
  key_bindings_load_defaults();
  return key_tables.empty() ? nullptr : key_tables.begin()->second;
}

struct key_table *key_bindings_next_table(struct key_table *table) {
  auto it = key_tables.upper_bound(table->name);
  return it == key_tables.end() ? nullptr : it->second;
}

void key_bindings_unref_table(struct key_table *table) {
  if (--table->references != 0)
    return;
  for (auto &it : *table->key_bindings)
    key_bindings_free(it.second);
  for (auto &it : *table->default_key_bindings)
    key_bindings_free(it.second);
  delete table->key_bindings;
  delete table->default_key_bindings;
  free(table->name);
  free(table);
}

struct key_binding *key_bindings_get(struct key_table *table, key_code key) {
  key_bindings_load_defaults();
  auto it = table->key_bindings->find(key);
  return it == table->key_bindings->end() ? nullptr : it->second;
}

struct key_binding *key_bindings_get_default(struct key_table *table, key_code key) {
  key_bindings_load_defaults();
  auto it = table->default_key_bindings->find(key);
  return it == table->default_key_bindings->end() ? nullptr : it->second;
}

struct key_binding *key_bindings_first(struct key_table *table) {
  key_bindings_load_defaults();
  return table->key_bindings->empty() ? nullptr : table->key_bindings->begin()->second;
}

struct key_binding *key_bindings_next(struct key_table *table, struct key_binding *bd) {
  auto it = table->key_bindings->upper_bound(bd->key);
  return it == table->key_bindings->end() ? nullptr : it->second;
}

void key_bindings_add(const char *name, key_code key, const char *note, int repeat,
                      struct cmd_list *cmdlist) {
  key_bindings_load_defaults();
  struct key_table *table = key_bindings_get_table(name, 1);
  key &= ~KEYC_MASK_FLAGS;

  struct key_binding *bd = key_bindings_get(table, key);
  if (cmdlist == nullptr) {
    if (bd != nullptr) {
      if (note != nullptr) {
        free(bd->note);
        bd->note = xstrdup(note);
      }
      if (repeat)
        bd->flags |= KEY_BINDING_REPEAT;
    }
    return;
  }
  if (bd != nullptr) {
    table->key_bindings->erase(key);
    key_bindings_free(bd);
  }

  bd = (struct key_binding *)xcalloc(1, sizeof *bd);
  bd->key = key;
  bd->tablename = table->name;
  if (note != nullptr)
    bd->note = xstrdup(note);
  if (repeat)
    bd->flags |= KEY_BINDING_REPEAT;
  bd->cmdlist = cmdlist;
  (*table->key_bindings)[key] = bd;

  // Printing a binding's commands costs more than parsing them, and a server starts by adding
  // some three hundred: only when the debug log is on.
  if (log_get_level() != 0) {
    char *s = cmd_list_print(bd->cmdlist, 0);
    log_debug("%s: %#llx %s = %s", table->name, (unsigned long long)bd->key,
              key_string_lookup_key(bd->key, 1), s);
    free(s);
  }
}

static void key_bindings_drop_if_empty(struct key_table *table) {
  if (table->key_bindings->empty() && table->default_key_bindings->empty()) {
    key_tables.erase(table->name);
    key_bindings_unref_table(table);
  }
}

void key_bindings_remove(const char *name, key_code key) {
  struct key_table *table = key_bindings_get_table(name, 0);
  if (table == nullptr)
    return;
  struct key_binding *bd = key_bindings_get(table, key & ~KEYC_MASK_FLAGS);
  if (bd == nullptr)
    return;
  log_debug("%s: %#llx %s", table->name, (unsigned long long)bd->key,
            key_string_lookup_key(bd->key, 1));
  table->key_bindings->erase(bd->key);
  key_bindings_free(bd);
  key_bindings_drop_if_empty(table);
}

void key_bindings_reset(const char *name, key_code key) {
  struct key_table *table = key_bindings_get_table(name, 0);
  if (table == nullptr)
    return;
  key &= ~KEYC_MASK_FLAGS;
  struct key_binding *bd = key_bindings_get(table, key);
  if (bd == nullptr)
    return;
  struct key_binding *dd = key_bindings_get_default(table, key);
  if (dd == nullptr) {
    key_bindings_remove(name, key);
    return;
  }
  cmd_list_free(bd->cmdlist);
  bd->cmdlist = dd->cmdlist;
  bd->cmdlist->references++;
  free(bd->note);
  bd->note = dd->note != nullptr ? xstrdup(dd->note) : nullptr;
  bd->flags = dd->flags;
}

void key_bindings_remove_table(const char *name) {
  struct key_table *table = key_bindings_get_table(name, 0);
  if (table == nullptr)
    return;
  key_tables.erase(table->name);
  // Clients in the table go back to their default one, so that bindings made afresh reach them.
  struct client *c;
  TAILQ_FOREACH(c, command_services.client_list(), entry) {
    if (c->keytable == table)
      command_services.client_set_key_table(c, nullptr);
  }
  key_bindings_unref_table(table);
}

void key_bindings_reset_table(const char *name) {
  struct key_table *table = key_bindings_get_table(name, 0);
  if (table == nullptr)
    return;
  if (table->default_key_bindings->empty()) {
    key_bindings_remove_table(name);
    return;
  }
  std::vector<key_code> keys;
  for (auto &it : *table->key_bindings)
    keys.push_back(it.first);
  for (key_code key : keys)
    key_bindings_reset(name, key);
}

// Every binding made so far becomes a default binding too, so resets can restore it.
static void key_bindings_keep_defaults(void) {
  for (auto &it : key_tables) {
    struct key_table *table = it.second;
    for (auto &b : *table->key_bindings) {
      struct key_binding *bd = b.second;
      struct key_binding *dd = (struct key_binding *)xcalloc(1, sizeof *dd);
      dd->key = bd->key;
      dd->tablename = table->name;
      dd->note = bd->note != nullptr ? xstrdup(bd->note) : nullptr;
      dd->flags = bd->flags;
      dd->cmdlist = bd->cmdlist;
      dd->cmdlist->references++;
      auto old = table->default_key_bindings->find(dd->key);
      if (old != table->default_key_bindings->end())
        key_bindings_free(old->second);
      (*table->default_key_bindings)[dd->key] = dd;
    }
  }
}

extern const char *const key_bindings_defaults[];

void key_bindings_init(void) {
  key_bindings_defaults_pending = true;
}

// Each default is a bind-key command, applied as bind-key applies it but without a queue: no
// binding is read before all of them are made, and no hook can see them (a server has no
// session yet when it starts, so their hooks had no target either).
const char *cmd_bind_key_table(struct args *args) {
  const char *table = args_get(args, 'T');
  if (table != nullptr)
    return table;
  return args_has(args, 'n') ? "root" : "prefix";
}

int key_bindings_bind(struct args *args, char **cause) {
  const char *keystr = args_string(args, 0);
  key_code key = key_string_lookup_string(keystr);
  if (key == KEYC_NONE || key == KEYC_UNKNOWN) {
    xasprintf(cause, "unknown key: %s", keystr);
    return -1;
  }
  const char *table = cmd_bind_key_table(args);
  const char *note = args_get(args, 'N');
  int repeat = args_has(args, 'r');
  unsigned int count = args_count(args);

  if (count == 1) {
    key_bindings_add(table, key, note, repeat, nullptr);
    return 0;
  }
  struct args_value *value = args_value(args, 1);
  if (count == 2 && value->type == ARGS_COMMANDS) {
    value->cmdlist->references++;
    key_bindings_add(table, key, note, repeat, value->cmdlist);
    return 0;
  }

  struct cmd_parse_result *pr;
  if (count == 2)
    pr = cmd_parse_from_string(args_string(args, 1), nullptr);
  else
    pr = cmd_parse_from_arguments(args_values(args) + 1, count - 1, nullptr);
  if (pr->status == CMD_PARSE_ERROR) {
    *cause = pr->error;
    return -1;
  }
  key_bindings_add(table, key, note, repeat, pr->cmdlist);
  return 0;
}

void key_bindings_load_defaults(void) {
  if (!key_bindings_defaults_pending)
    return;
  key_bindings_defaults_pending = false;
  for (unsigned int i = 0; i < key_bindings_default_count; i++) {
    struct cmd_parse_result *pr = cmd_parse_from_string(key_bindings_defaults[i], nullptr);
    if (pr->status != CMD_PARSE_SUCCESS)
      fatalx("bad default key: %s", key_bindings_defaults[i]);
    // The result is the parser's own, which binding the key's commands parses into again.
    struct cmd_list *cmdlist = pr->cmdlist;
    struct cmd *cmd = cmd_list_first(cmdlist);
    char *cause = nullptr;
    if (strcmp(cmd_get_entry(cmd)->name, "bind-key") != 0 || cmd_list_next(cmd) != nullptr ||
        key_bindings_bind(cmd_get_args(cmd), &cause) != 0)
      fatalx("bad default key: %s%s%s", key_bindings_defaults[i], cause != nullptr ? ": " : "",
             cause != nullptr ? cause : "");
    cmd_list_free(cmdlist);
  }
  key_bindings_keep_defaults();
}

static enum cmd_retval key_bindings_read_only(struct cmdq_item *item, void *) {
  cmdq_error(item, "client is read-only");
  return CMD_RETURN_ERROR;
}

int key_bindings_has_repeat(struct key_binding **l, unsigned int n) {
  for (unsigned int i = 0; i < n; i++) {
    if (l[i]->flags & KEY_BINDING_REPEAT)
      return 1;
  }
  return 0;
}

struct cmdq_item *key_bindings_dispatch(struct key_binding *bd, struct cmdq_item *item,
                                        struct client *c, struct key_event *event,
                                        struct cmd_find_state *fs) {
  struct cmdq_item *new_item;
  int readonly = 1;
  if (c != nullptr && (c->flags & CLF_READ_ONLY))
    readonly = cmd_list_all_have(bd->cmdlist, ENTRY_READ_ONLY);
  if (!readonly)
    new_item = cmdq_get_callback(key_bindings_read_only, nullptr);
  else {
    struct cmdq_state *state =
        cmdq_new_state(fs, event, (bd->flags & KEY_BINDING_REPEAT) ? CMDQ_STATE_REPEAT : 0);
    new_item = cmdq_get_command(bd->cmdlist, state);
    cmdq_free_state(state);
  }
  if (item != nullptr)
    new_item = cmdq_insert_after(item, new_item);
  else
    new_item = cmdq_append(c, new_item);
  return new_item;
}
