// A prompt: one editable input line with a message in front, used by the status line and by
// pane prompts. The owner gives it keys and clicks and an area to draw into; the prompt reports
// its input through the owner's callback. Also here: the two process-wide histories ("command"
// and "search") with their file, and command-name completion. Single-threaded, like the server.
#pragma once

#include "helper/cmd/cmd_find.h"
#include "helper/screen/grid.h"
#include "helper/vesk.h"

struct screen_write_ctx;
struct utf8_data;

#define PROMPT_SINGLE 0x1
#define PROMPT_NUMERIC 0x2
#define PROMPT_INCREMENTAL 0x4
#define PROMPT_NOFORMAT 0x8
#define PROMPT_KEY 0x10
#define PROMPT_ACCEPT 0x20
#define PROMPT_QUOTENEXT 0x40
#define PROMPT_BSPACE_EXIT 0x80
#define PROMPT_NOFREEZE 0x100
#define PROMPT_COMMANDMODE 0x200
#define PROMPT_ISPANE 0x400
#define PROMPT_ISMODE 0x800
#define PROMPT_EDITARROWS 0x1000

#define PROMPT_TYPE_COMMAND 0
#define PROMPT_TYPE_SEARCH 1
#define PROMPT_TYPE_INVALID 255
#define PROMPT_NTYPES 2

// Done kinds given to the input callback.
#define PROMPT_DONE_CHANGE 1
#define PROMPT_DONE_FINAL 2
#define PROMPT_DONE_NAVIGATE 3

// Key results of prompt_key.
#define PROMPT_KEY_UNUSED 0
#define PROMPT_KEY_CONSUMED 1
#define PROMPT_KEY_FINISHED 2
#define PROMPT_KEY_NAVIGATE 3

// Returns 1 when the prompt is to close. text is none for a cancel.
typedef int (*prompt_input_cb)(void *data, const char *text, int done);
typedef void (*prompt_free_cb)(void *data);

struct prompt_options {
  struct cmd_find_state *fs;
  const char *message;
  const char *input;
  unsigned int type;
  int flags;
  struct grid_cell message_cell;
  struct grid_cell command_cell;
  const char *message_style;
  const char *command_style;
  int cursor_style[2];  // normal, command mode
  int cursor_colour[2];
  int cursor_mode[2];
  const char *message_format;
  int keys;  // 0 emacs, 1 vi
  const char *word_separators;
  prompt_input_cb inputcb;
  prompt_free_cb freecb;
  void *data;
};

struct prompt {
  char *message;
  struct utf8_data *input;  // ended by an entry of size 0
  // Kept with every change of the input, so that a key costs the same at any input length.
  size_t input_size;         // characters before the end entry
  size_t input_space;        // entries allocated, the end entry included
  unsigned int input_width;  // display width of the whole input
  struct cmd_find_state fs;
  char *last_input;
  size_t cursor;
  prompt_input_cb inputcb;
  prompt_free_cb freecb;
  void *data;
  char *message_format;
  int keys;
  char *word_separators;
  struct grid_cell message_cell;
  struct grid_cell command_cell;
  char *message_style;
  char *command_style;
  int cursor_style[2];
  int cursor_colour[2];
  int cursor_mode[2];
  unsigned int type;
  int flags;
  int done;
  unsigned int hindex[PROMPT_NTYPES];
  struct utf8_data *saved;  // the cut buffer
  char **complete_list;
  unsigned int complete_count;
  char *complete_hint;
};

// Where a prompt draws: a row of width columns from column x of the writer's screen.
struct prompt_area {
  struct screen_write_ctx *ctx;
  unsigned int *cursor_x;
  unsigned int x;
  unsigned int width;
  unsigned int y;
};

void prompt_set_options(struct prompt_options *po, struct session *s);
struct prompt *prompt_create(struct prompt_options *po);
void prompt_free(struct prompt *p);
void prompt_update(struct prompt *p, const char *message, const char *input);
void prompt_incremental_start(struct prompt *p);
int prompt_closed(struct prompt *p);
int prompt_key(struct prompt *p, key_code key, int *redraw);
unsigned int prompt_type(const char *name);
const char *prompt_type_string(unsigned int type);
// The input as text (owned by the caller).
char *prompt_input_string(struct prompt *p);

void prompt_draw(struct prompt *p, struct prompt_area *area);
int prompt_mouse(struct prompt *p, unsigned int x, unsigned int area_x, unsigned int width,
                 int *redraw);

// Histories.
void prompt_load_history(void);
void prompt_save_history(void);
void prompt_add_history(const char *line, unsigned int type);
const char *prompt_up_history(unsigned int *idx, unsigned int type);
const char *prompt_down_history(unsigned int *idx, unsigned int type);
unsigned int prompt_history_size(unsigned int type);
const char *prompt_history_get(unsigned int type, unsigned int idx);
void prompt_history_clear(unsigned int type);
// Reads and writes the history file at path (the rules of history-file already applied).
void prompt_load_history_file(const char *path);
int prompt_save_history_file(const char *path);
