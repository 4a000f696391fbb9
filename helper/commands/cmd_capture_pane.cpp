// capture-pane: a pane's screen and history as text (or a dump of its grid, or the bytes its
// parser holds) into a paste buffer or to the client; clear-history: drop a pane's history and,
// with -S, everything on the screen but the line the cursor is on.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <event2/buffer.h>
#include <string>
#include <unordered_set>

#include "helper/base/colour.h"
#include "helper/base/compat.h"
#include "helper/base/utf8.h"
#include "helper/base/xmalloc.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/ipc/control.h"
#include "helper/ipc/file.h"
#include "helper/ipc/server_client.h"
#include "helper/mode/window_copy.h"
#include "helper/mode/window_mode.h"
#include "helper/screen/grid.h"
#include "helper/screen/hyperlinks.h"
#include "helper/screen/input.h"
#include "helper/screen/screen.h"
#include "helper/session/paste.h"
#include "helper/ipc/server_fn.h"
#include "helper/session/window.h"

static enum cmd_retval cmd_capture_pane_exec(struct cmd *self, struct cmdq_item *item);
static enum cmd_retval cmd_clear_history_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_capture_pane_entry = {
    .name = "capture-pane",
    .alias = "capturep",
    .args = {"ab:CeE:FHIJLMNpPqRS:Tt:", 0, 0, nullptr},
    .usage = "[-aCeFHIJLMNpPqRT] [-b buffer-name] [-E end-line] [-S start-line] [-t target-pane]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_capture_pane_exec,
};

const struct cmd_entry cmd_clear_history_entry = {
    .name = "clear-history",
    .alias = "clearhist",
    .args = {"HSt:", 0, 0, nullptr},
    .usage = "[-HS] [-t target-pane]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_clear_history_exec,
};

// The bytes the pane's parser holds while inside a sequence.
static void cmd_capture_pane_pending(std::string &out, struct args *args, struct window_pane *wp) {
  struct evbuffer *pending = wp->ictx != nullptr ? input_pending(wp->ictx) : nullptr;
  if (pending == nullptr)
    return;
  size_t len = evbuffer_get_length(pending);
  const auto *data = static_cast<const unsigned char *>(evbuffer_pullup(pending, -1));
  if (!args_has(args, 'C')) {
    out.append(reinterpret_cast<const char *>(data), len);
    return;
  }
  for (size_t i = 0; i < len; i++) {
    if (data[i] < ' ' || data[i] == '\\') {
      char tmp[8];
      snprintf(tmp, sizeof tmp, "\\%03hho", data[i]);
      out += tmp;
    } else
      out += (char)data[i];
  }
}

// The grid line by line and cell by cell, history first.
static void cmd_capture_pane_dump(std::string &out, struct window_pane *wp) {
  struct grid *gd = wp->base.grid;
  char *line;
  xasprintf(&line, "G %ux%u (%u/%u)\n", gd->sx, gd->sy, gd->hsize, gd->hlimit);
  out += line;
  free(line);

  for (unsigned int y = 0; y < gd->hsize + gd->sy; y++) {
    const struct grid_line *gl = grid_peek_line(gd, y);
    int flags = gl->flags & ~GRID_LINE_STORAGE;
    char rel[16] = "-";
    if (y >= gd->hsize)
      snprintf(rel, sizeof rel, "%u", y - gd->hsize);
    if (gl->flags & GRID_LINE_PROMPT_MARKS) {
      struct grid_line_marks marks = grid_line_get_marks(gl);
      xasprintf(&line, "\tL %u (%s) flags=%s[%x] %u/%u osc133=%u,%u,%u,%u,%u\n", y, rel,
                grid_line_flags_string(flags), flags, gl->cellused, gl->cellsize, marks.prompt_x,
                marks.command_x, marks.output_x, marks.end_x, marks.exit_status);
    } else {
      xasprintf(&line, "\tL %u (%s) flags=%s[%x] %u/%u\n", y, rel,
                grid_line_flags_string(flags), flags, gl->cellused, gl->cellsize);
    }
    out += line;
    free(line);

    for (unsigned int x = 0; x < gl->cellused; x++) {
      struct grid_cell gc;
      grid_get_cell(gd, x, y, &gc);
      char *data;
      utf8_stravisx(&data, reinterpret_cast<const char *>(gc.data.data), gc.data.size,
                    VIS_OCTAL | VIS_CSTYLE | VIS_TAB | VIS_NL);
      // The flag and colour texts live in static buffers: each is copied before the next call.
      std::string flags = grid_cell_flags_string(gc.flags);
      std::string attr = grid_cell_attr_string(gc.attr);
      std::string fg = colour_tostring(gc.fg);
      std::string bg = colour_tostring(gc.bg);
      std::string us = colour_tostring(gc.us);
      const char *uri = nullptr, *linkid = nullptr;
      if (gc.link == 0 || wp->base.hyperlinks == nullptr ||
          !hyperlinks_get(wp->base.hyperlinks, gc.link, &uri, nullptr, &linkid)) {
        uri = nullptr;
        linkid = nullptr;
      }
      xasprintf(&line,
                "\t\tC %u,%u data=(%u,%u,%s) flags=%s[%x] attr=%s[%x] fg=%s bg=%s us=%s "
                "link=%s linkid=%s\n",
                y, x, (unsigned int)gc.data.size, (unsigned int)gc.data.width, data,
                flags.c_str(), gc.flags, attr.c_str(), gc.attr, fg.c_str(), bg.c_str(),
                us.c_str(), uri != nullptr ? uri : "NONE", linkid != nullptr ? linkid : "NONE");
      out += line;
      free(line);
      free(data);
    }
  }
}

