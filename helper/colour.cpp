/*
 * Converts colours between text and one int. A flag bit marks the low bits as RGB, a 256-colour
 * index or a theme index; without a flag, 0 to 7 are the basic colours, 8 is default, 9 is
 * terminal and 90 to 97 are the bright ones. Parsing returns -1 for text it does not recognise,
 * and that value prints as "none".
 */
#include "helper/colour.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "helper/compat.h"

static const char *const colour_theme_names[] = {
    "themeblack", "themewhite", "themelightgrey", "themedarkgrey", "themegreen",
    "themeyellow", "themered",  "themeblue",      "themecyan",     "thememagenta",
};

static const char *const colour_basic_names[] = {
    "black", "red", "green", "yellow", "blue", "magenta", "cyan", "white",
};

int colour_join_rgb(unsigned char r, unsigned char g, unsigned char b) {
  return (((int)r << 16) | ((int)g << 8) | (int)b) | COLOUR_FLAG_RGB;
}

// Names of the X.Org colour database are not known yet; the grey ramp is computed.
static int colour_byname(const char *name) {
  if (strncasecmp(name, "grey", 4) == 0 || strncasecmp(name, "gray", 4) == 0) {
    if (name[4] == '\0')
      return colour_join_rgb(190, 190, 190);
    const char *errstr;
    long long c = strtonum(name + 4, 0, 100, &errstr);
    if (errstr != nullptr)
      return -1;
    // Rounding matters: 100 * 2.55 falls just below 255 in floating point, and a bare cast would
    // give 254. "grey20" gives level 51, or #333333.
    auto level = (unsigned char)std::round((double)c * 2.55);
    return colour_join_rgb(level, level, level);
  }
  return -1;
}

int colour_fromstring(const char *s) {
  if (*s == '#' && strlen(s) == 7) {
    const char *cp;
    // Checked digit by digit because sscanf's %2x would also accept signs and leading spaces.
    for (cp = s + 1; *cp != '\0'; cp++) {
      if (!((*cp >= '0' && *cp <= '9') || (*cp >= 'a' && *cp <= 'f') || (*cp >= 'A' && *cp <= 'F')))
        break;
    }
    if (*cp != '\0')
      return -1;
    unsigned int r, g, b;
    if (sscanf(s + 1, "%2x%2x%2x", &r, &g, &b) != 3)
      return -1;
    return colour_join_rgb((unsigned char)r, (unsigned char)g, (unsigned char)b);
  }

  if (strncasecmp(s, "colour", 6) == 0 || strncasecmp(s, "color", 5) == 0) {
    const char *errstr;
    // The fifth letter tells the spellings apart: 'r' means "color", so 5 characters are skipped,
    // otherwise 6. With no number after the name, strtonum fails and the result is -1.
    long long n = strtonum(s + (s[4] == 'r' || s[4] == 'R' ? 5 : 6), 0, 255, &errstr);
    if (errstr != nullptr)
      return -1;
    return (int)n | COLOUR_FLAG_256;
  }

  if (strcasecmp(s, "default") == 0)
    return 8;
  if (strcasecmp(s, "terminal") == 0)
    return 9;
  for (int i = 0; i < 10; i++) {
    if (strcasecmp(s, colour_theme_names[i]) == 0)
      return i | COLOUR_FLAG_THEME;
  }
  // Each colour has four spellings: "red" and "1" give 1, "brightred" and "91" give 91.
  for (int i = 0; i < 8; i++) {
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

const char *colour_tostring(int c) {
  // Computed names share this buffer, so the next call may overwrite a string returned earlier.
  static char s[32];
  if (c == -1)
    return "none";
  if (c & COLOUR_FLAG_THEME) {
    int n = c & 0xff;
    // The index must be 0 to 9 with no bits set above the low byte except the theme flag.
    return (n <= 9 && (c & ~0xff) == COLOUR_FLAG_THEME) ? colour_theme_names[n] : "invalid";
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
  // The reverse of the parsing above: 91 - 90 = 1 selects "red" and gives "brightred".
  if (c >= 90 && c <= 97) {
    snprintf(s, sizeof s, "bright%s", colour_basic_names[c - 90]);
    return s;
  }
  return "invalid";
}
