// The layout tree of a window: leaves are pane cells, inner nodes arrange their tiled children
// side by side or stacked, neighbours separated by one border line; floating pane cells hang in
// the same tree but take no part in the tiled arithmetic. layout.cpp holds the tree, placement
// and resizing; layout_split.cpp splitting, removing and spreading; layout_floating.cpp the free
// placement of floating cells; layout_dump.cpp and layout_parse.cpp the two text forms of a
// layout; layout_set.cpp the preset arrangements.
#pragma once

#include <cstdint>
#include <vector>

#include "helper/vesk.h"

enum layout_type {
  LAYOUT_LEFTRIGHT,
  LAYOUT_TOPBOTTOM,
  LAYOUT_WINDOWPANE,
};

#define LAYOUT_CELL_FLOATING 0x1

// Unset sizes and offsets.
#define LAYOUT_UNSET_SIZE 4294967295U
#define LAYOUT_UNSET_OFFSET 2147483647

struct layout_geometry {
  unsigned int sx;
  unsigned int sy;
  int xoff;
  int yoff;
};

struct layout_cell {
  enum layout_type type;
  int flags;
  struct layout_cell *parent;

  unsigned int sx;
  unsigned int sy;
  int xoff;
  int yoff;

  // Where the cell goes when its pane is turned into a floating pane.
  struct layout_geometry floating;

  struct window_pane *wp;
  std::vector<struct layout_cell *> cells;
};

// Layout tree (layout.cpp).
struct layout_cell *layout_create_cell(struct layout_cell *lcparent);
void layout_free_cell(struct layout_cell *lc, int keep_panes);
void layout_free(struct window *w, int keep_panes);
void layout_print_cell(struct layout_cell *lc, const char *hdr, unsigned int n);
void layout_set_size(struct layout_cell *lc, unsigned int sx, unsigned int sy, int xoff,
                     int yoff);
void layout_make_leaf(struct layout_cell *lc, struct window_pane *wp);
void layout_make_node(struct layout_cell *lc, enum layout_type type);
void layout_assign_pane(struct layout_cell *lc, struct window_pane *wp, int do_not_resize);
struct layout_cell *layout_replace_with_node(struct window *w, struct layout_cell *lc,
                                             enum layout_type type);
void layout_init(struct window *w, struct window_pane *wp);
unsigned int layout_count_cells(struct layout_cell *lc, int with_floating);
int layout_cell_is_tiled(struct layout_cell *lc);
int layout_cell_has_tiled_child(struct layout_cell *lc);
// A cell's width for LAYOUT_LEFTRIGHT, else its height.
unsigned int layout_size_in(struct layout_cell *lc, enum layout_type type);
void layout_fix_offsets(struct window *w);
void layout_fix_offsets_cell(struct layout_cell *lc);
int layout_add_horizontal_border(struct layout_cell *root, struct layout_cell *lc, int status);
void layout_fix_panes(struct window *w, struct window_pane *skip);
unsigned int layout_cell_slack(struct window *w, struct layout_cell *lc, enum layout_type type);
void layout_resize_adjust(struct window *w, struct layout_cell *lc, enum layout_type type,
                          int change);
void layout_resize_set_size(struct window *w, struct layout_cell *lc, enum layout_type type,
                            unsigned int size);
void layout_resize(struct window *w, unsigned int sx, unsigned int sy);
void layout_resize_layout(struct window *w, struct layout_cell *lc, enum layout_type type,
                          int change, int opposite);
void layout_resize_pane(struct window_pane *wp, enum layout_type type, int change, int opposite);
void layout_resize_pane_to(struct window_pane *wp, enum layout_type type, unsigned int new_size);
struct layout_cell *layout_search_by_border(struct layout_cell *lc, unsigned int x,
                                            unsigned int y);
struct layout_cell *layout_cell_get_neighbour(struct layout_cell *lc);
// The first tiled pane cell at or below a cell.
struct layout_cell *layout_first_tiled_pane_cell(struct layout_cell *lc);

// Splitting, removing and spreading (layout_split.cpp).
int layout_split_check_space(struct window_pane *wp, struct layout_cell *lc,
                             enum layout_type type);
void layout_split_sizes(struct layout_cell *lc, int size, int before, enum layout_type type,
                        unsigned int *first, unsigned int *new_size, unsigned int *total);
struct layout_cell *layout_split_pane(struct window_pane *wp, enum layout_type type, int size,
                                      int flags);
struct layout_cell *layout_get_tiled_cell(struct cmdq_item *item, struct args *args,
                                          struct window *w, struct window_pane *wp, int flags,
                                          char **cause);
void layout_destroy_cell(struct window *w, struct layout_cell *lc,
                         struct layout_cell **lcroot);
void layout_close_pane(struct window_pane *wp);
int layout_remove_tile(struct window *w, struct layout_cell *lc);
int layout_insert_tile(struct window *w, struct layout_cell *lc);
int layout_spread_cell(struct window *w, struct layout_cell *parent);
void layout_spread_out(struct window_pane *wp);
int layout_can_resize_to(struct layout_cell *lc, enum layout_type type, unsigned int size);
void layout_distribute_children(struct layout_cell *lc);

// Floating cells (layout_floating.cpp).
int layout_floating_args_parse(struct cmdq_item *item, struct args *args, int lines,
                               struct window *w, struct layout_geometry *g, char **cause);
int layout_split_floating_cell(struct layout_cell *lc, struct window *w,
                               struct layout_geometry *g, int lines, int flags, char **cause);
// The cell of a new floating pane, taking the zoom as a new tiled pane does (layout_split.cpp).
struct layout_cell *layout_get_floating_cell(struct cmdq_item *item, struct args *args,
                                             int lines, struct window *w,
                                             struct window_pane *wp, int flags, char **cause);
struct layout_cell *layout_floating_pane(struct window *w, struct window_pane *wp,
                                         struct layout_geometry *g);
void layout_fit_floating_cells(struct window *w, unsigned int sx, unsigned int sy);
int layout_resize_floating_pane_to(struct window_pane *wp, enum layout_type type,
                                   unsigned int size, char **cause);
int layout_resize_floating_pane(struct window_pane *wp, enum layout_type type, int change,
                                int opposite, char **cause);

// Text forms of a layout (layout_dump.cpp, layout_parse.cpp). The classic checksummed string holds
// the tiled cells only; the JSON holds every cell with the active pane, the last-panes stack and
// the floating order.
#define LAYOUT_DUMP_CLASSIC 0x1
char *layout_dump(struct window *w, struct layout_cell *root, int flags);
uint16_t layout_checksum(const char *layout);
int layout_parse(struct window *w, const char *layout, char **cause);

// Preset layouts (layout_set.cpp): indexes into the table of names, -1 for none.
int layout_set_lookup(const char *name);
const char *layout_set_name(int layout);
int layout_set_select(struct window *w, int layout);
int layout_set_next(struct window *w);
int layout_set_previous(struct window *w);