// One end of the range as an absolute line: "-" is the dash_line, no value or a bad one the
// fallback; the result never passes the last visible line.
static unsigned int cmd_capture_pane_line(struct args *args, u_char flag, struct cmdq_item *item,
                                          struct grid *gd, unsigned int dash_line,
                                          unsigned int fallback) {
  unsigned int last = gd->hsize + gd->sy - 1;
  const char *value = args_get(args, flag);
  unsigned int line;
  if (value != nullptr && strcmp(value, "-") == 0)
    line = dash_line;
  else {
    char *cause = nullptr;
    long long n = args_strtonum_and_expand(args, flag, INT_MIN, SHRT_MAX, item, &cause);
    if (cause != nullptr) {
      free(cause);
      line = fallback;
    } else if (n < 0 && (unsigned long long)-n > gd->hsize)
      line = 0;
    else
      line = (unsigned int)((long long)gd->hsize + n);
  }
  return line > last ? last : line;
}

// The flags of a line as letters for -F.
static void cmd_capture_pane_line_flags(std::string &out, const struct grid_line *gl) {
  size_t before = out.size();
  if (gl->flags & GRID_LINE_DEAD)
    out += 'D';
  if (gl->flags & GRID_LINE_HYPERLINK)
    out += 'H';
  if (gl->flags & GRID_LINE_START_OUTPUT)
    out += 'O';
  if (gl->flags & GRID_LINE_START_PROMPT)
    out += 'P';
  if (gl->flags & GRID_LINE_WRAPPED)
    out += 'W';
  if (gl->flags & GRID_LINE_EXTENDED)
    out += 'X';
  if (out.size() == before)
    out += '-';
  out += ' ';
}

// The URIs of a line's hyperlinks not seen before in this capture, at most limit in all.
static void cmd_capture_pane_links(std::string &text, struct grid *gd, unsigned int y,
                                   struct screen *s, std::unordered_set<std::string> &seen,
                                   unsigned int limit) {
  const struct grid_line *gl = grid_peek_line(gd, y);
  if (!(gl->flags & GRID_LINE_HYPERLINK) || s->hyperlinks == nullptr)
    return;
  unsigned int last_link = 0;
  for (unsigned int x = 0; x < gl->cellused && seen.size() < limit; x++) {
    struct grid_cell gc;
    grid_get_cell(gd, x, y, &gc);
    if (gc.link == 0 || gc.link == last_link)
      continue;
    last_link = gc.link;
    const char *uri;
    if (!hyperlinks_get(s->hyperlinks, gc.link, &uri, nullptr, nullptr) || uri == nullptr)
      continue;
    if (!seen.insert(uri).second)
      continue;
    if (!text.empty())
      text += ' ';
    text += uri;
  }
}

