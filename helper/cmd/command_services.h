// What the command layer (parser, queue, arguments, targets, key bindings, configuration) asks of
// the server and the status line above it: the server's clients, their references, key tables
// and output, who is at the far end of a connection, the marked pane, the server's message log,
// the events a command fires, and where a command's errors go (a control client's stream, a
// command client's error output, an attached client's status line). It calls through this table
// and never those modules themselves. The server's floor fills it as the program loads
// (ipc/command_services_install.cpp), before `main` runs a command.
#pragma once

#include <sys/types.h>

#include <cstddef>

struct client;
struct clients;
struct cmd_find_state;
struct evbuffer;
struct event_payload;
struct peer;

struct command_services {
  // The server's clients.
  struct clients *(*client_list)(void);
  void (*release_client)(struct client *c);
  void (*client_set_key_table)(struct client *c, const char *name);
  void (*client_print_output)(struct client *c, int parse, const char *data, size_t size);
  // Who is at the other end of a client's connection.
  uid_t (*peer_uid)(struct peer *peer);
  // The marked pane.
  struct cmd_find_state *(*marked_pane_state)(void);
  int (*marked_pane_valid)(void);
  // The server's message log.
  void (*log_server_message)(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
  // The events a command fires, with what they carry.
  void (*fire_event)(const char *name, struct event_payload *ep);
  struct event_payload *(*payload_new)(void);
  void (*payload_string)(struct event_payload *ep, const char *name, const char *fmt, ...)
      __attribute__((format(printf, 3, 4)));
  void (*payload_pointer)(struct event_payload *ep, const char *name, void *value,
                          void (*free_cb)(void *), void (*print_cb)(void *, struct evbuffer *));
  void (*payload_target)(struct event_payload *ep, struct cmd_find_state *fs);
  // Where a command's errors and a configuration's faults are shown.
  void (*control_send_line)(struct client *c, const char *fmt, ...)
      __attribute__((format(printf, 2, 3)));
  void (*control_send_notification)(struct client *c, const char *fmt, ...)
      __attribute__((format(printf, 2, 3)));
  void (*control_send_guard)(struct client *c, const char *name, long t, unsigned int number,
                             int flags);
  void (*client_error_output)(struct client *c, const char *fmt, ...)
      __attribute__((format(printf, 2, 3)));
  void (*show_message)(struct client *c, int delay, int ignore_styles, int ignore_keys,
                       int no_freeze, const char *fmt, ...) __attribute__((format(printf, 6, 7)));
};

extern struct command_services command_services;
