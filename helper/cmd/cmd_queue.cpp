/*
 * Runs commands and callbacks one at a time from a queue per client, with a global queue for work
 * that has no client. A parsed command list becomes a chain of items, which is appended or
 * inserted and then taken from the head by a loop that fires each item and removes it. An item
 * that waits stays at the head and holds up its queue until it is continued and the loop is
 * entered again. Items of one nonzero group are also linked together, so that an error can drop
 * the rest of the group. Items made from one list share a reference-counted state.
 */
#include "helper/cmd/cmd_queue.h"

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>
#include <unordered_map>

#include "helper/cmd/arguments.h"
#include "helper/base/compat.h"
#include "helper/cmd/cfg_state.h"
#include "helper/cmd/command_services.h"
#include "helper/tty/client_record.h"
#include "helper/format/format.h"
#include "helper/format/key_string.h"
#include "helper/base/log.h"
#include "helper/base/xmalloc.h"

// The queue of work that belongs to no client, made on first use.
static struct cmdq_list *cmdq_global;

// Sequence numbers of items as they start.
static unsigned int cmdq_next_number;

// For a client the text lies in one static buffer that the next such call overwrites, so the
// result serves log lines and must not be stored.
static const char *cmdq_name(struct client *c) {
  static char s[256];
  if (c == nullptr)
    return "<global>";
  if (c->name != nullptr)
    xsnprintf(s, sizeof s, "<%s>", c->name);
  else
    xsnprintf(s, sizeof s, "<%p>", c);
  return s;
}

// The global queue always exists after this call, while a client must already have been given its
// own.
static struct cmdq_list *cmdq_get(struct client *c) {
  if (c == nullptr) {
    if (cmdq_global == nullptr)
      cmdq_global = cmdq_new();
    return cmdq_global;
  }
  return c->queue;
}

// One list head per group, allocated on its own so that the map can move its entries.
struct cmdq_group {
  // The list head must keep its address, because the first element of a TAILQ points back into the
  // head and an empty head points at itself.
  struct cmdq_item_list items;
};
// Finds a group's items by its number. An entry exists only while at least one item of that group
// is queued, and group 0 is never entered.
struct cmdq_groups {
  std::unordered_map<unsigned int, struct cmdq_group *> map;
};

struct cmdq_list *cmdq_new(void) {
  struct cmdq_list *queue = static_cast<struct cmdq_list *>(xcalloc(1, sizeof *queue));
  TAILQ_INIT(&queue->list);
  // The map is a C++ object inside a struct from xcalloc, so it needs its own new here and delete
  // in cmdq_free.
  queue->groups = new cmdq_groups();
  return queue;
}

// The queue must be drained first, and leftover items are fatal. Group heads go away with their
// last item, so an empty queue leaves none behind in the map.
void cmdq_free(struct cmdq_list *queue) {
  if (!TAILQ_EMPTY(&queue->list))
    fatalx("queue not empty");
  delete queue->groups;
  free(queue);
}

static void cmdq_group_add(struct cmdq_item *item) {
  // Zero means that the item belongs to no group, as with callbacks.
  if (item->group == 0)
    return;
  // Indexing adds a null pointer for a number not seen before, and the reference lets the new head
  // be stored in that slot without a second lookup.
  struct cmdq_group *&g = item->queue->groups->map[item->group];
  if (g == nullptr) {
    g = static_cast<struct cmdq_group *>(xcalloc(1, sizeof *g));
    TAILQ_INIT(&g->items);
  }
  TAILQ_INSERT_TAIL(&g->items, item, group_entry);
}

static void cmdq_group_remove(struct cmdq_item *item) {
  if (item->group == 0)
    return;
  auto &map = item->queue->groups->map;
  auto it = map.find(item->group);
  // The result of find is used unchecked, since an item with a nonzero group is entered in the map
  // whenever it is queued.
  struct cmdq_group *g = it->second;
  TAILQ_REMOVE(&g->items, item, group_entry);
  // The last member takes the head and the map entry with it, so group numbers that are no longer
  // in use do not pile up.
  if (TAILQ_EMPTY(&g->items)) {
    free(g);
    map.erase(it);
  }
}

