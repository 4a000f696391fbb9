// Client mode's own records, shared by its two files (the chooser and its keys in
// window_client.cpp, the preview and information view in window_client_draw.cpp) and its tests.
// Each item holds a reference to its client, so a client that goes between two builds is still a
// valid record (marked dead) until the next build lets it go.
#pragma once

#include <vector>

#include "helper/vesk.h"

struct mode_tree;
struct screen_write_ctx;

#define WINDOW_CLIENT_DEFAULT_COMMAND "detach-client -t '%%'"
#define WINDOW_CLIENT_DEFAULT_FORMAT \
  "#[fg=themelightgrey]#{t/p:client_activity}: session #[default]#{session_name}"
#define WINDOW_CLIENT_DEFAULT_KEY_FORMAT                                                        \
  "#{?#{e|<:#{line},10},#{line},#{e|<:#{line},36},M-#{a:#{e|+:97,#{e|-:#{line},10}}}}"

// The information view's lines; the whole view needs this many rows.
#define WINDOW_CLIENT_INFO_LINES 23
// The label column of the information view, and where its vertical bar runs.
#define WINDOW_CLIENT_INFO_LABEL_WIDTH 14

struct window_client_itemdata {
  struct client *c;
  char *name;
};

struct window_client_modedata {
  struct window_pane *wp;
  struct mode_tree *data;

  char *format;
  char *key_format;
  char *command;

  int hide_self;
  int info;

  std::vector<struct window_client_itemdata *> item_list;
};

// window_client_draw.cpp: the preview callback (the preview or the information view).
void window_client_draw(void *modedata, void *itemdata, struct screen_write_ctx *ctx,
                        unsigned int sx, unsigned int sy);
// The information view's line formats, in order (WINDOW_CLIENT_INFO_LINES of them).
const char *const *window_client_info_lines(void);
