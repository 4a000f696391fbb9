/*
 * Carries numbered byte streams between a server and a client process as messages, and reads or
 * writes a file directly when no client is involved. A server write sends MSG_WRITE_OPEN, waits
 * for MSG_WRITE_READY, then sends MSG_WRITE blocks and MSG_WRITE_CLOSE; a read sends MSG_READ_OPEN
 * and collects MSG_READ blocks until MSG_READ_DONE. The client side answers with a descriptor
 * wrapped in a bufferevent. Both sides look a stream up by number in a client_files map, and a
 * reference count decides when it is freed. Server completions pass through the event loop, so the
 * final callback runs after the starting call has returned.
 */
#include "helper/ipc/file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "helper/base/log.h"
#include "helper/base/osdep.h"
#include "helper/ipc/server_clients.h"
#include "helper/base/xmalloc.h"

// The next stream number for reads and writes; 1 and 2 are standard output and error.
static int file_next_stream = 3;

// Data bytes of one MSG_WRITE or MSG_READ: the message maximum less the header and stream number.
#define FILE_BLOCK_SIZE (MAX_IMSGSIZE - IMSG_HEADER_SIZE - (int)sizeof(int))

// The caller frees the result. "~/notes" becomes the home directory plus "/notes", because file +
// 1 skips just the tilde. "~user/x" gets no such expansion and is joined to the working directory
// like other relative paths.
static char *file_get_path(struct client *c, const char *file) {
  char *path;
  if (strncmp(file, "~/", 2) == 0) {
    const char *home = find_home();
    if (home == nullptr)
      home = "";
    xasprintf(&path, "%s%s", home, file + 1);
  } else if (*file == '/') {
    path = xstrdup(file);
  } else {
    xasprintf(&path, "%s/%s", server_client_get_cwd(c, nullptr), file);
  }
  return path;
}

// The stream starts with one reference, which its completion drops. xcalloc leaves path, event,
// error and closed at zero; fd needs an explicit -1 because 0 is a valid descriptor. With a null
// tree, no message can find the stream by number.
static struct client_file *file_new(client_files *tree, int stream) {
  struct client_file *cf = static_cast<struct client_file *>(xcalloc(1, sizeof *cf));
  cf->references = 1;
  cf->stream = stream;
  cf->fd = -1;
  cf->buffer = evbuffer_new();
  if (cf->buffer == nullptr)
    fatalx("out of memory");
  cf->tree = tree;
  if (tree != nullptr)
    (*tree)[stream] = cf;
  return cf;
}

// The stream's client stays null, so it holds no client reference and its callback receives a null
// client.
struct client_file *file_create_with_peer(struct peer *peer, client_files *files, int stream,
                                          client_file_cb cb, void *cbdata) {
  struct client_file *cf = file_new(files, stream);
  cf->peer = peer;
  cf->cb = cb;
  cf->data = cbdata;
  return cf;
}

// An attached client counts as no client: the stream gets no peer and no tree, and file_read and
// file_write then open the path in this process. Otherwise the stream takes a client reference,
// which file_free gives back.
struct client_file *file_create_with_client(struct client *c, int stream, client_file_cb cb,
                                            void *cbdata) {
  if (c != nullptr && (c->flags & CLF_ATTACHED))
    c = nullptr;
  struct client_file *cf = file_new(c != nullptr ? c->files : nullptr, stream);
  cf->c = c;
  cf->cb = cb;
  cf->data = cbdata;
  if (c != nullptr) {
    cf->peer = c->peer;
    c->references++;
  }
  return cf;
}

// The last reference frees everything the stream owns except event and fd, which the client side
// releases beforehand. The map entry goes before the client reference, because the map is reached
// through a client that this reference may be the last to hold.
void file_free(struct client_file *cf) {
  if (--cf->references != 0)
    return;
  evbuffer_free(cf->buffer);
  free(cf->path);
  if (cf->tree != nullptr) {
    auto it = cf->tree->find(cf->stream);
    // The number may by now belong to another stream, so the entry is erased just when it still
    // points to this one.
    if (it != cf->tree->end() && it->second == cf)
      cf->tree->erase(it);
  }
  if (cf->c != nullptr)
    server_client_unref(cf->c);
  free(cf);
}