const char *cmdq_get_name(struct cmdq_item *item) { return item->name; }
struct client *cmdq_get_client(struct cmdq_item *item) { return item->client; }
// Null until cmdq_fire_command has looked up the client, and it may stay null for a command that
// can do without one.
struct client *cmdq_get_target_client(struct cmdq_item *item) { return item->target_client; }
struct cmdq_state *cmdq_get_state(struct cmdq_item *item) { return item->state; }
struct cmd_find_state *cmdq_get_target(struct cmdq_item *item) { return &item->target; }
struct cmd_find_state *cmdq_get_source(struct cmdq_item *item) { return &item->source; }
// The event and the current target lie in the shared state, so a change made through these
// pointers is seen by every item linked to it. The target and source above belong to the one item.
struct key_event *cmdq_get_event(struct cmdq_item *item) { return &item->state->event; }
struct cmd_find_state *cmdq_get_current(struct cmdq_item *item) { return &item->state->current; }
int cmdq_get_flags(struct cmdq_item *item) { return item->state->flags; }
struct cmd *cmdq_get_cmd(struct cmdq_item *item) { return item->cmd; }

// The caller receives the state with one reference and gives it back with cmdq_free_state. A
// current target that is no longer valid is not copied, and the state starts with a cleared one.
struct cmdq_state *cmdq_new_state(struct cmd_find_state *current, struct key_event *event,
                                  int flags) {
  struct cmdq_state *state = static_cast<struct cmdq_state *>(xcalloc(1, sizeof *state));
  state->references = 1;
  state->flags = flags;
  if (event != nullptr) {
    // The key's bytes belong to the key's own item and go with it; the commands keep the key and
    // its mouse event.
    state->event = *event;
    state->event.buf = nullptr;
    state->event.len = 0;
  } else
    state->event.key = KEYC_NONE;
  if (current != nullptr && cmd_find_valid_state(current))
    cmd_find_copy_state(&state->current, current);
  else
    cmd_find_clear_state(&state->current, 0);
  return state;
}

struct cmdq_state *cmdq_link_state(struct cmdq_state *state) {
  state->references++;
  return state;
}

// Makes an independent state with one reference. The event and flags carry over, with `current` in
// place of the old target if given, but the formats do not.
struct cmdq_state *cmdq_copy_state(struct cmdq_state *state, struct cmd_find_state *current) {
  if (current != nullptr)
    return cmdq_new_state(current, &state->event, state->flags);
  return cmdq_new_state(&state->current, &state->event, state->flags);
}

// Each linked item holds a reference, so the formats and the state last until the final one is
// dropped.
void cmdq_free_state(struct cmdq_state *state) {
  if (--state->references != 0)
    return;
  if (state->formats != nullptr)
    format_free(state->formats);
  free(state);
}

// Variables every command of the state sees when it expands formats (hook variables).
void cmdq_add_formats(struct cmdq_state *state, struct format_tree *ft) {
  if (state->formats == nullptr)
    state->formats = format_create(nullptr, nullptr, FORMAT_NONE, 0);
  format_merge(state->formats, ft);
}

static void cmdq_fire_event(struct cmdq_item *item, const char *name, int untargeted);

// The "after-" event of a command that made something: the new object is its target.
void cmdq_fire_after(struct cmdq_item *item, const char *name, struct cmd_find_state *target) {
  // cmdq_fire_event prefers the item's own target, so the new object is put there for the length
  // of the call and the old target is restored afterwards.
  struct cmd_find_state saved = item->target;
  cmd_find_copy_state(&item->target, target);
  cmdq_fire_event(item, name, 0);
  item->target = saved;
}

