// Tree mode's preview: the screens of a session's windows or a window's panes side by side in
// boxes (scrolled with arrows when they do not all fit), or one pane's screen; and the
// information view listing a pane's, window's and session's details.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "helper/base/xmalloc.h"
#include "helper/format/format.h"
#include "helper/format/format_draw.h"
#include "helper/format/options.h"
#include "helper/mode/window_tree.h"
#include "helper/screen/screen.h"
#include "helper/screen/screen_write.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/format/style.h"
#include "helper/tty/tty_acs.h"

// The info view's label column width.
#define WINDOW_TREE_INFO_LABEL 14

// Draws the lower part of tree mode for one item, starting at the writer's cursor.
// window_tree_draw resolves the item's ids to live objects, then goes to the information view or
// to a preview. Session and window previews first collect a list of boxes plus the index of the
// current one; a shared routine then picks which boxes fit, draws them and puts a label over each.
// That routine reads and clamps the scroll offset in the mode data and writes back the arrow
// columns, box range and box width, so those values describe the last strip drawn.
struct window_tree_box {
  struct session *s;
  struct winlink *wl;
  struct window_pane *wp;  // the pane shown; null for a window box means its active pane
};

// Centres a bordered, three-row label over a box whose preview is already drawn. With pane_box
// set, b->wp must not be null. A label 8 columns wide in a box 24 wide and 10 high puts the text
// at x + 8, y + 5 and the frame at x + 6, 12 columns wide.
static void window_tree_draw_label(struct screen_write_ctx *ctx, struct window_tree_box *b,
                                   unsigned int x, unsigned int y, unsigned int width,
                                   unsigned int sy, int pane_box) {
  struct window_pane *wp = pane_box ? b->wp : b->wl->window->active;
  // The label takes its styles from the shown pane or window, while the arrows and separators use
  // the options of the mode's own pane.
  struct options *oo = pane_box ? wp->options : b->wl->window->options;
  struct format_tree *ft;
  if (pane_box) {
    ft = format_create(nullptr, nullptr, FORMAT_PANE | wp->id, 0);
    format_defaults(ft, nullptr, b->s, b->wl, wp);
  } else {
    ft = format_create(nullptr, nullptr, FORMAT_WINDOW | b->wl->window->id, 0);
    format_defaults(ft, nullptr, b->s, b->wl, nullptr);
  }
  struct grid_cell border, label;
  memcpy(&border, &grid_default_cell, sizeof border);
  style_apply(&border, oo, "tree-mode-border-style", ft);
  memcpy(&label, &grid_default_cell, sizeof label);
  style_apply(&label, oo, "tree-mode-preview-style", ft);
  // The label text sits on the border's background, the same colour used below to clear the inside
  // of the frame.
  label.bg = border.bg;

  const char *fmt = options_get_string(oo, "tree-mode-preview-format");
  char *text = fmt != nullptr && *fmt != '\0' ? format_expand_display(ft, fmt) : nullptr;
  format_free(ft);
  // The size test has to precede the width - 4 below, which is unsigned and would wrap. An empty
  // label draws no frame either.
  if (text == nullptr || *text == '\0' || width <= 4 || sy <= 2) {
    free(text);
    return;
  }
  unsigned int lw = format_width(text);
  // Four columns are kept for the frame: a border and a blank on each side. A label trimmed to the
  // full width - 4 gives lx = x + 2, so its frame starts exactly at x.
  if (lw > width - 4) {
    char *trimmed = format_trim_left(text, width - 4);
    free(text);
    text = trimmed;
    // The width is measured again because the trimmed text sets both the centring and the frame
    // size.
    lw = format_width(text);
  }
  unsigned int lx = x + (width - lw + 1) / 2, ly = y + (sy + 1) / 2;
  if (lx < 2 || ly < 1) {
    free(text);
    return;
  }
  screen_write_cursormove(ctx, (int)(lx - 2), (int)(ly - 1), 0);
  screen_write_box(ctx, lw + 4, 3, BOX_LINES_DEFAULT, &border, nullptr);
  screen_write_cursormove(ctx, (int)(lx - 1), (int)ly, 0);
  screen_write_clearcharacter(ctx, lw + 2, (unsigned int)border.bg);
  screen_write_cursormove(ctx, (int)lx, (int)ly, 0);
  format_draw(ctx, &label, lw, text, nullptr, 0);
  free(text);
}

