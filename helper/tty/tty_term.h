// Terminal descriptions: the values of a fixed set of terminfo capabilities for one client
// terminal, read by the client from the terminfo database, sent to the server as "name=value"
// texts and turned back into a description there, edited by features and overrides.
#pragma once

#include <sys/queue.h>

#include <cstdint>

#include "helper/vesk.h"

// Capability codes: positions in tty_term_codes. The modified forms of the cursor and editing
// keys named in capitals by terminfo ("kDC", "kEND" ...) carry the suffix 2, their Shift digit.
enum tty_code_code {
  // Values count up from 0 in this order, so ACSC is 0, COLORS 13 and XT 235, and each is the
  // index of its row in tty_term_codes. A code inserted in the middle shifts those after it, so
  // its row must go in at the same place.
  TTYC_ACSC,
  TTYC_AM,
  TTYC_AX,
  TTYC_BCE,
  TTYC_BEL,
  TTYC_BIDI,
  TTYC_BLINK,
  TTYC_BOLD,
  TTYC_CIVIS,
  TTYC_CLEAR,
  TTYC_CLMG,
  TTYC_CMG,
  TTYC_CNORM,
  TTYC_COLORS,
  TTYC_CR,
  TTYC_CS,
  TTYC_CSR,
  TTYC_CUB,
  TTYC_CUB1,
  TTYC_CUD,
  TTYC_CUD1,
  TTYC_CUF,
  TTYC_CUF1,
  TTYC_CUP,
  TTYC_CUU,
  TTYC_CUU1,
  TTYC_CVVIS,
  TTYC_DCH,
  TTYC_DCH1,
  TTYC_DIM,
  TTYC_DL,
  TTYC_DL1,
  TTYC_DSBP,
  TTYC_DSEKS,
  TTYC_DSESC,
  TTYC_DSFCS,
  TTYC_DSMG,
  TTYC_E3,
  TTYC_ECH,
  TTYC_ED,
  TTYC_EL,
  TTYC_EL1,
  TTYC_ENACS,
  TTYC_ENBP,
  TTYC_ENEKS,
  TTYC_ENESC,
  TTYC_ENFCS,
  TTYC_ENMG,
  TTYC_FSL,
  TTYC_HLS,
  TTYC_HOME,
  TTYC_HPA,
  TTYC_ICH,
  TTYC_ICH1,
  TTYC_IL,
  TTYC_IL1,
  TTYC_IND,
  TTYC_INDN,
  TTYC_INVIS,
  TTYC_KCBT,
  TTYC_KCUB1,
  TTYC_KCUD1,
  TTYC_KCUF1,
  TTYC_KCUU1,
  TTYC_KDC2,
  TTYC_KDC3,
  TTYC_KDC4,
  TTYC_KDC5,
  TTYC_KDC6,
  TTYC_KDC7,
  TTYC_KDCH1,
  TTYC_KDN2,
  TTYC_KDN3,
  TTYC_KDN4,
  TTYC_KDN5,
  TTYC_KDN6,
  TTYC_KDN7,
  TTYC_KEND,
  TTYC_KEND2,
  TTYC_KEND3,
  TTYC_KEND4,
  TTYC_KEND5,
  TTYC_KEND6,
  TTYC_KEND7,
  TTYC_KF1,
  TTYC_KF10,
  TTYC_KF11,
  TTYC_KF12,
  TTYC_KF13,
  TTYC_KF14,
  TTYC_KF15,
  TTYC_KF16,
  TTYC_KF17,
  TTYC_KF18,
  TTYC_KF19,
  TTYC_KF2,
  TTYC_KF20,
  TTYC_KF21,
  TTYC_KF22,
  TTYC_KF23,
  TTYC_KF24,
  TTYC_KF25,
  TTYC_KF26,
  TTYC_KF27,
  TTYC_KF28,
  TTYC_KF29,
  TTYC_KF3,
  TTYC_KF30,
  TTYC_KF31,
  TTYC_KF32,
  TTYC_KF33,
  TTYC_KF34,
  TTYC_KF35,
  TTYC_KF36,
  TTYC_KF37,
  TTYC_KF38,
  TTYC_KF39,
  TTYC_KF4,
  TTYC_KF40,
  TTYC_KF41,
  TTYC_KF42,
  TTYC_KF43,
  TTYC_KF44,
  TTYC_KF45,
  TTYC_KF46,
  TTYC_KF47,
  TTYC_KF48,
  TTYC_KF49,
  TTYC_KF5,
  TTYC_KF50,
  TTYC_KF51,
  TTYC_KF52,
  TTYC_KF53,
  TTYC_KF54,
  TTYC_KF55,
  TTYC_KF56,
  TTYC_KF57,
  TTYC_KF58,
  TTYC_KF59,
  TTYC_KF6,
  TTYC_KF60,
  TTYC_KF61,
  TTYC_KF62,
  TTYC_KF63,
  TTYC_KF7,
  TTYC_KF8,
  TTYC_KF9,
  TTYC_KHOM2,
  TTYC_KHOM3,
  TTYC_KHOM4,
  TTYC_KHOM5,
  TTYC_KHOM6,
  TTYC_KHOM7,
  TTYC_KHOME,
  TTYC_KIC2,
  TTYC_KIC3,
  TTYC_KIC4,
  TTYC_KIC5,
  TTYC_KIC6,
  TTYC_KIC7,
  TTYC_KICH1,
  TTYC_KIND,
  TTYC_KLFT2,
  TTYC_KLFT3,
  TTYC_KLFT4,
  TTYC_KLFT5,
  TTYC_KLFT6,
  TTYC_KLFT7,
  TTYC_KMOUS,
  TTYC_KNP,
  TTYC_KNXT2,
  TTYC_KNXT3,
  TTYC_KNXT4,
  TTYC_KNXT5,
  TTYC_KNXT6,
  TTYC_KNXT7,
  TTYC_KPP,
  TTYC_KPRV2,
  TTYC_KPRV3,
  TTYC_KPRV4,
  TTYC_KPRV5,
  TTYC_KPRV6,
  TTYC_KPRV7,
  TTYC_KRI,
  TTYC_KRIT2,
  TTYC_KRIT3,
  TTYC_KRIT4,
  TTYC_KRIT5,
  TTYC_KRIT6,
  TTYC_KRIT7,
  TTYC_KUP2,
  TTYC_KUP3,
  TTYC_KUP4,
  TTYC_KUP5,
  TTYC_KUP6,
  TTYC_KUP7,
  TTYC_MS,
  TTYC_NOBR,
  TTYC_OL,
  TTYC_OP,
  TTYC_RECT,
  TTYC_REV,
  TTYC_RGB,
  TTYC_RI,
  TTYC_RIN,
  TTYC_RMACS,
  TTYC_RMCUP,
  TTYC_RMKX,
  TTYC_SE,
  TTYC_SETAB,
  TTYC_SETAF,
  TTYC_SETAL,
  TTYC_SETRGBB,
  TTYC_SETRGBF,
  TTYC_SETULC,
  TTYC_SETULC1,
  TTYC_SGR0,
  TTYC_SITM,
  TTYC_SMACS,
  TTYC_SMCUP,
  TTYC_SMKX,
  TTYC_SMOL,
  TTYC_SMSO,
  TTYC_SMUL,
  TTYC_SMULX,
  TTYC_SMXX,
  TTYC_SPB,
  TTYC_SXL,
  TTYC_SS,
  TTYC_SWD,
  TTYC_SYNC,
  TTYC_TC,
  TTYC_TSL,
  TTYC_U8,
  TTYC_VPA,
  TTYC_XT,
};
// Written by hand as the last code plus one, 235 + 1. A new code needs this raised too, or the
// last code would index past the end of tty_term_codes.
#define TTYC_NCODES 236

