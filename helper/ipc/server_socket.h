// The server's listening socket as a file: its making, a stale one cleared out of the way, and
// permissions that show whether any session has attached clients.
#pragma once

#include <cstdint>

// A listening socket at socket_path, private to the user (and group in the default directory);
// -1 with cause set on failure.
int server_create_socket(uint64_t flags, char **cause);
// Removes a stale socket at path, never anything else: 0 when the path is free, else -1 with errno.
int server_remove_stale_socket(const char *path);
// The socket is executable while any session has attached clients.
void server_update_socket(void);
