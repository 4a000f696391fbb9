/* The embedding interface of the Corvath terminal core: plain functions over opaque handles and
 * records, with callbacks into the application. C11 and C++20.
 *
 * Threads: every function is called on the application's main thread, except that the wakeup
 * callback may be called from any thread (the application then calls corvath_app_tick soon on
 * the main thread). Pointers inside a callback's arguments are valid only during the callback.
 *
 * Ownership: the application creates one corvath_app_t and never frees it; a corvath_config_t
 * belongs to its creator (the core copies what it keeps); a corvath_surface_t lives from
 * corvath_surface_new to corvath_surface_free; text results stay the core's until
 * corvath_surface_free_text; the working directory of corvath_surface_inherited_config is the
 * caller's to free() (or to hand back to corvath_surface_new and then free()). */
#ifndef CORVATH_H
#define CORVATH_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Handles ---------------------------------------------------------------------------- */

typedef struct corvath_app_s* corvath_app_t;
typedef struct corvath_surface_s* corvath_surface_t;
typedef struct corvath_config_s* corvath_config_t;

/* fontconfig's pattern, returned by corvath_surface_quicklook_font. */
struct _FcPattern;

/* ---- Platform ---------------------------------------------------------------------------- */

/* What the surface config's platform pointer is: 1, a view of the platform layer (a
 * platform::gpu::Presenter that shows the surface's frames); 2 is never accepted here. */
typedef enum {
  CORVATH_PLATFORM_INVALID = 0,
  CORVATH_PLATFORM_MACOS = 1,
  CORVATH_PLATFORM_IOS = 2,
} corvath_platform_e;

/* ---- Input ------------------------------------------------------------------------------- */

typedef enum {
  CORVATH_MODS_NONE = 0,
  CORVATH_MODS_SHIFT = 1 << 0,
  CORVATH_MODS_CTRL = 1 << 1,
  CORVATH_MODS_ALT = 1 << 2,
  CORVATH_MODS_SUPER = 1 << 3,
  CORVATH_MODS_CAPS = 1 << 4,
  CORVATH_MODS_NUM = 1 << 5,
  CORVATH_MODS_SHIFT_RIGHT = 1 << 6,
  CORVATH_MODS_CTRL_RIGHT = 1 << 7,
  CORVATH_MODS_ALT_RIGHT = 1 << 8,
  CORVATH_MODS_SUPER_RIGHT = 1 << 9,
} corvath_input_mods_e;

typedef enum {
  CORVATH_BINDING_FLAGS_CONSUMED = 1 << 0,
  CORVATH_BINDING_FLAGS_ALL = 1 << 1,
  CORVATH_BINDING_FLAGS_GLOBAL = 1 << 2,
  CORVATH_BINDING_FLAGS_PERFORMABLE = 1 << 3,
} corvath_binding_flags_e;

typedef enum {
  CORVATH_ACTION_RELEASE = 0,
  CORVATH_ACTION_PRESS = 1,
  CORVATH_ACTION_REPEAT = 2,
} corvath_input_action_e;

typedef struct {
  int32_t action;        /* corvath_input_action_e */
  int32_t mods;          /* corvath_input_mods_e */
  int32_t consumed_mods; /* corvath_input_mods_e */
  uint32_t keycode;
  const char* text; /* NUL-terminated UTF-8 or NULL */
  uint32_t unshifted_codepoint;
  bool composing;
} corvath_input_key_s;

typedef enum {
  CORVATH_MOUSE_RELEASE = 0,
  CORVATH_MOUSE_PRESS = 1,
} corvath_input_mouse_state_e;

typedef enum {
  CORVATH_MOUSE_UNKNOWN = 0,
  CORVATH_MOUSE_LEFT = 1,
  CORVATH_MOUSE_RIGHT = 2,
  CORVATH_MOUSE_MIDDLE = 3,
  CORVATH_MOUSE_FOUR = 4,
  CORVATH_MOUSE_FIVE = 5,
  CORVATH_MOUSE_SIX = 6,
  CORVATH_MOUSE_SEVEN = 7,
  CORVATH_MOUSE_EIGHT = 8,
  CORVATH_MOUSE_NINE = 9,
  CORVATH_MOUSE_TEN = 10,
  CORVATH_MOUSE_ELEVEN = 11,
} corvath_input_mouse_button_e;

/* Bit 0: the deltas are precise; bits 1-3: the momentum phase (none 0, began 1, stationary 2,
 * changed 3, ended 4, cancelled 5, may begin 6). */
