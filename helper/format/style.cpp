/*
 * Turns style texts such as "fg=red,bold" into a style record and prints a record back as text
 * that parses to the same settings. style_parse cuts the text into tokens and hands them in order
 * to style_parse_token, which writes straight into the record and passes range tokens on to
 * style_parse_range. When a token is refused, style_parse puts back the copy it took at the start.
 * Links are kept in the record as numbers into one shared store, created by the first link token
 * and read again by style_link. Callers fill the record with style_set before the first parse.
 */
#include "helper/format/style.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "helper/base/attributes.h"
#include "helper/base/colour.h"
#include "helper/base/compat.h"
#include "helper/screen/hyperlinks.h"
#include "helper/base/log.h"
#include "helper/format/format.h"
#include "helper/format/options.h"
#include "helper/screen/grid.h"

// Colour 8 means "default": style_parse_token replaces it with the base's colour, and
// style_tostring prints nothing for it.
const struct style_cell style_default_cell = {0, 0, 8, 8, 8, 0};

// Every style starts from this; its underscore colour is 0, unlike the default cell's.
const struct style style_default = {
    {0, 0, 8, 8, 0, 0}, 0, 0, 8, STYLE_ALIGN_DEFAULT, STYLE_LIST_OFF, STYLE_RANGE_NONE, 0, "",
    -1, 0, -1, STYLE_DEFAULT_BASE, 0};

// Links named by styles, shared by every style of the process and never freed.
static struct hyperlinks *style_hyperlinks;

// Longest style token accepted.
static const size_t STYLE_TOKEN_MAX = 255;

// strlcpy cuts a text that is too long and still terminates it, so a long user range is shortened
// rather than refused.
static void style_set_range_string(struct style *sy, const char *s) {
  strlcpy(sy->range_string, s, sizeof sy->range_string);
}

// Returns 0 when a range token was applied or ignored, -1 when it is malformed.
static int style_parse_range(struct style *sy, const char *tmp) {
  // Splits at the first bar: "pane|%7" gives a kind of length 4 and the argument "%7". Later bars
  // stay in the argument, so "user|a|b" keeps "a|b".
  const char *found = strchr(tmp, '|');
  if (found != nullptr) {
    size_t kindlen = (size_t)(found - tmp);
    const char *arg = found + 1;
    if (*arg == '\0')
      return -1;
    const char *errstr;
    long long n;
    // Left and right ranges take no argument, so "left|x" is an error.
    if (kindlen == 4 && strncasecmp(tmp, "left", 4) == 0)
      return -1;
    if (kindlen == 5 && strncasecmp(tmp, "right", 5) == 0)
      return -1;
    if (kindlen == 7 && strncasecmp(tmp, "control", 7) == 0) {
      // strtonum leaves errstr null on success. The record is changed only after that check.
      n = strtonum(arg, 0, 9, &errstr);
      if (errstr != nullptr)
        return -1;
      sy->range_type = STYLE_RANGE_CONTROL;
      sy->range_argument = (unsigned int)n;
      // Clears the text that an earlier user range in the same style may have left.
      style_set_range_string(sy, "");
    } else if (kindlen == 4 && strncasecmp(tmp, "pane", 4) == 0) {
      // The sign is required: "pane|%7" gives 7 while "pane|7" is refused. The upper limit is the
      // largest 32-bit unsigned value, so the cast below loses nothing.
      if (*arg != '%' || arg[1] == '\0')
        return -1;
      n = strtonum(arg + 1, 0, 4294967295LL, &errstr);
      if (errstr != nullptr)
        return -1;
      sy->range_type = STYLE_RANGE_PANE;
      sy->range_argument = (unsigned int)n;
      style_set_range_string(sy, "");
    } else if (kindlen == 6 && strncasecmp(tmp, "window", 6) == 0) {
      n = strtonum(arg, 0, 4294967295LL, &errstr);
      if (errstr != nullptr)
        return -1;
      sy->range_type = STYLE_RANGE_WINDOW;
      sy->range_argument = (unsigned int)n;
      style_set_range_string(sy, "");
    } else if (kindlen == 7 && strncasecmp(tmp, "session", 7) == 0) {
      if (*arg != '$' || arg[1] == '\0')
        return -1;
      n = strtonum(arg + 1, 0, 4294967295LL, &errstr);
      if (errstr != nullptr)
        return -1;
      sy->range_type = STYLE_RANGE_SESSION;
      sy->range_argument = (unsigned int)n;
      style_set_range_string(sy, "");
    } else if (kindlen == 4 && strncasecmp(tmp, "user", 4) == 0) {
      sy->range_type = STYLE_RANGE_USER;
      sy->range_argument = 0;
      style_set_range_string(sy, arg);
    }
    // A kind that matched no branch also ends here: "other|x" succeeds and leaves the record as it
    // was.
    return 0;
  }
  if (strcasecmp(tmp, "left") == 0) {
    sy->range_type = STYLE_RANGE_LEFT;
    sy->range_argument = 0;
    style_set_range_string(sy, "");
  } else if (strcasecmp(tmp, "right") == 0) {
    sy->range_type = STYLE_RANGE_RIGHT;
    sy->range_argument = 0;
    style_set_range_string(sy, "");
  } else if (strcasecmp(tmp, "control") == 0 || strcasecmp(tmp, "pane") == 0 ||
             strcasecmp(tmp, "window") == 0 || strcasecmp(tmp, "session") == 0 ||
             strcasecmp(tmp, "user") == 0) {
    // These kinds need an argument and are errors without one, whereas an unknown word falls
    // through and is ignored.
    return -1;
  }
  return 0;
}

