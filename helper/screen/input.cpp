// The pane parser's step loop and what it does with bytes: the parser's life (making, resetting,
// the ground timer), the fast ways through whole sequences in a block, the collection of
// intermediates, parameters and strings, and printing; the index of the transition tables by
// state and byte. The states and their transition tables are in input_states.cpp, the UTF-8 run decode in input_utf8.cpp, the C0 controls and ESC
// sequences in input_controls.cpp, CSI sequences in input_csi.cpp, strings in input_strings.cpp.
#include "helper/screen/input.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <endian.h>
#include <event2/buffer.h>

#include "helper/base/colour.h"
#include "helper/base/log.h"
#include "helper/base/osdep.h"
#include "helper/base/utf8_widths.h"
#include "helper/base/xmalloc.h"
#include "helper/screen/input_internal.h"
#include "helper/screen/input_services.h"
#include "helper/screen/screen_services.h"
#include "helper/screen/records.h"

size_t input_buffer_max = INPUT_BUF_DEFAULT_SIZE;

// How long a DCS, OSC, APC or rename string may stay open before the parser gives it up.
#define INPUT_GROUND_TIMEOUT_SECONDS 5

static void input_stop_ground_timer(struct input_ctx *ictx) {
  ictx->ground_timer_wanted = 0;
  if (ictx->ground_timer_armed) {
    event_del(&ictx->ground_timer);
    ictx->ground_timer_armed = 0;
  }
}

static void input_empty_since_ground(struct input_ctx *ictx) {
  ictx->since_ground_from = nullptr;
  if (!ictx->since_ground_held)
    return;
  ictx->since_ground_held = 0;
  size_t len = evbuffer_get_length(ictx->since_ground);
  if (len != 0)
    evbuffer_drain(ictx->since_ground, len);
}

void input_reset_cell(struct input_ctx *ictx) {
  memcpy(&ictx->cur.cell, &grid_default_cell, sizeof ictx->cur.cell);
  ictx->cur.active_set = 0;
  ictx->cur.g0_charset = 0;
  ictx->cur.g1_charset = 0;
  memcpy(&ictx->saved_cur, &ictx->cur, sizeof ictx->saved_cur);
  ictx->saved_cx = 0;
  ictx->saved_cy = 0;
}

void input_free_params(struct input_ctx *ictx) {
  if (ictx->param_strings) {
    for (unsigned int i = 0; i < ictx->param_count; i++) {
      if (ictx->params[i].kind == PARAM_STRING)
        free(ictx->params[i].str);
    }
    ictx->param_strings = 0;
  }
  ictx->param_count = 0;
}

// Empties what a sequence collects but its parameter slots.
static void input_clear_collected(struct input_ctx *ictx) {
  input_stop_ground_timer(ictx);
  *ictx->intermediates = '\0';
  ictx->intermediates_len = 0;
  *ictx->param_text = '\0';
  ictx->param_text_len = 0;
  *ictx->string_buf = '\0';
  ictx->string_len = 0;
  ictx->string_end = 0;
  ictx->flags &= ~IFLAG_DISCARD;
}

// Empties what a sequence collects; the state and the rendition are left alone.
static void input_clear(struct input_ctx *ictx) {
  input_clear_collected(ictx);
  input_free_params(ictx);
}

void input_clear_sequence(struct input_ctx *ictx) { input_clear(ictx); }

// Back to ground without touching the screen: a string left open for too long is given up, as
// is everything else collected; the open sequence's bytes go with it.
static void input_abandon(struct input_ctx *ictx) {
  input_reset_cell(ictx);
  input_clear(ictx);
  ictx->collecting = 0;
  input_empty_since_ground(ictx);
  ictx->state = &input_state_ground;
  ictx->flags = 0;
}

static void input_ground_timer_callback(evutil_socket_t, short, void *arg) {
  auto *ictx = static_cast<struct input_ctx *>(arg);
  log_debug("%s: %s expired", "input_ground_timer_callback", ictx->state->name);
  input_abandon(ictx);
}

static void input_shrink_string(struct input_ctx *ictx) {
  ictx->string_size = INPUT_BUF_START;
  ictx->string_buf = static_cast<unsigned char *>(xrealloc(ictx->string_buf, INPUT_BUF_START));
  ictx->string_len = 0;
  *ictx->string_buf = '\0';
}