// Makes the final callback, with closed set to 1, then drops the reference from creation. The
// buffer still belongs to the stream, so a callback that wants the data must copy or drain it
// before returning.
static void file_done_event(int, short, void *arg) {
  struct client_file *cf = static_cast<struct client_file *>(arg);
  struct client *c = cf->c;
  // The callback runs even when the client died first: it is where the stream's owner releases
  // the client reference and state it holds, which would otherwise stay until the server exits.
  // It learns of the death from the error; printing to a dead client does nothing.
  if (cf->cb != nullptr) {
    // An earlier error is kept, and a cancelled stream ends with its own result; EINTR is for a
    // death that nothing else explains.
    if (c != nullptr && (c->flags & CLF_DEAD) && !cf->closed && cf->error == 0)
      cf->error = EINTR;
    cf->cb(c, cf->path, cf->error, 1, cf->buffer, cf->data);
  }
  file_free(cf);
}

// Queued rather than called at once, so cf is not freed under a caller that is still using it.
// With descriptor -1 and a null timeout, the event fires on the loop's next pass. Each firing
// drops one reference.
void file_fire_done(struct client_file *cf) {
  event_base_once(proc_event_base, -1, EV_TIMEOUT, file_done_event, cf, nullptr);
}

// Runs the callback at once with closed 0 and drops no reference. The callback sees all bytes it
// has not drained yet, not just the newest block.
void file_fire_read(struct client_file *cf) {
  if (cf->cb != nullptr)
    cf->cb(cf->c, cf->path, cf->error, 0, cf->buffer, cf->data);
}

int file_can_print(struct client *c) {
  if (c == nullptr || (c->flags & (CLF_ATTACHED | CLF_CONTROL)) || (c->flags & CLF_DEAD))
    return 0;
  return 1;
}

// Adds data to a standard stream of the client, opening it on first use.
static void file_print_stream(struct client *c, int stream, const void *data, size_t size) {
  if (!file_can_print(c))
    return;
  auto it = c->files->find(stream);
  if (it == c->files->end()) {
    struct client_file *cf = file_create_with_client(c, stream, nullptr, nullptr);
    cf->path = xstrdup("-");
    // The first data waits here for MSG_WRITE_READY, which leads to file_push, unless a later
    // print pushes it sooner. The open request has been sent before either.
    evbuffer_add(cf->buffer, data, size);

    struct msg_write_open msg;
    msg.stream = stream;
    // Streams 1 and 2 double as descriptor numbers: the client is asked for its own output or
    // error stream.
    msg.fd = stream;
    msg.flags = 0;
    proc_send(c->peer, MSG_WRITE_OPEN, -1, &msg, sizeof msg);
  } else {
    evbuffer_add(it->second->buffer, data, size);
    file_push(it->second);
  }
}

void file_vprint(struct client *c, const char *fmt, va_list ap) {
  char *s;
  int n = xvasprintf(&s, fmt, ap);
  // n leaves out the terminating NUL, so the client receives the text alone.
  file_print_stream(c, 1, s, (size_t)n);
  free(s);
}

void file_print(struct client *c, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  file_vprint(c, fmt, ap);
  va_end(ap);
}

void file_print_buffer(struct client *c, const void *data, size_t size) {
  file_print_stream(c, 1, data, size);
}

void file_error(struct client *c, const char *fmt, ...) {
  char *s;
  va_list ap;
  va_start(ap, fmt);
  int n = xvasprintf(&s, fmt, ap);
  va_end(ap);
  file_print_stream(c, 2, s, (size_t)n);
  free(s);
}

