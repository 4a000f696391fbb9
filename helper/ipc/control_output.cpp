// Pane output toward control clients: every read of a pane queues a block per client, and the
// write side turns blocks into "%output" lines a fair share at a time, so that one busy pane
// cannot starve the others or the lines queued behind them. A client that cannot keep up has its
// panes paused (pause-after) or is told it is too far behind.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "helper/base/log.h"
#include "helper/base/xmalloc.h"
#include "helper/ipc/control.h"
#include "helper/ipc/control_state.h"
#include "helper/ipc/server_client.h"
#include "helper/session/session.h"
#include "helper/session/window.h"

// 1 for the bytes written as "\ooo": the C0 controls and the backslash.
static const struct control_escape_table {
  unsigned char escape[256];
  constexpr control_escape_table() : escape() {
    for (int i = 0; i < 0x20; i++)
      escape[i] = 1;
    escape[static_cast<unsigned char>('\\')] = 1;
  }
} control_escapes;

char *control_escape(char *out, const unsigned char *data, size_t size) {
  size_t i = 0;
  while (i < size) {
    // Copy the run of plain bytes in one go; most output is text.
    size_t start = i;
    while (i < size && !control_escapes.escape[data[i]])
      i++;
    memcpy(out, data + start, i - start);
    out += i - start;
    if (i == size)
      break;
    unsigned char ch = data[i++];
    out[0] = '\\';
    out[1] = (char)('0' + (ch >> 6));
    out[2] = (char)('0' + ((ch >> 3) & 7));
    out[3] = (char)('0' + (ch & 7));
    out += 4;
  }
  return out;
}

static struct control_pane_state *control_get_pane(struct client *c, struct window_pane *wp) {
  auto it = c->control_state->panes.find(wp->id);
  return it != c->control_state->panes.end() ? it->second : nullptr;
}

static struct control_pane_state *control_add_pane(struct client *c, struct window_pane *wp) {
  struct control_pane_state *cp = control_get_pane(c, wp);
  if (cp != nullptr)
    return cp;
  cp = static_cast<struct control_pane_state *>(xcalloc(1, sizeof *cp));
  cp->pane = wp->id;
  TAILQ_INIT(&cp->blocks);
  cp->offset = wp->offset;
  cp->queued = wp->offset;
  c->control_state->panes[wp->id] = cp;
  return cp;
}

static void control_discard_pane(struct control_client_state *cs, struct control_pane_state *cp) {
  struct control_output_block *cb;
  while ((cb = TAILQ_FIRST(&cp->blocks)) != nullptr) {
    TAILQ_REMOVE(&cp->blocks, cb, entry);
    control_free_block(cs, cb);
  }
}

void control_free_pane_state(struct control_client_state *cs, struct control_pane_state *cp) {
  control_discard_pane(cs, cp);
  if (cp->pending_flag) {
    TAILQ_REMOVE(&cs->pending_list, cp, pending_entry);
    cp->pending_flag = 0;
    cs->pending_count--;
  }
  free(cp);
}

// Moves both offsets to where the pane's parser is: output in between is skipped.
static void control_skip_to_end(struct control_pane_state *cp, struct window_pane *wp) {
  cp->offset = wp->offset;
  cp->queued = wp->offset;
}

// Moves both offsets past everything read from the pane, the bytes its parser has still to see
// included, so that a client that takes no output holds none of it buffered.
static void control_skip_output(struct control_pane_state *cp, struct window_pane *wp) {
  control_skip_to_end(cp, wp);
  if (wp->event != nullptr)
    cp->offset.used = cp->queued.used =
        wp->base_offset + evbuffer_get_length(bufferevent_get_input(wp->event));
}

struct window_pane_offset *control_pane_offset(struct client *c, struct window_pane *wp,
                                               int *off) {
  struct control_client_state *cs = c->control_state;
  *off = 0;
  if (cs == nullptr || (c->flags & CLF_NO_OUTPUT))
    return nullptr;
  struct control_pane_state *cp = control_get_pane(c, wp);
  if (cp == nullptr || (cp->flags & CONTROL_PANE_PAUSED))
    return nullptr;
  if (cp->flags & CONTROL_PANE_OFF) {
    *off = 1;
    return nullptr;
  }
  *off = evbuffer_get_length(control_get_output(c)) >= CONTROL_BUFFER_LOW;
  return &cp->offset;
}