// A string that ends in the block it began in, as nearly all do, never needs the timer: it is
// armed only when the block ends with the string still open (input_arm_ground_timer), which is
// the same moment give or take the parsing of one block.
void input_start_string(struct input_ctx *ictx) {
  input_clear(ictx);
  // A string may grow only to the cap from the start size: a buffer kept from the last string
  // that is already past a cap lowered since goes back first.
  if (ictx->string_size > input_buffer_max)
    input_shrink_string(ictx);
  ictx->ground_timer_wanted = 1;
  ictx->flags &= ~IFLAG_LAST_VALID;
}

static void input_arm_ground_timer(struct input_ctx *ictx) {
  if (!ictx->ground_timer_wanted || ictx->ground_timer_armed)
    return;
  ictx->ground_timer_wanted = 0;
  if (ictx->timers_ready) {
    struct timeval tv = {INPUT_GROUND_TIMEOUT_SECONDS, 0};
    evtimer_add(&ictx->ground_timer, &tv);
    ictx->ground_timer_armed = 1;
  }
}

void input_enter_dcs(struct input_ctx *ictx) {
  log_debug("%s", "input_enter_dcs");
  input_start_string(ictx);
}

void input_enter_ground(struct input_ctx *ictx) {
  input_stop_ground_timer(ictx);
  input_empty_since_ground(ictx);
  // A long string's buffer is given back once the string has been handled; one of the size most
  // strings have (a hyperlink, a title, a path) is kept for the next.
  if (ictx->string_size > INPUT_BUF_KEEP)
    input_shrink_string(ictx);
}

extern void input_request_timer_callback(evutil_socket_t, short, void *);

struct input_ctx *input_init(struct window_pane *wp, struct bufferevent *bev,
                             struct colour_palette *palette, struct client *c) {
  auto *ictx = static_cast<struct input_ctx *>(xcalloc(1, sizeof(struct input_ctx)));
  ictx->pane = wp;
  ictx->pty_event = bev;
  ictx->palette = palette;
  ictx->popup_client = c;

  ictx->string_size = INPUT_BUF_START;
  ictx->string_buf = static_cast<unsigned char *>(xmalloc(INPUT_BUF_START));
  *ictx->string_buf = '\0';

  ictx->since_ground = evbuffer_new();
  if (ictx->since_ground == nullptr)
    fatalx("out of memory");

  struct event_base *base = osdep_event_base();
  if (base != nullptr) {
    evtimer_assign(&ictx->ground_timer, base, input_ground_timer_callback, ictx);
    evtimer_assign(&ictx->request_timer, base, input_request_timer_callback, ictx);
    ictx->timers_ready = 1;
  }
  TAILQ_INIT(&ictx->pending_requests);

  input_reset_cell(ictx);
  input_clear(ictx);
  ictx->state = &input_state_ground;
  return ictx;
}

void input_free(struct input_ctx *ictx) {
  input_free_params(ictx);
  input_free_requests(ictx);
  free(ictx->string_buf);
  evbuffer_free(ictx->since_ground);
  input_stop_ground_timer(ictx);
  if (ictx->timers_ready)
    event_del(&ictx->request_timer);
  screen_write_stop_sync(ictx->pane);
  free(ictx);
}

void input_reset(struct input_ctx *ictx, int clear) {
  struct window_pane *wp = ictx->pane;
  input_reset_cell(ictx);
  if (clear && wp != nullptr) {
    if (wp->screen != &wp->base)
      screen_write_start(&ictx->writer, &wp->base);
    else
      screen_write_start_pane(&ictx->writer, wp, &wp->base);
    screen_write_reset(&ictx->writer);
    screen_write_stop(&ictx->writer);
  }
  input_clear(ictx);
  ictx->collecting = 0;
  input_empty_since_ground(ictx);
  ictx->state = &input_state_ground;
  ictx->flags = 0;
}

struct evbuffer *input_pending(struct input_ctx *ictx) { return ictx->since_ground; }

void input_set_buffer_size(size_t buffer_size) {
  log_debug("%s: %lu -> %lu", "input_set_buffer_size", (unsigned long)input_buffer_max,
            (unsigned long)buffer_size);
  input_buffer_max = buffer_size;
}