// A new file of client c for path. "-" is the client's own stream std_fd (EBADF without a client
// or for a control client); fd is set to the descriptor to ask the client for, or -1 for a path.
static struct client_file *file_start(struct client *c, const char *path, int std_fd,
                                      client_file_cb cb, void *cbdata, int *fd) {
  struct client_file *cf = file_create_with_client(c, file_next_stream++, cb, cbdata);
  *fd = -1;
  if (strcmp(path, "-") == 0) {
    cf->path = xstrdup("-");
    *fd = std_fd;
    // cf->c is also null for an attached client, so "-" fails there too. Callers must look at
    // cf->error before they use fd.
    if (cf->c == nullptr || (cf->c->flags & CLF_CONTROL))
      cf->error = EBADF;
  } else {
    // The caller's c is passed here, not cf->c, so the lookup of the working directory still gets
    // an attached client that the stream itself does not hold.
    cf->path = file_get_path(c, path);
  }
  return cf;
}

// Asks the peer to open cf's path: the message header followed by the path and its NUL. Returns
// 0, E2BIG when the path does not fit in one message, or EINVAL when it cannot be sent.
static int file_send_open(struct client_file *cf, enum msgtype type, const void *msg,
                          size_t msglen) {
  size_t pathlen = strlen(cf->path) + 1;
  // pathlen counts the NUL, so "/tmp/a" needs 7 bytes after the header. An open request is never
  // split over several messages.
  if (msglen + pathlen > MAX_IMSGSIZE - IMSG_HEADER_SIZE)
    return E2BIG;
  char *buf = static_cast<char *>(xmalloc(msglen + pathlen));
  memcpy(buf, msg, msglen);
  memcpy(buf + msglen, cf->path, pathlen);
  int rv = proc_send(cf->peer, type, -1, buf, msglen + pathlen);
  free(buf);
  return rv != 0 ? EINVAL : 0;
}

// The result arrives through cb alone. A failed start and a direct write both end at done, which
// queues the callback; a write through the client returns early and is completed later by
// file_push, file_write_ready or file_write_done.
void file_write(struct client *c, const char *path, int flags, const void *bdata, size_t bsize,
                client_file_cb cb, void *cbdata) {
  int fd;
  struct client_file *cf = file_start(c, path, STDOUT_FILENO, cb, cbdata, &fd);
  if (cf->error != 0)
    goto done;
  // A path with no client behind the stream: this process does the whole write before returning.
  if (fd == -1 && cf->c == nullptr) {
    // O_APPEND is the one flag looked at here, so flags of 0 replace the old contents.
    int mode = (flags & O_APPEND) ? O_APPEND : O_TRUNC;
    // Buffers hold what panes showed: a new file is the user's alone.
    int wfd = open(cf->path, O_WRONLY | O_CREAT | O_CLOEXEC | mode, 0600);
    if (wfd == -1) {
      cf->error = errno;
      goto done;
    }
    ssize_t n = write(wfd, bdata, bsize);
    // A short write is a failure too: 5 bytes written out of 8 gives EIO.
    if (n < 0 || (size_t)n != bsize)
      cf->error = EIO;
    close(wfd);
    goto done;
  }

  {
    // evbuffer_add copies the bytes, so the caller may release bdata on return, while the copy
    // waits for the client's answer.
    evbuffer_add(cf->buffer, bdata, bsize);
    struct msg_write_open msg;
    msg.stream = cf->stream;
    msg.fd = fd;
    msg.flags = flags;
    cf->error = file_send_open(cf, MSG_WRITE_OPEN, &msg, sizeof msg);
    if (cf->error != 0)
      goto done;
    return;
  }

done:
  file_fire_done(cf);
}