// Applies one token; returns -1 when it is not valid.
static int style_parse_token(struct style *sy, const struct style_cell *base, const char *tmp) {
  size_t end = strlen(tmp);
  int value;
  const char *errstr;
  long long n;

  // The order of the tests matters: whole words such as "nolist", "norange" and "none" must come
  // before the general "no" prefix, which would look up the rest as an attribute name.
  if (strcasecmp(tmp, "default") == 0) {
    // Resets the cell and the link only; alignment, list, range, fill, width and padding keep what
    // earlier tokens set.
    sy->gc.fg = base->fg;
    sy->gc.bg = base->bg;
    sy->gc.us = base->us;
    sy->gc.attr = base->attr;
    sy->gc.flags = base->flags;
    sy->link = 0;
  } else if (strcasecmp(tmp, "ignore") == 0) {
    sy->ignore = 1;
  } else if (strcasecmp(tmp, "noignore") == 0) {
    sy->ignore = 0;
  } else if (strcasecmp(tmp, "push-default") == 0) {
    sy->default_type = STYLE_DEFAULT_PUSH;
  } else if (strcasecmp(tmp, "pop-default") == 0) {
    sy->default_type = STYLE_DEFAULT_POP;
  } else if (strcasecmp(tmp, "set-default") == 0) {
    sy->default_type = STYLE_DEFAULT_SET;
  } else if (strcasecmp(tmp, "nolist") == 0) {
    sy->list = STYLE_LIST_OFF;
  } else if (strncasecmp(tmp, "list=", 5) == 0) {
    if (strcasecmp(tmp + 5, "on") == 0)
      sy->list = STYLE_LIST_ON;
    else if (strcasecmp(tmp + 5, "focus") == 0)
      sy->list = STYLE_LIST_FOCUS;
    else if (strcasecmp(tmp + 5, "left-marker") == 0)
      sy->list = STYLE_LIST_LEFT_MARKER;
    else if (strcasecmp(tmp + 5, "right-marker") == 0)
      sy->list = STYLE_LIST_RIGHT_MARKER;
    else
      return -1;
  } else if (strcasecmp(tmp, "norange") == 0) {
    sy->range_type = STYLE_RANGE_NONE;
    sy->range_argument = 0;
    style_set_range_string(sy, "");
  } else if (end > 6 && strncasecmp(tmp, "range=", 6) == 0) {
    return style_parse_range(sy, tmp + 6);
  } else if (strcasecmp(tmp, "noalign") == 0) {
    sy->align = STYLE_ALIGN_DEFAULT;
  } else if (end > 6 && strncasecmp(tmp, "align=", 6) == 0) {
    if (strcasecmp(tmp + 6, "left") == 0)
      sy->align = STYLE_ALIGN_LEFT;
    else if (strcasecmp(tmp + 6, "centre") == 0)
      sy->align = STYLE_ALIGN_CENTRE;
    else if (strcasecmp(tmp + 6, "right") == 0)
      sy->align = STYLE_ALIGN_RIGHT;
    else if (strcasecmp(tmp + 6, "absolute-centre") == 0)
      sy->align = STYLE_ALIGN_ABSOLUTE_CENTRE;
    else
      return -1;
  } else if (end > 5 && strncasecmp(tmp, "fill=", 5) == 0) {
    if ((value = colour_fromstring(tmp + 5)) == -1)
      return -1;
    sy->fill = value;
  } else if (end > 4 && strncasecmp(tmp, "dim=", 4) == 0) {
    // The token is const, so the percent sign is cut from a copy: "dim=50%" and "dim=50" both give
    // 50. The copy can hold the longest token, so nothing is lost.
    char number[STYLE_TOKEN_MAX + 1];
    strlcpy(number, tmp + 4, sizeof number);
    size_t len = strlen(number);
    if (len > 0 && number[len - 1] == '%')
      number[len - 1] = '\0';
    n = strtonum(number, 0, 100, &errstr);
    if (errstr != nullptr)
      return -1;
    sy->dim = (int)n;
  } else if (end > 3 && strncasecmp(tmp + 1, "g=", 2) == 0) {
    // Serves "fg=" and "bg=" together by matching from the second letter; the first letter is
    // checked below, so "xg=red" is refused even though its colour is valid.
    if ((value = colour_fromstring(tmp + 3)) == -1)
      return -1;
    if (*tmp == 'f' || *tmp == 'F')
      sy->gc.fg = value != 8 ? value : base->fg;
    else if (*tmp == 'b' || *tmp == 'B')
      sy->gc.bg = value != 8 ? value : base->bg;
    else
      return -1;
  } else if (end > 3 && strncasecmp(tmp, "us=", 3) == 0) {
    if ((value = colour_fromstring(tmp + 3)) == -1)
      return -1;
    sy->gc.us = value != 8 ? value : base->us;
  } else if (strcasecmp(tmp, "none") == 0) {
    sy->gc.attr = 0;
  } else if (end > 2 && strncasecmp(tmp, "no", 2) == 0) {
    // These two words are matched with exact case, unlike the words above: "NOLINK" goes on to the
    // attribute lookup and fails there.
    if (strcmp(tmp + 2, "link") == 0) {
      sy->link = 0;
    } else if (strcmp(tmp + 2, "attr") == 0) {
      // Unlike the other "no" words this one sets a bit instead of clearing some.
      sy->gc.attr |= GRID_ATTR_NOATTR;
    } else {
      if ((value = attributes_fromstring(tmp + 2)) == -1)
        return -1;
      // Clears just the named bits, so "bold,italics,noitalics" leaves bold set.
      sy->gc.attr &= (unsigned short)~value;
    }
  } else if (end > 6 && strncasecmp(tmp, "width=", 6) == 0) {
    // A one-character value is read as a plain number, so "width=5" is 5 and "width=%" fails in
    // strtonum. Longer values ending in a percent sign take the other branch.
    if (end == 7 || tmp[end - 1] != '%') {
      n = strtonum(tmp + 6, 0, 4294967295LL, &errstr);
      if (errstr != nullptr)
        return -1;
      sy->width = (int)n;
      sy->width_percentage = 0;
    } else {
      char number[STYLE_TOKEN_MAX + 1];
      strlcpy(number, tmp + 6, sizeof number);
      number[strlen(number) - 1] = '\0';
      // A percentage is limited to 100, so "width=150%" is refused although "width=150" is
      // accepted.
      n = strtonum(number, 0, 100, &errstr);
      if (errstr != nullptr)
        return -1;
      sy->width = (int)n;
      sy->width_percentage = 1;
    }
  } else if (end > 4 && strncasecmp(tmp, "pad=", 4) == 0) {
    n = strtonum(tmp + 4, 0, 4294967295LL, &errstr);
    if (errstr != nullptr)
      return -1;
    sy->pad = (int)n;
  } else if (strncasecmp(tmp, "link=", 5) == 0) {
    if (tmp[5] == '\0') {
      sy->link = 0;
    } else {
      // Created on first use, which is why style_link has to cope with a store that does not exist
      // yet.
      if (style_hyperlinks == nullptr)
        style_hyperlinks = hyperlinks_init();
      sy->link = hyperlinks_put(style_hyperlinks, tmp + 5, tmp + 5);
    }
  } else {
    if ((value = attributes_fromstring(tmp)) == -1)
      return -1;
    sy->gc.attr |= (unsigned short)value;
  }
  return 0;
}

