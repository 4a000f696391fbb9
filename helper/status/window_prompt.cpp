// A prompt shown inside a pane: on its first row when the client's status line is at the top,
// else on its last row. Commands and modes use it; "pane-prompt-opened" and "pane-prompt-closed"
// tell hooks about it.
#include "helper/status/window_prompt.h"

#include <cstdlib>

#include "helper/base/xmalloc.h"
#include "helper/cmd/cmd_find.h"
#include "helper/format/key_string.h"
#include "helper/screen/input_keys.h"
#include "helper/cmd/cmd.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/status/prompt.h"
#include "helper/status/status.h"
#include "helper/status/status_services.h"

// Sits between the generic prompt and the pane: the prompt carries it as its callback data, and
// window_pane_prompt_free releases it together with the prompt.
struct window_pane_prompt_state {
  // An id, not a pointer, so the free callback can find out that the pane has already gone.
  unsigned int pane;
  // The opening client at first; window_pane_prompt_key puts the client of the current key here
  // before the prompt sees that key.
  struct client *c;
  window_pane_prompt_input_cb inputcb;
  prompt_free_cb freecb;
  void *data;
  unsigned int type;
};

// Passes the prompt's text on with the caller's own client and data. Without a callback it returns
// 1, which closes the prompt.
static int window_pane_prompt_input(void *data, const char *text, int done) {
  auto *st = static_cast<struct window_pane_prompt_state *>(data);
  if (st->inputcb == nullptr)
    return 1;
  return st->inputcb(st->c, st->data, text, done);
}

static void window_pane_prompt_free(void *data) {
  auto *st = static_cast<struct window_pane_prompt_state *>(data);
  struct window_pane *wp = window_pane_find_by_id(st->pane);
  // The link is cut only if it still points at this state, so freeing an old prompt cannot detach
  // a newer one.
  if (wp != nullptr && wp->prompt_state == st)
    wp->prompt_state = nullptr;
  if (st->freecb != nullptr)
    st->freecb(st->data);
  free(st);
}

static void window_pane_prompt_event(struct window_pane *wp, const char *name, unsigned int type) {
  struct event_payload *ep = status_services.payload_new();
  struct cmd_find_state fs;
  // The target is left out when no find state can be built from the pane; the event still fires
  // with the rest.
  if (cmd_find_from_pane(&fs, wp, 0) == 0)
    status_services.payload_target(ep, &fs);
  status_services.payload_pane(ep, "pane", wp);
  if (wp->window != nullptr)
    status_services.payload_window(ep, "window", wp->window);
  status_services.payload_string(ep, "prompt_type", "%s", prompt_type_string(type));
  status_services.fire_event(name, ep);
}

void window_pane_set_prompt(struct window_pane *wp, struct client *c, struct cmd_find_state *fs,
                            const char *msg, const char *input,
                            window_pane_prompt_input_cb inputcb, prompt_free_cb freecb,
                            void *data, int flags, unsigned int type) {
  // An earlier prompt is closed first, so its closed event comes before the opened event of the
  // new one.
  window_pane_clear_prompt(wp);

  auto *st = static_cast<struct window_pane_prompt_state *>(
      xcalloc(1, sizeof(struct window_pane_prompt_state)));
  st->pane = wp->id;
  st->c = c;
  st->inputcb = inputcb;
  st->freecb = freecb;
  st->data = data;
  st->type = type;

  struct prompt_options po = {};
  prompt_set_options(&po, c != nullptr ? c->session : nullptr);
  // Filled in after prompt_set_options, so nothing it writes can replace these values.
  po.fs = fs;
  po.message = msg;
  po.input = input;
  po.type = type;
  po.flags = flags;
  po.inputcb = window_pane_prompt_input;
  po.freecb = window_pane_prompt_free;
  po.data = st;
  wp->prompt_state = st;
  wp->prompt = prompt_create(&po);
  wp->flags |= PANE_REDRAW;
  prompt_incremental_start(wp->prompt);
  // Starting the incremental prompt can run the input callback, so the opened event fires only if
  // a prompt remains afterwards.
  if (wp->prompt != nullptr)
    window_pane_prompt_event(wp, "pane-prompt-opened", type);
}

void window_pane_clear_prompt(struct window_pane *wp) {
  if (wp->prompt == nullptr)
    return;
  // Read before prompt_free, which releases the state holding the type.
  unsigned int type = wp->prompt_state != nullptr ? wp->prompt_state->type : PROMPT_TYPE_INVALID;
  struct prompt *p = wp->prompt;
  // Detached before it is freed, so a free callback that clears the pane's prompt again finds none
  // and returns.
  wp->prompt = nullptr;
  prompt_free(p);
  wp->flags |= PANE_REDRAW;
  // A pane being destroyed sends no closed event.
  if (!(wp->flags & PANE_DESTROYING))
    window_pane_prompt_event(wp, "pane-prompt-closed", type);
}

void window_pane_update_prompt(struct window_pane *wp, const char *msg, const char *input) {
  if (wp->prompt == nullptr)
    return;
  prompt_update(wp->prompt, msg, input);
  wp->flags |= PANE_REDRAW;
}

int window_pane_has_prompt(struct window_pane *wp) { return wp->prompt != nullptr; }

// The pane row the prompt takes.
unsigned int window_pane_prompt_row(struct window_pane *wp, struct client *c) {
  if (c != nullptr && status_at_line(c) == 0)
    return 0;
  // A pane of 24 rows gives row 23; the zero test keeps the unsigned subtraction from wrapping.
  return wp->sy != 0 ? wp->sy - 1 : 0;
}

int window_pane_prompt_key(struct window_pane *wp, struct client *c, key_code key,
                           struct mouse_event *m) {
  struct prompt *p = wp->prompt;
  if (p == nullptr)
    return 0;
  // Kept because the prompt's callbacks may destroy the pane, after which wp must not be read.
  unsigned int id = wp->id;
  if (wp->prompt_state != nullptr)
    wp->prompt_state->c = c;

  int redraw = 0, rv;
  key_code bare = key & KEYC_MASK_KEY;
  unsigned long long type = (bare & KEYC_MASK_TYPE) >> KEYC_TYPE_SHIFT;
  if (bare == KEYC_MOUSE || (type >= KEYC_TYPE_MOUSE_FIRST && type <= KEYC_TYPE_MOUSE_LAST)) {
    unsigned int x, y;
    // Only one mouse event type with button value 1, landing on the prompt's own row, reaches the
    // prompt; other mouse input returns 0.
    if (m == nullptr || type != KEYC_TYPE_MOUSE_FIRST + 1 || ((bare >> 8) & 0xff) != 1 ||
        cmd_mouse_at(wp, m, &x, &y, 0) != 0 || y != window_pane_prompt_row(wp, c))
      return 0;
    rv = prompt_mouse(p, x, 0, wp->sx, &redraw);
  } else {
    rv = prompt_key(p, key, &redraw);
  }

  // Looked up afresh by id; if the pane has gone, only the result is left to return.
  wp = window_pane_find_by_id(id);
  if (wp == nullptr)
    return rv;
  if (wp->prompt_state != nullptr)
    wp->prompt_state->c = nullptr;
  int changed = wp->prompt != p;
  // The pointer comparison comes first: if a callback cleared or replaced the prompt, p may
  // already be freed and must not be passed to prompt_closed.
  if (wp->prompt == p && (rv == PROMPT_KEY_FINISHED || prompt_closed(p))) {
    window_pane_clear_prompt(wp);
    changed = 1;
  }
  if (redraw || changed)
    wp->flags |= PANE_REDRAW;
  return rv;
}