// Returns the stream only while a client reads for it, so that the caller can cancel it. Null
// means the final callback is already queued, with success or an error, and there is nothing to
// cancel.
struct client_file *file_read(struct client *c, const char *path, client_file_cb cb,
                              void *cbdata) {
  int fd;
  struct client_file *cf = file_start(c, path, STDIN_FILENO, cb, cbdata, &fd);
  if (cf->error != 0)
    goto done;
  if (fd == -1 && cf->c == nullptr) {
    int rfd = open(cf->path, O_RDONLY | O_CLOEXEC);
    if (rfd == -1) {
      cf->error = errno;
      goto done;
    }
    char buf[1024];
    for (;;) {
      ssize_t n = read(rfd, buf, sizeof buf);
      if (n < 0) {
        // What was read before the error stays in the buffer and reaches the callback along with
        // it.
        cf->error = errno;
        break;
      }
      // Checked before adding, so the buffer never passes the limit. A file of exactly 64 MiB
      // succeeds: after 65536 full reads the next returns 0, which adds nothing.
      if (evbuffer_get_length(cf->buffer) + (size_t)n > FILE_READ_MAX) {
        cf->error = EFBIG;
        break;
      }
      if (evbuffer_add(cf->buffer, buf, (size_t)n) != 0) {
        cf->error = ENOMEM;
        break;
      }
      // A read that does not fill buf is taken as the end: 2500 bytes arrive as 1024, 1024 and
      // 452. A file of exactly 1024 bytes takes a second read, which returns 0.
      if ((size_t)n < sizeof buf)
        break;
    }
    close(rfd);
    goto done;
  }

  {
    struct msg_read_open msg;
    msg.stream = cf->stream;
    msg.fd = fd;
    cf->error = file_send_open(cf, MSG_READ_OPEN, &msg, sizeof msg);
    if (cf->error != 0)
      goto done;
    return cf;
  }

done:
  file_fire_done(cf);
  return nullptr;
}

// The stream outlives this call and normally ends when the client answers with MSG_READ_DONE.
// Setting closed makes a second cancel do nothing and makes file_read_data discard blocks that are
// still arriving.
void file_cancel(struct client_file *cf) {
  log_debug("read cancel file %d", cf->stream);
  if (cf->closed)
    return;
  cf->closed = 1;
  struct msg_read_cancel msg;
  msg.stream = cf->stream;
  proc_send(cf->peer, MSG_READ_CANCEL, -1, &msg, sizeof msg);
}

// Retries a push whose send failed, unless the client has died since. The reference taken in
// file_push keeps cf valid even if the stream was completed in between, and is given back here.
static void file_push_cb(int, short, void *arg) {
  struct client_file *cf = static_cast<struct client_file *>(arg);
  if (cf->c == nullptr || !(cf->c->flags & CLF_DEAD))
    file_push(cf);
  file_free(cf);
}

// Sends the buffer in blocks, draining each one only after proc_send has accepted it, so a failed
// send loses nothing and the retry resumes at the same byte. With blocks of 16364 bytes, 40000
// bytes go out as 16364, 16364 and 7272. An empty buffer on a numbered file goes straight to the
// close.
void file_push(struct client_file *cf) {
  char *msg = static_cast<char *>(xmalloc(sizeof(struct msg_write_data) + FILE_BLOCK_SIZE));
  size_t left;
  while ((left = evbuffer_get_length(cf->buffer)) != 0) {
    size_t sent = left > FILE_BLOCK_SIZE ? FILE_BLOCK_SIZE : left;
    struct msg_write_data hdr;
    hdr.stream = cf->stream;
    memcpy(msg, &hdr, sizeof hdr);
    // An evbuffer may hold its data in several chunks; the pullup makes the bytes of this block
    // contiguous for the copy.
    memcpy(msg + sizeof hdr, evbuffer_pullup(cf->buffer, (ssize_t)sent), sent);
    if (proc_send(cf->peer, MSG_WRITE, -1, msg, sizeof hdr + sent) != 0) {
      cf->references++;
      event_base_once(proc_event_base, -1, EV_TIMEOUT, file_push_cb, cf, nullptr);
      break;
    }
    evbuffer_drain(cf->buffer, sent);
    log_debug("file %d sent %zu, left %zu", cf->stream, sent, evbuffer_get_length(cf->buffer));
  }
  // After a failed send left is still nonzero, so the close cannot overtake unsent data. Streams 1
  // and 2 stay open for later prints.
  if (left == 0 && cf->stream > 2) {
    struct msg_write_close close_msg;
    close_msg.stream = cf->stream;
    proc_send(cf->peer, MSG_WRITE_CLOSE, -1, &close_msg, sizeof close_msg);
    // A client with CLF_WRITE_DONE reports the end of the write itself, and file_write_done
    // completes the stream then. For other streams, sending the close is the end.
    if (cf->c == nullptr || !(cf->c->flags & CLF_WRITE_DONE))
      file_fire_done(cf);
  }
  free(msg);
}

