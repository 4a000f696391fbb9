// The pane parser's state machine: its states and transition tables, the step loop, the
// collection of intermediates, parameters and strings, printing, the C0 controls and the ESC
// sequences. CSI sequences go to input_csi.cpp, strings to input_strings.cpp.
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

// Window alert flag of a bell.
#define INPUT_WINDOW_BELL 0x1

static int input_print_char(struct input_ctx *ictx);
static int input_top_bit_set(struct input_ctx *ictx);
static int input_c0_dispatch(struct input_ctx *ictx);
static int input_esc_dispatch(struct input_ctx *ictx);
static int input_collect_intermediate(struct input_ctx *ictx);
static int input_collect_parameter(struct input_ctx *ictx);
static int input_collect_string(struct input_ctx *ictx);
static int input_end_bel(struct input_ctx *ictx);
static void input_clear_sequence(struct input_ctx *ictx);
static void input_enter_ground(struct input_ctx *ictx);
static void input_enter_dcs(struct input_ctx *ictx);

extern const struct input_state input_state_esc_enter, input_state_esc_intermediate,
    input_state_csi_enter, input_state_csi_parameter, input_state_csi_intermediate,
    input_state_csi_ignore, input_state_dcs_enter, input_state_dcs_parameter,
    input_state_dcs_intermediate, input_state_dcs_handler, input_state_dcs_escape,
    input_state_dcs_ignore, input_state_osc_string, input_state_apc_string,
    input_state_rename_string, input_state_consume_st;

// CAN and SUB abandon any sequence; ESC starts a new one. Every state but the DCS body has them.
#define INPUT_STATE_ANYWHERE                                      \
  {0x18, 0x18, input_c0_dispatch, &input_state_ground},           \
  {0x1a, 0x1a, input_c0_dispatch, &input_state_ground},           \
  {0x1b, 0x1b, nullptr, &input_state_esc_enter}

#define INPUT_C0_AS_GROUND                      \
  {0x00, 0x17, input_c0_dispatch, nullptr},     \
  {0x19, 0x19, input_c0_dispatch, nullptr},     \
  {0x1c, 0x1f, input_c0_dispatch, nullptr}

#define INPUT_C0_NOTHING          \
  {0x00, 0x17, nullptr, nullptr}, \
  {0x19, 0x19, nullptr, nullptr}, \
  {0x1c, 0x1f, nullptr, nullptr}

#define INPUT_END {-1, -1, nullptr, nullptr}

static const struct input_transition input_ground_table[] = {
    INPUT_STATE_ANYWHERE,
    INPUT_C0_AS_GROUND,
    {0x20, 0x7e, input_print_char, nullptr},
    {0x7f, 0x7f, nullptr, nullptr},
    {0x80, 0xff, input_top_bit_set, nullptr},
    INPUT_END,
};

static const struct input_transition input_esc_enter_table[] = {
    INPUT_STATE_ANYWHERE,
    INPUT_C0_AS_GROUND,
    {0x20, 0x2f, input_collect_intermediate, &input_state_esc_intermediate},
    {0x30, 0x4f, input_esc_dispatch, &input_state_ground},
    {0x50, 0x50, nullptr, &input_state_dcs_enter},
    {0x51, 0x57, input_esc_dispatch, &input_state_ground},
    {0x58, 0x58, nullptr, &input_state_consume_st},
    {0x59, 0x59, input_esc_dispatch, &input_state_ground},
    {0x5a, 0x5a, input_esc_dispatch, &input_state_ground},
    {0x5b, 0x5b, nullptr, &input_state_csi_enter},
    {0x5c, 0x5c, input_esc_dispatch, &input_state_ground},
    {0x5d, 0x5d, nullptr, &input_state_osc_string},
    {0x5e, 0x5e, nullptr, &input_state_consume_st},
    {0x5f, 0x5f, nullptr, &input_state_apc_string},
    {0x60, 0x6a, input_esc_dispatch, &input_state_ground},
    {0x6b, 0x6b, nullptr, &input_state_rename_string},
    {0x6c, 0x7e, input_esc_dispatch, &input_state_ground},
    {0x7f, 0xff, nullptr, nullptr},
    INPUT_END,
};

static const struct input_transition input_esc_intermediate_table[] = {
    INPUT_STATE_ANYWHERE,
    INPUT_C0_AS_GROUND,
    {0x20, 0x2f, input_collect_intermediate, nullptr},
    {0x30, 0x7e, input_esc_dispatch, &input_state_ground},
    {0x7f, 0xff, nullptr, nullptr},
    INPUT_END,
};