void cmdq_add_format(struct cmdq_state *state, const char *key, const char *fmt, ...) {
  if (state->formats == nullptr)
    state->formats = format_create(nullptr, nullptr, FORMAT_NONE, 0);
  char *value;
  va_list ap;
  va_start(ap, fmt);
  xvasprintf(&value, fmt, ap);
  va_end(ap);
  // The finished text is passed as an argument to "%s", so percent signs in it are not read as a
  // format again.
  format_add(state->formats, key, "%s", value);
  free(value);
}

// Each queued item holds one reference to its client, which cmdq_remove releases, so the client
// outlasts its queued work. Items on the global queue have none.
static void cmdq_client_ref(struct client *c) {
  if (c != nullptr)
    c->references++;
}

// Takes a whole chain linked through `next`, in order, and returns the item now last on the queue.
struct cmdq_item *cmdq_append(struct client *c, struct cmdq_item *item) {
  struct cmdq_list *queue = cmdq_get(c);
  struct cmdq_item *next;
  do {
    // The link is saved first because it is cleared as the item joins the queue.
    next = item->next;
    item->next = nullptr;

    cmdq_client_ref(c);
    item->client = c;
    item->queue = queue;
    TAILQ_INSERT_TAIL(&queue->list, item, entry);
    cmdq_group_add(item);
    log_debug("%s %s: %s", __func__, cmdq_name(c), item->name);

    item = next;
  } while (item != nullptr);
  return TAILQ_LAST(&queue->list, cmdq_item_list);
}

// Puts a chain directly behind an item that is already queued and returns the last one inserted,
// so that more can be added behind it. Inserting X and Y after A gives A, X, Y, since the
// insertion point moves along with each step.
struct cmdq_item *cmdq_insert_after(struct cmdq_item *after, struct cmdq_item *item) {
  struct client *c = after->client;
  struct cmdq_list *queue = after->queue;
  struct cmdq_item *next;
  do {
    next = item->next;
    item->next = after->next;
    after->next = item;

    cmdq_client_ref(c);
    item->client = c;
    item->queue = queue;
    TAILQ_INSERT_AFTER(&queue->list, after, item, entry);
    // The group list grows at its tail even when the item lands in the middle of the queue, so its
    // order may differ from the queue's. cmdq_remove_group visits every member and does not rely
    // on the order.
    cmdq_group_add(item);
    log_debug("%s %s: %s after %s", __func__, cmdq_name(c), item->name, after->name);

    after = item;
    item = next;
  } while (item != nullptr);
  return after;
}

// Gives back what a queued item holds, namely its references to the client, the command list and
// the state, then unlinks and frees it. The item must be on a queue. The `data` of a callback is
// not freed here, so the callback has to deal with it.
static void cmdq_remove(struct cmdq_item *item) {
  if (item->client != nullptr)
    command_services.release_client(item->client);
  // The item's command belongs to this list, so the reference is held until the item itself goes.
  if (item->cmdlist != nullptr)
    cmd_list_free(item->cmdlist);
  cmdq_free_state(item->state);

  TAILQ_REMOVE(&item->queue->list, item, entry);
  cmdq_group_remove(item);

  free(item->name);
  free(item);
}

// Drops the rest of the group of the item now running. That item is first on its queue, so every
// other queued item of its group is a later one.
static void cmdq_remove_group(struct cmdq_item *item) {
  if (item->group == 0)
    return;
  struct cmdq_group *g = item->queue->groups->map.at(item->group);
  struct cmdq_item *this_ = TAILQ_FIRST(&g->items);
  while (this_ != nullptr) {
    // The next link is read first, since cmdq_remove frees the item. Skipping the running item
    // also keeps the group from becoming empty, which would free the head during the walk.
    struct cmdq_item *next = TAILQ_NEXT(this_, group_entry);
    if (this_ != item)
      cmdq_remove(this_);
    this_ = next;
  }
}

// Stands in for an empty command list, so that cmdq_get_command always returns an item to queue.
static enum cmd_retval cmdq_empty_command(struct cmdq_item *, void *) {
  return CMD_RETURN_NORMAL;
}