static struct client_file *file_find(client_files *files, int stream) {
  auto it = files->find(stream);
  return it == files->end() ? nullptr : it->second;
}

// Handles the answer to MSG_WRITE_OPEN. A message of the wrong size returns -1; an unknown number
// returns 0, since the stream may have ended here while the answer was on its way.
int file_write_ready(client_files *files, struct imsg *imsg) {
  struct msg_write_ready msg;
  if (imsg_get_len(imsg) != sizeof msg)
    return -1;
  memcpy(&msg, imsg->data, sizeof msg);
  struct client_file *cf = file_find(files, msg.stream);
  if (cf == nullptr)
    return 0;
  if (msg.error != 0) {
    cf->error = msg.error;
    // Output the client could not take is a failure of its command, never a silent success.
    if (cf->c != nullptr && cf->cb == nullptr && (cf->stream == 1 || cf->stream == 2))
      cf->c->retval = 1;
    file_fire_done(cf);
  } else {
    file_push(cf);
  }
  return 0;
}

int file_write_done(client_files *files, struct imsg *imsg) {
  struct msg_write_ready msg;
  if (imsg_get_len(imsg) != sizeof msg)
    return -1;
  memcpy(&msg, imsg->data, sizeof msg);
  struct client_file *cf = file_find(files, msg.stream);
  // Matches the test in file_push: without CLF_WRITE_DONE the stream was already completed there,
  // and completing it again would drop a reference it no longer has.
  if (cf == nullptr || cf->c == nullptr || !(cf->c->flags & CLF_WRITE_DONE))
    return 0;
  log_debug("file %d write done", cf->stream);
  cf->error = msg.error;
  file_fire_done(cf);
  return 0;
}

int file_read_data(client_files *files, struct imsg *imsg) {
  size_t msglen = imsg_get_len(imsg);
  struct msg_read_data msg;
  if (msglen < sizeof msg)
    return -1;
  memcpy(&msg, imsg->data, sizeof msg);
  struct client_file *cf = file_find(files, msg.stream);
  if (cf == nullptr)
    return 0;
  size_t bsize = msglen - sizeof msg;
  log_debug("file %d read %zu bytes", cf->stream, bsize);
  // The message is well formed, so a block for a failed or cancelled stream is dropped without
  // reporting an error.
  if (cf->error != 0 || cf->closed)
    return 0;
  // The limit counts bytes still in the buffer, so a callback that drains as it goes can take more
  // than 64 MiB in total.
  if (evbuffer_get_length(cf->buffer) + bsize > FILE_READ_MAX) {
    log_debug("file %d too large", cf->stream);
    cf->error = EFBIG;
    file_cancel(cf);
    // The stream is finished here: what the client still sends for it (data already on the way,
    // its answer to the cancel) finds no stream and is ignored.
    files->erase(cf->stream);
    // With the entry already gone, file_free leaves the map alone.
    cf->tree = nullptr;
    file_fire_done(cf);
    return 0;
  }
  if (evbuffer_add(cf->buffer, static_cast<char *>(imsg->data) + sizeof msg, bsize) != 0) {
    cf->error = ENOMEM;
    file_fire_done(cf);
    return 0;
  }
  file_fire_read(cf);
  return 0;
}

int file_read_done(client_files *files, struct imsg *imsg) {
  struct msg_read_done msg;
  if (imsg_get_len(imsg) != sizeof msg)
    return -1;
  memcpy(&msg, imsg->data, sizeof msg);
  struct client_file *cf = file_find(files, msg.stream);
  if (cf == nullptr)
    return 0;
  log_debug("file %d read done", cf->stream);
  // The answer to a cancel comes through here as well, and carries error 0.
  cf->error = msg.error;
  file_fire_done(cf);
  return 0;
}

// The client side.