// The row of each state for each byte, found once from the tables: the step loop then costs one
// load per byte instead of a scan.
static const struct input_transition *const *input_transition_index(void) {
  static const struct input_transition **index = [] {
    auto **rows = new const struct input_transition *[input_states_count * 256];
    for (unsigned int i = 0; i < input_states_count; i++) {
      const struct input_state *state = input_states[i];
      if (state->id != (int)i)
        fatalx("state %s out of order", state->name);
      for (int b = 0; b < 256; b++) {
        const struct input_transition *itr = state->transitions;
        while (itr->first != -1 && itr->last != -1 && (b < itr->first || b > itr->last))
          itr++;
        if (itr->first == -1 || itr->last == -1)
          fatalx("no transition from state");
        rows[i * 256 + (unsigned int)b] = itr;
      }
    }
    return rows;
  }();
  return index;
}

static void input_collect_parameters(struct input_ctx *ictx, const unsigned char *run, size_t n);
static void input_collect_string_run(struct input_ctx *ictx, const unsigned char *run, size_t n);
static void input_print_run(struct input_ctx *ictx, const unsigned char *run, size_t n);

// The parameters of a control sequence that begins at q, read straight into the slots as the
// dispatch would cut its text: numbers of up to seven digits and missing ones (with -1 as their
// number, which the dispatch of a rendition reads), no more than the dispatch takes. Returns the
// final byte with ictx->param_count set, or null for anything else (a colon, a private marker, an
// intermediate, a control, a longer number, too many parameters, the block's end), which is left
// to the slower ways.
static inline const unsigned char *input_csi_numbers(struct input_ctx *ictx,
                                                     const unsigned char *q,
                                                     const unsigned char *end) {
  const unsigned char *text = q;
  struct param_slot *slot = ictx->params;
  struct param_slot *const full = ictx->params + INPUT_PARAMS_MAX - 1;
  // How far eight bytes can be read from: the test for it is then one comparison.
  const uintptr_t wide_to = end - q >= 8 ? (uintptr_t)(end - 8) : 0;
  for (;;) {
    unsigned int value, k;
    if ((uintptr_t)q <= wide_to) {
      // Eight bytes at a time: each byte less '0', and plus 0x46, has its top bit clear only for
      // a digit, and a borrow or carry crosses only into later bytes. A parameter's length
      // differs every time, so its digits are found and combined without a branch for each.
      uint64_t w;
      memcpy(&w, q, sizeof w);
      w = le64toh(w);
      uint64_t less = w - 0x3030303030303030ull;
      uint64_t other = (less | (w + 0x4646464646464646ull)) & 0x8080808080808080ull;
      // The top bit of the first byte that is not a digit: 8k + 7 for k digits.
      unsigned int top = (unsigned int)__builtin_ctzll(other | 0x8000000000000000ull);
      if (top <= 4 * 8 + 7) {
        // Nearly every parameter: the k digits as the last bytes of four, combined in pairs and
        // then the two pairs.
        uint32_t v = (uint32_t)(less << (4 * 8 + 7 - top));
        v = (v * (10 * 256 + 1)) >> 8 & 0x00ff00ffu;
        value = (v * (100 * 65536 + 1)) >> 16;
        k = top / 8;
      } else {
        // Eight or more digits are taken as none, and the digit left is no separator or final
        // byte.
        k = input_leading_digits(reinterpret_cast<const char *>(q),
                                 reinterpret_cast<const char *>(end), &value);
      }
    } else {
      // Seven bytes at most: never a number past the largest.
      const unsigned char *digits = q;
      value = 0;
      for (; q < end && (unsigned char)(*q - '0') <= 9; q++)
        value = value * 10 + (unsigned int)(*q - '0');
      if (q == end)
        return nullptr;
      k = (unsigned int)(q - digits);
      q = digits;
    }
    if (slot == full)
      return nullptr;
    // No digits leave value 0: a missing parameter's number is -1.
    slot->kind = k == 0 ? PARAM_MISSING : PARAM_NUMBER;
    slot->num = (int)value - (k == 0);
    slot++;
    q += k;
    if (*q == ';') {
      q++;
      continue;
    }
    if (*q < 0x40 || *q > 0x7e || q - text > INPUT_PARAM_TEXT_MAX)
      return nullptr;
    // No text at all is no parameters rather than one missing.
    ictx->param_count = q == text ? 0 : (unsigned int)(slot - ictx->params);
    return q;
  }
}

