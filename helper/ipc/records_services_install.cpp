// The server floor's entries in the records' table, put in place as the program loads, before
// `main` makes any session, window or pane.
#include "helper/session/records_services.h"

#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/ipc/control.h"
#include "helper/ipc/file.h"
#include "helper/ipc/screen_redraw.h"
#include "helper/ipc/server_client.h"
#include "helper/ipc/event_payload.h"
#include "helper/ipc/events.h"
#include "helper/ipc/server_fn.h"
#include "helper/ipc/sort.h"
#include "helper/ipc/spawn.h"
#include "helper/status/window_prompt.h"
#include "helper/status/menu.h"
#include "helper/status/status.h"

namespace {

struct clients *records_clients(void) {
  return &clients;
}

[[maybe_unused]] const bool records_services_installed = [] {
  struct records_services &r = records_services;
  r.clients = records_clients;
  r.server_client_unref = server_client_unref;
  r.server_status_session = server_status_session;
  r.server_status_window = server_status_window;
  r.server_redraw_window = server_redraw_window;
  r.server_redraw_window_borders = server_redraw_window_borders;
  r.server_lock_session = server_lock_session;
  r.server_unzoom_window = server_unzoom_window;
  r.server_destroy_pane = server_destroy_pane;
  r.server_kill_pane = server_kill_pane;
  r.server_marked_state = server_marked_state;
  r.server_clear_marked = server_clear_marked;
  r.server_check_marked = server_check_marked;
  r.redraw_forget_window = redraw_forget_window;
  r.redraw_invalidate_scene = redraw_invalidate_scene;
  r.redraw_get_status_border_cell_type = redraw_get_status_border_cell_type;
  r.status_message_set = status_message_set;
  r.status_update_cache = status_update_cache;
  r.status_line_size = status_line_size;
  r.menu_destroy = menu_destroy;
  r.menu_resize = menu_resize;
  r.window_pane_clear_prompt = window_pane_clear_prompt;
  r.events_fire = events_fire;
  r.events_fire_session = events_fire_session;
  r.events_fire_winlink = events_fire_winlink;
  r.events_fire_window = events_fire_window;
  r.events_fire_pane = events_fire_pane;
  r.event_payload_create = event_payload_create;
  r.event_payload_set_string = event_payload_set_string;
  r.event_payload_set_int = event_payload_set_int;
  r.event_payload_set_uint = event_payload_set_uint;
  r.event_payload_set_session = event_payload_set_session;
  r.event_payload_set_window = event_payload_set_window;
  r.event_payload_set_pane = event_payload_set_pane;
  r.event_payload_set_target = event_payload_set_target;
  r.cmd_find_from_session = cmd_find_from_session;
  r.cmd_find_from_winlink = cmd_find_from_winlink;
  r.cmd_find_from_window = cmd_find_from_window;
  r.cmd_find_from_pane = cmd_find_from_pane;
  r.sort_get_sessions = sort_get_sessions;
  r.args_has = args_has;
  r.args_strtonum = args_strtonum;
  r.args_string_percentage = args_string_percentage;
  r.args_percentage_and_expand = args_percentage_and_expand;
  r.cmd_stringify_argv = cmd_stringify_argv;
  r.cmd_free_argv = cmd_free_argv;
  r.cmdq_get_client = cmdq_get_client;
  r.cmdq_continue = cmdq_continue;
  r.control_write_output = control_write_output;
  r.control_get_window_size = control_get_window_size;
  r.server_client_drain_pane = server_client_drain_pane;
  r.file_read = file_read;
  r.file_cancel = file_cancel;
  r.spawn_editor_finish = spawn_editor_finish;
  return true;
}();

}  // namespace
