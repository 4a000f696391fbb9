// The grid read as text: line lengths, character sets, cells written out with their escapes, and
// the names of flags and attributes for the log.
#include "helper/screen/grid.h"

#include <string>

#include "helper/base/compat.h"
#include "helper/screen/hyperlinks.h"
#include "helper/screen/screen.h"
#include "helper/base/xmalloc.h"
#include "helper/screen/grid_internal.h"

// Turns grid cells into strings: names of flag bits, measurements of a line, and the line's
// contents with optional terminal escape codes. The name functions scan small bit tables into
// static buffers, so a result lasts only until the next call of the same function. The measuring
// functions read cells one at a time and treat padding cells as columns belonging to the character
// on their left. Writing out a line compares each visible cell with the one before it and emits
// codes just for what changed, so the last cell must be carried from cell to cell, and from call
// to call when several lines form one stream.
struct grid_flag_name {
  int flag;
  const char *name;
};

static const char *grid_flags_string(int flags, const struct grid_flag_name *names, size_t n,
                                     char *buf, size_t len) {
  // The empty string doubles as the "nothing written yet" state: it decides whether a comma is
  // needed and, after the loop, whether NONE is returned. Bits missing from the table are silently
  // ignored, so NONE can also mean that only unlisted bits were set.
  buf[0] = '\0';
  for (size_t i = 0; i < n; i++) {
    if (!(flags & names[i].flag))
      continue;
    if (buf[0] != '\0')
      strlcat(buf, ",", len);
    strlcat(buf, names[i].name, len);
  }
  if (buf[0] == '\0')
    strlcpy(buf, "NONE", len);
  return buf;
}

const char *grid_line_flags_string(int flags) {
  static const struct grid_flag_name names[] = {
      {GRID_LINE_WRAPPED, "WRAPPED"},
      {GRID_LINE_EXTENDED, "EXTENDED"},
      {GRID_LINE_DEAD, "DEAD"},
      {GRID_LINE_START_PROMPT, "START_PROMPT"},
      {GRID_LINE_SECOND_PROMPT, "SECOND_PROMPT"},
      {GRID_LINE_START_COMMAND, "START_COMMAND"},
      {GRID_LINE_START_OUTPUT, "START_OUTPUT"},
      {GRID_LINE_END_OUTPUT, "END_OUTPUT"},
      {GRID_LINE_HYPERLINK, "HYPERLINK"},
  };
  static char buf[128];
  return grid_flags_string(flags, names, sizeof names / sizeof names[0], buf, sizeof buf);
}

const char *grid_cell_flags_string(int flags) {
  static const struct grid_flag_name names[] = {
      {GRID_FLAG_FG256, "FG256"},     {GRID_FLAG_BG256, "BG256"},
      {GRID_FLAG_PADDING, "PADDING"}, {GRID_FLAG_EXTENDED, "EXTENDED"},
      {GRID_FLAG_SELECTED, "SELECTED"}, {GRID_FLAG_CLEARED, "CLEARED"},
      {GRID_FLAG_TAB, "TAB"},         {GRID_FLAG_NOPALETTE, "NOPALETTE"},
  };
  static char buf[128];
  return grid_flags_string(flags, names, sizeof names / sizeof names[0], buf, sizeof buf);
}

const char *grid_cell_attr_string(int attr) {
  static const struct grid_flag_name names[] = {
      {GRID_ATTR_CHARSET, "CHARSET"},
      {GRID_ATTR_BRIGHT, "BRIGHT"},
      {GRID_ATTR_DIM, "DIM"},
      {GRID_ATTR_UNDERSCORE, "UNDERSCORE"},
      {GRID_ATTR_BLINK, "BLINK"},
      {GRID_ATTR_REVERSE, "REVERSE"},
      {GRID_ATTR_HIDDEN, "HIDDEN"},
      {GRID_ATTR_ITALICS, "ITALICS"},
      {GRID_ATTR_STRIKETHROUGH, "STRIKETHROUGH"},
      {GRID_ATTR_UNDERSCORE_2, "UNDERSCORE_2"},
      {GRID_ATTR_UNDERSCORE_3, "UNDERSCORE_3"},
      {GRID_ATTR_UNDERSCORE_4, "UNDERSCORE_4"},
      {GRID_ATTR_UNDERSCORE_5, "UNDERSCORE_5"},
      {GRID_ATTR_OVERLINE, "OVERLINE"},
  };
  static char buf[256];
  return grid_flags_string(attr, names, sizeof names / sizeof names[0], buf, sizeof buf);
}

