#include "helper/ipc/control.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "helper/base/log.h"
#include "helper/base/osdep.h"
#include "helper/base/xmalloc.h"
#include "helper/cmd/cmd_parse.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/ipc/monitor.h"
#include "helper/ipc/control_state.h"
#include "helper/ipc/proc.h"
#include "helper/ipc/server_client.h"
#include "helper/session/session.h"
#include "helper/session/window.h"

static uint64_t (*control_clock)(void) = get_timer;

void control_set_clock(uint64_t (*now)(void)) {
  control_clock = now != nullptr ? now : get_timer;
}

uint64_t control_now(void) {
  return control_clock();
}

struct evbuffer *control_get_output(struct client *c) {
  return bufferevent_get_output(c->control_state->write_event);
}

void control_free_block(struct control_client_state *cs, struct control_output_block *cb) {
  free(cb->line);
  TAILQ_REMOVE(&cs->all_blocks, cb, all_entry);
  free(cb);
}

// Writes every queued line at the head of the client's blocks: lines wait only behind pane
// output queued before them.
void control_flush_all_blocks(struct client *c) {
  struct control_client_state *cs = c->control_state;
  struct evbuffer *out = control_get_output(c);
  struct control_output_block *cb, *next;
  TAILQ_FOREACH_SAFE(cb, &cs->all_blocks, all_entry, next) {
    if (cb->size != 0)
      break;
    log_debug("%s: %s: flushing line: %s", __func__, c->name, cb->line);
    size_t len = strlen(cb->line);
    evbuffer_add(out, cb->line, len);
    evbuffer_add(out, "\n", 1);
    cs->queued_line_bytes -= len + 1;
    control_free_block(cs, cb);
  }
}

void control_write_line(struct client *c, const char *line) {
  struct control_client_state *cs = c->control_state;
  if (c->flags & CLF_REPLY_OVERFLOW)
    return;

  size_t len = strlen(line);
  size_t buffered = evbuffer_get_length(control_get_output(c)) + cs->queued_line_bytes;
  if (buffered + len + 1 >= CONTROL_REPLY_LIMIT) {
    log_debug("%s: %s: %zu bytes of replies buffered", __func__, c->name, buffered);
    if (!(c->flags & CLF_EXIT)) {
      free(c->exit_message);
      c->exit_message = xstrdup("too far behind");
      c->flags |= CLF_EXIT;
      control_discard(c);
    }
    c->flags |= CLF_REPLY_OVERFLOW;
    return;
  }

  if (!TAILQ_EMPTY(&cs->all_blocks)) {
    struct control_output_block *cb =
        static_cast<struct control_output_block *>(xcalloc(1, sizeof *cb));
    cb->line = xstrdup(line);
    cb->t = control_now();
    TAILQ_INSERT_TAIL(&cs->all_blocks, cb, all_entry);
    cs->queued_line_bytes += len + 1;
    log_debug("%s: %s: storing line: %s", __func__, c->name, line);
    bufferevent_enable(cs->write_event, EV_WRITE);
    return;
  }

  log_debug("%s: %s: writing line: %s", __func__, c->name, line);
  struct evbuffer *out = control_get_output(c);
  evbuffer_add(out, line, len);
  evbuffer_add(out, "\n", 1);
  bufferevent_enable(cs->write_event, EV_WRITE);
}

// Whether line (from start to end, without its newline) reads as a closing guard to a peer:
// "%end" or "%error" and exactly three decimal numbers, separated by runs of spaces.
static int control_is_closing_guard(const char *start, const char *end) {
  if (end > start && end[-1] == '\r')
    end--;
  const char *cp = start;
  int words = 0;
  while (cp < end) {
    while (cp < end && *cp == ' ')
      cp++;
    if (cp == end)
      break;
    const char *word = cp;
    while (cp < end && *cp != ' ')
      cp++;
    size_t n = (size_t)(cp - word);
    if (words == 0) {
      if (!((n == 4 && memcmp(word, "%end", 4) == 0) || (n == 6 && memcmp(word, "%error", 6) == 0)))
        return 0;
    } else {
      if (*word == '+' || *word == '-') {
        word++;
        n--;
      }
      int digits = 0;
      for (size_t i = 0; i < n; i++) {
        if (word[i] >= '0' && word[i] <= '9')
          digits++;
        else if (word[i] != '_')
          return 0;
      }
      if (digits == 0)
        return 0;
    }
    words++;
  }
  return words == 4;
}

