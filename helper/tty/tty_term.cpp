/*
 * Holds what each terminal can do as an array of typed capabilities, and turns those with
 * parameters into the text to send. A list of "name=value" strings read from terminfo is loaded by
 * tty_term_create, which then lays the configured features and overrides over it and derives the
 * terminal's flags. Expansions try a memo, then a template of pieces, then terminfo itself. Memo
 * and templates are shared by the terminals and recognise a capability by its string's address and
 * a generation count, so the count has to move whenever a string is freed. Expanded text lives in
 * shared buffers and must be used or copied before the next expansion.
 */
#include "helper/tty/tty_term.h"

#include <fnmatch.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "helper/base/compat.h"
#include "helper/base/log.h"
#include "helper/base/xmalloc.h"
#include "helper/format/environ.h"
#include "helper/format/options.h"
#include "helper/tty/client_record.h"
#include "helper/tty/tty.h"
#include "helper/tty/tty_features.h"

// Last: the terminfo headers define short macros that would clash with our names.
#include <curses.h>
#include <term.h>

// The terminals now alive: tty_term_create puts one in before it is filled, and tty_term_free
// takes it out, also when creation fails half way.
struct tty_terms tty_terms = LIST_HEAD_INITIALIZER(tty_terms);

// The position in this table is the capability's code: a position found here by name is used
// directly as an index into term->codes, as the TTYC_ constants are. Table and constants must
// therefore keep the same order. The type decides how a value is parsed and which accessor may
// read it.
const struct tty_term_code_entry tty_term_codes[TTYC_NCODES] = {
    {TTYCODE_STRING, "acsc"},
    {TTYCODE_FLAG, "am"},
    {TTYCODE_FLAG, "AX"},
    {TTYCODE_FLAG, "bce"},
    {TTYCODE_STRING, "bel"},
    {TTYCODE_STRING, "Bidi"},
    {TTYCODE_STRING, "blink"},
    {TTYCODE_STRING, "bold"},
    {TTYCODE_STRING, "civis"},
    {TTYCODE_STRING, "clear"},
    {TTYCODE_STRING, "Clmg"},
    {TTYCODE_STRING, "Cmg"},
    {TTYCODE_STRING, "cnorm"},
    {TTYCODE_NUMBER, "colors"},
    {TTYCODE_STRING, "Cr"},
    {TTYCODE_STRING, "Cs"},
    {TTYCODE_STRING, "csr"},
    {TTYCODE_STRING, "cub"},
    {TTYCODE_STRING, "cub1"},
    {TTYCODE_STRING, "cud"},
    {TTYCODE_STRING, "cud1"},
    {TTYCODE_STRING, "cuf"},
    {TTYCODE_STRING, "cuf1"},
    {TTYCODE_STRING, "cup"},
    {TTYCODE_STRING, "cuu"},
    {TTYCODE_STRING, "cuu1"},
    {TTYCODE_STRING, "cvvis"},
    {TTYCODE_STRING, "dch"},
    {TTYCODE_STRING, "dch1"},
    {TTYCODE_STRING, "dim"},
    {TTYCODE_STRING, "dl"},
    {TTYCODE_STRING, "dl1"},
    {TTYCODE_STRING, "Dsbp"},
    {TTYCODE_STRING, "Dseks"},
    {TTYCODE_STRING, "Dsesc"},
    {TTYCODE_STRING, "Dsfcs"},
    {TTYCODE_STRING, "Dsmg"},
    {TTYCODE_STRING, "E3"},
    {TTYCODE_STRING, "ech"},
    {TTYCODE_STRING, "ed"},
    {TTYCODE_STRING, "el"},
    {TTYCODE_STRING, "el1"},
    {TTYCODE_STRING, "enacs"},
    {TTYCODE_STRING, "Enbp"},
    {TTYCODE_STRING, "Eneks"},
    {TTYCODE_STRING, "Enesc"},
    {TTYCODE_STRING, "Enfcs"},
    {TTYCODE_STRING, "Enmg"},
    {TTYCODE_STRING, "fsl"},
    {TTYCODE_STRING, "Hls"},
    {TTYCODE_STRING, "home"},
    {TTYCODE_STRING, "hpa"},
    {TTYCODE_STRING, "ich"},
    {TTYCODE_STRING, "ich1"},
    {TTYCODE_STRING, "il"},
    {TTYCODE_STRING, "il1"},
    {TTYCODE_STRING, "ind"},
    {TTYCODE_STRING, "indn"},
    {TTYCODE_STRING, "invis"},
    {TTYCODE_STRING, "kcbt"},
    {TTYCODE_STRING, "kcub1"},
    {TTYCODE_STRING, "kcud1"},
    {TTYCODE_STRING, "kcuf1"},
    {TTYCODE_STRING, "kcuu1"},
    {TTYCODE_STRING, "kDC"},
    {TTYCODE_STRING, "kDC3"},
    {TTYCODE_STRING, "kDC4"},
    {TTYCODE_STRING, "kDC5"},
    {TTYCODE_STRING, "kDC6"},
    {TTYCODE_STRING, "kDC7"},
    {TTYCODE_STRING, "kdch1"},
    {TTYCODE_STRING, "kDN"},
    {TTYCODE_STRING, "kDN3"},
    {TTYCODE_STRING, "kDN4"},
    {TTYCODE_STRING, "kDN5"},
    {TTYCODE_STRING, "kDN6"},
    {TTYCODE_STRING, "kDN7"},
    {TTYCODE_STRING, "kend"},
    {TTYCODE_STRING, "kEND"},
    {TTYCODE_STRING, "kEND3"},
    {TTYCODE_STRING, "kEND4"},
    {TTYCODE_STRING, "kEND5"},
    {TTYCODE_STRING, "kEND6"},
    {TTYCODE_STRING, "kEND7"},
    {TTYCODE_STRING, "kf1"},
    {TTYCODE_STRING, "kf10"},
    {TTYCODE_STRING, "kf11"},
    {TTYCODE_STRING, "kf12"},
    {TTYCODE_STRING, "kf13"},
    {TTYCODE_STRING, "kf14"},
    {TTYCODE_STRING, "kf15"},
    {TTYCODE_STRING, "kf16"},
    {TTYCODE_STRING, "kf17"},
    {TTYCODE_STRING, "kf18"},
    {TTYCODE_STRING, "kf19"},
    {TTYCODE_STRING, "kf2"},
    {TTYCODE_STRING, "kf20"},
    {TTYCODE_STRING, "kf21"},
    {TTYCODE_STRING, "kf22"},
    {TTYCODE_STRING, "kf23"},
    {TTYCODE_STRING, "kf24"},
    {TTYCODE_STRING, "kf25"},
    {TTYCODE_STRING, "kf26"},
    {TTYCODE_STRING, "kf27"},
    {TTYCODE_STRING, "kf28"},
    {TTYCODE_STRING, "kf29"},
    {TTYCODE_STRING, "kf3"},
    {TTYCODE_STRING, "kf30"},
    {TTYCODE_STRING, "kf31"},
    {TTYCODE_STRING, "kf32"},
    {TTYCODE_STRING, "kf33"},
    {TTYCODE_STRING, "kf34"},
    {TTYCODE_STRING, "kf35"},
    {TTYCODE_STRING, "kf36"},
    {TTYCODE_STRING, "kf37"},
    {TTYCODE_STRING, "kf38"},
    {TTYCODE_STRING, "kf39"},
    {TTYCODE_STRING, "kf4"},
    {TTYCODE_STRING, "kf40"},
    {TTYCODE_STRING, "kf41"},
    {TTYCODE_STRING, "kf42"},
    {TTYCODE_STRING, "kf43"},
    {TTYCODE_STRING, "kf44"},
    {TTYCODE_STRING, "kf45"},
    {TTYCODE_STRING, "kf46"},
    {TTYCODE_STRING, "kf47"},
    {TTYCODE_STRING, "kf48"},
    {TTYCODE_STRING, "kf49"},
    {TTYCODE_STRING, "kf5"},
    {TTYCODE_STRING, "kf50"},
    {TTYCODE_STRING, "kf51"},
    {TTYCODE_STRING, "kf52"},
    {TTYCODE_STRING, "kf53"},
    {TTYCODE_STRING, "kf54"},
    {TTYCODE_STRING, "kf55"},
    {TTYCODE_STRING, "kf56"},
    {TTYCODE_STRING, "kf57"},
    {TTYCODE_STRING, "kf58"},
    {TTYCODE_STRING, "kf59"},
    {TTYCODE_STRING, "kf6"},
    {TTYCODE_STRING, "kf60"},
    {TTYCODE_STRING, "kf61"},
    {TTYCODE_STRING, "kf62"},
    {TTYCODE_STRING, "kf63"},
    {TTYCODE_STRING, "kf7"},
    {TTYCODE_STRING, "kf8"},
    {TTYCODE_STRING, "kf9"},
    {TTYCODE_STRING, "kHOM"},
    {TTYCODE_STRING, "kHOM3"},
    {TTYCODE_STRING, "kHOM4"},
    {TTYCODE_STRING, "kHOM5"},
    {TTYCODE_STRING, "kHOM6"},
    {TTYCODE_STRING, "kHOM7"},
    {TTYCODE_STRING, "khome"},
    {TTYCODE_STRING, "kIC"},
    {TTYCODE_STRING, "kIC3"},
    {TTYCODE_STRING, "kIC4"},
    {TTYCODE_STRING, "kIC5"},
    {TTYCODE_STRING, "kIC6"},
    {TTYCODE_STRING, "kIC7"},
    {TTYCODE_STRING, "kich1"},
    {TTYCODE_STRING, "kind"},
    {TTYCODE_STRING, "kLFT"},
    {TTYCODE_STRING, "kLFT3"},
    {TTYCODE_STRING, "kLFT4"},
    {TTYCODE_STRING, "kLFT5"},
    {TTYCODE_STRING, "kLFT6"},
    {TTYCODE_STRING, "kLFT7"},
    {TTYCODE_STRING, "kmous"},
    {TTYCODE_STRING, "knp"},
    {TTYCODE_STRING, "kNXT"},
    {TTYCODE_STRING, "kNXT3"},
    {TTYCODE_STRING, "kNXT4"},
    {TTYCODE_STRING, "kNXT5"},
    {TTYCODE_STRING, "kNXT6"},
    {TTYCODE_STRING, "kNXT7"},
    {TTYCODE_STRING, "kpp"},
    {TTYCODE_STRING, "kPRV"},
    {TTYCODE_STRING, "kPRV3"},
    {TTYCODE_STRING, "kPRV4"},
    {TTYCODE_STRING, "kPRV5"},
    {TTYCODE_STRING, "kPRV6"},
    {TTYCODE_STRING, "kPRV7"},
    {TTYCODE_STRING, "kri"},
    {TTYCODE_STRING, "kRIT"},
    {TTYCODE_STRING, "kRIT3"},
    {TTYCODE_STRING, "kRIT4"},
    {TTYCODE_STRING, "kRIT5"},
    {TTYCODE_STRING, "kRIT6"},
    {TTYCODE_STRING, "kRIT7"},
    {TTYCODE_STRING, "kUP"},
    {TTYCODE_STRING, "kUP3"},
    {TTYCODE_STRING, "kUP4"},
    {TTYCODE_STRING, "kUP5"},
    {TTYCODE_STRING, "kUP6"},
    {TTYCODE_STRING, "kUP7"},
    {TTYCODE_STRING, "Ms"},
    {TTYCODE_STRING, "Nobr"},
    {TTYCODE_STRING, "ol"},
    {TTYCODE_STRING, "op"},
    {TTYCODE_STRING, "Rect"},
    {TTYCODE_STRING, "rev"},
    {TTYCODE_FLAG, "RGB"},
    {TTYCODE_STRING, "ri"},
    {TTYCODE_STRING, "rin"},
    {TTYCODE_STRING, "rmacs"},
    {TTYCODE_STRING, "rmcup"},
    {TTYCODE_STRING, "rmkx"},
    {TTYCODE_STRING, "Se"},
    {TTYCODE_STRING, "setab"},
    {TTYCODE_STRING, "setaf"},
    {TTYCODE_STRING, "setal"},
    {TTYCODE_STRING, "setrgbb"},
    {TTYCODE_STRING, "setrgbf"},
    {TTYCODE_STRING, "Setulc"},
    {TTYCODE_STRING, "Setulc1"},
    {TTYCODE_STRING, "sgr0"},
    {TTYCODE_STRING, "sitm"},
    {TTYCODE_STRING, "smacs"},
    {TTYCODE_STRING, "smcup"},
    {TTYCODE_STRING, "smkx"},
    {TTYCODE_STRING, "Smol"},
    {TTYCODE_STRING, "smso"},
    {TTYCODE_STRING, "smul"},
    {TTYCODE_STRING, "Smulx"},
    {TTYCODE_STRING, "smxx"},
    {TTYCODE_STRING, "Spb"},
    {TTYCODE_FLAG, "Sxl"},
    {TTYCODE_STRING, "Ss"},
    {TTYCODE_STRING, "Swd"},
    {TTYCODE_STRING, "Sync"},
    {TTYCODE_FLAG, "Tc"},
    {TTYCODE_STRING, "tsl"},
    {TTYCODE_NUMBER, "U8"},
    {TTYCODE_STRING, "vpa"},
    {TTYCODE_FLAG, "XT"},
};

