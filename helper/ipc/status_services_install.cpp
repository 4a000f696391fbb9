// The server floor's entries in the status line's table, put in place as the program loads,
// before `main` draws any status line, menu, popup or prompt.
#include "helper/status/status_services.h"

#include "helper/ipc/event_payload.h"
#include "helper/ipc/events.h"
#include "helper/ipc/job.h"
#include "helper/ipc/server.h"
#include "helper/ipc/server_client.h"
#include "helper/ipc/server_fn.h"

namespace {

struct clients *status_clients(void) {
  return &clients;
}

[[maybe_unused]] const bool status_services_installed = [] {
  struct status_services &s = status_services;
  s.client_list = status_clients;
  s.release_client = server_client_unref;
  s.redraw_client_whole = server_redraw_client;
  s.redraw_window_whole = server_redraw_window;
  s.redraw_menu = server_redraw_window_menu;
  s.overlay_set = server_client_set_overlay;
  s.overlay_clear = server_client_clear_overlay;
  s.overlay_visible_ranges = server_client_overlay_range;
  s.log_server_message = server_add_message;
  s.run_job = job_run;
  s.free_job = job_free;
  s.resize_job = job_resize;
  s.job_exit_status = job_get_status;
  s.job_user_data = job_get_data;
  s.job_buffer_event = job_get_event;
  s.fire_event = events_fire;
  s.payload_new = event_payload_create;
  s.payload_string = event_payload_set_string;
  s.payload_window = event_payload_set_window;
  s.payload_pane = event_payload_set_pane;
  s.payload_target = event_payload_set_target;
  return true;
}();

}  // namespace