// ---- Text ----------------------------------------------------------------------------------

static bool grid_cell_is_space(const struct grid_cell *gc) {
  // Padding is excluded first because it stands for part of a wider character, so it must count as
  // content and not as a blank.
  return !(gc->flags & GRID_FLAG_PADDING) && gc->data.size == 1 && gc->data.data[0] == ' ';
}

unsigned int grid_line_length(struct grid *gd, unsigned int py) {
  const struct grid_line *gl = grid_peek_line(gd, py);
  if (gl == nullptr)
    return 0;
  // Starts from the smaller of grid width and allocated cells, then walks left over trailing
  // spaces. Spaces between words are kept: "a b" followed by blanks gives 3.
  unsigned int px = gd->sx < gl->cellsize ? gd->sx : gl->cellsize;
  struct grid_cell gc;
  while (px > 0) {
    grid_get_cell(gd, px - 1, py, &gc);
    if (!grid_cell_is_space(&gc))
      break;
    px--;
  }
  return px;
}

// Gives the column of the last character rather than a count, stepping back over padding to where
// a wide character starts. With length 6 and column 5 padding a character at column 4, the result
// is 4. Zero means either an empty line or a last character in column 0.
unsigned int grid_line_limit(struct grid *gd, unsigned int py) {
  unsigned int px = grid_line_length(gd, py);
  if (px == 0)
    return 0;
  px--;
  struct grid_cell gc;
  while (px > 0) {
    grid_get_cell(gd, px, py, &gc);
    if (!(gc.flags & GRID_FLAG_PADDING))
      break;
    px--;
  }
  return px;
}

// Returns how many columns from px onward belong to a character in the set, or 0 if it is not in
// the set, so a caller can step over the whole match.
unsigned int grid_in_set(struct grid *gd, unsigned int px, unsigned int py, const char *set) {
  struct grid_cell gc;
  grid_get_cell(gd, px, py, &gc);
  bool has_tab = strchr(set, '\t') != nullptr, has_space = strchr(set, ' ') != nullptr;

  // Walks left to the cell that owns the padding, counting the steps, and returns the columns
  // left. For a tab of width 8 starting at column 0, px 3 takes three steps and gives 5.
  if (gc.flags & GRID_FLAG_PADDING) {
    if (!has_tab && !has_space)
      return 0;
    unsigned int n = 0;
    struct grid_cell owner;
    unsigned int x = px;
    do {
      if (x == 0)
        return 0;
      x--;
      n++;
      grid_get_cell(gd, x, py, &owner);
    } while (owner.flags & GRID_FLAG_PADDING);
    if (owner.flags & GRID_FLAG_TAB)
      return owner.data.width > n ? owner.data.width - n : 0;
    if (has_space && utf8_has_whitespace(&owner.data))
      return owner.data.width > n ? owner.data.width - n : 0;
    return 0;
  }
  // A tab matches a set holding either a tab or a space.
  if (gc.flags & GRID_FLAG_TAB) {
    if (has_tab || has_space)
      return gc.data.width;
  }
  if (has_space && utf8_has_whitespace(&gc.data))
    return gc.data.width > 0 ? gc.data.width : 1;
  return utf8_cstrhas(set, &gc.data) ? 1 : 0;
}

