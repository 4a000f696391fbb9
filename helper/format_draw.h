// Drawing expanded format text into a screen (measuring and trimming are in format.h).
#pragma once

#include <vector>

#include "helper/vesk.h"

struct screen_write_ctx;
struct style_range;

// Draws at the writer's cursor within available columns and leaves the cursor where it was.
// With srs, the clickable ranges found are appended to it.
void format_draw(struct screen_write_ctx *octx, const struct grid_cell *base,
                 unsigned int available, const char *expanded, std::vector<struct style_range> *srs,
                 int default_colours);