void control_reset_offsets(struct client *c) {
  struct control_client_state *cs = c->control_state;
  if (cs == nullptr)
    return;
  for (auto &it : cs->panes)
    control_free_pane_state(cs, it.second);
  cs->panes.clear();
  TAILQ_INIT(&cs->pending_list);
  cs->pending_count = 0;
}

void control_set_pane_on(struct client *c, struct window_pane *wp) {
  if (c->control_state == nullptr)
    return;
  struct control_pane_state *cp = control_get_pane(c, wp);
  if (cp != nullptr && (cp->flags & CONTROL_PANE_OFF)) {
    cp->flags &= ~CONTROL_PANE_OFF;
    control_skip_to_end(cp, wp);
  }
}

void control_set_pane_off(struct client *c, struct window_pane *wp) {
  if (c->control_state == nullptr)
    return;
  struct control_pane_state *cp = control_add_pane(c, wp);
  control_discard_pane(c->control_state, cp);
  control_skip_to_end(cp, wp);
  cp->flags |= CONTROL_PANE_OFF;
}

void control_pause_pane(struct client *c, struct window_pane *wp) {
  if (c->control_state == nullptr)
    return;
  struct control_pane_state *cp = control_add_pane(c, wp);
  if (cp->flags & CONTROL_PANE_PAUSED)
    return;
  cp->flags |= CONTROL_PANE_PAUSED;
  control_discard_pane(c->control_state, cp);
  control_notify_write(c, "%%pause %%%u", wp->id);
}

void control_continue_pane(struct client *c, struct window_pane *wp) {
  if (c->control_state == nullptr)
    return;
  struct control_pane_state *cp = control_get_pane(c, wp);
  if (cp == nullptr || !(cp->flags & CONTROL_PANE_PAUSED))
    return;
  cp->flags &= ~CONTROL_PANE_PAUSED;
  control_skip_to_end(cp, wp);
  control_notify_write(c, "%%continue %%%u", wp->id);
}

void control_reset_pane(struct client *c, struct window_pane *wp) {
  if (c->control_state == nullptr)
    return;
  struct control_pane_state *cp = control_get_pane(c, wp);
  if (cp == nullptr)
    return;
  control_discard_pane(c->control_state, cp);
  control_skip_to_end(cp, wp);
}

void control_discard(struct client *c) {
  struct control_client_state *cs = c->control_state;
  if (cs == nullptr)
    return;
  for (auto &it : cs->panes)
    control_discard_pane(cs, it.second);
  bufferevent_disable(cs->read_event, EV_READ);
}

void control_discard_all(struct client *c) {
  struct control_client_state *cs = c->control_state;
  if (cs == nullptr)
    return;
  control_discard(c);
  struct control_output_block *cb;
  while ((cb = TAILQ_FIRST(&cs->all_blocks)) != nullptr)
    control_free_block(cs, cb);
  cs->queued_line_bytes = 0;
  bufferevent_disable(cs->write_event, EV_WRITE);
}

int control_all_done(struct client *c) {
  struct control_client_state *cs = c->control_state;
  if (cs == nullptr)
    return 1;
  return TAILQ_EMPTY(&cs->all_blocks) && evbuffer_get_length(control_get_output(c)) == 0;
}

// Pauses the pane (pause-after) or drops the client (without) when the pane's oldest block is
// too old; whether it did either.
static int control_check_age(struct client *c, struct window_pane *wp,
                             struct control_pane_state *cp) {
  struct control_output_block *cb = TAILQ_FIRST(&cp->blocks);
  if (cb == nullptr)
    return 0;
  uint64_t now = control_now();
  uint64_t age = now > cb->t ? now - cb->t : 0;
  log_debug("%s: %s: %%%u is %llu behind", __func__, c->name, wp->id, (unsigned long long)age);

  if (c->flags & CLF_PAUSE_AFTER) {
    if (age < c->pause_age)
      return 0;
    cp->flags |= CONTROL_PANE_PAUSED;
    control_discard_pane(c->control_state, cp);
    control_notify_write(c, "%%pause %%%u", wp->id);
    return 1;
  }
  if (age < CONTROL_MAXIMUM_AGE)
    return 0;
  free(c->exit_message);
  c->exit_message = xstrdup("too far behind");
  c->flags |= CLF_EXIT;
  control_discard(c);
  return 1;
}