int file_write_left(client_files *files) {
  int waiting = 0;
  for (auto &it : *files) {
    struct client_file *cf = it.second;
    // After a write error the event is gone and nothing will write for this stream any more, so it
    // must not count as waiting.
    if (cf->event == nullptr)
      continue;
    size_t left = evbuffer_get_length(bufferevent_get_output(cf->event));
    if (left != 0) {
      waiting++;
      log_debug("file %u %zu bytes left", cf->stream, left);
    }
  }
  return waiting != 0;
}

// Also carries success: file_write_open sends error 0 through it, which is what makes the server
// start pushing data.
static void file_write_error_reply(struct peer *peer, int stream, int error) {
  struct msg_write_ready reply;
  reply.stream = stream;
  reply.error = error;
  proc_send(peer, MSG_WRITE_READY, -1, &reply, sizeof reply);
}

// Unlike file_free, this takes the stream out of the map even if references remain, so its number
// can be opened again at once. cf may be freed on return.
static void file_release(struct client_file *cf) {
  if (cf->tree != nullptr) {
    auto it = cf->tree->find(cf->stream);
    if (it != cf->tree->end() && it->second == cf)
      cf->tree->erase(it);
    cf->tree = nullptr;
  }
  file_free(cf);
}

// Ends a client-side write. The descriptor is closed before the report because close can itself
// return a write error, which MSG_WRITE_DONE then carries; an earlier error is kept. cf must not
// be used afterwards.
static void file_write_finish(struct client_file *cf) {
  if (cf->event != nullptr)
    bufferevent_free(cf->event);
  cf->event = nullptr;
  if (cf->fd != -1) {
    if (close(cf->fd) != 0 && cf->error == 0)
      cf->error = errno;
  }
  cf->fd = -1;

  struct msg_write_ready reply;
  reply.stream = cf->stream;
  reply.error = cf->error;
  proc_send(cf->peer, MSG_WRITE_DONE, -1, &reply, sizeof reply);

  // The event is already gone, so a callback that asks file_write_left no longer finds this stream
  // waiting.
  if (cf->cb != nullptr)
    cf->cb(nullptr, nullptr, cf->error, -1, nullptr, cf->data);
  file_release(cf);
}

// The bufferevent calls this when its output has been written. Together with file_write_close it
// finishes the stream on whichever comes last, the close request or the end of the output.
static void file_write_drained(struct bufferevent *, void *arg) {
  struct client_file *cf = static_cast<struct client_file *>(arg);
  log_debug("write check file %d", cf->stream);
  if (cf->closed)
    file_write_finish(cf);
  else if (cf->cb != nullptr)
    cf->cb(nullptr, nullptr, 0, -1, nullptr, cf->data);
}

// The header of an open request, copied to msg, and the path after it: "-" when there is none.
static char *file_open_request(struct imsg *imsg, void *msg, size_t msgsize, const char *type) {
  size_t msglen = imsg_get_len(imsg);
  if (msglen < msgsize)
    fatalx("bad %s size", type);
  memcpy(msg, imsg->data, msgsize);
  if (msglen == msgsize)
    return xstrdup("-");
  // The copy is bounded by the message length, so a path that lacks its NUL is not read past the
  // payload.
  return xstrndup(static_cast<char *>(imsg->data) + msgsize, msglen - msgsize);
}

// Opens cf's descriptor for an open request: cf->path with open_flags when fd is -1, otherwise a
// duplicate of the peer's stream fd where stream_allowed (the received fd is closed afterwards if
// close_received). Then gives it a buffer event. Returns 0 or the error; on an error no
// descriptor is left open.
static int file_open_fd(struct client_file *cf, int fd, int open_flags, bool stream_allowed,
                        int close_received) {
  if (fd == -1) {
    // A file the server asks for holds pane text: when new, it is the user's alone.
    cf->fd = open(cf->path, open_flags, 0600);
    if (cf->fd == -1)
      return errno;
  } else if (stream_allowed) {
    // The stream gets a descriptor of its own to close. With close_received the original goes too,
    // so that closing the duplicate later can signal the end to the other side of a pipe.
    cf->fd = dup(fd);
    if (cf->fd == -1)
      return errno;
    if (close_received)
      close(fd);
  } else {
    return EBADF;
  }
  // Option 0 means that freeing the bufferevent leaves the descriptor open; the code must close it
  // separately.
  cf->event = bufferevent_socket_new(proc_event_base, cf->fd, 0);
  if (cf->event == nullptr) {
    close(cf->fd);
    cf->fd = -1;
    return ENOMEM;
  }
  return 0;
}