void control_write(struct client *c, const char *fmt, ...) {
  if (c->control_state == nullptr)
    return;
  char *s;
  va_list ap;
  va_start(ap, fmt);
  xvasprintf(&s, fmt, ap);
  va_end(ap);

  // Command output stays as the program wrote it, except that no line of it may close the
  // command's block early: a line that reads as "%end" or "%error" has its "%" escaped.
  size_t n = strlen(s);
  char *t = static_cast<char *>(xmalloc(4 * n + 4));
  char *out = t;
  const char *start = s;
  for (;;) {
    const char *nl = strchr(start, '\n');
    const char *end = nl != nullptr ? nl : start + strlen(start);
    if (control_is_closing_guard(start, end)) {
      const char *pct = static_cast<const char *>(memchr(start, '%', (size_t)(end - start)));
      memcpy(out, start, (size_t)(pct - start));
      out += pct - start;
      memcpy(out, "\\045", 4);
      out += 4;
      start = pct + 1;
    }
    memcpy(out, start, (size_t)(end - start));
    out += end - start;
    if (nl == nullptr)
      break;
    *out++ = '\n';
    start = nl + 1;
  }
  *out = '\0';
  free(s);
  control_write_line(c, t);
  free(t);
}

void control_notify_write(struct client *c, const char *fmt, ...) {
  struct control_client_state *cs = c->control_state;
  if (cs == nullptr)
    return;
  char *raw;
  va_list ap;
  va_start(ap, fmt);
  xvasprintf(&raw, fmt, ap);
  va_end(ap);

  // Names and values come from peers and programs: a control byte among them could end the
  // line and forge another, so each is written with the pane output escape.
  size_t n = strlen(raw);
  char *s = static_cast<char *>(xmalloc(n * 4 + 1));
  char *out = s;
  for (size_t i = 0; i < n; i++) {
    auto ch = (unsigned char)raw[i];
    if (ch < 0x20)
      out += sprintf(out, "\\%03o", ch);
    else
      *out++ = (char)ch;
  }
  *out = '\0';
  free(raw);

  if (cs->guard_depth > 0) {
    log_debug("%s: %s: deferring notification: %s", __func__, c->name, s);
    struct control_deferred *cd = static_cast<struct control_deferred *>(xcalloc(1, sizeof *cd));
    cd->line = s;
    TAILQ_INSERT_TAIL(&cs->deferred, cd, entry);
    return;
  }
  control_write_line(c, s);
  free(s);
}

void control_write_guard(struct client *c, const char *name, long t, unsigned int number,
                         int flags) {
  struct control_client_state *cs = c->control_state;
  if (cs == nullptr)
    return;
  if (strcmp(name, "begin") == 0)
    cs->guard_depth++;
  char line[128];
  xsnprintf(line, sizeof line, "%%%s %ld %u %d", name, t, number, flags);
  control_write_line(c, line);
  if (strcmp(name, "begin") == 0 || cs->guard_depth == 0)
    return;
  if (--cs->guard_depth != 0)
    return;

  struct control_deferred *cd;
  while ((cd = TAILQ_FIRST(&cs->deferred)) != nullptr) {
    TAILQ_REMOVE(&cs->deferred, cd, entry);
    control_write_line(c, cd->line);
    free(cd->line);
    free(cd);
  }
}