unsigned int tty_term_ncodes(void) { return TTYC_NCODES; }

// Copies a string capability without its delay marks ("$<" ... ">"), which only slow terminals
// down that we draw to over a pty anyway.
static char *tty_term_strip(const char *s) {
  // Without a "$" there can be no delay mark, so the string is copied whole and the length limit
  // of the buffer below does not apply.
  if (strchr(s, '$') == nullptr)
    return xstrdup(s);
  static char buf[TTY_TERM_ITEM_MAX + 1];
  size_t len = 0;
  const char *ptr = s;
  while (*ptr != '\0') {
    if (ptr[0] == '$' && ptr[1] == '<') {
      // Skips one mark up to its ">": "\033[H$<50>x" becomes "\033[Hx". A "$" that no "<" follows
      // is copied as ordinary text.
      while (*ptr != '\0' && *ptr != '>')
        ptr++;
      // A mark that is not closed swallows the rest of the string; what came before it is kept.
      if (*ptr == '\0')
        break;
      ptr++;
      continue;
    }
    buf[len++] = *ptr++;
    // Longer text is cut here, which leaves the buffer's last byte for the nul.
    if (len == TTY_TERM_ITEM_MAX)
      break;
  }
  buf[len] = '\0';
  return xstrdup(buf);
}