namespace {

struct grid_string_attr {
  int mask;
  const char *code;
};

// GRID_ATTR_CHARSET is absent because it is switched with the shift-out and shift-in control
// characters, not with an SGR parameter.
const grid_string_attr grid_string_attrs[] = {
    {GRID_ATTR_BRIGHT, "1"},       {GRID_ATTR_DIM, "2"},          {GRID_ATTR_ITALICS, "3"},
    {GRID_ATTR_UNDERSCORE, "4"},   {GRID_ATTR_BLINK, "5"},        {GRID_ATTR_REVERSE, "7"},
    {GRID_ATTR_HIDDEN, "8"},       {GRID_ATTR_STRIKETHROUGH, "9"}, {GRID_ATTR_UNDERSCORE_2, "4:2"},
    {GRID_ATTR_UNDERSCORE_3, "4:3"}, {GRID_ATTR_UNDERSCORE_4, "4:4"},
    {GRID_ATTR_UNDERSCORE_5, "4:5"}, {GRID_ATTR_OVERLINE, "53"},
};

// The SGR parameters of a colour; base is 30 (foreground), 40 (background) or 50 (underscore).
unsigned int grid_string_colour(int c, int base, int *values) {
  unsigned int n = 0;
  if (c == -1)
    return 0;
  // Theme colours are resolved to a terminal colour first, where 8 means default: 39, 49 or 59
  // depending on base.
  if (c & COLOUR_FLAG_THEME) {
    int tc = colour_theme_terminal_colour(c & 0xff);
    if (base == 50) {
      if (tc == 8) {
        values[n++] = 59;
      } else {
        values[n++] = 58;
        values[n++] = 5;
        values[n++] = tc;
      }
    } else {
      values[n++] = tc == 8 ? base + 9 : base + tc;
    }
  } else if (c & COLOUR_FLAG_256) {
    values[n++] = base + 8;
    values[n++] = 5;
    values[n++] = c & 0xff;
  } else if (c & COLOUR_FLAG_RGB) {
    // For example, RGB bits 0x123456 as a foreground give 38, 2, 18, 52, 86. Five values is the
    // longest result, which fits the callers' arrays of eight.
    values[n++] = base + 8;
    values[n++] = 2;
    values[n++] = (c >> 16) & 0xff;
    values[n++] = (c >> 8) & 0xff;
    values[n++] = c & 0xff;
  } else if (base != 50) {
    if (c >= 0 && c <= 7)
      values[n++] = base + c;
    else if (c == 8)
      values[n++] = base + 9;
    else if (c >= 90 && c <= 97)
      values[n++] = base == 30 ? c : c + 10;
  }
  return n;
}

// Longest code text built for one cell; longer material is cut.
constexpr size_t GRID_STRING_CODE_MAX = 8192;
// A hyperlink whose URI and id reach this many bytes is not written (it would not fit the code
// buffer with its introducer and terminator).
constexpr size_t GRID_STRING_LINK_MAX = 8175;

void grid_string_cells_code(const struct grid_cell *lastgc, const struct grid_cell *gc,
                            std::string &code, bool escape, struct screen *s, int *has_link) {
  // With escape set, the codes are spelled out as printable text, a backslash and octal digits,
  // instead of the control byte.
  const char *esc = escape ? "\\033" : "\033";
  int attr = gc->attr, lastattr = lastgc->attr;
  const char *params[32];
  unsigned int n = 0;
  bool reset = false;

  // Attributes are switched off only by a full reset, so losing a single one forces it.
  for (const auto &a : grid_string_attrs) {
    if ((lastattr & a.mask) && !(attr & a.mask)) {
      reset = true;
      break;
    }
  }
  // A default underscore colour produces no parameters of its own, so a reset is what removes the
  // old one.
  if (lastgc->us != 8 && gc->us == 8)
    reset = true;
  if (reset) {
    params[n++] = "0";
    // After the reset every attribute still wanted must be sent again, so the old ones are
    // forgotten. Going from bright and underscore to underscore alone gives "0;4". The charset bit
    // survives because SGR 0 does not touch it.
    lastattr &= GRID_ATTR_CHARSET;
  }
  for (const auto &a : grid_string_attrs) {
    if ((attr & a.mask) && !(lastattr & a.mask))
      params[n++] = a.code;
  }
  if (n > 0) {
    code += esc;
    code += '[';
    for (unsigned int i = 0; i < n; i++) {
      if (i != 0)
        code += ';';
      code += params[i];
    }
    code += 'm';
  }

  const struct {
    int now, last, base;
  } colours[] = {
      {gc->fg, lastgc->fg, 30},
      {gc->bg, lastgc->bg, 40},
      {gc->us, lastgc->us, 50},
  };
  for (const auto &c : colours) {
    int newc[8], oldc[8];
    unsigned int nnew = grid_string_colour(c.now, c.base, newc);
    unsigned int nold = grid_string_colour(c.last, c.base, oldc);
    if (nnew == 0)
      continue;
    bool differs = nnew != nold || memcmp(newc, oldc, nnew * sizeof newc[0]) != 0;
    // A reset also clears colours, so an unchanged colour has to be repeated after one.
    if (!differs && !reset)
      continue;
    // The reset has already restored the default foreground and background.
    if (reset && nnew == 1 && (newc[0] == 39 || newc[0] == 49))
      continue;
    code += esc;
    code += '[';
    for (unsigned int i = 0; i < nnew; i++) {
      if (i != 0)
        code += ';';
      code += std::to_string(newc[i]);
    }
    code += 'm';
  }

  if ((attr & GRID_ATTR_CHARSET) && !(lastattr & GRID_ATTR_CHARSET))
    code += escape ? "\\016" : "\016";
  if (!(attr & GRID_ATTR_CHARSET) && (lastattr & GRID_ATTR_CHARSET))
    code += escape ? "\\017" : "\017";

  if (s != nullptr && s->hyperlinks != nullptr && lastgc->link != gc->link) {
    const char *uri, *id;
    // A failed lookup is treated as no link, and the closing sequence is written only if has_link
    // says one is open.
    if (hyperlinks_get(s->hyperlinks, gc->link, &uri, &id, nullptr)) {
      if (strlen(uri) + strlen(id) < GRID_STRING_LINK_MAX) {
        code += esc;
        code += "]8;";
        // Without an id the parameter field stays empty, but its semicolon is still required
        // before the URI.
        if (*id != '\0') {
          code += "id=";
          code += id;
        }
        code += ';';
        code += uri;
        code += esc;
        code += escape ? "\\\\" : "\\";
        *has_link = 1;
      } else {
        *has_link = 0;
      }
    } else if (*has_link) {
      code += esc;
      code += "]8;;";
      code += esc;
      code += escape ? "\\\\" : "\\";
      *has_link = 0;
    }
  }
  if (code.size() > GRID_STRING_CODE_MAX)
    code.resize(GRID_STRING_CODE_MAX);
}

}  // namespace

