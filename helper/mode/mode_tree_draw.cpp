// Drawing the mode tree: the list with its key column and branches, the preview box with its
// title, and the help overlay.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "helper/base/colour.h"
#include "helper/base/xmalloc.h"
#include "helper/format/key_string.h"
#include "helper/format/format.h"
#include "helper/format/format_draw.h"
#include "helper/format/options.h"
#include "helper/mode/mode_tree.h"
#include "helper/screen/screen.h"
#include "helper/screen/screen_write.h"
#include "helper/session/window.h"
#include "helper/status/prompt.h"
#include "helper/format/style.h"

extern const char *mode_tree_prefix_template;
extern const char *const *mode_tree_help_lines;
extern const char *mode_tree_help_last;

// Names are drawn as format text, so a "#" in one must not start a style.
static std::string mode_tree_escape(const char *s) {
  std::string out;
  for (; *s != '\0'; s++) {
    out += *s;
    if (*s == '#')
      out += '#';
  }
  return out;
}

static void mode_tree_draw_help(struct mode_tree *mtd, struct screen_write_ctx *ctx,
                                struct format_tree *ft) {
  struct screen *s = mtd->screen;
  unsigned int sx = screen_size_x(s), sy = screen_size_y(s);
  unsigned int width = MODE_TREE_HELP_MIN_WIDTH, nmode = 0;
  const char *word = "item";
  const char **mode_lines = nullptr;
  if (mtd->helpcb != nullptr) {
    unsigned int w = 0;
    mode_lines = mtd->helpcb(&w, &word);
    if (w > width)
      width = w;
    if (word == nullptr)
      word = "item";
    for (const char **l = mode_lines; l != nullptr && *l != nullptr; l++)
      nmode++;
  }
  unsigned int w = width + 2, h = 23 + nmode;
  if (w > sx || h > sy)
    return;
  unsigned int x = (sx - w) / 2, y = (sy - h) / 2;

  struct grid_cell box;
  memcpy(&box, &grid_default_cell, sizeof box);
  style_apply(&box, mtd->wp->options, "tree-mode-border-style", ft);
  screen_write_cursormove(ctx, (int)x, (int)y, 0);
  screen_write_box(ctx, w, h, 0, &box, nullptr);

  std::vector<const char *> lines;
  for (const char *const *l = mode_tree_help_lines; *l != nullptr; l++)
    lines.push_back(*l);
  for (unsigned int i = 0; i < nmode; i++)
    lines.push_back(mode_lines[i]);
  lines.push_back(mode_tree_help_last);
  for (unsigned int i = 0; i < lines.size() && i + 2 < h; i++) {
    std::string line = lines[i];
    for (size_t at = line.find("%1"); at != std::string::npos; at = line.find("%1", at)) {
      line.replace(at, 2, word);
      at += strlen(word);
    }
    char *expanded = format_expand(ft, line.c_str());
    screen_write_cursormove(ctx, (int)x + 1, (int)(y + 1 + i), 0);
    screen_write_clearcharacter(ctx, width, 8);
    format_draw(ctx, &grid_default_cell, width, expanded, nullptr, 0);
    free(expanded);
  }
}

static void mode_tree_draw_preview(struct mode_tree *mtd, struct screen_write_ctx *ctx,
                                   const struct grid_cell *box) {
  struct screen *s = mtd->screen;
  unsigned int w = mtd->width, h = screen_size_y(s);
  if (mtd->preview == 0 || h <= 4 || mtd->height <= 1 || w <= 4 || h - mtd->height <= 4)
    return;
  if (mtd->line_list.empty() || mtd->current >= mtd->line_list.size())
    return;
  struct mode_tree_item *mti = mtd->line_list[mtd->current].item;
  if (mti->draw_as_parent && mti->parent != nullptr)
    mti = mti->parent;

  unsigned int box_y = h - mtd->height;
  screen_write_cursormove(ctx, 0, (int)mtd->height, 0);
  screen_write_box(ctx, w, box_y, 0, box, nullptr);

  char *text;
  if (mtd->sort_crit.orders == nullptr) {
    xasprintf(&text, " %s", mti->name);
  } else {
    xasprintf(&text, " %s (sort: %s%s)%s%s%s", mti->name,
              sort_order_to_string(mtd->sort_crit.order),
              mtd->sort_crit.reverse ? ", reversed" : "", mtd->view_name != nullptr ? " (view: " : "",
              mtd->view_name != nullptr ? mtd->view_name : "", mtd->view_name != nullptr ? ")" : "");
  }
  size_t n = strlen(text);
  if (w - 2 >= n) {
    screen_write_cursormove(ctx, 1, (int)mtd->height, 0);
    screen_write_puts(ctx, box, "%s", text);
    if (mtd->filter != nullptr && n + 12 + (mtd->no_matches ? 10 : 6) <= w - 2) {
      screen_write_puts(ctx, box, " (filter: ");
      screen_write_puts(ctx, box, "%s", mtd->no_matches ? "no matches" : "active");
      screen_write_puts(ctx, box, ") ");
    } else {
      screen_write_puts(ctx, box, " ");
    }
  }
  free(text);

  if (mtd->drawcb != nullptr) {
    screen_write_cursormove(ctx, 2, (int)mtd->height + 1, 0);
    mtd->drawcb(mtd->modedata, mti->itemdata, ctx, w - 4, box_y - 2);
  }
}

