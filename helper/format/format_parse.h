// A format text read once into the steps of its expansion: runs of text copied as they are, style
// directives, escapes, references and commands. Status lines expand the same texts (and the same
// loop bodies, once per window) at every redraw, so the steps of a text are kept, keyed by the
// text, and only the references are worked out again. Used by format.cpp alone.
#pragma once

#include <cstddef>
#include <cstdint>

enum format_step_kind : uint8_t {
  FORMAT_STEP_TEXT,    // copy len bytes at at
  FORMAT_STEP_STYLE,   // a run of "#" and "[" (len bytes at at), copied; starts a style
  FORMAT_STEP_ESCAPE,  // "#," or "#}": ch alone
  FORMAT_STEP_JOB,     // "#(...)": the command is len bytes at at
  FORMAT_STEP_REF,     // "#{...}": the key is len bytes at at
  FORMAT_STEP_ALIAS,   // "#" and the letter ch, which has an alias
};

// The expansion looks for the end of the last style when an alias follows it: this alias is
// where it looks (and where the time limit may stop the look).
#define FORMAT_STEP_FINDS_STYLE_END 0x1
// The alias is inside a style directive, where it is copied, not replaced.
#define FORMAT_STEP_IN_STYLE 0x2

struct format_step {
  enum format_step_kind kind;
  uint8_t flags;
  char ch;
  uint32_t at;
  uint32_t len;
};

// Texts longer than this are not kept (and a scan this long cannot reach the point where the
// time limit is checked inside it), nor more than this many texts or bytes of texts and their
// steps: the cache is emptied then.
#define FORMAT_PARSE_MAX_TEXT 8192
#define FORMAT_PARSE_MAX_TEXTS 1024
#define FORMAT_PARSE_MAX_BYTES (4 * 1024 * 1024)

// The steps of the text fmt (len bytes, NUL-terminated); null when it is not kept (too long, the
// cache is off, or full while steps are in use). *n is the number of steps. The steps stay valid
// while held: a full cache is only emptied when no steps are held.
const struct format_step *format_parse_get(const char *fmt, size_t len, size_t *n);
// The offsets of the commas of text outside nested references, as format_skip for "," finds them
// one after another; null when not kept, as for steps.
const uint32_t *format_parse_get_commas(const char *text, size_t len, size_t *n);
void format_parse_hold(void);
void format_parse_release(void);
// The variable an alias letter stands for, or null.
const char *format_alias(char ch);
// Turns keeping parsed texts on or off (tests compare both ways); it starts on.
void format_parse_cache_enable(int on);
void format_parse_cache_clear(void);