// Makes one item per command and chains them through `next`; none is queued until the chain is
// appended or inserted. With a null state the items share a fresh one.
struct cmdq_item *cmdq_get_command(struct cmd_list *cmdlist, struct cmdq_state *state) {
  struct cmd *cmd = cmd_list_first(cmdlist);
  if (cmd == nullptr)
    return cmdq_get_callback(cmdq_empty_command, nullptr);

  int created = 0;
  if (state == nullptr) {
    state = cmdq_new_state(nullptr, nullptr, 0);
    created = 1;
  }

  struct cmdq_item *first = nullptr, *last = nullptr;
  while (cmd != nullptr) {
    struct cmdq_item *item = static_cast<struct cmdq_item *>(xcalloc(1, sizeof *item));
    xasprintf(&item->name, "[%s/%p]", cmd->entry->name, item);
    item->type = CMDQ_COMMAND;
    // The group comes from the parsed command, so commands that were parsed as one group fail
    // together when they run.
    item->group = cmd_get_group(cmd);
    item->state = cmdq_link_state(state);
    item->cmdlist = cmdlist;
    item->cmd = cmd;
    // One reference per item, matched by the cmd_list_free in cmdq_remove.
    cmdlist->references++;
    log_debug("%s: %s group %u", __func__, item->name, item->group);

    if (first == nullptr)
      first = item;
    if (last != nullptr)
      last->next = item;
    last = item;

    cmd = cmd_list_next(cmd);
  }

  // The items hold their own references by now, so only the one from creating the state is
  // dropped.
  if (created)
    cmdq_free_state(state);
  return first;
}

static enum cmd_retval cmdq_error_callback(struct cmdq_item *item, void *data) {
  char *error = static_cast<char *>(data);
  cmdq_error(item, "%s", error);
  free(error);
  return CMD_RETURN_NORMAL;
}

struct cmdq_item *cmdq_get_error(const char *error) {
  // The message is copied because it is reported only when the item runs, and the callback frees
  // the copy.
  return cmdq_get_callback(cmdq_error_callback, xstrdup(error));
}

// Group 0 means that a failing command never drops a queued callback. The state is the callback's
// own, with no key and no current target.
struct cmdq_item *cmdq_get_callback1(const char *name, cmdq_cb cb, void *data) {
  struct cmdq_item *item = static_cast<struct cmdq_item *>(xcalloc(1, sizeof *item));
  xasprintf(&item->name, "[%s/%p]", name, item);
  item->type = CMDQ_CALLBACK;
  item->group = 0;
  item->state = cmdq_new_state(nullptr, nullptr, 0);
  item->cb = cb;
  item->data = data;
  return item;
}

// The text of a command for the message log, with the client's user when that is not the
// server's own.
static void cmdq_add_message(struct cmdq_item *item) {
  struct client *c = item->client;
  struct cmdq_state *state = item->state;
  char *tmp = cmd_print(item->cmd);
  if (c != nullptr) {
    // Every path below sets this text, which is empty for the server's own user, so it can be
    // printed and freed without a check.
    char *user = nullptr;
    // A client without a connection (one being set up, or made inside the server) is the
    // server's own.
    uid_t uid = c->peer != nullptr ? command_services.peer_uid(c->peer) : (uid_t)-1;
    if (uid != (uid_t)-1 && uid != getuid()) {
      struct passwd *pw = getpwuid(uid);
      if (pw != nullptr)
        xasprintf(&user, "[%s]", pw->pw_name);
      else
        user = xstrdup("[unknown]");
    } else {
      user = xstrdup("");
    }
    // The key is named only for a client in a session whose command carries a key event.
    if (c->session != nullptr && state->event.key != KEYC_NONE) {
      const char *key = key_string_lookup_key(state->event.key, 0);
      command_services.log_server_message("%s%s key %s: %s", c->name, user, key, tmp);
    } else {
      command_services.log_server_message("%s%s command: %s", c->name, user, tmp);
    }
    free(user);
  } else {
    command_services.log_server_message("command: %s", tmp);
  }
  free(tmp);
}

