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

struct clients *server_clients(void) {
  return &clients;
}
const struct style_cell *server_style_default_cell(void) { return &style_default_cell; }

}  // namespace

void server_services_install(void) {
  struct pane_services &p = pane_services;
  p.window_pane_get_new_data = window_pane_get_new_data;
  p.window_pane_update_used_data = window_pane_update_used_data;
  p.window_update_activity = window_update_activity;
  p.window_pane_reset_mode_all = window_pane_reset_mode_all;
  p.window_pane_get_theme = window_pane_get_theme;
  p.window_pane_get_fg = window_pane_get_fg;
  p.window_pane_get_bg = window_pane_get_bg;
  p.window_pane_get_fg_control_client = window_pane_get_fg_control_client;
  p.window_pane_is_visible = window_pane_is_visible;
  p.window_set_name = window_set_name;
  p.session_has = session_has;
  p.server_redraw_window_borders = server_redraw_window_borders;
  p.server_status_window = server_status_window;
  p.alerts_queue = alerts_queue;
  p.paste_get_top = paste_get_top;
  p.paste_buffer_data = paste_buffer_data;
  p.paste_add = paste_add;
  p.tty_default_colours = tty_default_colours;
  p.cmd_mouse_at = cmd_mouse_at;

  struct screen_services &q = screen_services;
  q.tty_write = tty_write;
  q.tty_write_has_target = tty_write_has_target;
  q.tty_write_pane_has_target = tty_write_pane_has_target;
  q.tty_set_selection = tty_set_selection;
  q.tty_cmd_alignmenttest = tty_cmd_alignmenttest;
  q.tty_cmd_cell = tty_cmd_cell;
  q.tty_cmd_cells = tty_cmd_cells;
  q.tty_cmd_clearcharacter = tty_cmd_clearcharacter;
  q.tty_cmd_clearendofscreen = tty_cmd_clearendofscreen;
  q.tty_cmd_clearscreen = tty_cmd_clearscreen;
  q.tty_cmd_clearstartofscreen = tty_cmd_clearstartofscreen;
  q.tty_cmd_deletecharacter = tty_cmd_deletecharacter;
  q.tty_cmd_deleteline = tty_cmd_deleteline;
  q.tty_cmd_insertcharacter = tty_cmd_insertcharacter;
  q.tty_cmd_insertline = tty_cmd_insertline;
  q.tty_cmd_rawstring = tty_cmd_rawstring;
  q.tty_cmd_redrawline = tty_cmd_redrawline;
  q.tty_cmd_reverseindex = tty_cmd_reverseindex;
  q.tty_cmd_scrolldown = tty_cmd_scrolldown;
  q.tty_cmd_scrollup = tty_cmd_scrollup;
  q.tty_cmd_setselection = tty_cmd_setselection;
  q.tty_cmd_syncstart = tty_cmd_syncstart;
  q.tty_acs_double_borders = tty_acs_double_borders;
  q.tty_acs_heavy_borders = tty_acs_heavy_borders;
  q.tty_acs_rounded_borders = tty_acs_rounded_borders;
  q.pane_set_client = server_pane_set_client;
  q.pane_asking_client = server_pane_asking_client;
  q.client_requests = server_client_requests;
  q.format_draw = format_draw;
  q.style_set = style_set;
  q.style_parse = style_parse;
  q.style_default_cell = server_style_default_cell;
  q.key_string_lookup_key = key_string_lookup_key;
  q.options_get = options_get;
  q.options_get_only = options_get_only;
  q.options_get_string = options_get_string;
  q.options_get_number = options_get_number;
  q.options_cache_number = options_cache_number;
  q.options_is_string = options_is_string;
  q.options_remove_or_default = options_remove_or_default;
  q.options_set_number = options_set_number;
  q.event_payload_create = event_payload_create;
  q.event_payload_set_string = event_payload_set_string;
  q.event_payload_set_time = event_payload_set_time;
  q.event_payload_set_int = event_payload_set_int;
  q.event_payload_set_uint = event_payload_set_uint;
  q.event_payload_set_session = event_payload_set_session;
  q.event_payload_set_window = event_payload_set_window;
  q.event_payload_set_pane = event_payload_set_pane;
  q.event_payload_set_target = event_payload_set_target;
  q.event_payload_set_fill = event_payload_set_fill;
  q.events_fire = events_fire;
  q.events_fire_pane = events_fire_pane;
  q.cmd_find_from_pane = cmd_find_from_pane;
  q.window_add_ref = window_add_ref;
  q.window_remove_ref = window_remove_ref;
  q.window_pane_add_ref = window_pane_add_ref;
  q.window_pane_remove_ref = window_pane_remove_ref;

  struct tty_services &t = tty_services;
  t.server_client_get_pane = server_client_get_pane;
  t.clients = server_clients;
  t.server_client_lost = server_client_lost;
  t.server_redraw_client = server_redraw_client;
  t.status_line_size = status_line_size;
  t.server_client_handle_key = server_client_handle_key;
  t.events_fire_client = events_fire_client;
  t.window_update_focus = window_update_focus;
  t.paste_add = paste_add;
  t.server_client_update_theme_colours = server_client_update_theme_colours;
  t.session_theme_changed = session_theme_changed;
}
