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
  s.clients = status_clients;
  s.server_client_unref = server_client_unref;
  s.server_redraw_client = server_redraw_client;
  s.server_redraw_window = server_redraw_window;
  s.server_redraw_window_menu = server_redraw_window_menu;
  s.server_client_set_overlay = server_client_set_overlay;
  s.server_client_clear_overlay = server_client_clear_overlay;
  s.server_client_overlay_range = server_client_overlay_range;
  s.server_add_message = server_add_message;
  s.job_run = job_run;
  s.job_free = job_free;
  s.job_resize = job_resize;
  s.job_get_status = job_get_status;
  s.job_get_data = job_get_data;
  s.job_get_event = job_get_event;
  s.events_fire = events_fire;
  s.event_payload_create = event_payload_create;
  s.event_payload_set_string = event_payload_set_string;
  s.event_payload_set_window = event_payload_set_window;
  s.event_payload_set_pane = event_payload_set_pane;
  s.event_payload_set_target = event_payload_set_target;
  return true;
}();

}  // namespace
