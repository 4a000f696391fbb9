// Drawing expanded format text into a screen (measuring and trimming are in format.h).
#pragma once

#include <initializer_list>
#include <vector>

#include "helper/vesk.h"

struct screen_write_ctx;
struct style_range;

// Draws at the writer's cursor within available columns and leaves the cursor where it was.
// With srs, the clickable ranges found are appended to it.
void format_draw(struct screen_write_ctx *octx, const struct grid_cell *base,
                 unsigned int available, const char *expanded, std::vector<struct style_range> *srs,
                 int default_colours);

// Narrows the widths until their sum fits in available, one column at a time from the first
// width in the list that still has any (the order in which a layout gives up its parts).
void format_draw_fit(unsigned int available, std::initializer_list<unsigned int *> widths);