// The first byte below 0x20 from q, or end. Eight bytes at a time: a byte below 0x20, less 0x20,
// borrows into its top bit, which the byte itself does not have, and a borrow crosses only into
// later bytes, so the first byte found is always one.
static inline const unsigned char *input_next_control(const unsigned char *q,
                                                      const unsigned char *end) {
  while (end - q >= 8) {
    uint64_t w;
    memcpy(&w, q, sizeof w);
    w = le64toh(w);
    uint64_t control = (w - 0x2020202020202020ull) & ~w & 0x8080808080808080ull;
    if (control != 0)
      return q + __builtin_ctzll(control) / 8;
    q += 8;
  }
  while (q < end && *q >= 0x20)
    q++;
  return q;
}

static void input_parse_bytes(struct input_ctx *ictx, const unsigned char *buf, size_t len) {
  const struct input_transition *const *index = input_transition_index();
  const unsigned char *end = buf + len;

  for (const unsigned char *p = buf; p < end; p++) {
    // The commonest control sequences (a rendition, a cursor position) have only numbers: they
    // are read and dispatched in one pass over their bytes, the parser left as below. The debug
    // log wants the text, so it goes the way below.
    if (*p == 0x1b && ictx->state == &input_state_ground && end - p >= 3 && p[1] == '[' &&
        log_get_level() == 0) {
      input_free_params(ictx);
      const unsigned char *q = input_csi_numbers(ictx, p + 2, end);
      if (q != nullptr) {
        if (ictx->writer.item != nullptr && ictx->writer.item->used != 0)
          screen_write_collect_end(&ictx->writer);
        input_clear_collected(ictx);
        ictx->ch = *q;
        if (*q == 'm')
          input_csi_dispatch_sgr_numbers(ictx);
        else if (*q == 'H')
          input_csi_dispatch_cup_numbers(ictx);
        else
          input_csi_dispatch_params(ictx);
        input_enter_ground(ictx);
        p = q;
        continue;
      }
    }
    // An OSC that lies whole in the block, its body all printable and ended by BEL or ST, as
    // shells write marks, links and titles between text, is handled at once: the same steps as
    // through escape, OSC and, for ST, escape again, in the same order, without looking up a
    // row for each of its bytes. Anything else in it goes through the state machine.
    if (*p == 0x1b && ictx->state == &input_state_ground && end - p >= 3 && p[1] == ']') {
      const unsigned char *body = p + 2;
      const unsigned char *q = input_next_control(body, end);
      bool bel = q < end && *q == 0x07;
      if (bel || (end - q >= 2 && q[0] == 0x1b && q[1] == '\\')) {
        if (ictx->writer.item != nullptr && ictx->writer.item->used != 0)
          screen_write_collect_end(&ictx->writer);
        ictx->ch = 0x1b;
        ictx->state = &input_state_esc_enter;
        input_clear_sequence(ictx);
        ictx->ch = ']';
        ictx->state = &input_state_osc_string;
        input_enter_osc(ictx);
        if (q != body) {
          input_collect_string_run(ictx, body, (size_t)(q - body));
          ictx->ch = q[-1];
        }
        ictx->ch = *q;
        if (bel) {
          input_end_bel(ictx);
          input_exit_osc(ictx);
        } else {
          input_exit_osc(ictx);
          ictx->state = &input_state_esc_enter;
          input_clear_sequence(ictx);
          ictx->ch = '\\';
          input_esc_dispatch(ictx);
          q++;
        }
        ictx->state = &input_state_ground;
        input_enter_ground(ictx);
        p = q;
        continue;
      }
    }
    // A control sequence of parameters and a final byte that lies whole in the block, as
    // programs write them between text, is dispatched at once, leaving the parser as the steps
    // through escape, sequence and parameter states would: what entering them clears is cleared,
    // the parameters are collected and the parser is back in ground. Anything else in it (a
    // private marker, an intermediate, a control, too many parameters, the block's end) goes
    // through the state machine.
    if (*p == 0x1b && ictx->state == &input_state_ground && end - p >= 3 && p[1] == '[') {
      const unsigned char *q = p + 2;
      while (q < end && *q >= 0x30 && *q <= 0x3b)
        q++;
      size_t n = (size_t)(q - (p + 2));
      if (q < end && *q >= 0x40 && *q <= 0x7e && n <= INPUT_PARAM_TEXT_MAX) {
        if (ictx->writer.item != nullptr && ictx->writer.item->used != 0)
          screen_write_collect_end(&ictx->writer);
        input_clear(ictx);
        // The parameters are read where they lie: a copy read back at once in wider loads than
        // it was written with stalls.
        ictx->ch = *q;
        input_csi_dispatch_text(ictx, reinterpret_cast<const char *>(p + 2), n,
                                reinterpret_cast<const char *>(end));
        input_enter_ground(ictx);
        p = q;
        continue;
      }
    }

    ictx->ch = *p;
    const struct input_transition *itr = index[ictx->state->id * 256 + *p];

    // Printable ASCII in ground goes to the writer a run at a time.
    if (itr->handler == input_print_char) {
      size_t n = input_ascii_run(p, end);
      if (n == 1)
        input_print_char(ictx);
      else
        input_print_run(ictx, p, n);
      p += n - 1;
      continue;
    }

    // Characters of two to four bytes in ground are decoded and written a run at a time; what
    // the run leaves (a character cut at the end of the block, a byte that ends one early) goes
    // through the state machine.
    if (itr->handler == input_top_bit_set && !ictx->collecting) {
      size_t n = input_utf8_run(ictx, p, end);
      if (n != 0) {
        p += n - 1;
        continue;
      }
    }

    // Parameters of a control sequence are collected a run at a time.
    if (ictx->state == &input_state_csi_parameter && itr->handler == input_collect_parameter) {
      const unsigned char *q = p;
      while (q < end && *q >= 0x30 && *q <= 0x3b)
        q++;
      input_collect_parameters(ictx, p, (size_t)(q - p));
      ictx->ch = q[-1];
      p = q - 1;
      continue;
    }

    if (ictx->writer.item != nullptr && ictx->writer.item->used != 0)
      screen_write_collect_end(&ictx->writer);

    // The body of a string (OSC, APC, DCS, a window name) is collected a run at a time: the bytes
    // up to the next one with another row in this state.
    if (itr->handler == input_collect_string && itr->state == nullptr) {
      const struct input_transition *const *row = index + ictx->state->id * 256;
      const unsigned char *q = p + 1;
      // Where every byte from 0x20 up is collected (OSC, APC and name strings: links, paths,
      // titles), the run ends at the first control.
      if (itr->first == 0x20 && itr->last == 0xff)
        q = input_next_control(q, end);
      while (q < end && row[*q] == itr)
        q++;
      input_collect_string_run(ictx, p, (size_t)(q - p));
      ictx->ch = q[-1];
      if (ictx->since_ground_from == nullptr)
        ictx->since_ground_from = p;
      p = q - 1;
      continue;
    }

    if (itr->handler != nullptr)
      itr->handler(ictx);

    if (itr->state != nullptr) {
      if (ictx->state->exit != nullptr)
        ictx->state->exit(ictx);
      ictx->state = itr->state;
      if (ictx->state->enter != nullptr)
        ictx->state->enter(ictx);
    }

    // The open sequence is kept for the capture command.
    if (ictx->state != &input_state_ground && ictx->since_ground_from == nullptr)
      ictx->since_ground_from = p;
  }

  input_arm_ground_timer(ictx);
  // A sequence still open at the end of the block keeps its bytes, cut at the cap.
  if (ictx->since_ground_from != nullptr) {
    size_t have = evbuffer_get_length(ictx->since_ground);
    size_t add = (size_t)(end - ictx->since_ground_from);
    if (have + add > INPUT_SINCE_GROUND_MAX)
      add = have < INPUT_SINCE_GROUND_MAX ? INPUT_SINCE_GROUND_MAX - have : 0;
    evbuffer_add(ictx->since_ground, ictx->since_ground_from, add);
    ictx->since_ground_held = 1;
    ictx->since_ground_from = nullptr;
  }
}