void control_write_output(struct client *c, struct window_pane *wp) {
  struct control_client_state *cs = c->control_state;
  if (cs == nullptr || c->session == nullptr || !session_has(c->session, wp->window))
    return;

  struct control_pane_state *cp;
  if (c->flags & (CLF_NO_OUTPUT | CLF_UNATTACHEDFLAGS)) {
    if ((cp = control_get_pane(c, wp)) != nullptr) {
      log_debug("%s: %s: ignoring pane %%%u", __func__, c->name, wp->id);
      control_skip_output(cp, wp);
    }
    return;
  }
  cp = control_add_pane(c, wp);
  if (cp->flags & (CONTROL_PANE_OFF | CONTROL_PANE_PAUSED)) {
    log_debug("%s: %s: ignoring pane %%%u", __func__, c->name, wp->id);
    control_skip_output(cp, wp);
    return;
  }

  if (control_check_age(c, wp, cp))
    return;

  size_t new_size;
  window_pane_get_new_data(wp, &cp->queued, &new_size);
  if (new_size == 0)
    return;
  window_pane_update_used_data(wp, &cp->queued, new_size);

  struct control_output_block *cb =
      static_cast<struct control_output_block *>(xcalloc(1, sizeof *cb));
  cb->size = new_size;
  cb->t = control_now();
  TAILQ_INSERT_TAIL(&cs->all_blocks, cb, all_entry);
  TAILQ_INSERT_TAIL(&cp->blocks, cb, entry);
  log_debug("%s: %s: new output block of %zu for %%%u", __func__, c->name, cb->size, wp->id);

  if (!cp->pending_flag) {
    log_debug("%s: %s: %%%u now pending", __func__, c->name, wp->id);
    TAILQ_INSERT_TAIL(&cs->pending_list, cp, pending_entry);
    cp->pending_flag = 1;
    cs->pending_count++;
  }
  bufferevent_enable(cs->write_event, EV_WRITE);
}

// An output line in the making: the header, then escaped pane bytes. Sized for a whole round's
// share (limit bytes at 4 each) with room for the header.
struct control_line {
  char *buf;
  size_t len;
  size_t size;
};

static void control_line_reserve(struct control_line *ln, size_t more) {
  if (ln->len + more <= ln->size)
    return;
  while (ln->size < ln->len + more)
    ln->size = ln->size == 0 ? 4096 : ln->size * 2;
  ln->buf = static_cast<char *>(xrealloc(ln->buf, ln->size));
}

static void control_finish_line(struct client *c, struct control_line *ln) {
  ln->buf[ln->len++] = '\n';
  log_debug("%s: %s: %.*s", __func__, c->name, (int)ln->len - 1, ln->buf);
  evbuffer_add(control_get_output(c), ln->buf, ln->len);
  ln->len = 0;
}

