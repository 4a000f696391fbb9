// wait-for: command clients synchronise on named channels (wait, signal, lock, unlock) and on
// events of the event bus. A waiting command keeps its queue item suspended; each such item is
// continued exactly once, by its wake-up, by the loss of its client or by the server's shutdown.
#include "helper/ipc/cmd_wait_for.h"

#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "helper/base/log.h"
#include "helper/base/xmalloc.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/ipc/event_payload.h"
#include "helper/ipc/events.h"
#include "helper/format/format.h"
#include "helper/ipc/hooks.h"
#include "helper/ipc/server_client.h"

static enum cmd_retval cmd_wait_for_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_wait_for_entry = {
    .name = "wait-for",
    .alias = "wait",
    .args = {"EF:LSUlvw:", 1, 1, nullptr},
    .usage = "[-ELSUlv] [-F format] [-w waiter] name",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {0, CMD_FIND_PANE, 0},
    .flags = 0,
    .exec = cmd_wait_for_exec,
};

struct wait_channel {
  std::string name;
  int locked = 0;
  int woken = 0;
  std::list<struct cmdq_item *> waiters;
  std::list<struct cmdq_item *> lockers;
};

struct wait_event {
  struct cmdq_item *item;
  std::string name;
  char *format;
  int verbose;
  struct event_sink *sink;
};

static std::map<std::string, struct wait_channel *> wait_channels;
static std::list<struct wait_event *> wait_events;

static const char *cmd_wait_for_waiter_name(struct cmdq_item *item) {
  struct client *c = cmdq_get_client(item);
  if (c == nullptr || c->name == nullptr)
    return "";
  return c->name;
}

static struct wait_channel *cmd_wait_for_add(const char *name) {
  struct wait_channel *wc = new wait_channel;
  wc->name = name;
  wait_channels[wc->name] = wc;
  log_debug("add wait channel %s", name);
  return wc;
}

static struct wait_channel *cmd_wait_for_find(const char *name) {
  auto it = wait_channels.find(name);
  return it == wait_channels.end() ? nullptr : it->second;
}

static void cmd_wait_for_destroy(struct wait_channel *wc) {
  wait_channels.erase(wc->name);
  delete wc;
}

// A channel goes once it is unlocked, nobody waits on it and its wake-up has been used.
static void cmd_wait_for_remove(struct wait_channel *wc) {
  if (wc->locked || !wc->waiters.empty() || !wc->woken)
    return;
  log_debug("remove wait channel %s", wc->name.c_str());
  cmd_wait_for_destroy(wc);
}

// A channel that lost its last waiter or locker without ever being signalled holds nothing.
static void cmd_wait_for_remove_empty(struct wait_channel *wc) {
  if (wc->locked || wc->woken || !wc->waiters.empty() || !wc->lockers.empty())
    return;
  log_debug("remove empty wait channel %s", wc->name.c_str());
  cmd_wait_for_destroy(wc);
}

static void cmd_wait_for_free_event(struct wait_event *we) {
  events_remove_sink(we->sink);
  free(we->format);
  delete we;
}

static void cmd_wait_for_event_sink(const char *, struct event_payload *ep, void *data) {
  struct wait_event *we = static_cast<struct wait_event *>(data);
  struct cmdq_item *item = we->item;
  if (we->verbose) {
    for (struct event_payload_item *epi = event_payload_first(ep); epi != nullptr;
         epi = event_payload_next(epi)) {
      const char *name = event_payload_item_name(epi);
      if (*name == '_')
        continue;
      char *value = event_payload_item_print(epi);
      cmdq_print(item, "%s=%s", name, value);
      free(value);
    }
  }
  if (we->format != nullptr) {
    struct format_tree *ft = format_create(cmdq_get_client(item), item, FORMAT_NONE, 0);
    event_payload_add_formats(ep, ft, nullptr);
    char *expanded = format_expand(ft, we->format);
    int yes = format_true(expanded);
    free(expanded);
    format_free(ft);
    if (!yes)
      return;
  }
  wait_events.remove(we);
  cmd_wait_for_free_event(we);
  cmdq_continue(item);
}

