/*
 * Converts colours between one packed integer and names, X11 specifications, RGB, the 256-colour
 * palette and terminal escapes, and stores palette overrides. A plain value is -1 for none, 0 to 7
 * basic, 8 default, 9 terminal or 90 to 97 bright; otherwise a flag bit says whether the low bits
 * hold a palette index, an RGB triple or a theme index. As -1 has every flag bit set, code that
 * treats it apart must test it before the flags. Text enters through colour_fromstring or
 * colour_parseX11, which both fall back on colour_byname.
 */
#include "helper/base/colour.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "helper/base/compat.h"
#include "helper/base/log.h"
#include "helper/base/xmalloc.h"

#include "helper/base/colour_x11.inc"

// The position in this table is the number stored beside COLOUR_FLAG_THEME, so reordering changes
// what existing values mean. The bound of ten entries is repeated as a literal wherever the table
// is indexed.
static const struct {
  const char *name;
  const char *dark;
  const char *light;
  int fallback;
} colour_themes[] = {
    {"themeblack", "dark-theme-black", "light-theme-black", 0},
    {"themewhite", "dark-theme-white", "light-theme-white", 7},
    {"themelightgrey", "dark-theme-light-grey", "light-theme-light-grey", 7},
    {"themedarkgrey", "dark-theme-dark-grey", "light-theme-dark-grey", 0},
    {"themegreen", "dark-theme-green", "light-theme-green", 2},
    {"themeyellow", "dark-theme-yellow", "light-theme-yellow", 3},
    {"themered", "dark-theme-red", "light-theme-red", 1},
    {"themeblue", "dark-theme-blue", "light-theme-blue", 4},
    {"themecyan", "dark-theme-cyan", "light-theme-cyan", 6},
    {"thememagenta", "dark-theme-magenta", "light-theme-magenta", 5},
};

// Indexed by a basic colour 0 to 7, and by a bright one after subtracting 90.
static const char *const colour_basic_names[] = {
    "black", "red", "green", "yellow", "blue", "magenta", "cyan", "white",
};

// Plain RGB without the flag; entries 8 to 15 are where the bright colours 90 to 97 land.
static const int colour_256_rgb[16] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xc0c0c0,
    0x808080, 0xff0000, 0x00ff00, 0xffff00, 0x0000ff, 0xff00ff, 0x00ffff, 0xffffff,
};

static const unsigned char colour_256_to_16[256] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 0,  4,  4,  4,  12, 12,
    2,  6,  4,  4,  12, 12, 2,  2,  6,  4,  12, 12, 2,  2,  2,  6,  12, 12, 10, 10, 10, 10,
    14, 12, 10, 10, 10, 10, 10, 14, 1,  5,  4,  4,  12, 12, 3,  8,  4,  4,  12, 12, 2,  2,
    6,  4,  12, 12, 2,  2,  2,  6,  12, 12, 10, 10, 10, 10, 14, 12, 10, 10, 10, 10, 10, 14,
    1,  1,  5,  4,  12, 12, 1,  1,  5,  4,  12, 12, 3,  3,  8,  4,  12, 12, 2,  2,  2,  6,
    12, 12, 10, 10, 10, 10, 14, 12, 10, 10, 10, 10, 10, 14, 1,  1,  1,  5,  12, 12, 1,  1,
    1,  5,  12, 12, 1,  1,  1,  5,  12, 12, 3,  3,  3,  7,  12, 12, 10, 10, 10, 10, 14, 12,
    10, 10, 10, 10, 10, 14, 9,  9,  9,  9,  13, 12, 9,  9,  9,  9,  13, 12, 9,  9,  9,  9,
    13, 12, 9,  9,  9,  9,  13, 12, 11, 11, 11, 11, 7,  12, 10, 10, 10, 10, 10, 14, 9,  9,
    9,  9,  9,  13, 9,  9,  9,  9,  9,  13, 9,  9,  9,  9,  9,  13, 9,  9,  9,  9,  9,  13,
    9,  9,  9,  9,  9,  13, 11, 11, 11, 11, 11, 15, 0,  0,  0,  0,  0,  0,  8,  8,  8,  8,
    8,  8,  7,  7,  7,  7,  7,  7,  15, 15, 15, 15, 15, 15,
};