typedef int32_t corvath_input_scroll_mods_t;

typedef enum {
  CORVATH_COLOR_SCHEME_LIGHT = 0,
  CORVATH_COLOR_SCHEME_DARK = 1,
} corvath_color_scheme_e;

/* ---- Clipboard --------------------------------------------------------------------------- */

typedef enum {
  CORVATH_CLIPBOARD_STANDARD = 0,
  CORVATH_CLIPBOARD_SELECTION = 1,
  CORVATH_CLIPBOARD_PRIMARY = 2,
} corvath_clipboard_e;

typedef enum {
  CORVATH_CLIPBOARD_REQUEST_PASTE = 0,
  CORVATH_CLIPBOARD_REQUEST_OSC_52_READ = 1,
  CORVATH_CLIPBOARD_REQUEST_OSC_52_WRITE = 2,
  CORVATH_CLIPBOARD_REQUEST_KITTY_READ = 3,
  CORVATH_CLIPBOARD_REQUEST_KITTY_WRITE = 4,
  CORVATH_CLIPBOARD_REQUEST_KITTY_PASTE_EVENT = 5,
} corvath_clipboard_request_e;

typedef enum {
  CORVATH_CLIPBOARD_READ_PENDING = 0,
  CORVATH_CLIPBOARD_READ_EMPTY = 1,
  CORVATH_CLIPBOARD_READ_UNSUPPORTED = 2,
} corvath_clipboard_read_result_e;

typedef struct {
  const char* mime; /* NUL-terminated */
  const char* data; /* need not be NUL-terminated */
  size_t len;
} corvath_clipboard_content_s;

typedef struct {
  const corvath_clipboard_content_s* contents;
  size_t contents_len;
  const char* const* mimes;
  size_t mimes_len;
  bool confirmed;
  bool remember;
} corvath_clipboard_read_s;

typedef struct {
  const corvath_clipboard_content_s* contents;
  size_t contents_len;
  const char* const* mimes;
  size_t mimes_len;
  const char* name; /* NULL when the program sent none */
  bool has_password;
} corvath_clipboard_confirm_s;

/* ---- Runtime actions --------------------------------------------------------------------- */

typedef enum {
  CORVATH_TARGET_APP = 0,
  CORVATH_TARGET_SURFACE = 1,
} corvath_target_tag_e;

typedef struct {
  int32_t tag; /* corvath_target_tag_e */
  corvath_surface_t surface;
} corvath_target_s;

