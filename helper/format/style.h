// Drawing styles parsed from style texts ("bg=red,bold,align=right", ...); the records are in
// screen/style_record.h.
#pragma once

#include <vector>

#include "helper/screen/style_record.h"
#include "helper/vesk.h"

// The base cell that option styles are parsed over (default colours, underscore colour 8).
extern const struct style_cell style_default_cell;
// Every style starts from this; its underscore colour is 0, unlike the default cell's.
extern const struct style style_default;

void style_set(struct style *sy, const struct style_cell *gc);
int style_parse(struct style *sy, const struct style_cell *base, const char *in);
int style_parse_colour(struct style *sy, const struct style_cell *base, const char *in);
void style_copy(struct style *dst, struct style *src);
const char *style_tostring(struct style *sy);
// The URI of the style's link, or none.
const char *style_link(struct style *sy);

// Styles that options hold (option_style.cpp).
// Lays the style an option holds (formats expanded with ft, or a tree of no context) over a cell:
// colours other than "default" replace the cell's, attributes are added; nothing else changes.
void style_add(struct grid_cell *gc, struct options *oo, const char *name,
               struct format_tree *ft);
// The same over the default cell.
void style_apply(struct grid_cell *gc, struct options *oo, const char *name,
                 struct format_tree *ft);
// A pane's scrollbar style from pane-scrollbars-style: the table default when the value does not
// parse, at least one column wide and with no negative padding.
void style_set_scrollbar_style_from_option(struct style *sb_style, struct options *oo);

// The first range of a drawn line's list that covers column x, or none (also for no list).
const struct style_range *style_ranges_get_range(const std::vector<struct style_range> *srs,
                                                 unsigned int x);