// A line's text without colour codes, appended straight to out: the same text as
// grid_string_cells gives, read from the compact cell entries where it can be, which keeps a
// capture of a long history fast.
static void cmd_capture_pane_plain(std::string &out, struct grid *gd, unsigned int y, int flags) {
  const struct grid_line *gl = grid_peek_line(gd, y);
  if (gl == nullptr)
    return;
  unsigned int end = (flags & GRID_STRING_ALL_CELLS) ? gl->cellsize : gl->cellused;
  if (end > gd->sx)
    end = gd->sx;
  bool escape = (flags & GRID_STRING_ESCAPE) != 0;
  size_t start = out.size();
  bool ascii = grid_line_is_ascii(gl);
  struct grid_cell_entry byte_entry;
  for (unsigned int x = 0; x < end; x++) {
    const struct grid_cell_entry *gce = &byte_entry;
    if (ascii)
      byte_entry = grid_ascii_entry(gl, x);
    else
      gce = &gl->celldata[x];
    if (!(gce->flags & GRID_FLAG_EXTENDED)) {
      if (gce->flags & GRID_FLAG_PADDING)
        continue;
      char ch = (char)gce->data.data;
      if (escape && ch == '\\')
        out += "\\\\";
      else
        out += ch;
      continue;
    }
    struct grid_cell gc;
    grid_get_cell(gd, x, y, &gc);
    if (gc.flags & GRID_FLAG_PADDING)
      continue;
    if (gc.flags & GRID_FLAG_TAB)
      out += '\t';
    else if (escape && gc.data.size == 1 && gc.data.data[0] == '\\')
      out += "\\\\";
    else
      out.append(reinterpret_cast<const char *>(gc.data.data), gc.data.size);
  }
  if (flags & GRID_STRING_TRIM) {
    size_t len = out.size();
    while (len > start && out[len - 1] == ' ')
      len--;
    out.resize(len);
  }
}

// The text of the chosen grid's lines; false (with the error reported) when there is no grid.
static bool cmd_capture_pane_history(std::string &out, struct args *args, struct cmdq_item *item,
                                     struct window_pane *wp) {
  struct grid *gd;
  struct screen *from = &wp->base;
  if (args_has(args, 'a')) {
    gd = wp->base.saved_grid;
    if (gd == nullptr) {
      if (args_has(args, 'q'))
        return true;
      cmdq_error(item, "no alternate screen");
      return false;
    }
  } else if (args_has(args, 'M') && !wp->modes.empty() &&
             (wp->modes.front()->mode == &window_copy_mode ||
              wp->modes.front()->mode == &window_view_mode)) {
    // Copy and view mode capture what they copy from: their own backing screen.
    from = static_cast<struct window_copy_data *>(wp->modes.front()->data)->backing;
    gd = from->grid;
  } else {
    // What the pane shows: the screen of its mode while one is on.
    from = wp->screen;
    gd = from->grid;
  }

  unsigned int top = cmd_capture_pane_line(args, 'S', item, gd, 0, gd->hsize);
  unsigned int bottom =
      cmd_capture_pane_line(args, 'E', item, gd, gd->hsize + gd->sy - 1, gd->hsize + gd->sy - 1);
  if (bottom < top) {
    unsigned int tmp = top;
    top = bottom;
    bottom = tmp;
  }

  bool join = args_has(args, 'J');
  int flags = 0;
  if (args_has(args, 'e'))
    flags |= GRID_STRING_CODES;
  if (args_has(args, 'C'))
    flags |= GRID_STRING_ESCAPE;
  if (!join && !args_has(args, 'N'))
    flags |= GRID_STRING_TRIM;
  if (!join && !args_has(args, 'T'))
    flags |= GRID_STRING_ALL_CELLS;
  bool links = args_has(args, 'H');
  std::unordered_set<std::string> seen;

  out.reserve(out.size() + (size_t)(bottom - top + 1) * (gd->sx + 1));
  struct grid_cell *lastgc = nullptr;
  for (unsigned int y = top; y <= bottom; y++) {
    const struct grid_line *gl = grid_peek_line(gd, y);
    std::string links_text;
    char *line = nullptr;
    if (links) {
      cmd_capture_pane_links(links_text, gd, y, from, seen, gd->sx);
      if (links_text.empty())
        continue;
    } else if (flags & GRID_STRING_CODES)
      line = grid_string_cells(gd, 0, y, gd->sx, &lastgc, flags, from);
    if (args_has(args, 'L')) {
      char prefix[16];
      snprintf(prefix, sizeof prefix, "%d ", (int)y - (int)gd->hsize);
      out += prefix;
    }
    if (args_has(args, 'I')) {
      char prefix[32];
      snprintf(prefix, sizeof prefix, "%llu ", (unsigned long long)grid_line_time(gl));
      out += prefix;
    }
    if (args_has(args, 'F'))
      cmd_capture_pane_line_flags(out, gl);
    if (line != nullptr) {
      out += line;
      free(line);
    } else if (links)
      out += links_text;
    else
      cmd_capture_pane_plain(out, gd, y, flags);
    if (!join || !(gl->flags & GRID_LINE_WRAPPED))
      out += '\n';
  }
  return true;
}

