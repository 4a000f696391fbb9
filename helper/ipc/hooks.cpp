#include "helper/ipc/hooks.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_parse.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/ipc/events.h"
#include "helper/format/format.h"
#include "helper/base/log.h"
#include "helper/ipc/monitor.h"
#include "helper/format/options.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/base/xmalloc.h"

struct hooks_event {
  char *name;
  struct event_sink *sink;
};

// Every event name that runs hooks, in registration order; it only grows and lives as long as
// the server.
static std::vector<struct hooks_event *> &hooks_events = *new std::vector<struct hooks_event *>();

struct hooks_request {
  const char *name;
  struct cmd_find_state target;
  // The formats the hook's commands see. For an event they are made from its payload only once
  // a hook is found to run: most events (a shell's prompt marks, for one) have none, and making
  // them costs more than the rest of firing the event.
  struct format_tree *formats;
  struct event_payload *ep;
  struct cmdq_item *item;
  struct options *options;
  struct client *client;
  int expand;
};

static struct format_tree *hooks_request_formats(struct hooks_request *hr) {
  if (hr->formats == nullptr) {
    struct client *c = hr->ep != nullptr ? event_payload_get_client(hr->ep, "client") : hr->client;
    hr->formats = format_create(c, hr->item, FORMAT_NONE, FORMAT_NO_JOBS);
    event_payload_add_formats(hr->ep, hr->formats, "hook_");
    format_add(hr->formats, "hook", "%s", hr->name);
    format_log_debug(hr->formats, "hooks_insert_event");
  }
  return hr->formats;
}

static void hooks_insert(struct cmdq_item *item, struct hooks_request *hr);

static void hooks_sink(const char *name, struct event_payload *ep, void *) {
  if (event_payload_get_pointer(ep, "_hooks_monitor") != nullptr)
    return;
  struct cmdq_item *item = (struct cmdq_item *)event_payload_get_pointer(ep, "_cmdq_item");
  if (item == nullptr) {
    struct cmdq_item *running = cmdq_running(nullptr);
    if (running != nullptr && (cmdq_get_flags(running) & CMDQ_STATE_NOHOOKS))
      return;
  }
  hooks_insert_event(item, name, ep, nullptr, 0);
}

void hooks_add_event(const char *name) {
  if (hooks_is_event(name))
    return;
  struct hooks_event *he = new hooks_event();
  he->name = xstrdup(name);
  he->sink = events_add_sink(name, hooks_sink, nullptr);
  hooks_events.push_back(he);
}

void hooks_build_events(void) {
  for (const struct options_table_entry *oe = options_table; oe->name != nullptr; oe++) {
    if (oe->flags & OPTIONS_TABLE_IS_HOOK)
      hooks_add_event(oe->name);
  }
}

int hooks_is_event(const char *name) {
  for (struct hooks_event *he : hooks_events) {
    if (strcmp(he->name, name) == 0)
      return 1;
  }
  return 0;
}

int hooks_valid_event_name(const char *name) {
  if (*name == '@')
    return 1;
  const struct options_table_entry *oe = options_search(name);
  return oe != nullptr && strcmp(oe->name, name) == 0 && (oe->flags & OPTIONS_TABLE_IS_HOOK);
}

void hooks_insert_event(struct cmdq_item *item, const char *name, struct event_payload *ep,
                        struct options *oo, int expand) {
  if (item != nullptr && (cmdq_get_flags(item) & CMDQ_STATE_NOHOOKS))
    return;

  struct hooks_request hr;
  hr.name = name;
  cmd_find_clear_state(&hr.target, 0);
  event_payload_get_target(ep, &hr.target);
  hr.formats = nullptr;
  hr.ep = ep;
  hr.item = item;
  hr.options = oo;
  hr.client = nullptr;  // the payload's, read with the rest of it only if a hook runs
  hr.expand = expand;
  hooks_insert(item, &hr);
  if (hr.formats != nullptr)
    format_free(hr.formats);
}

void hooks_run(struct cmdq_item *item, const char *name) {
  struct format_tree *ft = format_create(nullptr, nullptr, FORMAT_NONE, FORMAT_NO_JOBS);
  format_add(ft, "hook", "%s", name);
  format_log_debug(ft, "hooks_run");

  struct hooks_request hr;
  hr.name = name;
  cmd_find_copy_state(&hr.target, cmdq_get_target(item));
  hr.target.flags = 0;
  hr.formats = ft;
  hr.ep = nullptr;
  hr.item = nullptr;
  hr.options = nullptr;
  hr.client = cmdq_get_client(item);
  hr.expand = 0;
  hooks_insert(item, &hr);
  format_free(ft);
}