// Returns the next item of a list separated by ":" and moves *offset past it, with "::" read as a
// literal colon. From "RGB:Ms=a::b" the first call gives "RGB" and offset 4, the second "Ms=a:b"
// and offset 11, the third null. The item is in a static buffer that the caller may write to,
// until the next call.
static char *tty_term_override_next(const char *s, size_t *offset) {
  static char value[TTY_TERM_ITEM_MAX + 1];
  size_t n = 0, at = *offset;
  if (s[at] == '\0')
    return nullptr;
  while (s[at] != '\0') {
    if (s[at] == ':') {
      if (s[at + 1] == ':') {
        value[n++] = ':';
        at += 2;
      } else {
        break;
      }
    } else {
      value[n++] = s[at];
      at++;
    }
    // An item that reaches the limit returns null just as the end of the list does, so the
    // caller's loop stops and the items after it are not applied either.
    if (n == TTY_TERM_ITEM_MAX)
      return nullptr;
  }
  if (s[at] != '\0')
    *offset = at + 1;
  else
    *offset = at;
  value[n] = '\0';
  return value;
}

// The comparison heeds case, which tells apart names such as "kend" and "kEND". An unknown name
// gives -1.
static int tty_term_find_code(const char *name) {
  for (int i = 0; i < TTYC_NCODES; i++) {
    if (strcmp(tty_term_codes[i].name, name) == 0)
      return i;
  }
  return -1;
}

// Expansions of capabilities with number parameters, by capability string and parameters: a
// client's output moves the cursor before nearly every piece it draws, and expanding the same
// few strings again costs more than the rest of the move. A slot names the string it was made
// from, so strings are only freed after the generation has moved on, which empties every slot
// (and forgets every capability read into pieces, see tty_term_expand_simple). Capabilities that
// keep variables between expansions (%P, %g) are always expanded afresh, as is anything too long
// for a slot, and 24-bit colours are not kept. The slots hold a screen's worth of cursor positions
// besides the 256 colours of each kind: with fewer, text in a new colour every few characters had
// its colour sequences pushed out by the moves between them and expanded again each time.
#define TTY_TERM_MEMO_SIZE 4096
// Counts the terminating nul, so the longest text a slot can keep is 31 bytes.
#define TTY_TERM_MEMO_TEXT 32
namespace {
struct tty_term_memo_entry {
  // Compared as an address and not by its text, which is why the generation has to be checked with
  // it.
  const char *cap;
  uint32_t generation;
  // Part of the key, because parameters not given are stored as 0: one parameter 5 and the pair 5,
  // 0 would otherwise look alike.
  int nparams;
  int params[3];
  char text[TTY_TERM_MEMO_TEXT];
};
tty_term_memo_entry tty_term_memo[TTY_TERM_MEMO_SIZE];
// Starts at 1 while the static slots and templates start at 0, so one that was not filled yet does
// not match.
uint32_t tty_term_memo_generation = 1;
}  // namespace

// Makes a capability missing. Only strings own memory, so the type has to be looked at before it
// is reset.
static void tty_term_clear_code(struct tty_code *code) {
  if (code->type == TTYCODE_STRING) {
    // The allocator may give the freed address to another capability's string; with the old
    // generation, a slot made from the old string would then match the new one.
    tty_term_memo_generation++;
    free(code->value.string);
  }
  code->type = TTYCODE_NONE;
  code->value.string = nullptr;
}