void input_parse_pane(struct window_pane *wp) {
  size_t new_size;
  void *new_data = pane_services.pane_new_data(wp, &new_size);
  if (new_size != 0) {
    wp->last_output_time = time(nullptr);
    input_parse_buffer(wp, static_cast<const unsigned char *>(new_data), new_size);
  }
  pane_services.pane_mark_data_used(wp, new_size);
}

void input_parse_buffer(struct window_pane *wp, const unsigned char *buf, size_t len) {
  if (len == 0)
    return;
  input_parse_start(wp);
  input_parse_more(wp, buf, len);
  input_parse_stop(wp);
}

void input_parse_start(struct window_pane *wp) {
  struct input_ctx *ictx = wp->ictx;
  wp->output_generation++;
  if (wp->window != nullptr)
    pane_services.window_note_activity(wp->window);
  if (!(wp->flags & PANE_ACTIVITY)) {
    wp->flags |= PANE_ACTIVITY;
    screen_services.fire_pane_event("pane-activity", wp);
  }
  wp->flags |= PANE_CHANGED;

  if (wp->screen != &wp->base) {
    wp->flags |= PANE_UNSEENCHANGES;
    screen_write_start(&ictx->writer, &wp->base);
  } else {
    screen_write_start_pane(&ictx->writer, wp, &wp->base);
  }
}