static enum cmd_retval cmd_capture_pane_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct client *c = cmdq_get_client(item);
  struct window_pane *wp = cmdq_get_target(item)->wp;

  std::string out;
  if (args_has(args, 'P') && !args_has(args, 'H'))
    cmd_capture_pane_pending(out, args, wp);
  else if (args_has(args, 'R'))
    cmd_capture_pane_dump(out, wp);
  else if (!cmd_capture_pane_history(out, args, item, wp))
    return CMD_RETURN_ERROR;

  if (args_has(args, 'p')) {
    if (!out.empty() && out.back() == '\n')
      out.pop_back();
    if (c != nullptr && (c->flags & CLF_CONTROL))
      control_write(c, "%.*s", (int)out.size(), out.data());
    else {
      if (c == nullptr || !file_can_print(c)) {
        cmdq_error(item, "can't write to client");
        return CMD_RETURN_ERROR;
      }
      file_print_buffer(c, out.data(), out.size());
      file_print_buffer(c, "\n", 1);
    }
    return CMD_RETURN_NORMAL;
  }

  const char *bufname = args_get(args, 'b');
  char *data = static_cast<char *>(xmalloc(out.size() + 1));
  memcpy(data, out.data(), out.size());
  char *cause = nullptr;
  if (paste_set(data, out.size(), bufname, &cause) != 0) {
    cmdq_error(item, "%s", cause);
    free(cause);
    free(data);
    return CMD_RETURN_ERROR;
  }
  return CMD_RETURN_NORMAL;
}

// Keeps only the logical line (rows joined by wrapping) around row cy of the visible area of gd,
// moved to the top; answers the cursor's new row.
static unsigned int cmd_clear_history_keep_line(struct grid *gd, unsigned int cy) {
  unsigned int sy = gd->sy;
  if (cy >= sy) {
    grid_view_clear(gd, 0, 0, gd->sx, sy, 8);
    return cy;
  }
  unsigned int first = cy;
  while (first > 0 && (grid_peek_line(gd, gd->hsize + first - 1)->flags & GRID_LINE_WRAPPED))
    first--;
  unsigned int last = cy;
  while (last + 1 < sy && (grid_peek_line(gd, gd->hsize + last)->flags & GRID_LINE_WRAPPED))
    last++;
  if (first > 0)
    grid_view_delete_lines(gd, 0, first, 8);
  unsigned int keep = last - first + 1;
  if (keep < sy)
    grid_view_clear(gd, 0, keep, gd->sx, sy - keep, 8);
  return cy - first;
}

static enum cmd_retval cmd_clear_history_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct window_pane *wp = cmdq_get_target(item)->wp;

  window_pane_reset_mode_all(wp);
  struct screen *s = &wp->base;
  grid_clear_history(s->grid);

  if (args_has(args, 'S')) {
    if (s->saved_grid != nullptr) {
      // The alternate screen is shown: the primary screen that comes back afterwards is changed.
      unsigned int cy = s->saved_cy < 0 ? 0 : (unsigned int)s->saved_cy;
      unsigned int ny = cmd_clear_history_keep_line(s->saved_grid, cy);
      if (s->saved_cy >= 0)
        s->saved_cy = (int)ny;
    } else {
      screen_clear_selection(s);
      s->cy = cmd_clear_history_keep_line(s->grid, s->cy);
    }
  }
  if (args_has(args, 'H'))
    screen_reset_hyperlinks(wp->screen);
  server_redraw_window(wp->window);
  return CMD_RETURN_NORMAL;
}