// Applies a list of changes to the terminal's capabilities: "name=value" sets one, "name@" removes
// it, and a bare "name" turns on a flag or makes a string empty. With TERM_ONLYIFMISSING a
// capability that is present is left alone, and this holds for removals too. Names not in the
// table are logged, unless quiet, and otherwise ignored.
void tty_term_apply(struct tty_term *term, const char *capabilities, int quiet,
                    uint32_t feature_flags) {
  size_t offset = 0;
  char *cp;
  while ((cp = tty_term_override_next(capabilities, &offset)) != nullptr) {
    // An item is empty when the list starts with a single colon or when its last colon is followed
    // by another item separator; there is no name to look up.
    if (*cp == '\0')
      continue;
    char *value = nullptr;
    bool remove = false;
    // Cutting the item at "=" leaves cp as the bare name. A final "@" means removal only when
    // there is no "=", so "Ms=x@" sets the value "x@".
    char *eq = strchr(cp, '=');
    if (eq != nullptr) {
      *eq = '\0';
      value = xstrdup(eq + 1);
      // Decodes the escapes of the vis format, which never make text longer, so the size of the
      // encoded value is enough. When decoding fails the value is used as written.
      char *unvis = static_cast<char *>(xmalloc(strlen(value) + 1));
      if (strunvis(unvis, value) == -1) {
        free(unvis);
      } else {
        free(value);
        value = unvis;
      }
    } else {
      size_t len = strlen(cp);
      if (len > 0 && cp[len - 1] == '@') {
        cp[len - 1] = '\0';
        remove = true;
      }
      // With no value given the empty string stands in for it: strings become empty, flags ignore
      // it, and strtonum rejects it, so a number stays as it was.
      value = xstrdup("");
    }
    if (!quiet) {
      if (remove)
        log_debug("%s override: %s@", term->name, cp);
      else if (*value == '\0')
        log_debug("%s override: %s", term->name, cp);
      else
        log_debug("%s override: %s=%s", term->name, cp, value);
    }
    int i = tty_term_find_code(cp);
    if (i != -1) {
      struct tty_code *code = &term->codes[i];
      if ((feature_flags & TERM_ONLYIFMISSING) && code->type != TTYCODE_NONE) {
        // Keep what the terminal already has.
      } else if (remove) {
        tty_term_clear_code(code);
      } else {
        const char *errstr;
        switch (tty_term_codes[i].type) {
        case TTYCODE_NONE:
          break;
        case TTYCODE_STRING:
          // Frees the old string and moves the generation on before the new one is stored.
          tty_term_clear_code(code);
          code->type = TTYCODE_STRING;
          code->value.string = xstrdup(value);
          break;
        // A number that does not parse leaves the old one in place. There is nothing to free
        // first, because a code whose table type is number is not given a string.
        case TTYCODE_NUMBER: {
          int n = (int)strtonum(value, 0, INT32_MAX, &errstr);
          if (errstr == nullptr) {
            code->type = TTYCODE_NUMBER;
            code->value.number = n;
          }
          break;
        }
        // Naming a flag turns it on whatever value follows; "name@" is the way to take it away.
        case TTYCODE_FLAG:
          code->type = TTYCODE_FLAG;
          code->value.flag = 1;
          break;
        }
      }
    }
    // The string case stored its own copy, so the working copy is freed on each path.
    free(value);
  }
}

// The pattern of an override or feature item: the text before the first ":" that is not
// doubled; "::" stands for a literal ":". Null when the pattern is too long.
static char *tty_term_item_pattern(const char *s, size_t *offset) {
  // Static, so the pattern has to be matched before the next item is read. For "xterm*:Tc:Ms@" it
  // is "xterm*" and *offset is 7, the start of "Tc:Ms@". An item without a colon leaves *offset at
  // its end, and so an empty list.
  static char pattern[TTY_TERM_ITEM_MAX + 1];
  size_t n = 0, at = 0;
  while (s[at] != '\0') {
    if (s[at] == ':') {
      if (s[at + 1] != ':')
        break;
      // Steps over the first colon of a pair, so that the second is stored as text.
      at++;
    }
    // *offset is not set on this path, so callers must test for null before they use it.
    if (n == TTY_TERM_ITEM_MAX - 1)
      return nullptr;
    pattern[n++] = s[at++];
  }
  pattern[n] = '\0';
  *offset = s[at] == ':' ? at + 1 : at;
  return pattern;
}

// Applies the overrides whose pattern fits the terminal's name, then works out the flags that
// depend on capabilities. It may run twice for one terminal, so most flags are both set and
// cleared here: a capability that has gone since the first run must not leave its flag behind.
void tty_term_apply_overrides(struct tty_term *term) {
  struct options_entry *o = options_get_only(global_options, "terminal-overrides");
  if (o != nullptr) {
    // Each item that matches is applied, in the order of the array, so a later one wins over an
    // earlier one for the same capability.
    for (struct options_array_item *a = options_array_first(o); a != nullptr;
         a = options_array_next(a)) {
      const char *s = options_array_item_value(a)->string;
      size_t offset;
      char *pattern = tty_term_item_pattern(s, &offset);
      if (pattern == nullptr || fnmatch(pattern, term->name, 0) != 0)
        continue;
      tty_term_apply(term, s + offset, 0, 0);
    }
  }

  log_debug("SIXEL flag is %d", !!(term->flags & TERM_SIXEL));

  // Foreground and background are both needed; a terminal that can set only one of them in 24-bit
  // colour does not get the flag.
  if (tty_term_has(term, TTYC_SETRGBF) && tty_term_has(term, TTYC_SETRGBB))
    term->flags |= TERM_RGBCOLOURS;
  else
    term->flags &= ~TERM_RGBCOLOURS;
  log_debug("RGBCOLOURS flag is %d", !!(term->flags & TERM_RGBCOLOURS));

  // Margins count as supported only when they can be both set and cleared.
  if (tty_term_has(term, TTYC_CMG) && tty_term_has(term, TTYC_CLMG))
    term->flags |= TERM_DECSLRM;
  else
    term->flags &= ~TERM_DECSLRM;
  log_debug("DECSLRM flag is %d", !!(term->flags & TERM_DECSLRM));

  if (tty_term_has(term, TTYC_RECT))
    term->flags |= TERM_DECFRA;
  else
    term->flags &= ~TERM_DECFRA;
  log_debug("DECFRA flag is %d", !!(term->flags & TERM_DECFRA));

  // The flag is the inverse of "am": it is set when the capability is missing as well as when it
  // is present but false.
  if (!tty_term_has(term, TTYC_AM) || !tty_term_flag(term, TTYC_AM))
    term->flags |= TERM_NOAM;
  else
    term->flags &= ~TERM_NOAM;
  log_debug("NOAM flag is %d", !!(term->flags & TERM_NOAM));

  // Cleared first, so that a second run does not keep mappings which the new string no longer has.
  memset(term->acs, 0, sizeof term->acs);
  const char *acs;
  if (tty_term_has(term, TTYC_ACSC))
    acs = tty_term_string(term, TTYC_ACSC);
  else
    acs = "a#j+k+l+m+n+o-p-q-r-s-t+u+v+w+x|y<z>~.";
  // The string is a list of pairs, a line-drawing key and the character to print for it. In the
  // default, "q-" maps q to "-" and "x|" maps x to "|". A last character without a partner is
  // ignored.
  for (; acs[0] != '\0' && acs[1] != '\0'; acs += 2)
    term->acs[(unsigned char)acs[0]][0] = acs[1];

  if (tty_term_has(term, TTYC_MS)) {
    // A trial expansion with two string parameters. "\033]52;%p1%s;%p2%s\007" gives
    // "\033]52;c;?\007" and is kept; one that comes out empty or fails to expand is removed, so
    // that later checks find it missing. A run that finds no Ms leaves TERM_MSINVALID as it is,
    // which keeps the mark from an earlier run.
    const char *s = tty_term_string_ss(term, TTYC_MS, "c", "?");
    if (*s == '\0') {
      log_debug("removing invalid Ms capability");
      term->flags |= TERM_MSINVALID;
      tty_term_clear_code(&term->codes[TTYC_MS]);
    } else {
      term->flags &= ~TERM_MSINVALID;
    }
  }
}