// The result is allocated in every case, even for a value without content, so the caller can free
// it without looking at the type.
static void cmdq_print_value(struct args_value *value, char **out) {
  if (value->type == ARGS_STRING)
    *out = xstrdup(value->string);
  else if (value->type == ARGS_COMMANDS)
    *out = cmd_list_print(value->cmdlist, 0);
  else
    *out = xstrdup("");
}

// The "after-" event of a command that completed, or "command-error" for one that failed, with
// the command's arguments as items. Commands run by hooks fire neither.
static void cmdq_fire_event(struct cmdq_item *item, const char *name, int untargeted) {
  if (item->state->flags & CMDQ_STATE_NOHOOKS)
    return;
  struct cmd_find_state fs;
  // The first valid choice wins: the item's target, then the state's current one, then one found
  // from the client. If none is valid the event is dropped, unless the caller allows it to go out
  // without a target.
  if (cmd_find_valid_state(&item->target))
    cmd_find_copy_state(&fs, &item->target);
  else if (cmd_find_valid_state(&item->state->current))
    cmd_find_copy_state(&fs, &item->state->current);
  else {
    cmd_find_from_client(&fs, item->client, 0);
    if (!cmd_find_valid_state(&fs) && !untargeted)
      return;
  }

  struct event_payload *ep = command_services.payload_new();
  if (cmd_find_valid_state(&fs))
    command_services.payload_target(ep, &fs);
  command_services.payload_pointer(ep, "_cmdq_item", item, nullptr, nullptr);

  struct args *args = cmd_get_args(item->cmd);
  char *printed = args_print(args);
  command_services.payload_string(ep, "arguments", "%s", printed);
  free(printed);
  for (unsigned int i = 0; i < args_count(args); i++) {
    char key[32], *value;
    snprintf(key, sizeof key, "argument_%u", i);
    cmdq_print_value(args_value(args, i), &value);
    command_services.payload_string(ep, key, "%s", value);
    free(value);
  }
  struct args_entry *entry;
  // Repeated values are numbered and the last also goes under the bare name: `-t a -t b` gives
  // flag_t_0 = a, flag_t_1 = b and flag_t = b. A flag without a value gives "1", so flag_d is 1
  // for `-d`.
  for (u_char flag = args_first(args, &entry); flag != 0; flag = args_next(&entry)) {
    char key[32];
    unsigned int n = 0;
    char *last = nullptr;
    for (struct args_value *v = args_first_value(args, flag); v != nullptr;
         v = args_next_value(v)) {
      if (v->type == ARGS_NONE)
        continue;
      char *value;
      cmdq_print_value(v, &value);
      snprintf(key, sizeof key, "flag_%c_%u", flag, n++);
      command_services.payload_string(ep, key, "%s", value);
      // Only the latest value is kept past its own round, and the earlier one is freed as it is
      // replaced.
      free(last);
      last = value;
    }
    snprintf(key, sizeof key, "flag_%c", flag);
    command_services.payload_string(ep, key, "%s", last != nullptr ? last : "1");
    free(last);
  }
  command_services.fire_event(name, ep);
}

// Finds the clients and targets that the command's table entry asks for, runs it, then fires its
// event and closes the guard. Once the opening guard is sent, all paths leave through `out`, so
// each "begin" is matched by an "end" or "error".
static enum cmd_retval cmdq_fire_command(struct cmdq_item *item) {
  const char *name = cmdq_name(item->client);
  struct cmdq_state *state = item->state;
  struct cmd *cmd = item->cmd;
  struct args *args = cmd_get_args(cmd);
  const struct cmd_entry *entry = cmd_get_entry(cmd);
  struct client *tc, *saved = item->client;
  enum cmd_retval retval;
  int flags, quiet = 0;