// Applies the tokens over what sy already holds, so settings that are not named survive, and an
// empty text changes nothing. base is consulted only for "default" and for default colours.
// Returns 0, or -1 with sy as it was.
int style_parse(struct style *sy, const struct style_cell *base, const char *in) {
  if (*in == '\0')
    return 0;
  struct style saved;
  // Tokens write directly into sy, so without this copy a bad token late in the text would leave
  // the earlier ones applied.
  style_copy(&saved, sy);
  log_debug("%s: %s", __func__, in);

  const char delimiters[] = " ,\n";
  do {
    in += strspn(in, delimiters);
    // Reached when the rest is delimiters, as in " , ,"; such a text is valid and sets nothing.
    if (*in == '\0')
      break;
    size_t end = strcspn(in, delimiters);
    // A token of 255 characters still fits tmp with its terminator; a longer one makes the whole
    // text fail.
    if (end > STYLE_TOKEN_MAX)
      goto error;
    char tmp[STYLE_TOKEN_MAX + 1];
    memcpy(tmp, in, end);
    tmp[end] = '\0';
    log_debug("%s: %s", __func__, tmp);
    if (style_parse_token(sy, base, tmp) != 0)
      goto error;
    in += end;
  } while (*in != '\0');
  return 0;

error:
  style_copy(sy, &saved);
  return -1;
}