char *grid_string_cells(struct grid *gd, unsigned int px, unsigned int py, unsigned int nx,
                        struct grid_cell **lastgc, int flags, struct screen *s) {
  // Shared by all callers that pass a pointer to null, and it outlives the call so the caller can
  // hand the same pointer back for the next line. Starting another such walk overwrites it.
  static struct grid_cell lastgc1;
  bool with_codes = (flags & GRID_STRING_CODES) != 0;
  bool escape = (flags & GRID_STRING_ESCAPE) != 0;

  if (lastgc != nullptr && *lastgc == nullptr) {
    memcpy(&lastgc1, &grid_default_cell, sizeof lastgc1);
    *lastgc = &lastgc1;
  }

  const struct grid_line *gl = grid_peek_line(gd, py);
  if (gl == nullptr)
    return xstrdup("");
  unsigned int end = (flags & GRID_STRING_ALL_CELLS) ? gl->cellsize : gl->cellused;
  // Clips the range to the cells present: px 5 and nx 10 on a line with 8 used cells reads columns
  // 5 to 7.
  if (px + nx < end)
    end = px + nx;

  std::string buf, code;
  int has_link = 0;
  struct grid_cell gc;
  for (unsigned int xx = px; xx < end; xx++) {
    grid_get_cell(gd, xx, py, &gc);
    // The owning cell already supplied the whole character, so padding would add stray output. It
    // also leaves the last cell untouched.
    if (gc.flags & GRID_FLAG_PADDING)
      continue;
    if (with_codes && lastgc != nullptr) {
      code.clear();
      grid_string_cells_code(*lastgc, &gc, code, escape, s, &has_link);
      memcpy(*lastgc, &gc, sizeof gc);
      buf += code;
    }
    // One tab character stands for the full width, its remaining columns being skipped as padding.
    if (gc.flags & GRID_FLAG_TAB) {
      buf += '\t';
    } else if (escape && gc.data.size == 1 && gc.data.data[0] == '\\') {
      buf += "\\\\";
    } else {
      buf.append((const char *)gc.data.data, gc.data.size);
    }
  }
  // Closes a link still open at the end so it does not spill over into text printed afterwards.
  if (has_link) {
    buf += escape ? "\\033]8;;\\033\\\\" : "\033]8;;\033\\";
  }
  if (flags & GRID_STRING_TRIM) {
    while (!buf.empty() && buf.back() == ' ')
      buf.pop_back();
  }
  // The result is a heap copy owned by the caller, as is the empty string returned for a missing
  // line.
  return xstrdup(buf.c_str());
}