  if (log_get_level() > 1) {
    char *tmp = cmd_print(cmd);
    log_debug("%s %s: (%u) %s", __func__, name, item->group, tmp);
    free(tmp);
  }

  // Nothing is run for a dead client, and the rest of the group goes too. This comes before the
  // opening guard, so no closing one is owed.
  if (item->client != nullptr && (item->client->flags & CLF_DEAD)) {
    cmdq_remove_group(item);
    return CMD_RETURN_NORMAL;
  }

  if (cfg_finished)
    cmdq_add_message(item);

  flags = (state->flags & CMDQ_STATE_CONTROL) ? 1 : 0;
  cmdq_guard(item, "begin", flags);

  // An item of the global queue borrows a client for the run without taking a reference to it.
  if (item->client == nullptr)
    item->client = cmd_find_client(item, nullptr, 1);

  // A quiet lookup may find nothing, and the command then runs with a null target client.
  if (entry->flags & ENTRY_CLIENT_CANFAIL)
    quiet = 1;
  if (entry->flags & ENTRY_CLIENT_C) {
    tc = cmd_find_client(item, args_get(args, 'c'), quiet);
    if (tc == nullptr && !quiet) {
      retval = CMD_RETURN_ERROR;
      goto out;
    }
  } else if (entry->flags & ENTRY_CLIENT_T) {
    tc = cmd_find_client(item, args_get(args, 't'), quiet);
    if (tc == nullptr && !quiet) {
      retval = CMD_RETURN_ERROR;
      goto out;
    }
  } else {
    tc = cmd_find_client(item, nullptr, 1);
  }
  item->target_client = tc;

  // The table entry names the flag that holds the source, and 0 means that there is none, so the
  // source follows the target client. That client must therefore be settled first, and the same
  // goes for the target below.
  if (entry->source.flag != 0) {
    if (cmd_find_target(&item->source, item, args_get(args, (u_char)entry->source.flag),
                        entry->source.type, entry->source.flags) != 0) {
      cmd_find_clear_state(&item->source, 0);
      retval = CMD_RETURN_ERROR;
      goto out;
    }
  } else {
    cmd_find_from_client(&item->source, item->target_client, 0);
  }
  if (entry->target.flag != 0) {
    if (cmd_find_target(&item->target, item, args_get(args, (u_char)entry->target.flag),
                        entry->target.type, entry->target.flags) != 0) {
      // A lookup that failed may leave the target partly filled in. Clearing it makes the
      // "command-error" event turn to the state's current target instead.
      cmd_find_clear_state(&item->target, 0);
      retval = CMD_RETURN_ERROR;
      goto out;
    }
  } else {
    cmd_find_from_client(&item->target, item->target_client, 0);
  }

  retval = entry->exec(cmd, item);
  if (retval == CMD_RETURN_ERROR)
    goto out;

  // Any result but an error gets here, so for a command that asks to wait the event fires when
  // exec returns and not when the item is continued.
  if (entry->flags & ENTRY_AFTER_HOOK) {
    char *event;
    xasprintf(&event, "after-%s", entry->name);
    cmdq_fire_event(item, event, 0);
    free(event);
  }

out:
  // The borrowed client is taken back before the closing guard, so that it goes where the opening
  // one went, and before cmdq_remove, which would otherwise release a reference that the item
  // never took.
  item->client = saved;
  if (retval == CMD_RETURN_ERROR) {
    // A command client learns of the failure from its exit status, also when the command was
    // told to report nothing.
    if (saved != nullptr && saved->session == nullptr && !(saved->flags & CLF_CONTROL))
      saved->retval = 1;
    cmdq_fire_event(item, "command-error", 1);
    cmdq_guard(item, "error", flags);
  } else {
    cmdq_guard(item, "end", flags);
  }
  return retval;
}

// Only clears the mark. The queue moves on at its next cmdq_next, which sees that the item has
// already fired and removes it without running it again.
void cmdq_continue(struct cmdq_item *item) {
  item->flags &= ~CMDQ_WAITING;
}

