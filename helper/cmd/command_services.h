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
  struct clients *(*clients)(void);
  void (*server_client_unref)(struct client *c);
  void (*server_client_set_key_table)(struct client *c, const char *name);
  void (*server_client_print)(struct client *c, int parse, const char *data, size_t size);
  // Who is at the other end of a client's connection.
  uid_t (*proc_get_peer_uid)(struct peer *peer);
  // The marked pane.
  struct cmd_find_state *(*server_marked_state)(void);
  int (*server_check_marked)(void);
  // The server's message log.
  void (*server_add_message)(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
  // The events a command fires, with what they carry.
  void (*events_fire)(const char *name, struct event_payload *ep);
  struct event_payload *(*event_payload_create)(void);
  void (*event_payload_set_string)(struct event_payload *ep, const char *name, const char *fmt, ...)
      __attribute__((format(printf, 3, 4)));
  void (*event_payload_set_pointer)(struct event_payload *ep, const char *name, void *value,
                                    void (*free_cb)(void *),
                                    void (*print_cb)(void *, struct evbuffer *));
  void (*event_payload_set_target)(struct event_payload *ep, struct cmd_find_state *fs);
  // Where a command's errors and a configuration's faults are shown.
  void (*control_write)(struct client *c, const char *fmt, ...)
      __attribute__((format(printf, 2, 3)));
  void (*control_notify_write)(struct client *c, const char *fmt, ...)
      __attribute__((format(printf, 2, 3)));
  void (*control_write_guard)(struct client *c, const char *name, long t, unsigned int number,
                              int flags);
  void (*file_error)(struct client *c, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
  void (*status_message_set)(struct client *c, int delay, int ignore_styles, int ignore_keys,
                             int no_freeze, const char *fmt, ...)
      __attribute__((format(printf, 6, 7)));
};

extern struct command_services command_services;