// Lays the boxes out in one row around the current one, shifted by the user's scroll offset.
// current is an index into boxes. An empty list or area returns before anything in the mode data
// changes.
static void window_tree_draw_boxes(struct window_tree_modedata *data,
                                   struct screen_write_ctx *ctx, unsigned int sx,
                                   unsigned int sy, std::vector<struct window_tree_box> &boxes,
                                   unsigned int current, int pane_box) {
  unsigned int total = (unsigned int)boxes.size();
  if (total == 0 || sx == 0 || sy == 0)
    return;
  // The origin is saved first because each cursor move below changes the screen's cursor.
  unsigned int cx = ctx->s->cx, cy = ctx->s->cy;

  unsigned int visible;
  // If an equal share reaches the minimum width, every box is shown; otherwise as many as fit at
  // that minimum. With sx 76 and 10 boxes the share is 7, so 76 / 24 = 3 are visible. The count
  // never exceeds total, which keeps total - visible from wrapping.
  if (sx / total >= WINDOW_TREE_BOX_WIDTH)
    visible = total;
  else
    visible = sx / WINDOW_TREE_BOX_WIDTH;
  if (visible == 0)
    visible = 1;
  unsigned int start, end;
  // Near either end the range sticks to that end; elsewhere the current box is roughly centred.
  // With 10 boxes and 3 visible, current 1 gives 0 to 3, current 5 gives 4 to 7 and current 8
  // gives 7 to 10, the end being exclusive.
  if (current < visible) {
    start = 0;
    end = visible;
  } else if (current >= total - visible) {
    start = total - visible;
    end = total;
  } else {
    start = current - visible / 2;
    end = start + visible;
  }
  // The offset is relative to the default range, and the clamped value is stored so that scrolling
  // past an end does not build up. For a default range of 0 to 3 out of 10 it stays within 0 to 7.
  if (data->offset < -(int)start)
    data->offset = -(int)start;
  if (data->offset > (int)(total - end))
    data->offset = (int)(total - end);
  start = (unsigned int)((int)start + data->offset);
  end = (unsigned int)((int)end + data->offset);

  int left = start > 0, right = end < total;
  // Each arrow takes three columns: the arrow, a blank and a line. When they would use up the
  // whole width they are dropped, which also keeps the subtractions below from wrapping.
  if ((left && right && sx <= 6) || ((left || right) && sx <= 3))
    left = right = 0;
  unsigned int size;
  if (left && right)
    size = sx - 6;
  else if (left || right)
    size = sx - 3;
  else
    size = sx;
  // -1 means no arrow is drawn on that side. It is set before the early return so that old columns
  // do not survive.
  data->left = data->right = -1;
  if (size < visible)
    return;
  // The last box takes the remainder. With sx 76 and only a right arrow, size is 73, each is 24
  // and 1 remains: the boxes start at 0, 24 and 48 with widths 23, 23 and 25, and the arrow's line
  // stands at column 73.
  unsigned int each = size / visible, remaining = size - each * visible;

  struct grid_cell border;
  memcpy(&border, &grid_default_cell, sizeof border);
  struct format_tree *ft = format_create_defaults(nullptr, nullptr, nullptr, nullptr, data->wp);
  style_apply(&border, data->wp->options, "tree-mode-border-style", ft);
  format_free(ft);
  if (left) {
    data->left = (int)cx + 2;
    screen_write_cursormove(ctx, (int)cx + 2, (int)cy, 0);
    screen_write_vline(ctx, sy, 0, 0, &border);
    screen_write_cursormove(ctx, (int)cx, (int)(cy + sy / 2), 0);
    screen_write_puts(ctx, &grid_default_cell, "<");
  }
  if (right) {
    data->right = (int)(cx + sx - 3);
    screen_write_cursormove(ctx, (int)(cx + sx - 3), (int)cy, 0);
    screen_write_vline(ctx, sy, 0, 0, &border);
    screen_write_cursormove(ctx, (int)(cx + sx - 1), (int)(cy + sy / 2), 0);
    screen_write_puts(ctx, &grid_default_cell, ">");
  }
  data->start = start;
  data->end = end;
  data->each = each;

  for (unsigned int i = start; i < end; i++) {
    unsigned int k = i - start;
    unsigned int x = cx + k * each + (left ? 3 : 0);
    int last = i == end - 1;
    // Every box but the last gives up one column to the separator on its right. With each at 1
    // nothing is left for it and the box is skipped.
    unsigned int width = last ? each + remaining : each - 1;
    if (width == 0)
      continue;
    struct window_tree_box *b = &boxes[i];
    // A window without an active pane leaves its box blank but still gets its separator.
    struct window_pane *wp = pane_box ? b->wp : b->wl->window->active;
    if (wp != nullptr) {
      screen_write_cursormove(ctx, (int)x, (int)cy, 0);
      screen_write_preview(ctx, &wp->base, width, sy);
      window_tree_draw_label(ctx, b, x, cy, width, sy, pane_box);
    }
    if (!last) {
      screen_write_cursormove(ctx, (int)(x + width), (int)cy, 0);
      screen_write_vline(ctx, sy, 0, 0, &border);
    }
  }
}