// Builds a terminal from a "name=value" list, whose strings are copied and stay the caller's. The
// order matters: features are collected on the client first, overrides come before the checks that
// depend on capabilities, and the collected features are applied last. Null means failure, with a
// message in *cause that was allocated for the caller.
struct tty_term *tty_term_create(struct tty *tty, const char *name, char **caps,
                                 unsigned int ncaps, char **cause) {
  struct client *c = tty->client;
  log_debug("adding term %s", name);

  auto *term = static_cast<struct tty_term *>(xcalloc(1, sizeof(struct tty_term)));
  term->tty = tty;
  term->name = xstrdup(name);
  // Capabilities that the list does not name keep these zeroed entries, which have to read as
  // TTYCODE_NONE.
  term->codes = static_cast<struct tty_code *>(xcalloc(TTYC_NCODES, sizeof *term->codes));
  LIST_INSERT_HEAD(&tty_terms, term, entry);

  for (unsigned int i = 0; i < ncaps; i++) {
    const char *eq = strchr(caps[i], '=');
    size_t namelen = eq != nullptr ? (size_t)(eq - caps[i]) : strlen(caps[i]);
    // An entry such as "=x" has no name, and a length of 0 would pass the prefix comparison for
    // the first name in the table.
    if (namelen == 0)
      continue;
    const char *value = eq != nullptr ? eq + 1 : "";
    for (int j = 0; j < TTYC_NCODES; j++) {
      const struct tty_term_code_entry *ent = &tty_term_codes[j];
      // The name in caps is not ended by a nul, so the prefix is compared and then the table's
      // name must end there too: "cu=..." does not match "cub". The second test reads within the
      // name because the first has matched that many characters.
      if (strncmp(ent->name, caps[i], namelen) != 0 || ent->name[namelen] != '\0')
        continue;
      struct tty_code *code = &term->codes[j];
      // When a name comes twice the later value counts, and if that is a bad number the capability
      // ends up missing.
      tty_term_clear_code(code);
      const char *errstr;
      switch (ent->type) {
      case TTYCODE_NONE:
        break;
      case TTYCODE_STRING:
        code->type = TTYCODE_STRING;
        code->value.string = tty_term_strip(value);
        break;
      case TTYCODE_NUMBER: {
        int n = (int)strtonum(value, 0, INT32_MAX, &errstr);
        if (errstr != nullptr) {
          log_debug("%s: %s", ent->name, errstr);
        } else {
          code->type = TTYCODE_NUMBER;
          code->value.number = n;
        }
        break;
      }
      case TTYCODE_FLAG:
        code->type = TTYCODE_FLAG;
        // Only a value starting with "1" is true. "am=0" or a bare "am" is present but false,
        // which tty_term_has and tty_term_flag tell apart.
        code->value.flag = (*value == '1');
        break;
      }
      break;
    }
  }

  // The features of matching items are handed to the client here; they reach the terminal's
  // capabilities in tty_apply_features below.
  struct options_entry *o = options_get_only(global_options, "terminal-features");
  if (o != nullptr) {
    for (struct options_array_item *a = options_array_first(o); a != nullptr;
         a = options_array_next(a)) {
      const char *s = options_array_item_value(a)->string;
      size_t offset;
      char *pattern = tty_term_item_pattern(s, &offset);
      if (pattern == nullptr || fnmatch(pattern, term->name, 0) != 0)
        continue;
      tty_parse_client_features(c, s + offset, ":");
    }
  }

  // cur_term is a global of curses. Resetting it after the delete keeps a later call from deleting
  // the same terminal again.
  if (cur_term != nullptr) {
    del_curterm(cur_term);
    cur_term = nullptr;
  }

  // A client may have no environment. The variable adds features: "truecolor" or "24bit" in either
  // case gives RGB, and a value containing "256", such as "xterm-256color", gives 256 colours.
  struct environ_entry *envent = c->environ != nullptr ? environ_find(c->environ, "COLORTERM")
                                                       : nullptr;
  if (envent != nullptr && envent->value != nullptr) {
    log_debug("%s COLORTERM=%s", c->name, envent->value);
    if (strcasecmp(envent->value, "truecolor") == 0 || strcasecmp(envent->value, "24bit") == 0)
      tty_parse_client_features(c, "RGB", ",");
    else if (strstr(envent->value, "256") != nullptr)
      tty_parse_client_features(c, "256", ",");
  }

  // Done before the checks below, so an override can supply a missing "clear" or "cup" and have a
  // say in what is detected.
  tty_term_apply_overrides(term);

  // Nothing can be drawn without clearing and moving the cursor, so a terminal that lacks either
  // is refused. The half-built terminal is on the list already and has to go through
  // tty_term_free.
  if (!tty_term_has(term, TTYC_CLEAR)) {
    *cause = xstrdup("terminal does not support clear");
    tty_term_free(term);
    return nullptr;
  }
  if (!tty_term_has(term, TTYC_CUP)) {
    *cause = xstrdup("terminal does not support cup");
    tty_term_free(term);
    return nullptr;
  }

  // Recognised by the XT flag or by a clear sequence that starts with "\033[", as "\033[H\033[2J"
  // does. "clear" is known to be present at this point.
  if ((tty_term_has(term, TTYC_XT) && tty_term_flag(term, TTYC_XT)) ||
      strncmp(tty_term_string(term, TTYC_CLEAR), "\033[", 2) == 0) {
    term->flags |= TERM_VT100LIKE;
    tty_parse_client_features(c, "bpaste,focus,title", ",");
  }

  // The terminal claims 24-bit colour but lacks at least one of the two strings that set it, so
  // the RGB feature is asked for.
  if ((tty_term_flag(term, TTYC_TC) || tty_term_has(term, TTYC_RGB)) &&
      (!tty_term_has(term, TTYC_SETRGBF) || !tty_term_has(term, TTYC_SETRGBB)))
    tty_parse_client_features(c, "RGB", ",");

  // A feature may have changed capabilities, so the overrides are laid on top once more and the
  // flags worked out again.
  if (tty_apply_features(term))
    tty_term_apply_overrides(term);

  // The test spares describing the whole table when nothing would be logged.
  if (log_get_level() != 0) {
    for (int i = 0; i < TTYC_NCODES; i++)
      log_debug("%s%s", name, tty_term_describe(term, i));
  }
  return term;
}