// Writes up to limit bytes of one pending pane; whether it still has blocks.
static int control_write_pending(struct client *c, struct control_pane_state *cp, size_t limit,
                                 struct control_line *ln) {
  struct control_client_state *cs = c->control_state;
  struct session *s = c->session;
  struct window_pane *wp = window_pane_find_by_id(cp->pane);
  if (s == nullptr || wp == nullptr || wp->fd == -1 || wp->event == nullptr ||
      !session_has(s, wp->window)) {
    control_discard_pane(cs, cp);
    control_flush_all_blocks(c);
    return 0;
  }

  size_t used = 0;
  ln->len = 0;
  while (used != limit && !TAILQ_EMPTY(&cp->blocks)) {
    if (control_check_age(c, wp, cp)) {
      ln->len = 0;
      break;
    }
    struct control_output_block *cb = TAILQ_FIRST(&cp->blocks);
    uint64_t now = control_now();
    uint64_t age = now > cb->t ? now - cb->t : 0;
    log_debug("%s: %s: output block %zu (age %llu) for %%%u (used %zu/%zu)", __func__, c->name,
              cb->size, (unsigned long long)age, wp->id, used, limit);

    size_t size = cb->size;
    if (size > limit - used)
      size = limit - used;

    if (ln->len == 0) {
      control_line_reserve(ln, 64);
      if (c->flags & CLF_PAUSE_AFTER)
        ln->len = (size_t)snprintf(ln->buf, ln->size, "%%extended-output %%%u %llu : ", wp->id,
                                   (unsigned long long)age);
      else
        ln->len = (size_t)snprintf(ln->buf, ln->size, "%%output %%%u ", wp->id);
    }

    // The bytes are read where they lie in the pane's buffer: making it contiguous would copy
    // everything a slow client has not yet been sent on every read.
    struct evbuffer *in = bufferevent_get_input(wp->event);
    size_t at = cp->offset.used - wp->base_offset, length = evbuffer_get_length(in);
    size_t new_size = at < length ? length - at : 0;
    if (new_size < size)
      fatalx("not enough data: %zu < %zu", new_size, size);
    control_line_reserve(ln, size * 4 + 1);
    struct evbuffer_ptr start;
    evbuffer_ptr_set(in, &start, at, EVBUFFER_PTR_SET);
    struct evbuffer_iovec vec[16];
    size_t left = size;
    while (left != 0) {
      int n = std::min(evbuffer_peek(in, (ev_ssize_t)left, &start, vec, 16), 16);
      for (int i = 0; i < n && left != 0; i++) {
        size_t take = vec[i].iov_len < left ? vec[i].iov_len : left;
        char *end = control_escape(ln->buf + ln->len,
                                   static_cast<const unsigned char *>(vec[i].iov_base), take);
        ln->len = (size_t)(end - ln->buf);
        left -= take;
        evbuffer_ptr_set(in, &start, take, EVBUFFER_PTR_ADD);
      }
    }
    window_pane_update_used_data(wp, &cp->offset, size);

    used += size;
    cb->size -= size;
    if (cb->size == 0) {
      TAILQ_REMOVE(&cp->blocks, cb, entry);
      control_free_block(cs, cb);
      // A line queued behind this output is due now: finish the output line first so that the
      // order stays as it was queued.
      cb = TAILQ_FIRST(&cs->all_blocks);
      if (cb != nullptr && cb->size == 0) {
        if (ln->len != 0)
          control_finish_line(c, ln);
        control_flush_all_blocks(c);
      }
    }
  }
  if (ln->len != 0) {
    control_line_reserve(ln, 1);
    control_finish_line(c, ln);
  }
  return !TAILQ_EMPTY(&cp->blocks);
}

void control_write_callback(struct bufferevent *, void *data) {
  struct client *c = static_cast<struct client *>(data);
  struct control_client_state *cs = c->control_state;
  if (cs == nullptr)
    return;
  struct evbuffer *out = control_get_output(c);
  struct control_line ln = {nullptr, 0, 0};

  control_flush_all_blocks(c);

  while (evbuffer_get_length(out) < CONTROL_BUFFER_HIGH && cs->pending_count != 0) {
    size_t space = CONTROL_BUFFER_HIGH - evbuffer_get_length(out);
    size_t limit = (space / cs->pending_count) / 3;
    if (limit < CONTROL_WRITE_MINIMUM)
      limit = CONTROL_WRITE_MINIMUM;
    log_debug("%s: %s: %zu bytes available, %u panes", __func__, c->name, space,
              cs->pending_count);

    struct control_pane_state *cp, *next;
    TAILQ_FOREACH_SAFE(cp, &cs->pending_list, pending_entry, next) {
      if (evbuffer_get_length(out) >= CONTROL_BUFFER_HIGH)
        break;
      if (control_write_pending(c, cp, limit, &ln))
        continue;
      TAILQ_REMOVE(&cs->pending_list, cp, pending_entry);
      cp->pending_flag = 0;
      cs->pending_count--;
    }
  }
  free(ln.buf);
  if (evbuffer_get_length(out) == 0)
    bufferevent_disable(cs->write_event, EV_WRITE);
}