static void window_tree_draw_session(struct window_tree_modedata *data, struct session *s,
                                     struct screen_write_ctx *ctx, unsigned int sx,
                                     unsigned int sy) {
  std::vector<struct window_tree_box> boxes;
  unsigned int current = 0;
  for (auto &entry : s->windows) {
    // The index is taken before the push, so it is the position this window is about to occupy.
    if (entry.second == s->curw)
      current = (unsigned int)boxes.size();
    boxes.push_back({s, entry.second, nullptr});
  }
  window_tree_draw_boxes(data, ctx, sx, sy, boxes, current, 0);
}

static void window_tree_draw_window(struct window_tree_modedata *data, struct session *s,
                                    struct winlink *wl, struct screen_write_ctx *ctx,
                                    unsigned int sx, unsigned int sy) {
  std::vector<struct window_tree_box> boxes;
  unsigned int current = 0;
  for (struct window_pane *wp : wl->window->panes) {
    // Leaving out the mode's own pane shifts the later positions, hence the index is counted from
    // boxes and not from the pane list. If the skipped pane is the active one, current stays 0.
    if (data->hide_self && wp == data->wp)
      continue;
    if (wp == wl->window->active)
      current = (unsigned int)boxes.size();
    boxes.push_back({s, wl, wp});
  }
  window_tree_draw_boxes(data, ctx, sx, sy, boxes, current, 1);
}

// The info view's lines: label and value; a null value is a group's flags line.
struct window_tree_info_line {
  const char *label;
  // A format to expand, except on the line labelled Flags, where it is a list of word:variable
  // pairs for window_tree_flags.
  const char *value;
};

// The number of lines in this table and the two after it is repeated by hand in
// window_tree_draw_info and has to change with them.
static const struct window_tree_info_line window_tree_pane_info[] = {
    {"Pane", "#{pane_index} #[fg=themelightgrey](#{pane_id})#[default]"},
    {"Title", "#{pane_title}"},
    {"Command", "#{pane_current_command} #[fg=themelightgrey](PID #{pane_pid})#[default]"},
    {"Path", "#{pane_current_path}"},
    {"TTY", "#{pane_tty}"},
    {"Position", "#{pane_x},#{pane_y} #{pane_width}x#{pane_height}"},
    {"Mode", "#{?pane_in_mode,#{pane_mode},none}"},
    {"Flags", "active:pane_active zoomed:window_zoomed_flag marked:pane_marked "
              "sync:pane_synchronized dead:pane_dead piped:pane_pipe"},
};

