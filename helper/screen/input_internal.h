// Shared between the parser's files (input.cpp, input_csi.cpp, input_strings.cpp,
// input_request.cpp) and their tests; nothing else includes it.
#pragma once

#include "helper/screen/input.h"

struct input_transition {
  int first;
  int last;
  int (*handler)(struct input_ctx *);
  const struct input_state *state;
};

struct input_state {
  int id;  // position in input_states
  const char *name;
  void (*enter)(struct input_ctx *);
  void (*exit)(struct input_ctx *);
  const struct input_transition *transitions;
};

// One row of the ESC and CSI tables, ordered by final byte, then intermediates.
struct input_table_entry {
  int ch;
  const char *interm;
  int type;
};

extern const struct input_state input_state_ground;
extern const struct input_state *const input_states[];
extern const unsigned int input_states_count;

const struct input_table_entry *input_table_find(const struct input_table_entry *table,
                                                 size_t count, int ch, const char *interm);
int input_command_compare(const void *key, const void *value);

// The rendition printed characters get, with the charset's line-drawing flag.
void input_set_charset_attr(struct input_ctx *ictx);
void input_save_cursor(struct input_ctx *ictx);
void input_restore_cursor(struct input_ctx *ictx);
void input_reset_cell(struct input_ctx *ictx);

// Complete sequences and strings.
int input_csi_dispatch(struct input_ctx *ictx);
// The same for parameter text held elsewhere (the block being parsed): `readable` is how far past
// it memory may be read.
int input_csi_dispatch_text(struct input_ctx *ictx, const char *text, size_t len,
                            const char *readable);
int input_dcs_dispatch(struct input_ctx *ictx);
void input_enter_osc(struct input_ctx *ictx);
void input_exit_osc(struct input_ctx *ictx);
void input_enter_apc(struct input_ctx *ictx);
void input_exit_apc(struct input_ctx *ictx);
void input_enter_rename(struct input_ctx *ictx);
void input_exit_rename(struct input_ctx *ictx);
void input_start_string(struct input_ctx *ictx);

// The title change every setter of titles shares (OSC 0 and 2, APC, CSI 23 t).
void input_set_title(struct input_ctx *ictx, const char *title);
void input_fire_title_changed(struct input_ctx *ictx);
void input_free_params(struct input_ctx *ictx);