typedef enum {
  CORVATH_ACTION_QUIT = 0,
  CORVATH_ACTION_NEW_WINDOW = 1,
  CORVATH_ACTION_NEW_TAB = 2,
  CORVATH_ACTION_CLOSE_TAB = 3,
  CORVATH_ACTION_NEW_SPLIT = 4,
  CORVATH_ACTION_CLOSE_ALL_WINDOWS = 5,
  CORVATH_ACTION_TOGGLE_MAXIMIZE = 6,
  CORVATH_ACTION_TOGGLE_FULLSCREEN = 7,
  CORVATH_ACTION_TOGGLE_TAB_OVERVIEW = 8,
  CORVATH_ACTION_TOGGLE_WINDOW_DECORATIONS = 9,
  CORVATH_ACTION_TOGGLE_QUICK_TERMINAL = 10,
  CORVATH_ACTION_TOGGLE_COMMAND_PALETTE = 11,
  CORVATH_ACTION_TOGGLE_VISIBILITY = 12,
  CORVATH_ACTION_TOGGLE_BACKGROUND_OPACITY = 13,
  CORVATH_ACTION_MOVE_TAB = 14,
  CORVATH_ACTION_GOTO_TAB = 15,
  CORVATH_ACTION_GOTO_SPLIT = 16,
  CORVATH_ACTION_GOTO_WINDOW = 17,
  CORVATH_ACTION_RESIZE_SPLIT = 18,
  CORVATH_ACTION_EQUALIZE_SPLITS = 19,
  CORVATH_ACTION_TOGGLE_SPLIT_ZOOM = 20,
  CORVATH_ACTION_RESERVED_21 = 21,
  CORVATH_ACTION_SIZE_LIMIT = 22,
  CORVATH_ACTION_RESET_WINDOW_SIZE = 23,
  CORVATH_ACTION_INITIAL_SIZE = 24,
  CORVATH_ACTION_CELL_SIZE = 25,
  CORVATH_ACTION_SCROLLBAR = 26,
  CORVATH_ACTION_RESERVED_27 = 27,
  CORVATH_ACTION_INSPECTOR = 28,
  CORVATH_ACTION_SHOW_GTK_INSPECTOR = 29,
  CORVATH_ACTION_RESERVED_30 = 30,
  CORVATH_ACTION_RESERVED_31 = 31,
  CORVATH_ACTION_DESKTOP_NOTIFICATION = 32,
  CORVATH_ACTION_SET_TITLE = 33,
  CORVATH_ACTION_SET_TAB_TITLE = 34,
  CORVATH_ACTION_SET_WINDOW_TITLE = 35,
  CORVATH_ACTION_PROMPT_TITLE = 36,
  CORVATH_ACTION_PWD = 37,
  CORVATH_ACTION_MOUSE_SHAPE = 38,
  CORVATH_ACTION_MOUSE_VISIBILITY = 39,
  CORVATH_ACTION_MOUSE_OVER_LINK = 40,
  CORVATH_ACTION_RENDERER_HEALTH = 41,
  CORVATH_ACTION_OPEN_CONFIG = 42,
  CORVATH_ACTION_QUIT_TIMER = 43,
  CORVATH_ACTION_FLOAT_WINDOW = 44,
  CORVATH_ACTION_SECURE_INPUT = 45,
  CORVATH_ACTION_KEY_SEQUENCE = 46,
  CORVATH_ACTION_KEY_TABLE = 47,
  CORVATH_ACTION_COLOR_CHANGE = 48,
  CORVATH_ACTION_RELOAD_CONFIG = 49,
  CORVATH_ACTION_CONFIG_CHANGE = 50,
  CORVATH_ACTION_CLOSE_WINDOW = 51,
  CORVATH_ACTION_RING_BELL = 52,
  CORVATH_ACTION_SELECTION_CHANGED = 53,
  CORVATH_ACTION_UNDO = 54,
  CORVATH_ACTION_REDO = 55,
  CORVATH_ACTION_CHECK_FOR_UPDATES = 56,
  CORVATH_ACTION_OPEN_URL = 57,
  CORVATH_ACTION_SHOW_CHILD_EXITED = 58,
  CORVATH_ACTION_PROGRESS_REPORT = 59,
  CORVATH_ACTION_SHOW_ON_SCREEN_KEYBOARD = 60,
  CORVATH_ACTION_COMMAND_FINISHED = 61,
  CORVATH_ACTION_START_SEARCH = 62,
  CORVATH_ACTION_END_SEARCH = 63,
  CORVATH_ACTION_SEARCH_TOTAL = 64,
  CORVATH_ACTION_SEARCH_SELECTED = 65,
  CORVATH_ACTION_READONLY = 66,
  CORVATH_ACTION_COPY_TITLE_TO_CLIPBOARD = 67,
  CORVATH_ACTION_MOVE_TAB_TO_NEW_WINDOW = 68,
  CORVATH_ACTION_RESIZE_WINDOW = 69,
  CORVATH_ACTION_SET_WINDOW_THEME = 70,
} corvath_action_tag_e;

/* goto_tab's special values. */
enum {
  CORVATH_GOTO_TAB_PREVIOUS = -1,
  CORVATH_GOTO_TAB_NEXT = -2,
  CORVATH_GOTO_TAB_LAST = -3,
};

/* color_change's `which` beyond the palette indices 0-255. */
enum {
  CORVATH_COLOR_KIND_FOREGROUND = -1,
  CORVATH_COLOR_KIND_BACKGROUND = -2,
  CORVATH_COLOR_KIND_CURSOR = -3,
};

typedef struct {
  uint32_t min_width, min_height, max_width, max_height;
} corvath_action_size_limit_s;

typedef struct {
  uint32_t width, height;
} corvath_action_size_s; /* initial_size, cell_size, resize_window */

typedef struct {
  uint64_t total, offset, len;
} corvath_action_scrollbar_s;

typedef struct {
  const char* title;
  const char* body;
} corvath_action_desktop_notification_s;

typedef struct {
  const char* title;
} corvath_action_set_title_s; /* set_title, set_tab_title, set_window_title */

typedef struct {
  const char* pwd;
} corvath_action_pwd_s;

typedef struct {
  const char* url; /* NULL when the pointer left the link */
  size_t len;
} corvath_action_mouse_over_link_s;

typedef struct {
  uint16_t amount;
  uint32_t direction;
} corvath_action_resize_split_s;