// Ends the terminal and the strings it owns; pointers got from tty_term_string are dead
// afterwards. Clearing the codes one by one also moves the generation on, which empties the memo
// of their expansions.
void tty_term_free(struct tty_term *term) {
  log_debug("removing term %s", term->name);
  for (int i = 0; i < TTYC_NCODES; i++)
    tty_term_clear_code(&term->codes[i]);
  free(term->codes);
  LIST_REMOVE(term, entry);
  free(term->name);
  free(term);
}

// Reads the known capabilities of a terminal from terminfo into an allocated list of "name=value"
// strings, to be given back to tty_term_free_list. On failure it returns -1 with an allocated
// message in *cause and leaves *caps and *ncaps untouched.
int tty_term_read_list(const char *name, int fd, char ***caps, unsigned int *ncaps,
                       char **cause) {
  int error;
  // Passing &error makes setupterm report a failure there; with a null pointer it would print a
  // message and end the process.
  if (setupterm(name, fd, &error) != OK) {
    switch (error) {
    case 1:
      xasprintf(cause, "can't use hardcopy terminal: %s", name);
      break;
    case 0:
      xasprintf(cause, "missing or unsuitable terminal: %s", name);
      break;
    case -1:
      xasprintf(cause, "can't find terminfo database");
      break;
    default:
      xasprintf(cause, "unknown error");
      break;
    }
    return -1;
  }

  *ncaps = 0;
  *caps = nullptr;
  for (int i = 0; i < TTYC_NCODES; i++) {
    const struct tty_term_code_entry *ent = &tty_term_codes[i];
    // Room for the ten digits of the largest int, 2147483647, and the nul.
    char tmp[11];
    const char *s = nullptr;
    int n;
    switch (ent->type) {
    case TTYCODE_NONE:
      break;
    case TTYCODE_STRING: {
      const char *str = tigetstr(ent->name);
      // Null means that the terminal lacks the capability, and -1 that terminfo does not know the
      // name as a string. The continue moves on to the next capability, so neither is listed.
      if (str == nullptr || str == (char *)-1)
        continue;
      s = str;
      break;
    }
    case TTYCODE_NUMBER:
      n = tigetnum(ent->name);
      // Again -1 is absent and -2 is not a number.
      if (n == -1 || n == -2)
        continue;
      snprintf(tmp, sizeof tmp, "%d", n);
      s = tmp;
      break;
    case TTYCODE_FLAG:
      n = tigetflag(ent->name);
      // Only a name that is not a flag is left out. An absent flag reads as 0 and is listed as
      // "name=0".
      if (n == -1)
        continue;
      s = n ? "1" : "0";
      break;
    }
    // Reached with null only for a table entry of type TTYCODE_NONE, which is a mistake in the
    // table.
    if (s == nullptr)
      fatalx("unknown capability type");
    *caps = static_cast<char **>(xreallocarray(*caps, (*ncaps) + 1, sizeof **caps));
    // Copies the value, so the list outlives the terminfo data deleted below and the reused tmp.
    xasprintf(&(*caps)[*ncaps], "%s=%s", ent->name, s);
    (*ncaps)++;
  }

  // The terminfo entry is needed only while reading, and no current terminal is left behind for
  // tty_term_create to find.
  del_curterm(cur_term);
  cur_term = nullptr;
  return 0;
}

// Frees the strings and the array; an empty list, with null caps, is fine.
void tty_term_free_list(char **caps, unsigned int ncaps) {
  for (unsigned int i = 0; i < ncaps; i++)
    free(caps[i]);
  free(caps);
}

// Tells whether the capability is present, not what it holds: a false flag and an empty string
// count as present. The code is an index and is not checked.
int tty_term_has(struct tty_term *term, int code) { return term->codes[code].type != TTYCODE_NONE; }

int tty_term_has_name(struct tty_term *term, const char *name) {
  int i = tty_term_find_code(name);
  return i == -1 ? 0 : tty_term_has(term, i);
}

// A missing flag reads as false, so callers need not ask tty_term_has first. Asking for a
// capability of another type is a programming error and ends the process, since the wrong member
// of the value would be read.
int tty_term_flag(struct tty_term *term, int code) {
  if (term->codes[code].type == TTYCODE_NONE)
    return 0;
  if (term->codes[code].type != TTYCODE_FLAG)
    fatalx("not a flag: %d", code);
  return term->codes[code].value.flag;
}

// Missing reads as 0, which a caller can tell from a real 0 only through tty_term_has.
int tty_term_number(struct tty_term *term, int code) {
  if (term->codes[code].type == TTYCODE_NONE)
    return 0;
  if (term->codes[code].type != TTYCODE_NUMBER)
    fatalx("not a number: %d", code);
  return term->codes[code].value.number;
}

// The raw capability, with its parameters not expanded, or "" when missing. The pointer is the
// terminal's own string: do not free it, and do not keep it over a change to the capability.
const char *tty_term_string(struct tty_term *term, int code) {
  if (term->codes[code].type == TTYCODE_NONE)
    return "";
  if (term->codes[code].type != TTYCODE_STRING)
    fatalx("not a string: %d", code);
  return term->codes[code].value.string;
}

