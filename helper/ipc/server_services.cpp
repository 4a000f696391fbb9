/*
 * Connects the lower layers to the server by storing function addresses in three global tables:
 * pane_services, screen_services and tty_services. Lower code calls through the slots and so needs
 * no include of the server, session or command headers. The assignments are plain overwrites, so
 * running the installer again leaves the same result.
 */
#include "helper/ipc/server_services.h"

#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/format/key_string.h"
#include "helper/ipc/event_payload.h"
#include "helper/ipc/events.h"
#include "helper/format/format_draw.h"
#include "helper/format/options.h"
#include "helper/ipc/server_client.h"
#include "helper/ipc/server_pane_clients.h"
#include "helper/screen/input_services.h"
#include "helper/screen/screen_services.h"
#include "helper/status/menu.h"
#include "helper/status/status.h"
#include "helper/format/style.h"
#include "helper/tty/tty_acs.h"
#include "helper/tty/tty.h"
#include "helper/session/alerts.h"
#include "helper/session/paste.h"
#include "helper/ipc/server_fn.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/tty/tty_draw.h"
#include "helper/tty/tty_services.h"

namespace {

// A slot holds a function, while the client list is an object, so this small function hands out
// its address. The caller gets the live list, not a copy, and sees clients come and go.
struct clients *server_clients(void) {
  return &clients;
}
// Wraps an object in a function for the same reason; the cell is shared and const, so callers copy
// it before changing anything.
const struct style_cell *server_style_default_cell(void) { return &style_default_cell; }

}  // namespace

void server_services_install(void) {
  struct pane_services &p = pane_services;
  p.pane_new_data = window_pane_get_new_data;
  p.pane_mark_data_used = window_pane_update_used_data;
  p.window_note_activity = window_update_activity;
  p.pane_leave_modes = window_pane_reset_mode_all;
  p.pane_theme = window_pane_get_theme;
  p.pane_fg = window_pane_get_fg;
  p.pane_bg = window_pane_get_bg;
  p.pane_control_client_fg = window_pane_get_fg_control_client;
  p.pane_visible = window_pane_is_visible;
  p.window_rename = window_set_name;
  p.session_holds_window = session_has;
  // This and the next slot only set redraw flags, so the parser may call them in the middle of its
  // work without anything being drawn under it.
  p.redraw_borders = server_redraw_window_borders;
  p.redraw_window_status = server_status_window;
  p.queue_alert = alerts_queue;
  p.paste_top = paste_get_top;
  p.paste_data = paste_buffer_data;
  p.paste_push = paste_add;
  p.pane_default_colours = tty_default_colours;
  p.mouse_position = cmd_mouse_at;

  struct screen_services &q = screen_services;
  // The first three slots concern the writing of a change to clients as a whole, while the tty_cmd
  // functions further down each stand for one kind of drawing.
  q.draw_on_clients = tty_write;
  q.any_client_draws = tty_write_has_target;
  q.pane_drawn_anywhere = tty_write_pane_has_target;
  q.client_set_selection = tty_set_selection;
  q.draw_alignment_test = tty_cmd_alignmenttest;
  q.draw_one_cell = tty_cmd_cell;
  q.draw_run_of_cells = tty_cmd_cells;
  q.draw_clear_characters = tty_cmd_clearcharacter;
  q.draw_clear_to_end = tty_cmd_clearendofscreen;
  q.draw_clear_whole_screen = tty_cmd_clearscreen;
  q.draw_clear_to_start = tty_cmd_clearstartofscreen;
  q.draw_delete_characters = tty_cmd_deletecharacter;
  q.draw_delete_lines = tty_cmd_deleteline;
  q.draw_insert_characters = tty_cmd_insertcharacter;
  q.draw_insert_lines = tty_cmd_insertline;
  q.draw_raw_bytes = tty_cmd_rawstring;
  q.draw_line_again = tty_cmd_redrawline;
  q.draw_reverse_index = tty_cmd_reverseindex;
  q.draw_scroll_down = tty_cmd_scrolldown;
  q.draw_scroll_up = tty_cmd_scrollup;
  q.draw_set_selection = tty_cmd_setselection;
  q.draw_sync_start = tty_cmd_syncstart;
  q.border_double = tty_acs_double_borders;
  q.border_heavy = tty_acs_heavy_borders;
  q.border_rounded = tty_acs_rounded_borders;
  // These three come from server_pane_clients. The answer of pane_set_client has three values, and
  // -1 differs from 0: it ends the command for the remaining clients too.
  q.pane_set_client = server_pane_set_client;
  q.pane_asking_client = server_pane_asking_client;
  q.client_requests = server_client_requests;
  q.draw_format = format_draw;
  q.style_from_cell = style_set;
  q.parse_style = style_parse;
  q.default_style_cell = server_style_default_cell;
  q.key_name = key_string_lookup_key;
  // The option slots go straight to the options code, so a change made through option_set_number
  // is seen by everyone who reads the same options.
  q.option_entry = options_get;
  q.option_entry_here = options_get_only;
  q.option_string = options_get_string;
  q.option_number = options_get_number;
  q.option_number_refresh = options_cache_number;
  q.option_holds_string = options_is_string;
  q.option_unset = options_remove_or_default;
  q.option_set_number = options_set_number;
  // A payload is created first, then filled by the setter that matches the type of each value, and
  // fired last.
  q.payload_new = event_payload_create;
  q.payload_string = event_payload_set_string;
  q.payload_time = event_payload_set_time;
  q.payload_int = event_payload_set_int;
  q.payload_uint = event_payload_set_uint;
  q.payload_session = event_payload_set_session;
  q.payload_window = event_payload_set_window;
  q.payload_pane = event_payload_set_pane;
  q.payload_target = event_payload_set_target;
  q.payload_fill = event_payload_set_fill;
  q.fire_event = events_fire;
  q.fire_pane_event = events_fire_pane;
  q.target_of_pane = cmd_find_from_pane;
  // Holds and releases are reference counts and must be paired: a missing release keeps the object
  // from being freed, and one too many can free it while still in use.
  q.hold_window = window_add_ref;
  q.release_window = window_remove_ref;
  q.hold_pane = window_pane_add_ref;
  q.release_pane = window_pane_remove_ref;

  struct tty_services &t = tty_services;
  t.client_pane = server_client_get_pane;
  t.client_list = server_clients;
  t.client_gone = server_client_lost;
  // Sets flags for the server loop, so terminal code can ask for a full redraw without drawing
  // from inside its own output.
  t.redraw_client_whole = server_redraw_client;
  t.status_lines = status_line_size;
  t.client_key = server_client_handle_key;
  t.fire_client_event = events_fire_client;
  t.window_focus_changed = window_update_focus;
  // The same function as in the pane table, so text pushed from the terminal side and from the
  // pane side lands in one set of paste buffers.
  t.paste_push = paste_add;
  t.client_theme_colours = server_client_update_theme_colours;
  t.session_retheme = session_theme_changed;
}
