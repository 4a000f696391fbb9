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
  c.clients = command_clients;
  c.server_client_unref = server_client_unref;
  c.server_client_set_key_table = server_client_set_key_table;
  c.server_client_print = server_client_print;
  c.proc_get_peer_uid = proc_get_peer_uid;
  c.server_marked_state = server_marked_state;
  c.server_check_marked = server_check_marked;
  c.server_add_message = server_add_message;
  c.events_fire = events_fire;
  c.event_payload_create = event_payload_create;
  c.event_payload_set_string = event_payload_set_string;
  c.event_payload_set_pointer = event_payload_set_pointer;
  c.event_payload_set_target = event_payload_set_target;
  c.control_write = control_write;
  c.control_notify_write = control_notify_write;
  c.control_write_guard = control_write_guard;
  c.file_error = file_error;
  c.status_message_set = status_message_set;
  return true;
}();

}  // namespace