static const int colour_cube_levels[] = {0x00, 0x5f, 0x87, 0xaf, 0xd7, 0xff};

// Squared distance is enough for comparing two candidates, so no root is taken.
static int colour_dist_sq(int r1, int g1, int b1, int r2, int g2, int b2) {
  return (r1 - r2) * (r1 - r2) + (g1 - g2) * (g1 - g2) + (b1 - b2) * (b1 - b2);
}

// Picks the nearest of the six cube levels. From 114 up the levels are 40 apart, so division finds
// the step: 200 gives 165 / 40 = 4, which is level 0xd7.
static int colour_to_6cube(int v) {
  if (v < 48)
    return 0;
  if (v < 114)
    return 1;
  return (v - 35) / 40;
}

// Finds the palette entry closest to an RGB colour by comparing the best cube entry with the best
// grey. An exact cube match returns early: 255,0,0 is 16 + 36 * 5 = 196.
int colour_find_rgb(unsigned char r, unsigned char g, unsigned char b) {
  int qr = colour_to_6cube(r), qg = colour_to_6cube(g), qb = colour_to_6cube(b);
  int cr = colour_cube_levels[qr], cg = colour_cube_levels[qg], cb = colour_cube_levels[qb];
  if (cr == r && cg == g && cb == b)
    return (16 + (36 * qr) + (6 * qg) + qb) | COLOUR_FLAG_256;

  int grey_avg = (r + g + b) / 3;
  // The grey ramp has 24 steps, 8 to 238. Without the cap an average of 243 or more would give
  // step 24, and so index 256, past the palette.
  int grey_idx = (r + g + b > 716) ? 23 : (grey_avg - 3) / 10;
  int grey = 8 + (10 * grey_idx);

  int idx;
  // A tie goes to the cube. For 100,100,100 the cube offers 95 (distance 75) and the ramp 98
  // (distance 12), so the result is 232 + 9 = 241.
  if (colour_dist_sq(grey, grey, grey, r, g, b) < colour_dist_sq(cr, cg, cb, r, g, b))
    idx = 232 + grey_idx;
  else
    idx = 16 + (36 * qr) + (6 * qg) + qb;
  return idx | COLOUR_FLAG_256;
}

void colour_split_rgb(int c, unsigned char *r, unsigned char *g, unsigned char *b) {
  *r = (c >> 16) & 0xff;
  *g = (c >> 8) & 0xff;
  *b = c & 0xff;
}

int colour_256toRGB(int c) {
  c &= 0xff;
  if (c < 16)
    return colour_256_rgb[c] | COLOUR_FLAG_RGB;
  if (c < 232) {
    // Undoes 16 + 36r + 6g + b: 196 becomes 180, whose digits in base 6 are 5, 0, 0, giving
    // ff0000.
    c -= 16;
    return colour_join_rgb((unsigned char)colour_cube_levels[c / 36],
                           (unsigned char)colour_cube_levels[(c / 6) % 6],
                           (unsigned char)colour_cube_levels[c % 6]);
  }
  auto level = (unsigned char)(8 + 10 * (c - 232));
  return colour_join_rgb(level, level, level);
}

// The result is a bare 0 to 15. Its 8 to 15 are not this file's bright codes: 8 and 9 would be
// read as default and terminal elsewhere, so add 82 to get 90 to 97.
int colour_256to16(int c) {
  return colour_256_to_16[c & 0xff];
}

// Gives -1 for whatever has no fixed RGB value: none, default, terminal and theme colours. Bright
// 91 maps to palette entry 9, ff0000.
int colour_force_rgb(int c) {
  if (c & COLOUR_FLAG_THEME)
    return -1;
  if (c & COLOUR_FLAG_RGB)
    return c;
  if (c & COLOUR_FLAG_256)
    return colour_256toRGB(c);
  if (c >= 0 && c <= 7)
    return colour_256toRGB(c);
  if (c >= 90 && c <= 97)
    return colour_256toRGB(8 + c - 90);
  return -1;
}