static const struct input_transition input_csi_enter_table[] = {
    INPUT_STATE_ANYWHERE,
    INPUT_C0_AS_GROUND,
    {0x20, 0x2f, input_collect_intermediate, &input_state_csi_intermediate},
    {0x30, 0x39, input_collect_parameter, &input_state_csi_parameter},
    {0x3a, 0x3a, input_collect_parameter, &input_state_csi_parameter},
    {0x3b, 0x3b, input_collect_parameter, &input_state_csi_parameter},
    {0x3c, 0x3f, input_collect_intermediate, &input_state_csi_parameter},
    {0x40, 0x7e, input_csi_dispatch, &input_state_ground},
    {0x7f, 0xff, nullptr, nullptr},
    INPUT_END,
};

static const struct input_transition input_csi_parameter_table[] = {
    INPUT_STATE_ANYWHERE,
    INPUT_C0_AS_GROUND,
    {0x20, 0x2f, input_collect_intermediate, &input_state_csi_intermediate},
    {0x30, 0x3b, input_collect_parameter, nullptr},
    {0x3c, 0x3f, nullptr, &input_state_csi_ignore},
    {0x40, 0x7e, input_csi_dispatch, &input_state_ground},
    {0x7f, 0xff, nullptr, nullptr},
    INPUT_END,
};

static const struct input_transition input_csi_intermediate_table[] = {
    INPUT_STATE_ANYWHERE,
    INPUT_C0_AS_GROUND,
    {0x20, 0x2f, input_collect_intermediate, nullptr},
    {0x30, 0x3f, nullptr, &input_state_csi_ignore},
    {0x40, 0x7e, input_csi_dispatch, &input_state_ground},
    {0x7f, 0xff, nullptr, nullptr},
    INPUT_END,
};

static const struct input_transition input_csi_ignore_table[] = {
    INPUT_STATE_ANYWHERE,
    INPUT_C0_AS_GROUND,
    {0x20, 0x3f, nullptr, nullptr},
    {0x40, 0x7e, nullptr, &input_state_ground},
    {0x7f, 0xff, nullptr, nullptr},
    INPUT_END,
};

static const struct input_transition input_dcs_enter_table[] = {
    INPUT_STATE_ANYWHERE,
    INPUT_C0_NOTHING,
    {0x20, 0x2f, input_collect_intermediate, &input_state_dcs_intermediate},
    {0x30, 0x39, input_collect_parameter, &input_state_dcs_parameter},
    {0x3a, 0x3a, nullptr, &input_state_dcs_ignore},
    {0x3b, 0x3b, input_collect_parameter, &input_state_dcs_parameter},
    {0x3c, 0x3f, input_collect_intermediate, &input_state_dcs_parameter},
    {0x40, 0x7e, input_collect_string, &input_state_dcs_handler},
    {0x7f, 0xff, nullptr, nullptr},
    INPUT_END,
};

static const struct input_transition input_dcs_parameter_table[] = {
    INPUT_STATE_ANYWHERE,
    INPUT_C0_NOTHING,
    {0x20, 0x2f, input_collect_intermediate, &input_state_dcs_intermediate},
    {0x30, 0x39, input_collect_parameter, nullptr},
    {0x3a, 0x3a, nullptr, &input_state_dcs_ignore},
    {0x3b, 0x3b, input_collect_parameter, nullptr},
    {0x3c, 0x3f, nullptr, &input_state_dcs_ignore},
    {0x40, 0x7e, input_collect_string, &input_state_dcs_handler},
    {0x7f, 0xff, nullptr, nullptr},
    INPUT_END,
};

static const struct input_transition input_dcs_intermediate_table[] = {
    INPUT_STATE_ANYWHERE,
    INPUT_C0_NOTHING,
    {0x20, 0x2f, input_collect_intermediate, nullptr},
    {0x30, 0x3f, nullptr, &input_state_dcs_ignore},
    {0x40, 0x7e, input_collect_string, &input_state_dcs_handler},
    {0x7f, 0xff, nullptr, nullptr},
    INPUT_END,
};

static const struct input_transition input_dcs_handler_table[] = {
    {0x00, 0x1a, input_collect_string, nullptr},
    {0x1b, 0x1b, nullptr, &input_state_dcs_escape},
    {0x1c, 0xff, input_collect_string, nullptr},
    INPUT_END,
};

static const struct input_transition input_dcs_escape_table[] = {
    {0x00, 0x5b, input_collect_string, &input_state_dcs_handler},
    {0x5c, 0x5c, input_dcs_dispatch, &input_state_ground},
    {0x5d, 0xff, input_collect_string, &input_state_dcs_handler},
    INPUT_END,
};

static const struct input_transition input_dcs_ignore_table[] = {
    INPUT_STATE_ANYWHERE,
    INPUT_C0_NOTHING,
    {0x20, 0xff, nullptr, nullptr},
    INPUT_END,
};

static const struct input_transition input_osc_string_table[] = {
    INPUT_STATE_ANYWHERE,
    {0x00, 0x06, nullptr, nullptr},
    {0x07, 0x07, input_end_bel, &input_state_ground},
    {0x08, 0x17, nullptr, nullptr},
    {0x19, 0x19, nullptr, nullptr},
    {0x1c, 0x1f, nullptr, nullptr},
    {0x20, 0xff, input_collect_string, nullptr},
    INPUT_END,
};