// The terminfo parameter language decides from the capability itself whether a parameter is a
// number or a string; the expansion lives in terminfo's buffer until the next one.
static const char *tty_term_expanded(struct tty_term *term, int code, const char *s) {
  // A failed expansion becomes empty text, so callers can send the result without a null check.
  if (s == nullptr) {
    log_debug("could not expand %s", tty_term_codes[code].name);
    return "";
  }
  (void)term;
  return s;
}

// A capability made only of plain text, "%%", "%i" and numbers pushed and printed at once
// ("%p1%d"), as the capabilities that move the cursor and set colours are, is read once into its
// pieces (text of the capability, or a parameter printed with what "%i" adds to it) and expanded
// from them: the same text terminfo's own expansion gives, without its general machine, which was
// most of the cost of drawing a line of text in 24-bit colours, and without reading the
// capability again for each colour. Anything else in the capability is left to terminfo.
constexpr size_t TTY_TERM_SIMPLE_MAX = 128;
// A 24-bit colour such as "\033[38;2;%p1%d;%p2%d;%p3%dm" takes seven: three parameters and the
// four texts around them.
constexpr int TTY_TERM_PIECES = 16;
namespace {
struct tty_term_piece {
  uint8_t param;  // 0 for text of the capability, else the parameter printed (1 to 3)
  uint8_t add;    // what "%i" before it adds to the parameter
  // Where a text piece lies in the capability; both are 0 for a parameter.
  uint16_t off, len;
};
struct tty_term_template {
  const char *cap;
  uint32_t generation;
  // False sends the expansion to terminfo; the pieces may then be incomplete and must not be used.
  bool simple;
  int needs;  // the highest parameter printed
  int npieces;
  tty_term_piece pieces[TTY_TERM_PIECES];
};
// One template for each code, shared by the terminals. When two of them use the same code in turn,
// their strings differ in address and the template is read again each time.
tty_term_template tty_term_templates[TTYC_NCODES];
}  // namespace

// Splits a capability into pieces, or leaves simple false at the first thing it cannot handle.
// "\033[%i%p1%d;%p2%dH" gives five: "\033[", parameter 1 plus 1, ";", parameter 2 plus 1 and "H".
// There needs is 2 and most is 1 + 2 + 12 + 1 + 12 + 1 = 29.
static void tty_term_compile_simple(tty_term_template &t, const char *cap) {
  t.simple = false;
  t.needs = 0;
  t.npieces = 0;
  // What "%i" has added so far. It is copied into a piece when a parameter is printed, so a later
  // "%i" does not alter earlier pieces.
  unsigned int add[3] = {0, 0, 0};
  size_t most = 1;  // the longest expansion, with its terminating nul
  auto piece = [&](uint8_t param, uint8_t plus, size_t off, size_t len) {
    if (param == 0 && t.npieces > 0) {
      tty_term_piece &last = t.pieces[t.npieces - 1];
      // Text that directly follows the last piece extends it, so a run of characters costs one
      // piece. This path skips the limit on length, which the test at the end of the function
      // catches.
      if (last.param == 0 && last.off + last.len == off) {
        last.len = (uint16_t)(last.len + len);
        return true;
      }
    }
    if (t.npieces == TTY_TERM_PIECES || most > TTY_TERM_SIMPLE_MAX)
      return false;
    t.pieces[t.npieces++] = {param, plus, (uint16_t)off, (uint16_t)len};
    return true;
  };
  for (const char *s = cap; *s != '\0'; s++) {
    if (*s != '%') {
      most += 1;
      if (!piece(0, 0, (size_t)(s - cap), 1))
        return;
      continue;
    }
    if (s[1] == '%') {
      most += 1;
      // The second "%" already stands in the capability, so the piece points at it. Being one
      // character past the preceding text, it starts a new piece.
      if (!piece(0, 0, (size_t)(s + 1 - cap), 1))
        return;
      s++;
    } else if (s[1] == 'i') {
      // Terminfo's "%i" adds one to the first two parameters.
      add[0]++;
      add[1]++;
      s++;
    } else if (s[1] == 'p' && s[2] >= '1' && s[2] <= '3' && s[3] == '%' && s[4] == 'd') {
      int param = s[2] - '0';
      most += 12;  // a sign and ten digits, with room for what "%i" adds
      // The addition is kept in one byte, so a larger one is refused rather than cut short.
      if (add[param - 1] > 255 || !piece((uint8_t)param, (uint8_t)add[param - 1], 0, 0))
        return;
      if (param > t.needs)
        t.needs = param;
      // Together with the loop's own step this passes the five characters of "%p1%d".
      s += 4;
    } else {
      // Conditions, padding, string parameters and a lone "%" at the end all come here.
      return;
    }
  }
  // This worst case is what lets the expansion write its output without checking for space.
  t.simple = most <= TTY_TERM_SIMPLE_MAX;
}

// The expansion into out (TTY_TERM_SIMPLE_MAX bytes) and its length, or -1 when the capability is
// not simple or needs more parameters than given.
[[gnu::noinline]] static long tty_term_expand_simple(int code, const char *cap,
                                                     const int params[3], int nparams, char *out) {
  tty_term_template &t = tty_term_templates[code];
  // The address alone is not enough, as a freed string's address can come back with other text.
  if (t.cap != cap || t.generation != tty_term_memo_generation) {
    tty_term_compile_simple(t, cap);
    t.cap = cap;
    t.generation = tty_term_memo_generation;
  }
  if (!t.simple || t.needs > nparams)
    return -1;
  // No bounds are checked from here on: a simple template fits the buffer whatever the parameters
  // are.
  char *o = out;
  for (int i = 0; i < t.npieces; i++) {
    const tty_term_piece &p = t.pieces[i];
    if (p.param == 0) {
      // Mostly a few bytes ("\033[38;2;", ";", "m"): copied here rather than by a call.
      for (const char *from = cap + p.off, *end = from + p.len; from != end; from++)
        *o++ = *from;
      continue;
    }
    long v = (long)params[p.param - 1] + p.add;
    // The size of the number is taken in unsigned arithmetic, where negating the lowest value is
    // defined too.
    unsigned long u = v < 0 ? 0ul - (unsigned long)v : (unsigned long)v;
    if (v < 0)
      *o++ = '-';
    if (u < 10) {
      *o++ = (char)('0' + u);
    } else if (u < 100) {
      // Colours and positions mostly have one to three digits, which are written without a loop:
      // 57 gives 57 / 10 = 5 and 57 % 10 = 7.
      o[0] = (char)('0' + u / 10);
      o[1] = (char)('0' + u % 10);
      o += 2;
    } else if (u < 1000) {
      o[0] = (char)('0' + u / 100);
      o[1] = (char)('0' + u / 10 % 10);
      o[2] = (char)('0' + u % 10);
      o += 3;
    } else {
      // Digits come out lowest first and are then copied backwards: 1234 is collected as 4, 3, 2,
      // 1.
      char digits[24];
      size_t k = 0;
      do {
        digits[k++] = (char)('0' + u % 10);
        u /= 10;
      } while (u != 0);
      while (k != 0)
        *o++ = digits[--k];
    }
  }
  *o = '\0';
  return o - out;
}