static enum cmd_retval cmd_wait_for_event(struct cmdq_item *item, struct args *args,
                                          const char *name) {
  if (!hooks_valid_event_name(name)) {
    cmdq_error(item, "invalid event: %s", name);
    return CMD_RETURN_ERROR;
  }
  if (args_has(args, 'l')) {
    for (struct wait_event *we : wait_events) {
      if (we->name == name)
        cmdq_print(item, "%s", cmd_wait_for_waiter_name(we->item));
    }
    return CMD_RETURN_NORMAL;
  }
  if (args_has(args, 'w')) {
    const char *waiter = args_get(args, 'w');
    for (struct wait_event *we : wait_events) {
      if (we->name != name || strcmp(cmd_wait_for_waiter_name(we->item), waiter) != 0)
        continue;
      struct cmdq_item *wake = we->item;
      wait_events.remove(we);
      cmd_wait_for_free_event(we);
      cmdq_continue(wake);
      return CMD_RETURN_NORMAL;
    }
    cmdq_error(item, "waiter %s not found", waiter);
    return CMD_RETURN_ERROR;
  }
  if (cmdq_get_client(item) == nullptr) {
    cmdq_error(item, "not able to wait");
    return CMD_RETURN_ERROR;
  }
  struct wait_event *we = new wait_event;
  we->item = item;
  we->name = name;
  we->format = args_has(args, 'F') ? xstrdup(args_get(args, 'F')) : nullptr;
  we->verbose = args_has(args, 'v');
  we->sink = events_add_sink(name, cmd_wait_for_event_sink, we);
  wait_events.push_back(we);
  return CMD_RETURN_WAIT;
}

static void cmd_wait_for_list(struct cmdq_item *item, struct wait_channel *wc) {
  if (wc == nullptr)
    return;
  for (struct cmdq_item *wait : wc->waiters)
    cmdq_print(item, "%s", cmd_wait_for_waiter_name(wait));
  for (struct cmdq_item *wait : wc->lockers)
    cmdq_print(item, "%s", cmd_wait_for_waiter_name(wait));
}

// Wakes the first waiter, else the first locker, that the named client started.
static void cmd_wait_for_wake_one(struct wait_channel *wc, const char *waiter) {
  if (wc == nullptr)
    return;
  for (auto *queue : {&wc->waiters, &wc->lockers}) {
    for (auto it = queue->begin(); it != queue->end(); ++it) {
      if (strcmp(cmd_wait_for_waiter_name(*it), waiter) != 0)
        continue;
      struct cmdq_item *wake = *it;
      queue->erase(it);
      cmdq_continue(wake);
      cmd_wait_for_remove_empty(wc);
      return;
    }
  }
}

static enum cmd_retval cmd_wait_for_signal(const char *name, struct wait_channel *wc) {
  if (wc == nullptr)
    wc = cmd_wait_for_add(name);
  if (wc->waiters.empty() && !wc->woken) {
    log_debug("signal wait channel %s, no waiters", wc->name.c_str());
    wc->woken = 1;
    return CMD_RETURN_NORMAL;
  }
  log_debug("signal wait channel %s, with waiters", wc->name.c_str());
  while (!wc->waiters.empty()) {
    struct cmdq_item *wake = wc->waiters.front();
    wc->waiters.pop_front();
    cmdq_continue(wake);
  }
  // A second signal with nobody waiting removes the channel and its wake-up; a channel whose
  // waiters all went holds nothing more than a new one would.
  if (wc->woken)
    cmd_wait_for_remove(wc);
  else
    cmd_wait_for_remove_empty(wc);
  return CMD_RETURN_NORMAL;
}

static enum cmd_retval cmd_wait_for_wait(struct cmdq_item *item, const char *name,
                                         struct wait_channel *wc) {
  if (cmdq_get_client(item) == nullptr) {
    cmdq_error(item, "not able to wait");
    return CMD_RETURN_ERROR;
  }
  if (wc == nullptr)
    wc = cmd_wait_for_add(name);
  if (wc->woken) {
    log_debug("wait channel %s already woken (%p)", wc->name.c_str(),
              (void *)cmdq_get_client(item));
    cmd_wait_for_remove(wc);
    return CMD_RETURN_NORMAL;
  }
  log_debug("wait channel %s not woken (%p)", wc->name.c_str(), (void *)cmdq_get_client(item));
  wc->waiters.push_back(item);
  return CMD_RETURN_WAIT;
}