typedef struct {
  bool active;
  uint32_t kind; /* the trigger's kind when active */
  uint32_t key;  /* a code point masked to 21 bits for the code-point kind */
  uint16_t mods;
} corvath_action_key_sequence_s;

typedef enum {
  CORVATH_KEY_TABLE_ACTIVATE = 0,
  CORVATH_KEY_TABLE_DEACTIVATE = 1,
  CORVATH_KEY_TABLE_DEACTIVATE_ALL = 2,
} corvath_action_key_table_kind_e;

typedef struct {
  uint32_t kind; /* corvath_action_key_table_kind_e */
  const char* name; /* activate only */
  size_t len;
} corvath_action_key_table_s;

typedef struct {
  int32_t which;
  uint8_t r, g, b;
} corvath_action_color_change_s;

typedef struct {
  bool soft;
} corvath_action_reload_config_s;

typedef struct {
  corvath_config_t config;
} corvath_action_config_change_s;

typedef struct {
  uint32_t kind;
  const char* url;
  size_t len;
} corvath_action_open_url_s;

typedef struct {
  uint32_t exit_code;
  uint64_t runtime_ms;
} corvath_action_child_exited_s;

typedef struct {
  uint32_t state; /* low 3 bits */
  int8_t progress; /* 0-100, -1 when absent */
} corvath_action_progress_report_s;

typedef struct {
  int16_t exit_code; /* -1 when not known */
  uint64_t duration; /* nanoseconds */
} corvath_action_command_finished_s;

typedef struct {
  const char* needle;
} corvath_action_start_search_s;

typedef struct {
  int64_t total; /* -1 when not known */
} corvath_action_search_total_s;

typedef struct {
  int64_t selected; /* -1 when none */
} corvath_action_search_selected_s;

typedef struct {
  uint64_t a, b;
} corvath_action_reserved_s;

typedef union {
  uint32_t u32; /* every one-word payload: modes, directions, shapes, booleans as 0/1 */
  int32_t i32;  /* goto_tab */
  int64_t i64;  /* move_tab */
  corvath_action_size_limit_s size_limit;
  corvath_action_size_s size;
  corvath_action_scrollbar_s scrollbar;
  corvath_action_desktop_notification_s desktop_notification;
  corvath_action_set_title_s set_title;
  corvath_action_pwd_s pwd;
  corvath_action_mouse_over_link_s mouse_over_link;
  corvath_action_resize_split_s resize_split;
  corvath_action_key_sequence_s key_sequence;
  corvath_action_key_table_s key_table;
  corvath_action_color_change_s color_change;
  corvath_action_reload_config_s reload_config;
  corvath_action_config_change_s config_change;
  corvath_action_open_url_s open_url;
  corvath_action_child_exited_s child_exited;
  corvath_action_progress_report_s progress_report;
  corvath_action_command_finished_s command_finished;
  corvath_action_start_search_s start_search;
  corvath_action_search_total_s search_total;
  corvath_action_search_selected_s search_selected;
  corvath_action_reserved_s reserved;
  uint8_t bytes[24];
} corvath_action_u;

typedef struct {
  uint32_t tag; /* corvath_action_tag_e */
  corvath_action_u action;
} corvath_action_s;

#ifdef __cplusplus
static_assert(sizeof(corvath_action_s) == 32 && offsetof(corvath_action_s, action) == 8,
              "the action record is a tag and a 24-byte payload at 8");
#else
_Static_assert(sizeof(corvath_action_s) == 32 && offsetof(corvath_action_s, action) == 8,
               "the action record is a tag and a 24-byte payload at 8");
#endif

/* ---- Runtime callbacks ------------------------------------------------------------------- */

typedef void (*corvath_runtime_wakeup_cb)(void* userdata);
typedef bool (*corvath_runtime_action_cb)(corvath_app_t app, corvath_target_s target, corvath_action_s action);
typedef uint32_t (*corvath_runtime_read_clipboard_cb)(void* surface_userdata, int32_t clipboard, void* state,
                                                      const char* const* mimes, size_t mimes_len, bool list_types);
typedef void (*corvath_runtime_confirm_read_clipboard_cb)(void* surface_userdata,
                                                          const corvath_clipboard_confirm_s* confirm, void* state,
                                                          int32_t kind);
typedef void (*corvath_runtime_write_clipboard_cb)(void* surface_userdata, int32_t clipboard,
                                                   const corvath_clipboard_content_s* contents, size_t contents_len,
                                                   bool confirm);
/* `needs_confirm`: closing would end a running child, so the application should ask first. */
typedef void (*corvath_runtime_close_surface_cb)(void* surface_userdata, bool needs_confirm);

