// Replies to a pane's program and the questions only a client's terminal can answer (palette
// colours, the clipboard). Replies are never reordered: while a question is outstanding, every
// reply that may wait is queued behind it and released when the answer arrives or the question
// expires.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <resolv.h>

#include "helper/base/colour.h"
#include "helper/base/log.h"
#include "helper/base/osdep.h"
#include "helper/base/xmalloc.h"
#include "helper/screen/input_internal.h"
#include "helper/screen/input_services.h"
#include "helper/screen/screen_services.h"
#include "helper/screen/records.h"

// How often outstanding questions are checked, and how old one may get before it is given up.
#define INPUT_REQUEST_TIMER_MS 100
#define INPUT_REQUEST_TIMEOUT_MS 500
// The longest clipboard answered: its Base64 form must still fit a signed 32-bit length.
#define INPUT_CLIPBOARD_REPLY_MAX 1610612733UL

static struct input_client_terminal input_client_ops;

void input_set_client_terminal(const struct input_client_terminal *ops) {
  if (ops == nullptr)
    memset(&input_client_ops, 0, sizeof input_client_ops);
  else
    input_client_ops = *ops;
}

// Whether `len` more bytes fit behind what the program has not read yet.
static int input_reply_room(struct bufferevent *bev, size_t len) {
  size_t pending = evbuffer_get_length(bufferevent_get_output(bev));
  if (pending + len > INPUT_REPLY_PENDING_MAX) {
    log_debug("%s: %zu bytes pending, reply of %zu dropped", "input_reply_room", pending, len);
    return 0;
  }
  return 1;
}

void input_send_reply(struct input_ctx *ictx, const char *reply) {
  struct bufferevent *bev = ictx->pty_event;
  if (bev == nullptr)
    return;
  size_t len = strlen(reply);
  if (!input_reply_room(bev, len))
    return;
  log_debug("%s: %s", "input_send_reply", reply);
  bufferevent_write(bev, reply, len);
}

static void input_start_request_timer(struct input_ctx *ictx) {
  if (ictx->timers_ready) {
    struct timeval tv = {0, INPUT_REQUEST_TIMER_MS * 1000};
    evtimer_add(&ictx->request_timer, &tv);
  }
}

static void input_free_request(struct input_request *ir) {
  struct input_ctx *ictx = ir->ictx;
  if (ir->c != nullptr)
    TAILQ_REMOVE(screen_services.client_requests(ir->c), ir, centry);
  TAILQ_REMOVE(&ictx->pending_requests, ir, entry);
  ictx->request_count--;
  free(ir->data);
  free(ir);
}

// Replies at the head of the list wait behind no question any more: they go out now.
static void input_release_replies(struct input_ctx *ictx) {
  struct input_request *ir;
  while ((ir = TAILQ_FIRST(&ictx->pending_requests)) != nullptr &&
         ir->type == REQUEST_QUEUED_REPLY) {
    input_send_reply(ictx, ir->data);
    input_free_request(ir);
  }
}

// At the cap, the oldest question is given up early, with the replies before and behind it.
static void input_expire_oldest(struct input_ctx *ictx) {
  input_release_replies(ictx);
  struct input_request *ir = TAILQ_FIRST(&ictx->pending_requests);
  if (ir != nullptr) {
    log_debug("%s: too many requests, giving up the oldest", "input_expire_oldest");
    input_free_request(ir);
  }
  input_release_replies(ictx);
}

static struct input_request *input_add_request(struct input_ctx *ictx,
                                               enum input_request_type type, int idx,
                                               struct client *c) {
  if (ictx->request_count >= INPUT_REQUESTS_MAX)
    input_expire_oldest(ictx);
  auto *ir = static_cast<struct input_request *>(xcalloc(1, sizeof(struct input_request)));
  ir->c = c;
  ir->ictx = ictx;
  ir->type = type;
  ir->t = get_timer();
  ir->end = ictx->string_end;
  ir->idx = idx;
  TAILQ_INSERT_TAIL(&ictx->pending_requests, ir, entry);
  if (c != nullptr)
    TAILQ_INSERT_TAIL(screen_services.client_requests(c), ir, centry);
  if (ictx->request_count++ == 0)
    input_start_request_timer(ictx);
  return ir;
}

void input_free_requests(struct input_ctx *ictx) {
  struct input_request *ir;
  while ((ir = TAILQ_FIRST(&ictx->pending_requests)) != nullptr)
    input_free_request(ir);
  if (ictx->timers_ready)
    event_del(&ictx->request_timer);
}

void input_reply_format(struct input_ctx *ictx, int queue, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  char *reply;
  xvasprintf(&reply, fmt, ap);
  va_end(ap);

  if (queue && !TAILQ_EMPTY(&ictx->pending_requests)) {
    struct input_request *ir = input_add_request(ictx, REQUEST_QUEUED_REPLY, 0, nullptr);
    ir->data = reply;
    // The cap may have released everything before it.
    input_release_replies(ictx);
    return;
  }
  input_send_reply(ictx, reply);
  free(reply);
}

