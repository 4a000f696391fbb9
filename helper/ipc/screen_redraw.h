// Redraw of an attached client: the scene (its window's panes, borders and fill cut into spans of
// equal cells per terminal row, kept until the window, the view or the size changes) and the
// passes that draw a client's whole view, or one pane of it, from the scene.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "helper/vesk.h"

// Span kinds, in the order of a scene line's lists.
enum redraw_kind {
  REDRAW_PANE,
  REDRAW_OUTSIDE,
  REDRAW_FILL,
  REDRAW_PANE_STATUS,
  REDRAW_BORDER,
  REDRAW_SCROLLBAR,
  REDRAW_MENU,
  REDRAW_NKINDS,
};

// Redraw flags of a pass.
#define REDRAW_F_PANE 0x1
#define REDRAW_F_OUTSIDE 0x2
#define REDRAW_F_FILL 0x4
#define REDRAW_F_BORDER 0x8
#define REDRAW_F_PANE_STATUS 0x10
#define REDRAW_F_SCROLLBAR 0x20
#define REDRAW_F_STATUS 0x40
#define REDRAW_F_MENU 0x80
#define REDRAW_F_OVERLAY 0x100
#define REDRAW_F_ALL 0x7fffffff

// Side and form of a scrollbar cell (its cell_type): left or right of the content, and over it.
#define REDRAW_SB_LEFT 0x2
#define REDRAW_SB_RIGHT 0x4
#define REDRAW_SB_OVER 0x8

// Direction bits of a border cell.
#define REDRAW_DIR_LEFT 0x1
#define REDRAW_DIR_RIGHT 0x2
#define REDRAW_DIR_UP 0x4
#define REDRAW_DIR_DOWN 0x8

struct redraw_cell {
  uint32_t kind;
  struct window_pane *wp;  // pane (content, scrollbar) or the pane above (border)
  unsigned int px;          // column in the pane; a scrollbar's height
  unsigned int py;          // row in the pane (content, scrollbar)
  struct window_pane *below;
  struct window_pane *left;
  struct window_pane *right;
  int cell_type;
  uint32_t dirs;
};

struct redraw_span {
  unsigned int x;
  unsigned int width;
  struct redraw_cell cell;
};

struct redraw_scene {
  struct client *c;
  struct window *w;
  uint64_t generation;
  uint64_t layout;  // the pane geometry it was built from (redraw_layout_signature)
  unsigned int sx;
  unsigned int sy;
  unsigned int ox;
  unsigned int oy;
  std::vector<std::vector<struct redraw_span>> lines[REDRAW_NKINDS];
};

void redraw_invalidate_scene(struct window *w);
void redraw_invalidate_all_scenes(void);
// A destroyed window's generation is dropped: window ids are never reused, so without this every
// window the server ever had would keep an entry.
void redraw_forget_window(struct window *w);
// How many windows have a scene generation.
size_t redraw_tracked_windows(void);
void redraw_free_scene(struct redraw_scene *scene);
int redraw_border_cell_type(uint32_t dirs);

// Builds the scene of a window as seen from offset ox, oy over sx by sy cells.
struct redraw_scene *redraw_build_scene(struct client *c, struct window *w, unsigned int ox,
                                        unsigned int oy, unsigned int sx, unsigned int sy);

// The border cell type under column x of a pane's status line in the scene (horizontal line
// where the status line covers no border cell).
int redraw_get_status_border_cell_type(struct redraw_scene *scene, struct window_pane *wp,
                                       unsigned int x);

void redraw_screen(struct client *c);
void redraw_pane(struct client *c, struct window_pane *wp);
void redraw_pane_scrollbar(struct client *c, struct window_pane *wp);
void redraw_client(struct client *c, struct window_pane *wp, int flags);