void input_parse_more(struct window_pane *wp, const unsigned char *buf, size_t len) {
  struct input_ctx *ictx = wp->ictx;
  log_debug("%s: %%%u %s, %zu bytes: %.*s", "input_parse_buffer", wp->id, ictx->state->name, len,
            (int)len, buf);
  // A client's terminal that fell behind on what was parsed before is redrawn whole later: the
  // rest of the turn is not drawn for it.
  screen_write_check_seen(&ictx->writer);
  input_parse_bytes(ictx, buf, len);
}

void input_parse_stop(struct window_pane *wp) {
  screen_write_stop(&wp->ictx->writer);
}

void input_parse_screen(struct input_ctx *ictx, struct screen *s, screen_write_init_ctx_cb cb,
                        void *arg, const unsigned char *buf, size_t len) {
  if (len == 0)
    return;
  screen_write_start_callback(&ictx->writer, s, cb, arg);
  input_parse_bytes(ictx, buf, len);
  screen_write_stop(&ictx->writer);
}

int input_collect_intermediate(struct input_ctx *ictx) {
  if (ictx->intermediates_len >= INPUT_INTERMEDIATES_MAX) {
    ictx->flags |= IFLAG_DISCARD;
    return 0;
  }
  ictx->intermediates[ictx->intermediates_len++] = (unsigned char)ictx->ch;
  ictx->intermediates[ictx->intermediates_len] = '\0';
  return 0;
}

int input_collect_parameter(struct input_ctx *ictx) {
  if (ictx->param_text_len >= INPUT_PARAM_TEXT_MAX) {
    ictx->flags |= IFLAG_DISCARD;
    return 0;
  }
  ictx->param_text[ictx->param_text_len++] = (unsigned char)ictx->ch;
  ictx->param_text[ictx->param_text_len] = '\0';
  return 0;
}

// As input_collect_parameter for each byte of a run.
static void input_collect_parameters(struct input_ctx *ictx, const unsigned char *run,
                                     size_t n) {
  size_t room = INPUT_PARAM_TEXT_MAX - ictx->param_text_len;
  if (n > room) {
    ictx->flags |= IFLAG_DISCARD;
    n = room;
  }
  memcpy(ictx->param_text + ictx->param_text_len, run, n);
  ictx->param_text_len += n;
  ictx->param_text[ictx->param_text_len] = '\0';
}

int input_collect_string(struct input_ctx *ictx) {
  if (ictx->flags & IFLAG_DISCARD)
    return 0;
  size_t size = ictx->string_size;
  while (ictx->string_len + 1 >= size) {
    size *= 2;
    if (size > input_buffer_max) {
      ictx->flags |= IFLAG_DISCARD;
      return 0;
    }
  }
  if (size != ictx->string_size) {
    ictx->string_buf = static_cast<unsigned char *>(xrealloc(ictx->string_buf, size));
    ictx->string_size = size;
  }
  ictx->string_buf[ictx->string_len++] = (unsigned char)ictx->ch;
  ictx->string_buf[ictx->string_len] = '\0';
  return 0;
}

// As input_collect_string for each byte of a run: the bytes that fit before the buffer would pass
// the cap are kept and the rest of the string is discarded, at the same byte.
static void input_collect_string_run(struct input_ctx *ictx, const unsigned char *run, size_t n) {
  if (ictx->flags & IFLAG_DISCARD)
    return;
  // The largest size doubling may reach: every byte that leaves room for the terminator in it
  // fits.
  size_t most = ictx->string_size;
  while (most <= input_buffer_max / 2)
    most *= 2;
  size_t fit = most > ictx->string_len + 1 ? most - ictx->string_len - 1 : 0;
  if (fit > n)
    fit = n;
  size_t size = ictx->string_size;
  while (ictx->string_len + fit >= size)
    size *= 2;
  if (size != ictx->string_size) {
    ictx->string_buf = static_cast<unsigned char *>(xrealloc(ictx->string_buf, size));
    ictx->string_size = size;
  }
  memcpy(ictx->string_buf + ictx->string_len, run, fit);
  ictx->string_len += fit;
  ictx->string_buf[ictx->string_len] = '\0';
  if (fit < n)
    ictx->flags |= IFLAG_DISCARD;
}