const char *colour_tostring(int c) {
  // Shared by the formatted results, so a second call overwrites the first; copy a name that must
  // outlive the next call.
  static char s[32];
  if (c == -1)
    return "none";
  if (c & COLOUR_FLAG_THEME) {
    int n = c & 0xffffff;
    return n <= 9 ? colour_themes[n].name : "invalid";
  }
  if (c & COLOUR_FLAG_RGB) {
    snprintf(s, sizeof s, "#%02x%02x%02x", (c >> 16) & 0xff, (c >> 8) & 0xff, c & 0xff);
    return s;
  }
  if (c & COLOUR_FLAG_256) {
    snprintf(s, sizeof s, "colour%u", (unsigned int)(c & 0xff));
    return s;
  }
  if (c >= 0 && c <= 7)
    return colour_basic_names[c];
  if (c == 8)
    return "default";
  if (c == 9)
    return "terminal";
  if (c >= 90 && c <= 97) {
    snprintf(s, sizeof s, "bright%s", colour_basic_names[c - 90]);
    return s;
  }
  return "invalid";
}

int colour_fromstring(const char *s) {
  if (*s == '#' && strlen(s) == 7) {
    const char *cp;
    // The digits are checked first because sscanf alone would also accept signs and spaces inside
    // the fields.
    for (cp = s + 1; isxdigit((unsigned char)*cp); cp++)
      ;
    if (*cp != '\0')
      return -1;
    unsigned int r, g, b;
    if (sscanf(s + 1, "%2x%2x%2x", &r, &g, &b) != 3)
      return -1;
    return colour_join_rgb((unsigned char)r, (unsigned char)g, (unsigned char)b);
  }

  if (strncasecmp(s, "colour", 6) == 0 || strncasecmp(s, "color", 5) == 0) {
    const char *errstr;
    // The fifth character tells the spellings apart: it is r in "color" and u in "colour", so 5 or
    // 6 characters are skipped before the number.
    long long n = strtonum(s + (s[4] == 'r' || s[4] == 'R' ? 5 : 6), 0, 255, &errstr);
    if (errstr != nullptr)
      return -1;
    // The flag keeps "colour1" distinct from "red" or "1", which give a plain 1.
    return (int)n | COLOUR_FLAG_256;
  }

  if (strcasecmp(s, "default") == 0)
    return 8;
  if (strcasecmp(s, "terminal") == 0)
    return 9;
  for (int i = 0; i < 10; i++) {
    if (strcasecmp(s, colour_themes[i].name) == 0)
      return i | COLOUR_FLAG_THEME;
  }
  for (int i = 0; i < 8; i++) {
    // Numbers are accepted as well as names: "3" is yellow and "93" bright yellow.
    char digit[2] = {(char)('0' + i), '\0'};
    if (strcasecmp(s, colour_basic_names[i]) == 0 || strcmp(s, digit) == 0)
      return i;
    char bright[32], number[3] = {'9', (char)('0' + i), '\0'};
    snprintf(bright, sizeof bright, "bright%s", colour_basic_names[i]);
    if (strcasecmp(s, bright) == 0 || strcmp(s, number) == 0)
      return 90 + i;
  }
  return colour_byname(s);
}

int colour_byname(const char *name) {
  // Anything starting with grey or gray is settled here: a bare name is 190, a number is a
  // percentage, and any other ending fails without reaching the table.
  if (strncasecmp(name, "grey", 4) == 0 || strncasecmp(name, "gray", 4) == 0) {
    if (name[4] == '\0')
      return colour_join_rgb(190, 190, 190);
    const char *errstr;
    long long c = strtonum(name + 4, 0, 100, &errstr);
    if (errstr != nullptr)
      return -1;
    // 2.55 has no exact binary form and 100 * 2.55 falls just under 255, so truncating would keep
    // grey100 from being white.
    auto level = (unsigned char)std::round((double)c * 2.55);
    return colour_join_rgb(level, level, level);
  }
  for (const auto &entry : colour_x11_names) {
    if (strcasecmp(entry.name, name) == 0)
      return entry.c | COLOUR_FLAG_RGB;
  }
  return -1;
}

static int colour_parseX11_result(const char *p, int colour) {
  log_debug("%s: %s = %s", "colour_parseX11", p, colour_tostring(colour));
  return colour;
}