// Makes a style from the base with just the foreground taken from a colour text. sy is reset
// before the text is read, so on failure it holds the plain base style and not its former
// contents.
int style_parse_colour(struct style *sy, const struct style_cell *base, const char *in) {
  style_set(sy, base);
  if (*in == '\0') {
    // An empty text gives -1, which differs from 8, the default colour.
    sy->gc.fg = -1;
    return 0;
  }
  int c = colour_fromstring(in);
  if (c == -1)
    return -1;
  sy->gc.fg = c == 8 ? base->fg : c;
  return 0;
}

// Resets the fields outside the cell as well, so nothing of the style's earlier contents remains.
void style_set(struct style *sy, const struct style_cell *gc) {
  *sy = style_default;
  sy->gc = *gc;
}

void style_copy(struct style *dst, struct style *src) {
  *dst = *src;
}

// Returns a static buffer that the next call overwrites, or a literal; callers that keep the text
// must copy it. Fields still at their defaults are left out.
const char *style_tostring(struct style *sy) {
  static char s[2048];
  const char *comma = "";
  *s = '\0';
  size_t off = 0;
  // The formats begin with %s for the separator, which is empty for the first piece and a comma
  // afterwards.
  auto add = [&](const char *fmt, const char *a) {
    int n = snprintf(s + off, sizeof s - off, fmt, comma, a);
    // The offset moves only past a piece that fitted whole, so it stays below the buffer size and
    // the remaining size cannot wrap round.
    if (n > 0 && (size_t)n < sizeof s - off)
      off += (size_t)n;
    comma = ",";
  };
  char tmp[32];

  // Indexed by the enum value, so the order here must follow the enum. The same holds for the two
  // tables below.
  static const char *const lists[] = {"", "on", "focus", "left-marker", "right-marker"};
  if (sy->list != STYLE_LIST_OFF)
    add("%slist=%s", lists[sy->list]);
  if (sy->range_type != STYLE_RANGE_NONE) {
    switch (sy->range_type) {
    case STYLE_RANGE_LEFT: snprintf(tmp, sizeof tmp, "left"); break;
    case STYLE_RANGE_RIGHT: snprintf(tmp, sizeof tmp, "right"); break;
    // Writes the sign that style_parse_range demands: argument 7 becomes "pane|%7".
    case STYLE_RANGE_PANE: snprintf(tmp, sizeof tmp, "pane|%%%u", sy->range_argument); break;
    case STYLE_RANGE_WINDOW: snprintf(tmp, sizeof tmp, "window|%u", sy->range_argument); break;
    case STYLE_RANGE_SESSION: snprintf(tmp, sizeof tmp, "session|$%u", sy->range_argument); break;
    case STYLE_RANGE_USER: snprintf(tmp, sizeof tmp, "user|%s", sy->range_string); break;
    case STYLE_RANGE_CONTROL: snprintf(tmp, sizeof tmp, "control|%u", sy->range_argument); break;
    default: tmp[0] = '\0'; break;
    }
    add("%srange=%s", tmp);
  }
  static const char *const aligns[] = {"", "left", "centre", "right", "absolute-centre"};
  if (sy->align != STYLE_ALIGN_DEFAULT)
    add("%salign=%s", aligns[sy->align]);
  static const char *const defaults[] = {"", "push-default", "pop-default", "set-default"};
  if (sy->default_type != STYLE_DEFAULT_BASE)
    add("%s%s", defaults[sy->default_type]);
  if (sy->fill != 8)
    add("%sfill=%s", colour_tostring(sy->fill));
  if (sy->dim != 0) {
    snprintf(tmp, sizeof tmp, "%d%%", sy->dim);
    add("%sdim=%s", tmp);
  }
  if (sy->gc.fg != 8)
    add("%sfg=%s", colour_tostring(sy->gc.fg));
  if (sy->gc.bg != 8)
    add("%sbg=%s", colour_tostring(sy->gc.bg));
  if (sy->gc.us != 8)
    add("%sus=%s", colour_tostring(sy->gc.us));
  if (sy->gc.attr != 0)
    add("%s%s", attributes_tostring(sy->gc.attr));
  // Negative means unset, so a width of 0 is still printed; padding works the same way.
  if (sy->width >= 0) {
    snprintf(tmp, sizeof tmp, "%d%s", sy->width, sy->width_percentage ? "%" : "");
    add("%swidth=%s", tmp);
  }
  if (sy->pad >= 0) {
    snprintf(tmp, sizeof tmp, "%d", sy->pad);
    add("%spad=%s", tmp);
  }
  const char *uri = style_link(sy);
  if (uri != nullptr)
    add("%slink=%s", uri);
  // With nothing to print the result is a word that style_parse accepts, not an empty text.
  if (*s == '\0')
    return "default";
  return s;
}

// Link number 0 means no link. A null result also covers a number that the store does not know.
const char *style_link(struct style *sy) {
  const char *uri;
  if (sy->link == 0 || style_hyperlinks == nullptr)
    return nullptr;
  if (!hyperlinks_get(style_hyperlinks, sy->link, &uri, nullptr, nullptr))
    return nullptr;
  return uri;
}

// A range includes its start column and excludes its end. The result points into the vector, so it
// must not be used after the vector has changed.
const struct style_range *style_ranges_get_range(const std::vector<struct style_range> *srs,
                                                 unsigned int x) {
  if (srs == nullptr)
    return nullptr;
  for (const struct style_range &sr : *srs) {
    if (x >= sr.start && x < sr.end)
      return &sr;
  }
  return nullptr;
}