void mode_tree_draw(struct mode_tree *mtd) {
  if (mtd->line_list.empty() || mtd->width == 0 || mtd->height == 0 || mtd->screen == nullptr)
    return;
  struct window_pane *wp = mtd->wp;
  struct screen *s = mtd->screen;

  struct format_tree *ft = format_create_defaults(nullptr, nullptr, nullptr, nullptr, wp);
  struct grid_cell gc0, gc, box;
  memcpy(&gc0, &grid_default_cell, sizeof gc0);
  memcpy(&gc, &grid_default_cell, sizeof gc);
  style_apply(&gc, wp->options, "tree-mode-selection-style", ft);
  memcpy(&box, &grid_default_cell, sizeof box);
  style_apply(&box, wp->options, "tree-mode-border-style", ft);

  struct screen_write_ctx ctx;
  screen_write_start(&ctx, s);
  screen_write_clearscreen(&ctx, 8);

  size_t keylen = 0;
  std::vector<unsigned int> alignlen(mtd->maxdepth + 1, 0);
  for (auto &line : mtd->line_list) {
    struct mode_tree_item *mti = line.item;
    if (mti->key != KEYC_NONE && mti->keylen + 3 > keylen)
      keylen = mti->keylen + 3;
    if (mti->align != 0 && strlen(mti->name) > alignlen[line.depth])
      alignlen[line.depth] = (unsigned int)strlen(mti->name);
  }

  unsigned int w = mtd->width;
  format_add(ft, "mode_tree_key_width", "%zu", keylen);
  for (unsigned int i = 0; i < mtd->line_list.size(); i++) {
    if (i < mtd->offset)
      continue;
    if (i > mtd->offset + mtd->height - 1)
      break;
    struct mode_tree_line *line = &mtd->line_list[i];
    struct mode_tree_item *mti = line->item;
    if (mti->text == nullptr && !mti->text_asked && mtd->textcb != nullptr) {
      mti->text_asked = 1;
      mti->text = mtd->textcb(mtd->modedata, mti->itemdata);
    }

    format_add(ft, "mode_tree_key", "%s", mti->keystr != nullptr ? mti->keystr : "");
    format_add(ft, "mode_tree_selected", "%d", i == mtd->current);
    format_add(ft, "mode_tree_repeat", "%u", line->depth > 0 ? line->depth - 1 : 0);
    format_add(ft, "mode_tree_branch", "%s", line->depth > 0 ? "1" : "");
    int parent_last = 0;
    if (line->depth > 0 && mti->parent != nullptr)
      parent_last = mtd->line_list[mti->parent->line].last;
    format_add(ft, "mode_tree_parent_last", "%s", parent_last ? "1" : "");
    format_add(ft, "mode_tree_has_children", "%d", !mti->children.empty());
    format_add(ft, "mode_tree_last", "%d", line->last);
    format_add(ft, "mode_tree_expanded", "%d", mti->expanded);
    format_add(ft, "mode_tree_flat", "%d", line->flat);
    char *prefix = format_expand(ft, mode_tree_prefix_template);
    unsigned int prefix_width = format_width(prefix);
    if (prefix_width > w)
      prefix_width = w;

    int pad = (int)(alignlen[line->depth] * (unsigned int)mti->align);
    std::string name = mode_tree_escape(mti->name);
    // The escaped name is wider in bytes than on screen; pad for what is shown.
    int shown = (int)strlen(mti->name);
    std::string text(pad > shown ? (size_t)(pad - shown) : 0, ' ');
    text += name;
    if (mti->tagged)
      text += "*";
    if (mti->text != nullptr)
      text += "#[fg=themelightgrey]: #[default]";

    struct grid_cell line_gc, sel_gc;
    memcpy(&line_gc, &gc0, sizeof line_gc);
    memcpy(&sel_gc, &gc, sizeof sel_gc);
    if (mti->tagged) {
      line_gc.fg = colour_fromstring("themecyan");
      sel_gc.fg = line_gc.fg;
    }

    screen_write_cursormove(&ctx, 0, (int)(i - mtd->offset), 0);
    const struct grid_cell *cell = i == mtd->current ? &sel_gc : &line_gc;
    if (i == mtd->current) {
      screen_write_clearendofline(&ctx, sel_gc.bg);
      format_draw(&ctx, &sel_gc, w, prefix, nullptr, 1);
    } else {
      screen_write_clearendofline(&ctx, 8);
      format_draw(&ctx, &gc0, w, prefix, nullptr, 0);
    }
    free(prefix);
    if (w > prefix_width) {
      unsigned int left = w - prefix_width;
      screen_write_cursormove(&ctx, (int)prefix_width, (int)(i - mtd->offset), 0);
      format_draw(&ctx, cell, left, text.c_str(), nullptr, i == mtd->current);
      unsigned int tw = format_width(text.c_str());
      if (mti->text != nullptr && tw < left) {
        screen_write_cursormove(&ctx, (int)(prefix_width + tw), (int)(i - mtd->offset), 0);
        format_draw(&ctx, cell, left - tw, mti->text, nullptr, i == mtd->current);
      }
    }
  }

  mode_tree_draw_preview(mtd, &ctx, &box);
  if (mtd->help_shown)
    mode_tree_draw_help(mtd, &ctx, ft);

  unsigned int sx = screen_size_x(s), sy = screen_size_y(s);
  if (mtd->prompt != nullptr && sx != 0 && sy != 0) {
    unsigned int py = mtd->prompt_top ? 0 : sy - 1;
    screen_write_cursormove(&ctx, 0, (int)py, 0);
    screen_write_clearline(&ctx, 8);
    struct prompt_area area = {&ctx, &mtd->prompt_cx, 0, sx, py};
    prompt_draw(mtd->prompt, &area);
    s->mode |= MODE_CURSOR;
    screen_write_cursormove(&ctx, (int)mtd->prompt_cx, (int)py, 0);
  } else {
    s->mode &= ~MODE_CURSOR;
    screen_write_cursormove(&ctx, 0, (int)(mtd->current - mtd->offset), 0);
  }

  screen_write_stop(&ctx);
  format_free(ft);
}