typedef struct {
  void* userdata;
  bool supports_selection_clipboard;
  corvath_runtime_wakeup_cb wakeup_cb;
  corvath_runtime_action_cb action_cb;
  corvath_runtime_read_clipboard_cb read_clipboard_cb;
  corvath_runtime_confirm_read_clipboard_cb confirm_read_clipboard_cb;
  corvath_runtime_write_clipboard_cb write_clipboard_cb;
  corvath_runtime_close_surface_cb close_surface_cb;
} corvath_runtime_config_s;

/* ---- Surfaces ---------------------------------------------------------------------------- */

typedef struct {
  const char* key;
  const char* value;
} corvath_env_var_s;

typedef enum {
  CORVATH_SURFACE_CONTEXT_WINDOW = 0,
  CORVATH_SURFACE_CONTEXT_TAB = 1,
  CORVATH_SURFACE_CONTEXT_SPLIT = 2,
} corvath_surface_context_e;

/* An opaque colour that a surface's frames are laid over where the terminal's own background
   leaves them translucent, as a window would lay them over what it shows beneath; the frames are
   then opaque. `set` false: none, the frames keep their translucency. */
typedef struct {
  bool set;
  uint8_t r, g, b;
} corvath_backdrop_s;

typedef struct {
  int32_t platform_tag; /* corvath_platform_e */
  void* platform;
  void* userdata;
  double scale_factor;
  float font_size; /* points; 0: the configured size */
  const char* working_directory;
  const char* command;
  corvath_env_var_s* env_vars;
  size_t env_var_count;
  const char* initial_input;
  bool wait_after_command;
  uint32_t context; /* corvath_surface_context_e */
  const char** command_argv;
  size_t command_argc;
  /* The display's dots per inch at scale factor 1, at which a font size in points is measured
     (times scale_factor); 0: 96. */
  double dpi;
  /* The view's size in pixels when the view already has one, so that the command starts with the
     grid it is shown at; 0 (either): 800 x 600 until corvath_surface_set_size. */
  uint32_t width;
  uint32_t height;
  /* Made out of sight: the terminal, its io thread and its command run, but the GL context, the
     glyph atlas, the renderer and its thread are made only when corvath_surface_set_occlusion
     first tells the surface it is visible. */
  bool hidden;
  corvath_backdrop_s backdrop;
} corvath_surface_config_s;

/* ---- Configuration ----------------------------------------------------------------------- */

typedef struct {
  const char* message;
} corvath_diagnostic_s;

/* ---- Text reads -------------------------------------------------------------------------- */

typedef enum {
  CORVATH_POINT_ACTIVE = 0,
  CORVATH_POINT_VIEWPORT = 1,
  CORVATH_POINT_SCREEN = 2,
  CORVATH_POINT_HISTORY = 3, /* the scrollback only */
} corvath_point_tag_e;

typedef enum {
  CORVATH_POINT_COORD_EXACT = 0,
  CORVATH_POINT_COORD_TOP_LEFT = 1,
  CORVATH_POINT_COORD_BOTTOM_RIGHT = 2,
} corvath_point_coord_e;

typedef struct {
  uint32_t tag;   /* corvath_point_tag_e */
  uint32_t coord; /* corvath_point_coord_e; any other value counts as bottom-right */
  uint32_t x;
  uint32_t y;
} corvath_point_s;

typedef struct {
  corvath_point_s top_left;
  corvath_point_s bottom_right;
  bool rectangle;
} corvath_selection_s;

typedef struct {
  double tl_px_x; /* -1 when no part of the range is visible */
  double tl_px_y;
  uint32_t offset_start;
  uint32_t offset_len;
  const char* text;
  uintptr_t text_len;
} corvath_text_s;

/* ---- Functions --------------------------------------------------------------------------- */

/* Process set-up, once, before anything else: 0 on success, 1 on failure (logged). */
int corvath_init(uintptr_t argc, char** argv);

corvath_config_t corvath_config_new(void);
void corvath_config_free(corvath_config_t config);
void corvath_config_load_file(corvath_config_t config, const char* path);
void corvath_config_finalize(corvath_config_t config);
uint32_t corvath_config_diagnostics_count(corvath_config_t config);
corvath_diagnostic_s corvath_config_get_diagnostic(corvath_config_t config, uint32_t index);