// A command line that could not be parsed is answered with a block of its own.
static enum cmd_retval control_error(struct cmdq_item *item, void *data) {
  struct client *c = cmdq_get_client(item);
  char *error = static_cast<char *>(data);
  cmdq_guard(item, "begin", 1);
  control_write(c, "parse error: %s", error);
  cmdq_guard(item, "error", 1);
  free(error);
  return CMD_RETURN_NORMAL;
}

static void control_queue_line(struct client *c, const char *line) {
  log_debug("%s: %s: %s", __func__, c->name, line);
  struct cmdq_state *state = cmdq_new_state(nullptr, nullptr, CMDQ_STATE_CONTROL);
  char *error = nullptr;
  if (cmd_parse_and_append(line, nullptr, c, state, &error) == CMD_PARSE_ERROR &&
      error != nullptr)
    cmdq_append(c, cmdq_get_callback(control_error, error));
  cmdq_free_state(state);
}

static void control_read_callback(struct bufferevent *, void *data) {
  struct client *c = static_cast<struct client *>(data);
  struct control_client_state *cs = c->control_state;
  struct evbuffer *in = bufferevent_get_input(cs->read_event);

  for (;;) {
    size_t eol_len = 0;
    struct evbuffer_ptr eol = evbuffer_search_eol(in, nullptr, &eol_len, EVBUFFER_EOL_LF);
    if (eol.pos == -1) {
      // No whole line yet: a peer that keeps writing without a newline past the cap loses the
      // line, and everything up to its end is dropped as it arrives.
      size_t length = evbuffer_get_length(in);
      if (length > CONTROL_LINE_MAX || cs->discarding) {
        if (!cs->discarding)
          log_debug("%s: %s: line too long", __func__, c->name);
        cs->discarding = 1;
        evbuffer_drain(in, length);
      }
      return;
    }
    if (cs->discarding || (size_t)eol.pos > CONTROL_LINE_MAX) {
      evbuffer_drain(in, (size_t)eol.pos + eol_len);
      cs->discarding = 0;
      cmdq_append(c, cmdq_get_callback(control_error, xstrdup("command too long")));
      continue;
    }

    char *line = evbuffer_readln(in, nullptr, EVBUFFER_EOL_LF);
    if (line == nullptr)
      return;
    if (*line == '\0') {
      log_debug("%s: %s: empty line", __func__, c->name);
      free(line);
      c->flags |= CLF_EXIT;
      return;
    }
    control_queue_line(c, line);
    free(line);
  }
}

static void control_error_callback(struct bufferevent *, short, void *data) {
  struct client *c = static_cast<struct client *>(data);
  c->flags |= CLF_EXIT;
}

static void control_subscription_callback(struct monitor_report_data *rd, void *) {
  struct client *c = rd->c;
  struct session *s = rd->s;
  if (c == nullptr || s == nullptr)
    return;
  if (rd->wp != nullptr && rd->wl != nullptr) {
    control_notify_write(c, "%%subscription-changed %s $%u @%u %u %%%u : %s", rd->name, s->id,
                         rd->wl->window->id, (unsigned int)rd->wl->idx, rd->wp->id, rd->value);
  } else if (rd->wl != nullptr) {
    control_notify_write(c, "%%subscription-changed %s $%u @%u %u - : %s", rd->name, s->id,
                         rd->wl->window->id, (unsigned int)rd->wl->idx, rd->value);
  } else {
    control_notify_write(c, "%%subscription-changed %s $%u - - - : %s", rd->name, s->id,
                         rd->value);
  }
}