static const struct input_transition input_apc_string_table[] = {
    INPUT_STATE_ANYWHERE,
    INPUT_C0_NOTHING,
    {0x20, 0xff, input_collect_string, nullptr},
    INPUT_END,
};

static const struct input_transition input_rename_string_table[] = {
    INPUT_STATE_ANYWHERE,
    INPUT_C0_NOTHING,
    {0x20, 0xff, input_collect_string, nullptr},
    INPUT_END,
};

static const struct input_transition input_consume_st_table[] = {
    INPUT_STATE_ANYWHERE,
    INPUT_C0_NOTHING,
    {0x20, 0xff, nullptr, nullptr},
    INPUT_END,
};

const struct input_state input_state_ground = {0, "ground", input_enter_ground, nullptr,
                                                input_ground_table};
const struct input_state input_state_esc_enter = {1, "esc_enter", input_clear_sequence, nullptr,
                                                  input_esc_enter_table};
const struct input_state input_state_esc_intermediate = {2, "esc_intermediate", nullptr, nullptr,
                                                         input_esc_intermediate_table};
const struct input_state input_state_csi_enter = {3, "csi_enter", input_clear_sequence, nullptr,
                                                  input_csi_enter_table};
const struct input_state input_state_csi_parameter = {4, "csi_parameter", nullptr, nullptr,
                                                      input_csi_parameter_table};
const struct input_state input_state_csi_intermediate = {5, "csi_intermediate", nullptr, nullptr,
                                                         input_csi_intermediate_table};
const struct input_state input_state_csi_ignore = {6, "csi_ignore", nullptr, nullptr,
                                                   input_csi_ignore_table};
const struct input_state input_state_dcs_enter = {7, "dcs_enter", input_enter_dcs, nullptr,
                                                  input_dcs_enter_table};
const struct input_state input_state_dcs_parameter = {8, "dcs_parameter", nullptr, nullptr,
                                                      input_dcs_parameter_table};
const struct input_state input_state_dcs_intermediate = {9, "dcs_intermediate", nullptr, nullptr,
                                                         input_dcs_intermediate_table};
const struct input_state input_state_dcs_handler = {10, "dcs_handler", nullptr, nullptr,
                                                    input_dcs_handler_table};
const struct input_state input_state_dcs_escape = {11, "dcs_escape", nullptr, nullptr,
                                                   input_dcs_escape_table};
const struct input_state input_state_dcs_ignore = {12, "dcs_ignore", nullptr, nullptr,
                                                   input_dcs_ignore_table};
const struct input_state input_state_osc_string = {13, "osc_string", input_enter_osc, input_exit_osc,
                                                   input_osc_string_table};
const struct input_state input_state_apc_string = {14, "apc_string", input_enter_apc, input_exit_apc,
                                                   input_apc_string_table};
const struct input_state input_state_rename_string = {15, "rename_string", input_enter_rename,
                                                      input_exit_rename,
                                                      input_rename_string_table};
const struct input_state input_state_consume_st = {16, "consume_st", input_enter_rename, nullptr,
                                                   input_consume_st_table};

const struct input_state *const input_states[] = {
    &input_state_ground,           &input_state_esc_enter,      &input_state_esc_intermediate,
    &input_state_csi_enter,        &input_state_csi_parameter,  &input_state_csi_intermediate,
    &input_state_csi_ignore,       &input_state_dcs_enter,      &input_state_dcs_parameter,
    &input_state_dcs_intermediate, &input_state_dcs_handler,    &input_state_dcs_escape,
    &input_state_dcs_ignore,       &input_state_osc_string,     &input_state_apc_string,
    &input_state_rename_string,    &input_state_consume_st,
};
const unsigned int input_states_count = sizeof input_states / sizeof input_states[0];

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

enum input_esc_type {
  INPUT_ESC_DECALN,
  INPUT_ESC_DECKPAM,
  INPUT_ESC_DECKPNM,
  INPUT_ESC_DECRC,
  INPUT_ESC_DECSC,
  INPUT_ESC_HTS,
  INPUT_ESC_IND,
  INPUT_ESC_NEL,
  INPUT_ESC_RI,
  INPUT_ESC_RIS,
  INPUT_ESC_SCSG0_OFF,
  INPUT_ESC_SCSG0_ON,
  INPUT_ESC_SCSG1_OFF,
  INPUT_ESC_SCSG1_ON,
  INPUT_ESC_ST,
};