// Releases the event and descriptor but keeps the stream in the map, because the server may still
// send data and a close for it, and an unknown number is fatal there. The saved error is reported
// when the close arrives.
static void file_write_failed(struct bufferevent *, short what, void *arg) {
  struct client_file *cf = static_cast<struct client_file *>(arg);
  log_debug("write error file %d", cf->stream);
  // Taken before bufferevent_free and close, which may change errno.
  cf->error = ((what & BEV_EVENT_ERROR) && errno != 0) ? errno : EIO;
  bufferevent_free(cf->event);
  cf->event = nullptr;
  close(cf->fd);
  cf->fd = -1;
  if (cf->closed)
    file_write_finish(cf);
  else if (cf->cb != nullptr)
    cf->cb(nullptr, nullptr, cf->error, -1, nullptr, cf->data);
}

void file_write_open(client_files *files, struct peer *peer, struct imsg *imsg, int allow_streams,
                     int close_received, client_file_cb cb, void *cbdata) {
  struct msg_write_open msg;
  char *path = file_open_request(imsg, &msg, sizeof msg, "MSG_WRITE_OPEN");
  log_debug("open write file %d %s", msg.stream, path);

  // A number in use is refused without disturbing the running stream. No stream owns path yet, so
  // it is freed here.
  if (file_find(files, msg.stream) != nullptr) {
    free(path);
    file_write_error_reply(peer, msg.stream, EBADF);
    return;
  }
  struct client_file *cf = file_create_with_peer(peer, files, msg.stream, cb, cbdata);
  cf->path = path;

  // The bufferevent needs a nonblocking descriptor. Whether the file is truncated or appended to
  // is up to the flags in the request.
  int error = file_open_fd(cf, msg.fd, msg.flags | O_WRONLY | O_NONBLOCK | O_CREAT | O_CLOEXEC,
                           allow_streams && (msg.fd == STDOUT_FILENO || msg.fd == STDERR_FILENO),
                           close_received);
  if (error != 0) {
    file_write_error_reply(peer, msg.stream, error);
    file_release(cf);
    return;
  }
  bufferevent_setcb(cf->event, nullptr, file_write_drained, file_write_failed, cf);
  bufferevent_enable(cf->event, EV_WRITE);
  file_write_error_reply(peer, msg.stream, 0);
}

void file_write_data(client_files *files, struct imsg *imsg) {
  size_t msglen = imsg_get_len(imsg);
  struct msg_write_data msg;
  if (msglen < sizeof msg)
    fatalx("bad MSG_WRITE size");
  memcpy(&msg, imsg->data, sizeof msg);
  struct client_file *cf = file_find(files, msg.stream);
  if (cf == nullptr)
    fatalx("unknown stream number");
  size_t size = msglen - sizeof msg;
  log_debug("write %zu to file %d", size, cf->stream);
  // After a write error the data is dropped here.
  if (cf->event != nullptr)
    bufferevent_write(cf->event, static_cast<char *>(imsg->data) + sizeof msg, size);
}

void file_write_close(client_files *files, struct imsg *imsg) {
  struct msg_write_close msg;
  if (imsg_get_len(imsg) != sizeof msg)
    fatalx("bad MSG_WRITE_CLOSE size");
  memcpy(&msg, imsg->data, sizeof msg);
  struct client_file *cf = file_find(files, msg.stream);
  if (cf == nullptr)
    fatalx("unknown stream number");
  log_debug("close file %d", cf->stream);
  // Set before the check below: if output remains, file_write_drained sees it later and finishes
  // the stream.
  cf->closed = 1;
  if (cf->event == nullptr || evbuffer_get_length(bufferevent_get_output(cf->event)) == 0)
    file_write_finish(cf);
}

