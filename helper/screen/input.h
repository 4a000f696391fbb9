// The pane parser: every byte a pane's program writes passes through one input_ctx on its way
// into the pane's screen. A table-driven state machine (input.cpp: states, C0, ESC, printing)
// hands complete control sequences to the CSI dispatch (input_csi.cpp) and complete strings to
// the string handlers (input_strings.cpp), which also answer the program: at once, or held back
// behind questions forwarded to a client's terminal (input_request.cpp). Popups and view mode
// use the same parser without a pane. Single-threaded, like the rest of the server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <event2/event.h>
#include <event2/event_struct.h>
#include <sys/queue.h>

#include "helper/screen/grid.h"
#include "helper/screen/screen_write.h"
#include "helper/vesk.h"

struct bufferevent;
struct colour_palette;
struct evbuffer;
struct input_ctx;

// What a rendition is when characters are printed: the cell plus the character sets.
struct parser_cell {
  struct grid_cell cell;
  int active_set;  // 0: G0 is in use, 1: G1
  int g0_charset;  // 0 ASCII, 1 DEC line drawing
  int g1_charset;
};

enum param_kind {
  PARAM_MISSING,
  PARAM_NUMBER,
  PARAM_STRING,
};

struct param_slot {
  enum param_kind kind;
  union {
    int num;
    char *str;
  };
};

enum input_request_type {
  REQUEST_PALETTE_QUERY,
  REQUEST_CLIPBOARD_QUERY,
  REQUEST_QUEUED_REPLY,
};

// One question outstanding at a client's terminal, or a reply held back behind one. A request
// with a client is on both lists; queued replies are on the parser's alone.
struct input_request {
  struct client *c;
  struct input_ctx *ictx;
  enum input_request_type type;
  uint64_t t;  // monotonic milliseconds
  int end;     // terminator of the asking sequence: 0 ST, 1 BEL
  int idx;     // palette index asked for; for a clipboard question the terminator again
  char *data;  // text of a queued reply, owned
  TAILQ_ENTRY(input_request) entry;
  TAILQ_ENTRY(input_request) centry;
};
TAILQ_HEAD(input_requests, input_request);

// The answer a client's terminal gave to a forwarded question.
struct input_request_palette_data {
  int idx;
  int c;
};
struct input_request_clipboard_data {
  char *buf;
  size_t len;
  char clip;  // the selection character of the answer, 0 when none
};

// Sizes that program output controls, each capped.
// Intermediate bytes of one sequence (VT500: at most two are meaningful; one spare).
#define INPUT_INTERMEDIATES_MAX 3
// Raw parameter text of one sequence: room for 24 parameters of two digits and separators.
#define INPUT_PARAM_TEXT_MAX 63
// Parameters of one sequence; a 24th drops the sequence.
#define INPUT_PARAMS_MAX 24
// Bytes of an open sequence kept for the capture command: enough to show any sequence a person
// would want to read; a longer string is shown cut.
#define INPUT_SINCE_GROUND_MAX 4096
// Replies and questions one parser may hold back; at the cap the oldest question expires early.
#define INPUT_REQUESTS_MAX 64
// Replies waiting in a pane's pty output that the program has not read; past this, replies are
// dropped (a program that asks and never reads must not grow the server).
#define INPUT_REPLY_PENDING_MAX (256 * 1024)

// The string buffer's size at creation, and the largest it keeps after a string.
#define INPUT_BUF_START 32
#define INPUT_BUF_KEEP 1024
// Default and minimum of the "input-buffer-size" option.
#define INPUT_BUF_DEFAULT_SIZE 1048576

#define IFLAG_DISCARD 0x1
#define IFLAG_LAST_VALID 0x2

struct input_transition;
struct input_state;

struct input_ctx {
  struct window_pane *pane;
  struct bufferevent *pty_event;
  struct screen_write_ctx writer;
  struct colour_palette *palette;
  struct client *popup_client;

  struct parser_cell cur;
  struct parser_cell saved_cur;
  unsigned int saved_cx;
  unsigned int saved_cy;
  int saved_mode;

  unsigned char intermediates[INPUT_INTERMEDIATES_MAX + 1];
  size_t intermediates_len;

  // With seven spare bytes, so that the digits of a parameter can be read eight bytes at a time
  // from anywhere in the text (input_csi.cpp); what lies past the text's end is never used.
  unsigned char param_text[INPUT_PARAM_TEXT_MAX + 1 + 7];
  size_t param_text_len;

  unsigned char *string_buf;
  size_t string_len;
  size_t string_size;
  int string_end;  // 0 ST, 1 BEL

  struct param_slot params[INPUT_PARAMS_MAX];
  unsigned int param_count;
  int param_strings;  // whether a slot may hold a string to free

  struct utf8_data utf8_pending;
  int collecting;

  int ch;  // the byte being processed
  struct utf8_data last_char;

  const struct input_state *state;
  int flags;

  struct input_requests pending_requests;
  unsigned int request_count;
  struct event request_timer;

  struct evbuffer *since_ground;
  struct event ground_timer;
  int ground_timer_armed;
  int ground_timer_wanted;  // a string began in the block being parsed
  // Where the open sequence began in the block being parsed; its bytes join since_ground when
  // the block ends with the sequence still open (most sequences end in the block they began in).
  const unsigned char *since_ground_from;
  // Whether since_ground may hold bytes: most sequences end where they began and never put any.
  int since_ground_held;

  // The row found for the previous byte, reused while the state stays.
  const struct input_transition *last_transition;
  const struct input_state *last_state;
  // Whether the timers were given an event base (none exists in tools and some tests).
  int timers_ready;
};

// Process-wide cap of a string's length, from "input-buffer-size".
extern size_t input_buffer_max;

struct input_ctx *input_init(struct window_pane *wp, struct bufferevent *bev,
                             struct colour_palette *palette, struct client *c);
void input_free(struct input_ctx *ictx);
void input_reset(struct input_ctx *ictx, int clear);
struct evbuffer *input_pending(struct input_ctx *ictx);
void input_parse_pane(struct window_pane *wp);
void input_parse_buffer(struct window_pane *wp, const unsigned char *buf, size_t len);
// input_parse_buffer in steps: output read in several parts between one start and one stop is
// parsed, and drawn for clients, as the parts joined would be.
void input_parse_start(struct window_pane *wp);
void input_parse_more(struct window_pane *wp, const unsigned char *buf, size_t len);
void input_parse_stop(struct window_pane *wp);
void input_parse_screen(struct input_ctx *ictx, struct screen *s, screen_write_init_ctx_cb cb,
                        void *arg, const unsigned char *buf, size_t len);
void input_set_buffer_size(size_t buffer_size);

// Replies and requests (input_request.cpp).
void input_reply_format(struct input_ctx *ictx, int queue, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
void input_send_reply(struct input_ctx *ictx, const char *reply);
void input_ask_client(struct input_ctx *ictx, enum input_request_type type, int idx);
void input_request_reply(struct client *c, enum input_request_type type, void *data);
void input_cancel_requests(struct client *c);
void input_reply_clipboard(struct bufferevent *bev, const char *buf, size_t len, const char *end,
                           char clip);
void input_free_requests(struct input_ctx *ictx);

// How questions reach a client's terminal. The terminal output installs the real functions once
// client terminals can be started; until then no client is ever asked.
struct input_client_terminal {
  int (*started)(struct client *c);
  void (*ask_clipboard)(struct client *c);
  void (*ask_palette)(struct client *c, int idx);
};
void input_set_client_terminal(const struct input_client_terminal *ops);