static const struct window_tree_info_line window_tree_window_info[] = {
    {"Window", "#{window_index}: #{window_name} #[fg=themelightgrey](#{window_id})#[default]"},
    {"Size", "#{window_width}x#{window_height}"},
    {"Panes", "#{window_panes}"},
    {"Activity Time",
     "#{t:window_activity} #[fg=themelightgrey](#{t/r:window_activity})#[default]"},
    {"Sessions", "#{s/,/ /:window_linked_sessions_list}"},
    {"Flags", "active:window_active last:window_last_flag bell:window_bell_flag "
              "activity:window_activity_flag silence:window_silence_flag "
              "zoomed:window_zoomed_flag marked:window_marked_flag"},
};

static const struct window_tree_info_line window_tree_session_info[] = {
    {"Session", "#{session_name} #[fg=themelightgrey](#{session_id})#[default]"},
    {"Created Time",
     "#{t:session_created} #[fg=themelightgrey](#{t/r:session_created})#[default]"},
    {"Activity Time",
     "#{t:session_activity} #[fg=themelightgrey](#{t/r:session_activity})#[default]"},
    {"Attached Time", "#{?#{t:session_last_attached},#{t:session_last_attached} "
                      "#[fg=themelightgrey](#{t/r:session_last_attached})#[default],never}"},
    {"Clients", "#{s/,/ /:session_attached_list}"},
    {"Windows", "#{session_windows}"},
    {"Path", "#{session_path}"},
    {"Group", "#{?session_grouped,#{session_group} (#{session_group_size}),none}"},
    {"Flags", "attached:session_attached grouped:session_grouped marked:session_marked "
              "bell:session_bell_flag activity:session_activity_flag "
              "silence:session_silence_flag"},
};

// "word:variable ..." becomes each word green when its variable is set, else light grey.
static std::string window_tree_flags(const char *spec) {
  std::string out, item;
  // The added space ends the last item, so the loop needs no separate flush. Items must be parted
  // by single spaces, since each space emits one.
  std::string all = std::string(spec) + " ";
  for (char ch : all) {
    if (ch != ' ') {
      item += ch;
      continue;
    }
    size_t colon = item.find(':');
    if (!out.empty())
      out += " ";
    // "dead:pane_dead" becomes
    // "#{?pane_dead,#[fg=themegreen],#[fg=themelightgrey]}dead#[default]", which is still a format
    // and is expanded later with the rest of the line.
    out += "#{?" + item.substr(colon + 1) + ",#[fg=themegreen],#[fg=themelightgrey]}" +
           item.substr(0, colon) + "#[default]";
    item.clear();
  }
  return out;
}