// Runs the queue until it is empty or its head waits, and returns how many items finished within
// this call. An item that waited is not counted, neither now nor when it is removed later.
unsigned int cmdq_next(struct client *c) {
  struct cmdq_list *queue = cmdq_get(c);
  const char *name = cmdq_name(c);
  unsigned int items = 0;

  if (TAILQ_EMPTY(&queue->list)) {
    log_debug("%s %s: empty", __func__, name);
    return 0;
  }
  if (TAILQ_FIRST(&queue->list)->flags & CMDQ_WAITING) {
    log_debug("%s %s: waiting", __func__, name);
    return 0;
  }

  log_debug("%s %s: enter", __func__, name);
  for (;;) {
    // The head is read afresh each round, because the item just run may have queued others behind
    // itself or lost the rest of its group.
    struct cmdq_item *item = queue->item = TAILQ_FIRST(&queue->list);
    if (item == nullptr)
      break;
    log_debug("%s %s: %s (%d), flags %x", __func__, name, item->name, item->type, item->flags);

    if (item->flags & CMDQ_WAITING)
      goto waiting;

    if (!(item->flags & CMDQ_FIRED)) {
      // The time and number are set before the item fires, as the guard lines print both.
      item->time = time(nullptr);
      item->number = ++cmdq_next_number;

      enum cmd_retval retval = CMD_RETURN_NORMAL;
      switch (item->type) {
      case CMDQ_COMMAND:
        retval = cmdq_fire_command(item);
        // This drops the other members of the group, and the failed item itself is removed at the
        // end of the round like any other.
        if (retval == CMD_RETURN_ERROR)
          cmdq_remove_group(item);
        break;
      case CMDQ_CALLBACK:
        retval = item->cb(item, item->data);
        break;
      }
      item->flags |= CMDQ_FIRED;

      if (retval == CMD_RETURN_WAIT) {
        item->flags |= CMDQ_WAITING;
        goto waiting;
      }
      items++;
    }
    cmdq_remove(item);
  }
  queue->item = nullptr;

  log_debug("%s %s: exit (empty)", __func__, name);
  return items;

waiting:
  // queue->item still points at the waiting item here, which is why cmdq_running checks the
  // waiting mark as well.
  log_debug("%s %s: exit (wait)", __func__, name);
  return items;
}

// Returns the item being run at this moment, or null when the queue is idle or its head waits.
struct cmdq_item *cmdq_running(struct client *c) {
  struct cmdq_list *queue = cmdq_get(c);
  if (queue->item == nullptr)
    return nullptr;
  if (queue->item->flags & CMDQ_WAITING)
    return nullptr;
  return queue->item;
}

// Guard lines frame a command's output for control clients.
void cmdq_guard(struct cmdq_item *item, const char *guard, int flags) {
  struct client *c = item->client;
  if (c == nullptr || !(c->flags & CLF_CONTROL))
    return;
  command_services.control_send_guard(c, guard, (long)item->time, item->number, flags);
}

void cmdq_print_data(struct cmdq_item *item, const char *data, size_t size) {
  command_services.client_print_output(item->client, 1, data, size);
}

void cmdq_print(struct cmdq_item *item, const char *fmt, ...) {
  char *msg;
  va_list ap;
  va_start(ap, fmt);
  int len = xvasprintf(&msg, fmt, ap);
  va_end(ap);
  cmdq_print_data(item, msg, (size_t)len);
  free(msg);
}

// Replaces what a terminal without UTF-8 cannot show: bytes outside printable ASCII become "_".
static char *cmdq_sanitize(const char *src) {
  char *dst = xstrdup(src);
  // Works byte by byte and keeps the length, so a two-byte character such as "é" becomes "__".
  // Newlines and tabs stay.
  for (char *cp = dst; *cp != '\0'; cp++) {
    if ((u_char)*cp >= 0x7f || ((u_char)*cp < 0x20 && *cp != '\n' && *cp != '\t'))
      *cp = '_';
  }
  return dst;
}

