// Styles that options hold: an option's text, its formats expanded, parsed as a style and kept on
// the option while it has no format in it, and laid over cells. Above both the option store and
// the format engine, which reads options.
#include <cstdlib>
#include <cstring>

#include "helper/base/log.h"
#include "helper/format/format.h"
#include "helper/format/options.h"
#include "helper/format/style.h"
#include "helper/screen/grid.h"

struct style *options_string_to_style(struct options *oo, const char *name,
                                      struct format_tree *ft) {
  struct options_entry *o = options_get(oo, name);
  if (o == nullptr || !OPTIONS_IS_STRING(o))
    return nullptr;

  if (o->style == nullptr)
    o->style = new style{};
  if (o->cached)
    return o->style;
  const char *s = o->value.string;
  log_debug("%s: %s is '%s'", __func__, name, s);

  style_set(o->style, &style_default_cell);
  o->cached = (strstr(s, "#{") == nullptr);

  int result;
  bool colour = o->tableentry != nullptr && (o->tableentry->flags & OPTIONS_TABLE_IS_COLOUR);
  if (ft != nullptr && !o->cached) {
    char *expanded = format_expand(ft, s);
    if (colour)
      result = style_parse_colour(o->style, &style_default_cell, expanded);
    else
      result = style_parse(o->style, &style_default_cell, expanded);
    free(expanded);
  } else {
    if (colour)
      result = style_parse_colour(o->style, &style_default_cell, s);
    else
      result = style_parse(o->style, &style_default_cell, s);
  }
  if (result != 0)
    return nullptr;
  return o->style;
}

void style_add(struct grid_cell *gc, struct options *oo, const char *name,
               struct format_tree *ft) {
  struct format_tree *own = nullptr;
  if (ft == nullptr)
    ft = own = format_create(nullptr, nullptr, FORMAT_NONE, FORMAT_NO_JOBS);

  struct style *sy = options_string_to_style(oo, name, ft);
  struct style fallback;
  if (sy == nullptr) {
    fallback = style_default;
    sy = &fallback;
  }
  if (sy->gc.fg != 8)
    gc->fg = sy->gc.fg;
  if (sy->gc.bg != 8)
    gc->bg = sy->gc.bg;
  if (sy->gc.us != 8)
    gc->us = sy->gc.us;
  gc->attr |= sy->gc.attr;

  if (own != nullptr)
    format_free(own);
}

void style_apply(struct grid_cell *gc, struct options *oo, const char *name,
                 struct format_tree *ft) {
  memcpy(gc, &grid_default_cell, sizeof *gc);
  style_add(gc, oo, name, ft);
}

// The option's text with formats expanded, without any client, session or pane.
static char *style_expand_plain(const char *text) {
  struct format_tree *ft = format_create(nullptr, nullptr, FORMAT_NONE, FORMAT_NO_JOBS);
  char *expanded = format_expand(ft, text);
  format_free(ft);
  return expanded;
}

void style_set_scrollbar_style_from_option(struct style *sb_style, struct options *oo) {
  style_set(sb_style, &style_default_cell);

  struct options_entry *o = options_get(oo, "pane-scrollbars-style");
  if (o == nullptr)
    fatalx("missing pane-scrollbars-style");
  const struct options_table_entry *oe = options_table_entry(o);

  char *fallback = style_expand_plain(oe != nullptr ? oe->default_str : "");
  if (style_parse(sb_style, &style_default_cell, fallback) != 0)
    fatalx("bad pane-scrollbars-style default");
  char *value = style_expand_plain(options_get_string(oo, "pane-scrollbars-style"));
  if (style_parse(sb_style, &style_default_cell, value) != 0)
    style_parse(sb_style, &style_default_cell, fallback);
  free(value);
  free(fallback);

  if (sb_style->width < 1)
    sb_style->width = 1;
  if (sb_style->pad < 0)
    sb_style->pad = 0;
}