// Stacks the groups from the most specific to the session, with a rule between them, and stops
// when y reaches sy. A pane shows three groups, a window two and a session one.
static void window_tree_draw_info(struct window_tree_modedata *data, int type,
                                  struct session *s, struct winlink *wl,
                                  struct window_pane *wp, struct screen_write_ctx *ctx,
                                  unsigned int sx, unsigned int sy) {
  struct {
    const struct window_tree_info_line *lines;
    unsigned int n;
  } groups[3];
  unsigned int ngroups = 0;
  if (type == WINDOW_TREE_PANE)
    groups[ngroups++] = {window_tree_pane_info, 8};
  if (type != WINDOW_TREE_SESSION)
    groups[ngroups++] = {window_tree_window_info, 6};
  groups[ngroups++] = {window_tree_session_info, 9};

  unsigned int cx = ctx->s->cx, cy = ctx->s->cy, y = 0;
  struct format_tree *ft = format_create_defaults(nullptr, nullptr, s, wl, wp);
  struct grid_cell border;
  memcpy(&border, &grid_default_cell, sizeof border);
  style_apply(&border, data->wp->options, "tree-mode-border-style", ft);
  for (unsigned int g = 0; g < ngroups && y < sy; g++) {
    if (g != 0) {
      screen_write_cursormove(ctx, (int)cx, (int)(cy + y), 0);
      screen_write_hline(ctx, sx, 0, 0, BOX_LINES_DEFAULT, &border);
      // The crossing is drawn over the finished rule, in the column where the lines of text have
      // their vertical bar.
      if (sx > WINDOW_TREE_INFO_LABEL) {
        screen_write_cursormove(ctx, (int)(cx + WINDOW_TREE_INFO_LABEL), (int)(cy + y), 0);
        format_draw(ctx, &border, 1, "#[acs]n", nullptr, 0);
      }
      if (++y >= sy)
        break;
    }
    for (unsigned int i = 0; i < groups[g].n && y < sy; i++, y++) {
      const struct window_tree_info_line *line = &groups[g].lines[i];
      // The label, not the value, marks the line that needs building from word:variable pairs.
      std::string value =
          strcmp(line->label, "Flags") == 0 ? window_tree_flags(line->value) : line->value;
      char label[WINDOW_TREE_INFO_LABEL + 1];
      // Padding to 14 columns puts the bar in column 14 on each line. The longest labels, such as
      // "Attached Time", have 13 characters.
      snprintf(label, sizeof label, "%-*s", WINDOW_TREE_INFO_LABEL, line->label);
      std::string text = std::string("#[fg=themelightgrey]") + label +
                         "#[#{E:tree-mode-border-style},acs]x#[default] " + value;
      char *expanded = format_expand_display(ft, text.c_str());
      screen_write_cursormove(ctx, (int)cx, (int)(cy + y), 0);
      format_draw(ctx, &grid_default_cell, sx, expanded, nullptr, 0);
      free(expanded);
    }
  }
  // Carries the bar on through the unused rows. The y < sy test keeps sy - y from wrapping once
  // the text has filled the area.
  if (sx > WINDOW_TREE_INFO_LABEL && y < sy) {
    screen_write_cursormove(ctx, (int)(cx + WINDOW_TREE_INFO_LABEL), (int)(cy + y), 0);
    screen_write_vline(ctx, sy - y, 0, 0, &border);
  }
  format_free(ft);
}

void window_tree_draw(void *modedata, void *itemdata, struct screen_write_ctx *ctx,
                      unsigned int sx, unsigned int sy) {
  auto *data = static_cast<struct window_tree_modedata *>(modedata);
  auto *item = static_cast<struct window_tree_itemdata *>(itemdata);
  struct session *s;
  struct winlink *wl;
  struct window_pane *wp;
  // The item holds only ids, so its objects are looked up at each draw and may be gone since the
  // list was built. A null session then leaves the area untouched.
  window_tree_pull_item(item, &s, &wl, &wp);
  if (s == nullptr)
    return;
  if (data->info_view) {
    window_tree_draw_info(data, item->type, s, wl, wp, ctx, sx, sy);
    return;
  }
  switch (item->type) {
  case WINDOW_TREE_SESSION:
    window_tree_draw_session(data, s, ctx, sx, sy);
    break;
  case WINDOW_TREE_WINDOW:
    window_tree_draw_window(data, s, wl, ctx, sx, sy);
    break;
  case WINDOW_TREE_PANE:
    // The mode's own pane is left blank when it is to be hidden, matching its omission from the
    // window's boxes.
    if (data->hide_self && wp == data->wp)
      break;
    screen_write_preview(ctx, &wp->base, sx, sy);
    break;
  }
}