static enum cmd_retval cmd_wait_for_lock(struct cmdq_item *item, const char *name,
                                         struct wait_channel *wc) {
  if (cmdq_get_client(item) == nullptr) {
    cmdq_error(item, "not able to lock");
    return CMD_RETURN_ERROR;
  }
  if (wc == nullptr)
    wc = cmd_wait_for_add(name);
  if (wc->locked) {
    wc->lockers.push_back(item);
    return CMD_RETURN_WAIT;
  }
  wc->locked = 1;
  return CMD_RETURN_NORMAL;
}

static enum cmd_retval cmd_wait_for_unlock(struct cmdq_item *item, const char *name,
                                           struct wait_channel *wc) {
  if (wc == nullptr || !wc->locked) {
    cmdq_error(item, "channel %s not locked", name);
    return CMD_RETURN_ERROR;
  }
  if (!wc->lockers.empty()) {
    // The lock passes straight to the first locker waiting.
    struct cmdq_item *wake = wc->lockers.front();
    wc->lockers.pop_front();
    cmdq_continue(wake);
    return CMD_RETURN_NORMAL;
  }
  wc->locked = 0;
  if (wc->woken)
    cmd_wait_for_remove(wc);
  else
    cmd_wait_for_remove_empty(wc);
  return CMD_RETURN_NORMAL;
}

static enum cmd_retval cmd_wait_for_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  const char *name = args_string(args, 0);
  if (args_has(args, 'E'))
    return cmd_wait_for_event(item, args, name);

  struct wait_channel *wc = cmd_wait_for_find(name);
  if (args_has(args, 'l')) {
    cmd_wait_for_list(item, wc);
    return CMD_RETURN_NORMAL;
  }
  if (args_has(args, 'w')) {
    cmd_wait_for_wake_one(wc, args_get(args, 'w'));
    return CMD_RETURN_NORMAL;
  }
  if (args_has(args, 'S'))
    return cmd_wait_for_signal(name, wc);
  if (args_has(args, 'L'))
    return cmd_wait_for_lock(item, name, wc);
  if (args_has(args, 'U'))
    return cmd_wait_for_unlock(item, name, wc);
  return cmd_wait_for_wait(item, name, wc);
}

void cmd_wait_for_client_lost(struct client *c) {
  for (auto it = wait_events.begin(); it != wait_events.end();) {
    struct wait_event *we = *it;
    if (cmdq_get_client(we->item) != c) {
      ++it;
      continue;
    }
    it = wait_events.erase(it);
    struct cmdq_item *wake = we->item;
    cmd_wait_for_free_event(we);
    cmdq_continue(wake);
  }

  std::vector<struct wait_channel *> all;
  for (auto &it : wait_channels)
    all.push_back(it.second);
  for (struct wait_channel *wc : all) {
    for (auto *queue : {&wc->waiters, &wc->lockers}) {
      for (auto it = queue->begin(); it != queue->end();) {
        if (cmdq_get_client(*it) != c) {
          ++it;
          continue;
        }
        struct cmdq_item *wake = *it;
        it = queue->erase(it);
        cmdq_continue(wake);
      }
    }
    cmd_wait_for_remove_empty(wc);
  }
}

void cmd_wait_for_flush(void) {
  while (!wait_events.empty()) {
    struct wait_event *we = wait_events.front();
    wait_events.pop_front();
    struct cmdq_item *wake = we->item;
    cmd_wait_for_free_event(we);
    cmdq_continue(wake);
  }

  std::vector<struct wait_channel *> all;
  for (auto &it : wait_channels)
    all.push_back(it.second);
  for (struct wait_channel *wc : all) {
    while (!wc->waiters.empty()) {
      cmdq_continue(wc->waiters.front());
      wc->waiters.pop_front();
    }
    wc->woken = 1;
    while (!wc->lockers.empty()) {
      cmdq_continue(wc->lockers.front());
      wc->lockers.pop_front();
    }
    wc->locked = 0;
    cmd_wait_for_remove(wc);
  }
}
