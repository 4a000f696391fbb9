// The server floor's entries in the command layer's table, put in place as the program loads,
// before `main` runs any command.
#include "helper/cmd/command_services.h"

#include "helper/ipc/control.h"
#include "helper/ipc/event_payload.h"
#include "helper/ipc/events.h"
#include "helper/ipc/file.h"
#include "helper/ipc/proc.h"
#include "helper/ipc/server.h"
#include "helper/ipc/server_client.h"
#include "helper/ipc/server_fn.h"
#include "helper/status/status.h"

namespace {

struct clients *command_clients(void) {
  return &clients;
}

[[maybe_unused]] const bool command_services_installed = [] {
  struct command_services &c = command_services;
  c.client_list = command_clients;
  c.release_client = server_client_unref;
  c.client_set_key_table = server_client_set_key_table;
  c.client_print_output = server_client_print;
  c.peer_uid = proc_get_peer_uid;
  c.marked_pane_state = server_marked_state;
  c.marked_pane_valid = server_check_marked;
  c.log_server_message = server_add_message;
  c.fire_event = events_fire;
  c.payload_new = event_payload_create;
  c.payload_string = event_payload_set_string;
  c.payload_pointer = event_payload_set_pointer;
  c.payload_target = event_payload_set_target;
  c.control_send_line = control_write;
  c.control_send_notification = control_notify_write;
  c.control_send_guard = control_write_guard;
  c.client_error_output = file_error;
  c.show_message = status_message_set;
  return true;
}();

}  // namespace