void input_request_timer_callback(evutil_socket_t, short, void *arg) {
  auto *ictx = static_cast<struct input_ctx *>(arg);
  uint64_t now = get_timer();
  struct input_request *ir, *next;
  for (ir = TAILQ_FIRST(&ictx->pending_requests); ir != nullptr; ir = next) {
    next = TAILQ_NEXT(ir, entry);
    if (ir->t + INPUT_REQUEST_TIMEOUT_MS >= now)
      continue;
    if (ir->type == REQUEST_QUEUED_REPLY)
      input_send_reply(ictx, ir->data);
    input_free_request(ir);
  }
  input_release_replies(ictx);
  if (ictx->request_count != 0)
    input_start_request_timer(ictx);
}

void input_ask_client(struct input_ctx *ictx, enum input_request_type type, int idx) {
  struct window_pane *wp = ictx->pane;
  if (wp == nullptr || wp->window == nullptr || input_client_ops.started == nullptr)
    return;

  struct client *c = screen_services.pane_asking_client(wp, input_client_ops.started);
  if (c == nullptr)
    return;

  input_add_request(ictx, type, idx, c);
  if (type == REQUEST_CLIPBOARD_QUERY) {
    if (input_client_ops.ask_clipboard != nullptr)
      input_client_ops.ask_clipboard(c);
  } else if (input_client_ops.ask_palette != nullptr) {
    input_client_ops.ask_palette(c, idx);
  }
}

void input_reply_clipboard(struct bufferevent *bev, const char *buf, size_t len, const char *end,
                           char clip) {
  if (bev == nullptr || len > INPUT_CLIPBOARD_REPLY_MAX)
    return;
  char *out = nullptr;
  size_t outlen = 0;
  if (buf != nullptr && len != 0) {
    outlen = 4 * ((len + 2) / 3) + 1;
    out = static_cast<char *>(xmalloc(outlen));
    if (b64_ntop(reinterpret_cast<const unsigned char *>(buf), len, out, outlen) == -1) {
      free(out);
      return;
    }
    outlen = strlen(out);
  }
  if (!input_reply_room(bev, 7 + outlen + strlen(end))) {
    free(out);
    return;
  }
  bufferevent_write(bev, "\033]52;", 5);
  if (clip != 0)
    bufferevent_write(bev, &clip, 1);
  bufferevent_write(bev, ";", 1);
  if (out != nullptr)
    bufferevent_write(bev, out, outlen);
  bufferevent_write(bev, end, strlen(end));
  free(out);
}

static void input_answer(struct input_request *ir, enum input_request_type type, void *data) {
  struct input_ctx *ictx = ir->ictx;
  const char *end = ir->end == 1 ? "\007" : "\033\\";
  if (type == REQUEST_CLIPBOARD_QUERY) {
    auto *cd = static_cast<struct input_request_clipboard_data *>(data);
    long long mode = global_options != nullptr
                         ? screen_services.option_number(global_options, "get-clipboard")
                         : 0;
    if (mode != 2 && mode != 3)
      return;
    end = ir->idx == 1 ? "\007" : "\033\\";
    input_reply_clipboard(ictx->pty_event, cd->buf, cd->len, end, cd->clip);
    if (mode == 3 && cd->buf != nullptr && cd->len != 0) {
      char *copy = static_cast<char *>(xmalloc(cd->len));
      memcpy(copy, cd->buf, cd->len);
      pane_services.paste_push(nullptr, copy, cd->len);
    }
    return;
  }
  auto *pd = static_cast<struct input_request_palette_data *>(data);
  if (pd->c == -1)
    return;
  int c = colour_force_rgb(pd->c);
  if (c == -1)
    return;
  unsigned char r, g, b;
  colour_split_rgb(c, &r, &g, &b);
  char *reply;
  xasprintf(&reply, "\033]4;%d;rgb:%02hhx%02hhx/%02hhx%02hhx/%02hhx%02hhx%s", pd->idx, r, r, g, g,
            b, b, end);
  input_send_reply(ictx, reply);
  free(reply);
}

void input_request_reply(struct client *c, enum input_request_type type, void *data) {
  struct input_request *ir, *next, *found = nullptr;
  int idx = type == REQUEST_PALETTE_QUERY
                ? static_cast<struct input_request_palette_data *>(data)->idx
                : 0;

  for (ir = TAILQ_FIRST(screen_services.client_requests(c)); ir != nullptr; ir = next) {
    next = TAILQ_NEXT(ir, centry);
    if (ir->type != type || (type == REQUEST_PALETTE_QUERY && ir->idx != idx)) {
      input_free_request(ir);
      continue;
    }
    found = ir;
    break;
  }
  if (found == nullptr)
    return;

  struct input_ctx *ictx = found->ictx;
  for (ir = TAILQ_FIRST(&ictx->pending_requests); ir != nullptr && ir != found; ir = next) {
    next = TAILQ_NEXT(ir, entry);
    if (ir->type == REQUEST_QUEUED_REPLY)
      input_send_reply(ictx, ir->data);
    input_free_request(ir);
  }
  input_answer(found, type, data);
  input_free_request(found);
  input_release_replies(ictx);
}

void input_cancel_requests(struct client *c) {
  struct input_request *ir;
  while ((ir = TAILQ_FIRST(screen_services.client_requests(c))) != nullptr) {
    struct input_ctx *ictx = ir->ictx;
    input_free_request(ir);
    input_release_replies(ictx);
  }
}
