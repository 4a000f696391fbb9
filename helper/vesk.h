// Common declarations of kavro-vesk: forward declarations of the central records (each defined in
// its module's header, or in one of the lowest floor that reads it, so that modules can be worked
// on side by side), the process-wide values set by `main`, and small shared constants. Every
// process of the helper is single-threaded: none of these globals is guarded.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// Records; the header named beside each defines it.
struct args;                 // arguments.h
struct client;               // tty/client_record.h
struct cmd;                  // cmd.h
struct cmd_find_state;       // screen/records.h
struct cmd_list;             // cmd.h
struct cmd_parse_input;      // cmd_parse.h
struct cmdq_item;            // cmd_queue.h
struct environ;              // environ.h (write `struct environ`: libc's `environ` hides the tag)
struct environ_entry;        // environ.h
struct event_base;           // libevent
struct format_tree;          // format.h
struct grid;                 // grid.h
struct grid_cell;            // grid.h
struct hooks_monitor;        // hooks.h
struct input_ctx;            // input.h
struct input_request;        // input.h
struct json_node;            // json.h
struct options;              // options.h
struct options_array_item;   // options.h
struct options_entry;        // options.h
struct options_table_entry;  // options.h
struct screen;               // screen.h
struct session;              // screen/records.h
struct style;                // screen/style_record.h
struct timeval;              // <sys/time.h>
struct tty;                  // tty.h
struct window;               // screen/records.h
struct window_pane;          // screen/records.h
struct winlink;              // screen/records.h

// Key codes (bits 0-31 the key, 32-39 its type, 44-46 modifiers, 48-54 flags).
typedef uint64_t key_code;

// The helper's version, as -V and TERM_PROGRAM_VERSION report it.
#define VESK_VERSION "3.8"

// The default configuration list, expanded at start-up.
#define VESK_CONF "/etc/vesk.conf:~/.vesk.conf:$XDG_CONFIG_HOME/vesk/vesk.conf:~/.config/vesk/vesk.conf"

// Default base directories of the server socket; the first usable one is taken.
#define VESK_SOCK "$VESK_TMPDIR:/tmp/"

// Process-wide values set by `main` (base/globals.cpp holds them).
extern struct options *global_options;    // server scope
extern struct options *global_s_options;  // session scope, parent of every session's tree
extern struct options *global_w_options;  // window and pane scope
extern struct environ *global_environ;
// Moved on by every change to the shape of an options tree: an entry made or removed, a tree made,
// freed or given another parent (base/globals.cpp holds it).
extern uint64_t options_generation;
// A number option that a hot path reads again and again: found by name once (options_cache_number
// in format/options.h), then read from its entry's value until options_generation moves on.
struct options_number_cache {
  struct options *oo;
  uint64_t generation;      // 0, never current, until the first look-up
  const long long *number;  // the entry's value
};
// The event loop of the process, made by proc_start.
extern struct event_base *proc_event_base;
extern char **cfg_files;
extern unsigned int cfg_nfiles;
extern int cfg_quiet;
extern const char *shell_command;
extern int ptm_fd;
extern const char *socket_path;
// When the server started (zero in any other process); the times of history lines count from it.
extern struct timeval start_time;
// The server's clock in seconds, refreshed on every pass of the server loop; 0 until one runs.
extern uint64_t current_time;
// The name the program was invoked by, without a leading "-" (set first thing by `main`).
extern const char *vesk_progname;
