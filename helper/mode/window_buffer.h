// Buffer mode's own records, shared by its two files (the chooser in window_buffer.cpp, keys and
// the editor in window_buffer_edit.cpp) and its tests. Buffers are found again by name on every
// use: the mode keeps no pointer to a buffer that could have been freed meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "helper/cmd/cmd_find.h"
#include "helper/vesk.h"

struct mode_tree;
struct paste_buffer;
struct spawn_editor_state;
struct window_mode_entry;

#define WINDOW_BUFFER_DEFAULT_COMMAND "paste-buffer -p -b '%%'"
#define WINDOW_BUFFER_DEFAULT_FORMAT "#{t/p:buffer_created}: #{buffer_sample}"
#define WINDOW_BUFFER_DEFAULT_KEY_FORMAT                                                        \
  "#{?#{e|<:#{line},10},#{line},#{e|<:#{line},36},M-#{a:#{e|+:97,#{e|-:#{line},10}}}}"

// A line of the preview is drawn from at most this many bytes per column of the preview: a
// column shows one character of at most four bytes (with room for a combining mark), so more
// can never show, and a buffer of one long line is not encoded whole on every draw.
#define WINDOW_BUFFER_PREVIEW_BYTES_PER_COLUMN 8
// Searching while ignoring case lowers the data in blocks of this many bytes (or the search
// text's length when longer), so the copy made stays small whatever the buffer's size.
#define WINDOW_BUFFER_SEARCH_BLOCK 65536

struct window_buffer_itemdata {
  char *name;
  uint64_t order;
  size_t size;
};

struct window_buffer_editdata {
  int wp_id;
  char *name;
  // The buffer the edit was started on, and its order number: a buffer deleted and another made
  // under the same name (perhaps at the same address) is not the same buffer.
  struct paste_buffer *pb;
  unsigned int order;
  struct spawn_editor_state *editor;
};

struct window_buffer_modedata {
  struct window_pane *wp;
  struct cmd_find_state fs;
  struct mode_tree *data;

  struct spawn_editor_state *editor;
  struct window_buffer_editdata *editor_data;

  char *command;
  char *format;
  char *key_format;

  std::vector<struct window_buffer_itemdata *> item_list;
};

// window_buffer_edit.cpp: the key callback, menu choices and the editor.
void window_buffer_key(struct window_mode_entry *wme, struct client *c, struct session *s,
                       struct winlink *wl, key_code key, struct mouse_event *m);
void window_buffer_menu(void *modedata, struct client *c, key_code key);
void window_buffer_draw_notice(struct window_buffer_modedata *data);
void window_buffer_cancel_edit(struct window_buffer_modedata *data);

// Whether the bytes contain the text (ignoring ASCII case when icase), zero bytes included.
int window_buffer_data_contains(const char *data, size_t size, const char *text, int icase);