static const struct input_table_entry input_esc_table[] = {
    {'0', "(", INPUT_ESC_SCSG0_ON}, {'0', ")", INPUT_ESC_SCSG1_ON}, {'7', "", INPUT_ESC_DECSC},
    {'8', "", INPUT_ESC_DECRC},     {'8', "#", INPUT_ESC_DECALN},   {'=', "", INPUT_ESC_DECKPAM},
    {'>', "", INPUT_ESC_DECKPNM},   {'B', "(", INPUT_ESC_SCSG0_OFF}, {'B', ")", INPUT_ESC_SCSG1_OFF},
    {'D', "", INPUT_ESC_IND},       {'E', "", INPUT_ESC_NEL},       {'H', "", INPUT_ESC_HTS},
    {'M', "", INPUT_ESC_RI},        {'\\', "", INPUT_ESC_ST},       {'c', "", INPUT_ESC_RIS},
};

// strcmp for the few bytes of intermediates, without a call.
static inline int input_interm_compare(const char *a, const char *b) {
  while (*a != '\0' && *a == *b) {
    a++;
    b++;
  }
  return (unsigned char)*a - (unsigned char)*b;
}

int input_command_compare(const void *key, const void *value) {
  auto *ictx = static_cast<const struct input_ctx *>(key);
  auto *entry = static_cast<const struct input_table_entry *>(value);
  if (ictx->ch != entry->ch)
    return ictx->ch - entry->ch;
  return input_interm_compare((const char *)ictx->intermediates, entry->interm);
}