static struct cmdq_item *hooks_insert_one(struct cmdq_item *item, struct hooks_request *hr,
                                          struct cmd_list *cmdlist, struct cmdq_state *state) {
  if (cmdlist == nullptr)
    return item;
  if (log_get_level()) {
    char *s = cmd_list_print(cmdlist, 0);
    log_debug("%s: hook %s is: %s", "hooks_insert_one", hr->name, s);
    free(s);
  }
  struct cmdq_item *new_item = cmdq_get_command(cmdlist, state);
  if (item != nullptr)
    return cmdq_insert_after(item, new_item);
  return cmdq_append(nullptr, new_item);
}

static void hooks_insert(struct cmdq_item *item, struct hooks_request *hr) {
  log_debug("%s: inserting hook %s", "hooks_insert", hr->name);

  struct cmd_find_state fs;
  if (!cmd_find_empty_state(&hr->target) && cmd_find_valid_state(&hr->target))
    cmd_find_copy_state(&fs, &hr->target);
  else {
    cmd_find_clear_state(&fs, 0);
    cmd_find_from_nothing(&fs, 0);
  }

  struct options *oo;
  struct options_entry *o;
  if (hr->options != nullptr) {
    oo = hr->options;
    o = options_get_only(oo, hr->name);
  } else {
    oo = fs.s != nullptr ? fs.s->options : global_s_options;
    o = options_get(oo, hr->name);
    if (o == nullptr && fs.wp != nullptr && fs.wp->options != nullptr) {
      oo = fs.wp->options;
      o = options_get(oo, hr->name);
    }
    if (o == nullptr && fs.wl != nullptr && fs.wl->window->options != nullptr) {
      oo = fs.wl->window->options;
      o = options_get(oo, hr->name);
    }
  }
  if (o == nullptr) {
    log_debug("%s: hook %s not found", "hooks_insert", hr->name);
    return;
  }
  options_hook_fired(o);
  // A hook option that is set to no commands still counts as fired, but has nothing to queue:
  // most events (a shell's prompt marks, for one) end here.
  if (*hr->name != '@' && options_array_first(o) == nullptr)
    return;

  struct key_event *event = item != nullptr ? cmdq_get_event(item) : nullptr;
  struct cmdq_state *state = cmdq_new_state(&fs, event, CMDQ_STATE_NOHOOKS);
  if (*hr->name == '@' || options_array_first(o) != nullptr)
    cmdq_add_formats(state, hooks_request_formats(hr));

  if (*hr->name == '@') {
    // The command string is parsed as the user wrote it: values a monitor reports (which can
    // come from pane titles that programs set) reach the commands only as format variables of
    // the queue state (hook_value, hook_last, ...), never as command text.
    const char *value = options_get_string(oo, hr->name);
    struct cmd_parse_result *pr = cmd_parse_from_string(value, nullptr);
    if (pr->status == CMD_PARSE_SUCCESS) {
      hooks_insert_one(item, hr, pr->cmdlist, state);
      cmd_list_free(pr->cmdlist);
    } else {
      log_debug("%s: can't parse hook %s: %s", "hooks_insert", hr->name, pr->error);
      free(pr->error);
    }
  } else {
    for (struct options_array_item *a = options_array_first(o); a != nullptr;
         a = options_array_next(a)) {
      union options_value *ov = options_array_item_value(a);
      item = hooks_insert_one(item, hr, ov->cmdlist, state);
    }
  }
  cmdq_free_state(state);
}

// Monitors.

static void hooks_monitor_changed(struct monitor_report_data *rd, void *data) {
  struct hooks_monitor *hm = (struct hooks_monitor *)data;
  struct event_payload *ep = event_payload_create();
  event_payload_set_pointer(ep, "_hooks_monitor", hm, nullptr, nullptr);

  struct cmd_find_state fs;
  cmd_find_clear_state(&fs, 0);
  if (rd->wl != nullptr && rd->wp != nullptr) {
    if (window_has_pane(rd->wl->window, rd->wp))
      cmd_find_from_winlink_pane(&fs, rd->wl, rd->wp, 0);
    else
      cmd_find_from_winlink(&fs, rd->wl, 0);
  } else if (rd->wl != nullptr)
    cmd_find_from_winlink(&fs, rd->wl, 0);
  else if (rd->wp != nullptr)
    cmd_find_from_pane(&fs, rd->wp, 0);
  else if (rd->s != nullptr)
    cmd_find_from_session(&fs, rd->s, 0);
  else
    cmd_find_copy_state(&fs, &hm->target);
  event_payload_set_target(ep, &fs);

  event_payload_set_string(ep, "value", "%s", rd->value != nullptr ? rd->value : "");
  event_payload_set_string(ep, "last", "%s", rd->last != nullptr ? rd->last : "");
  if (rd->c != nullptr)
    event_payload_set_client(ep, "client", rd->c);
  if (rd->s != nullptr)
    event_payload_set_session(ep, "session", rd->s);
  if (rd->wl != nullptr) {
    if (rd->s == nullptr)
      event_payload_set_session(ep, "session", rd->wl->session);
    event_payload_set_window(ep, "window", rd->wl->window);
    event_payload_set_int(ep, "window_index", rd->wl->idx);
    if (rd->wp != nullptr)
      event_payload_set_pane(ep, "pane", rd->wp);
  } else if (rd->wp != nullptr) {
    event_payload_set_pane(ep, "pane", rd->wp);
    if (rd->wp->window != nullptr)
      event_payload_set_window(ep, "window", rd->wp->window);
  }
  events_fire(rd->name, ep);
}