void control_start(struct client *c) {
  if (c->flags & CLF_CONTROL_CONTROL) {
    if (c->out_fd != -1)
      close(c->out_fd);
    c->out_fd = -1;
  } else if (c->out_fd != -1)
    setblocking(c->out_fd, 0);
  if (c->fd != -1)
    setblocking(c->fd, 0);

  struct control_client_state *cs = new control_client_state();
  TAILQ_INIT(&cs->pending_list);
  TAILQ_INIT(&cs->all_blocks);
  TAILQ_INIT(&cs->deferred);
  c->control_state = cs;
  cs->subs = monitor_create_client(c, control_subscription_callback, nullptr);

  cs->read_event = bufferevent_socket_new(proc_event_base, c->fd, 0);
  if (cs->read_event == nullptr)
    fatalx("out of memory");
  bufferevent_setcb(cs->read_event, control_read_callback, control_write_callback,
                    control_error_callback, c);
  if (c->flags & CLF_CONTROL_CONTROL)
    cs->write_event = cs->read_event;
  else {
    cs->write_event = bufferevent_socket_new(proc_event_base, c->out_fd, 0);
    if (cs->write_event == nullptr)
      fatalx("out of memory");
    bufferevent_setcb(cs->write_event, nullptr, control_write_callback, control_error_callback,
                      c);
  }
  bufferevent_setwatermark(cs->write_event, EV_WRITE, CONTROL_BUFFER_LOW, 0);

  if (c->flags & CLF_CONTROL_CONTROL) {
    bufferevent_write(cs->write_event, "\033P1000p", 7);
    bufferevent_enable(cs->write_event, EV_WRITE);
  }
}

void control_ready(struct client *c) {
  if (c->control_state != nullptr)
    bufferevent_enable(c->control_state->read_event, EV_READ);
}

void control_stop(struct client *c) {
  struct control_client_state *cs = c->control_state;
  if (cs == nullptr)
    return;

  monitor_destroy(cs->subs);
  struct control_deferred *cd;
  while ((cd = TAILQ_FIRST(&cs->deferred)) != nullptr) {
    TAILQ_REMOVE(&cs->deferred, cd, entry);
    free(cd->line);
    free(cd);
  }
  if (cs->write_event != cs->read_event)
    bufferevent_free(cs->write_event);
  bufferevent_free(cs->read_event);

  for (auto &it : cs->panes)
    control_free_pane_state(cs, it.second);
  cs->panes.clear();
  struct control_output_block *cb;
  while ((cb = TAILQ_FIRST(&cs->all_blocks)) != nullptr)
    control_free_block(cs, cb);

  delete cs;
  c->control_state = nullptr;
}

void control_add_sub(struct client *c, const char *name, int kind, int id, const char *format) {
  if (c->control_state != nullptr)
    monitor_add(c->control_state->subs, name, kind, id, format, MONITOR_REPORT_FIRST);
}

void control_remove_sub(struct client *c, const char *name) {
  if (c->control_state != nullptr)
    monitor_remove(c->control_state->subs, name);
}

void control_set_window_size(struct client *c, unsigned int id, unsigned int sx,
                             unsigned int sy) {
  if (c->control_state == nullptr)
    return;
  c->control_state->windows[id] = control_window_size{id, sx, sy};
}

int control_get_window_size(struct client *c, unsigned int id, unsigned int *sx,
                            unsigned int *sy) {
  if (c->control_state == nullptr)
    return 0;
  auto it = c->control_state->windows.find(id);
  if (it == c->control_state->windows.end())
    return 0;
  *sx = it->second.sx;
  *sy = it->second.sy;
  return 1;
}

void control_clear_window_size(struct client *c, unsigned int id) {
  if (c->control_state != nullptr)
    c->control_state->windows.erase(id);
}

void control_wait_exit(int fd) {
  // Only whether the current line has anything in it matters.
  int line_empty = 1;
  for (;;) {
    struct pollfd pfd = {fd, POLLIN, 0};
    if (poll(&pfd, 1, -1) == -1) {
      if (errno == EINTR)
        continue;
      return;
    }
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n == -1 && (errno == EAGAIN || errno == EINTR))
      continue;
    if (n <= 0)
      return;
    for (ssize_t i = 0; i < n; i++) {
      if (buf[i] == '\n') {
        if (line_empty)
          return;
        line_empty = 1;
      } else
        line_empty = 0;
    }
  }
}