// Shared by the simple expansions, so the next one overwrites the text returned from the one
// before.
static char tty_term_simple_text[TTY_TERM_SIMPLE_MAX];

// The expansion of a capability with nparams number parameters from the memo when it has it, else
// from the capability's pieces or by terminfo. These are mostly the cursor's moves and the 256
// colours, which repeat.
static const char *tty_term_expand_numbers(struct tty_term *term, int code, int nparams, int a,
                                           int b, int c) {
  const char *cap = tty_term_string(term, code);
  // The hash takes the string's address, not its text, and only chooses the slot.
  uint32_t hash = (uint32_t)(uintptr_t)cap * 2654435761u;
  hash = (hash ^ (uint32_t)a) * 16777619u;
  hash = (hash ^ (uint32_t)b) * 16777619u;
  hash = (hash ^ (uint32_t)c) * 16777619u;
  // Each key has just one possible slot. Two keys that fall on the same one replace each other,
  // which costs a new expansion but cannot give wrong text, since the whole key is compared.
  tty_term_memo_entry &e = tty_term_memo[(hash >> 7) % TTY_TERM_MEMO_SIZE];
  if (e.cap == cap && e.generation == tty_term_memo_generation && e.nparams == nparams &&
      e.params[0] == a && e.params[1] == b && e.params[2] == c)
    return e.text;

  // Terminfo's own expansion keeps static variables ("%P", "%g") that make its text depend on
  // more than the parameters, and such texts are not remembered.
  const int params[3] = {a, b, c};
  const char *out;
  size_t len;
  bool remember = true;
  long n = tty_term_expand_simple(code, cap, params, nparams, tty_term_simple_text);
  if (n >= 0) {
    out = tty_term_simple_text;
    len = (size_t)n;
  } else {
    // tiparm takes a variable number of arguments, so it is called with just as many as the caller
    // gave.
    if (nparams == 1)
      out = tiparm(cap, a);
    else if (nparams == 2)
      out = tiparm(cap, a, b);
    else
      out = tiparm(cap, a, b, c);
    out = tty_term_expanded(term, code, out);
    remember = strstr(cap, "%P") == nullptr && strstr(cap, "%g") == nullptr;
    len = strlen(out);
  }
  // A missing capability is an empty string that no terminal owns, and there is nothing to gain
  // from keeping it. Text that does not fit the slot with its nul is returned without being kept.
  if (*cap != '\0' && len < sizeof e.text && remember) {
    e.cap = cap;
    e.generation = tty_term_memo_generation;
    e.nparams = nparams;
    e.params[0] = a;
    e.params[1] = b;
    e.params[2] = c;
    memcpy(e.text, out, len + 1);
  }
  return out;
}

// Three parameters are a 24-bit colour, whose values seldom repeat: expanded from the pieces each
// time and not kept in the memo, where it would push out what repeats.
[[gnu::noinline]] static const char *tty_term_expand_three(struct tty_term *term, int code, int a,
                                                           int b, int c) {
  const int params[3] = {a, b, c};
  const char *cap = tty_term_string(term, code);
  if (tty_term_expand_simple(code, cap, params, 3, tty_term_simple_text) >= 0)
    return tty_term_simple_text;
  // Only a capability that is not simple gets here; terminfo expands it, and that text may be kept
  // in the memo.
  return tty_term_expand_numbers(term, code, 3, a, b, c);
}

// The parameters not given are passed as 0, so that equal calls hash and compare alike.
const char *tty_term_string_i(struct tty_term *term, int code, int a) {
  return tty_term_expand_numbers(term, code, 1, a, 0, 0);
}

const char *tty_term_string_ii(struct tty_term *term, int code, int a, int b) {
  return tty_term_expand_numbers(term, code, 2, a, b, 0);
}

const char *tty_term_string_iii(struct tty_term *term, int code, int a, int b, int c) {
  return tty_term_expand_three(term, code, a, b, c);
}

// String parameters bypass both memo and templates, which hold numbers only, and go to terminfo
// each time.
const char *tty_term_string_s(struct tty_term *term, int code, const char *a) {
  return tty_term_expanded(term, code, tiparm(tty_term_string(term, code), a));
}

const char *tty_term_string_ss(struct tty_term *term, int code, const char *a, const char *b) {
  return tty_term_expanded(term, code, tiparm(tty_term_string(term, code), a, b));
}

// One line for the log. It is built in a static buffer, so a second call overwrites the first
// result.
const char *tty_term_describe(struct tty_term *term, int code) {
  static char s[256];
  char out[128];
  switch (term->codes[code].type) {
  case TTYCODE_NONE:
    snprintf(s, sizeof s, "%4u: %s: [missing]", code, tty_term_codes[code].name);
    break;
  case TTYCODE_STRING: {
    char *vis;
    // Control characters are made visible, so that a logged escape sequence does not act on the
    // terminal showing the log. The allocated text is cut to 127 characters and freed.
    stravis(&vis, term->codes[code].value.string, VIS_OCTAL | VIS_CSTYLE | VIS_TAB | VIS_NL);
    strlcpy(out, vis, sizeof out);
    free(vis);
    snprintf(s, sizeof s, "%4u: %s: (string) %s", code, tty_term_codes[code].name, out);
    break;
  }
  case TTYCODE_NUMBER:
    snprintf(s, sizeof s, "%4u: %s: (number) %d", code, tty_term_codes[code].name,
             term->codes[code].value.number);
    break;
  case TTYCODE_FLAG:
    snprintf(s, sizeof s, "%4u: %s: (flag) %s", code, tty_term_codes[code].name,
             term->codes[code].value.flag ? "true" : "false");
    break;
  }
  return s;
}