const struct input_table_entry *input_table_find(const struct input_table_entry *table,
                                                 size_t count, int ch, const char *interm) {
  size_t lo = 0, hi = count;
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    int r = ch - table[mid].ch;
    if (r == 0)
      r = input_interm_compare(interm, table[mid].interm);
    if (r == 0)
      return &table[mid];
    if (r < 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  return nullptr;
}

// The command of a final byte and its intermediates. Most have none (the ST that ends every OSC
// and DCS string among them), and their command is one load from a table by final byte.
static const struct input_table_entry *input_esc_find(int ch, const unsigned char *interm) {
  constexpr size_t count = sizeof input_esc_table / sizeof input_esc_table[0];
  if (*interm == '\0' && ch >= 0x30 && ch <= 0x7e) {
    static const struct input_table_entry *const *by_final = [] {
      auto **rows = new const struct input_table_entry *[0x7f - 0x30];
      for (int c = 0x30; c <= 0x7e; c++)
        rows[c - 0x30] = input_table_find(input_esc_table, count, c, "");
      return rows;
    }();
    return by_final[ch - 0x30];
  }
  return input_table_find(input_esc_table, count, ch, (const char *)interm);
}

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

static void input_clear_sequence(struct input_ctx *ictx) { input_clear(ictx); }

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

static void input_enter_dcs(struct input_ctx *ictx) {
  log_debug("%s", "input_enter_dcs");
  input_start_string(ictx);
}

static void input_enter_ground(struct input_ctx *ictx) {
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

// The longest run of printable ASCII bytes starting at buf, up to end.
static size_t input_ascii_run(const unsigned char *buf, const unsigned char *end) {
  const unsigned char *p = buf;
  // Eight bytes at a time while eight can be read: each byte less 0x20 and plus 1, and the byte
  // itself, have the top bit clear only for a printable one (a borrow or carry crosses only into
  // later bytes, so the first byte that is not printable is always the one found). Text between
  // cursor moves and renditions is a few words long, and a test per byte was most of its cost.
  while (end - p >= 8) {
    uint64_t w;
    memcpy(&w, p, sizeof w);
    w = le64toh(w);
    uint64_t other = (w | (w - 0x2020202020202020ull) | (w + 0x0101010101010101ull)) &
                     0x8080808080808080ull;
    if (other != 0)
      return (size_t)(p - buf) + (size_t)__builtin_ctzll(other) / 8;
    p += 8;
  }
  while (p < end && *p >= 0x20 && *p <= 0x7e)
    p++;
  return (size_t)(p - buf);
}

static int input_print_char(struct input_ctx *ictx);
static void input_collect_parameters(struct input_ctx *ictx, const unsigned char *run, size_t n);
static void input_collect_string_run(struct input_ctx *ictx, const unsigned char *run, size_t n);
static void input_print_run(struct input_ctx *ictx, const unsigned char *run, size_t n);
static size_t input_utf8_run(struct input_ctx *ictx, const unsigned char *p,
                             const unsigned char *end);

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

static int input_collect_intermediate(struct input_ctx *ictx) {
  if (ictx->intermediates_len >= INPUT_INTERMEDIATES_MAX) {
    ictx->flags |= IFLAG_DISCARD;
    return 0;
  }
  ictx->intermediates[ictx->intermediates_len++] = (unsigned char)ictx->ch;
  ictx->intermediates[ictx->intermediates_len] = '\0';
  return 0;
}

static int input_collect_parameter(struct input_ctx *ictx) {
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

static int input_collect_string(struct input_ctx *ictx) {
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

static int input_end_bel(struct input_ctx *ictx) {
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
static void input_write_replacement(struct input_ctx *ictx) {
  struct grid_cell gc;
  memcpy(&gc, &ictx->cur.cell, sizeof gc);
  static const unsigned char replacement[] = {0xef, 0xbf, 0xbd};
  memset(&gc.data, 0, sizeof gc.data);
  memcpy(gc.data.data, replacement, sizeof replacement);
  gc.data.have = gc.data.size = sizeof replacement;
  gc.data.width = 1;
  screen_write_cell(&ictx->writer, &gc);
}

static void input_end_utf8(struct input_ctx *ictx) {
  if (ictx->collecting) {
    ictx->collecting = 0;
    input_write_replacement(ictx);
  }
}

static int input_print_char(struct input_ctx *ictx) {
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

static int input_top_bit_set(struct input_ctx *ictx) {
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

// Writes n decoded characters and leaves the parser as their one-at-a-time handling would: the
// last good character is the one a repeat repeats, valid only if nothing broken came after it.
static void input_utf8_flush(struct input_ctx *ictx, const struct screen_write_char *chars,
                             size_t n, const struct screen_write_char *last_valid,
                             bool ends_valid) {
  if (n == 0)
    return;
  screen_write_chars(&ictx->writer, &ictx->cur.cell, chars, n);
  if (last_valid != nullptr) {
    struct utf8_data *ud = &ictx->cur.cell.data;
    memset(ud, 0, sizeof *ud);
    memcpy(ud->data, last_valid->data, last_valid->size);
    ud->size = ud->have = last_valid->size;
    ud->width = last_valid->width;
    utf8_copy(&ictx->last_char, ud);
  }
  if (ends_valid)
    ictx->flags |= IFLAG_LAST_VALID;
  else
    ictx->flags &= ~IFLAG_LAST_VALID;
}

// Bytes from p that the state machine would turn into whole characters or replacements on its
// own, one byte at a time: each complete character (lead byte, then continuation bytes, all in
// the block) is decoded here and its width looked up, and the run is written at once. A broken
// character made only of bytes with the top bit set is one replacement, as there; a character
// cut by the end of the block or by a byte below 0x80 ends the run. Returns the bytes used.
//
// Where nothing can be drawn (no client, no synchronized update) or lines are drawn whole while
// the pane floods, and the character sets print ASCII as it is, a short stretch of printable
// ASCII inside the run joins it as characters of one byte, as the ASCII path would have written
// them: text that mixes scripts is then one run per line instead of a run for every word, and
// the writer's queue is not filled and emptied between them. A long stretch ends the run before
// it, as the ASCII path is faster for it.
#define INPUT_UTF8_RUN_ASCII_MAX 32
// How long a stretch is before it is measured.
#define INPUT_UTF8_RUN_ASCII_WORD 4

// The size of the character a byte leads: 2 to 4, or 1 for a byte below 0x80 and for one that
// leads none (a continuation byte, an overlong lead, a lead past the last code point).
static constexpr struct InputUtf8Sizes {
  unsigned char size[256];
  constexpr InputUtf8Sizes() : size() {
    for (unsigned int b = 0; b < 0x100; b++)
      size[b] = b >= 0xc2 && b <= 0xdf   ? 2
                : b >= 0xe0 && b <= 0xef ? 3
                : b >= 0xf0 && b <= 0xf4 ? 4
                                         : 1;
  }
} input_utf8_sizes;

// Whether a well-formed character of two to four bytes (word: its bytes, the first in the lowest
// byte) of one or two columns is plain for the writer (screen_write_char): not a ZWJ, selector or
// Hangul filler, not led as jamo are (E1, EA, ED), not an emoji led by F0 whose third byte says
// it may pair (87: regional indicators, 8F: skin tones and the rest of that block).
static inline bool input_utf8_may_be_plain(uint32_t word, unsigned int size) {
  const uint32_t lead = word & 0xff;
  if (size == 3)
    return word != 0x8d80e2 && word != 0x8fb8ef && word != 0xa485e3 && lead != 0xe1 &&
           lead != 0xea && lead != 0xed;
  if (size == 4 && lead == 0xf0) {
    const uint32_t third = word >> 16 & 0xff;
    return third != 0x87 && third != 0x8f;
  }
  return true;
}

// The characters decoded last, by their bytes (the first in the lowest byte, zero past the end),
// each well formed and printable ASCII among them, with the rest of their record as the writer
// takes it (screen_write_char: size, width, ascii, plain): text repeats a small set of characters,
// which are then neither checked, decoded, looked up nor told apart again. ASCII and the others
// go the same way, without a branch between them: mixed text changes from one to the other every
// few characters, and such a branch went wrong as often as not. A change to the widths empties
// it. One for the process, as parsing is done on one thread.
struct input_utf8_seen {
  uint32_t word;  // all ones for none: no character has a byte 0xff
  uint32_t tail;  // the record's last four bytes, as screen_write_char_tail reads them
};
static struct input_utf8_seen input_utf8_seen_chars[512];
static uint32_t input_utf8_seen_generation;

static inline struct input_utf8_seen *input_utf8_seen_slot(uint32_t word) {
  return &input_utf8_seen_chars[(word * 0x9e3779b1u) >> 23];
}

static inline uint32_t input_utf8_tail(unsigned int size, unsigned int width, bool ascii,
                                       bool plain) {
  return htole32((uint32_t)size | (uint32_t)width << 8 | (uint32_t)ascii << 16 |
                 (uint32_t)plain << 24);
}

// The run itself, made once with printable ASCII taken into it and once without.
template <bool with_ascii>
static size_t input_utf8_run_as(struct input_ctx *ictx, const unsigned char *p,
                                const unsigned char *end) {
  static_assert(sizeof(struct screen_write_char) == 8 &&
                offsetof(struct screen_write_char, size) == 4 &&
                offsetof(struct screen_write_char, plain) == 7);
  struct screen_write_char chars[128];
  size_t n = 0;
  const unsigned char *q = p;
  const struct screen_write_char *last_valid = nullptr;
  bool ends_valid = false;
  // ASCII characters in a row, the last of them included: a long stretch ends the run before
  // it, where the ASCII path takes it. Told once INPUT_UTF8_RUN_ASCII_WORD of it are in, which
  // are then taken back: the records of the stretch are always all in the batch.
  unsigned int ascii_in_row = 0;
  // Which records of the batch are replacements, for what a repeat repeats once records are
  // taken back or handed on without the ones after them.
  uint64_t replaced[2] = {0, 0};
  static_assert(sizeof chars / sizeof chars[0] <= 8 * sizeof replaced);
  // The parser's last good character and whether the last record is one, for the first k records.
  auto settle = [&](size_t k) {
    last_valid = nullptr;
    for (size_t j = k; j-- > 0;) {
      if (!(replaced[j / 64] >> (j % 64) & 1)) {
        last_valid = &chars[j];
        break;
      }
    }
    ends_valid = k != 0 && last_valid == &chars[k - 1];
  };
  static const uint32_t keep[] = {0, 0xff, 0xffff, 0xffffff, 0xffffffff};

  while (q < end) {
    const unsigned int size = input_utf8_sizes.size[*q];
    // The character's bytes as one word, the first in the lowest byte and zero past the end;
    // near the end of the block, a character cut by it ends the run.
    uint32_t word = 0;
    if (__builtin_expect(end - q >= 4, 1)) {
      memcpy(&word, q, sizeof word);
      word = le32toh(word);
    } else {
      if ((size_t)(end - q) < size)
        break;
      for (unsigned int i = 0; i < size; i++)
        word |= (uint32_t)q[i] << (8 * i);
    }
    word &= keep[size];
    struct input_utf8_seen *seen = input_utf8_seen_slot(word);
    struct screen_write_char *ch = &chars[n];
    if (__builtin_expect(seen->word == word, 1)) {
      if (!with_ascii && size == 1)
        break;
      const uint64_t record = htole64((uint64_t)word | (uint64_t)le32toh(seen->tail) << 32);
      memcpy(ch, &record, sizeof record);
      last_valid = ch;
      ends_valid = true;
      // Counted without a branch: reset by any character but ASCII.
      ascii_in_row = (ascii_in_row + 1) & -(unsigned int)(size == 1);
    } else if (*q < 0x80) {
      // Printable ASCII not seen yet joins the run; anything else below 0x80 ends it.
      if (!with_ascii || *q < 0x20 || *q > 0x7e)
        break;
      seen->word = word;
      seen->tail = input_utf8_tail(1, 1, true, false);
      const uint64_t record = htole64((uint64_t)word | (uint64_t)le32toh(seen->tail) << 32);
      memcpy(ch, &record, sizeof record);
      last_valid = ch;
      ends_valid = true;
      ascii_in_row++;
    } else {
      ascii_in_row = 0;
      bool broken = size == 1;
      // The code point is decoded along the way, for the table of widths by code point; -1 sends
      // anything not well formed or not in its shortest form to utf8_width_of as it stands.
      int32_t cp = -1;
      if (!broken) {
        const uint32_t follow = keep[size] & 0xffffff00u;  // the continuation bytes
        // A byte below 0x80 cuts the character short and ends the run before it; a byte of the
        // form 11xxxxxx makes it broken.
        if ((word & follow & 0x80808080u) != (follow & 0x80808080u))
          break;
        if ((word & follow & 0x40404040u) != 0) {
          broken = true;
        } else {
          uint32_t c;
          if (size == 2)
            c = (word & 0x1f) << 6 | (word >> 8 & 0x3f);
          else if (size == 3)
            c = (word & 0x0f) << 12 | (word >> 8 & 0x3f) << 6 | (word >> 16 & 0x3f);
          else
            c = (word & 0x07) << 18 | (word >> 8 & 0x3f) << 12 | (word >> 16 & 0x3f) << 6 |
                (word >> 24 & 0x3f);
          static const uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
          if (c >= shortest[size] && c <= 0x10ffff && (c < 0xd800 || c > 0xdfff))
            cp = (int32_t)c;
        }
      }
      unsigned int width;
      if (!broken && utf8_width_of_decoded(cp, q, size, &width) == UTF8_RESULT_DONE &&
          width <= 0xff) {
        const bool plain = width - 1 <= 1 && input_utf8_may_be_plain(word, size);
        const uint32_t tail = input_utf8_tail(size, width, false, plain);
        const uint64_t record = htole64((uint64_t)word | (uint64_t)le32toh(tail) << 32);
        memcpy(ch, &record, sizeof record);
        last_valid = ch;
        ends_valid = true;
        if (cp >= 0) {
          seen->word = word;
          seen->tail = tail;
        }
      } else {
        static const unsigned char replacement[] = {0xef, 0xbf, 0xbd, 0};
        memcpy(ch->data, replacement, sizeof replacement);
        ch->size = 3;
        ch->width = 1;
        ch->ascii = 0;
        ch->plain = 0;
        ends_valid = false;
        replaced[n / 64] |= 1ull << (n % 64);
      }
    }
    n++;
    q += size;
    if (n == sizeof chars / sizeof chars[0]) {
      // A full batch is handed on but for the stretch of ASCII it ends with, which may yet be
      // taken back; the stretch goes to the front of the next.
      const size_t kept = ascii_in_row, handed = n - kept;
      settle(handed);
      input_utf8_flush(ictx, chars, handed, last_valid, ends_valid);
      memmove(chars, chars + handed, kept * sizeof chars[0]);
      replaced[0] = replaced[1] = 0;
      n = kept;
      if (kept != 0) {
        last_valid = &chars[kept - 1];
        ends_valid = true;
      } else {
        last_valid = nullptr;
      }
    }
    // A stretch as long as a word is measured once, from its start, as the ASCII path would
    // find it: one of INPUT_UTF8_RUN_ASCII_MAX or more is taken back. Shorter words are never
    // measured, and a long stretch costs only the few characters decoded before it is.
    if (ascii_in_row == INPUT_UTF8_RUN_ASCII_WORD) {
      const unsigned char *start = q - INPUT_UTF8_RUN_ASCII_WORD;
      if (end - start >= INPUT_UTF8_RUN_ASCII_MAX &&
          input_ascii_run(start, start + INPUT_UTF8_RUN_ASCII_MAX) == INPUT_UTF8_RUN_ASCII_MAX) {
        n -= INPUT_UTF8_RUN_ASCII_WORD;
        q = start;
        settle(n);
        break;
      }
    }
  }
  input_utf8_flush(ictx, chars, n, last_valid, ends_valid);
  if (q != p)
    ictx->ch = q[-1];
  return (size_t)(q - p);
}

static size_t input_utf8_run(struct input_ctx *ictx, const unsigned char *p,
                             const unsigned char *end) {
  if (utf8_no_width)
    return 0;
  if (input_utf8_seen_generation != utf8_width_generation) {
    memset(input_utf8_seen_chars, 0xff, sizeof input_utf8_seen_chars);
    input_utf8_seen_generation = utf8_width_generation;
  }
  const int set = ictx->cur.active_set == 0 ? ictx->cur.g0_charset : ictx->cur.g1_charset;
  const bool with_ascii = (ictx->writer.flags & (SCREEN_WRITE_UNSEEN | SCREEN_WRITE_FLOOD)) &&
                          !(ictx->writer.s->mode & MODE_SYNC) && set == 0 &&
                          !(ictx->cur.cell.attr & GRID_ATTR_CHARSET);

  if (ictx->writer.item != nullptr && ictx->writer.item->used != 0)
    screen_write_collect_end(&ictx->writer);
  return with_ascii ? input_utf8_run_as<true>(ictx, p, end)
                    : input_utf8_run_as<false>(ictx, p, end);
}

// Blank cells up to the next tab stop that look alike are stored as one tab cell, so that a copy
// of the line gives the tab back; anything else only moves the cursor.
static void input_tab(struct input_ctx *ictx) {
  struct screen *s = ictx->writer.s;
  unsigned int sx = screen_size_x(s), cx = s->cx;
  if (cx >= sx - 1)
    return;

  unsigned int target = cx + 1;
  while (target < sx - 1 && !screen_is_tab(s, target))
    target++;

  struct grid_cell first, gc;
  grid_view_get_cell(s->grid, cx, s->cy, &first);
  int same = 1;
  for (unsigned int x = cx; x < target; x++) {
    grid_view_get_cell(s->grid, x, s->cy, &gc);
    if (gc.data.size != 1 || *gc.data.data != ' ' || !grid_cells_look_equal(&gc, &first)) {
      same = 0;
      break;
    }
  }
  unsigned int width = target - cx;
  if (same && width <= 32) {
    grid_set_tab(&first, width);
    screen_write_cell(&ictx->writer, &first);
  } else {
    screen_write_cursormove(&ictx->writer, (int)target, -1, 0);
  }
}

static int input_c0_dispatch(struct input_ctx *ictx) {
  struct screen_write_ctx *sctx = &ictx->writer;
  struct window_pane *wp = ictx->pane;
  struct screen *s = sctx->s;

  input_end_utf8(ictx);
  if (log_get_level() != 0)
    log_debug("%s: '%c'", "input_c0_dispatch", ictx->ch);

  switch (ictx->ch) {
  case '\000':
    break;
  case '\007':
    if (wp != nullptr) {
      screen_services.fire_pane_event("pane-bell", wp);
      if (wp->window != nullptr)
        pane_services.queue_alert(wp->window, INPUT_WINDOW_BELL);
    }
    break;
  case '\010':
    screen_write_backspace(sctx);
    break;
  case '\011':
    input_tab(ictx);
    break;
  case '\012':
  case '\013':
  case '\014':
    screen_write_linefeed(sctx, 0, (unsigned int)ictx->cur.cell.bg);
    if (s->mode & MODE_CRLF)
      screen_write_carriagereturn(sctx);
    break;
  case '\015':
    screen_write_carriagereturn(sctx);
    break;
  case '\016':
    ictx->cur.active_set = 1;
    break;
  case '\017':
    ictx->cur.active_set = 0;
    break;
  default:
    log_debug("%s: unknown '%c'", "input_c0_dispatch", ictx->ch);
    break;
  }
  ictx->flags &= ~IFLAG_LAST_VALID;
  return 0;
}

void input_save_cursor(struct input_ctx *ictx) {
  struct screen *s = ictx->writer.s;
  memcpy(&ictx->saved_cur, &ictx->cur, sizeof ictx->saved_cur);
  ictx->saved_cx = s->cx;
  ictx->saved_cy = s->cy;
  ictx->saved_mode = s->mode;
}

void input_restore_cursor(struct input_ctx *ictx) {
  struct screen_write_ctx *sctx = &ictx->writer;
  memcpy(&ictx->cur, &ictx->saved_cur, sizeof ictx->cur);
  if (ictx->saved_mode & MODE_ORIGIN)
    screen_write_mode_set(sctx, MODE_ORIGIN);
  else
    screen_write_mode_clear(sctx, MODE_ORIGIN);
  screen_write_cursormove(sctx, (int)ictx->saved_cx, (int)ictx->saved_cy, 0);
}

static int input_esc_dispatch(struct input_ctx *ictx) {
  struct screen_write_ctx *sctx = &ictx->writer;
  struct screen *s = sctx->s;

  if (ictx->flags & IFLAG_DISCARD)
    return 0;
  if (log_get_level() != 0)
    log_debug("%s: '%c', %s", "input_esc_dispatch", ictx->ch, (const char *)ictx->intermediates);

  const struct input_table_entry *entry = input_esc_find(ictx->ch, ictx->intermediates);
  if (entry == nullptr) {
    log_debug("%s: unknown '%c'", "input_esc_dispatch", ictx->ch);
    return 0;
  }

  switch (entry->type) {
  case INPUT_ESC_RIS:
    if (ictx->palette != nullptr)
      colour_palette_clear(ictx->palette);
    input_reset_cell(ictx);
    screen_write_reset(sctx);
    screen_write_fullredraw(sctx);
    break;
  case INPUT_ESC_IND:
    screen_write_linefeed(sctx, 0, (unsigned int)ictx->cur.cell.bg);
    break;
  case INPUT_ESC_NEL:
    screen_write_carriagereturn(sctx);
    screen_write_linefeed(sctx, 0, (unsigned int)ictx->cur.cell.bg);
    break;
  case INPUT_ESC_HTS:
    if (s->cx < screen_size_x(s))
      screen_set_tab(s, s->cx);
    break;
  case INPUT_ESC_RI:
    screen_write_reverseindex(sctx, (unsigned int)ictx->cur.cell.bg);
    break;
  case INPUT_ESC_DECKPAM:
    screen_write_mode_set(sctx, MODE_KKEYPAD);
    break;
  case INPUT_ESC_DECKPNM:
    screen_write_mode_clear(sctx, MODE_KKEYPAD);
    break;
  case INPUT_ESC_DECSC:
    input_save_cursor(ictx);
    break;
  case INPUT_ESC_DECRC:
    input_restore_cursor(ictx);
    break;
  case INPUT_ESC_DECALN:
    screen_write_alignmenttest(sctx);
    break;
  case INPUT_ESC_SCSG0_ON:
    ictx->cur.g0_charset = 1;
    break;
  case INPUT_ESC_SCSG0_OFF:
    ictx->cur.g0_charset = 0;
    break;
  case INPUT_ESC_SCSG1_ON:
    ictx->cur.g1_charset = 1;
    break;
  case INPUT_ESC_SCSG1_OFF:
    ictx->cur.g1_charset = 0;
    break;
  case INPUT_ESC_ST:
    break;
  }
  ictx->flags &= ~IFLAG_LAST_VALID;
  return 0;
}