static void hooks_monitor_sink(const char *name, struct event_payload *ep, void *data) {
  struct hooks_monitor *hm = (struct hooks_monitor *)data;
  if (event_payload_get_pointer(ep, "_hooks_monitor") != hm)
    return;
  hooks_insert_event(cmdq_running(nullptr), name, ep, hm->options, 1);
}

static void hooks_monitor_destroy(struct hooks_monitor *hm) {
  events_remove_sink(hm->sink);
  monitor_destroy(hm->set);
  free(hm->format);
  delete hm;
}

void hooks_monitor_remove(struct options *oo, const char *name) {
  struct options_entry *o = options_get_only(oo, name);
  if (o == nullptr)
    return;
  struct hooks_monitor *hm = options_get_monitor_data(o);
  if (hm == nullptr)
    return;
  options_set_monitor_data(o, nullptr);
  hooks_monitor_destroy(hm);
}

void hooks_monitor_free(struct hooks_monitor *hm) {
  hooks_monitor_destroy(hm);
}

int hooks_monitor_add(struct cmdq_item *, struct options *oo, const char *name, int kind, int id,
                      const char *format, unsigned int flags, struct cmd_find_state *fs,
                      struct session *s) {
  hooks_monitor_remove(oo, name);
  struct options_entry *o = options_get_only(oo, name);
  if (o == nullptr)
    o = options_set_string(oo, name, 0, "%s", "");

  struct hooks_monitor *hm = new hooks_monitor();
  hm->options = oo;
  if (fs != nullptr)
    cmd_find_copy_state(&hm->target, fs);
  else
    cmd_find_clear_state(&hm->target, 0);
  hm->kind = kind;
  hm->id = id;
  hm->format = xstrdup(format);
  hm->set = monitor_create_session(s, hooks_monitor_changed, hm);
  hm->sink = events_add_sink(name, hooks_monitor_sink, hm);
  options_set_monitor_data(o, hm);
  monitor_add(hm->set, name, kind, id, format, flags);
  return 0;
}

char *hooks_monitor_to_string(struct options_entry *o) {
  struct hooks_monitor *hm = options_get_monitor_data(o);
  if (hm == nullptr)
    return nullptr;
  const char *name = options_name(o);
  char *s = nullptr;
  switch (hm->kind) {
  case 1:
    xasprintf(&s, "%s:%%%d:%s", name, hm->id, hm->format);
    break;
  case 2:
    xasprintf(&s, "%s:%%*:%s", name, hm->format);
    break;
  case 3:
    xasprintf(&s, "%s:@%d:%s", name, hm->id, hm->format);
    break;
  case 4:
    xasprintf(&s, "%s:@*:%s", name, hm->format);
    break;
  default:
    xasprintf(&s, "%s::%s", name, hm->format);
    break;
  }
  return s;
}

int hooks_monitor_get(struct options_entry *o, int *kind, int *id, const char **format) {
  struct hooks_monitor *hm = options_get_monitor_data(o);
  if (hm == nullptr)
    return 0;
  *kind = hm->kind;
  *id = hm->id;
  *format = hm->format;
  return 1;
}

unsigned int hooks_monitor_get_fire_count(struct options_entry *o) {
  struct hooks_monitor *hm = options_get_monitor_data(o);
  return hm != nullptr ? monitor_get_fire_count(hm->set, options_name(o)) : 0;
}

time_t hooks_monitor_get_fire_time(struct options_entry *o) {
  struct hooks_monitor *hm = options_get_monitor_data(o);
  return hm != nullptr ? monitor_get_fire_time(hm->set, options_name(o)) : 0;
}