// Tries the numeric forms in turn, then a colour name. The length tests matter because sscanf
// ignores trailing text and accepts fields shorter than their width.
int colour_parseX11(const char *p) {
  size_t len = strlen(p);
  unsigned int r = 0, g = 0, b = 0;
  double c, m, y, k = 0;
  int n;

  if ((len == 12 && sscanf(p, "rgb:%02x/%02x/%02x", &r, &g, &b) == 3) ||
      (len == 7 && sscanf(p, "#%02x%02x%02x", &r, &g, &b) == 3) ||
      sscanf(p, "%d,%d,%d", (int *)&r, (int *)&g, (int *)&b) == 3) {
    // Only the decimal form can exceed a byte, and it wraps: 300 becomes 44.
    return colour_parseX11_result(
        p, colour_join_rgb((unsigned char)(r % 256), (unsigned char)(g % 256),
                           (unsigned char)(b % 256)));
  }
  if ((len == 18 && sscanf(p, "rgb:%04x/%04x/%04x", &r, &g, &b) == 3) ||
      (len == 13 && sscanf(p, "#%04x%04x%04x", &r, &g, &b) == 3)) {
    // Four-digit components keep their high byte, so 8000 becomes 80.
    return colour_parseX11_result(p, colour_join_rgb((unsigned char)(r >> 8),
                                                     (unsigned char)(g >> 8),
                                                     (unsigned char)(b >> 8)));
  }
  // The cmy form leaves k at its initial 0, so one formula serves both. Fractions are cut:
  // cmyk:0/1/1/0.5 gives red 127. Values outside 0 to 1 fall through to the name lookup.
  if ((sscanf(p, "cmyk:%lf/%lf/%lf/%lf", &c, &m, &y, &k) == 4 ||
       sscanf(p, "cmy:%lf/%lf/%lf", &c, &m, &y) == 3) &&
      c >= 0 && c <= 1 && m >= 0 && m <= 1 && y >= 0 && y <= 1 && k >= 0 && k <= 1) {
    return colour_parseX11_result(p, colour_join_rgb((unsigned char)((1 - c) * (1 - k) * 255),
                                                     (unsigned char)((1 - m) * (1 - k) * 255),
                                                     (unsigned char)((1 - y) * (1 - k) * 255)));
  }

  while (len != 0 && *p == ' ') {
    p++;
    len--;
  }
  while (len != 0 && p[len - 1] == ' ')
    len--;
  // The trimmed text is not terminated at len, hence a copy, which is freed once looked up and
  // logged.
  char *copy = xstrndup(p, len);
  n = colour_byname(copy);
  colour_parseX11_result(copy, n);
  free(copy);
  return n;
}

// Darkens towards black and returns RGB: at 50 percent a component of 255 becomes 127. Colours
// with no fixed RGB value, -1 among them, come back unchanged.
int colour_dim(int c, int percentage) {
  if ((c & COLOUR_FLAG_THEME) || c == 8 || c == 9 || percentage == 0)
    return c;
  if (percentage > 99)
    return colour_join_rgb(0, 0, 0);
  c = colour_force_rgb(c);
  if (c == -1)
    return -1;
  unsigned char r, g, b;
  colour_split_rgb(c, &r, &g, &b);
  return colour_join_rgb((unsigned char)(r * (100 - percentage) / 100),
                         (unsigned char)(g * (100 - percentage) / 100),
                         (unsigned char)(b * (100 - percentage) / 100));
}

// Classifies a colour as 2 for dark, 1 for light or 0 when it cannot be told, as for default and
// terminal.
int colour_totheme(int c) {
  if (c == -1 || (c & COLOUR_FLAG_THEME))
    return 0;
  if (!(c & COLOUR_FLAG_RGB)) {
    if (c == 0 || c == 90)
      return 2;
    if (c == 7 || c == 97)
      return 1;
    if ((c >= 1 && c <= 6) || (c >= 91 && c <= 96) || (c & COLOUR_FLAG_256))
      c = colour_force_rgb(c);
    else
      return 0;
  }
  unsigned char r, g, b;
  colour_split_rgb(c, &r, &g, &b);
  // 383 is about half of the largest sum, 765. The components are not weighted, so pure red (255)
  // is dark and yellow (510) light.
  return r + g + b < 383 ? 2 : 1;
}