int input_end_bel(struct input_ctx *ictx) {
  log_debug("%s", "input_end_bel");
  ictx->string_end = 1;
  return 0;
}

void input_set_charset_attr(struct input_ctx *ictx) {
  int set = ictx->cur.active_set == 0 ? ictx->cur.g0_charset : ictx->cur.g1_charset;
  if (set == 1)
    ictx->cur.cell.attr |= GRID_ATTR_CHARSET;
  else
    ictx->cur.cell.attr &= ~GRID_ATTR_CHARSET;
}

// An unfinished or broken UTF-8 character shows as U+FFFD in the current rendition.
void input_write_replacement(struct input_ctx *ictx) {
  struct grid_cell gc;
  memcpy(&gc, &ictx->cur.cell, sizeof gc);
  static const unsigned char replacement[] = {0xef, 0xbf, 0xbd};
  memset(&gc.data, 0, sizeof gc.data);
  memcpy(gc.data.data, replacement, sizeof replacement);
  gc.data.have = gc.data.size = sizeof replacement;
  gc.data.width = 1;
  screen_write_cell(&ictx->writer, &gc);
}

int input_print_char(struct input_ctx *ictx) {
  if (ictx->collecting) {
    screen_write_collect_end(&ictx->writer);
    input_end_utf8(ictx);
  }
  input_set_charset_attr(ictx);
  utf8_set(&ictx->cur.cell.data, (unsigned char)ictx->ch);
  screen_write_collect_add(&ictx->writer, &ictx->cur.cell);
  utf8_set(&ictx->last_char, (unsigned char)ictx->ch);
  ictx->flags |= IFLAG_LAST_VALID;
  ictx->cur.cell.attr &= ~GRID_ATTR_CHARSET;
  return 0;
}

// As input_print_char for each byte of a run of printable ASCII.
static void input_print_run(struct input_ctx *ictx, const unsigned char *run, size_t n) {
  if (ictx->collecting) {
    screen_write_collect_end(&ictx->writer);
    input_end_utf8(ictx);
  }
  input_set_charset_attr(ictx);
  screen_write_collect_add_ascii(&ictx->writer, &ictx->cur.cell, reinterpret_cast<const char *>(run),
                                 n);
  ictx->ch = run[n - 1];
  // Set rather than copied: reading back the bytes just stored, in wider loads than they were
  // stored with, stalls on every run.
  utf8_set(&ictx->cur.cell.data, run[n - 1]);
  utf8_set(&ictx->last_char, run[n - 1]);
  ictx->flags |= IFLAG_LAST_VALID;
  ictx->cur.cell.attr &= ~GRID_ATTR_CHARSET;
}

int input_top_bit_set(struct input_ctx *ictx) {
  ictx->flags &= ~IFLAG_LAST_VALID;
  if (!ictx->collecting) {
    if (utf8_open(&ictx->utf8_pending, (unsigned char)ictx->ch) != UTF8_RESULT_MORE) {
      input_write_replacement(ictx);
      return 0;
    }
    ictx->collecting = 1;
    return 0;
  }

  enum utf8_result r = utf8_append(&ictx->utf8_pending, (unsigned char)ictx->ch);
  if (r == UTF8_RESULT_MORE)
    return 0;
  ictx->collecting = 0;
  if (r != UTF8_RESULT_DONE) {
    input_write_replacement(ictx);
    return 0;
  }
  struct utf8_data *ud = &ictx->utf8_pending;
  if (log_get_level() != 0)
    log_debug("%s %hhu '%*s' (width %hhu)", "input_top_bit_set", ud->size, (int)ud->size,
              (const char *)ud->data, ud->width);
  utf8_copy(&ictx->cur.cell.data, ud);
  screen_write_cell(&ictx->writer, &ictx->cur.cell);
  utf8_copy(&ictx->last_char, ud);
  ictx->flags |= IFLAG_LAST_VALID;
  return 0;
}