// NONE is 0, so a zero-filled tty_code reads as an absent capability, which is not the same as a
// flag that is present and false.
enum tty_code_type {
  TTYCODE_NONE = 0,
  TTYCODE_STRING,
  TTYCODE_NUMBER,
  TTYCODE_FLAG,
};

// The type tells which member of the union may be read. A received "am=0" is a present flag with a
// false value, so presence is judged by type, not by value.
struct tty_code {
  enum tty_code_type type;
  union {
    char *string;
    int number;
    int flag;
  } value;
};

struct tty_term_code_entry {
  enum tty_code_type type;
  const char *name;
};
extern const struct tty_term_code_entry tty_term_codes[TTYC_NCODES];

// tty_term flags.
#define TERM_256COLOURS 0x1
// Set when "am" is absent or false once overrides are in: "am=0" alone sets it, but an override
// naming "am" leaves it clear.
#define TERM_NOAM 0x2
#define TERM_DECSLRM 0x4
#define TERM_DECFRA 0x8
#define TERM_RGBCOLOURS 0x10
#define TERM_VT100LIKE 0x20
#define TERM_SIXEL 0x40
// Ms was received but unusable and has been removed; without this bit the terminal would look like
// one that never sent Ms.
#define TERM_MSINVALID 0x80

// Feature flag: the feature's capabilities only fill gaps.
#define TERM_ONLYIFMISSING 0x100