// Error texts quote what users and peers typed (command names, flags, targets) and end up on a
// terminal, in the message log or on a control client's line: their control characters (C0, DEL
// and C1 written as UTF-8) are written as escapes, so that no error can move the cursor, set a
// title or end a control-mode line. Everything else, backslashes included, is kept as it is.
static char *cmdq_escape_controls(const char *src) {
  size_t n = strlen(src);
  // An octal escape turns one byte into four, so eight per source byte leaves ample room, and the
  // extra unit covers the terminator and empty text.
  char *dst = static_cast<char *>(xreallocarray(nullptr, 8, n + 1));
  char *out = dst;
  for (const auto *cp = reinterpret_cast<const u_char *>(src); *cp != '\0'; cp++) {
    // An escape character (0x1b) becomes `\033`. Looking at cp[1] is fine even on the last
    // character, where it is the terminator.
    if (*cp < 0x20 || *cp == 0x7f)
      out = vis(out, *cp, VIS_OCTAL | VIS_CSTYLE | VIS_TAB | VIS_NL, cp[1]);
    else if (*cp == 0xc2 && cp[1] >= 0x80 && cp[1] <= 0x9f) {
      // Both bytes of the pair are escaped, so 0xc2 0x9b becomes `\302\233`. The terminator fails
      // the range test above, so the extra step forward never passes the end.
      out = vis(out, *cp, VIS_OCTAL, cp[1]);
      cp++;
      out = vis(out, *cp, VIS_OCTAL, cp[1]);
    } else
      *out++ = (char)*cp;
  }
  *out = '\0';
  return dst;
}

// Formats and escapes the message once, then sends it where it can be seen, depending on the
// client. For a control client or one without a session it also sets the exit status to 1.
void cmdq_error(struct cmdq_item *item, const char *fmt, ...) {
  struct client *c = item->client;
  struct cmd *cmd = item->cmd;
  char *raw, *msg;
  va_list ap;
  va_start(ap, fmt);
  xvasprintf(&raw, fmt, ap);
  va_end(ap);
  msg = cmdq_escape_controls(raw);
  free(raw);

  log_debug("%s: %s", __func__, msg);

  // Work from the global queue gets here when no client was lent to it for the run. A callback has
  // no command, so its message carries no file and line.
  if (c == nullptr) {
    const char *file = nullptr;
    unsigned int line = 0;
    if (cmd != nullptr)
      cmd_get_source(cmd, &file, &line);
    // While the configuration is still loading, errors are collected as causes, and after that
    // they go to the message log.
    if (!cfg_finished) {
      if (file != nullptr)
        cfg_add_cause("%s:%u: %s", file, line, msg);
      else
        cfg_add_cause("%s", msg);
    } else if (file != nullptr)
      command_services.log_server_message("%s:%u: %s", file, line, msg);
    else
      command_services.log_server_message("%s", msg);
  } else if (c->flags & CLF_DEAD) {
    // A command that ends after its client went away has nowhere to show its error.
    command_services.log_server_message("%s message: %s", c->name, msg);
  } else if (c->session == nullptr || (c->flags & CLF_CONTROL)) {
    command_services.log_server_message("%s message: %s", c->name, msg);
    // The log line above keeps the full text, and only the copy for a client without UTF-8 is
    // reduced to ASCII.
    if (!(c->flags & CLF_UTF8)) {
      char *tmp = msg;
      msg = cmdq_sanitize(tmp);
      free(tmp);
    }
    if (c->flags & CLF_CONTROL)
      command_services.control_send_line(c, "%s", msg);
    else
      command_services.client_error_output(c, "%s\n", msg);
    c->retval = 1;
  } else {
    // Attached clients show errors on their status line.
    *msg = (char)toupper((u_char)*msg);
    command_services.show_message(c, -1, 1, 0, 0, "%s", msg);
  }
  free(msg);
}