// Ends a client-side read after end of file, an error or a cancel. Error 0 means a normal end. The
// stream's callback is not called, and cf must not be used afterwards.
static void file_read_finish(struct client_file *cf, int error) {
  log_debug("read error file %d", cf->stream);
  struct msg_read_done msg;
  msg.stream = cf->stream;
  msg.error = error;
  proc_send(cf->peer, MSG_READ_DONE, -1, &msg, sizeof msg);
  if (cf->event != nullptr)
    bufferevent_free(cf->event);
  cf->event = nullptr;
  if (cf->fd != -1)
    close(cf->fd);
  cf->fd = -1;
  file_release(cf);
}

// A bufferevent reports end of file through its event callback too: BEV_EVENT_EOF without
// BEV_EVENT_ERROR gives 0, while BEV_EVENT_ERROR gives EIO.
static void file_read_error(struct bufferevent *, short what, void *arg) {
  file_read_finish(static_cast<struct client_file *>(arg), (what & BEV_EVENT_ERROR) ? EIO : 0);
}

static void file_read_forward(struct bufferevent *, void *arg) {
  struct client_file *cf = static_cast<struct client_file *>(arg);
  char *msg = static_cast<char *>(xmalloc(sizeof(struct msg_read_data) + FILE_BLOCK_SIZE));
  for (;;) {
    struct evbuffer *input = bufferevent_get_input(cf->event);
    size_t left = evbuffer_get_length(input);
    if (left == 0)
      break;
    size_t n = left > FILE_BLOCK_SIZE ? FILE_BLOCK_SIZE : left;
    struct msg_read_data hdr;
    hdr.stream = cf->stream;
    memcpy(msg, &hdr, sizeof hdr);
    memcpy(msg + sizeof hdr, evbuffer_pullup(input, (ssize_t)n), n);
    // A block that could not be sent is not drained and stays in the input buffer.
    if (proc_send(cf->peer, MSG_READ, -1, msg, sizeof hdr + n) != 0)
      break;
    evbuffer_drain(input, n);
    log_debug("read %zu from file %d", n, cf->stream);
  }
  free(msg);
}

void file_read_open(client_files *files, struct peer *peer, struct imsg *imsg, int allow_streams,
                    int close_received, client_file_cb cb, void *cbdata) {
  struct msg_read_open msg;
  char *path = file_open_request(imsg, &msg, sizeof msg, "MSG_READ_OPEN");
  log_debug("open read file %d %s", msg.stream, path);

  // Reads have no ready message: a failed open is reported as MSG_READ_DONE with the error, so the
  // server ends the stream the same way as after a completed read.
  struct msg_read_done reply;
  reply.stream = msg.stream;
  if (file_find(files, msg.stream) != nullptr) {
    free(path);
    reply.error = EBADF;
    proc_send(peer, MSG_READ_DONE, -1, &reply, sizeof reply);
    return;
  }
  struct client_file *cf = file_create_with_peer(peer, files, msg.stream, cb, cbdata);
  cf->path = path;

  int error = file_open_fd(cf, msg.fd, O_RDONLY | O_NONBLOCK | O_CLOEXEC,
                           allow_streams && msg.fd == STDIN_FILENO, close_received);
  if (error != 0) {
    reply.error = error;
    proc_send(peer, MSG_READ_DONE, -1, &reply, sizeof reply);
    // file_open_fd has left no descriptor or event behind, so releasing the stream is enough.
    file_release(cf);
    return;
  }
  bufferevent_setcb(cf->event, file_read_forward, nullptr, file_read_error, cf);
  bufferevent_enable(cf->event, EV_READ);
}

void file_read_cancel(client_files *files, struct imsg *imsg) {
  struct msg_read_cancel msg;
  if (imsg_get_len(imsg) != sizeof msg)
    fatalx("bad MSG_READ_CANCEL size");
  memcpy(&msg, imsg->data, sizeof msg);
  struct client_file *cf = file_find(files, msg.stream);
  if (cf == nullptr)
    fatalx("unknown stream number");
  log_debug("cancel file %d", cf->stream);
  // Input not yet forwarded is discarded with the event, and error 0 keeps the cancel from looking
  // like a failed read.
  file_read_finish(cf, 0);
}
