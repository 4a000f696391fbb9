// Formats: text in which "#{...}" names a variable (with modifiers), "#(...)" runs a shell command
// in the background and "#[...]" is a style directive kept for drawing. A format is expanded
// against a format tree, the variables describing one object (format_tree.h). The scans, the
// time limit and the trace log are in format_scan.cpp, the expansion itself in format.cpp,
// format_replace.cpp and format_ops.cpp. Single-threaded, like the server.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <vector>
#include <sys/time.h>

#include "helper/format/format_tree.h"
#include "helper/vesk.h"

#define FORMAT_STATUS_LINE 0x1
#define FORMAT_FORCE_JOBS 0x2
#define FORMAT_NO_JOBS 0x4
#define FORMAT_TRACE 0x8

#define FORMAT_NONE 0
#define FORMAT_PANE 0x80000000U
#define FORMAT_WINDOW 0x40000000U

// Bounds of one expansion: nesting depth, and monotonic time from the first level.
#define FORMAT_LOOP_LIMIT 100
#define FORMAT_TIME_LIMIT_MS 100

// The time limit in force: FORMAT_TIME_LIMIT_MS, raised only by tests whose expansions must not
// depend on how the machine schedules them.
extern uint64_t format_time_limit_ms;

// Expansion state flags.
#define FORMAT_EXPAND_TIME 0x1
#define FORMAT_EXPAND_NOJOBS 0x2
#define FORMAT_EXPAND_NOCYCLE 0x4

// Where a format expanded for a shell stands in the text so far: the quoting of its own text
// decides how each substituted value is escaped.
#define FORMAT_SHELL_DEPTH 16
struct format_shell_frame {
  char quote;            // 0 outside quotes, '\'' or '"'
  char closer;           // what ends this frame: ')' for "$(", '`' for a backquote, 0 the top
  unsigned int parens;   // open parentheses inside a "$(" frame
};
struct format_shell_state {
  struct format_shell_frame frames[FORMAT_SHELL_DEPTH];
  unsigned int depth;    // frames in use, the first being the whole command
  int escaped;           // a backslash outside single quotes waits for its character
  char last;             // the previous character of the format's own text
  int command;           // the text is for the command parser, not a shell
  // The text is drawn (a chooser's line): its own "#[...]" directives style it, and every value
  // put into it is shown as itself (format_display.cpp).
  int display;
  int in_style;          // inside a directive of the text so far
  int style_ignore;      // what the directive being read sets "ignore" to
  int ignoring;          // an "ignore" directive was met: the drawer takes what follows literally
  unsigned int hashes;   // "#" characters that end the text so far
  char token[16];        // the directive's current word, to find "ignore" and "noignore"
  unsigned int tokenlen;
};

struct format_expand_state {
  struct format_tree *ft;
  struct format_shell_state *shell;  // set while expanding text for a shell
  unsigned int loop;
  uint64_t start_ms;
  int flags;
  time_t time;
  struct tm tm;
};

struct format_tree *format_create_defaults(struct cmdq_item *item, struct client *c,
                                           struct session *s, struct winlink *wl,
                                           struct window_pane *wp);
void format_defaults(struct format_tree *ft, struct client *c, struct session *s,
                     struct winlink *wl, struct window_pane *wp);
void format_defaults_pane(struct format_tree *ft, struct window_pane *wp);
void format_defaults_window(struct format_tree *ft, struct window *w);
void format_defaults_paste_buffer(struct format_tree *ft, struct paste_buffer *pb);

char *format_expand(struct format_tree *ft, const char *fmt);
char *format_expand_time(struct format_tree *ft, const char *fmt);
// Expands a shell command (with time escapes when with_time): the format's own text is kept as
// it is, and every value substituted into it is escaped for the quoting where it lands, so that a
// value (a title or path a program set) is always data and never shell code.
char *format_expand_shell(struct format_tree *ft, const char *fmt, int with_time);
// Expands a command for the command parser: each substituted value becomes data of one argument
// (quoted for where it lands, its "#" doubled), so neither the parser nor the command's own
// format expansion acts on what a program put into it.
char *format_expand_command(struct format_tree *ft, const char *fmt);
// Expands a line that is drawn with format_draw: the styles the format writes apply, while every
// value (a name, a title, buffer data: text a program may have chosen) is drawn as itself.
char *format_expand_display(struct format_tree *ft, const char *fmt);
char *format_shell_escape(struct format_shell_state *sh, const char *value);
void format_display_track(struct format_shell_state *sh, char ch);
char *format_display_escape(struct format_shell_state *sh, const char *value);
void format_shell_track(struct format_shell_state *sh, char ch);
char *format_single(struct cmdq_item *item, const char *fmt, struct client *c,
                    struct session *s, struct winlink *wl, struct window_pane *wp);
int format_true(const char *s);
const char *format_skip(const char *s, const char *end);

void format_each(struct format_tree *ft, void (*cb)(const char *, const char *, void *),
                 void *arg);
void format_log_debug(struct format_tree *ft, const char *prefix);
char *format_pretty_time(time_t t, int seconds);

// Used by the loops and the variables (the format modules share these).
char *format_expand1(struct format_expand_state *es, const char *fmt);
void format_copy_state(struct format_expand_state *to, struct format_expand_state *from,
                       int flags);
void format_log1(struct format_expand_state *es, const char *from, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
#define format_log(es, fmt, ...) format_log1(es, __func__, fmt, ##__VA_ARGS__)
const char *format_skip1(struct format_expand_state *es, const char *s, const char *end);
// The ")" that closes a "#(" whose command starts at s (nested brackets counted), or null.
const char *format_job_end(const char *s);
char *format_lookup(struct format_tree *ft, const char *key, uint64_t modifiers,
                    const char *time_format);
uint64_t format_now_ms(void);
// A new text from a printf format.
char *format_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// The entries of the built-in variables; the table of them is the server's (ipc/format_table.h),
// asked through format_services.
enum format_table_type { FORMAT_TABLE_STRING, FORMAT_TABLE_TIME };
struct format_table_entry {
  const char *key;
  enum format_table_type type;
  format_cb cb;
};

// The sort state shared by the loop modifiers; the loops and the shell jobs are the server's
// (ipc/format_loop.h), asked through format_services.
enum format_sort_order {
  FORMAT_SORT_ACTIVITY,
  FORMAT_SORT_CREATION,
  FORMAT_SORT_INDEX,
  FORMAT_SORT_MODIFIER,
  FORMAT_SORT_NAME,
  FORMAT_SORT_ORDER,
  FORMAT_SORT_SIZE,
  FORMAT_SORT_Z
};
struct format_sort_state {
  enum format_sort_order order;
  int reversed;
};

// Whether the expansion is still within its time limit (logged when it is not).
int format_check_time(struct format_expand_state *es);
// Drops the timers of the cycle modifier that belong to a lost client.
void format_cycle_lost_client(struct client *c);

// Drawing and measuring (format_draw.cpp).
unsigned int format_width(const char *expanded);
char *format_trim_left(const char *expanded, unsigned int limit);
char *format_trim_right(const char *expanded, unsigned int limit);