struct tty_term {
  char *name;
  struct tty *tty;
  uint32_t features;

  // Indexed by ACS character, cast to unsigned char first because a negative plain char would
  // index before the array. With the built-in map 'q' gives '-' and 'x' gives '|' in the first
  // byte.
  char acs[256][2];

  struct tty_code *codes;

  uint32_t flags;

  LIST_ENTRY(tty_term) entry;
};
LIST_HEAD(tty_terms, tty_term);
extern struct tty_terms tty_terms;

// Longest capability edit item or override pattern kept.
#define TTY_TERM_ITEM_MAX 8191

// Client side: the capabilities terminfo knows for the terminal, as "name=value" texts.
int tty_term_read_list(const char *name, int fd, char ***caps, unsigned int *ncaps,
                       char **cause);
void tty_term_free_list(char **caps, unsigned int ncaps);

// Server side.
struct tty_term *tty_term_create(struct tty *tty, const char *name, char **caps,
                                 unsigned int ncaps, char **cause);
void tty_term_free(struct tty_term *term);
void tty_term_apply(struct tty_term *term, const char *capabilities, int quiet,
                    uint32_t feature_flags);
// Entries come from the terminal-overrides option: a name pattern, then colon-separated edits.
// "xterm*:Tc@:Ms@" removes Tc and Ms from "xterm-test"; a bare flag name such as "am" sets it
// true.
void tty_term_apply_overrides(struct tty_term *term);
// Tells presence only: true for "am=0", where tty_term_flag gives false.
int tty_term_has(struct tty_term *term, int code);
int tty_term_has_name(struct tty_term *term, const char *name);
int tty_term_flag(struct tty_term *term, int code);
int tty_term_number(struct tty_term *term, int code);
// Returns the text unexpanded, so a capability with parameters still holds its %p1 and needs one
// of the forms below.
const char *tty_term_string(struct tty_term *term, int code);
const char *tty_term_string_i(struct tty_term *term, int code, int a);
// a and b become %p1 and %p2. With cup "\033[%i%p1%d;%p2%dH", 4 and 9 give "\033[5;10H": %i adds
// one to both, so callers pass positions counted from 0.
const char *tty_term_string_ii(struct tty_term *term, int code, int a, int b);
const char *tty_term_string_iii(struct tty_term *term, int code, int a, int b, int c);
const char *tty_term_string_s(struct tty_term *term, int code, const char *a);
const char *tty_term_string_ss(struct tty_term *term, int code, const char *a, const char *b);
const char *tty_term_describe(struct tty_term *term, int code);
unsigned int tty_term_ncodes(void);
