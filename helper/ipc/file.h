// Numbered file streams between the server and a client process: commands read and write the
// client's standard streams and its files as the user who typed them sees them.
#pragma once

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <map>

#include "helper/ipc/proc.h"
#include "helper/tty/client_record.h"
#include "helper/vesk.h"

typedef void (*client_file_cb)(struct client *c, const char *path, int error, int closed,
                               struct evbuffer *buffer, void *data);

// A client's files by stream number, client_files, are declared with the client
// (tty/client_record.h).

// The most a server-side read keeps: far above any configuration file or paste buffer a user
// loads, and a bound on what a client (or an endless file such as /dev/zero) can make the server
// hold. A read that would pass it fails with EFBIG.
#define FILE_READ_MAX (64u << 20)

struct client_file {
  struct client *c;
  struct peer *peer;
  client_files *tree;
  int references;
  int stream;
  char *path;
  struct evbuffer *buffer;
  struct bufferevent *event;
  int fd;
  int error;
  int closed;
  client_file_cb cb;
  void *data;
};

// Server side.
struct client_file *file_create_with_client(struct client *c, int stream, client_file_cb cb,
                                            void *cbdata);
void file_free(struct client_file *cf);
void file_fire_done(struct client_file *cf);
void file_fire_read(struct client_file *cf);
int file_can_print(struct client *c);
void file_print(struct client *c, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void file_vprint(struct client *c, const char *fmt, va_list ap);
void file_print_buffer(struct client *c, const void *data, size_t size);
void file_error(struct client *c, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void file_write(struct client *c, const char *path, int flags, const void *bdata, size_t bsize,
                client_file_cb cb, void *cbdata);
struct client_file *file_read(struct client *c, const char *path, client_file_cb cb,
                              void *cbdata);
void file_cancel(struct client_file *cf);
void file_push(struct client_file *cf);
int file_write_ready(client_files *files, struct imsg *imsg);
int file_write_done(client_files *files, struct imsg *imsg);
int file_read_data(client_files *files, struct imsg *imsg);
int file_read_done(client_files *files, struct imsg *imsg);

// Client side.
struct client_file *file_create_with_peer(struct peer *peer, client_files *files, int stream,
                                          client_file_cb cb, void *cbdata);
int file_write_left(client_files *files);
void file_write_open(client_files *files, struct peer *peer, struct imsg *imsg, int allow_streams,
                     int close_received, client_file_cb cb, void *cbdata);
void file_write_data(client_files *files, struct imsg *imsg);
void file_write_close(client_files *files, struct imsg *imsg);
void file_read_open(client_files *files, struct peer *peer, struct imsg *imsg, int allow_streams,
                    int close_received, client_file_cb cb, void *cbdata);
void file_read_cancel(client_files *files, struct imsg *imsg);