// Theme colours resolve through a client's own theme colours once clients carry them; until
// then, and always without a client, through the fallback colour.
const char *colour_toescape(struct client *, int colour, int background) {
  // Overwritten by the next call, so a foreground and a background sequence cannot both be held
  // without copying one.
  static char s[64];
  if (colour == -1)
    return nullptr;
  if (colour & COLOUR_FLAG_THEME) {
    int index = colour & 0xffffff;
    colour = index > 9 ? 8 : colour_themes[index].fallback;
  }
  // Offsets from the base select the form: plus 9 is the default colour, plus 8 introduces an
  // extended one, so palette entry 196 as foreground is 38;5;196. Bright backgrounds start at 100,
  // hence the 10 added to 90 to 97.
  int base = background ? 40 : 30;
  if (colour == 8 || colour == 9)
    snprintf(s, sizeof s, "\033[%dm", base + 9);
  else if (colour & COLOUR_FLAG_RGB)
    snprintf(s, sizeof s, "\033[%d;2;%u;%u;%um", base + 8, (colour >> 16) & 0xff,
             (colour >> 8) & 0xff, colour & 0xff);
  else if (colour & COLOUR_FLAG_256)
    snprintf(s, sizeof s, "\033[%d;5;%um", base + 8, colour & 0xff);
  else if (colour >= 0 && colour <= 7)
    snprintf(s, sizeof s, "\033[%dm", base + colour);
  else if (colour >= 90 && colour <= 97)
    snprintf(s, sizeof s, "\033[%dm", background ? colour + 10 : colour);
  else
    return nullptr;
  return s;
}

// Theme 1 is light, as colour_totheme reports it; any other value, including 0 for unknown,
// selects the dark option.
const char *colour_theme_option(int index, int theme) {
  if (index < 0 || index > 9)
    return nullptr;
  return theme == 1 ? colour_themes[index].light : colour_themes[index].dark;
}

int colour_theme_terminal_colour(int index) {
  if (index < 0 || index > 9)
    return 8;
  return colour_themes[index].fallback;
}

// Overwrites the pointers without freeing them, so use it on a new palette, not one that holds
// arrays.
void colour_palette_init(struct colour_palette *p) {
  p->fg = 8;
  p->bg = 8;
  p->palette = nullptr;
  p->default_palette = nullptr;
}

// Drops the overrides but keeps default_palette, whose entries then show through again.
void colour_palette_clear(struct colour_palette *p) {
  if (p == nullptr)
    return;
  p->fg = 8;
  p->bg = 8;
  free(p->palette);
  p->palette = nullptr;
}

// Releases both arrays, so both must come from the malloc family. The pointers are nulled, which
// makes a repeated call harmless.
void colour_palette_free(struct colour_palette *p) {
  if (p == nullptr)
    return;
  free(p->palette);
  p->palette = nullptr;
  free(p->default_palette);
  p->default_palette = nullptr;
}

// Looks up the replacement for an indexed colour, first in the overrides and then in the defaults;
// -1 means there is none. Basic 1 and palette entry 1 share a slot, and bright 91 uses slot 9.
// RGB, theme, default and terminal colours have no slot.
int colour_palette_get(struct colour_palette *p, int c) {
  if (p == nullptr)
    return -1;
  if (c >= 90 && c <= 97)
    c = 8 + c - 90;
  else if (c & COLOUR_FLAG_256)
    c &= ~COLOUR_FLAG_256;
  else if (c < 0 || c > 7)
    return -1;
  if (c > 255)
    return -1;
  if (p->palette != nullptr && p->palette[c] != -1)
    return p->palette[c];
  if (p->default_palette != nullptr && p->default_palette[c] != -1)
    return p->default_palette[c];
  return -1;
}

// Returns 1 when the slot was written, even with the value it already held, and 0 when nothing was
// done. Storing -1 removes an override.
int colour_palette_set(struct colour_palette *p, int n, int c) {
  if (p == nullptr || n < 0 || n > 255)
    return 0;
  if (c == -1 && p->palette == nullptr)
    return 0;
  if (c != -1 && p->palette == nullptr) {
    p->palette = static_cast<int *>(xcalloc(256, sizeof *p->palette));
    // Zero is a valid colour, black, so the zeroed array must be filled with -1 to mark every slot
    // unset.
    for (int i = 0; i < 256; i++)
      p->palette[i] = -1;
  }
  p->palette[n] = c;
  return 1;
}
