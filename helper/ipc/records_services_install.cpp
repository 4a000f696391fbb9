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

// The table holds functions, so the client list needs this small accessor. It returns the address
// of the list itself, not a copy, so users see clients come and go.
struct clients *records_clients(void) {
  return &clients;
}

// The lambda is called on the spot to initialise a namespace-scope constant, which makes it run
// during static initialisation; nothing here reads the constant, hence maybe_unused. The order of
// such initialisation between source files is not fixed, so records_services must not have a
// run-time initialiser of its own that could overwrite these entries.
[[maybe_unused]] const bool records_services_installed = [] {
  struct records_services &r = records_services;
  // Only addresses are stored and none of these functions is called while loading, so the state
  // they work on need not be ready yet. The fields are plain function pointers, so changing the
  // signature of a function listed here means changing its field as well.
  r.client_list = records_clients;
  r.release_client = server_client_unref;
  r.redraw_session_status = server_status_session;
  r.redraw_window_status = server_status_window;
  r.redraw_window_whole = server_redraw_window;
  r.redraw_borders = server_redraw_window_borders;
  r.lock_session_clients = server_lock_session;
  r.unzoom_window = server_unzoom_window;
  r.pane_exited = server_destroy_pane;
  r.pane_kill = server_kill_pane;
  r.marked_pane_state = server_marked_state;
  r.marked_pane_clear = server_clear_marked;
  r.marked_pane_valid = server_check_marked;
  // Scene upkeep reaches the redraw code through these two entries: forgetting drops a window's
  // generation, invalidating raises it.
  r.scene_forget_window = redraw_forget_window;
  r.scene_invalidate = redraw_invalidate_scene;
  r.status_border_cell_type = redraw_get_status_border_cell_type;
  r.show_message = status_message_set;
  r.status_refresh_cache = status_update_cache;
  r.status_lines = status_line_size;
  r.menu_drop = menu_destroy;
  r.menu_fit = menu_resize;
  r.pane_clear_prompt = window_pane_clear_prompt;
  r.fire_event = events_fire;
  r.fire_session_event = events_fire_session;
  r.fire_winlink_event = events_fire_winlink;
  r.fire_window_event = events_fire_window;
  r.fire_pane_event = events_fire_pane;
  r.payload_new = event_payload_create;
  r.payload_string = event_payload_set_string;
  r.payload_int = event_payload_set_int;
  r.payload_uint = event_payload_set_uint;
  r.payload_session = event_payload_set_session;
  r.payload_window = event_payload_set_window;
  r.payload_pane = event_payload_set_pane;
  r.payload_target = event_payload_set_target;
  r.target_of_session = cmd_find_from_session;
  r.target_of_winlink = cmd_find_from_winlink;
  r.target_of_window = cmd_find_from_window;
  r.target_of_pane = cmd_find_from_pane;
  r.sessions_in_order = sort_get_sessions;
  r.arg_given = args_has;
  r.arg_number = args_strtonum;
  r.percentage_of = args_string_percentage;
  r.arg_percentage = args_percentage_and_expand;
  r.argv_string = cmd_stringify_argv;
  r.argv_free = cmd_free_argv;
  r.item_client = cmdq_get_client;
  r.item_resume = cmdq_continue;
  r.control_pane_output = control_write_output;
  r.control_client_window_size = control_get_window_size;
  r.pane_drain_for_clients = server_client_drain_pane;
  r.read_client_file = file_read;
  r.cancel_client_file = file_cancel;
  r.editor_finished = spawn_editor_finish;
  // The value carries no result; it gives the constant something to be initialised with.
  return true;
}();

}  // namespace