corvath_app_t corvath_app_new(const corvath_runtime_config_s* runtime, corvath_config_t config);
void corvath_app_tick(corvath_app_t app);
void corvath_app_set_focus(corvath_app_t app, bool focused);
void corvath_app_update_config(corvath_app_t app, corvath_config_t config);
void corvath_app_reload_keymap(corvath_app_t app);

corvath_surface_config_s corvath_surface_config_new(void);
corvath_surface_t corvath_surface_new(corvath_app_t app, const corvath_surface_config_s* config);
/* The grid (columns and rows) that a surface made now with `config` would start with: its font
   size, scale factor, dots per inch and size in pixels, with the application's configuration. False
   when the config has no size or its font cannot be loaded. Main thread only. */
bool corvath_app_surface_grid(corvath_app_t app, const corvath_surface_config_s* config, uint16_t* columns,
                              uint16_t* rows);
/* Loads the font grid a surface made with `config` would use (its font size, scale factor and dots
   per inch; its size is not read) on a thread of its own, once per application, so that the first
   surface finds its fonts loaded. False when nothing was started: a surface was made or a grid
   asked for already, or the configuration has no usable fonts. Main thread only. */
bool corvath_app_prepare_grid(corvath_app_t app, const corvath_surface_config_s* config);
void corvath_surface_free(corvath_surface_t surface);
/* Begins freeing without waiting: the surface stops drawing and hangs up its command. Only
 * corvath_surface_free, which then waits for the rest, may follow. An application ending many
 * surfaces begins them all first, so that their commands end side by side. */
void corvath_surface_begin_free(corvath_surface_t surface);
void* corvath_surface_userdata(corvath_surface_t surface);
corvath_surface_config_s corvath_surface_inherited_config(corvath_surface_t surface, uint32_t context);
void corvath_surface_update_config(corvath_surface_t surface, corvath_config_t config);
/* The surface's primary font (family, style, size in points); the caller destroys it. */
struct _FcPattern* corvath_surface_quicklook_font(corvath_surface_t surface);
void corvath_surface_set_display_id(corvath_surface_t surface, uint32_t display_id);

bool corvath_surface_read_text(corvath_surface_t surface, corvath_selection_s selection, corvath_text_s* result);
bool corvath_surface_read_selection(corvath_surface_t surface, corvath_text_s* result);
void corvath_surface_free_text(corvath_surface_t surface, corvath_text_s* result);
bool corvath_surface_has_selection(corvath_surface_t surface);

bool corvath_surface_key(corvath_surface_t surface, corvath_input_key_s key);
bool corvath_surface_key_is_binding(corvath_surface_t surface, corvath_input_key_s key, uint8_t* flags);
int32_t corvath_surface_key_translation_mods(corvath_surface_t surface, int32_t mods);
void corvath_surface_text(corvath_surface_t surface, const char* text, uintptr_t len);
void corvath_surface_preedit(corvath_surface_t surface, const char* text, uintptr_t len);
void corvath_surface_set_focus(corvath_surface_t surface, bool focused);
void corvath_surface_set_occlusion(corvath_surface_t surface, bool visible);
void corvath_surface_set_content_scale(corvath_surface_t surface, double x, double y);
void corvath_surface_set_size(corvath_surface_t surface, uint32_t width, uint32_t height);
void corvath_surface_set_color_scheme(corvath_surface_t surface, int32_t scheme);
/* The backdrop from now on: the next frame is drawn over it. */
void corvath_surface_set_backdrop(corvath_surface_t surface, corvath_backdrop_s backdrop);
uint64_t corvath_surface_foreground_pid(corvath_surface_t surface);
bool corvath_surface_mouse_captured(corvath_surface_t surface);
bool corvath_surface_mouse_button(corvath_surface_t surface, int32_t state, int32_t button, int32_t mods);
void corvath_surface_mouse_pos(corvath_surface_t surface, double x, double y, int32_t mods);
void corvath_surface_mouse_scroll(corvath_surface_t surface, double dx, double dy, corvath_input_scroll_mods_t mods);
void corvath_surface_mouse_pressure(corvath_surface_t surface, uint32_t stage, double pressure);
void corvath_surface_ime_point(corvath_surface_t surface, double* x, double* y, double* width, double* height);
bool corvath_surface_binding_action(corvath_surface_t surface, const char* action, uintptr_t len);
void corvath_surface_complete_clipboard_read(corvath_surface_t surface, const corvath_clipboard_read_s* read,
                                             void* state);
void corvath_surface_confirm_clipboard_request(corvath_surface_t surface, void* state);

#ifdef __cplusplus
}
#endif

#endif /* CORVATH_H */
